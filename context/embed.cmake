# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=function -P embed.cmake
# Writes a C++ source whose function velro::embedded::NAME() answers the file's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"context/embedded.hpp\"

namespace velro::embedded {

namespace {
constexpr std::uint8_t data[${size}] = {
    ${bytes}
};
} // namespace

std::span<std::uint8_t const> ${NAME}() { return data; }

} // namespace velro::embedded
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
