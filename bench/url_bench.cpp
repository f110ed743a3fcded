// Parse times of the URL parser: a typical panel address, and long addresses of growing length
// (the per-byte time must stay flat for the parser to be linear).
#include "platform/url.hpp"
#include "platform/url_pattern.hpp"

#include <benchmark/benchmark.h>

#include <string>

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

void parse_long_address(benchmark::State& state)
{
    auto const address = long_address(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto url = platform::url_parse(address);
        benchmark::DoNotOptimize(url);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(address.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parse_long_address)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

// The worst a long host can do: a 1 MiB run of labels, through domain to ASCII and the checks.
void parse_long_host(benchmark::State& state)
{
    std::string host;
    while (host.size() < static_cast<std::size_t>(state.range(0)))
        host += "label.";
    auto const address = "https://" + host + "example/";
    for (auto _ : state) {
        auto url = platform::url_parse(address);
        benchmark::DoNotOptimize(url);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parse_long_host)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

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

} // namespace

namespace {

// International names go through UTS #46 processing, a run of labels at a time.
void parse_long_international_host(benchmark::State& state)
{
    std::string host;
    while (host.size() < static_cast<std::size_t>(state.range(0)))
        host += "b\xC3\xBC" "cher.";
    auto const address = "https://" + host + "example/";
    for (auto _ : state) {
        auto url = platform::url_parse(address);
        benchmark::DoNotOptimize(url);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parse_long_international_host)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

} // namespace
