// The WHATWG URL Standard's basic URL parser (without state override), host parser and
// serialiser. The parser works on UTF-8 bytes rather than code points: every character the state
// machine looks at is ASCII, and the bytes of a multi-byte sequence are never ASCII, so walking
// bytes takes the same path as walking code points once the input is known to be valid UTF-8.
#include "platform/url.hpp"

#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Lies outside the byte range, so the end differs from a real 0xFF byte as long as the value stays
// a char32_t; cast to char it would look like one.
constexpr char32_t END_OF_INPUT = 0xFFFFFFFF;

// A percent-encode set; every byte above 0x7E is always in it.
struct EncodeSet {
    // Indexed by the byte as an unsigned char, since a plain char may be negative.
    std::array<bool, 256> encode {};
};

constexpr EncodeSet make_set(EncodeSet base, std::string_view extra)
{
    for (char c : extra)
        base.encode[static_cast<unsigned char>(c)] = true;
    return base;
}

constexpr EncodeSet c0_control_set()
{
    EncodeSet set;
    for (int c = 0; c < 0x20; ++c)
        set.encode[c] = true;
    for (int c = 0x7F; c < 0x100; ++c)
        set.encode[c] = true;
    return set;
}

// The sets build on one another: query adds to the controls, path to query, user info to path. A
// character added to QUERY_SET thus reaches the path and the user info as well, and through
// PATH_SET the stop tables of the path state. '%' is in none of them, so an existing escape such
// as %41 passes through unchanged.
constexpr EncodeSet C0_CONTROL_SET = c0_control_set();
constexpr EncodeSet FRAGMENT_SET = make_set(C0_CONTROL_SET, " \"<>`");
constexpr EncodeSet QUERY_SET = make_set(C0_CONTROL_SET, " \"#<>");
constexpr EncodeSet SPECIAL_QUERY_SET = make_set(QUERY_SET, "'");
constexpr EncodeSet PATH_SET = make_set(QUERY_SET, "?^`{}");
constexpr EncodeSet USERINFO_SET = make_set(PATH_SET, "/:;=@[\\]|");

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The position of the first byte from `from` on that is a member of set, or the text's size. The
// parser spends most of its time here, so it looks at four bytes a step.
[[gnu::always_inline]] inline std::size_t find_member(std::string_view text, std::size_t from, std::array<bool, 256> const& set)
{
    auto member = [&](std::size_t i) { return set[static_cast<unsigned char>(text[i])]; };
    std::size_t i = from;
    // The condition keeps i + 3 inside the text; the last bytes, three at most, are tested one at
    // a time below.
    for (; i + 4 <= text.size(); i += 4) {
        if (member(i))
            return i;
        if (member(i + 1))
            return i + 1;
        if (member(i + 2))
            return i + 2;
        if (member(i + 3))
            return i + 3;
    }
    while (i < text.size() && !member(i))
        ++i;
    return i;
}

// A set of bytes, looked up in one step on the parser's hot paths.
struct ByteSet {
    std::array<bool, 256> has {};
    constexpr bool operator()(char c) const { return has[static_cast<unsigned char>(c)]; }
};

constexpr ByteSet make_byte_set(std::string_view members, bool controls = false)
{
    ByteSet set;
    for (char c : members)
        set.has[static_cast<unsigned char>(c)] = true;
    for (int c = 0; controls && c <= 0x1F; ++c)
        set.has[c] = true;
    if (controls)
        set.has[0x7F] = true;
    return set;
}

using namespace std::string_view_literals;
// The sv suffix keeps the leading NUL: a view made from a plain literal would end there and hold
// no members.
constexpr ByteSet FORBIDDEN_HOST = make_byte_set("\0\t\n\r #/:<>?@[\\]^|"sv);
constexpr ByteSet FORBIDDEN_DOMAIN = make_byte_set("\0\t\n\r #/:<>?@[\\]^|%"sv, true);
// Where a run of bytes ends in a state, without and with the backslash of special URLs.
constexpr ByteSet AUTHORITY_END = make_byte_set("@/?#");
constexpr ByteSet AUTHORITY_END_SPECIAL = make_byte_set("@/?#\\");
constexpr ByteSet HOST_END = make_byte_set(":/?#[]");
constexpr ByteSet HOST_END_SPECIAL = make_byte_set(":/?#[]\\");
// Where a host that is a plain domain may end: the authority's end, or a port with it.
constexpr ByteSet PLAIN_AUTHORITY_END = make_byte_set("/?#\\");
// Holds ':' because by the host state the credentials are out of the way. The authority set above
// leaves it out, since in user:pass@host the first ':' does not end a host.
constexpr ByteSet PLAIN_HOST_END = make_byte_set(":/?#\\");
constexpr ByteSet PATH_END = make_byte_set("/?#");
constexpr ByteSet PATH_END_SPECIAL = make_byte_set("/?#\\");
constexpr ByteSet OPAQUE_PATH_END = make_byte_set("?# ");
// Where a plain path segment's scan stops: a byte to encode (which takes in '?' and '#') or a slash.
constexpr ByteSet path_stops(bool special)
{
    ByteSet set;
    set.has = PATH_SET.encode;
    set.has['/'] = true;
    // PATH_SET does not hold the backslash, so in a non-special URL it is copied like an ordinary
    // byte and ends no segment.
    set.has['\\'] = special;
    return set;
}
constexpr ByteSet PATH_STOP = path_stops(false);
constexpr ByteSet PATH_STOP_SPECIAL = path_stops(true);
constexpr ByteSet SCHEME_CHARACTERS = make_byte_set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");

