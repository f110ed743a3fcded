#pragma once

// The Authenticode check of a downloaded program before it is started.

#include "platform/result.hpp"

#include <filesystem>

namespace platform {

// Ok only when the file carries a valid Authenticode signature over its contents whose signer's
// certificate chains to a root of the system's trust store. Unsigned, tampered, untrusted or
// unreadable files answer an error that says why (for logs and tests; callers show their own text).
Result<void> verify_code_signature(std::filesystem::path const& file);

} // namespace platform
