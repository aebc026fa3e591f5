# cmake -DINPUT=page.html -DOUTPUT=data.cpp -P EmbedPageFile.cmake
# Writes the page template as an unsigned char array. Refuses a template that does not hold
# exactly one placeholder, since rendering fills exactly one.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=<html> -DOUTPUT=<cpp> -P EmbedPageFile.cmake")
endif()

set(placeholder "{{.InitialIP}}")
file(READ "${INPUT}" text)
string(LENGTH "${text}" text_length)
string(REPLACE "${placeholder}" "" without "${text}")
string(LENGTH "${without}" without_length)
string(LENGTH "${placeholder}" placeholder_length)
math(EXPR count "(${text_length} - ${without_length}) / ${placeholder_length}")
if(NOT count EQUAL 1)
  message(FATAL_ERROR
          "${INPUT} must contain the placeholder ${placeholder} exactly once (found ${count})")
endif()

file(READ "${INPUT}" hex HEX)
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
const unsigned char kPageTemplateBytes[] = {
    ${bytes}0x00};
const std::size_t kPageTemplateSize = ${size};

}  // namespace tavelo
")

file(WRITE "${OUTPUT}" "${content}")
