// Parse times of the URL parser: a typical panel address, a list of 10,000 realistic addresses,
// and long addresses of growing length (the per-byte time must stay flat for the parser to be
// linear). With --instructions CASE the program parses one case once and ends, for callgrind to
// count instructions (bench/url.sh): time swings on a shared machine, instruction counts do not.
#include "bench/url_list.hpp"
#include "platform/url.hpp"
#include "platform/url_pattern.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void parse_panel_address(benchmark::State& state)
{
    std::string const address = "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3";
    for (auto _ : state) {
        auto url = platform::url_parse(address);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_panel_address);

void parse_and_serialise_panel_address(benchmark::State& state)
{
    std::string const address = "HTTPS://App.Velro.Example:8443/app/orvik-hub?standalone=1&sv=1.0.0.3#top";
    for (auto _ : state) {
        auto url = platform::url_parse(address);
        auto text = platform::url_to_text(*url);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(parse_and_serialise_panel_address);

void parse_international_host(benchmark::State& state)
{
    std::string const address = "https://b\xC3\xBC" "cher.example/app";
    for (auto _ : state) {
        auto url = platform::url_parse(address);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_international_host);

std::vector<std::string> const& address_list()
{
    static auto const list = bench::realistic_addresses();
    return list;
}

void parse_address_list(benchmark::State& state)
{
    auto const& list = address_list();
    for (auto _ : state) {
        for (auto const& address : list) {
            auto url = platform::url_parse(address);
            benchmark::DoNotOptimize(url);
        }
    }
    auto const parsed = static_cast<double>(state.iterations()) * static_cast<double>(list.size());
    state.counters["per_address"] = benchmark::Counter(parsed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(parse_address_list);

// A long address mixing path segments, dot segments, characters to percent-encode and a query.
std::string long_address(std::size_t length)
{
    std::string address = "https://app.velro.example";
    std::string const piece = "/segment/./a b/../%41\xC3\xA9";
    while (address.size() < length)
        address += piece;
    address += "?q=" + std::string(length / 8, 'x') + "#frag";
    return address;
}

// A long address of plain segments and a plain query: nothing to encode, no dot segment.
std::string long_plain_address(std::size_t length)
{
    std::string address = "https://app.velro.example";
    std::string const piece = "/segment-name/Item42";
    while (address.size() < length * 7 / 8)
        address += piece;
    address += "?q=";
    while (address.size() < length)
        address += "key=value&";
    return address;
}

// The worst a long host can do: a 1 MiB run of labels, through domain to ASCII and the checks.
std::string long_host_address(std::size_t length)
{
    std::string host;
    while (host.size() < length)
        host += "label.";
    return "https://" + host + "example/";
}

// International names go through UTS #46 processing, a run of labels at a time.
std::string long_international_host_address(std::size_t length)
{
    std::string host;
    while (host.size() < length)
        host += "b\xC3\xBC" "cher.";
    return "https://" + host + "example/";
}

template<std::string (*make)(std::size_t)>
void parse_long(benchmark::State& state)
{
    auto const address = make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto url = platform::url_parse(address);
        benchmark::DoNotOptimize(url);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(address.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parse_long<long_address>)->Name("parse_long_address")->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(parse_long<long_plain_address>)->Name("parse_long_plain_address")->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(parse_long<long_host_address>)->Name("parse_long_host")->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(parse_long<long_international_host_address>)->Name("parse_long_international_host")->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

void match_capability_pattern(benchmark::State& state)
{
    auto pattern = platform::url_pattern_compile("https://*.velro.example");
    auto url = platform::url_parse("https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3");
    for (auto _ : state) {
        bool matched = (*pattern)->matches(*url);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(match_capability_pattern);

// The pass callgrind counts (bench/url.sh names it): every address parsed once, results dropped.
[[gnu::noinline]] std::size_t parse_each(std::vector<std::string> const& addresses)
{
    std::size_t parsed = 0;
    for (auto const& address : addresses) {
        auto url = platform::url_parse(address);
        benchmark::DoNotOptimize(url);
        parsed += url.has_value();
    }
    return parsed;
}

int count_instructions(std::string_view name)
{
    constexpr std::size_t MIB = 1 << 20;
    std::vector<std::string> addresses;
    if (name == "list")
        addresses = address_list();
    else if (name == "long_address")
        addresses = { long_address(MIB) };
    else if (name == "long_plain_address")
        addresses = { long_plain_address(MIB) };
    else if (name == "long_host")
        addresses = { long_host_address(MIB) };
    else if (name == "long_international_host")
        addresses = { long_international_host_address(MIB) };
    else {
        std::fprintf(stderr, "no case named %.*s\n", int(name.size()), name.data());
        return 2;
    }
    // One-time set-up (ICU's UTS #46 data) happens here, outside the counted pass.
    (void)platform::url_parse("https://b\xC3\xBC" "cher.example/");
    auto parsed = parse_each(addresses);
    std::printf("%zu addresses, %zu parsed\n", addresses.size(), parsed);
    return parsed == addresses.size() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--instructions") == 0)
        return count_instructions(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
