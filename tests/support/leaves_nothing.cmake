# cmake -DPROGRAM=<test program> -DFOLDER=<empty folder to make> -P leaves_nothing.cmake
# Runs every test of PROGRAM with FOLDER as its temporary folder (TMPDIR) and
# fails when the run fails or leaves anything there.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${FOLDER} ${PROGRAM} --gtest_brief=1
                RESULT_VARIABLE result)
file(GLOB left RELATIVE ${FOLDER} ${FOLDER}/*)
file(REMOVE_RECURSE ${FOLDER})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result})")
endif()
if(left)
  list(JOIN left "\n  " listed)
  message(FATAL_ERROR "${PROGRAM} left in its temporary folder:\n  ${listed}")
endif()
