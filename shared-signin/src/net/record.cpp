/*
 * Checks, writes and reads the sign-in record and moves its text to and from the credential store.
 * Stored text goes through parse_shared_record, where the JSON library calls RecordReader event by
 * event; the reader gathers the fields and finish() hands them to SharedRecord::create_at. That
 * function applies the user id and token rules to new and read records alike, and to_json relies
 * on them. The vault functions open the entry afresh on each call and turn store errors into text,
 * keeping a missing credential apart from a failure.
 */
#include "shared-signin/src/net/record.hpp"

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/device.hpp"
#include "velro/settings.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>

namespace shared_signin {

namespace {

bool is_ascii_alphanumeric(char c)
{
    // Plain ranges keep the answer independent of the locale. A byte from 0x80 up falls outside
    // all three, whether char is signed or not.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool user_id_is_valid(std::string_view text)
{
    return !text.empty() && text.size() <= SharedRecord::USER_ID_MAX
        && std::ranges::all_of(text, [](char c) { return is_ascii_alphanumeric(c) || c == '-' || c == '_'; });
}

bool refresh_token_is_valid(std::string_view text)
{
    return text.size() >= SharedRecord::REFRESH_TOKEN_MIN && text.size() <= SharedRecord::REFRESH_TOKEN_MAX
        && !token_has_bad_char(text);
}

// The order is the element order of the array form: slot() casts an element index straight to this
// type, so index 2 must be RefreshToken and Other must stay behind the four fields.
enum class Field { V, UserId, RefreshToken, UpdatedAt, Other };

Field field_named(std::string_view key)
{
    if (key == "v")
        return Field::V;
    if (key == "user_id")
        return Field::UserId;
    if (key == "refresh_token")
        return Field::RefreshToken;
    if (key == "updated_at")
        return Field::UpdatedAt;
    return Field::Other;
}

// Reads the record with the JSON reader's event interface, which, unlike its value form, sees a
// key that occurs twice and tells integers from fractions and exponents. Any false answer stops
// the reading and makes the text invalid.
class RecordReader {
public:
    using json = nlohmann::json;

    bool null() { return scalar(Kind::Other); }
    bool boolean(bool) { return scalar(Kind::Other); }
    bool number_integer(json::number_integer_t value)
    {
        m_integer = value;
        return scalar(Kind::Integer);
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        // The library reports integers without a minus sign here. One above the int64 maximum,
        // such as 9223372036854775808, becomes Other: it fails as a field's value, but an unknown
        // member may hold it.
        if (value > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return scalar(Kind::Other);
        m_integer = static_cast<std::int64_t>(value);
        return scalar(Kind::Integer);
    }
    bool number_float(json::number_float_t, json::string_t const&) { return scalar(Kind::Other); }
    bool binary(json::binary_t&) { return false; }
    bool string(json::string_t& value)
    {
        m_string = &value;
        return scalar(Kind::String);
    }

    bool start_object(std::size_t) { return open_container(Top::Object); }
    bool key(json::string_t& key)
    {
        // Nested keys belong to a skipped value, so they neither change m_current nor count as
        // duplicates: {"x":{"a":1,"a":2}} gets past this method, while a second top-level "x"
        // stops the reading although it is no field.
        if (m_depth != 1)
            return true;
        if (!m_keys.insert(key).second)
            return false;
        m_current = field_named(key);
        return true;
    }
    bool end_object()
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) { return open_container(Top::Array); }
    bool end_array()
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

    std::optional<SharedRecord> finish() const
    {
        // The array form needs no test of the fields themselves: an element of a wrong type stops
        // the reading, so three elements mean that v, user_id and refresh_token are set and can be
        // dereferenced below.
        bool const complete = m_top == Top::Object
            ? m_v && m_user_id && m_refresh_token
            : m_top == Top::Array && m_elements >= 3 && m_elements <= 4;
        if (!complete)
            return std::nullopt;
        if (*m_v != 1)
            return std::nullopt;
        return SharedRecord::create_at(*m_user_id, *m_refresh_token, m_updated_at.value_or(0));
    }

private:
    enum class Top { None, Object, Array };
    enum class Kind { Integer, String, Other };

    // The field that the value now starting at depth 1 fills.
    Field slot()
    {
        if (m_top == Top::Object)
            return m_current;
        if (m_elements >= 4)
            return Field::Other;
        return static_cast<Field>(m_elements);
    }

    bool open_container(Top kind)
    {
        // The outermost container decides which form the record has. From depth 2 on, containers
        // are entered without a check, because they lie inside a value that is already being
        // skipped.
        if (m_depth == 0) {
            m_top = kind;
        } else if (m_depth == 1 && !skip_container()) {
            return false;
        }
        ++m_depth;
        return true;
    }

    // A container as a member value is skipped whole when the member is not a field; as an array
    // element (every element is a field) or as a field's value it is a wrong type.
    bool skip_container()
    {
        if (m_top == Top::Array) {
            ++m_elements;
            return false;
        }
        return m_current == Field::Other;
    }

    bool scalar(Kind kind)
    {
        if (m_depth == 0)
            return false; // neither an object nor an array
        if (m_depth > 1)
            return true; // inside a skipped value
        if (m_top == Top::Array && m_elements >= 4)
            return false;
        // slot() reads m_elements, so the count may go up only afterwards; otherwise the first
        // element of [1,"u",...] would be taken for the user id.
        Field const field = slot();
        if (m_top == Top::Array)
            ++m_elements;
        switch (field) {
        case Field::V:
            // The range is tested before the cast, as 257 would narrow to 1 and then pass the
            // check in finish().
            if (kind != Kind::Integer || m_integer < 0 || m_integer > 255)
                return false;
            m_v = static_cast<std::uint8_t>(m_integer);
            return true;
        case Field::UserId:
            if (kind != Kind::String)
                return false;
            m_user_id = *m_string;
            return true;
        case Field::RefreshToken:
            if (kind != Kind::String)
                return false;
            m_refresh_token = *m_string;
            return true;
        case Field::UpdatedAt:
            if (kind != Kind::Integer)
                return false;
            m_updated_at = m_integer;
            return true;
        case Field::Other:
            return true;
        }
        return false;
    }

    Top m_top { Top::None };
    int m_depth { 0 };
    Field m_current { Field::Other };
    // Elements met so far in a top-level array, and so the index of the next one; it stays 0 for
    // an object.
    std::size_t m_elements { 0 };
    // Top-level keys already met, unknown ones included.
    std::set<std::string> m_keys;
    std::int64_t m_integer { 0 };
    // Points at the parser's string and is read within the same event; the field takes a copy, so
    // the pointer must not be used later.
    json::string_t* m_string { nullptr };

    std::optional<std::uint8_t> m_v;
    std::optional<std::string> m_user_id;
    std::optional<std::string> m_refresh_token;
    std::optional<std::int64_t> m_updated_at;
};

} // namespace

SharedRecord::SharedRecord(std::string user_id, std::string refresh_token, std::int64_t updated_at)
    : m_user_id(std::move(user_id))
    , m_refresh_token(std::move(refresh_token))
    , m_updated_at(updated_at)
{
}

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id, std::string_view refresh_token)
{
    return create_at(user_id, refresh_token, now_unix_ms());
}

// The private constructor is called from here alone, so a change to the rules belongs in the two
// checks below. The time is not checked: zero and negative values are accepted.
std::optional<SharedRecord> SharedRecord::create_at(std::string_view user_id, std::string_view refresh_token, std::int64_t updated_at)
{
    if (!user_id_is_valid(user_id) || !refresh_token_is_valid(refresh_token))
        return std::nullopt;
    return SharedRecord(std::string(user_id), std::string(refresh_token), updated_at);
}

std::string SharedRecord::to_json() const
{
    // Both texts hold only characters that JSON writes unescaped, so they go in verbatim.
    return fmt::format(R"({{"v":{},"user_id":"{}","refresh_token":"{}","updated_at":{}}})",
        static_cast<unsigned>(m_v), m_user_id, m_refresh_token, m_updated_at);
}

bool token_has_bad_char(std::string_view text)
{
    return !std::ranges::all_of(text, [](char c) {
        return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
    });
}

std::optional<SharedRecord> parse_shared_record(std::string_view text)
{
    // The JSON reader skips a leading byte-order mark, which is not JSON white space.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    RecordReader reader;
    // The flag true makes text after the first value an error, and false does the same for
    // comments. finish() must wait for success, since a stopped reader may hold only some of the
    // fields.
    if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, false))
        return std::nullopt;
    return reader.finish();
}

