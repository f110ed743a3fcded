#include "src/main/update.hpp"

#include "platform/code_signature.hpp"
#include "platform/download_files.hpp"
#include "platform/file.hpp"
#include "platform/text.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <system_error>
#include <thread>

namespace velro {

namespace {

constexpr std::size_t INSTALLER_NAME_LIMIT = 128;

// The file's name as text, invalid UTF-8 replaced, in ASCII lower case, for its kind's ending.
std::string lower_file_name(std::filesystem::path const& path)
{
    return platform::ascii_lowercase(platform::utf8_lossy(path.filename().string()));
}

// A program or a Windows Installer package: the kinds Windows starts itself.
bool is_windows_installer(std::string_view lower_name)
{
    return lower_name.ends_with(".exe") || lower_name.ends_with(".msi");
}

bool is_kept_name_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// What each input byte means to the decoder: its 6-bit value, or one of these marks.
constexpr std::uint8_t SKIP = 0x80;
constexpr std::uint8_t END = 0x81;
constexpr std::uint8_t BAD = 0xFF;

constexpr std::array<std::uint8_t, 256> BASE64_TABLE = [] {
    std::array<std::uint8_t, 256> table {};
    table.fill(BAD);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
    for (char blank : { '\t', '\n', '\r', ' ' })
        table[static_cast<std::uint8_t>(blank)] = SKIP;
    table['='] = END;
    return table;
}();

// The same alphabet for whole groups of four characters with nothing pending: each table puts
// its character's six bits where they land in the three output bytes (little-endian), and marks
// every other character with a bit above them, so one OR of four look-ups decodes or rejects a
// group.
constexpr std::uint32_t NOT_ALPHABET = 0x01000000;
static_assert(std::endian::native == std::endian::little, "the group tables write their bytes little-endian");

constexpr std::array<std::array<std::uint32_t, 256>, 4> BASE64_GROUP_TABLES = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables {};
    for (std::size_t c = 0; c < 256; ++c) {
        std::uint32_t v = BASE64_TABLE[c];
        if (v >= 64) {
            for (auto& table : tables)
                table[c] = NOT_ALPHABET;
            continue;
        }
        tables[0][c] = v << 2;
        tables[1][c] = (v >> 4) | ((v & 0x0F) << 12);
        tables[2][c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
        tables[3][c] = v << 16;
    }
    return tables;
}();

// Paths go to the page as text, any invalid UTF-8 replaced by U+FFFD.
framework::Json path_answer(std::filesystem::path const& path)
{
    return framework::Json(platform::utf8_lossy(path.string()));
}

// The slot's lock while a download is open; "no download in progress" when none is.
platform::Result<UpdateSlot::Guard> lock_open_download(UpdateSlot& slot)
{
    auto held = slot.lock();
    if (held && !(*held)->has_value())
        return platform::Error(std::string("no download in progress"));
    return held;
}

} // namespace

platform::Result<std::string> sanitize_installer_name(std::string_view filename)
{
    auto separator = filename.find_last_of("/\\");
    std::string_view segment = separator == std::string_view::npos ? filename : filename.substr(separator + 1);
    std::string name;
    for (char c : segment) {
        if (is_kept_name_character(c))
            name.push_back(c);
    }
    auto first = name.find_first_not_of('.');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.empty() || name.size() > INSTALLER_NAME_LIMIT)
        return platform::Error(std::string("bad installer name"));
    return name;
}

bool is_installer_kind(std::string_view name)
{
    auto lower = platform::ascii_lowercase(name);
    for (std::string_view ending : { ".exe", ".msi", ".appimage", ".deb" }) {
        if (lower.ends_with(ending))
            return true;
    }
    return false;
}