void append_encoded(std::string& out, unsigned char byte, EncodeSet const& set)
{
    if (set.encode[byte]) {
        out += '%';
        out += HEX_DIGITS[byte >> 4];
        out += HEX_DIGITS[byte & 0xF];
    } else {
        out += static_cast<char>(byte);
    }
}

constexpr int NO_STOP = -1;

// Appends text percent-encoded, up to the first `stop` byte (a member of the set) or the end;
// answers how many bytes of text it took. Runs that need no encoding are copied whole, so plain
// text is one scan and one copy.
std::size_t append_encoded(std::string& out, std::string_view text, EncodeSet const& set, int stop = NO_STOP)
{
    std::size_t at = 0;
    for (;;) {
        auto run = at;
        at = find_member(text, at, set.encode);
        out.append(text.data() + run, at - run);
        // The default of -1 matches no byte, as the byte is compared as 0 to 255. For "a b#c" with
        // QUERY_SET and '#', the output is a%20b and the answer 3, the position of the '#'.
        if (at == text.size() || static_cast<unsigned char>(text[at]) == stop)
            return at;
        auto byte = static_cast<unsigned char>(text[at++]);
        char const escaped[3] = { '%', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF] };
        out.append(escaped, 3);
    }
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
// The caller must have checked that c is a hex digit. The 0x20 bit folds upper case onto lower:
// 'F' becomes 'f', and 102 - 97 + 10 = 15.
int hex_value(char32_t c)
{
    if (is_ascii_digit(c))
        return static_cast<int>(c - '0');
    return static_cast<int>((c | 0x20) - 'a' + 10);
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A '%' without two hex digits after it is kept, so "%4" and "%zz" pass through while "%41"
    // becomes "A". The result may hold any byte, NUL and '%' included, so the host parser looks
    // for forbidden characters after decoding.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(static_cast<unsigned char>(text[i + 1]))
            && is_ascii_hex_digit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16
                + hex_value(static_cast<unsigned char>(text[i + 2])));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_windows_drive_letter(std::string_view text)
{
    // Both "C:" and "C|" count. The path state turns the second form into the first before it
    // stores it, so stored paths are tested for the normalized form.
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text)
{
    return is_windows_drive_letter(text) && text[1] == ':';
}

// "C:/x" and "C|?q" match, but "C:x" does not: there the first segment is longer than a drive
// letter.
bool starts_with_windows_drive_letter(std::string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    if (text.size() == 2)
        return true;
    char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i])
            return false;
    }
    return true;
}

bool is_single_dot_segment(std::string_view text) { return text == "." || equals_ignoring_case(text, "%2e"); }

// The escaped forms count as dots too, with 'e' in either case: %2E%2e climbs a level just as ..
// does.
bool is_double_dot_segment(std::string_view text)
{
    return text == ".." || equals_ignoring_case(text, ".%2e") || equals_ignoring_case(text, "%2e.")
        || equals_ignoring_case(text, "%2e%2e");
}


// IPv4 numbers saturate here: anything this large fails the range checks all the same.
constexpr std::uint64_t IPV4_NUMBER_LIMIT = std::uint64_t { 1 } << 33;

// Reads hexadecimal after 0x, octal after another leading 0, and decimal otherwise: "0x7f" gives
// 127 and "017" gives 15. "0x" alone gives 0, because no digits are left after the prefix. A lone
// "0" is too short for the octal case and is read as decimal. An 8 or 9 in an octal number fails.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        auto code = static_cast<unsigned char>(c);
        int digit;
        if (radix == 16 && is_ascii_hex_digit(code))
            digit = hex_value(code);
        else if (radix == 10 && is_ascii_digit(code))
            digit = code - '0';
        else if (radix == 8 && code >= '0' && code <= '7')
            digit = code - '0';
        else
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Capped after each digit, so the next step, at most times 16 plus 15, stays far below 64
        // bits. The cap of 2^33 is still above the largest bound in parse_ipv4, 2^32.
        if (value > IPV4_NUMBER_LIMIT)
            value = IPV4_NUMBER_LIMIT;
    }
    return value;
}

// Keeps empty parts and answers at least one part: "" gives one empty part, "1." gives "1" and "".
// parse_ipv4 relies on that when it calls parts.back().
std::vector<std::string_view> split_on_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ends_in_a_number(std::string_view text)
{
    if (text.ends_with('.')) {
        if (text.size() == 1)
            return false;
        text.remove_suffix(1);
    }
    // Without a dot rfind answers npos, and npos + 1 wraps to 0, so the whole text is taken.
    auto last = text.substr(text.rfind('.') + 1);
    bool all_digits = !last.empty();
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    // Digits alone count even if they do not parse: "1.09" ends in a number, so it goes to
    // parse_ipv4 and is an error there rather than a domain name.
    return all_digits || parse_ipv4_number(last).has_value();
}

// A quick look before the full check: a name whose last label (a final dot aside) starts with
// no digit cannot end in a number, since every IPv4 number starts with one.
bool may_end_in_a_number(std::string_view text)
{
    if (text.ends_with('.'))
        text.remove_suffix(1);
    auto last = text.substr(text.rfind('.') + 1);
    return !last.empty() && is_ascii_digit(static_cast<unsigned char>(last[0]));
}

Result<std::string> parse_ipv4(std::string_view text)
{
    auto parts = split_on_dots(text);
    // One final dot is allowed: "1.2.3.4." has an empty last part, which is dropped. Another empty
    // part fails as non-numeric.
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return Error("IPv4 address with too many parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return Error("IPv4 address with a non-numeric part");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return Error("IPv4 address part out of range");
    }
    // The last number fills all the bytes that the parts before it leave: its limit is 2^24 with
    // two parts and 2^8 with four.
    if (numbers.back() >= (std::uint64_t { 1 } << (8 * (5 - numbers.size()))))
        return Error("IPv4 address out of range");
    std::uint64_t address = numbers.back();
    // For "127.1" the sum is 1 + (127 << 24), which the loop below writes as 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift)
            out += '.';
    }
    return out;
}

