#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "src/main/startup.hpp"
#include "src/main/windowed.hpp"
#include "src/signin/cli_modes.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <dlfcn.h>

namespace {

// The windowed part lives in a module beside the program, loaded only now: the command-line modes
// never pay for binding the web engine's libraries.
[[noreturn]] void run_windowed_start(std::vector<std::string> const& args)
{
    auto exe = platform::current_exe_path();
    if (!exe)
        velro::fatal_start_failure("cannot find the program's own path", exe.error());
    std::string const module = (exe->parent_path() / VELRO_WINDOWED_MODULE).string();
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        velro::fatal_start_failure("cannot load the windowed part", ::dlerror());
    auto* start = reinterpret_cast<decltype(&velro_windowed_start)>(::dlsym(handle, "velro_windowed_start"));
    if (!start)
        velro::fatal_start_failure("cannot load the windowed part", ::dlerror());
    start(args);
    std::abort(); // not reached: the windowed start ends the process
}

} // namespace

int main(int argc, char** argv)
{
    auto args = platform::command_line_args(argc, argv);
    if (!args)
        velro::fatal_start_failure(args.error());
    if (auto mode = velro::signin_mode(*args))
        velro::run_signin_mode(*mode);
    run_windowed_start(*args);
}
