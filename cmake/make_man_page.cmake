# Writes the manual page from the program's own help texts, so that the two
# never differ:
#   cmake -DPROGRAM=path/to/veltorpix -DOUTPUT=veltorpix.1 -P make_man_page.cmake
# The help's first line "veltorpix - what it does" is the NAME; each line
# "Heading:" starts a section; indented lines are kept as they stand.
cmake_policy(VERSION 3.25)
foreach(v PROGRAM OUTPUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "make_man_page.cmake needs -D${v}=")
  endif()
endforeach()

function(run_program out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          VELTORPIX_PLAIN_HEAP=1 ${PROGRAM} ${ARGN}
                  OUTPUT_VARIABLE text RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} failed (${code})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# roff: backslashes first, then minus signs, and no line may start with a
# control character.
function(roff_escape out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text to roff: "Heading:" lines become sections (or subsections),
# runs of indented lines no-fill blocks, other lines running text.
function(help_to_roff out text section_macro)
  # One list item per line: semicolons and brackets, which lists treat
  # specially, travel as placeholders.
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(roff "")
  set(in_block FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ")
      if(NOT in_block)
        string(APPEND roff ".nf\n")
        set(in_block TRUE)
      endif()
      roff_escape(line "${line}")
      string(APPEND roff "${line}\n")
      continue()
    endif()
    if(in_block)
      string(APPEND roff ".fi\n")
      set(in_block FALSE)
    endif()
    if(line STREQUAL "")
      string(APPEND roff ".PP\n")
    elseif(line MATCHES "^([A-Z][A-Za-z ]*):$")
      string(TOUPPER "${CMAKE_MATCH_1}" heading)
      string(APPEND roff "${section_macro} ${heading}\n")
    elseif(line MATCHES "^(Usage: .*)$" AND section_macro STREQUAL ".SS")
      # A command's usage line keeps its spacing.
      roff_escape(line "${line}")
      string(APPEND roff ".nf\n${line}\n.fi\n")
    else()
      roff_escape(line "${line}")
      string(APPEND roff "${line}\n")
    endif()
  endforeach()
  if(in_block)
    string(APPEND roff ".fi\n")
  endif()
  string(REPLACE "@SEMICOLON@" ";" roff "${roff}")
  string(REPLACE "@OPEN@" "[" roff "${roff}")
  string(REPLACE "@CLOSE@" "]" roff "${roff}")
  # No paragraph break right after a heading.
  string(REGEX REPLACE "(\\.S[HS] [^\n]*\n)\\.PP\n" "\\1" roff "${roff}")
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

run_program(help --help)
run_program(version --version)
string(STRIP "${version}" version)

string(FIND "${help}" "\n" end_of_first)
string(SUBSTRING "${help}" 0 ${end_of_first} name_line)
math(EXPR rest_start "${end_of_first} + 1")
string(SUBSTRING "${help}" ${rest_start} -1 body)
string(REGEX REPLACE "^veltorpix - " "" summary "${name_line}")
roff_escape(summary "${summary}")
string(STRIP "${body}" body)
string(REPLACE "Usage:\n" "Synopsis:\n" body "${body}")
help_to_roff(body_roff "${body}" ".SH")

# Each command's own help, under COMMAND DETAILS; the commands are the
# indented words of the Commands section.
string(REGEX MATCH "\nCommands:\n((  [^\n]*\n)*)" commands_section "\n${body}\n\n")
string(REGEX MATCHALL "\n  ([a-z][a-z-]+) " command_lines "\n${CMAKE_MATCH_1}")
if(NOT command_lines)
  message(FATAL_ERROR "the help lists no commands")
endif()
set(details "")
foreach(line IN LISTS command_lines)
  string(STRIP "${line}" command)
  if(command STREQUAL "help")
    continue()
  endif()
  run_program(command_text help ${command})
  string(STRIP "${command_text}" command_text)
  # The command's own "Options:" is a subsection's part, not a section.
  string(REPLACE "\nOptions:\n" "\n" command_text "${command_text}")
  help_to_roff(command_roff "${command_text}" ".SS")
  string(APPEND details ".SS ${command}\n${command_roff}")
endforeach()

file(WRITE ${OUTPUT}
".\\\" Made from the program's --help text; edit that text, not this page.
.TH VELTORPIX 1 \"\" \"${version}\" \"User Commands\"
.SH NAME
veltorpix \\- ${summary}
${body_roff}.SH COMMAND DETAILS
${details}")
