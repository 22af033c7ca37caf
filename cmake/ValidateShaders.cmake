# Script mode: checks every GLSL program with glslangValidator, as the library assembles
# it at run time (ASSEMBLER writes them, through the library's own assembly code), so a
# GLSL error fails the build before any GL context sees it. Writes STAMP when every
# program passes.
#
#   cmake -DVALIDATOR=<glslangValidator> -DASSEMBLER=<pellux_assemble_programs>
#         -DWORK_DIR=<dir> -DSTAMP=<file> -P ValidateShaders.cmake

foreach(var VALIDATOR ASSEMBLER WORK_DIR STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ValidateShaders.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(REMOVE "${STAMP}")

execute_process(COMMAND "${ASSEMBLER}" "${WORK_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE names ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Assembling the GLSL programs failed:\n${error}")
endif()
string(REGEX REPLACE "\n$" "" names "${names}")
string(REPLACE "\n" ";" names "${names}")

# The file suffix tells the validator the stage; both stages are validated together.
foreach(name IN LISTS names)
  execute_process(COMMAND "${VALIDATOR}" -l "${WORK_DIR}/${name}.vert" "${WORK_DIR}/${name}.frag"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "GLSL program '${name}' does not validate:\n${output}")
  endif()
endforeach()

file(WRITE "${STAMP}" "ok\n")
