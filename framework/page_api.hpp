#pragma once

#include <string_view>

namespace framework {

// The page API script (page_api.js) as built into the program. Its "@INVOKE_KEY@" placeholder
// stands for the per-process invocation key.
std::string_view page_api_script();

// The body of the page function that delivers one event (dispatch_event.js).
std::string_view dispatch_event_script();

} // namespace framework
