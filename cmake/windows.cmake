# The Windows configuration, cross-built with cmake/mingw-w64.cmake and tested under Wine. It
# builds everything that needs no web view: the Windows side of the platform seams, the shared
# sign-in library, the command-line sign-in modes and the executable with its resources. The
# windowed start needs the WebView2 runtime, which this build does not have.

enable_language(RC)
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The build machine's header-only libraries: fmt (in its header-only mode) and nlohmann/json.
# Only their own folders go on the include path, never the host's /usr/include as a whole.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir fmt nlohmann)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(velro_host_fmt INTERFACE)
target_include_directories(velro_host_fmt SYSTEM INTERFACE ${host_headers})
target_compile_definitions(velro_host_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS velro_host_fmt)
add_library(velro_host_json INTERFACE)
target_include_directories(velro_host_json SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS velro_host_json)

# GoogleTest from Debian's sources, built with the cross compiler; it defines GTest::gtest and the rest.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(gtest_target gtest gtest_main gmock gmock_main)
  target_compile_options(${gtest_target} PRIVATE -Wno-error)
endforeach()

enable_testing()
include(cmake/velro.cmake)

# What the tests under Wine run and read, as Windows paths on Wine's drive Z: (the host's root).
set(windows_fixtures Z:${CMAKE_BINARY_DIR}/tests/windows)
set(VELRO_WINDOWS_TEST_ENV
  "VELRO_WINDOWS_EXE=Z:$<TARGET_FILE:velro-orvik-hub>"
  "VELRO_ECHO_ARGS_EXE=Z:$<TARGET_FILE:velro_echo_args>"
  "VELRO_SIGNED_EXE=${windows_fixtures}/signature/signed.exe"
  "VELRO_TAMPERED_EXE=${windows_fixtures}/signature/tampered.exe")

foreach(folder tests/windows platform shared-signin src)
  add_subdirectory(${folder})
endforeach()
