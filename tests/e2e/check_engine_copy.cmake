# cmake -DPRODUCTION_DIR=... -DTEST_DIR=... -DNAMES=a|b -P check_engine_copy.cmake
# Fails when an engine of NAMES sits beside the production program, or when
# the first name is missing beside the test program (the check could not fail).
string(REPLACE "|" ";" names "${NAMES}")
foreach(name ${names})
  if(EXISTS "${PRODUCTION_DIR}/${name}")
    message(FATAL_ERROR "the production program's folder holds an engine: ${PRODUCTION_DIR}/${name}")
  endif()
endforeach()
list(GET names 0 first)
if(NOT EXISTS "${TEST_DIR}/${first}")
  message(FATAL_ERROR "the test program has no engine beside it: ${TEST_DIR}/${first}")
endif()
