# cmake -DSOURCE=<folder with package.json> -DDEST=<install folder> -DNPM=<npm> -P npm_ci.cmake
# Runs `npm ci` in DEST with SOURCE's package files, unless DEST already holds
# an install of the same lockfile.
file(MAKE_DIRECTORY ${DEST})
set(stamp ${DEST}/installed-package-lock.json)
if(EXISTS ${stamp} AND EXISTS ${DEST}/node_modules/playwright-core/package.json)
  file(SHA256 ${SOURCE}/package-lock.json wanted)
  file(SHA256 ${stamp} have)
  if(wanted STREQUAL have)
    message(STATUS "page test modules are up to date")
    return()
  endif()
endif()
foreach(name package.json package-lock.json .npmrc)
  file(COPY_FILE ${SOURCE}/${name} ${DEST}/${name})
endforeach()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --no-update-notifier
  WORKING_DIRECTORY ${DEST}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed (${result})")
endif()
file(COPY_FILE ${SOURCE}/package-lock.json ${stamp})
