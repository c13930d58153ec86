# Turns the STRINGTABLE blocks of a resource script into a C++ table.
#   cmake -DIN=<file.rc> -DOUT=<file.cpp> -P stringtable.cmake
# Entries are "<number> \"text\"" lines; "" inside a text is one quote, and the
# usual backslash escapes (\n, \t, \\) are kept as they are.
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(in_table FALSE)
set(entries "")
set(count 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "STRINGTABLE")
    set(in_table TRUE)
  elseif(in_table AND line STREQUAL "END")
    set(in_table FALSE)
  elseif(in_table AND line MATCHES "^([0-9]+)[ \t]*,?[ \t]*\"(.*)\"$")
    set(id ${CMAKE_MATCH_1})
    set(text "${CMAKE_MATCH_2}")
    string(REPLACE "\"\"" "\\\"" text "${text}")
    string(APPEND entries "  {${id}u, \"${text}\"},\n")
    math(EXPR count "${count} + 1")
  elseif(in_table AND NOT line STREQUAL "BEGIN" AND NOT line STREQUAL "" AND NOT line MATCHES "^//")
    message(FATAL_ERROR "${IN}: cannot read string-table line: ${line}")
  endif()
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; edit the resource script instead.\n"
"#include <cstddef>\n"
"struct SelvaneStringEntry { unsigned id; const char* text; };\n"
"extern const SelvaneStringEntry g_selvaneStrings[];\n"
"extern const std::size_t g_selvaneStringCount;\n"
"const SelvaneStringEntry g_selvaneStrings[] = {\n${entries}};\n"
"const std::size_t g_selvaneStringCount = ${count};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
