# Benchmark of the command channel: page -> command -> page round trips
# through the framework on the GTK backend, next to a bare WebKitGTK echo of
# the same values, and what the page's own JavaScript spends on a JSON-text
# channel's passes over them. Build targets only, run by hand:
#   cmake --build build --target roundtrip_app roundtrip_floor page_text_floor
#   tests/bench/roundtrip_bench.sh build
if(NOT VESSMARK_BUILD_GTK)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(VM_BENCH_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
find_package(nlohmann_json REQUIRED)
vessmark_executable(roundtrip_floor ${CMAKE_CURRENT_LIST_DIR}/roundtrip_floor.cpp)
target_link_libraries(roundtrip_floor PRIVATE PkgConfig::VM_BENCH_WEBKIT vessmark_base)
vessmark_executable(page_text_floor ${CMAKE_CURRENT_LIST_DIR}/page_text_floor.cpp)
target_link_libraries(page_text_floor PRIVATE PkgConfig::VM_BENCH_WEBKIT vessmark_base)
vessmark_executable(roundtrip_app ${CMAKE_CURRENT_LIST_DIR}/roundtrip_app.cpp)
target_link_libraries(roundtrip_app PRIVATE vessmark_platform_gtk vessmark_framework vessmark_test_support
  PkgConfig::VM_BENCH_WEBKIT)
add_dependencies(roundtrip_app vessmark_bench_web_extension)

# The channel's stress run (100 000 round trips from several documents):
#   cmake --build build --target channel_stress && tests/bench/channel_stress.sh build
vessmark_executable(channel_stress ${CMAKE_CURRENT_LIST_DIR}/channel_stress.cpp)
target_link_libraries(channel_stress PRIVATE vessmark_platform_gtk vessmark_framework vessmark_test_support)
add_dependencies(channel_stress vessmark_bench_web_extension)

# The channel under a flood of calls that nobody waits for (10 000, 100 000,
# 1 000 000 at once): calls answered per second.
#   cmake --build build --target channel_flood && tests/bench/channel_flood_bench.sh build
vessmark_executable(channel_flood ${CMAKE_CURRENT_LIST_DIR}/channel_flood.cpp)
target_link_libraries(channel_flood PRIVATE vessmark_platform_gtk vessmark_framework vessmark_test_support)
add_dependencies(channel_flood vessmark_bench_web_extension)
