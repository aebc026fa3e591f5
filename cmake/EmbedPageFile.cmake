# cmake -DINPUT=page.html -DOUTPUT=data.cpp [-DSYMBOL=kPageTemplate] [-DPLACEHOLDERS=A,B]
#       -P EmbedPageFile.cmake
# Writes a page template as an unsigned char array named SYMBOL##Bytes / SYMBOL##Size. Refuses
# a template that does not hold each placeholder {{.NAME}} exactly once, since rendering fills
# each exactly once (default: the input page's one placeholder InitialIP). A line
# "// @include NAME.js" is replaced by that file from the template's folder, indented as the
# line was, so the pages share one copy of their common script.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=<html> -DOUTPUT=<cpp> -P EmbedPageFile.cmake")
endif()
if(NOT SYMBOL)
  set(SYMBOL kPageTemplate)
endif()
if(NOT PLACEHOLDERS)
  set(PLACEHOLDERS InitialIP)
endif()
string(REPLACE "," ";" placeholder_names "${PLACEHOLDERS}")

file(READ "${INPUT}" text)
get_filename_component(input_dir "${INPUT}" DIRECTORY)
string(REGEX MATCHALL "[ ]*// @include [A-Za-z0-9_.-]+\\.js\n" include_lines "${text}")
foreach(include_line IN LISTS include_lines)
  string(REGEX MATCH "^([ ]*)// @include ([A-Za-z0-9_.-]+)" _ "${include_line}")
  set(indent "${CMAKE_MATCH_1}")
  set(include_file "${input_dir}/${CMAKE_MATCH_2}")
  if(NOT EXISTS "${include_file}")
    message(FATAL_ERROR "${INPUT} includes ${CMAKE_MATCH_2}, which is not in ${input_dir}")
  endif()
  file(STRINGS "${include_file}" script_lines ENCODING UTF-8)
  set(script "")
  foreach(script_line IN LISTS script_lines)
    if(script_line STREQUAL "")
      string(APPEND script "\n")
    else()
      string(APPEND script "${indent}${script_line}\n")
    endif()
  endforeach()
  string(REPLACE "${include_line}" "${script}" text "${text}")
endforeach()
string(LENGTH "${text}" text_length)
foreach(name IN LISTS placeholder_names)
  set(placeholder "{{.${name}}}")
  string(REPLACE "${placeholder}" "" without "${text}")
  string(LENGTH "${without}" without_length)
  string(LENGTH "${placeholder}" placeholder_length)
  math(EXPR count "(${text_length} - ${without_length}) / ${placeholder_length}")
  if(NOT count EQUAL 1)
    message(FATAL_ERROR
            "${INPUT} must contain the placeholder ${placeholder} exactly once (found ${count})")
  endif()
endforeach()

# The expanded text goes through a file because only file(READ) gives bytes as hex.
set(expanded "${OUTPUT}.expanded.html")
file(WRITE "${expanded}" "${text}")
file(READ "${expanded}" hex HEX)
file(REMOVE "${expanded}")
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# 16 bytes per line keeps the generated file readable in a diff or a debugger.
string(REPEAT "[0-9a-f][0-9a-f]" 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
string(REPLACE "\n" "\n    " bytes "${bytes}")

get_filename_component(input_name "${INPUT}" NAME)
set(content "// Generated from ${input_name} at build time. Do not edit.
#include \"page/page_template_data.h\"

namespace tavelo {

// A trailing NUL keeps the array non-empty; it is not counted in the size.
const unsigned char ${SYMBOL}Bytes[] = {
    ${bytes}0x00};
const std::size_t ${SYMBOL}Size = ${size};

}  // namespace tavelo
")

file(WRITE "${OUTPUT}" "${content}")
