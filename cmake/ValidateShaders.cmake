# Script mode: checks every GLSL program with glslangValidator, assembled exactly as the
# library assembles it at run time, so a GLSL error fails the build before any GL context
# sees it. Writes STAMP when every program passes.
#
#   cmake -DVALIDATOR=<glslangValidator> -DSHADER_DIR=<dir> -DWORK_DIR=<dir> -DSTAMP=<file>
#         -P ValidateShaders.cmake

foreach(var VALIDATOR SHADER_DIR WORK_DIR STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ValidateShaders.cmake: ${var} is not set")
  endif()
endforeach()

set(version_line "#version 410 core\n")
set(common_marker "//#include common")
set(geom_marker "//#include geom")
set(glitch_rows_marker "//#include glitch_rows")

function(read_shader out_var file)
  if(NOT EXISTS "${SHADER_DIR}/${file}")
    message(FATAL_ERROR "GLSL file missing: ${SHADER_DIR}/${file}")
  endif()
  file(READ "${SHADER_DIR}/${file}" text)
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The first occurrence of `marker` replaced by `snippet`; later ones stay (as expandInclude).
function(expand_include out_var source marker snippet)
  string(FIND "${source}" "${marker}" at)
  if(at EQUAL -1)
    set(${out_var} "${source}" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${marker}" marker_length)
  math(EXPR rest_begin "${at} + ${marker_length}")
  string(SUBSTRING "${source}" 0 ${at} head)
  string(SUBSTRING "${source}" ${rest_begin} -1 rest)
  set(${out_var} "${head}${snippet}${rest}" PARENT_SCOPE)
endfunction()

# Writes the two stages of one program (the file suffix tells the validator the stage) and
# validates them together. Texts are taken as named arguments: GLSL holds semicolons, which
# a CMake argument list would split.
function(validate_program name vertex_text fragment_text)
  set(vertex_path "${WORK_DIR}/${name}.vert")
  set(fragment_path "${WORK_DIR}/${name}.frag")
  file(WRITE "${vertex_path}" "${vertex_text}")
  file(WRITE "${fragment_path}" "${fragment_text}")
  execute_process(COMMAND "${VALIDATOR}" -l "${vertex_path}" "${fragment_path}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "GLSL program '${name}' does not validate:\n${output}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${WORK_DIR}")
file(REMOVE "${STAMP}")
read_shader(common common.glsl)
read_shader(geom geom.glsl)
read_shader(glitch_rows glitch_rows.glsl)
read_shader(fullscreen fullscreen.vert)

# The program builder expands the common marker in both stages.
expand_include(vertex "${fullscreen}" "${common_marker}" "${common}")

# The snippets on their own, in tiny programs of both stages that call into them.
expand_include(common_frag "${version_line}${common_marker}
out vec4 fragColor;
void main() { fragColor = vec4(hsv2rgb(vec3(hash12(gl_FragCoord.xy))), fbm(gl_FragCoord.xy, 4)); }
" "${common_marker}" "${common}")
expand_include(common_vert "${version_line}${common_marker}
void main() { gl_Position = vec4(curl2(vec2(float(gl_VertexID)), 0.0), 0.0, 1.0); }
" "${common_marker}" "${common}")
validate_program(common_alone "${common_vert}" "${common_frag}")

expand_include(geom_frag "${version_line}${geom_marker}
out vec4 fragColor;
void main() { fragColor = vec4(toLine(gl_FragCoord.xy), toScreen(gl_FragCoord.xy)); }
" "${geom_marker}" "${geom}")
validate_program(geom_alone "${vertex}" "${geom_frag}")

# The effect's programs as the effect builds them: the variant's switches after the
# version line, then geometry, the glitch rows, then common. Sample: per layout (LINE_MARK
# 1 dots, 0 lines), the family left to its uniform; draw: every family, mark and ROWS_JUMP.
function(validate_variant program defines)
  read_shader(source ${program}.frag)
  string(REPLACE "${version_line}" "${version_line}${defines}" source "${source}")
  expand_include(source "${source}" "${geom_marker}" "${geom}")
  expand_include(source "${source}" "${glitch_rows_marker}" "${glitch_rows}")
  expand_include(source "${source}" "${common_marker}" "${common}")
  string(MAKE_C_IDENTIFIER "${program}_${defines}" variant_name)
  validate_program(${variant_name} "${vertex}" "${source}")
endfunction()
foreach(mark 0 1)
  validate_variant(quivrant_sample "#define LINE_MARK ${mark}\n#define ROWS_JUMP 0\n")
endforeach()
foreach(family 0 1 2 3)
  foreach(mark 0 1 2)
    foreach(jump 0 1)
      validate_variant(quivrant_main
        "#define LINE_FAMILY ${family}\n#define LINE_MARK ${mark}\n#define ROWS_JUMP ${jump}\n")
    endforeach()
  endforeach()
endforeach()
read_shader(copy quivrant_copy.frag)
expand_include(copy "${copy}" "${common_marker}" "${common}")
validate_program(quivrant_copy "${vertex}" "${copy}")

file(WRITE "${STAMP}" "ok\n")
