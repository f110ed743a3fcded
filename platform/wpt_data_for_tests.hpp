#pragma once

// Test-only: reads one of the web-platform-test data files that lie beside the project.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::wpt {

// The data holds a few unpaired surrogate escapes, which a browser's string conversion turns
// into U+FFFD before a URL sees them; nlohmann refuses them, so they are replaced first.
inline std::string replace_lone_surrogates(std::string const& json)
{
    auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) {
        if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u')
            return false;
        unsigned value = std::stoul(json.substr(i + 2, 4), nullptr, 16);
        return value >= low && value <= high;
    };
    std::string out;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\') {
            out += json[i];
            continue;
        }
        if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
            out.append(json, i, 12);
            i += 11;
        } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(json, i, 2);
            ++i;
        }
    }
    return out;
}

inline nlohmann::json load_wpt_json(std::string const& name)
{
    char const* root = std::getenv("VELRO_SOURCE_DIR");
    std::string path = std::string(root ? root : VELRO_SOURCE_DIR) + "/../shared/wpt/" + name;
    std::ifstream file(path);
    if (!file)
        return nlohmann::json();
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
}

} // namespace platform::wpt
