// A small application on the web-view framework for the end-to-end suite. It registers a handful
// of test commands and one capability, opens the window "main" on the address it is given and
// prints what its pages tell it:
//
//   framework_e2e URL        URL is https://... or app:<asset path> (served from --assets DIR)
//
// Pages call "note" with a JSON value (printed as "NOTE <json>") and "report" with their results
// (printed as "REPORT <json>"), which ends the program.

#include "framework/acl.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/ipc.hpp"
#include "framework/runtime.hpp"
#include "framework/window.hpp"
#include "platform/url.hpp"

#include "framework/app_state.hpp"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <thread>

using namespace framework;

namespace {

// The commands of the test program's manifest; "nohandler" is permitted but not served.
constexpr std::string_view COMMANDS[] = { "echo", "fail", "read_args", "slow", "quick", "emit", "window_op",
    "current_url", "clear_data", "blocking", "open_window", "close_all", "nohandler", "memory", "invoke_key", "note",
    "report" };

// Flushes each line so that a test reading through a pipe gets it at once. The tag is printed with
// an explicit length because a string_view need not end in a null.
void print_line(std::string_view tag, Json const& value)
{
    std::printf("%.*s %s\n", int(tag.size()), tag.data(), value.dump().c_str());
    std::fflush(stdout);
}

// A JSON body comes back unchanged; a raw body is reduced to its length, so three bytes give
// {"bytes":3}.
Json body_json(Invoke const& call)
{
    if (auto const* json = std::get_if<Json>(&call.body))
        return *json;
    return Json { { "bytes", std::get<Bytes>(call.body).size() } };
}

// Answers the call with the result of a step that may fail.
void answer(Invoke& call, platform::Result<void> done)
{
    ipc_respond(call, done ? ipc_result_null() : InvokeResult(platform::Error(done.error())));
}

// Runs one window operation for the calling page. Each path answers the call once, with null on
// success or with the error of the step that failed.
void window_op(Invoke call)
{
    auto window = ipc_arg_calling_window(call);
    if (!window)
        return ipc_respond(call, platform::Error(window.error()));
    auto op = ipc_arg_string(call, "op");
    if (!op)
        return ipc_respond(call, platform::Error(op.error()));
    // Both numbers are read before the operation is looked at, so a malformed width also fails an
    // operation that has no use for it, such as "close".
    auto width = ipc_arg_optional_f64(call, "width");
    auto height = ipc_arg_optional_f64(call, "height");
    if (!width || !height)
        return ipc_respond(call, platform::Error(!width ? width.error() : height.error()));
    if (*op == "maximize")
        return answer(call, window_maximize(*window));
    if (*op == "unmaximize")
        return answer(call, window_unmaximize(*window));
    if (*op == "fullscreen")
        return answer(call, window_set_fullscreen(*window, true));
    if (*op == "unfullscreen")
        return answer(call, window_set_fullscreen(*window, false));
    if (*op == "frameless")
        return answer(call, window_set_decorations(*window, false));
    if (*op == "framed")
        return answer(call, window_set_decorations(*window, true));
    if (*op == "size") {
        // A size left out takes its default: a height of 300 alone asks for 800 by 300. Centring
        // is tried only after the resize succeeded, and the answer carries whichever step failed.
        auto sized = window_set_size(*window, { width->value_or(800), height->value_or(600) });
        if (sized)
            sized = window_center(*window);
        return answer(call, sized);
    }
    // Only the focus step decides the answer; the result of showing the window is dropped.
    if (*op == "front") {
        (void)window_show(*window);
        return answer(call, window_set_focus(*window));
    }
    if (*op == "close")
        return answer(call, window_close(*window));
    ipc_respond(call, platform::Error("window_op: unknown op"));
}

// The program's resident memory in KiB, after the allocator gave back what it can: what the
// program really holds, not what freed blocks leave mapped.
long resident_kib()
{
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line such as "VmRSS:    5120 kB" loses its six-character tag; stol then skips the
        // blanks and stops before the unit, which gives 5120.
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    // No such line was found; -1 cannot be mistaken for a size.
    return -1;
}

// Serves one command. True means that the call was taken, even if its answer is an error or comes
// later from a task; false leaves a name without a branch, such as "nohandler", to the framework.
// Work that sleeps, joins jobs or drives the calling window moves the call into a task, so this
// function returns without waiting for it.
bool handle(Invoke& call)
{
    // Refers into the call, so it must not be read once a branch has moved the call into a task.
    auto const& name = call.command;
    if (name == "echo") {
        ipc_respond(call, body_json(call));
    } else if (name == "fail") {
        auto message = ipc_arg_string(call, "message");
        // The answer is an error either way: the page's message, or the reason why that message
        // could not be read.
        ipc_respond(call, platform::Error(message ? *message : message.error()));
    } else if (name == "read_args") {
        auto text = ipc_arg_string(call, "text");
        // The comma form answers first and then returns true, since a call refused for a bad
        // argument has still been served.
        if (!text)
            return ipc_respond(call, platform::Error(text.error())), true;
        // Two levels are kept apart here: the result says whether the argument could be read, the
        // optional inside it whether it was given. The first ends the call with an error, the
        // second turns into null in the reply.
        auto total = ipc_arg_optional_u64(call, "total");
        if (!total)
            return ipc_respond(call, platform::Error(total.error())), true;
        auto rate = ipc_arg_optional_f64(call, "rate");
        if (!rate)
            return ipc_respond(call, platform::Error(rate.error())), true;
        auto lang = ipc_arg_optional_string(call, "lang");
        if (!lang)
            return ipc_respond(call, platform::Error(lang.error())), true;
        ipc_respond(call, Json { { "text", *text }, { "total", total->has_value() ? Json(**total) : Json(nullptr) },
                              { "rate", rate->has_value() ? Json(**rate) : Json(nullptr) },
                              { "lang", lang->has_value() ? Json(**lang) : Json(nullptr) } });
    } else if (name == "quick") {
        ipc_respond(call, Json("quick"));
    } else if (name == "slow") {
        // The task owns the call for the 400 ms, which leaves the handler free to take others,
        // such as "quick", in the meantime.
        spawn_task([call = std::move(call)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            ipc_respond(call, Json("slow"));
        });
    } else if (name == "blocking") {
        spawn_task([call = std::move(call)]() mutable {
            // One job returns 42 and the other throws. Each join gives a value or an error text,
            // and both go into the reply as plain JSON, so the call itself succeeds whatever the
            // jobs did.
            auto job = spawn_blocking_job([] { return 42; });
            auto failed = spawn_blocking_job([]() -> int { throw std::runtime_error("no disk"); });
            auto value = join_blocking_job(std::move(job));
            auto failure = join_blocking_job(std::move(failed));
            ipc_respond(call, Json { { "value", value ? Json(*value) : Json(value.error()) },
                                  { "failure", failure ? Json(*failure) : Json(failure.error()) } });
        });
    } else if (name == "emit") {
        // A payload that is absent or cannot be read is sent as null; the event goes out
        // regardless.
        auto payload = ipc_arg_member(call, "payload");
        auto sent = app_emit_event(call.app, "test://ping", payload && *payload ? **payload : Json(nullptr));
        answer(call, sent);
    } else if (name == "window_op") {
        // The closure is mutable so that the call can be moved on out of it.
        spawn_task([call = std::move(call)]() mutable { window_op(std::move(call)); });
    } else if (name == "current_url") {
        spawn_task([call = std::move(call)]() mutable {
            auto window = ipc_arg_calling_window(call);
            if (!window)
                return ipc_respond(call, platform::Error(window.error()));
            auto url = webview_current_url(*window);
            ipc_respond(call, url ? Json(platform::url_to_text(*url)) : InvokeResult(platform::Error(url.error())));
        });
    } else if (name == "clear_data") {
        spawn_task([call = std::move(call)]() mutable {
            auto window = ipc_arg_calling_window(call);
            if (!window)
                return ipc_respond(call, platform::Error(window.error()));
            answer(call, webview_clear_browsing_data(*window));
        });
    } else if (name == "open_window") {
        auto label = ipc_arg_string(call, "label");
        // A label error is carried over into url, so the one test below covers both arguments.
        auto url = label ? ipc_arg_string(call, "url") : platform::Result<std::string>(platform::Error(label.error()));
        if (!url)
            return ipc_respond(call, platform::Error(url.error())), true;
        // "app:framed.html" opens the asset "framed.html"; other text is taken as an external
        // address without being parsed here.
        auto start = url->starts_with("app:") ? WebviewUrl::app(url->substr(4)) : WebviewUrl { WebviewUrl::Kind::External, *url };
        auto builder = window_builder_new(call.app, *label, start);
        window_builder_title(builder, *label);
        window_builder_inner_size(builder, 400, 300);
        auto built = window_builder_build(std::move(builder));
        // The new window's handle is not needed, only whether the build worked.
        answer(call, built ? platform::Result<void>() : platform::Result<void>(platform::Error(built.error())));
    } else if (name == "close_all") {
        // Answered before the loop, because the calling page's own window may be among those it
        // closes.
        ipc_respond(call, ipc_result_null());
        for (auto const& label : app_window_labels(call.app))
            (void)window_close(WebviewWindow(call.app, label));
    } else if (name == "memory") {
        ipc_respond(call, Json(resident_kib()));
    } else if (name == "invoke_key") {
        // Test pages that make raw calls need the key; the page API never shows it to a page.
        ipc_respond(call, Json(call.app.state().invoke_key));
    } else if (name == "note") {
        print_line("NOTE", body_json(call));
        ipc_respond(call, ipc_result_null());
    } else if (name == "report") {
        // Printed and flushed before the exit is requested, so the results are out before the
        // program ends.
        print_line("REPORT", body_json(call));
        ipc_respond(call, ipc_result_null());
        (void)app_request_exit(call.app, 0);
    } else {
        return false;
    }
    return true;
}

// Compresses the text in one call. The buffer has room for the worst case and is cut to the real
// length afterwards.
std::vector<std::uint8_t> brotli(std::string const& text)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// Builds by hand the context the application runs on: identity, local pages, one permission per
// command and the capabilities that grant them. It fails only when the access table cannot be
// resolved.
platform::Result<Context> test_context(std::string const& assets_dir)
{
    Context context;
    context.config.identifier = "com.example.framework-e2e";
    context.config.product_name = "framework-e2e";
    context.config.version = "0.1.0";
    context.config.with_global_script_api = true;
    context.package.name = "framework-e2e";
    context.package.version = { 0, 1, 0, "", "" };

    // Local pages: every file of the folder, stored compressed as the application would store them.
    static std::map<std::string, std::vector<std::uint8_t>> stored;
    std::map<std::string, EmbeddedAssets::Bytes, std::less<>> assets;
    for (auto const* file : { "local.html", "framed.html", "lib.js" }) {
        std::ifstream in(assets_dir + "/" + file, std::ios::binary);
        // The extra parentheses keep this from being read as the declaration of a function.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The map is static and its nodes do not move when more are added, so the bytes handed to
        // the asset table stay in place after this function returns. The key gains a slash:
        // "lib.js" is stored as "/lib.js".
        auto& bytes = stored[fmt::format("/{}", file)] = brotli(text);
        assets.emplace(fmt::format("/{}", file), EmbeddedAssets::Bytes(bytes));
    }
    context.assets = EmbeddedAssets(std::move(assets), {}, {});

    Manifest manifest;
    // Each command gets a permission of its own, named after it: "echo" becomes "allow-echo". The
    // capabilities below refer to these names.
    for (auto command : COMMANDS) {
        std::string id = fmt::format("allow-{}", command);
        manifest.permissions[id] = Permission { id, { std::string(command) }, {}, {}, {}, {}, {} };
    }
    // This assignment replaces the whole map, so the program's own manifest has to be added after
    // it.
    context.permissions.manifests = core_manifests();
    context.permissions.manifests[std::string(APP_MANIFEST_KEY)] = std::move(manifest);
    context.permissions.has_app_manifest = true;

    Capability main;
    main.identifier = "main-capability";
    main.windows = { "main", "tool-*" };
    main.local = true;
    main.remote_urls = { "https://app.velro.example", "https://*.velro.example" };
    main.permissions = { "core:default" };
    for (auto command : COMMANDS) {
        // These two are granted by the reporting capability below, whose window pattern is wider.
        if (command != "note" && command != "report")
            main.permissions.push_back(fmt::format("allow-{}", command));
    }
    // Every page of every window may tell the test what it saw.
    Capability reporting;
    reporting.identifier = "reporting";
    reporting.windows = { "*" };
    reporting.local = true;
    reporting.remote_urls = { "https://*", "https://*.*" };
    reporting.permissions = { "allow-note", "allow-report" };
    Capability const capabilities[] = { main, reporting };
    // Resolved last, because the capabilities name permissions by identifier and the manifests
    // that define them must be in place.
    auto access = resolve_access_table(capabilities, context.permissions);
    if (!access)
        return platform::Error(access.error());
    context.access = std::move(*access);
    return context;
}

} // namespace

