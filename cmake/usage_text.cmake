# Makes the usage text that --help prints and the manual page from one
# source, doc/usage.txt, so the two cannot drift apart. Run as a script at
# build time (on the build machine, also for a cross build):
#
#   cmake -DSOURCE=doc/usage.txt -DHEADER=usage_text.h -DMAN_PAGE=grantsmith.1
#         -DVERSION=0.1.0 -DSUMMARY="..." -DIMPORT_PATH=... -DREADME=... -P usage_text.cmake
#
# The source is the usage text itself, @IMPORT_PATH@ and @README@ filled in,
# in blocks separated by blank lines:
#   - the first block's first line is "usage: SYNOPSIS";
#   - a block whose first line is "Heading:" or "Heading (remark):", the
#     heading one or two words ("Exit status"), is a section of items: lines indented by two spaces give a term, then two
#     or more spaces and its description; deeper indented lines continue it;
#   - a block whose first line is "Heading: text" is a section of text;
#   - any other block is a paragraph (in DESCRIPTION after the usage).
foreach(var SOURCE HEADER MAN_PAGE VERSION SUMMARY IMPORT_PATH README)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage_text.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${SOURCE}" text)
string(CONFIGURE "${text}" text @ONLY)
if(text MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "usage_text.cmake: ${SOURCE} has an unknown placeholder ${CMAKE_MATCH_0}")
endif()

# The header: one string literal, a line each.
string(REPLACE "\\" "\\\\" literal "${text}")
string(REPLACE "\"" "\\\"" literal "${literal}")
string(REGEX REPLACE "\n" "\\\\n\"\n    \"" literal "${literal}")
string(REGEX REPLACE "\n    \"$" "" literal "${literal}")
file(WRITE "${HEADER}.tmp"
  "// Generated from doc/usage.txt by cmake/usage_text.cmake; edit those instead.\n"
  "#pragma once\n\n#include <string_view>\n\n"
  "inline constexpr std::string_view kUsage =\n    \"${literal};\n")
file(COPY_FILE "${HEADER}.tmp" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.tmp")

# roff: a backslash printed as itself, a line never starting a request.
function(roff out line)
  string(REPLACE "\\" "\\e" line "${line}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()
# A term in bold, its hyphens as minus signs (options are typed with them).
function(roff_term out term)
  roff(term "${term}")
  string(REPLACE "-" "\\-" term "${term}")
  set(${out} "\\fB${term}\\fR" PARENT_SCOPE)
endfunction()

string(SUBSTRING "${SUMMARY}" 0 1 first)
string(SUBSTRING "${SUMMARY}" 1 -1 rest)
string(TOLOWER "${first}" first)
set(man ".TH GRANTSMITH 1 \"\" \"grantsmith ${VERSION}\" \"User Commands\"\n")
string(APPEND man ".SH NAME\ngrantsmith \\- ${first}${rest}\n")

# Lists split at semicolons and group at brackets: those stand in for
# themselves as control characters until the page is written.
string(ASCII 31 semicolon)
string(ASCII 29 open_bracket)
string(ASCII 28 close_bracket)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open_bracket}" text "${text}")
string(REPLACE "]" "${close_bracket}" text "${text}")
string(REGEX REPLACE "\n+$" "" text "${text}")
string(REGEX REPLACE "\n\n+" ";" blocks "${text}")
set(first_block TRUE)
foreach(block IN LISTS blocks)
  string(REPLACE "\n" ";" lines "${block}")
  list(POP_FRONT lines head)
  if(first_block)
    set(first_block FALSE)
    if(NOT head MATCHES "^usage: (.+)$")
      message(FATAL_ERROR "usage_text.cmake: the first line must be \"usage: ...\"")
    endif()
    roff(synopsis "${CMAKE_MATCH_1}")
    string(APPEND man ".SH SYNOPSIS\n${synopsis}\n.SH DESCRIPTION\n")
    foreach(line IN LISTS lines)
      roff(line "${line}")
      string(APPEND man "${line}\n")
    endforeach()
    continue()
  endif()
  if(head MATCHES "^([A-Z][a-z]*( [a-z]+)?)( \\((.*)\\))?:$")
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    string(APPEND man ".SH ${heading}\n")
    if(CMAKE_MATCH_4)
      roff(remark "${CMAKE_MATCH_4}")
      string(APPEND man "${remark}\n")
    endif()
    foreach(line IN LISTS lines)
      if(line MATCHES "^  ([^ ].*)$")
        set(item "${CMAKE_MATCH_1}")
        string(REGEX MATCH "^([^ ]|[ ][^ ])+" term "${item}")
        string(LENGTH "${term}" length)
        string(SUBSTRING "${item}" ${length} -1 description)
        string(STRIP "${description}" description)
        roff_term(term "${term}")
        string(APPEND man ".TP\n${term}\n")
      elseif(line MATCHES "^   +([^ ].*)$")
        set(description "${CMAKE_MATCH_1}")
      else()
        message(FATAL_ERROR "usage_text.cmake: in ${heading}, '${line}' is neither an item nor its continuation")
      endif()
      if(NOT description STREQUAL "")
        roff(description "${description}")
        string(APPEND man "${description}\n")
      endif()
    endforeach()
  elseif(head MATCHES "^([A-Z][a-z]*( [a-z]+)?): (.+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    roff(body "${CMAKE_MATCH_3}")
    string(APPEND man ".SH ${heading}\n${body}\n")
    foreach(line IN LISTS lines)
      roff(line "${line}")
      string(APPEND man "${line}\n")
    endforeach()
  else()
    roff(head "${head}")
    string(APPEND man ".PP\n${head}\n")
    foreach(line IN LISTS lines)
      roff(line "${line}")
      string(APPEND man "${line}\n")
    endforeach()
  endif()
endforeach()
string(REPLACE "${semicolon}" ";" man "${man}")
string(REPLACE "${open_bracket}" "[" man "${man}")
string(REPLACE "${close_bracket}" "]" man "${man}")
file(WRITE "${MAN_PAGE}" "${man}")
