# The built-in picture is generated at build time by tools/picgen.
set(intro_picture ${CMAKE_CURRENT_BINARY_DIR}/picture.cpp)
add_custom_command(
  OUTPUT ${intro_picture}
  COMMAND picgen ${intro_picture}
  DEPENDS picgen
  COMMENT "Generating the intro's picture"
  VERBATIM)
target_sources(intro_core PRIVATE ${intro_picture})