// Prepares the context, gives the builder the command handler and the setup step, then builds and
// runs the application. Wrong arguments, a failed context and a failed build each print to
// standard error and end with 2, which keeps standard output for the pages' own lines.
int main(int argc, char** argv)
{
    // Two arguments are required, in this order: the start address and the folder of the local
    // pages.
    if (argc != 3) {
        std::fprintf(stderr, "usage: framework_e2e URL ASSETS_DIR\n");
        return 2;
    }
    std::string start = argv[1];
    auto context = test_context(argv[2]);
    if (!context) {
        std::fprintf(stderr, "context: %s\n", context.error().c_str());
        return 2;
    }
    auto builder = app_builder_new();
    app_builder_invoke_handler(builder, handle);
    app_builder_setup(builder, [start](App& app) -> platform::Result<void> {
        app_listen(app, "test://page", [app](Json const& payload) { (void)app_emit_event(app, "test://echoed", payload); });
        // Only a first value: both branches below replace it or return an error.
        WebviewUrl url = WebviewUrl::app("local.html");
        if (start.starts_with("app:")) {
            url = WebviewUrl::app(start.substr(4));
        } else {
            // Without the "app:" prefix the argument must parse as an address; otherwise setup
            // fails with the parser's error and no window is opened.
            auto parsed = platform::url_parse(start);
            if (!parsed)
                return platform::Error(parsed.error());
            url = WebviewUrl::external(*parsed);
        }
        auto window = window_builder_new(app, "main", url);
        window_builder_title(window, "framework e2e");
        window_builder_inner_size(window, 800, 600);
        window_builder_min_inner_size(window, 320, 240);
        auto built = window_builder_build(std::move(window));
        if (!built)
            return platform::Error(built.error());
        (void)window_on_event(*built, [app](WindowEvent const& event) {
            // The same kind reports gaining and losing the focus; the flag sent along tells the
            // page which one it was.
            if (event.kind == WindowEvent::Kind::Focused)
                (void)app_emit_event(app, "test://focus", Json(event.focused));
        });
        return {};
    });
    auto app = app_build(std::move(builder), std::move(*context));
    if (!app) {
        std::fprintf(stderr, "build: %s\n", app.error().c_str());
        return 2;
    }
    app_run(std::move(*app));
}
