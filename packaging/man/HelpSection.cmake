# Writes a help2man include file whose section SECTION holds, as preformatted
# text, what `PROGRAM ARGS --help` prints: the man page then carries the help
# of a subcommand (termctl collect) as the program itself gives it.
#   cmake -DPROGRAM=... -DARGS=collect -DSECTION="COLLECT COMMAND" -DOUTPUT=... -P HelpSection.cmake
execute_process(COMMAND ${PROGRAM} ${ARGS} --help
                OUTPUT_VARIABLE help ERROR_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGS} --help failed (${result}): ${help}")
endif()
# troff: a backslash is \e; a line starting with "." or "'" would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
file(WRITE ${OUTPUT} "[${SECTION}]\n.nf\n${help}.fi\n")
