/*
 * Has WinVerifyTrust check a file's signature and turns the status into a Result: empty on
 * success, otherwise an error with the path and a readable reason. The check shows no dialog and
 * asks for no revocation lookup. The trust call runs twice on the same data, first to verify and
 * then to release what verifying kept.
 */
#include "platform/code_signature.hpp"

#include "platform/win32.hpp"

#include <softpub.h>
#include <wintrust.h>

#include <fmt/format.h>

namespace platform {

namespace {

std::string trust_failure_text(LONG status)
{
    switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE:
        return "the file is not signed";
    case TRUST_E_BAD_DIGEST:
        return "the file does not match its signature";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
        return "the signature does not chain to a trusted root";
    case TRUST_E_EXPLICIT_DISTRUST:
        return "the signer is explicitly distrusted";
    case CERT_E_EXPIRED:
        return "the signing certificate has expired";
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
        return "the file's form is not one that can be signed";
    default:
        return fmt::format("the signature does not verify (0x{:08x})", static_cast<unsigned long>(status));
    }
}

} // namespace

Result<void> verify_code_signature(std::filesystem::path const& file)
{
    // file_info holds a bare pointer into this string, so it has to outlive both trust calls.
    std::wstring const path = file.wstring();
    WINTRUST_FILE_INFO file_info {};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();

    WINTRUST_DATA data {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // No window: the handle INVALID_HANDLE_VALUE asks for no interaction with the user at all.
    LONG const status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // Closing frees the state the first call left in data. It runs before status is tested, so a
    // failed verification releases its state too.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status != ERROR_SUCCESS)
        return Error(fmt::format("{}: {}", file.string(), trust_failure_text(status)));
    return {};
}

} // namespace platform
