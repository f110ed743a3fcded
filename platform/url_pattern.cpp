// URL patterns after the WHATWG URL Pattern Standard, limited on purpose to literal text and the
// full wildcard "*". The constructor string is split into components by the standard's own
// tokenizer and state machine, so a pattern that uses the rest of the syntax (":name", "(...)",
// "{...}", "?", "+", "**") is recognised and refused rather than read as literal text.
#include "platform/url_pattern.hpp"

#include "platform/text.hpp"

#include <fmt/format.h>

namespace platform {

namespace {

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
    TokenType type;
    std::size_t index;
    std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

constexpr std::array<char const*, URL_COMPONENT_COUNT> COMPONENT_NAMES = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash",
};

std::size_t index_of(UrlComponent c) { return static_cast<std::size_t>(c); }

std::size_t utf8_length(std::string_view text, std::size_t at)
{
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

// Group names are identifiers; every non-ASCII character is taken as one, which only decides
// where a name ends, and names are refused anyway.
bool is_name_code_point(std::string_view text, std::size_t at, bool first)
{
    auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80 || c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return !first && c >= '0' && c <= '9';
}

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy)
{
    std::vector<Token> tokens;
    auto error = [&](std::size_t at, std::size_t length, char const* what) -> Result<void> {
        if (policy == TokenizePolicy::Strict)
            return Error(fmt::format("URL pattern \"{}\": {} at offset {}", input, what, at));
        tokens.push_back({ TokenType::InvalidChar, at, std::string(input.substr(at, length)) });
        return {};
    };
    std::size_t i = 0;
    while (i < input.size()) {
        char c = input[i];
        std::size_t length = utf8_length(input, i);
        if (c == '*') {
            tokens.push_back({ TokenType::Asterisk, i, "*" });
        } else if (c == '+' || c == '?') {
            tokens.push_back({ TokenType::OtherModifier, i, std::string(1, c) });
        } else if (c == '\\') {
            if (i + 1 >= input.size()) {
                if (auto r = error(i, 1, "a trailing backslash"); !r)
                    return Error(r.error());
            } else {
                length = 1 + utf8_length(input, i + 1);
                tokens.push_back({ TokenType::EscapedChar, i, std::string(input.substr(i + 1, length - 1)) });
            }
        } else if (c == '{') {
            tokens.push_back({ TokenType::Open, i, "{" });
        } else if (c == '}') {
            tokens.push_back({ TokenType::Close, i, "}" });
        } else if (c == ':') {
            std::size_t end = i + 1;
            while (end < input.size() && is_name_code_point(input, end, end == i + 1))
                end += utf8_length(input, end);
            if (end == i + 1) {
                if (auto r = error(i, 1, "a colon without a group name"); !r)
                    return Error(r.error());
            } else {
                tokens.push_back({ TokenType::Name, i, std::string(input.substr(i + 1, end - i - 1)) });
                length = end - i;
            }
        } else if (c == '(') {
            int depth = 1;
            std::size_t end = i + 1;
            while (end < input.size() && depth > 0) {
                if (input[end] == '\\')
                    ++end;
                else if (input[end] == '(')
                    ++depth;
                else if (input[end] == ')')
                    --depth;
                ++end;
            }
            if (depth > 0) {
                if (auto r = error(i, 1, "an unclosed group"); !r)
                    return Error(r.error());
            } else {
                tokens.push_back({ TokenType::Regexp, i, std::string(input.substr(i + 1, end - i - 2)) });
                length = end - i;
            }
        } else {
            tokens.push_back({ TokenType::Char, i, std::string(input.substr(i, length)) });
        }
        i += length;
    }
    tokens.push_back({ TokenType::End, input.size(), "" });
    return tokens;
}

// Escapes the pattern syntax characters of literal text.
std::string escape_pattern_text(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

Error invalid(UrlComponent component, std::string_view value)
{
    return Error(fmt::format("invalid {} \"{}\" in URL pattern", COMPONENT_NAMES[index_of(component)], value));
}

// Literal text of each component is canonicalised as the URL parser would write it, so that a
// pattern written "café.com" or "/a b" matches the URLs the parser makes of those.
Result<std::string> canonical_protocol(std::string_view value)
{
    if (value.empty())
        return std::string();
    auto url = url_parse(std::string(value) + "://dummy.invalid");
    if (!url || url->scheme() != ascii_lowercase(value))
        return invalid(UrlComponent::Protocol, value);
    return url->scheme();
}

// Tabs and newlines vanish from a URL wherever they stand.
std::string without_tabs_and_newlines(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    }
    return out;
}

enum class HostKind { Special, Opaque, Ipv6 };

// As the URL parser reads a host on its own: it ends at the first character that would end a
// host inside a URL, and what follows is dropped.
Result<std::string> canonical_hostname(std::string_view text, HostKind kind)
{
    auto value = without_tabs_and_newlines(text);
    if (kind == HostKind::Ipv6) {
        // Part of an IPv6 address: hex digits, colons and the brackets, lower-cased.
        std::string out;
        for (char c : value) {
            bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex && c != '[' && c != ']' && c != ':')
                return invalid(UrlComponent::Hostname, text);
            out += (c >= 'A' && c <= 'F') ? static_cast<char>(c + ('a' - 'A')) : c;
        }
        return out;
    }
    auto end = value.find_first_of(kind == HostKind::Special ? "/?#\\" : "/?#");
    if (end != std::string::npos)
        value.resize(end);
    if (value.empty())
        return value;
    auto host = url_host_parse(value, kind == HostKind::Special);
    if (!host)
        return invalid(UrlComponent::Hostname, text);
    return host;
}

