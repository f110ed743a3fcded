#pragma once

// The device's shared sign-in record and the credential that holds it. Other desktop apps of the
// platform read and write the same credential, so its names, its members and the record's JSON
// form are fixed exactly.

#include "platform/credential_store.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

struct SigninContext;

// Identity of the record's credential.
struct VaultIds {
    std::string service_name; // the web domain's labels reversed, then ".desktop.signin"
    std::string user_name;    // "shared"
};

VaultIds vault_ids();

// A record held by the program always satisfies the rules of `v`, `user_id` and `refresh_token`.
class SharedRecord {
public:
    static constexpr std::size_t USER_ID_MAX = 64;
    static constexpr std::size_t REFRESH_TOKEN_MIN = 16;
    static constexpr std::size_t REFRESH_TOKEN_MAX = 4096;

    // Empty when either text breaks its rules; `updated_at` is now_unix_ms().
    static std::optional<SharedRecord> create(std::string_view user_id, std::string_view refresh_token);

    // {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}, compact, members in this order.
    std::string to_json() const;

    std::uint8_t v() const { return m_v; }
    std::string const& user_id() const { return m_user_id; }
    std::string const& refresh_token() const { return m_refresh_token; }
    std::int64_t updated_at() const { return m_updated_at; }

    // The same checks, with a given time (a record read from the store keeps its own).
    static std::optional<SharedRecord> create_at(std::string_view user_id, std::string_view refresh_token, std::int64_t updated_at);

private:
    SharedRecord(std::string user_id, std::string refresh_token, std::int64_t updated_at);

    std::uint8_t m_v { 1 };
    std::string m_user_id;
    std::string m_refresh_token;
    std::int64_t m_updated_at { 0 };
};

// True when any byte lies outside ASCII letters, digits and "+-./=_~"; false for the empty text.
bool token_has_bad_char(std::string_view text);

// Reads a stored record's JSON text. Empty when the text is not a valid record: not JSON, a wrong
// shape or type, a duplicate key, or values that break the record's rules. Accepts an object with
// keys in any order (unknown keys skipped, "updated_at" optional) or an array of three or four
// elements in field order.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

platform::Result<platform::CredentialEntry> open_vault_entry(VaultIds const& ids);

// No record (an empty optional) when there is no credential or its text is not a valid record;
// a store failure (the error) when the store cannot be read or the blob is not UTF-16LE.
platform::Result<std::optional<SharedRecord>> read_shared_record(SigninContext const& context);

// Stores the text as the credential's secret, creating or replacing it whole.
platform::Result<void> vault_write(VaultIds const& ids, std::string_view json_text);

// A credential that does not exist counts as deleted.
platform::Result<void> vault_delete(VaultIds const& ids);

} // namespace shared_signin
