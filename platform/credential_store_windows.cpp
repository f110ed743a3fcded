// The credential store on Windows: the Credential Manager. One credential is a generic credential
// named by the entry's target; its members are fixed, because the platform's other desktop apps
// read and write the very same credential.

#include "platform/credential_store_backend.hpp"
#include "platform/win32.hpp"

#include <wincred.h>

namespace platform {

namespace {

// Informational only: no reader looks at it.
constexpr wchar_t CREDENTIAL_COMMENT[] = L"velro desktop shell " VELRO_VERSION;

CredentialError failure(DWORD code, std::string_view doing)
{
    if (code == ERROR_NOT_FOUND)
        return CredentialError { CredentialErrorKind::NoEntry, "no such credential" };
    if (code == ERROR_NO_SUCH_LOGON_SESSION)
        return CredentialError { CredentialErrorKind::NoStore, "the credential store cannot be reached: there is none for this logon session" };
    return CredentialError { CredentialErrorKind::Platform, std::string(doing) + ": " + win32::error_text(code) };
}

} // namespace

CredentialResult<std::vector<std::byte>> credential_backend_read(CredentialEntry const& entry)
{
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(win32::widen(entry.target).c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::unexpected(failure(::GetLastError(), "reading the credential failed"));
    auto const* data = reinterpret_cast<std::byte const*>(credential->CredentialBlob);
    std::vector<std::byte> blob(data, data + credential->CredentialBlobSize);
    ::CredFree(credential);
    return blob;
}

CredentialResult<void> credential_backend_write(CredentialEntry const& entry, std::span<std::byte const> blob)
{
    // The size was checked against CREDENTIAL_MAX_BLOB_SIZE before this point. The system's own
    // limit is the same 2560 bytes, though older headers state 512 and not every implementation
    // enforces it.
    std::wstring target = win32::widen(entry.target);
    std::wstring user = win32::widen(entry.user);
    std::wstring comment = CREDENTIAL_COMMENT;
    std::wstring alias; // an empty text, not a null pointer
    CREDENTIALW credential {};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = comment.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<std::byte*>(blob.data()));
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = alias.data();
    credential.UserName = user.data();
    if (!::CredWriteW(&credential, 0))
        return std::unexpected(failure(::GetLastError(), "writing the credential failed"));
    return {};
}

CredentialResult<void> credential_backend_delete(CredentialEntry const& entry)
{
    if (!::CredDeleteW(win32::widen(entry.target).c_str(), CRED_TYPE_GENERIC, 0))
        return std::unexpected(failure(::GetLastError(), "deleting the credential failed"));
    return {};
}

} // namespace platform
