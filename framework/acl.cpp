#include "framework/acl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace framework {

namespace {

constexpr std::string_view CORE_PREFIX = "core:";
constexpr int MAX_SET_DEPTH = 16;

// The access-table key of a command defined in the manifest under manifest_key.
std::string command_key(std::string_view manifest_key, std::string_view command)
{
    if (manifest_key == APP_MANIFEST_KEY)
        return std::string(command);
    auto service = manifest_key.starts_with(CORE_PREFIX) ? manifest_key.substr(CORE_PREFIX.size()) : manifest_key;
    return fmt::format("plugin:{}|{}", service, command);
}

struct GrantedPermission {
    std::string manifest_key;
    Permission const* permission;
};

class PermissionCollector {
public:
    explicit PermissionCollector(PermissionTable const& table)
        : m_table(table)
    {
    }

    // A reference "<manifest>:<identifier>" names another manifest's permission or set; a bare
    // identifier names one of the current manifest.
    platform::Result<void> add(std::string_view reference, std::string_view current_manifest, int depth)
    {
        if (depth > MAX_SET_DEPTH)
            return platform::Error(fmt::format("permission set {} nests too deeply", reference));
        std::string_view manifest_key = current_manifest;
        std::string_view identifier = reference;
        if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            manifest_key = reference.substr(0, colon);
            identifier = reference.substr(colon + 1);
        }
        auto manifest = m_table.manifests.find(manifest_key);
        if (manifest == m_table.manifests.end())
            return platform::Error(fmt::format("permission {} names an unknown manifest", reference));

        auto const& sets = manifest->second.permission_sets;
        if (auto set = sets.find(identifier); set != sets.end())
            return add_set(set->second, manifest->first, depth);
        if (identifier == "default" && manifest->second.default_set)
            return add_set(*manifest->second.default_set, manifest->first, depth);
        auto permission = manifest->second.permissions.find(identifier);
        if (permission == manifest->second.permissions.end())
            return platform::Error(fmt::format("permission {} not found", reference));
        if (permission->second.scope || permission->second.platforms)
            return platform::Error(fmt::format("permission {}: scopes and platform lists are not supported", reference));
        if (m_seen.insert(&permission->second).second)
            m_granted.push_back({ manifest->first, &permission->second });
        return {};
    }

    std::vector<GrantedPermission> const& granted() const { return m_granted; }

private:
    platform::Result<void> add_set(PermissionSet const& set, std::string_view manifest_key, int depth)
    {
        for (auto const& member : set.permissions) {
            if (auto added = add(member, manifest_key, depth + 1); !added)
                return added;
        }
        return {};
    }

    PermissionTable const& m_table;
    std::vector<GrantedPermission> m_granted;
    std::set<Permission const*> m_seen;
};

platform::Result<std::vector<platform::GlobPattern>> compile_globs(std::vector<std::string> const& texts)
{
    std::vector<platform::GlobPattern> patterns;
    patterns.reserve(texts.size());
    for (auto const& text : texts) {
        auto pattern = platform::glob_pattern_compile(text);
        if (!pattern)
            return platform::Error(fmt::format("label pattern \"{}\": {}", text, pattern.error()));
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

// The capability's entries for one command, each with patterns of its own: the local entry
// first, then one per remote pattern in the declared order.
platform::Result<std::vector<ResolvedEntry>> make_entries(Capability const& capability)
{
    std::vector<PageContext> contexts;
    if (capability.local)
        contexts.emplace_back(LocalPage {});
    for (auto const& url : capability.remote_urls) {
        auto pattern = platform::url_pattern_compile(url);
        if (!pattern)
            return platform::Error(fmt::format("URL pattern \"{}\": {}", url, pattern.error()));
        contexts.emplace_back(RemotePages { std::move(*pattern), url });
    }

    std::vector<ResolvedEntry> entries;
    for (auto& context : contexts) {
        auto windows = compile_globs(capability.windows);
        if (!windows)
            return platform::Error(windows.error());
        auto webviews = compile_globs(capability.webviews);
        if (!webviews)
            return platform::Error(webviews.error());
        entries.push_back({ std::nullopt, std::move(*windows), std::move(*webviews), std::move(context) });
    }
    return entries;
}

platform::Result<void> add_entries(CommandEntries& map, std::set<std::string> const& keys, Capability const& capability)
{
    for (auto const& key : keys) {
        auto entries = make_entries(capability);
        if (!entries)
            return platform::Error(fmt::format("capability {}: {}", capability.identifier, entries.error()));
        auto& list = map[key];
        std::move(entries->begin(), entries->end(), std::back_inserter(list));
    }
    return {};
}

bool context_admits(PageContext const& context, PageOrigin const& origin)
{
    if (std::holds_alternative<LocalPage>(context))
        return origin.kind == PageKind::Local;
    return origin.kind == PageKind::Remote && std::get<RemotePages>(context).pattern->matches(origin.url);
}

bool any_matches(std::vector<platform::GlobPattern> const& patterns, std::string_view label)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](auto const& pattern) { return pattern.matches(label); });
}

platform::Error refusal(std::string_view command)
{
    return platform::Error(fmt::format("Command {} not allowed by ACL", command));
}

} // namespace

platform::Result<AccessTable> resolve_access_table(std::span<Capability const> capabilities,
                                                   PermissionTable const& permissions)
{
    AccessTable table;
    for (auto const& capability : capabilities) {
        PermissionCollector collector(permissions);
        for (auto const& reference : capability.permissions) {
            if (auto added = collector.add(reference, APP_MANIFEST_KEY, 0); !added)
                return platform::Error(fmt::format("capability {}: {}", capability.identifier, added.error()));
        }

        std::set<std::string> allowed;
        std::set<std::string> denied;
        for (auto const& [manifest_key, permission] : collector.granted()) {
            for (auto const& command : permission->commands_allowed)
                allowed.insert(command_key(manifest_key, command));
            for (auto const& command : permission->commands_denied)
                denied.insert(command_key(manifest_key, command));
        }
        if (auto added = add_entries(table.allowed, allowed, capability); !added)
            return platform::Error(added.error());
        if (auto added = add_entries(table.denied, denied, capability); !added)
            return platform::Error(added.error());
    }
    return table;
}

bool command_is_checked(PermissionTable const& permissions, std::string_view command)
{
    if (command == CHANNEL_FETCH_COMMAND)
        return false;
    return command.starts_with("plugin:") || permissions.has_app_manifest;
}

platform::Result<std::vector<ResolvedEntry>> check_command_access(AccessTable const& table,
                                                                  std::string_view command,
                                                                  PageOrigin const& origin,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label)
{
    if (command == CHANNEL_FETCH_COMMAND)
        return std::vector<ResolvedEntry> {};
    if (table.denied.contains(command))
        return refusal(command);
    auto found = table.allowed.find(command);
    if (found == table.allowed.end())
        return refusal(command);

    std::vector<ResolvedEntry> kept;
    for (auto const& entry : found->second) {
        if (!context_admits(entry.context, origin))
            continue;
        if (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label))
            kept.push_back(entry);
    }
    if (kept.empty())
        return refusal(command);
    return kept;
}

} // namespace framework
