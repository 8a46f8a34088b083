# The four built-in screens, crunched from their sources here at build time.
set(art_dir ${CMAKE_CURRENT_LIST_DIR})
set(art_sources ${art_dir}/title.scr ${art_dir}/menu.scr ${art_dir}/savebox.scr ${art_dir}/closing.scr)
set(screens_cpp ${CMAKE_CURRENT_BINARY_DIR}/screens_data.cpp)
add_custom_command(
  OUTPUT ${screens_cpp}
  COMMAND kelvast-crunch --settings ${art_dir}/boards.conf --out ${screens_cpp}
          Title=${art_dir}/title.scr Menu=${art_dir}/menu.scr
          SaveBox=${art_dir}/savebox.scr Closing=${art_dir}/closing.scr
  DEPENDS kelvast-crunch ${art_sources} ${art_dir}/boards.conf
  COMMENT "Crunching the built-in screens"
  VERBATIM)
target_sources(appform_core PRIVATE ${screens_cpp})