// The text comes without its brackets; the answer has them again. Pieces are read from left to
// right into address, compress remembers where "::" stood, and the pieces after it are moved to
// the end once their number is known.
Result<std::string> parse_ipv6(std::string_view text)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto at = [&](std::size_t i) -> char32_t { return i < text.size() ? static_cast<unsigned char>(text[i]) : END_OF_INPUT; };
    auto const invalid = Error("invalid IPv6 address");

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return invalid;
        pointer += 2;
        // The "::" takes up a piece itself, so it stands for at least one zero piece and at most
        // seven others can be written out.
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != END_OF_INPUT) {
        if (piece_index == 8)
            return invalid;
        if (at(pointer) == ':') {
            if (compress)
                return invalid;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return invalid;
            // The digits just read belong to a decimal number, not a hex piece: step back and read
            // them again in base ten. The four numbers need two pieces, so at most six may have
            // gone before.
            pointer -= length;
            if (piece_index > 6)
                return invalid;
            int numbers_seen = 0;
            while (at(pointer) != END_OF_INPUT) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid;
                }
                if (!is_ascii_digit(at(pointer)))
                    return invalid;
                while (is_ascii_digit(at(pointer))) {
                    unsigned number = at(pointer) - '0';
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return invalid;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return invalid;
                    ++pointer;
                }
                // Two decimal numbers share one 16-bit piece: 192.168 becomes 192 * 256 + 168 =
                // 0xC0A8. The index moves on after the second and the fourth number.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return invalid;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single ':' at the end has no piece after it. If a second ':' follows instead, the
            // next round takes it as "::".
            if (at(pointer) == END_OF_INPUT)
                return invalid;
        } else if (at(pointer) != END_OF_INPUT) {
            return invalid;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // For "1::2:3" piece_index is 4 and compress is 2, so two pieces move: the 3 from index 3
        // to 7, then the 2 from index 2 to 6. The zeros they change places with fill the gap,
        // giving 1,0,0,0,0,0,2,3.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid;
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    std::optional<std::size_t> zero_run_start;
    // Starts at 1 so that a single zero piece is written as 0. The strict comparison below keeps
    // the first of two runs of equal length.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            longest = end - i;
            zero_run_start = i;
        }
        i = end;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (zero_run_start == i) {
            // In the middle the piece before has already written a ':', so one more makes "::"; at
            // the start both are needed. 1,0,0,0,0,0,2,3 is written as 1::2:3.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        char buffer[8];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
        (void)error;
        out.append(buffer, end);
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// Each byte a plain domain may hold (ASCII, nothing forbidden, nothing to decode) mapped to its
// lower case; every other byte to 0, which no plain domain holds.
constexpr std::array<unsigned char, 256> make_plain_domain_lower()
{
    // Bytes from 0x80 up keep this initial 0, which make_domain_stops reads as a stop mark. It
    // cannot clash with a real mapping, because NUL itself is forbidden.
    std::array<unsigned char, 256> lower {};
    for (int c = 0; c < 0x80; ++c)
        lower[static_cast<std::size_t>(c)] = FORBIDDEN_DOMAIN(static_cast<char>(c)) ? 0 : static_cast<unsigned char>(ascii_lower(static_cast<char>(c)));
    return lower;
}
constexpr auto PLAIN_DOMAIN_LOWER = make_plain_domain_lower();

constexpr std::array<bool, 256> make_domain_stops(bool upper_case_stops)
{
    std::array<bool, 256> stops {};
    for (int c = 0; c < 256; ++c)
        stops[static_cast<std::size_t>(c)] = PLAIN_DOMAIN_LOWER[static_cast<std::size_t>(c)] == 0 || (upper_case_stops && c >= 'A' && c <= 'Z');
    return stops;
}
constexpr auto NOT_PLAIN_DOMAIN = make_domain_stops(false);
constexpr auto NOT_PLAIN_LOWER_CASE_DOMAIN = make_domain_stops(true);

struct PlainDomain {
    std::size_t length;
    bool has_upper_case;
};

// The run of bytes from the start of text that a plain domain may hold. Host names are mostly
// in lower case already: the first scan stops at an upper-case letter too.
PlainDomain plain_domain_prefix(std::string_view text)
{
    // When the first scan ends at the text's end or at a byte no plain domain holds, it met no
    // upper case. Otherwise it stopped at a capital, and the second scan goes on from there: for
    // "exAmple.com/" the first stops at 2 and the second at 11.
    auto i = find_member(text, 0, NOT_PLAIN_LOWER_CASE_DOMAIN);
    if (i == text.size() || NOT_PLAIN_DOMAIN[static_cast<unsigned char>(text[i])])
        return { i, false };
    return { find_member(text, i, NOT_PLAIN_DOMAIN), true };
}

// The common host, a plain domain: it is only lower-cased, or read as the IPv4 address it ends in.
Result<std::string> parse_plain_domain(std::string_view text, bool has_upper_case)
{
    std::string lower(text);
    if (has_upper_case) {
        for (char& c : lower)
            c = static_cast<char>(PLAIN_DOMAIN_LOWER[static_cast<unsigned char>(c)]);
    }
    // A name that ends in a number must be a valid IPv4 address: "foo.1" is an error, while
    // "0x7f.1" becomes 127.0.0.1.
    if (may_end_in_a_number(lower) && ends_in_a_number(lower))
        return parse_ipv4(lower);
    return lower;
}

Result<std::string> parse_opaque_host(std::string_view text)
{
    for (char c : text) {
        if (FORBIDDEN_HOST(c))
            return Error("forbidden character in host");
    }
    std::string out;
    // Neither FORBIDDEN_HOST nor this set holds '%', so escapes stay as written, and letters keep
    // their case.
    append_encoded(out, text, C0_CONTROL_SET);
    return out;
}

} // namespace

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// Brackets mean IPv6 in both kinds of URL. Any other non-special host stays opaque. A special one
// takes the short way when the whole text is a plain domain; otherwise it is percent-decoded,
// turned to ASCII, checked, and read as IPv4 if it ends in a number. That last test must follow
// the decoding: "1.2.3.%34" shows its final 4 only then.
Result<std::string> url_host_parse(std::string_view text, bool special)
{
    if (!text.empty() && text.front() == '[') {
        // For "[" alone the last character is that same bracket, so it fails here, before 2 is
        // taken from a size of 1.
        if (text.back() != ']')
            return Error("unclosed IPv6 address");
        return parse_ipv6(text.substr(1, text.size() - 2));
    }
    if (!special)
        return parse_opaque_host(text);
    if (auto plain = plain_domain_prefix(text); plain.length == text.size())
        return parse_plain_domain(text, plain.has_upper_case);
    std::string decoded;
    // decoded stays empty when there is no '%', which the next step takes to mean the text itself.
    // Text with a '%' decodes to at least one byte, so the two cases do not mix.
    if (text.find('%') != std::string_view::npos)
        decoded = percent_decode(text);
    auto ascii = domain_to_ascii(decoded.empty() ? text : std::string_view(decoded));
    if (!ascii)
        return ascii;
    // Decoding can bring in bytes that the text did not show, as %2F does a slash.
    if (std::any_of(ascii->begin(), ascii->end(), FORBIDDEN_DOMAIN))
        return Error("forbidden character in host");
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

std::string percent_encode(std::string_view text, PercentEncodeSet set)
{
    // Indexed by the enumerator's value, so the order here must match that of PercentEncodeSet.
    static constexpr EncodeSet const* SETS[] = { &C0_CONTROL_SET, &FRAGMENT_SET, &QUERY_SET, &SPECIAL_QUERY_SET,
        &PATH_SET, &USERINFO_SET };
    std::string out;
    append_encoded(out, text, *SETS[static_cast<std::size_t>(set)]);
    return out;
}

// A state machine over the input: a state looks at the character at pointer, fills in its part of
// m_url and chooses what comes next. m_input is a view and m_base a pointer, so both the text and
// the base URL must outlive the parser. After an error m_url may be half filled; url_parse then
// replaces it with the error.
class UrlParser {
public:
    // Parses into url, which the caller's result holds: the parsed URL is never moved.
    UrlParser(std::string_view input, Url const* base, Url& url)
        : m_input(input)
        , m_base(base)
        , m_url(url)
    {
    }

    Result<void> run();

private:
    enum class State {
        SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
        RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
        Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
    };

    char32_t at(std::ptrdiff_t i) const
    {
        return (i >= 0 && static_cast<std::size_t>(i) < m_input.size()) ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)]) : END_OF_INPUT;
    }
    std::string_view remaining_from(std::ptrdiff_t i) const
    {
        auto start = static_cast<std::size_t>(std::max<std::ptrdiff_t>(i, 0));
        return start < m_input.size() ? m_input.substr(start) : std::string_view {};
    }
    bool special() const { return m_special; }
    // The end of the run from `from` that holds no byte of `stops` (of `special_stops` in a
    // special URL): the states copy such runs whole instead of a byte at a time.
    std::ptrdiff_t run_end(std::ptrdiff_t from, ByteSet const& stops, ByteSet const& special_stops) const
    {
        return static_cast<std::ptrdiff_t>(find_member(m_input, static_cast<std::size_t>(from), (m_special ? special_stops : stops).has));
    }
    std::string_view run(std::ptrdiff_t from, std::ptrdiff_t end) const
    {
        return m_input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from));
    }
    // Keeps both flags in step with the scheme. A direct write to m_scheme would leave them stale
    // and send later states down the wrong branch.
    void set_scheme(std::string scheme)
    {
        m_url.m_scheme = std::move(scheme);
        m_special = is_special_scheme(m_url.m_scheme);
        m_file = m_url.m_scheme == "file";
    }

    // Text, segment count and opaque flag belong together: shorten_path and href trust the count
    // to match the text.
    void copy_base_path()
    {
        m_url.m_path = m_base->m_path;
        m_url.m_path_segments = m_base->m_path_segments;
        m_url.m_opaque_path = m_base->m_opaque_path;
    }
    void shorten_path();
    Result<std::ptrdiff_t> take_plain_host(std::ptrdiff_t start, ByteSet const& ends);
    // A path that is not opaque is a series of '/' plus segment: "/a/" has two segments, the
    // second empty, and an empty path has none.
    void append_segment(std::string_view segment)
    {
        m_url.m_path += '/';
        m_url.m_path += segment;
        ++m_url.m_path_segments;
    }
    std::string_view first_segment() const
    {
        std::string_view path = m_url.m_path;
        if (m_url.m_path_segments == 0)
            return {};
        path.remove_prefix(1);
        return path.substr(0, path.find('/'));
    }
    void take_base_authority()
    {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    std::string_view m_input;
    Url const* m_base;
    Url& m_url;
    bool m_special { false };
    bool m_file { false };
};

