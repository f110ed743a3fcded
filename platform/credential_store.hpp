#pragma once

// A client of the operating system's credential store. An entry is named by a service and a user;
// its secret is text, kept in the store as UTF-16 little-endian without byte-order mark and without
// terminator, so that every app of the platform on the device reads the same bytes.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class CredentialErrorKind {
    NoEntry,       // the store holds no such credential
    NoStore,       // the store cannot be reached (no service, or it is locked)
    Platform,      // any other failure of the store
    BadEncoding,   // the stored blob is not well-formed UTF-16LE, or the text is not UTF-8
    TooLong,       // the encoded secret exceeds CREDENTIAL_MAX_BLOB_SIZE
    InvalidName,   // a name breaks the store's limits
};

struct CredentialError {
    CredentialErrorKind kind;
    std::string message;
};

template<typename T>
using CredentialResult = std::expected<T, CredentialError>;

inline constexpr std::size_t CREDENTIAL_MAX_BLOB_SIZE = 2560;
inline constexpr std::size_t CREDENTIAL_MAX_USER_NAME_SIZE = 513;
inline constexpr std::size_t CREDENTIAL_MAX_TARGET_NAME_SIZE = 32767;
inline constexpr std::size_t CREDENTIAL_MAX_STRING_SIZE = 256;

// Names one credential; opening does not touch the store.
struct CredentialEntry {
    std::string service;
    std::string user;
    std::string target; // user, ".", service: the credential's one name in the store
};

// Forms the target name and checks the store's limits on names.
CredentialResult<CredentialEntry> credential_entry_open(std::string_view service, std::string_view user);

// The stored text. NoEntry when there is none; BadEncoding for an odd-sized or malformed blob.
CredentialResult<std::string> credential_get_secret(CredentialEntry const& entry);

// Creates the credential or replaces it whole. A text whose blob exceeds the limit is TooLong and
// the store is not touched.
CredentialResult<void> credential_set_secret(CredentialEntry const& entry, std::string_view text);

// NoEntry when there was nothing to delete.
CredentialResult<void> credential_delete(CredentialEntry const& entry);

std::string credential_error_text(CredentialError const& error);

// The blob encoding, shared by every backend.
CredentialResult<std::vector<std::byte>> credential_encode_secret(std::string_view text);
CredentialResult<std::string> credential_decode_secret(std::span<std::byte const> blob);

} // namespace platform
