# Benchmark of the URL parser: a build target only, run by hand:
#   cmake --build build --target url_parse_bench && build/tests/bench/url_parse_bench
# Next to Node's URL on the same corpus (ratio per shape and size):
#   build/tests/bench/url_parse_bench --vs-node [rounds]
find_package(benchmark REQUIRED)
find_package(nlohmann_json REQUIRED)
vessmark_executable(url_parse_bench ${CMAKE_CURRENT_LIST_DIR}/url_parse_bench.cpp)
target_link_libraries(url_parse_bench PRIVATE vessmark_url benchmark::benchmark nlohmann_json::nlohmann_json)
target_compile_definitions(url_parse_bench PRIVATE
  VESSMARK_URL_NODE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/url_parse_node.mjs")
