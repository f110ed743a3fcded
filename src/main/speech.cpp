#include "src/main/speech.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velro {

namespace {

constexpr std::string_view SPEECH_PROGRAM = "spd-say";

// The probe's answer for tts_available, kept for the life of the process. Only the event-loop
// thread touches it, so it needs no lock.
struct SpeechProbeCache {
    bool probed = false;
    bool available = false;
};
SpeechProbeCache speech_probe_cache;

// Silences speech in progress; whether that worked does not matter to either caller.
void cancel_speech(std::string const& program)
{
    (void)platform::process_run_status({ program, { "-C" } });
}

// A JSON number as the page's 32-bit factor; a magnitude beyond float's range becomes infinite,
// which the rate's clamp then handles.
float factor_from(double value)
{
    if (std::fabs(value) > std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

std::optional<std::string> speech_program()
{
    platform::Command probe { "which", { std::string(SPEECH_PROGRAM) } };
    probe.output = platform::Stdio::Null;
    auto status = platform::process_run_status(probe);
    if (status && *status == 0)
        return std::string(SPEECH_PROGRAM);
    return std::nullopt;
}

std::int32_t tts_rate_number(float factor)
{
    float clamped = std::clamp(factor, 0.1f, 2.0f);
    float scaled = std::round((clamped - 1.0f) * 100.0f);
    if (std::isnan(scaled))
        return 0;
    // Saturating conversion, then the program's own range.
    float bounded = std::clamp(scaled, -2147483648.0f, 2147483520.0f);
    return std::clamp(static_cast<std::int32_t>(bounded), -100, 100);
}

std::string_view tts_language_argument(std::string_view lang)
{
    return lang.substr(0, lang.find_first_of("-_"));
}

std::string_view tts_cut_text(std::string_view text, std::size_t limit)
{
    std::size_t at = 0;
    for (std::size_t count = 0; count < limit && at < text.size(); ++count)
        at += platform::utf8_first_character(text.substr(at)).length;
    return text.substr(0, at);
}

std::vector<std::string> tts_speak_arguments(std::string_view text, std::optional<std::string> const& lang, float factor)
{
    std::vector<std::string> arguments { "-r", std::to_string(tts_rate_number(factor)) };
    if (lang) {
        arguments.emplace_back("-l");
        arguments.emplace_back(tts_language_argument(*lang));
    }
    // A text that begins with a minus sign is spoken, not read as an option.
    arguments.emplace_back("--");
    arguments.emplace_back(text);
    return arguments;
}

void tts_available(framework::Invoke& call)
{
    if (!speech_probe_cache.probed) {
        speech_probe_cache.available = speech_program().has_value();
        speech_probe_cache.probed = true;
    }
    framework::ipc_respond(call, framework::ipc_result_bool(speech_probe_cache.available));
}

void tts_stop(framework::Invoke& call)
{
    if (auto program = speech_program())
        cancel_speech(*program);
    framework::ipc_respond(call, framework::ipc_result_null());
}

namespace {

framework::InvokeResult speak(framework::Invoke const& call)
{
    auto text = framework::ipc_arg_string(call, "text");
    if (!text)
        return platform::Error(text.error());
    auto lang = framework::ipc_arg_optional_string(call, "lang");
    if (!lang)
        return platform::Error(lang.error());
    auto rate = framework::ipc_arg_optional_f64(call, "rate");
    if (!rate)
        return platform::Error(rate.error());
    float factor = rate->has_value() ? factor_from(**rate) : 1.0f;

    auto program = speech_program();
    if (!program)
        return platform::Error(std::string("no tts backend"));

    auto cut = tts_cut_text(*text);
    // Nothing to say: running speech is left alone too.
    if (platform::text_trim(cut).empty())
        return framework::ipc_result_null();

    cancel_speech(*program);
    platform::Command command { *program, tts_speak_arguments(cut, *lang, factor) };
    command.output = platform::Stdio::Null;
    if (auto started = platform::process_spawn(command); !started)
        return platform::Error(started.error());
    return framework::ipc_result_null();
}

} // namespace

void tts_speak(framework::Invoke& call)
{
    framework::ipc_respond(call, speak(call));
}

} // namespace velro