std::string_view default_port_text(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    return scheme == "ftp" ? "21" : "";
}

// As the URL parser reads a port on its own: the leading digits, the rest dropped.
Result<std::string> canonical_port(std::string_view text, std::optional<std::string_view> protocol)
{
    auto value = without_tabs_and_newlines(text);
    unsigned port = 0;
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
        port = port * 10 + static_cast<unsigned>(value[digits] - '0');
        if (port > 65535)
            return invalid(UrlComponent::Port, text);
        ++digits;
    }
    if (digits == 0)
        return std::string();
    if (protocol && default_port_text(*protocol) == std::to_string(port))
        return std::string();
    return std::to_string(port);
}

Result<std::string> canonical_pathname(std::string_view value, bool special)
{
    if (value.empty())
        return std::string();
    if (!special)
        return percent_encode(value, PercentEncodeSet::C0Control);
    // The path state, fed through a whole URL: "?", "#", spaces and controls are written as the
    // path state writes them, so that they neither end the path nor are trimmed off its ends.
    bool leading_slash = value.front() == '/';
    std::string text = "fake://dummy.invalid";
    text += leading_slash ? "" : "/-";
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '?' || c == '#' || (byte <= 0x20 && c != '\t' && c != '\n' && c != '\r'))
            text += fmt::format("%{:02X}", byte);
        else
            text += c;
    }
    auto url = url_parse(text);
    if (!url)
        return invalid(UrlComponent::Pathname, value);
    if (leading_slash)
        return url->path();
    // Dot segments can climb over the "/-" prefix ("a/../.." serialises as "/"); what is left
    // after the prefix is then empty.
    auto const& path = url->path();
    return path.size() < 2 ? std::string() : path.substr(2);
}

// The standard's "protocol component matches a special scheme".
template<typename Matches>
bool matches_special_scheme(Matches const& protocol_matches)
{
    for (char const* scheme : { "http", "https", "ws", "wss", "ftp", "file" }) {
        if (protocol_matches(scheme))
            return true;
    }
    return false;
}

} // namespace

UrlComponents url_components(Url const& url)
{
    return {
        url.scheme(), url.username(), url.password(), url.host().value_or(""),
        url.port() ? std::to_string(*url.port()) : "", url.path(), url.query().value_or(""), url.fragment().value_or(""),
    };
}

// The constructor-string parser of the URL Pattern Standard.
class ConstructorStringParser {
public:
    explicit ConstructorStringParser(std::string_view input)
        : m_input(input)
    {
    }

    Result<UrlPatternInit> run();

private:
    enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