void UrlParser::shorten_path()
{
    if (m_url.m_path_segments == 0)
        return;
    // A drive letter on its own stays, so ".." in a file URL does not climb above /C:.
    if (m_file && m_url.m_path_segments == 1 && is_normalized_windows_drive_letter(first_segment()))
        return;
    // Cuts "/a/b" to "/a" and "/a" to nothing. With a segment present there is a slash to find.
    m_url.m_path.resize(m_url.m_path.rfind('/'));
    --m_url.m_path_segments;
}

// Takes a plain domain from start as the host of a special URL when it runs up to a byte of ends
// or the input's end: the common host, found and lower-cased in two tight scans. Answers where
// the host ends; 0 when the input there is no such domain, for the host parser to take over.
Result<std::ptrdiff_t> UrlParser::take_plain_host(std::ptrdiff_t start, ByteSet const& ends)
{
    auto from = static_cast<std::size_t>(start);
    auto plain = plain_domain_prefix(remaining_from(start));
    auto end = from + plain.length;
    // A run cut short by another byte, such as '%' or a non-ASCII one, is not the whole host, so
    // nothing is taken. Past this test the end is at least 1, so it cannot be confused with the
    // answer 0.
    if (plain.length == 0 || (end < m_input.size() && !ends(m_input[end])))
        return 0;
    auto host = parse_plain_domain(m_input.substr(from, plain.length), plain.has_upper_case);
    if (!host)
        return Error(host.error());
    m_url.m_host.emplace(std::move(*host));
    return static_cast<std::ptrdiff_t>(end);
}

