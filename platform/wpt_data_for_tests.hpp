#pragma once

// Test-only: reads one of the web-platform-test data files that lie beside the project.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::testing {

inline nlohmann::json load_wpt_json(std::string const& name)
{
    char const* root = std::getenv("VELRO_SOURCE_DIR");
    std::string path = std::string(root ? root : VELRO_SOURCE_DIR) + "/../shared/wpt/" + name;
    std::ifstream file(path);
    if (!file)
        return nlohmann::json();
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

} // namespace platform::testing
