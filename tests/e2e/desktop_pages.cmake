# Both pages in the real window with the accessibility bridge on: the program
# `pages_e2e` has the harness of desktop_app.cmake (its definitions copied
# from desktop_e2e) and runs through `run-e2e.sh --at-bridge`, so that AT-SPI
# (Debian's python3-pyatspi, atspi_read.py) can read the window. The site's
# address stays unreachable in its tests: no site listens in their own
# network (without one, they share the site's lock).
add_executable(pages_e2e desktop_harness.cpp pages_session.cpp pages_look_test.cpp pages_view_test.cpp
  pages_flow_test.cpp)
vessmark_test_program(pages_e2e)
# The look tests' helpers have the names of the session's and the view
# tests' own: they compile alone, the other files as one unity source (the
# harness's group of desktop_app.cmake).
set_target_properties(pages_e2e PROPERTIES UNITY_BUILD_MODE GROUP)
set_source_files_properties(pages_session.cpp pages_view_test.cpp PROPERTIES UNITY_GROUP with_harness)
target_link_libraries(pages_e2e PRIVATE vessmark_base vessmark_e2e_support nlohmann_json::nlohmann_json
  GTest::gtest GTest::gmock GTest::gtest_main)
get_target_property(e2e_definitions desktop_e2e COMPILE_DEFINITIONS)
target_compile_definitions(pages_e2e PRIVATE ${e2e_definitions}
  VESSMARK_E2E_ATSPI_READER="${CMAKE_CURRENT_SOURCE_DIR}/atspi_read.py"
  VESSMARK_E2E_ATSPI_FOCUS="${CMAKE_CURRENT_SOURCE_DIR}/atspi_focus.py"
  VESSMARK_E2E_ATSPI_TEXTS="${CMAKE_CURRENT_SOURCE_DIR}/atspi_texts.py")
add_dependencies(pages_e2e vessmark_e2e_app)
set(pages_runner ${VESSMARK_E2E_RUNNER} --at-bridge ${VESSMARK_E2E_SITE_NETWORK})
set_target_properties(pages_e2e PROPERTIES CROSSCOMPILING_EMULATOR "${pages_runner}")
# Each case reads both pages whole through AT-SPI and screenshots them: a
# heavy run, two of CTest's -j processors (see desktop_app.cmake).
gtest_discover_tests(pages_e2e TEST_PREFIX "pages_e2e." NO_PRETTY_VALUES
  PROPERTIES LABELS e2e TIMEOUT 240 PROCESSORS 2 ${VESSMARK_E2E_SITE_LOCK} DISCOVERY_TIMEOUT 120)
