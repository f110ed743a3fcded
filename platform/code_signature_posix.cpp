#include "platform/code_signature.hpp"

#include "platform/process.hpp"

#include <string>
#include <system_error>

namespace platform {

namespace {

// osslsigncode (Debian package osslsigncode) does the Authenticode work: it hashes PE, MSI and CAB
// files the way Windows does, checks the signature over that hash, and verifies the signer's
// chain with OpenSSL against the trust store given to it. Its fixed path keeps a program of the
// same name earlier on PATH from answering for it.
constexpr char const* VERIFIER = "/usr/bin/osslsigncode";
constexpr char const* SYSTEM_TRUST_STORE = "/etc/ssl/certs/ca-certificates.crt";

} // namespace

Result<void> verify_code_signature(std::filesystem::path const& file)
{
    // -ignore-cdp: the check never fetches revocation lists from addresses that the downloaded
    // file's own certificates name. Without a time-stamp the chain is checked at the present time.
    // An absolute path can never be taken for an option.
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error)
        return Error("cannot read " + file.string() + ": " + error.message());
    Command command { VERIFIER, { "verify", "-CAfile", SYSTEM_TRUST_STORE, "-ignore-cdp", "-in", absolute.string() } };
    auto run = process_run_output(command);
    if (!run)
        return Error("the signature checker could not run: " + run.error());
    if (run->exit_code != 0) {
        auto const& output = run->standard_error.empty() ? run->standard_output : run->standard_error;
        return Error("no valid signature: " + output.substr(0, 2000));
    }
    return {};
}

} // namespace platform
