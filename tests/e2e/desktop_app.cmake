# The real application under Xvfb against a stand-in site served over HTTPS
# on loopback (site/server.mjs).
#
# `vessmark_e2e_app` is the `vessmark` program with its site origin pointing
# at https://<a loopback address>: the few sources that hold the origin (the
# built-in window and grants, the entry's origin check, the executable's IPC
# origins) are compiled again here with the target property VESSMARK_SITE_ORIGIN, and
# their objects take the place of the libraries' own at link time; everything
# else is the same libraries as `vessmark`. It trusts the one certificate made
# at build time for that host. The production `vessmark` carries neither.
find_package(nlohmann_json REQUIRED)
find_program(VM_E2E_NODE node REQUIRED)
find_program(VM_E2E_OPENSSL openssl REQUIRED)
find_program(VM_E2E_XDOTOOL xdotool REQUIRED)

# The origin is compiled in, so its address is fixed per build tree: a
# loopback address derived from the tree's path, so that two build trees on
# one machine do not meet. The site listens on the default port 443, like the
# production site: WebKit's user-script URL patterns do not match an origin
# with an explicit port, so the page bridge's relay would never run on a site
# served on another port. Each test has a network of its own (run-e2e.sh
# --own-network; for a user other than root, inside a user namespace of its
# own where it may bind 443), in which its site is the only one on that
# address, so the tests run in parallel; where no network namespace can be
# made, they share the machine's and run one at a time (RESOURCE_LOCK), and
# skip where the user may not bind 443.
string(SHA256 tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${tree_hash}" 0 2 h1)
string(SUBSTRING "${tree_hash}" 2 2 h2)
string(SUBSTRING "${tree_hash}" 4 2 h3)
math(EXPR h1 "0x${h1} % 250 + 2")
math(EXPR h2 "0x${h2}")
math(EXPR h3 "0x${h3} % 250 + 2")
set(VESSMARK_E2E_SITE_ADDRESS "127.${h1}.${h2}.${h3}" CACHE STRING
    "Loopback address of the stand-in site of the desktop e2e tests (port 443)")
set(e2e_site_origin "https://${VESSMARK_E2E_SITE_ADDRESS}")
if(NOT DEFINED VESSMARK_E2E_OWN_NETWORK)
  execute_process(COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-e2e.sh --probe-own-network
                  RESULT_VARIABLE own_network_probe OUTPUT_VARIABLE own_network_reason
                  ERROR_VARIABLE own_network_reason)
  if(own_network_probe EQUAL 0)
    set(own_network ON)
  else()
    set(own_network OFF)
    string(STRIP "${own_network_reason}" own_network_reason)
    set(VESSMARK_E2E_OWN_NETWORK_REASON "${own_network_reason}" CACHE INTERNAL
        "Why the desktop e2e tests have no network of their own")
  endif()
  set(VESSMARK_E2E_OWN_NETWORK ${own_network} CACHE BOOL
      "Run each desktop e2e test in a network namespace of its own, so that they run in parallel")
endif()
# Said on every configure: it changes how the tests run, and which of them run.
if(NOT VESSMARK_E2E_OWN_NETWORK)
  set(reason "VESSMARK_E2E_OWN_NETWORK is OFF")
  if(VESSMARK_E2E_OWN_NETWORK_REASON)
    set(reason "${VESSMARK_E2E_OWN_NETWORK_REASON}")
  endif()
  message(NOTICE "desktop e2e: the tests get no network namespace of their own (${reason}); "
                 "the tests with the stand-in site run one at a time, and skip unless this user "
                 "may bind port 443")
endif()
# The runner's option and the test property for the tests with the site.
if(VESSMARK_E2E_OWN_NETWORK)
  set(VESSMARK_E2E_SITE_NETWORK --own-network)
  set(VESSMARK_E2E_SITE_LOCK)
else()
  set(VESSMARK_E2E_SITE_NETWORK)
  set(VESSMARK_E2E_SITE_LOCK RESOURCE_LOCK vessmark_e2e_site)
endif()

set(site_dir ${CMAKE_CURRENT_BINARY_DIR}/desktop-site/${VESSMARK_E2E_SITE_ADDRESS})
set(site_cert ${site_dir}/site-cert.pem)
set(site_key ${site_dir}/site-key.pem)
add_custom_command(
  OUTPUT ${site_cert} ${site_key}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${site_dir}
  COMMAND ${VM_E2E_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
          -days 3650 -subj /CN=${VESSMARK_E2E_SITE_ADDRESS} -addext subjectAltName=IP:${VESSMARK_E2E_SITE_ADDRESS}
          -keyout ${site_key} -out ${site_cert}
  COMMENT "Making the stand-in site's certificate"
  VERBATIM)
add_custom_target(vessmark_e2e_site_certificate DEPENDS ${site_cert} ${site_key})

vessmark_executable(vessmark_e2e_app
  ${PROJECT_SOURCE_DIR}/src/app/main.cpp
  ${PROJECT_SOURCE_DIR}/src/main/desktop_main.cpp
  ${PROJECT_SOURCE_DIR}/src/config/built_in_config.cpp
  ${PROJECT_SOURCE_DIR}/src/config/app_context.cpp)
set_target_properties(vessmark_e2e_app PROPERTIES VESSMARK_SITE_ORIGIN "${e2e_site_origin}")
# Built as the production program is (full debug information, not the test
# programs' line tables), so that the checks below compare like with like.
target_compile_options(vessmark_e2e_app PRIVATE -g)
# The same libraries as the production program, whatever it links.
get_target_property(app_libraries vessmark LINK_LIBRARIES)
target_link_libraries(vessmark_e2e_app PRIVATE ${app_libraries})
target_compile_definitions(vessmark_e2e_app PRIVATE
  VESSMARK_TRUSTED_SITE_CERTIFICATE="${site_cert}"
  VESSMARK_TRUSTED_SITE_HOST="${VESSMARK_E2E_SITE_ADDRESS}")
add_dependencies(vessmark_e2e_app vessmark_e2e_web_extension vessmark_e2e_site_certificate)

# The launcher finds its engine beside the running program: the test program
# gets the stand-in engine there, under the engine's name. The production
# program's folder gets none (checked below).
set(e2e_engine_name vessmark-sidecar)
set_target_properties(vessmark_e2e_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(e2e_engine_copy ${CMAKE_CURRENT_BINARY_DIR}/${e2e_engine_name})
add_custom_command(
  OUTPUT ${e2e_engine_copy}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vessmark_stand_in_engine> ${e2e_engine_copy}
  DEPENDS vessmark_stand_in_engine
  COMMENT "Placing the stand-in engine beside the test program"
  VERBATIM)
add_custom_target(vessmark_e2e_engine DEPENDS ${e2e_engine_copy})
add_dependencies(vessmark_e2e_app vessmark_e2e_engine)

# Every desktop_*_test.cpp of this folder is one group of these tests.
file(GLOB desktop_e2e_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/desktop_*_test.cpp)
add_executable(desktop_e2e desktop_harness.cpp site_port_check.cpp ${desktop_e2e_tests})
vessmark_test_program(desktop_e2e)
# Its files share many names of their own helpers and constants, so they
# are compiled in groups of files whose names differ (one unity source per
# group); a file in no group compiles alone. The harness's group has the
# same name in pages_e2e (desktop_pages.cmake): a source's group is one for
# every target of this folder.
set_target_properties(desktop_e2e PROPERTIES UNITY_BUILD_MODE GROUP)
set_source_files_properties(desktop_launcher_test.cpp desktop_links_test.cpp desktop_notification_daemon_test.cpp
  desktop_client_files_test.cpp desktop_channel_test.cpp PROPERTIES UNITY_GROUP launcher)
set_source_files_properties(desktop_engine_flood_test.cpp desktop_geometry_test.cpp desktop_shell_test.cpp
  desktop_social_test.cpp desktop_start_test.cpp desktop_navigation_test.cpp PROPERTIES UNITY_GROUP shell)
set_source_files_properties(desktop_scheme_handler_test.cpp desktop_tray_host_test.cpp desktop_downloads_test.cpp
  desktop_local_origin_test.cpp desktop_files_test.cpp PROPERTIES UNITY_GROUP files)
set_source_files_properties(desktop_windows_test.cpp site_port_check.cpp desktop_harness.cpp
  PROPERTIES UNITY_GROUP with_harness)
target_link_libraries(desktop_e2e PRIVATE vessmark_base vessmark_e2e_support nlohmann_json::nlohmann_json
  GTest::gtest GTest::gmock GTest::gtest_main)
# The launcher's tests read and write the test session's keyring.
pkg_check_modules(VM_E2E_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(desktop_e2e PRIVATE PkgConfig::VM_E2E_SECRET)
# The window tests click at a pace the X server keeps (XTest).
pkg_check_modules(VM_E2E_XTEST REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(desktop_e2e PRIVATE PkgConfig::VM_E2E_XTEST)
target_compile_definitions(desktop_e2e PRIVATE
  VESSMARK_E2E_ARTIFACTS="${VESSMARK_E2E_ARTIFACTS}"
  VESSMARK_E2E_APP="$<TARGET_FILE:vessmark_e2e_app>"
  VESSMARK_E2E_SITE_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/site/server.mjs"
  VESSMARK_E2E_SITE_ORIGIN="${e2e_site_origin}"
  VESSMARK_E2E_SITE_ADDRESS="${VESSMARK_E2E_SITE_ADDRESS}"
  VESSMARK_E2E_SITE_CERT="${site_cert}"
  VESSMARK_E2E_SITE_KEY="${site_key}"
  VESSMARK_E2E_NODE="${VM_E2E_NODE}"
  VESSMARK_E2E_XDOTOOL="${VM_E2E_XDOTOOL}"
  VESSMARK_E2E_ATSPI_TEXTS="${CMAKE_CURRENT_SOURCE_DIR}/atspi_texts.py"
  VESSMARK_E2E_ATSPI_READER="${CMAKE_CURRENT_SOURCE_DIR}/atspi_read.py")
add_dependencies(desktop_e2e vessmark_e2e_app)
set(site_runner ${VESSMARK_E2E_RUNNER} ${VESSMARK_E2E_SITE_NETWORK})
set_target_properties(desktop_e2e PROPERTIES CROSSCOMPILING_EMULATOR "${site_runner}")
# The tests that keep the application busy from start to end (a flood of
# engine events, a thousand connections to its socket, floods of page
# requests and calls whose answers they time) count as two of CTest's -j
# processors, so that under -j they do not share a small machine with
# another run and time out or read its load as their own; the others, which
# mostly wait for the application, count as one.
set(VESSMARK_E2E_HEAVY_TESTS
  "DesktopEngineFlood.*:DesktopFiles.SecondStartIsHandedOverPastSlowAndSilentConnections:HostileSitePage.Flood*")
gtest_discover_tests(desktop_e2e TEST_PREFIX "desktop_e2e." NO_PRETTY_VALUES
  TEST_FILTER "-${VESSMARK_E2E_HEAVY_TESTS}"
  PROPERTIES LABELS e2e TIMEOUT 240 SKIP_RETURN_CODE 77 ${VESSMARK_E2E_SITE_LOCK} DISCOVERY_TIMEOUT 120)
gtest_discover_tests(desktop_e2e TEST_PREFIX "desktop_e2e." NO_PRETTY_VALUES
  TEST_FILTER "${VESSMARK_E2E_HEAVY_TESTS}"
  PROPERTIES LABELS e2e TIMEOUT 240 PROCESSORS 2 SKIP_RETURN_CODE 77 ${VESSMARK_E2E_SITE_LOCK} DISCOVERY_TIMEOUT 120)

# The production program must not carry the stand-in site's origin or its
# certificate; the test program must carry both (so the check can fail).
add_test(NAME desktop_e2e.ProductionProgramHasNoTestSite
  COMMAND ${CMAKE_COMMAND} -DPRODUCTION=$<TARGET_FILE:vessmark> -DTEST_PROGRAM=$<TARGET_FILE:vessmark_e2e_app>
          -DTEXTS=${e2e_site_origin}|${site_cert} -P ${CMAKE_CURRENT_SOURCE_DIR}/site/check_programs.cmake)
set_tests_properties(desktop_e2e.ProductionProgramHasNoTestSite PROPERTIES LABELS unit)

# The stand-in engine sits beside the test program only.
add_test(NAME desktop_e2e.ProductionProgramHasNoStandInEngine
  COMMAND ${CMAKE_COMMAND} -DPRODUCTION_DIR=$<TARGET_FILE_DIR:vessmark> -DTEST_DIR=$<TARGET_FILE_DIR:vessmark_e2e_app>
          -DNAMES=${e2e_engine_name}|${e2e_engine_name}-x86_64-unknown-linux-gnu
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_engine_copy.cmake)
set_tests_properties(desktop_e2e.ProductionProgramHasNoStandInEngine PROPERTIES LABELS unit)

# A released program and its web-process extension hold no path of the
# source or build tree (they would look for code there); a test program
# holds both, so the check can fail. Development builds hold them on purpose.
if(NOT VESSMARK_DEVELOPMENT_BUILD)
  foreach(released vessmark vessmark_client_assets_extension)
    add_test(NAME desktop_e2e.ReleasedProgramsHoldNoBuildMachinePath.${released}
      COMMAND ${CMAKE_COMMAND} -DPRODUCTION=$<TARGET_FILE:${released}> -DTEST_PROGRAM=$<TARGET_FILE:desktop_e2e>
              "-DTEXTS=${PROJECT_SOURCE_DIR}/|${CMAKE_BINARY_DIR}/" -P ${CMAKE_CURRENT_SOURCE_DIR}/site/check_programs.cmake)
    set_tests_properties(desktop_e2e.ReleasedProgramsHoldNoBuildMachinePath.${released} PROPERTIES LABELS unit)
  endforeach()
endif()
