#pragma once

// Speech through the system's speech program, spd-say (Debian speech-dispatcher), which is looked
// for with `which` on the executable search path.

#include "framework/ipc.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velro {

inline constexpr std::size_t TTS_TEXT_LIMIT = 400;

// "spd-say" when `which spd-say` finds it, else nothing. Runs the probe each time.
std::optional<std::string> speech_program();

// The speech program's rate, -90 to 100, from the page's factor (1.0 is the program's 0).
std::int32_t tts_rate_number(float factor);

// The part of a language tag before its first "-" or "_": "fa-IR" gives "fa".
std::string_view tts_language_argument(std::string_view lang);

// The first `limit` characters (Unicode scalar values) of UTF-8 text.
std::string_view tts_cut_text(std::string_view text, std::size_t limit = TTS_TEXT_LIMIT);

// The speech program's arguments for one text: rate, language when given, the end of options,
// then the text as it is.
std::vector<std::string> tts_speak_arguments(std::string_view text, std::optional<std::string> const& lang, float factor);

// Synchronous commands, on the event-loop thread.
void tts_available(framework::Invoke& call);
void tts_speak(framework::Invoke& call);
void tts_stop(framework::Invoke& call);

} // namespace velro
