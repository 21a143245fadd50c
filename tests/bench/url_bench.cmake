# Benchmark of the URL parser: a build target only, run by hand:
#   cmake --build build --target url_parse_bench && build/tests/bench/url_parse_bench
find_package(benchmark REQUIRED)
vessmark_executable(url_parse_bench ${CMAKE_CURRENT_LIST_DIR}/url_parse_bench.cpp)
target_link_libraries(url_parse_bench PRIVATE vessmark_url benchmark::benchmark)
