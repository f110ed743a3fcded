#include "src/main/invoke.hpp"

namespace velro {

bool shell_invoke_handler(framework::Invoke&)
{
    // The shell's window, gate, speech and update commands are routed here once they exist.
    return false;
}

} // namespace velro
