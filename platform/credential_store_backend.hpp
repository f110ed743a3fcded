#pragma once

// The per-platform hooks behind credential_store.hpp. The public functions check the names and do
// the encoding; a backend only moves blobs in and out of its store.

#include "platform/credential_store.hpp"

namespace platform {

CredentialResult<std::vector<std::byte>> credential_backend_read(CredentialEntry const& entry);
CredentialResult<void> credential_backend_write(CredentialEntry const& entry, std::span<std::byte const> blob);
CredentialResult<void> credential_backend_delete(CredentialEntry const& entry);

} // namespace platform
