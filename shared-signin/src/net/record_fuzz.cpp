#include "shared-signin/src/net/record.hpp"

#include <cstdint>
#include <cstdlib>

// A stored credential's text as another app (or garbage) left it: reading must never crash, and
// whatever it accepts must satisfy the record's rules and read back the same.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto record = shared_signin::parse_shared_record(text);
    if (record) {
        auto again = shared_signin::SharedRecord::create_at(record->user_id(), record->refresh_token(), record->updated_at());
        if (!again || record->v() != 1)
            std::abort();
        auto back = shared_signin::parse_shared_record(again->to_json());
        if (!back || back->user_id() != record->user_id() || back->refresh_token() != record->refresh_token()
            || back->updated_at() != record->updated_at())
            std::abort();
    }
    return 0;
}
