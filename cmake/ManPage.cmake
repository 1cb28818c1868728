# Writes a man page from a program's --help: cmake -DPROGRAM=... [-DSUBCOMMAND=...]
# -DNAME=... -DSUMMARY=... -DVERSION=... -DSEE_ALSO=a(1),b(1) -DOUTPUT=... -P ManPage.cmake
# The help text is the page, as written: one text to keep true. Its first
# block ("usage: ...") is the SYNOPSIS, the text up to the first heading the
# DESCRIPTION, and each heading (a line of lower-case words and a colon,
# "options:", "files:", "keys:", "mouse:", "exit status:") a section of its
# own, laid out as --help lays it out.
set(args)
if(SUBCOMMAND)
  list(APPEND args ${SUBCOMMAND})
endif()
execute_process(COMMAND ${PROGRAM} ${args} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT help MATCHES "^usage: ")
  message(FATAL_ERROR "${PROGRAM} ${args} --help gave status ${status} and no usage line")
endif()
# roff: a backslash is \e; a line starting with . or ' would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REPLACE "-" "\\-" summary "${SUMMARY}")
string(TOUPPER "${NAME}" title)
# A CMake list splits at ";" and keeps "[...]" in one piece: all three stand
# in for themselves until the page is written.
string(REPLACE ";" "@npkSEMI@" help "${help}")
string(REPLACE "[" "@npkLB@" help "${help}")
string(REPLACE "]" "@npkRB@" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(part usage)
set(page ".SH SYNOPSIS\n.nf\n")
set(paragraph FALSE)
foreach(line IN LISTS lines)
  if(part STREQUAL "usage")
    if(line STREQUAL "")
      set(part description)
      string(APPEND page ".fi\n.SH DESCRIPTION\n")
      continue()
    endif()
    string(REGEX REPLACE "^usage: +" "" line "${line}")
    string(STRIP "${line}" line)
    string(APPEND page "${line}\n")
  elseif(line MATCHES "^([a-z][a-z ]*):$")
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    if(part STREQUAL "section")
      string(APPEND page ".fi\n")
    endif()
    set(part section)
    string(APPEND page ".SH ${heading}\n.nf\n")
  elseif(part STREQUAL "description")
    # Prose: filled, a blank line between paragraphs.
    if(line STREQUAL "")
      set(paragraph TRUE)
    else()
      if(paragraph)
        string(APPEND page ".PP\n")
        set(paragraph FALSE)
      endif()
      string(APPEND page "${line}\n")
    endif()
  else()
    # The help's indent under its heading is the section's own. (Not a
    # REGEX REPLACE: its "^" matches again after each replacement.)
    string(SUBSTRING "${line}" 0 2 indent)
    if(indent STREQUAL "  ")
      string(SUBSTRING "${line}" 2 -1 line)
    endif()
    string(APPEND page "${line}\n")
  endif()
endforeach()
if(NOT part STREQUAL "description")
  string(APPEND page ".fi\n")
endif()
string(REPLACE "@npkSEMI@" ";" page "${page}")
string(REPLACE "@npkLB@" "[" page "${page}")
string(REPLACE "@npkRB@" "]" page "${page}")

set(see)
string(REPLACE "," ";" others "${SEE_ALSO}")
foreach(other IN LISTS others)
  if(NOT other STREQUAL "${NAME}(1)")
    list(APPEND see "${other}")
  endif()
endforeach()
list(JOIN see ", " see)
string(REPLACE "-" "\\-" see "${see}")

file(WRITE ${OUTPUT}
".TH ${title} 1 \"\" \"NPKalto ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
${page}.SH SEE ALSO
${see}
.SH VERSION
${VERSION}
")
