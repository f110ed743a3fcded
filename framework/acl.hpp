#pragma once

// Command permissions: the manifests that define permissions, the capabilities that grant them to
// windows and pages, the access table they resolve into, and the check every page call passes.

#include "platform/glob.hpp"
#include "platform/result.hpp"
#include "platform/url.hpp"
#include "platform/url_pattern.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framework {

// The key under which the permission table holds the application's own manifest. Commands named in
// it are keyed by their bare names; commands of a core manifest "core:<service>" are keyed
// "plugin:<service>|<command>".
inline constexpr std::string_view APP_MANIFEST_KEY = "__app-acl__";

// The framework's internal command through which pages fetch channel data; never refused.
inline constexpr std::string_view CHANNEL_FETCH_COMMAND = "plugin:__channel__|fetch";

// Scope values are JSON texts; the framework gives them meaning per command.
struct ScopeValues {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::string> description;
    std::optional<ScopeValues> scope;
    // Absent: every platform.
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
};

// A named list of permission identifiers. An identifier of another manifest is written
// "<manifest key>:<identifier>" ("core:path:default").
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
    std::optional<std::string> global_scope_schema;
};

struct PermissionTable {
    std::map<std::string, Manifest, std::less<>> manifests;
    // Set when the table holds the application's manifest under APP_MANIFEST_KEY: the
    // application's own commands are then checked like the framework's.
    bool has_app_manifest = false;
};

// Adds the two permissions of one command: "allow-<command>" allowing exactly it and "deny-<command>"
// denying exactly it, with every "_" of the name written "-" in the identifiers.
void add_allow_deny_permissions(Manifest& manifest, std::string_view command);

// "allow-<command>" with every "_" written "-": the identifier of the permission allowing it.
std::string allow_permission_identifier(std::string_view command);

// The framework's ten core manifests ("core", "core:app", ... "core:window"), keyed as above.
std::map<std::string, Manifest, std::less<>> core_manifests();

// Which windows and pages may use which permissions, as declared.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;
    // URL pattern texts of the remote pages the capability admits.
    std::vector<std::string> remote_urls;
    // "<manifest key>:<permission or set>", or "<identifier>" of the application's manifest.
    std::vector<std::string> permissions;
};

struct LocalPage { };

// A remote page context. Copies of an entry share the compiled pattern.
struct RemotePages {
    std::shared_ptr<platform::UrlPattern const> pattern;
    std::string source;
};

using PageContext = std::variant<LocalPage, RemotePages>;

struct ResolvedEntry {
    std::optional<std::string> scope_id;
    std::vector<platform::GlobPattern> windows;
    std::vector<platform::GlobPattern> webviews;
    PageContext context;
};

using CommandEntries = std::map<std::string, std::vector<ResolvedEntry>, std::less<>>;

struct ResolvedScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// Maps are ordered by key in byte order.
struct AccessTable {
    CommandEntries allowed;
    CommandEntries denied;
    std::map<std::string, ResolvedScope, std::less<>> command_scopes;
    std::map<std::string, ResolvedScope, std::less<>> global_scopes;
};

// Resolves capabilities against the manifests. Every entry gets patterns of its own; a pattern
// that does not compile or a permission that no manifest defines is an error.
platform::Result<AccessTable> resolve_access_table(std::span<Capability const> capabilities,
                                                   PermissionTable const& permissions);

// The calling page: local when its address is the framework's local-content address, else remote.
enum class PageKind { Local, Remote };

struct PageOrigin {
    PageKind kind;
    platform::Url url;
};

// Whether a command goes through check_command_access at all: "plugin:" commands always, the
// application's own commands when it has a manifest, the channel fetch command never.
bool command_is_checked(PermissionTable const& permissions, std::string_view command);

// The permission check of one page call: the entries allowed for the command whose page context
// admits the origin and whose window or web-view patterns match the labels, or the refusal text
// "Command <name> not allowed by ACL". Names are compared byte for byte.
platform::Result<std::vector<ResolvedEntry>> check_command_access(AccessTable const& table,
                                                                  std::string_view command,
                                                                  PageOrigin const& origin,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label);

} // namespace framework