    Token const& token_at(std::ptrdiff_t i) const
    {
        if (i < 0 || static_cast<std::size_t>(i) >= m_tokens.size())
            return m_tokens.back();
        return m_tokens[static_cast<std::size_t>(i)];
    }
    bool is_plain_char(std::ptrdiff_t i, std::string_view value) const
    {
        auto const& token = token_at(i);
        return token.value == value
            && (token.type == TokenType::Char || token.type == TokenType::EscapedChar || token.type == TokenType::InvalidChar);
    }
    bool is_search_prefix() const
    {
        if (is_plain_char(m_index, "?"))
            return true;
        if (token_at(m_index).value != "?")
            return false;
        if (m_index == 0)
            return true;
        auto previous = token_at(m_index - 1).type;
        return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close
            && previous != TokenType::Asterisk;
    }
    bool is_hash_prefix() const { return is_plain_char(m_index, "#"); }
    bool is_pathname_start() const { return is_plain_char(m_index, "/"); }
    std::string component_text() const
    {
        auto start = token_at(m_component_start).index;
        return std::string(m_input.substr(start, token_at(m_index).index - start));
    }
    std::optional<std::string>& result(State state)
    {
        return m_result.components[static_cast<std::size_t>(state) - static_cast<std::size_t>(State::Protocol) - (state > State::Authority ? 1 : 0)];
    }
    void rewind()
    {
        m_index = m_component_start;
        m_increment = 0;
    }
    void rewind_and_set(State state)
    {
        rewind();
        m_state = state;
    }
    void change_state(State next, std::ptrdiff_t skip);
    // Moves on to the pathname, search or hash when the current token starts one that comes later.
    void move_to_later_component()
    {
        if (m_state < State::Pathname && is_pathname_start())
            change_state(State::Pathname, 0);
        else if (m_state < State::Search && is_search_prefix())
            change_state(State::Search, 1);
        else if (m_state < State::Hash && is_hash_prefix())
            change_state(State::Hash, 1);
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    std::ptrdiff_t m_index { 0 };
    std::ptrdiff_t m_increment { 1 };
    std::ptrdiff_t m_component_start { 0 };
    int m_group_depth { 0 };
    int m_ipv6_depth { 0 };
    bool m_protocol_is_special { false };
    State m_state { State::Init };
};

void ConstructorStringParser::change_state(State next, std::ptrdiff_t skip)
{
    if (m_state != State::Init && m_state != State::Authority && m_state != State::Done)
        result(m_state) = component_text();
    if (m_state != State::Init && next != State::Done) {
        auto& hostname = m_result[UrlComponent::Hostname];
        auto& pathname = m_result[UrlComponent::Pathname];
        auto& search = m_result[UrlComponent::Search];
        if (m_state <= State::Password && next >= State::Port && !hostname)
            hostname = "";
        if (m_state <= State::Port && next >= State::Search && !pathname)
            pathname = m_protocol_is_special ? "/" : "";
        if (m_state <= State::Pathname && next == State::Hash && !search)
            search = "";
    }
    m_state = next;
    m_index += skip;
    m_component_start = m_index;
    m_increment = 0;
}

Result<UrlPatternInit> ConstructorStringParser::run()
{
    auto tokens = tokenize(m_input, TokenizePolicy::Lenient);
    if (!tokens)
        return Error(tokens.error());
    m_tokens = std::move(*tokens);
    while (static_cast<std::size_t>(m_index) < m_tokens.size()) {
        m_increment = 1;
        auto const& token = m_tokens[static_cast<std::size_t>(m_index)];
        if (token.type == TokenType::End) {
            if (m_state == State::Init) {
                rewind();
                if (is_hash_prefix())
                    change_state(State::Hash, 1);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else
                    change_state(State::Pathname, 0);
                m_index += m_increment;
                continue;
            }
            if (m_state == State::Authority) {
                rewind_and_set(State::Hostname);
                m_index += m_increment;
                continue;
            }
            change_state(State::Done, 0);
            break;
        }
        if (token.type == TokenType::Open) {
            ++m_group_depth;
            m_index += m_increment;
            continue;
        }
        if (m_group_depth > 0) {
            if (token.type == TokenType::Close)
                --m_group_depth;
            else {
                m_index += m_increment;
                continue;
            }
        }
        switch (m_state) {
        case State::Init:
            if (is_plain_char(m_index, ":"))
                rewind_and_set(State::Protocol);
            break;
        case State::Protocol:
            if (is_plain_char(m_index, ":")) {
                auto protocol = UrlPattern::compile(UrlPatternInit { { component_text() }, std::nullopt });
                m_protocol_is_special = protocol && matches_special_scheme([&](char const* scheme) {
                    return protocol->matches(UrlComponents { scheme });
                });
                State next = State::Pathname;
                std::ptrdiff_t skip = 1;
                if (is_plain_char(m_index + 1, "/") && is_plain_char(m_index + 2, "/")) {
                    next = State::Authority;
                    skip = 3;
                } else if (m_protocol_is_special) {
                    next = State::Authority;
                }
                change_state(next, skip);
            }
            break;
        case State::Authority:
            if (is_plain_char(m_index, "@"))
                rewind_and_set(State::Username);
            else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                rewind_and_set(State::Hostname);
            break;
        case State::Username:
            if (is_plain_char(m_index, ":"))
                change_state(State::Password, 1);
            else if (is_plain_char(m_index, "@"))
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_plain_char(m_index, "@"))
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            if (is_plain_char(m_index, "["))
                ++m_ipv6_depth;
            else if (is_plain_char(m_index, "]"))
                --m_ipv6_depth;
            else if (is_plain_char(m_index, ":") && m_ipv6_depth == 0)
                change_state(State::Port, 1);
            else
                move_to_later_component();
            break;
        case State::Port:
        case State::Pathname:
        case State::Search:
            move_to_later_component();
            break;
        case State::Hash:
        case State::Done:
            break;
        }
        m_index += m_increment;
    }
    if (m_result[UrlComponent::Hostname] && !m_result[UrlComponent::Port])
        m_result[UrlComponent::Port] = "";
    return m_result;
}

