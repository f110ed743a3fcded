/*
 * Implements the platform-independent half of the credential store: it checks names, converts
 * secrets between UTF-8 and UTF-16LE, and leaves storage to the backend hooks. Reading goes from
 * name check to backend to decoding; writing goes from name check to encoding to backend. Since
 * encoding comes before the backend call, a bad or oversized secret leaves an existing credential
 * as it was. Nothing is kept between calls, and errors from each step are passed on unchanged.
 */
#include "platform/credential_store.hpp"

#include "platform/credential_store_backend.hpp"
#include "platform/text.hpp"

#include <cstdint>

namespace platform {

namespace {

CredentialError error(CredentialErrorKind kind, std::string message)
{
    return CredentialError { kind, std::move(message) };
}

// Names are checked on open and again before every store call: an entry is a plain struct that a
// caller could have altered in between.
CredentialResult<void> check_names(CredentialEntry const& entry)
{
    if (entry.user.size() > CREDENTIAL_MAX_USER_NAME_SIZE)
        return std::unexpected(error(CredentialErrorKind::InvalidName, "the user name is too long for the credential store"));
    // A target built by credential_entry_open holds at least the dot, so an empty one can only
    // come from an entry filled in or altered elsewhere.
    if (entry.target.empty() || entry.target.size() > CREDENTIAL_MAX_TARGET_NAME_SIZE)
        return std::unexpected(error(CredentialErrorKind::InvalidName, "the target name is empty or too long for the credential store"));
    // The backends pass names on as zero-terminated strings, where an embedded NUL would cut the
    // name short and address a different credential.
    if (entry.target.find('\0') != std::string::npos || entry.user.find('\0') != std::string::npos)
        return std::unexpected(error(CredentialErrorKind::InvalidName, "a credential name contains a NUL byte"));
    return {};
}

// Writes the low byte first whatever the host's byte order: 0x20AC becomes AC 20.
void append_unit(std::vector<std::byte>& blob, std::uint16_t unit)
{
    blob.push_back(static_cast<std::byte>(unit & 0xFF));
    blob.push_back(static_cast<std::byte>(unit >> 8));
}

} // namespace

CredentialResult<CredentialEntry> credential_entry_open(std::string_view service, std::string_view user)
{
    CredentialEntry entry { std::string(service), std::string(user), std::string(user) + "." + std::string(service) };
    if (auto checked = check_names(entry); !checked)
        return std::unexpected(checked.error());
    return entry;
}

CredentialResult<std::vector<std::byte>> credential_encode_secret(std::string_view text)
{
    std::vector<std::byte> blob;
    // Twice the UTF-8 size is always enough: sequences of one, two or three bytes become one
    // two-byte unit, and four bytes become two units.
    blob.reserve(text.size() * 2);
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = utf8_decode_at(text, at);
        if (!decoded)
            return std::unexpected(error(CredentialErrorKind::BadEncoding, "the secret is not valid UTF-8"));
        char32_t const c = decoded->code_point;
        if (c < 0x10000) {
            append_unit(blob, static_cast<std::uint16_t>(c));
        } else {
            // Splits the 20 bits above 0x10000 into two halves of ten. For U+1F600, v is 0xF600,
            // which gives the units 0xD83D and 0xDE00.
            char32_t const v = c - 0x10000;
            append_unit(blob, static_cast<std::uint16_t>(0xD800 | (v >> 10)));
            append_unit(blob, static_cast<std::uint16_t>(0xDC00 | (v & 0x3FF)));
        }
        at += decoded->length;
    }
    // The limit applies to the encoded bytes, so 2560 allows 1280 UTF-16 units; a character
    // outside the basic plane uses two of them.
    if (blob.size() > CREDENTIAL_MAX_BLOB_SIZE)
        return std::unexpected(error(CredentialErrorKind::TooLong,
            "the secret is " + std::to_string(blob.size()) + " bytes long, more than the credential store's "
                + std::to_string(CREDENTIAL_MAX_BLOB_SIZE)));
    return blob;
}

CredentialResult<std::string> credential_decode_secret(std::span<std::byte const> blob)
{
    // Rejecting odd sizes first means the second byte of every unit read below exists.
    if (blob.size() % 2 != 0)
        return std::unexpected(error(CredentialErrorKind::BadEncoding,
            "the stored secret has an odd size (" + std::to_string(blob.size()) + " bytes) for UTF-16"));
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(blob[2 * i]) | (std::to_integer<std::uint16_t>(blob[2 * i + 1]) << 8));
    };
    std::string text;
    text.reserve(blob.size() / 2);
    std::size_t const count = blob.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t const u = unit(i);
        // The test of i + 1 against count must precede unit(i + 1), or a high surrogate at the end
        // would read past the blob. A high surrogate without its partner falls through to the
        // error branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            utf8_append(text, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            // The low half is already used; without this step the next round would report it as
            // unpaired.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return std::unexpected(error(CredentialErrorKind::BadEncoding, "the stored secret holds an unpaired UTF-16 surrogate"));
        } else {
            utf8_append(text, u);
        }
    }
    return text;
}

CredentialResult<std::string> credential_get_secret(CredentialEntry const& entry)
{
    if (auto checked = check_names(entry); !checked)
        return std::unexpected(checked.error());
    auto blob = credential_backend_read(entry);
    if (!blob)
        return std::unexpected(blob.error());
    return credential_decode_secret(*blob);
}

CredentialResult<void> credential_set_secret(CredentialEntry const& entry, std::string_view text)
{
    if (auto checked = check_names(entry); !checked)
        return std::unexpected(checked.error());
    auto blob = credential_encode_secret(text);
    if (!blob)
        return std::unexpected(blob.error());
    return credential_backend_write(entry, *blob);
}

CredentialResult<void> credential_delete(CredentialEntry const& entry)
{
    if (auto checked = check_names(entry); !checked)
        return std::unexpected(checked.error());
    return credential_backend_delete(entry);
}

std::string credential_error_text(CredentialError const& error)
{
    return error.message;
}

} // namespace platform