platform::Result<std::string> decode_base64_lenient(std::string_view text)
{
    auto const* in = reinterpret_cast<std::uint8_t const*>(text.data());
    std::size_t const size = text.size();
    std::string output;
    bool bad = false;
    output.resize_and_overwrite(size / 4 * 3 + 3, [&](char* buffer, std::size_t) {
        auto* out = reinterpret_cast<std::uint8_t*>(buffer);
        std::size_t written = 0;
        std::uint32_t pending = 0; // The undecoded bits, `bits` of them (always fewer than 8).
        unsigned bits = 0;
        std::size_t at = 0;
        auto const& [d0, d1, d2, d3] = BASE64_GROUP_TABLES;
        while (at < size) {
            // Whole groups with nothing pending, the common case: each writes four bytes, the
            // last of which the next group overwrites (the buffer's spare bytes hold the last).
            while (bits == 0 && at + 8 <= size) {
                std::uint32_t first = d0[in[at]] | d1[in[at + 1]] | d2[in[at + 2]] | d3[in[at + 3]];
                std::uint32_t second = d0[in[at + 4]] | d1[in[at + 5]] | d2[in[at + 6]] | d3[in[at + 7]];
                if ((first | second) & NOT_ALPHABET)
                    break;
                std::memcpy(out + written, &first, 4);
                std::memcpy(out + written + 3, &second, 4);
                written += 6;
                at += 8;
            }
            while (bits == 0 && at + 4 <= size) {
                std::uint32_t group = d0[in[at]] | d1[in[at + 1]] | d2[in[at + 2]] | d3[in[at + 3]];
                if (group & NOT_ALPHABET)
                    break;
                std::memcpy(out + written, &group, 4);
                written += 3;
                at += 4;
            }
            if (at == size)
                break;
            // Four alphabet characters at once give three bytes whatever is pending.
            if (at + 4 <= size) {
                std::uint32_t a = BASE64_TABLE[in[at]], b = BASE64_TABLE[in[at + 1]];
                std::uint32_t c = BASE64_TABLE[in[at + 2]], d = BASE64_TABLE[in[at + 3]];
                if (((a | b | c | d) & 0x80) == 0) {
                    std::uint64_t joined = (std::uint64_t(pending) << 24) | (a << 18) | (b << 12) | (c << 6) | d;
                    out[written] = static_cast<std::uint8_t>(joined >> (bits + 16));
                    out[written + 1] = static_cast<std::uint8_t>(joined >> (bits + 8));
                    out[written + 2] = static_cast<std::uint8_t>(joined >> bits);
                    written += 3;
                    pending = static_cast<std::uint32_t>(joined & ((1u << bits) - 1));
                    at += 4;
                    continue;
                }
            }
            std::uint8_t value = BASE64_TABLE[in[at++]];
            if (value == SKIP)
                continue;
            if (value == END)
                break;
            if (value == BAD) {
                bad = true;
                return std::size_t(0);
            }
            pending = (pending << 6) | value;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out[written++] = static_cast<std::uint8_t>(pending >> bits);
                pending &= (1u << bits) - 1;
            }
        }
        return written;
    });
    if (bad)
        return platform::Error(std::string("bad base64"));
    return output;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total)
{
    if (total == 0)
        return -1;
    double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return static_cast<std::int32_t>(std::min(percent, 100.0));
}

std::filesystem::path update_folder()
{
    return platform::temp_dir() / UPDATE_FOLDER_NAME;
}

platform::Result<std::filesystem::path> begin_download(UpdateSlot& slot, std::filesystem::path const& folder,
                                                       std::string_view filename, std::uint64_t total)
{
    auto name = sanitize_installer_name(filename);
    if (!name)
        return platform::Error(name.error());
    if (!is_installer_kind(*name))
        return platform::Error(std::string("unsupported installer kind"));
    if (auto created = platform::create_own_folder(folder); !created)
        return platform::Error(created.error());
    // The sanitised name holds no separator and no leading dot, so it is never "." or "..": the
    // file stays in the folder.
    auto path = folder / *name;
    if (auto created = platform::file_create_truncate(path); !created)
        return platform::Error(created.error());

    auto download = slot.lock();
    if (!download)
        return platform::Error(download.error());
    **download = PendingDownload { path, total, 0 };
    return path;
}

platform::Result<UpdateProgress> append_download_chunk(UpdateSlot& slot, std::string_view data)
{
    auto bytes = decode_base64_lenient(data);
    if (!bytes)
        return platform::Error(bytes.error());

    UpdateProgress progress;
    {
        auto download = lock_open_download(slot);
        if (!download)
            return platform::Error(download.error());
        auto& pending = ***download;
        auto span = std::span(reinterpret_cast<std::uint8_t const*>(bytes->data()), bytes->size());
        if (auto written = platform::file_append_all(pending.path, span); !written)
            return platform::Error(written.error());
        pending.received += bytes->size();
        progress.received = pending.received;
        progress.total = pending.total;
    }
    progress.percent = update_percent(progress.received, progress.total);
    return progress;
}

platform::Result<PendingDownload> finished_download(UpdateSlot& slot)
{
    PendingDownload download;
    {
        auto held = lock_open_download(slot);
        if (!held)
            return platform::Error(held.error());
        download = ***held;
    }
    auto length = platform::file_length(download.path);
    if (!length || *length == 0 || *length != download.received)
        return platform::Error(std::string("incomplete download"));
    if (download.total != 0 && download.total != download.received)
        return platform::Error(std::string("size mismatch"));
    return download;
}

