# Writes a man page from a program's --help: cmake -DPROGRAM=... [-DSUBCOMMAND=...]
# -DNAME=... -DSUMMARY=... -DVERSION=... -DOUTPUT=... -P ManPage.cmake
# The help text is the description, as written: one text to keep true.
set(args)
if(SUBCOMMAND)
  list(APPEND args ${SUBCOMMAND})
endif()
execute_process(COMMAND ${PROGRAM} ${args} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} ${args} --help gave status ${status}")
endif()
# roff: a backslash is \e; a line starting with . or ' would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REPLACE "-" "\\-" summary "${SUMMARY}")
string(TOUPPER "${NAME}" title)
file(WRITE ${OUTPUT}
".TH ${title} 1 \"\" \"NPKalto ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
.SH DESCRIPTION
.nf
${help}.fi
.SH VERSION
${VERSION}
")