// Goes round once for a character or a run of them, and a last time with c at END_OF_INPUT, which
// lets the final state finish, for example by storing the last path segment. A state that takes a
// whole run leaves pointer on the last byte taken, because the loop adds one; reconsume_in steps
// back for the same reason.
Result<void> UrlParser::run()
{
    State state = State::SchemeStart;
    // Holds back the scheme, the port digits, a file host, and path segments that need the dot or
    // drive letter rules. Two hand-overs pass it on filled: the first letter of the scheme, and a
    // drive letter found in place of a file host. Elsewhere it must be empty on entry, as the
    // states append to it.
    std::string buffer;
    bool at_sign_seen = false;
    bool password_token_seen = false;
    // Set when the path state has stored the last segment itself, so that the terminator does not
    // append it a second time.
    bool segment_in_path = false;
    std::ptrdiff_t authority_start = -1;
    auto const n = static_cast<std::ptrdiff_t>(m_input.size());
    // Signed, because stepping back from the first character leaves -1 until the loop adds one.
    std::ptrdiff_t pointer = 0;
    // The current character is looked at again in the next state.
    auto reconsume_in = [&](State next) {
        state = next;
        --pointer;
    };
    auto begin_query = [&] {
        // Makes the query present before a byte of it is read, so that href keeps a '?' with
        // nothing after it.
        m_url.m_query = "";
        state = State::Query;
    };
    auto begin_fragment = [&] {
        m_url.m_fragment = "";
        state = State::Fragment;
    };

    for (;; ++pointer) {
        char32_t c = at(pointer);
        switch (state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer += ascii_lower(static_cast<char>(c));
                state = State::Scheme;
            } else {
                reconsume_in(State::NoScheme);
            }
            break;

        case State::Scheme:
            if (c != END_OF_INPUT && SCHEME_CHARACTERS(static_cast<char>(c))) {
                auto end = pointer;
                while (end < n && SCHEME_CHARACTERS(m_input[static_cast<std::size_t>(end)]))
                    ++end;
                auto const start = buffer.size();
                buffer += run(pointer, end);
                std::transform(buffer.begin() + static_cast<std::ptrdiff_t>(start), buffer.end(), buffer.begin() + static_cast<std::ptrdiff_t>(start), ascii_lower);
                pointer = end - 1;
            } else if (c == ':') {
                set_scheme(std::move(buffer));
                // A moved-from string has an unspecified value, and later states append to this
                // one.
                buffer.clear();
                if (m_file) {
                    state = State::File;
                } else if (special() && m_base && m_base->m_scheme == m_url.m_scheme) {
                    // With the scheme of the base, "http:x" is a relative reference. With another
                    // scheme or no base it falls to the next branch, where the slashes may be
                    // missing and x becomes the host.
                    state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(pointer + 1) == '/') {
                    state = State::PathOrAuthority;
                    // Skips the '/' seen ahead; the next state looks at the character after it,
                    // where a second slash opens an authority.
                    ++pointer;
                } else {
                    m_url.m_opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                // No scheme after all, as in "a/b": start over from the first character, which the
                // loop's increment from -1 reaches.
                buffer.clear();
                state = State::NoScheme;
                pointer = -1;
            }
            break;

        case State::NoScheme:
            // An opaque base has no segments to resolve against, so a reference to it may be a
            // fragment and nothing else.
            if (!m_base || (m_base->m_opaque_path && c != '#'))
                return Error("not an absolute URL and no usable base");
            if (m_base->m_opaque_path && c == '#') {
                set_scheme(m_base->m_scheme);
                copy_base_path();
                m_url.m_query = m_base->m_query;
                begin_fragment();
            } else if (m_base->m_scheme != "file") {
                reconsume_in(State::Relative);
            } else {
                reconsume_in(State::File);
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && at(pointer + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                reconsume_in(State::Relative);
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                reconsume_in(State::Path);
            }
            break;

        case State::Relative:
            set_scheme(m_base->m_scheme);
            if (c == '/' || (special() && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                // Starts from a copy of the base and drops parts by what follows: "?q" keeps the
                // path, "#f" and an empty reference keep path and query, and other text loses the
                // query and the last segment. With a base path of /a/b, "c" gives /a/c.
                take_base_authority();
                copy_base_path();
                m_url.m_query = m_base->m_query;
                if (c == '?') {
                    begin_query();
                } else if (c == '#') {
                    begin_fragment();
                } else if (c != END_OF_INPUT) {
                    m_url.m_query.reset();
                    shorten_path();
                    reconsume_in(State::Path);
                }
            }
            break;

        case State::RelativeSlash:
            if (special() && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                take_base_authority();
                reconsume_in(State::Path);
            }
            break;

        case State::SpecialAuthoritySlashes:
            if (c == '/' && at(pointer + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                // The slashes are optional in a special URL, and the next state skips however many
                // there are, backslashes included.
                reconsume_in(State::SpecialAuthorityIgnoreSlashes);
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                reconsume_in(State::Authority);
            }
            break;

        case State::Authority:
            // The buffer of this state is the input since the last '@' (or the authority's
            // start), held as a position: the host after it is parsed from the input itself.
            if (authority_start < 0) {
                // Set on entry; the -1 before it marks the first round, so the quick host test
                // below is made once.
                authority_start = pointer;
                // Most authorities of special URLs are a plain domain alone: no credentials, no port.
                if (special()) {
                    // A ':' or '@' after the name makes this answer 0, because what was read may
                    // be a user name. The slower way below then looks for the '@'.
                    auto end = take_plain_host(pointer, PLAIN_AUTHORITY_END);
                    if (!end)
                        return Error(end.error());
                    if (*end > 0) {
                        state = State::PathStart;
                        pointer = *end - 1;
                        break;
                    }
                }
            }
            if (c == '@') {
                // A second '@' belongs to the credentials, encoded.
                if (at_sign_seen)
                    (password_token_seen ? m_url.m_password : m_url.m_username) += "%40";
                at_sign_seen = true;
                // The text up to this '@' turns out to be credentials, split at the first ':'. For
                // "u:p:q@h" the name is u and the password p%3Aq.
                for (char b : run(authority_start, pointer)) {
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_encoded(password_token_seen ? m_url.m_password : m_url.m_username,
                        static_cast<unsigned char>(b), USERINFO_SET);
                }
                authority_start = pointer + 1;
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                // After an '@' an empty host is an error for non-special schemes too, though they
                // may have one otherwise.
                if (at_sign_seen && pointer == authority_start)
                    return Error("credentials without a host");
                pointer = authority_start - 1;
                state = State::Host;
            } else {
                pointer = run_end(pointer, AUTHORITY_END, AUTHORITY_END_SPECIAL) - 1;
            }
            break;

        case State::Host: {
            if (special()) {
                auto end = take_plain_host(pointer, PLAIN_HOST_END);
                if (!end)
                    return Error(end.error());
                if (*end > 0) {
                    bool port_follows = at(*end) == ':';
                    state = port_follows ? State::Port : State::PathStart;
                    pointer = port_follows ? *end : *end - 1;
                    break;
                }
            }
            // The whole host at once: up to a ':' outside brackets, or the end of the authority.
            auto end = pointer;
            for (bool inside_brackets = false;; ++end) {
                // In "[::1]:80" the colons inside the brackets are passed over, and the one after
                // ']' ends the host.
                end = run_end(end, HOST_END, HOST_END_SPECIAL);
                char h = static_cast<char>(at(end));
                if (h == '[' || h == ']')
                    inside_brackets = h == '[';
                else if (h != ':' || !inside_brackets)
                    break;
            }
            auto text = run(pointer, end);
            bool port_follows = at(end) == ':';
            if (text.empty() && (port_follows || special()))
                return Error("missing host");
            auto host = url_host_parse(text, special());
            if (!host)
                return Error(host.error());
            m_url.m_host.emplace(std::move(*host));
            state = port_follows ? State::Port : State::PathStart;
            // A port starts after the ':'; anything else is looked at again in the path start state.
            pointer = port_follows ? end : end - 1;
            break;
        }

        case State::Port:
            if (is_ascii_digit(c)) {
                buffer += static_cast<char>(c);
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char digit : buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        // Tested after every digit, so a long run of digits cannot overflow: port
                        // is at most 65535 before a step and 655359 after it.
                        if (port > 65535)
                            return Error("port out of range");
                    }
                    // An unset optional equals no number, so a scheme without a default keeps its
                    // port. Dropping the default makes both spellings give the same href.
                    if (default_port(m_url.m_scheme) == port)
                        m_url.m_port.reset();
                    else
                        m_url.m_port = static_cast<std::uint16_t>(port);
                    buffer.clear();
                }
                reconsume_in(State::PathStart);
            } else {
                return Error("invalid port");
            }
            break;

        case State::File:
            // This state is also reached from a relative reference with a file base, where no
            // scheme has been set yet. The host starts present but empty, which makes href write
            // the "//".
            set_scheme("file");
            m_url.m_host = "";
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (m_base && m_base->m_scheme == "file") {
                m_url.m_host = m_base->m_host;
                copy_base_path();
                m_url.m_query = m_base->m_query;
                if (c == '?') {
                    begin_query();
                } else if (c == '#') {
                    begin_fragment();
                } else if (c != END_OF_INPUT) {
                    m_url.m_query.reset();
                    // A reference such as "D|/x" names its own drive, so the base path is dropped
                    // whole rather than cut by one segment.
                    if (!starts_with_windows_drive_letter(remaining_from(pointer)))
                        shorten_path();
                    else {
                        m_url.m_path.clear();
                        m_url.m_path_segments = 0;
                    }
                    reconsume_in(State::Path);
                }
            } else {
                reconsume_in(State::Path);
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (m_base && m_base->m_scheme == "file") {
                    m_url.m_host = m_base->m_host;
                    // An absolute path without a drive stays on the base's drive: with a base path
                    // of /C:/a, "/x" becomes /C:/x.
                    if (!starts_with_windows_drive_letter(remaining_from(pointer))) {
                        std::string_view base_path = m_base->m_path;
                        if (m_base->m_path_segments > 0) {
                            auto first = base_path.substr(1, base_path.find('/', 1) - 1);
                            if (is_normalized_windows_drive_letter(first))
                                append_segment(first);
                        }
                    }
                }
                reconsume_in(State::Path);
            }
            break;

        case State::FileHost:
            if (c == END_OF_INPUT || c == '/' || c == '\\' || c == '?' || c == '#') {
                // Steps back so that the next state sees the terminator. After a drive letter,
                // that terminator is what stores the buffer as a segment.
                --pointer;
                if (is_windows_drive_letter(buffer)) {
                    // The buffer is not cleared: it becomes the first path segment.
                    state = State::Path;
                } else if (buffer.empty()) {
                    m_url.m_host = "";
                    state = State::PathStart;
                } else {
                    auto host = url_host_parse(buffer, true);
                    if (!host)
                        return Error(host.error());
                    // In a file URL localhost means the same as an empty host, so both are stored
                    // alike.
                    if (*host == "localhost")
                        host->clear();
                    m_url.m_host = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::PathStart:
            if (special()) {
                // A special URL gets a path even at the end of the input: the path state then
                // stores an empty segment, which gives "/". A non-special URL may end without a
                // path.
                state = State::Path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (c == '?') {
                begin_query();
            } else if (c == '#') {
                begin_fragment();
            } else if (c != END_OF_INPUT) {
                state = State::Path;
                if (c != '/')
                    --pointer;
            }
            break;

        case State::Path: {
            bool slash = c == '/' || (special() && c == '\\');
            if (c == END_OF_INPUT || slash || c == '?' || c == '#') {
                if (segment_in_path) {
                    segment_in_path = false;
                } else if (is_double_dot_segment(buffer)) {
                    // A final ".." still leaves an empty segment behind: /a/b/.. becomes /a/. When
                    // a slash follows, the next segment takes that place.
                    shorten_path();
                    if (!slash)
                        append_segment("");
                } else if (is_single_dot_segment(buffer) && !slash) {
                    append_segment("");
                } else if (!is_single_dot_segment(buffer)) {
                    // Stores C| as C:, the form that shorten_path and later references against
                    // this URL look for.
                    if (m_file && m_url.m_path_segments == 0 && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    append_segment(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    begin_query();
                } else if (c == '#') {
                    begin_fragment();
                }
            } else {
                // Segments go straight into the path, one after another while a slash joins them:
                // runs of plain segments (nothing to encode) are copied from the input at once,
                // other segments are percent-encoded on the way, and the terminator after the last
                // finds nothing left to do. A dot segment goes through the buffer and the rules
                // above, as does every segment of a file URL (drive letters).
                if (m_url.m_path.empty())
                    m_url.m_path.reserve(static_cast<std::size_t>(n - pointer) + 1);
                auto start = static_cast<std::size_t>(pointer);
                if (buffer.empty() && !m_file) {
                    // Two tables for two questions: stops halts at a byte to encode as well as at
                    // the segment's end, ends at the segment's end alone.
                    auto const& stops = special() ? PATH_STOP_SPECIAL : PATH_STOP;
                    auto const& ends = special() ? PATH_END_SPECIAL : PATH_END;
                    auto& path = m_url.m_path;
                    std::size_t run_start = start;
                    std::size_t run_stop = start;
                    std::size_t run_segments = 0;
                    bool backslash = false;
                    // Copies the pending plain segments with the slashes between them in one
                    // append. run_start lies after the first slash, which is added here, and
                    // run_stop before the last terminator. For "a/b/c d" the run "a/b" goes in as
                    // /a/b, and "c d" is then encoded by itself.
                    auto copy_run = [&] {
                        if (run_segments == 0)
                            return;
                        auto const from = path.size();
                        path += '/';
                        path.append(m_input, run_start, run_stop - run_start);
                        // Special URLs take a backslash for a slash.
                        if (backslash)
                            std::replace(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(), '\\', '/');
                        m_url.m_path_segments += run_segments;
                        run_segments = 0;
                        backslash = false;
                    };
                    std::size_t end;
                    for (;;) {
                        end = find_member(m_input, start, stops.has);
                        bool encode = end < m_input.size() && !ends(m_input[end]);
                        if (encode)
                            end = find_member(m_input, end, ends.has);
                        auto segment = m_input.substr(start, end - start);
                        // A dot segment is made of '.', '%', '2' and 'e' or 'E' alone, none of them
                        // encoded, so the text before encoding tells one.
                        if (!segment.empty() && (segment[0] == '.' || segment[0] == '%')
                            && (is_single_dot_segment(segment) || is_double_dot_segment(segment)))
                            break;
                        if (encode) {
                            // The pending run comes earlier in the input, so it must be stored
                            // before this segment.
                            copy_run();
                            path += '/';
                            append_encoded(path, segment, PATH_SET);
                            ++m_url.m_path_segments;
                        } else {
                            if (run_segments++ == 0)
                                run_start = start;
                            run_stop = end;
                            backslash |= end < m_input.size() && m_input[end] == '\\';
                        }
                        if (end == m_input.size() || m_input[end] == '?' || m_input[end] == '#') {
                            // The path ends here, and its last segment is already counted, even an
                            // empty one as after "a/".
                            segment_in_path = true;
                            break;
                        }
                        start = end + 1;
                    }
                    // Needed after a dot segment as well: shorten_path must find the segments
                    // before it in the path.
                    copy_run();
                    if (segment_in_path) {
                        pointer = static_cast<std::ptrdiff_t>(end) - 1;
                        break;
                    }
                }
                // A dot segment or a segment of a file URL is gathered in the buffer. By now start
                // has moved past the segments already copied.
                auto end = run_end(static_cast<std::ptrdiff_t>(start), PATH_END, PATH_END_SPECIAL);
                append_encoded(buffer, run(static_cast<std::ptrdiff_t>(start), end), PATH_SET);
                pointer = end - 1;
            }
            break;
        }

        case State::OpaquePath:
            if (c == '?') {
                begin_query();
            } else if (c == '#') {
                begin_fragment();
            } else if (c == ' ') {
                // Of several spaces before a '?' or '#' the last is encoded: "a  ?" stores "a
                // %20".
                char32_t next = at(pointer + 1);
                m_url.m_path += (next == '?' || next == '#') ? "%20" : " ";
            } else if (c != END_OF_INPUT) {
                auto end = run_end(pointer, OPAQUE_PATH_END, OPAQUE_PATH_END);
                append_encoded(m_url.m_path, run(pointer, end), C0_CONTROL_SET);
                pointer = end - 1;
            }
            break;

        case State::Query:
            if (c == '#' || c == END_OF_INPUT) {
                if (c == '#') {
                    begin_fragment();
                }
            } else {
                // Up to the '#' that ends the query, found in the same scan as the bytes to encode.
                pointer += static_cast<std::ptrdiff_t>(append_encoded(*m_url.m_query, remaining_from(pointer),
                    special() ? SPECIAL_QUERY_SET : QUERY_SET, '#')) - 1;
            }
            break;

        case State::Fragment:
            if (c != END_OF_INPUT) {
                // The fragment takes all the rest of the input. Its set does not hold '#', so a
                // further '#' stays as it is.
                append_encoded(*m_url.m_fragment, run(pointer, n), FRAGMENT_SET);
                pointer = n - 1;
            }
            break;
        }
        // Tested after the switch rather than in the loop's header, so that a state still sees
        // END_OF_INPUT. A state that stepped back from the end gets another round, as pointer is
        // then n - 1.
        if (pointer >= n)
            break;
    }
    return {};
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

std::string Url::href() const
{
    std::string out = m_scheme;
    out += ':';
    if (m_host) {
        out += "//";
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty()) {
                out += ':';
                out += m_password;
            }
            out += '@';
        }
        out += *m_host;
        if (m_port) {
            out += ':';
            out += std::to_string(*m_port);
        }
    }
    // Without a host, a path that starts with "//" would be read back as an authority. The "/."
    // prevents that, and the parser drops it as a dot segment, so the text yields the same path
    // again.
    if (!m_host && !m_opaque_path && m_path_segments > 1 && m_path.starts_with("//"))
        out += "/.";
    out += m_path;
    if (m_query) {
        out += '?';
        out += *m_query;
    }
    if (m_fragment) {
        out += '#';
        out += *m_fragment;
    }
    return out;
}

std::string Url::origin() const
{
    if (m_scheme == "blob") {
        // The path of a blob URL holds another URL, whose origin counts if it is http or https.
        // The recursion ends there, as such a URL is not a blob itself.
        auto inner = url_parse(m_path);
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" || m_scheme == "ftp") {
        std::string out = m_scheme + "://" + m_host.value_or("");
        // The parser has dropped a default port, so it does not show up here either.
        if (m_port) {
            out += ':';
            out += std::to_string(*m_port);
        }
        return out;
    }
    return "null";
}

Result<Url> url_parse(std::string_view input, Url const* base)
{
    // Eight bytes at a time, in one pass: only text with a byte above 0x7F needs the full UTF-8
    // check, and only text with a byte below 0x0E can hold a tab or newline to remove. The low
    // test is the usual word trick: a byte below n borrows in (word - n * ONES) & ~word.
    constexpr std::uint64_t ONES = 0x0101010101010101u;
    constexpr std::uint64_t HIGH = 0x8080808080808080u;
    std::uint64_t high_bits = 0;
    std::uint64_t low_bytes = 0;
    std::size_t i = 0;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, input.data() + i, 8);
        high_bits |= word;
        // 0x0E is one above the carriage return, the highest of the three bytes to remove. Other
        // low controls set the mark too, hence the exact searches further down.
        low_bytes |= (word - ONES * 0x0E) & ~word;
    }
    for (; i < input.size(); ++i) {
        auto byte = static_cast<unsigned char>(input[i]);
        // The byte lands in the lowest byte of high_bits, where its top bit meets a bit of HIGH,
        // so one test serves both loops.
        high_bits |= byte;
        low_bytes |= byte < 0x0E ? HIGH : 0;
    }
    if (high_bits & HIGH) {
        // The check starts at the first byte above 0x7F.
        auto first = static_cast<std::size_t>(std::find_if(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) - input.begin());
        // What comes before first is ASCII, so the cut cannot fall inside a sequence.
        if (!utf8_is_valid(input.substr(first)))
            return Error("URL is not valid UTF-8");
    }
    // Leading and trailing C0 controls and spaces are ignored; tabs and newlines anywhere.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string cleaned;
    auto has = [&](char c) { return input.find(c) != std::string_view::npos; };
    if ((low_bytes & HIGH) && (has('\t') || has('\n') || has('\r'))) {
        cleaned.reserve(input.size());
        std::remove_copy_if(input.begin(), input.end(), std::back_inserter(cleaned),
            [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
        // The parser keeps a view of this text, so cleaned must live until run has finished.
        input = cleaned;
    }
    Result<Url> url(std::in_place);
    if (auto parsed = UrlParser(input, base, *url).run(); !parsed)
        url = Error(std::move(parsed.error()));
    return url;
}

std::string url_to_text(Url const& url) { return url.href(); }

std::string url_scheme(Url const& url) { return url.scheme(); }

std::optional<std::string> url_host(Url const& url) { return url.host(); }

} // namespace platform