platform::Result<void> verify_installer_signature(std::filesystem::path const& path)
{
    // Only programs and Windows Installer packages carry Authenticode signatures. The check reads
    // the file's contents, not its name, so a signed program saved under a .deb or .appimage name
    // would pass it and then be handed to another opener: those kinds are refused by name.
    if (!is_windows_installer(lower_file_name(path)))
        return platform::Error(std::string("installer signature not valid"));
    if (!platform::verify_code_signature(path))
        return platform::Error(std::string("installer signature not valid"));
    return {};
}

platform::Command installer_start_command(std::filesystem::path const& path)
{
    auto name = lower_file_name(path);
    platform::Command command;
    if (is_windows_installer(name)) {
        command = { "cmd", { "/C", "start", "", path.string(), "/S", "/UPDATE", "/R" } };
        command.creation_flags = platform::CREATE_NO_WINDOW;
    } else if (name.ends_with(".appimage")) {
        command = { path.string(), {} };
    } else {
        command = { "xdg-open", { path.string() } };
    }
    command.output = platform::Stdio::Null;
    return command;
}

platform::Result<void> emit_update_progress(framework::App const& app, UpdateProgress const& progress)
{
    // Pages see the keys in this order: received, total, percent.
    nlohmann::ordered_json payload { { "received", progress.received }, { "total", progress.total }, { "percent", progress.percent } };
    return framework::app_emit_event(app, UPDATE_PROGRESS_EVENT, payload);
}

void exit_after_install(framework::App app)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    if (framework::app_request_exit(app, 0))
        return;
    // The event loop is already gone: end the process here, as it would have.
    framework::app_cleanup_before_exit(app);
    std::fflush(nullptr);
    std::_Exit(0);
}

namespace {

framework::InvokeResult update_begin(framework::Invoke const& call)
{
    auto slot = framework::ipc_arg_state<UpdateSlot>(call, "slot");
    if (!slot)
        return platform::Error(slot.error());
    auto filename = framework::ipc_arg_string(call, "filename");
    if (!filename)
        return platform::Error(filename.error());
    auto total = framework::ipc_arg_optional_u64(call, "total");
    if (!total)
        return platform::Error(total.error());

    auto path = begin_download(**slot, update_folder(), *filename, total->value_or(0));
    if (!path)
        return platform::Error(path.error());
    return path_answer(*path);
}

framework::InvokeResult update_chunk(framework::Invoke const& call)
{
    auto app = framework::ipc_arg_app_handle(call);
    auto slot = framework::ipc_arg_state<UpdateSlot>(call, "slot");
    if (!slot)
        return platform::Error(slot.error());
    auto data = framework::ipc_arg_string(call, "data");
    if (!data)
        return platform::Error(data.error());

    auto progress = append_download_chunk(**slot, *data);
    if (!progress)
        return platform::Error(progress.error());
    // The page learns nothing from a failed event: its answer carries the count anyway.
    (void)emit_update_progress(app, *progress);
    return framework::Json(progress->received);
}

framework::InvokeResult update_install(framework::Invoke const& call)
{
    auto app = framework::ipc_arg_app_handle(call);
    auto slot = framework::ipc_arg_state<UpdateSlot>(call, "slot");
    if (!slot)
        return platform::Error(slot.error());

    auto download = finished_download(**slot);
    if (!download)
        return platform::Error(download.error());
    if (auto verified = verify_installer_signature(download->path); !verified)
        return platform::Error(verified.error());
    if (auto started = platform::process_spawn(installer_start_command(download->path)); !started)
        return platform::Error("Failed to start installer: " + started.error());

    try {
        std::thread(exit_after_install, app).detach();
    } catch (std::system_error const&) {
        // No thread for the delay: the installer already runs, so end the program now rather
        // than stay and hold the files it replaces.
        (void)framework::app_request_exit(app, 0);
    }
    return path_answer(download->path);
}

} // namespace

void velro_update_begin(framework::Invoke& call)
{
    framework::ipc_respond(call, update_begin(call));
}

void velro_update_chunk(framework::Invoke& call)
{
    framework::ipc_respond(call, update_chunk(call));
}

void velro_update_install(framework::Invoke& call)
{
    framework::ipc_respond(call, update_install(call));
}

} // namespace velro
