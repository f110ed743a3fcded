#pragma once

// Files that a download writes into a folder of the user's own in a shared temporary directory.
// None of these follow a symbolic link at the last step, so a link planted at a file's name
// cannot redirect a write elsewhere. The temporary directory itself is platform/file.hpp's.

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

// Creates the folder and its missing parents. Ok when it is then a real folder (not a link to
// one) owned by the current user; an existing folder is fine.
Result<void> create_own_folder(std::filesystem::path const& folder);

// Creates the regular file, or empties it when it exists, and closes it again.
Result<void> file_create_truncate(std::filesystem::path const& file);

// Appends all the bytes to an existing regular file; the file is not created. Bytes of a write
// that fails part way stay in the file.
Result<void> file_append_all(std::filesystem::path const& file, std::span<std::uint8_t const> bytes);

// The size of a regular file.
Result<std::uint64_t> file_length(std::filesystem::path const& file);

} // namespace platform
