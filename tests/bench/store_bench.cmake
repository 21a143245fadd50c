# Benchmark of the embedded store next to a bare Brotli decode of the same
# records: a build target only, run by hand:
#   cmake --build build --target store_lookup_bench && build/tests/bench/store_lookup_bench [rounds]
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESSMARK_BROTLI_DEC_BENCH REQUIRED IMPORTED_TARGET libbrotlidec)
vessmark_executable(store_lookup_bench ${CMAKE_CURRENT_LIST_DIR}/store_lookup_bench.cpp)
target_link_libraries(store_lookup_bench PRIVATE vessmark_config vessmark_asset_tools PkgConfig::VESSMARK_BROTLI_DEC_BENCH)
