// The framework's own services, reached as "plugin:<service>|<command>". The event, app, path,
// window and web-view services answer for real; the window and web-view services answer queries
// only (pages change windows through the application's own commands). Menu, tray, image and
// resources have nothing to work on in this framework and say so.

#include "framework/app_state.hpp"
#include "framework/ipc.hpp"
#include "framework/window.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

namespace framework {

namespace {

constexpr std::string_view FRAMEWORK_VERSION = "1.0.0";

using Handler = std::function<InvokeResult(Invoke&, InvokeSource const&)>;

// The window a query is about: the "label" argument when given, else the calling window.
platform::Result<WebviewWindow> target_window(Invoke const& call)
{
    auto label = ipc_arg_optional_string(call, "label");
    if (!label)
        return platform::Error(label.error());
    if (*label) {
        if (auto window = app_get_webview_window(call.app, **label))
            return *window;
        return platform::Error(fmt::format("window not found: {}", **label));
    }
    return ipc_arg_calling_window(call);
}

Json size_json(LogicalSize size)
{
    return { { "width", size.width }, { "height", size.height } };
}

Json position_json(LogicalPosition position)
{
    return { { "x", position.x }, { "y", position.y } };
}

// A window query answering one field of WindowInfo.
Handler window_query(std::function<Json(WindowInfo const&)> field)
{
    return [field = std::move(field)](Invoke& call, InvokeSource const&) -> InvokeResult {
        auto window = target_window(call);
        if (!window)
            return platform::Error(window.error());
        auto info = window_info(*window);
        if (!info)
            return platform::Error(info.error());
        return field(*info);
    };
}

Handler constant(Json value)
{
    return [value = std::move(value)](Invoke&, InvokeSource const&) -> InvokeResult { return value; };
}

Handler unavailable(std::string_view service)
{
    return [service](Invoke& call, InvokeSource const&) -> InvokeResult {
        return platform::Error(fmt::format("{}: the {} service is not available in this application", call.command, service));
    };
}

// A path command over one required "path" string argument.
Handler path_query(std::function<Json(std::filesystem::path const&)> answer)
{
    return [answer = std::move(answer)](Invoke& call, InvokeSource const&) -> InvokeResult {
        auto path = ipc_arg_string(call, "path");
        if (!path)
            return platform::Error(path.error());
        return answer(std::filesystem::path(*path));
    };
}

platform::Result<std::vector<std::string>> string_list(Invoke const& call, std::string_view key)
{
    auto member = ipc_arg_member(call, key);
    if (!member)
        return platform::Error(member.error());
    std::vector<std::string> parts;
    if (!*member || !(*member)->is_array())
        return platform::Error(fmt::format("invalid args `{}` for command `{}`: expected a sequence of strings", key, call.command));
    for (auto const& part : **member) {
        if (!part.is_string())
            return platform::Error(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, json_type_mismatch(part, "a string")));
        parts.push_back(part.get<std::string>());
    }
    return parts;
}

InvokeResult emit(Invoke& call, std::optional<std::string> target)
{
    auto event = ipc_arg_string(call, "event");
    if (!event)
        return platform::Error(event.error());
    auto payload = ipc_arg_member(call, "payload");
    if (!payload)
        return platform::Error(payload.error());
    Json value = *payload ? **payload : Json(nullptr);
    auto sent = target ? app_emit_event_to(call.app, *target, *event, value) : app_emit_event(call.app, *event, value);
    if (!sent)
        return platform::Error(sent.error());
    return Json(nullptr);
}

std::map<std::string, Handler, std::less<>> const& services()
{
    static auto const* table = [] {
        auto* map = new std::map<std::string, Handler, std::less<>>;
        auto& s = *map;

        // event
        s["plugin:event|listen"] = [](Invoke& call, InvokeSource const&) -> InvokeResult {
            auto event = ipc_arg_string(call, "event");
            if (!event)
                return platform::Error(event.error());
            return Json(nullptr);
        };
        s["plugin:event|unlisten"] = s["plugin:event|listen"];
        s["plugin:event|emit"] = [](Invoke& call, InvokeSource const&) { return emit(call, std::nullopt); };
        s["plugin:event|emit_to"] = [](Invoke& call, InvokeSource const&) -> InvokeResult {
            auto target = ipc_arg_string(call, "target");
            if (!target)
                return platform::Error(target.error());
            return emit(call, *target);
        };

        // app
        auto app_field = [](std::string AppSettings::*field) -> Handler {
            return [field](Invoke& call, InvokeSource const&) -> InvokeResult { return Json(call.app.state().settings.*field); };
        };
        s["plugin:app|name"] = app_field(&AppSettings::name);
        s["plugin:app|version"] = app_field(&AppSettings::version);
        s["plugin:app|identifier"] = app_field(&AppSettings::identifier);
        s["plugin:app|app_version"] = constant(Json(FRAMEWORK_VERSION));
        s["plugin:app|bundle_type"] = constant(Json(nullptr));
        s["plugin:app|supports_multiple_windows"] = constant(Json(true));
        s["plugin:app|register_listener"] = constant(Json(nullptr));
        s["plugin:app|remove_listener"] = constant(Json(nullptr));

        // window queries
        s["plugin:window|get_all_windows"] = [](Invoke& call, InvokeSource const&) -> InvokeResult { return Json(app_window_labels(call.app)); };
        s["plugin:window|title"] = window_query([](WindowInfo const& i) { return Json(i.title); });
        s["plugin:window|inner_size"] = window_query([](WindowInfo const& i) { return size_json(i.inner_size); });
        s["plugin:window|outer_size"] = window_query([](WindowInfo const& i) { return size_json(i.outer_size); });
        s["plugin:window|inner_position"] = window_query([](WindowInfo const& i) { return position_json(i.inner_position); });
        s["plugin:window|outer_position"] = window_query([](WindowInfo const& i) { return position_json(i.outer_position); });
        s["plugin:window|scale_factor"] = window_query([](WindowInfo const& i) { return Json(i.scale_factor); });
        s["plugin:window|is_maximized"] = window_query([](WindowInfo const& i) { return Json(i.maximized); });
        s["plugin:window|is_fullscreen"] = window_query([](WindowInfo const& i) { return Json(i.fullscreen); });
        s["plugin:window|is_decorated"] = window_query([](WindowInfo const& i) { return Json(i.decorated); });
        s["plugin:window|is_focused"] = window_query([](WindowInfo const& i) { return Json(i.focused); });
        s["plugin:window|is_visible"] = window_query([](WindowInfo const& i) { return Json(i.visible); });
        s["plugin:window|is_minimized"] = window_query([](WindowInfo const& i) { return Json(i.minimized); });
        s["plugin:window|is_resizable"] = window_query([](WindowInfo const& i) { return Json(i.resizable); });
        for (auto name : { "is_closable", "is_enabled", "is_maximizable", "is_minimizable" })
            s[fmt::format("plugin:window|{}", name)] = window_query([](WindowInfo const&) { return Json(true); });
        s["plugin:window|is_always_on_top"] = window_query([](WindowInfo const&) { return Json(false); });
        s["plugin:window|theme"] = window_query([](WindowInfo const&) { return Json("light"); });
        s["plugin:window|internal_toggle_maximize"] = [](Invoke& call, InvokeSource const&) -> InvokeResult {
            auto window = target_window(call);
            if (!window)
                return platform::Error(window.error());
            auto info = window_info(*window);
            if (!info)
                return platform::Error(info.error());
            auto toggled = info->maximized ? window_unmaximize(*window) : window_maximize(*window);
            if (!toggled)
                return platform::Error(toggled.error());
            return Json(nullptr);
        };
        for (auto name : { "activity_name", "scene_identifier" })
            s[fmt::format("plugin:window|{}", name)] = constant(Json(nullptr));
        for (auto name : { "available_monitors", "current_monitor", "primary_monitor", "monitor_from_point", "cursor_position" })
            s[fmt::format("plugin:window|{}", name)] = unavailable("monitor");

        // web-view queries: every web view fills its window.
        s["plugin:webview|get_all_webviews"] = [](Invoke& call, InvokeSource const&) -> InvokeResult {
            Json list = Json::array();
            for (auto const& label : app_window_labels(call.app))
                list.push_back({ { "label", label }, { "windowLabel", label } });
            return list;
        };
        s["plugin:webview|webview_size"] = window_query([](WindowInfo const& i) { return size_json(i.inner_size); });
        s["plugin:webview|webview_position"] = window_query([](WindowInfo const&) { return position_json({}); });
        s["plugin:webview|internal_toggle_devtools"] = unavailable("developer tools");

        // path
        s["plugin:path|basename"] = path_query([](std::filesystem::path const& p) { return Json(p.filename().string()); });
        s["plugin:path|dirname"] = path_query([](std::filesystem::path const& p) { return Json(p.parent_path().string()); });
        s["plugin:path|extname"] = path_query([](std::filesystem::path const& p) {
            auto extension = p.extension().string();
            return Json(extension.empty() ? extension : extension.substr(1));
        });
        s["plugin:path|is_absolute"] = path_query([](std::filesystem::path const& p) { return Json(p.is_absolute()); });
        s["plugin:path|normalize"] = path_query([](std::filesystem::path const& p) { return Json(p.lexically_normal().string()); });
        s["plugin:path|join"] = [](Invoke& call, InvokeSource const&) -> InvokeResult {
            auto parts = string_list(call, "paths");
            if (!parts)
                return platform::Error(parts.error());
            std::filesystem::path joined;
            for (auto const& part : *parts)
                joined /= part;
            return Json(joined.lexically_normal().string());
        };
        s["plugin:path|resolve"] = [](Invoke& call, InvokeSource const&) -> InvokeResult {
            auto parts = string_list(call, "paths");
            if (!parts)
                return platform::Error(parts.error());
            std::error_code error;
            auto resolved = std::filesystem::current_path(error);
            for (auto const& part : *parts)
                resolved /= part;
            return Json(resolved.lexically_normal().string());
        };
        s["plugin:path|resolve_directory"] = unavailable("base directory");

        for (auto service : { "menu", "tray", "image", "resources" }) {
            // Every command of these services, whatever its name, answers the same error; the
            // lookup below finds them by prefix.
            s[fmt::format("plugin:{}|", service)] = unavailable(service);
        }
        return map;
    }();
    return *table;
}

} // namespace

namespace {

// The command's handler; services that answer alike for every command are found by prefix.
Handler const* find_service(std::string_view command)
{
    auto const& table = services();
    auto it = table.find(command);
    if (it == table.end()) {
        auto bar = command.find('|');
        if (bar != std::string_view::npos)
            it = table.find(command.substr(0, bar + 1));
    }
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

bool core_service_exists(std::string_view command)
{
    return find_service(command) != nullptr;
}

void core_service_invoke(Invoke& call, InvokeSource const& source)
{
    auto const* service = find_service(call.command);
    if (!service) {
        ipc_respond(call, platform::Error(fmt::format("Command {} not found", call.command)));
        return;
    }
    ipc_respond(call, (*service)(call, source));
}

} // namespace framework