VaultIds vault_ids()
{
    std::string_view domain = velro::settings::PLATFORM_WEB_DOMAIN;
    std::string service;
    // Takes labels off the end of the domain: "a.b.c" gives "c", then "c.b", then "c.b.a". When no
    // dot is left, the rest is the last label and the emptied domain ends the loop.
    while (!domain.empty()) {
        auto const dot = domain.rfind('.');
        std::string_view const label = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
        if (!service.empty())
            service += '.';
        service += label;
        domain = dot == std::string_view::npos ? std::string_view {} : domain.substr(0, dot);
    }
    return VaultIds { service + ".desktop.signin", "shared" };
}

platform::Result<platform::CredentialEntry> open_vault_entry(VaultIds const& ids)
{
    auto entry = platform::credential_entry_open(ids.service_name, ids.user_name);
    if (!entry)
        return platform::Error(platform::credential_error_text(entry.error()));
    return *entry;
}

platform::Result<std::optional<SharedRecord>> read_shared_record(SigninContext const& context)
{
    auto entry = open_vault_entry(context.vault);
    if (!entry)
        return platform::Error(entry.error());
    auto secret = platform::credential_get_secret(*entry);
    if (!secret) {
        // This one error means that there is no record. The others must stay errors, or a locked
        // or unreachable store would look like an absent record.
        if (secret.error().kind == platform::CredentialErrorKind::NoEntry)
            return std::optional<SharedRecord> {};
        return platform::Error(platform::credential_error_text(secret.error()));
    }
    return parse_shared_record(*secret);
}

platform::Result<void> vault_write(VaultIds const& ids, std::string_view json_text)
{
    // The text is not parsed here, so it is up to the caller to pass a valid record, such as the
    // result of to_json().
    auto entry = open_vault_entry(ids);
    if (!entry)
        return platform::Error(entry.error());
    if (auto written = platform::credential_set_secret(*entry, json_text); !written)
        return platform::Error(platform::credential_error_text(written.error()));
    return {};
}

platform::Result<void> vault_delete(VaultIds const& ids)
{
    auto entry = open_vault_entry(ids);
    if (!entry)
        return platform::Error(entry.error());
    auto deleted = platform::credential_delete(*entry);
    if (!deleted && deleted.error().kind != platform::CredentialErrorKind::NoEntry)
        return platform::Error(platform::credential_error_text(deleted.error()));
    return {};
}

} // namespace shared_signin
