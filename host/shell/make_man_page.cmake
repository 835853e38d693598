# Writes texhost.1 with help2man: the main --help, then each sub-command's --help as a section of its own.
# Run with -DTEXHOST=... -DHELP2MAN=... -DOUTPUT=...
set(include_file ${OUTPUT}.include)
file(WRITE ${include_file} "[DESCRIPTION]\ntexhost describes procedural texture plug-ins and renders them to PNG and OpenEXR images, normal maps, a\ngallery page and a live preview page in the browser.\n")
foreach(command info render gallery serve)
  execute_process(COMMAND ${TEXHOST} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "texhost ${command} --help failed")
  endif()
  string(TOUPPER "${command}" title)
  # roff: a leading dot or quote would start a request; backslashes are escapes.
  string(REPLACE "\\" "\\\\" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  file(APPEND ${include_file} "[TEXHOST ${title}]\n.nf\n${help}.fi\n")
endforeach()
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name "render procedural texture plug-ins"
                        --include ${include_file} --output ${OUTPUT} ${TEXHOST}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
