// Building the application from the generated context.

#include "framework/acl.hpp"
#include "framework/app_state.hpp"
#include "framework/context.hpp"
#include "framework/ipc_request.hpp"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

namespace framework {

namespace {

std::string version_text(SemanticVersion const& version)
{
    auto text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (!version.pre_release.empty())
        text += "-" + version.pre_release;
    if (!version.build.empty())
        text += "+" + version.build;
    return text;
}

// The calling frame's origin as the access table sees it. An origin that does not parse (the
// opaque "null" of a sandboxed or alternate-HTML page) has no page context to match.
std::optional<PageOrigin> page_origin(InvokeSource const& source)
{
    auto parsed = platform::url_parse(source.local ? LOCAL_CONTENT_ORIGIN : std::string_view(source.origin));
    if (!parsed)
        return std::nullopt;
    return PageOrigin { source.local ? PageKind::Local : PageKind::Remote, std::move(*parsed) };
}

std::optional<std::string> check_access(Context const& context, std::string_view command, InvokeSource const& source)
{
    if (!command_is_checked(context.permissions, command))
        return std::nullopt;
    auto origin = page_origin(source);
    if (!origin)
        return fmt::format("Command {} not allowed by ACL", command);
    auto kept = check_command_access(context.access, command, *origin, source.window_label, source.webview_label);
    if (!kept)
        return kept.error();
    return std::nullopt;
}

// The tables never change while the application runs, so a decision once made holds for every
// later call from the same origin and labels; a page repeats the same few calls many times.
// Only decisions about names the access table knows are kept: any other name is refused, and
// cheaply, so keeping its refusal would only let a page fill memory with names of its choice.
class AccessDecisions {
public:
    explicit AccessDecisions(std::shared_ptr<Context const> context)
        : m_context(std::move(context))
    {
    }

    std::optional<std::string> decide(std::string_view command, InvokeSource const& source)
    {
        // Callers refuse longer names before they get here; the check keeps this safe alone.
        if (command.size() > MAX_COMMAND_NAME_BYTES)
            return command_name_too_long_text();
        std::scoped_lock lock(m_mutex);
        // Built by hand into one buffer kept between calls: this runs on every page call, and
        // appending into memory already there is cheaper than formatting or allocating.
        auto& key = m_key;
        key.clear();
        key.append(command).append(1, '\n').append(source.origin).append(1, '\n').append(1, source.local ? '1' : '0');
        key.append(1, '\n').append(source.window_label).append(1, '\n').append(source.webview_label);
        if (auto found = m_decisions.find(key); found != m_decisions.end())
            return found->second;
        auto decision = check_access(*m_context, command, source);
        if (!known(command))
            return decision;
        if (m_decisions.size() >= MAX_DECISIONS)
            m_decisions.clear();
        m_decisions.emplace(key, decision);
        return decision;
    }

private:
    static constexpr std::size_t MAX_DECISIONS = 4096;

    bool known(std::string_view command) const
    {
        auto const& access = m_context->access;
        return access.allowed.contains(command) || access.denied.contains(command);
    }

    std::shared_ptr<Context const> m_context;
    std::mutex m_mutex;
    // The key of the decision being looked up; guarded by the mutex.
    std::string m_key;
    std::unordered_map<std::string, std::optional<std::string>> m_decisions;
};

} // namespace

PermissionCheck context_permission_check(std::shared_ptr<Context const> context)
{
    auto decisions = std::make_shared<AccessDecisions>(std::move(context));
    return [decisions](std::string_view command, InvokeSource const& source) { return decisions->decide(command, source); };
}

AppConfig const& app_config(App const& app)
{
    return app.state().context->config;
}

Context const& app_context(App const& app)
{
    return *app.state().context;
}

platform::Result<App> app_build(AppBuilder builder, Context context)
{
    auto shared = std::make_shared<Context const>(std::move(context));
    AppSettings settings;
    settings.identifier = shared->config.identifier;
    settings.name = shared->package.name.empty() ? shared->config.product_name.value_or("") : shared->package.name;
    settings.version = shared->config.version.value_or(version_text(shared->package.version));
    settings.global_script_api = shared->config.with_global_script_api;
    settings.page_api_script = std::string(shared->page_api_script);
    settings.asset = [shared](std::string_view key) { return shared->assets.get(key); };
    settings.icon_width = shared->default_window_icon.width;
    settings.icon_height = shared->default_window_icon.height;
    settings.icon_rgba = shared->default_window_icon.rgba;
    settings.permission_check = context_permission_check(shared);
    return app_build_with(std::move(builder), std::move(settings), shared);
}

} // namespace framework
