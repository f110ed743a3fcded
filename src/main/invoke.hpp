#pragma once

#include "framework/ipc.hpp"

namespace velro {

// Routes a page's call to the shell's commands by name. Answers false for a command that it
// does not know, which the framework then refuses.
bool shell_invoke_handler(framework::Invoke& call);

} // namespace velro
