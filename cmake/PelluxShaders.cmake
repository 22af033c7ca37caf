# Embeds GLSL files into a generated C++ source as NUL-terminated byte arrays, so the
# library carries the very files that tools and the offline validator read.
#
#   pellux_embed_shaders(OUTPUT <file.cpp> NAMESPACE <ns> FILES <symbol>=<path> ...)
function(pellux_embed_shaders)
  cmake_parse_arguments(ARG "" "OUTPUT;NAMESPACE" "FILES" ${ARGN})
  set(deps)
  set(pairs)
  foreach(entry IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 symbol)
    list(GET parts 1 path)
    get_filename_component(path "${path}" ABSOLUTE)
    list(APPEND deps "${path}")
    list(APPEND pairs "${symbol}=${path}")
  endforeach()
  string(REPLACE ";" "|" pairs_arg "${pairs}")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${ARG_OUTPUT}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DPAIRS=${pairs_arg}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    DEPENDS ${deps} "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    COMMENT "Embedding shaders into ${ARG_OUTPUT}"
    VERBATIM)
endfunction()
