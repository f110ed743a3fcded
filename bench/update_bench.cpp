// The self-update path's pieces, timed alone: the lenient base64 decoder on a large input, and the
// shell's work per page chunk (the JSON read of the call's body, the decode, the file append).
//
// usage: update_bench [CHUNK_BYTES]   prints one "name value unit" line per figure

#include "platform/download_files.hpp"
#include "src/main/update.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string random_bytes(std::size_t size)
{
    std::mt19937_64 random(42);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

std::string base64(std::string_view bytes)
{
    // GLib's encoder: the standard alphabet with "=" padding.
    g_autofree gchar* text = g_base64_encode(reinterpret_cast<guchar const*>(bytes.data()), bytes.size());
    return text;
}

// The best of several runs, in seconds: the least disturbed by the other work on the machine.
template<typename F>
double best_seconds(int runs, F&& body)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t const chunk = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1 << 20;

    // The decoder alone on 64 MiB of base64 text.
    std::string const big = base64(random_bytes(48 << 20)).substr(0, 64 << 20);
    std::size_t decoded = 0;
    double seconds = best_seconds(5, [&] { decoded = velro::decode_base64_lenient(big)->size(); });
    std::printf("decode_64MiB %.2f GB/s (%.1f ms, %zu bytes out)\n", big.size() / seconds / 1e9, seconds * 1e3, decoded);
    // The same text with a line feed every 76 characters, as MIME writes it.
    std::string wrapped;
    for (std::size_t at = 0; at < big.size(); at += 76)
        wrapped.append(big, at, 76).push_back('\n');
    seconds = best_seconds(5, [&] { decoded = velro::decode_base64_lenient(wrapped)->size(); });
    std::printf("decode_64MiB_wrapped %.2f GB/s\n", wrapped.size() / seconds / 1e9);

    // One chunk's work in the shell.
    std::string const bytes = random_bytes(chunk);
    std::string const body = nlohmann::json { { "data", base64(bytes) } }.dump();
    double json_seconds = best_seconds(20, [&] {
        auto parsed = nlohmann::json::parse(body);
        if (!parsed.is_object())
            std::abort();
    });
    auto const data = nlohmann::json::parse(body)["data"].get<std::string>();
    double decode_seconds = best_seconds(20, [&] { decoded = velro::decode_base64_lenient(data)->size(); });

    auto folder = std::filesystem::temp_directory_path() / ("velro-update-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto file = folder / "bench.exe";
    (void)platform::file_create_truncate(file);
    auto span = std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    int appended = 0;
    double write_seconds = best_seconds(32, [&] {
        if (!platform::file_append_all(file, span))
            std::abort();
        ++appended;
    });
    std::filesystem::remove_all(folder);

    std::printf("chunk_bytes %zu (body %zu bytes)\n", chunk, body.size());
    std::printf("chunk_json_ms %.3f\n", json_seconds * 1e3);
    std::printf("chunk_decode_ms %.3f\n", decode_seconds * 1e3);
    std::printf("chunk_write_ms %.3f\n", write_seconds * 1e3);
    return 0;
}
