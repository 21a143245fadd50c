# cmake -DINPUT=<file.js> -DOUTPUT=<file.js.inc> -P embed_script.cmake
# Writes the script as one C++ raw string literal, for a source to include
# where the literal belongs. The file's final line break is left out.
file(READ ${INPUT} text)
string(REGEX REPLACE "\n$" "" text "${text}")
string(FIND "${text}" ")JS\"" end)
if(NOT end EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the literal's closing delimiter )JS\"")
endif()
file(WRITE ${OUTPUT}.new "R\"JS(${text})JS\"\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
