# Every folder of src/ is one library target. Its headers are reachable only
# through a per-layer include root in the build tree, so a layer that includes
# a header of a layer it does not link fails to compile.
set(VESSMARK_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(vessmark_common_options target)
  target_compile_options(${target} PRIVATE ${VESSMARK_WARNINGS})
  if(VESSMARK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# vessmark_header_target(<target> [OPTIONS ...] [LINK ...] HEADERS ...): an
# object library that only precompiles HEADERS, compiled with OPTIONS, for
# targets of the same flags to use (target_precompile_headers REUSE_FROM). A
# target that could not use them fails its build (-Winvalid-pch) instead of
# costing the time unseen.
function(vessmark_header_target target)
  cmake_parse_arguments(H "" "" "OPTIONS;LINK;HEADERS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled headers' own source: nothing.\n")
  endif()
  add_library(${target} OBJECT ${source})
  vessmark_common_options(${target})
  target_compile_options(${target} PRIVATE ${H_OPTIONS} -Winvalid-pch)
  target_link_libraries(${target} PRIVATE ${H_LINK})
  target_precompile_headers(${target} PRIVATE ${H_HEADERS})
endfunction()

# The headers most library sources parse, precompiled once for all library
# targets: the standard library's and JSON's. They are compiled with the
# libraries' own flags (-pthread as GTK's libraries have it: it defines
# _REENTRANT), so that each library can use them.
set(VESSMARK_LIBRARY_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string>
  <string_view> <thread> <tuple> <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp>)
vessmark_header_target(vessmark_library_headers OPTIONS -pthread HEADERS ${VESSMARK_LIBRARY_HEADERS})

# vessmark_layer(<target> DIR <path below src> [HEADERS ...] [SOURCES ...] [DEPS ...]
#                [PRIVATE_DEPS ...] [PRECOMPILE ...])
# A target that is one half of its folder (the folder's rules below its
# wiring) names its HEADERS: its include root then holds only those, so the
# half below cannot include a header of the half above.
# A library's sources are compiled a batch at a time (one unity source per
# batch) on the precompiled library headers; a source that cannot share its
# batch sets SKIP_UNITY_BUILD_INCLUSION. PRECOMPILE (the headers of a heavy
# framework the library uses) gives the library precompiled headers of its
# own: the shared ones and these.
function(vessmark_layer target)
  cmake_parse_arguments(L "" "DIR" "HEADERS;SOURCES;DEPS;PRIVATE_DEPS;PRECOMPILE" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  set(folder "${root}/${L_DIR}")
  get_filename_component(parent "${folder}" DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(L_HEADERS)
    # A root made when the target held the whole folder is a link to it:
    # remove the link (never what it points to) and list the headers anew.
    if(IS_SYMLINK "${folder}")
      file(REMOVE "${folder}")
    endif()
    file(GLOB listed "${folder}/*")
    foreach(entry ${listed})
      file(REMOVE "${entry}")
    endforeach()
    file(MAKE_DIRECTORY "${folder}")
    foreach(header ${L_HEADERS})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${L_DIR}/${header} "${folder}/${header}" SYMBOLIC)
    endforeach()
  elseif(NOT EXISTS "${folder}")
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${L_DIR} "${folder}" SYMBOLIC)
  endif()
  if(L_SOURCES)
    add_library(${target} STATIC ${L_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
    vessmark_common_options(${target})
    target_compile_options(${target} PRIVATE -pthread -Winvalid-pch)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    if(L_PRECOMPILE)
      target_precompile_headers(${target} PRIVATE ${VESSMARK_LIBRARY_HEADERS} ${L_PRECOMPILE})
    else()
      target_precompile_headers(${target} REUSE_FROM vessmark_library_headers)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

function(vessmark_executable target)
  add_executable(${target} ${ARGN})
  vessmark_common_options(${target})
endfunction()

# vessmark_test_program(<target>): what every test program's own sources
# share. They are compiled without optimisation (a third less build time);
# the code under test comes from the libraries, which keep the build's
# optimisation. They are compiled a batch of files at a time (one unity
# source per batch), on the precompiled standard, GoogleTest and JSON headers
# of vessmark_test_headers (tests/CMakeLists.txt): a header that could not be
# used fails the build instead of costing its time unseen. A source that
# cannot share its batch (two files with the same name in an anonymous
# namespace) sets SKIP_UNITY_BUILD_INCLUSION.
function(vessmark_test_program target)
  vessmark_common_options(${target})
  # -pthread as GTK's programs have it (it defines _REENTRANT), so that the
  # one precompiled header suits them all.
  target_compile_options(${target} PRIVATE -O0 -pthread -Winvalid-pch)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  if(TARGET vessmark_test_headers)
    target_precompile_headers(${target} REUSE_FROM vessmark_test_headers)
  endif()
endfunction()

# vessmark_test(<name> LABELS <labels> SOURCES ... DEPS ...)
# One test program of a layer's tests of one label (a layer's unit tests, its
# integration tests): a test file joins its layer's program as one line in
# its SOURCES. A test's CTest name is its GoogleTest name (NO_PRETTY_VALUES):
# a case of a parameterised table is named by the table's name generator,
# never by a print of its parameter.
function(vessmark_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vessmark_test_program(${name})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()

# vessmark_include_fails(<test name> TARGET <library> INCLUDE <header below src> LABELS ...)
# A test that a source of <library> including <header> fails to compile
# because the header is out of its reach: the compiler is run on that one
# include with the library's include directories, its own and those of all
# it links, and must report the header as not found.
function(vessmark_include_fails name)
  cmake_parse_arguments(C "" "TARGET;INCLUDE" "LABELS" ${ARGN})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${C_INCLUDE})
    message(FATAL_ERROR "${name}: src/${C_INCLUDE} does not exist, so its include proves nothing")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/include_checks/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${C_INCLUDE}\"\n")
  set(dirs "$<TARGET_PROPERTY:${C_TARGET},INCLUDE_DIRECTORIES>")
  add_test(NAME ${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only "$<$<BOOL:${dirs}>:-I$<JOIN:${dirs},;-I>>" ${source}
    COMMAND_EXPAND_LISTS)
  string(REPLACE "." "\\." header_pattern "${C_INCLUDE}")
  set_tests_properties(${name} PROPERTIES LABELS "${C_LABELS}"
    PASS_REGULAR_EXPRESSION "${header_pattern}: No such file or directory")
endfunction()

# vessmark_scripts(<target> <file.js>...): the scripts a layer hands to its
# web views live in .js files of its folder; a source of <target> includes
# "<file>.js.inc" where the script's string literal belongs.
function(vessmark_scripts target)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/scripts)
  foreach(script ${ARGN})
    get_filename_component(name ${script} NAME)
    set(literal ${out_dir}/${name}.inc)
    add_custom_command(OUTPUT ${literal}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${script} -DOUTPUT=${literal}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_script.cmake
      DEPENDS ${script} ${PROJECT_SOURCE_DIR}/cmake/embed_script.cmake
      COMMENT "Embedding ${script}"
      VERBATIM)
    target_sources(${target} PRIVATE ${literal})
  endforeach()
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