Result<UrlPatternInit> url_pattern_parse_constructor_string(std::string_view text)
{
    return ConstructorStringParser(text).run();
}

namespace {

enum class InitKind { Pattern, Url };

// The standard's "process a URLPatternInit": a base URL fills the components before the first
// one given, a relative pathname is resolved against the base's, and a URL's components are
// canonicalised.
Result<UrlPatternInit> process_init(UrlPatternInit const& init, InitKind kind)
{
    UrlPatternInit result;
    auto given = [&](std::initializer_list<UrlComponent> components) {
        for (auto c : components) {
            if (init[c])
                return true;
        }
        return false;
    };
    auto literal = [&](std::string_view text) { return kind == InitKind::Pattern ? escape_pattern_text(text) : std::string(text); };
    std::optional<Url> base;
    if (init.base_url) {
        auto parsed = url_parse(*init.base_url);
        if (!parsed)
            return Error(fmt::format("invalid base URL \"{}\": {}", *init.base_url, parsed.error()));
        base = std::move(*parsed);
        using enum UrlComponent;
        auto components = url_components(*base);
        auto inherit = [&](UrlComponent c) { result[c] = literal(components[index_of(c)]); };
        if (!given({ Protocol }))
            inherit(Protocol);
        if (kind == InitKind::Url && !given({ Protocol, Hostname, Port, Username }))
            inherit(Username);
        if (kind == InitKind::Url && !given({ Protocol, Hostname, Port, Username, Password }))
            inherit(Password);
        if (!given({ Protocol, Hostname }))
            inherit(Hostname);
        if (!given({ Protocol, Hostname, Port }))
            inherit(Port);
        if (!given({ Protocol, Hostname, Port, Pathname }))
            inherit(Pathname);
        if (!given({ Protocol, Hostname, Port, Pathname, Search }))
            inherit(Search);
        if (!given({ Protocol, Hostname, Port, Pathname, Search, Hash }))
            inherit(Hash);
    }
    for (std::size_t i = 0; i < URL_COMPONENT_COUNT; ++i) {
        if (init.components[i])
            result.components[i] = init.components[i];
    }
    auto strip = [&](UrlComponent c, bool suffix, char ch) {
        auto& value = result[c];
        if (value && init[c] && !value->empty() && (suffix ? value->back() : value->front()) == ch)
            *value = suffix ? value->substr(0, value->size() - 1) : value->substr(1);
    };
    strip(UrlComponent::Protocol, true, ':');
    strip(UrlComponent::Search, false, '?');
    strip(UrlComponent::Hash, false, '#');

    auto& pathname = result[UrlComponent::Pathname];
    if (init[UrlComponent::Pathname] && base && !base->has_opaque_path()) {
        bool absolute = pathname->starts_with('/')
            || (kind == InitKind::Pattern && (pathname->starts_with("\\/") || pathname->starts_with("{/")));
        if (!absolute) {
            auto base_path = literal(base->path());
            auto slash = base_path.rfind('/');
            if (slash != std::string::npos)
                *pathname = base_path.substr(0, slash + 1) + *pathname;
        }
    }
    if (kind == InitKind::Pattern)
        return result;

    // A URL given piecewise: canonicalise what was given, and leave the rest empty.
    using enum UrlComponent;
    for (auto& value : result.components) {
        if (!value)
            value = "";
    }
    auto const& protocol = *result[Protocol];
    auto canonical = [&](UrlComponent c, Result<std::string> value) -> Result<void> {
        if (!value)
            return Error(value.error());
        result[c] = std::move(*value);
        return {};
    };
    bool special = protocol.empty() || is_special_scheme(protocol);
    auto const& hostname = *result[Hostname];
    auto host_kind = hostname.starts_with('[') ? HostKind::Ipv6 : special ? HostKind::Special : HostKind::Opaque;
    for (auto r : {
             canonical(Protocol, canonical_protocol(protocol)),
             canonical(Username, percent_encode(*result[Username], PercentEncodeSet::Userinfo)),
             canonical(Password, percent_encode(*result[Password], PercentEncodeSet::Userinfo)),
             canonical(Hostname, canonical_hostname(hostname, host_kind)),
             canonical(Port, canonical_port(*result[Port], protocol)),
             canonical(Pathname, canonical_pathname(*result[Pathname], special)),
             canonical(Search, percent_encode(*result[Search], PercentEncodeSet::Query)),
             canonical(Hash, percent_encode(*result[Hash], PercentEncodeSet::Fragment)),
         }) {
        if (!r)
            return Error(r.error());
    }
    return result;
}

} // namespace

