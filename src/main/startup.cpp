/*
 * Holds the helpers for starting the program: the window title by language, environment defaults
 * for the renderer, and the fatal exit. A variable that cannot be set goes through that same exit,
 * so set_renderer_defaults returns only when both variables are present.
 */
#include "src/main/startup.hpp"

#include "platform/env.hpp"

#include <cstdio>
#include <cstdlib>

namespace velro {

namespace {

constexpr platform::LanguageId LANG_PERSIAN = 0x29;

} // namespace

std::string window_title_for(platform::LanguageId language)
{
    if (platform::primary_language(language) == LANG_PERSIAN)
        return "هابِ اورویک";
    return "Orvik Hub";
}

std::string window_title()
{
    return window_title_for(platform::user_default_ui_language());
}

void set_env_flag_on(std::string_view name)
{
    if (auto set = platform::env_set_var(name, "1"); !set)
        fatal_start_failure(set.error());
}

void set_renderer_defaults()
{
    for (std::string_view name : { "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE" }) {
        // Presence decides, not the value: "0" or an empty string is kept.
        if (!platform::env_var_os(name))
            set_env_flag_on(name);
    }
}

void fatal_start_failure(std::string_view message, std::string_view cause)
{
    std::string report(message);
    if (!cause.empty()) {
        report += ": ";
        report += cause;
    }
    report += '\n';
    std::fwrite(report.data(), 1, report.size(), stderr);
    // abort does not promise to flush open streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace velro
