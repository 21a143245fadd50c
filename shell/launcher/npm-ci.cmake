# Installs the page's npm packages with `npm ci` when the lockfile differs from
# the one node_modules was installed from, and refreshes STAMP (read by the page
# build) only when the installed set changed.
#   cmake -DNPM=<npm> -DSOURCE_DIR=<shell/launcher> -DSTAMP=<file> -P npm-ci.cmake
file(SHA256 "${SOURCE_DIR}/package-lock.json" lock_hash)
set(marker "${SOURCE_DIR}/node_modules/.vessmark-lock.sha256")
set(installed_hash "")
if(EXISTS "${marker}")
  file(READ "${marker}" installed_hash)
endif()
if(NOT installed_hash STREQUAL lock_hash)
  message(STATUS "launcher page: npm ci")
  execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund --no-update-notifier
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${SOURCE_DIR} (${rc})")
  endif()
  file(WRITE "${marker}" "${lock_hash}")
endif()
set(stamp_hash "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" stamp_hash)
endif()
if(NOT stamp_hash STREQUAL lock_hash)
  file(WRITE "${STAMP}" "${lock_hash}")
endif()
