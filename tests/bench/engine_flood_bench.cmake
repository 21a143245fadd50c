# Engine events to the launcher webview per second, next to a raw parse of
# the same stream: a build target only, run by hand under a display:
#   cmake --build build --target engine_flood_app && tests/bench/engine_flood_bench.sh build
# The hostile engine is declared later, with the test fixtures.
if(VESSMARK_BUILD_GTK)
  vessmark_executable(engine_flood_app ${CMAKE_CURRENT_LIST_DIR}/engine_flood_app.cpp)
  target_link_libraries(engine_flood_app PRIVATE vessmark_launcher_sidecar vessmark_platform_gtk vessmark_framework
    vessmark_test_support)
  add_dependencies(engine_flood_app vessmark_hostile_engine vessmark_bench_web_extension)
  target_compile_definitions(engine_flood_app PRIVATE
    VESSMARK_HOSTILE_ENGINE="$<TARGET_FILE:vessmark_hostile_engine>")
endif()
