#pragma once

// Self-update: an installer received in chunks from the page, checked, started, then exit.

#include "framework/ipc.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"
#include "src/main/update_slot.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velro {

inline constexpr std::string_view UPDATE_FOLDER_NAME = "velro-update";
inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "velro://update-progress";

// The installer's file name from the page's: its last path segment, only A-Z, a-z, 0-9, "-", "."
// and "_" kept, dots at both ends removed. Empty, or longer than 128 bytes: "bad installer name".
platform::Result<std::string> sanitize_installer_name(std::string_view filename);

// True when the name ends, in any letter case, with ".exe", ".msi", ".appimage" or ".deb".
bool is_installer_kind(std::string_view name);

// Lenient base64: the standard alphabet; tab, line feed, carriage return and space skipped
// anywhere; the first "=" ends the text whatever follows; leftover bits (fewer than 8) dropped.
// Any other character: "bad base64".
platform::Result<std::string> decode_base64_lenient(std::string_view text);

// received / total as a percent, rounded half away from zero and capped at 100; -1 when total is 0.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// The download's folder: "velro-update" in the temporary directory.
std::filesystem::path update_folder();

// The steps of the commands on the slot, without the page. begin_download creates the folder and
// an empty file and makes it the open download.
platform::Result<std::filesystem::path> begin_download(UpdateSlot& slot, std::filesystem::path const& folder,
                                                       std::string_view filename, std::uint64_t total);
// Decodes the chunk and appends it to the open download.
platform::Result<UpdateProgress> append_download_chunk(UpdateSlot& slot, std::string_view data);
// The open download when its file is complete: the checks before the signature.
platform::Result<PendingDownload> finished_download(UpdateSlot& slot);

// Ok when the installer carries a valid code signature that chains to a trusted root.
platform::Result<void> verify_installer_signature(std::filesystem::path const& path);

// The command that starts an installer of this path, by the lower-cased file name's kind.
platform::Command installer_start_command(std::filesystem::path const& path);

platform::Result<void> emit_update_progress(framework::App const& app, UpdateProgress const& progress);

// Waits 0.9 s, so the install's answer reaches the page, then ends the program with exit code 0.
void exit_after_install(framework::App app);

// Synchronous commands, on the event-loop thread.
void velro_update_begin(framework::Invoke& call);
void velro_update_chunk(framework::Invoke& call);
void velro_update_install(framework::Invoke& call);

} // namespace velro
