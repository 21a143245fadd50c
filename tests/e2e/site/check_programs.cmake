# cmake -DPRODUCTION=<program> -DTEST_PROGRAM=<program> -DTEXTS=<a>|<b> -P check_programs.cmake
# Fails when the production program holds any of the texts, or the test
# program lacks one of them.
string(REPLACE "|" ";" texts "${TEXTS}")
foreach(text ${texts})
  file(STRINGS "${PRODUCTION}" found LIMIT_COUNT 1 REGEX "${text}")
  if(found)
    message(FATAL_ERROR "${PRODUCTION} holds the test text ${text}")
  endif()
  file(STRINGS "${TEST_PROGRAM}" found LIMIT_COUNT 1 REGEX "${text}")
  if(NOT found)
    message(FATAL_ERROR "${TEST_PROGRAM} does not hold ${text}")
  endif()
endforeach()
