#pragma once

// The application context: everything the application is built with that is fixed when the
// program is built (configuration, permissions, package information, assets, default icon).

#include "framework/acl.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// A window the configuration asks the framework to open by itself at start.
struct WindowConfig {
    std::string label = "main";
    std::string title;
    std::string url = "index.html";
    double width = 800;
    double height = 600;
};

// How pages reach the framework: directly, or through an isolating frame.
enum class PagePattern { Direct, Isolation };

struct AppConfig {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    // Reverse-domain identifier ("org.example.app").
    std::string identifier;
    std::optional<std::string> publisher;
    // The local front-end folder, as configured (relative to the configuration's folder).
    std::string frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_dev_command;
    std::vector<WindowConfig> windows;
    // Inject the global page API object into every page of the application's windows.
    bool with_global_script_api = false;
    std::optional<std::string> content_security_policy;
    std::optional<std::string> tray_icon;
    PagePattern pattern = PagePattern::Direct;
    // Absolute paths of the bundle's icon files; the packaging step reads them.
    std::vector<std::string> bundle_icons;
    // Packaging settings for other systems, all default.
    std::map<std::string, std::string, std::less<>> bundle_settings;
    std::map<std::string, std::string, std::less<>> plugin_settings;
};

// A Semantic Versioning 2.0.0 version.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    bool is_pre_release() const { return !pre_release.empty(); }
    friend bool operator==(SemanticVersion const&, SemanticVersion const&) = default;
};

// Strict Semantic Versioning 2.0.0: decimal major.minor.patch without leading zeros, an optional
// "-" pre-release and an optional "+" build part of dot-separated [0-9A-Za-z-] identifiers.
platform::Result<SemanticVersion> version_parse(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Assets stored compressed (Brotli) in the program, keyed by their path in the front-end folder
// with one leading "/" ("/index.html"). The stored bytes must outlive the table (constant data).
class EmbeddedAssets {
public:
    using Bytes = std::span<std::uint8_t const>;

    EmbeddedAssets() = default;
    EmbeddedAssets(std::map<std::string, Bytes, std::less<>> assets, std::vector<std::string> global_hashes,
                   std::map<std::string, std::vector<std::string>, std::less<>> page_hashes)
        : m_assets(std::move(assets))
        , m_global_hashes(std::move(global_hashes))
        , m_page_hashes(std::move(page_hashes))
    {
    }

    // The asset's decompressed bytes, decompressed afresh on every call; empty when the key is
    // absent (exact, case-sensitive) or the stored stream is malformed or truncated.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Every key with its stored (compressed) bytes, in key order.
    std::map<std::string, Bytes, std::less<>> const& entries() const { return m_assets; }

    // The content-security-policy hashes for an HTML asset: the global ones, then the page's own.
    std::vector<std::string> csp_hashes(std::string_view key) const;

private:
    std::map<std::string, Bytes, std::less<>> m_assets;
    std::vector<std::string> m_global_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> m_page_hashes;
};

// Pixels rows top to bottom, four bytes a pixel: red, green, blue, alpha (not premultiplied).
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct Context {
    AppConfig config;
    PermissionTable permissions;
    AccessTable access;
    PackageInfo package;
    EmbeddedAssets assets;
    // The icon of windows that set none of their own.
    RgbaImage default_window_icon;
    // The page API script injected first into every page when the global script API is on.
    std::string_view page_api_script;
};

} // namespace framework
