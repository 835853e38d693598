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
# Every plug-in's parameters with their descriptions, from the files beside the presets (`texhost complete
# params-doc`): a heading line per plug-in, a line indented by two per parameter, its description indented by six.
execute_process(COMMAND ${TEXHOST} complete params-doc OUTPUT_VARIABLE params RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR params STREQUAL "")
  message(FATAL_ERROR "texhost complete params-doc failed")
endif()
# roff: backslashes and minus signs escaped; headings as sub-sections, parameters as tagged paragraphs; a
# description's leading dot or quote would start a request.
string(REPLACE "\\" "\\e" params "${params}")
string(REPLACE "-" "\\-" params "${params}")
string(REGEX REPLACE "\n([^ \n][^\n]*)" "\n.SS \\1" params "\n${params}")
string(REGEX REPLACE "\n  ([^ \n][^\n]*)" "\n.TP\n\\\\fB\\1\\\\fR" params "${params}")
string(REGEX REPLACE "\n      ([.'])" "\n\\\\&\\1" params "${params}")
string(REPLACE "\n      " "\n" params "${params}")
file(APPEND ${include_file} "[PLUG-IN PARAMETERS]\nWhat each parameter of the plug-ins found beside texhost does, as \\fBtexhost info\\fR PLUGIN lists it.${params}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name "render procedural texture plug-ins"
                        --include ${include_file} --output ${OUTPUT} ${TEXHOST}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
