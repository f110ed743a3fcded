// Costs of the shared sign-in's device work: reading the record from the real Secret Service
// (against `secret-tool lookup` of the same item, which adds a process start), and taking plus
// releasing an uncontended device lock. Runs in the sandbox, which brings the keyring. Times are
// wall-clock: most of a read is spent waiting for the keyring daemon, not on this CPU.

#include "shared-signin/src/net/context.hpp"
#include "shared-signin/src/net/device.hpp"
#include "shared-signin/src/net/record.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

shared_signin::SigninContext& context()
{
    static shared_signin::SigninContext instance = [] {
        auto made = shared_signin::SigninContext::create(std::filesystem::temp_directory_path() / "velro-signin-bench");
        auto record = shared_signin::SharedRecord::create("bench-user", std::string(200, 't'));
        if (!shared_signin::vault_write(made.vault, record->to_json())) {
            std::fprintf(stderr, "cannot write the record: is a Secret Service running?\n");
            std::exit(1);
        }
        return made;
    }();
    return instance;
}

void ReadSharedRecord(benchmark::State& state)
{
    auto& signin = context();
    for (auto _ : state) {
        auto record = shared_signin::read_shared_record(signin);
        if (!record || !record->has_value())
            state.SkipWithError("no record");
        benchmark::DoNotOptimize(record);
    }
}

void SecretToolLookup(benchmark::State& state)
{
    auto& signin = context();
    std::string service = signin.vault.service_name;
    char const* argv[] = { "secret-tool", "lookup", "service", service.c_str(), "username", "shared", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "secret-tool", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("cannot start secret-tool");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void AcquireAndReleaseDeviceLock(benchmark::State& state)
{
    auto const dir = std::filesystem::temp_directory_path() / "velro-signin-bench";
    for (auto _ : state) {
        auto lock = shared_signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
        if (!lock)
            state.SkipWithError("lock not taken");
        benchmark::DoNotOptimize(lock);
    }
}

} // namespace

BENCHMARK(ReadSharedRecord)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(SecretToolLookup)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(AcquireAndReleaseDeviceLock)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