Result<UrlComponents> url_pattern_input_components(UrlPatternInit const& init)
{
    auto processed = process_init(init, InitKind::Url);
    if (!processed)
        return Error(processed.error());
    UrlComponents out;
    for (std::size_t i = 0; i < URL_COMPONENT_COUNT; ++i)
        out[i] = processed->components[i].value_or("");
    return out;
}

namespace {

Result<UrlPatternInit> constructor_init(std::string_view constructor_string, std::optional<std::string_view> base_url)
{
    auto init = url_pattern_parse_constructor_string(constructor_string);
    if (!init)
        return Error(init.error());
    if (!(*init)[UrlComponent::Protocol] && !base_url)
        return Error(fmt::format("URL pattern \"{}\" has no scheme", constructor_string));
    if (base_url)
        init->base_url = std::string(*base_url);
    return init;
}

} // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string)
{
    auto init = constructor_init(constructor_string, std::nullopt);
    if (!init)
        return Error(init.error());
    return compile(*init, std::string(constructor_string));
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string, std::string_view base_url)
{
    auto init = constructor_init(constructor_string, base_url);
    if (!init)
        return Error(init.error());
    return compile(*init, std::string(constructor_string));
}

Result<UrlPattern> UrlPattern::compile(UrlPatternInit const& init, std::string source)
{
    auto processed = process_init(init, InitKind::Pattern);
    if (!processed)
        return Error(processed.error());
    for (auto& value : processed->components) {
        if (!value)
            value = "*";
    }
    using enum UrlComponent;
    // A special scheme's default port, written exactly, is no port at all, as in a URL.
    auto& port = (*processed)[Port];
    if (!port->empty() && *port == default_port_text(*(*processed)[Protocol]))
        port = "";
    UrlPattern pattern;
    pattern.m_source = std::move(source);

    // Compiles one component: literal text (escaped characters included) and wildcards.
    auto compile_component = [&](UrlComponent c, auto const& canonicalise) -> Result<void> {
        auto const& text = *(*processed)[c];
        auto tokens = tokenize(text, TokenizePolicy::Strict);
        if (!tokens)
            return Error(tokens.error());
        auto refuse = [&](Token const& token, char const* what) {
            return Error(fmt::format("URL pattern {} \"{}\": {} (at offset {}) are not supported; only literal text and \"*\" are",
                COMPONENT_NAMES[index_of(c)], text, what, token.index));
        };
        Component component;
        std::string pending;
        // In a path, a "/" written just before a wildcard belongs to the wildcard's segment, and
        // a wildcard right after literal text that ends in "/" is written in braces.
        bool in_path = c == Pathname;
        auto flush = [&]() -> Result<void> {
            auto value = canonicalise(pending);
            if (!value)
                return Error(value.error());
            component.pieces.push_back(*value);
            component.text += escape_pattern_text(*value);
            pending.clear();
            return {};
        };
        for (std::size_t i = 0; i < tokens->size(); ++i) {
            auto const& token = (*tokens)[i];
            switch (token.type) {
            case TokenType::Char:
            case TokenType::EscapedChar:
                pending += token.value;
                break;
            case TokenType::Asterisk: {
                auto next = (*tokens)[i + 1].type;
                if (next == TokenType::Asterisk || next == TokenType::OtherModifier)
                    return refuse((*tokens)[i + 1], "modifiers");
                bool prefixed = in_path && i > 0 && (*tokens)[i - 1].type == TokenType::Char && (*tokens)[i - 1].value == "/";
                if (prefixed)
                    pending.pop_back();
                if (auto r = flush(); !r)
                    return r;
                if (prefixed) {
                    component.pieces.back() += '/';
                    component.text += "/*";
                } else if (in_path && component.text.ends_with('/')) {
                    component.text += "{*}";
                } else {
                    component.text += '*';
                }
                break;
            }
            case TokenType::Name:
                return refuse(token, "named groups");
            case TokenType::Regexp:
                return refuse(token, "regular-expression groups");
            case TokenType::Open:
            case TokenType::Close:
                return refuse(token, "groups in braces");
            case TokenType::OtherModifier:
                return refuse(token, "modifiers");
            case TokenType::InvalidChar:
            case TokenType::End:
                break;
            }
        }
        if (auto r = flush(); !r)
            return r;
        pattern.m_components[index_of(c)] = std::move(component);
        return {};
    };

    if (auto r = compile_component(Protocol, canonical_protocol); !r)
        return Error(r.error());
    auto const& protocol = pattern.m_components[index_of(Protocol)];
    bool special = matches_special_scheme([&](char const* scheme) { return protocol.matches(scheme); });
    auto const& hostname = *(*processed)[Hostname];
    bool ipv6 = hostname.starts_with('[') || hostname.starts_with("{[") || hostname.starts_with("\\[");
    auto host_kind = ipv6 ? HostKind::Ipv6 : special ? HostKind::Special : HostKind::Opaque;
    for (auto r : {
             compile_component(Username, [](std::string_view v) -> Result<std::string> { return percent_encode(v, PercentEncodeSet::Userinfo); }),
             compile_component(Password, [](std::string_view v) -> Result<std::string> { return percent_encode(v, PercentEncodeSet::Userinfo); }),
             compile_component(Hostname, [&](std::string_view v) { return canonical_hostname(v, host_kind); }),
             compile_component(Port, [&](std::string_view v) { return canonical_port(v, std::nullopt); }),
             compile_component(Pathname, [&](std::string_view v) { return canonical_pathname(v, special); }),
             compile_component(Search, [](std::string_view v) -> Result<std::string> { return percent_encode(v, PercentEncodeSet::Query); }),
             compile_component(Hash, [](std::string_view v) -> Result<std::string> { return percent_encode(v, PercentEncodeSet::Fragment); }),
         }) {
        if (!r)
            return Error(r.error());
    }
    return pattern;
}

