# Helpers shared by the folders' CMakeLists.

# Aggregates: the sanitizer build builds only the unit tests, the fuzz build only the fuzz targets.
add_custom_target(velro_unit_tests)
add_custom_target(velro_fuzz_targets)

# velro_unit_test(NAME SOURCES a_test.cpp ... LIBS lib ...)
# A GoogleTest program labelled "unit". Tests find the project root in VELRO_SOURCE_DIR
# (the web-platform test data lies in ${VELRO_SOURCE_DIR}/../shared/wpt).
function(velro_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VELRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(velro_unit_tests ${name})
  add_test(NAME ${name} COMMAND ${name})
  if(WIN32)
    # Run under Wine (the toolchain's emulator), in the prefix that ./dev's Windows step makes.
    set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 300
      ENVIRONMENT "VELRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELRO_BINARY_DIR=${CMAKE_BINARY_DIR};${VELRO_WINDOWS_TEST_ENV}")
    add_dependencies(${name} velro_echo_args velro_signature_fixtures velro-orvik-hub)
    return()
  endif()
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "VELRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELRO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# velro_e2e_test(NAME COMMAND cmd args...)
# A test that runs inside its own sandbox (tests/e2e/sandbox.sh), labelled "e2e".
function(velro_e2e_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/sandbox.sh ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VELRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELRO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# velro_fuzz_target(NAME SOURCES ... LIBS ...) builds only in the fuzz build (VELRO_FUZZ, clang).
# Each target runs for a bounded time as a "fuzz" test, starting from its corpus folder when one exists.
function(velro_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT VELRO_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_dependencies(velro_fuzz_targets ${name})
  set(corpus_dir ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus_dir})
  set(seeds)
  if(ARG_CORPUS)
    set(seeds ${ARG_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${VELRO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${corpus_dir} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# velro_folder_library(TARGET ALIAS alias [RECURSE] [EXCLUDE regex] LIBS ...)
# The library of one folder: every .cpp of the folder (of its subfolders too with RECURSE) except
# unit tests (*_test.cpp), end-to-end tests (*_e2e.cpp), fuzz targets (*_fuzz.cpp), the files
# that EXCLUDE matches and other platforms' files: on Linux *_windows.cpp, on Windows the Linux
# side of the seams (*_posix.cpp, *_secret_service.cpp, *_curl.cpp). The folder's tests make one
# unit-test program, TARGET_test: *_test.cpp on Linux, *_windows_test.cpp on Windows. A folder
# with no sources yet makes no target.
function(velro_folder_library target)
  cmake_parse_arguments(ARG "RECURSE" "ALIAS;EXCLUDE" "LIBS;TEST_LIBS" ${ARGN})
  set(glob GLOB)
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    set(other_platform "(_posix|_secret_service|_curl)\\.cpp$")
    set(test_pattern "_windows_test\\.cpp$")
  else()
    set(other_platform "_windows(_test)?\\.cpp$")
    set(test_pattern "_test\\.cpp$")
  endif()
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "(_test|_e2e|_fuzz)\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "${other_platform}")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "${test_pattern}")
  list(FILTER tests EXCLUDE REGEX "${other_platform}")
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${target})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC velro::settings ${ARG_LIBS})
  if(tests)
    velro_unit_test(${target}_test SOURCES ${tests} LIBS ${target} ${ARG_TEST_LIBS})
  endif()
endfunction()

# velro_embed_file(TARGET target INPUT file SYMBOL ns::name)
# Embeds a file (a script, a page) in TARGET at build time as `std::string_view ns::name()`;
# the text lives in its real file and never in a C++ string literal.
function(velro_embed_file)
  cmake_parse_arguments(ARG "" "TARGET;INPUT;SYMBOL" "" ${ARGN})
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${ARG_SYMBOL}")
  set(namespace ${CMAKE_MATCH_1})
  set(symbol ${CMAKE_MATCH_2})
  get_filename_component(input ${ARG_INPUT} ABSOLUTE)
  get_filename_component(stem ${ARG_INPUT} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DSYMBOL=${symbol} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${stem}")
  target_sources(${ARG_TARGET} PRIVATE ${output})
endfunction()
