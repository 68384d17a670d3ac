# cmake -DINPUT=file -DSOURCE_NAME=name-in-the-tree -DOUTPUT=header -DSYMBOL=name -P embed_text.cmake
# Writes a header defining `inline constexpr std::string_view SYMBOL` with the file's text, so a text
# kept as its own file in the tree (a script, say) is compiled into the program unchanged.
file(READ "${INPUT}" text)
set(delimiter "KORVO_TEXT")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${SOURCE_NAME} holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.new"
  "// Generated from ${SOURCE_NAME}; edit that file instead.\n#pragma once\n#include <string_view>\n\n"
  "inline constexpr std::string_view ${SYMBOL} = R\"${delimiter}(${text})${delimiter}\";\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