bool UrlPattern::Component::matches(std::string_view value) const
{
    // pieces[0] is a prefix, pieces.back() a suffix, and each piece between is found leftmost.
    if (pieces.size() == 1)
        return value == pieces[0];
    auto const& first = pieces.front();
    auto const& last = pieces.back();
    if (value.size() < first.size() + last.size() || !value.starts_with(first) || !value.ends_with(last))
        return false;
    value = value.substr(first.size(), value.size() - first.size() - last.size());
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        auto at = value.find(pieces[i]);
        if (at == std::string_view::npos)
            return false;
        value.remove_prefix(at + pieces[i].size());
    }
    return true;
}

bool UrlPattern::matches(UrlComponents const& components) const
{
    for (std::size_t i = 0; i < URL_COMPONENT_COUNT; ++i) {
        if (!m_components[i].matches(components[i]))
            return false;
    }
    return true;
}

bool UrlPattern::matches(Url const& url) const { return matches(url_components(url)); }

Result<std::shared_ptr<UrlPattern const>> url_pattern_compile(std::string_view constructor_string)
{
    auto init = constructor_init(constructor_string, std::nullopt);
    if (!init)
        return Error(init.error());
    auto widen = [&](UrlComponent c, bool slash_too) {
        auto& value = (*init)[c];
        if (!value || value->empty() || (slash_too && *value == "/"))
            value = "*";
    };
    widen(UrlComponent::Pathname, true);
    widen(UrlComponent::Search, false);
    widen(UrlComponent::Hash, false);
    auto pattern = UrlPattern::compile(*init, std::string(constructor_string));
    if (!pattern)
        return Error(pattern.error());
    return std::make_shared<UrlPattern const>(std::move(*pattern));
}

} // namespace platform
