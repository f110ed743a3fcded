/*
 * Builds the complete line in memory first, so that a single write under the stream's lock carries
 * all of it.
 */
#include "src/signin/signin_log.hpp"

#include <cstdio>
#include <string>

namespace velro {

void signin_log(std::string_view text)
{
    std::string line = "[velro-signin] ";
    line.append(text);
    line.push_back('\n');
    ::flockfile(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    ::funlockfile(stderr);
}

} // namespace velro
