# What `cmake --install` puts under the prefix: the programs and tools, their
# manual pages, the desktop entries, icons and AppStream metainfo of intro and
# appform, and the licences and notes in share/doc/kelvast.
include(GNUInstallDirs)

# Readable by all, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(KELVAST_GZIP gzip REQUIRED)

# Compressed without name or time stamp, so each build gives the same bytes.
function(kelvast_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${KELVAST_GZIP} -9nc ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()

# Programs and tools.
install(TARGETS appform intro kelvast-record kelvast-crunch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`cmake --install --strip`, the package) also drops the
# compiler's notes, as Debian's own packages do.
find_program(KELVAST_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(exe appform intro kelvast-record kelvast-crunch)
      execute_process(COMMAND ${KELVAST_OBJCOPY} --remove-section=.comment --remove-section=.note
                      \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${exe}
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Manual pages, installed compressed. intro's is in section "1kelvast"
# (file intro.1kelvast, read with `man 1kelvast intro`), since intro(1) is
# the introduction to user commands in the system's own manual.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/packaging)
# The formats' pages (section 5) are named kelvast-FORMAT.
set(KELVAST_MAN_PAGES appform.1 intro.1kelvast kelvast-record.1 kelvast-crunch.1
    kelvast-app.5 kelvast-boards.5 kelvast-screen.5 kelvast-scroll.5 kelvast-tune.5)
set(man_outputs)
foreach(page ${KELVAST_MAN_PAGES})
  kelvast_gzip(${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
  list(APPEND man_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
  string(REGEX REPLACE "^[^.]*\\.([0-9]).*$" "\\1" section ${page})
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# Desktop entries, metainfo and icons.
# AppStream screenshots are addresses, so the metainfo names the README's
# pictures only when the place they are published at is given.
set(KELVAST_SCREENSHOT_URL "" CACHE STRING
    "https address where docs/pictures is published; the AppStream metainfo then names its pictures as screenshots")
if(KELVAST_SCREENSHOT_URL AND NOT KELVAST_SCREENSHOT_URL MATCHES "^https://[^ <>&\"']+[^/ <>&\"']$")
  message(FATAL_ERROR "KELVAST_SCREENSHOT_URL must be an https address without a closing slash: ${KELVAST_SCREENSHOT_URL}")
endif()
# kelvast_screenshots(VAR PICTURE CAPTION [PICTURE CAPTION ...]): the
# <screenshots> element for the pictures, the first the default, as whole
# lines; empty without an address.
function(kelvast_screenshots var)
  set(xml "")
  if(KELVAST_SCREENSHOT_URL)
    set(type " type=\"default\"")
    set(xml "  <screenshots>\n")
    while(ARGN)
      list(POP_FRONT ARGN picture caption)
      string(APPEND xml "    <screenshot${type}>\n      <caption>${caption}</caption>\n"
             "      <image type=\"source\" width=\"640\" height=\"480\">${KELVAST_SCREENSHOT_URL}/${picture}</image>\n"
             "    </screenshot>\n")
      set(type "")
    endwhile()
    string(APPEND xml "  </screenshots>\n")
  endif()
  set(${var} "${xml}" PARENT_SCOPE)
endfunction()
kelvast_screenshots(KELVAST_SCREENSHOTS_intro intro.png "The depth picture with the bouncing scroller")
kelvast_screenshots(KELVAST_SCREENSHOTS_appform title.png "The title screen" menu.png "The menu of the four applications")
foreach(app intro appform)
  set(id org.kelvast.${app})
  set(KELVAST_SCREENSHOTS "${KELVAST_SCREENSHOTS_${app}}")
  install(FILES ${CMAKE_SOURCE_DIR}/data/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${CMAKE_SOURCE_DIR}/data/${id}.metainfo.xml ${CMAKE_BINARY_DIR}/data/${id}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/data/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 48 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}/${id}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()

# Licences, copyright, changelog and notes.
set(KELVAST_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT KELVAST_PACKAGE_VERSION)
  set(KELVAST_PACKAGE_VERSION 0.1.0)
endif()
set(KELVAST_MAINTAINER "Kelvast package maintainers <maintainers@kelvast.example>"
    CACHE STRING "Maintainer of the package, as \"Name <address>\"")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
kelvast_gzip(${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
# The README for those who installed the programs (the source tree's README.md
# is about building them).
kelvast_gzip(${CMAKE_SOURCE_DIR}/packaging/README ${CMAKE_BINARY_DIR}/packaging/README.gz)
add_custom_target(kelvast_install_data ALL
                  DEPENDS ${man_outputs} ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_BINARY_DIR}/packaging/README.gz)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
              ${CMAKE_BINARY_DIR}/packaging/README.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast/licenses RENAME MIT.txt)
# The fonts' licences (the scroller font is under the OFL, which must travel with it).
install(FILES ${CMAKE_SOURCE_DIR}/docs/licenses/OFL-1.1.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast/licenses)
# The boards the telnet service's closing screen lists (its --boards file;
# a configuration file of the package), the built-in ones to start from.
install(FILES ${CMAKE_SOURCE_DIR}/appform/art/boards.conf DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/kelvast)
# A scroll script and a tune to start from (kelvast-scroll(5), kelvast-tune(5)).
install(FILES ${CMAKE_SOURCE_DIR}/data/examples/scroll.txt ${CMAKE_SOURCE_DIR}/data/examples/song.tune
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast/examples)
# appform's screen sources, for kelvast-crunch's manual page and anyone who wants to
# look at or change a screen.
install(FILES ${CMAKE_SOURCE_DIR}/appform/art/README.md ${CMAKE_SOURCE_DIR}/appform/art/boards.conf
              ${CMAKE_SOURCE_DIR}/appform/art/title.scr ${CMAKE_SOURCE_DIR}/appform/art/menu.scr
              ${CMAKE_SOURCE_DIR}/appform/art/savebox.scr ${CMAKE_SOURCE_DIR}/appform/art/closing.scr
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast/examples/art)

# The telnet service's systemd units. The installed service names appform
# and its boards file under the prefix of the install itself (`cmake
# --install --prefix P` gives P/bin/appform), so its ExecStart is made when
# installing; a copy for the tests names the built appform. Where systemd
# looks for them: under the prefix by default; Debian 12's packages put them
# in /lib/systemd/system (packaging/debian/rules).
set(KELVAST_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units are installed")
function(kelvast_under_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
kelvast_under_prefix("${CMAKE_INSTALL_BINDIR}" kelvast_unit_bin)
kelvast_under_prefix("${CMAKE_INSTALL_SYSCONFDIR}" kelvast_unit_etc)
kelvast_under_prefix("${KELVAST_SYSTEMD_UNIT_DIR}" kelvast_unit_dir)
install(CODE "
  set(APPFORM_PATH \"${kelvast_unit_bin}/appform\")
  set(KELVAST_BOARDS_CONF \"${kelvast_unit_etc}/kelvast/boards.conf\")
  string(MD5 kelvast_unit_tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(kelvast_unit \"${CMAKE_BINARY_DIR}/dist/systemd-install/\${kelvast_unit_tag}/appform-telnet@.service\")
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet@.service.in\" \"\${kelvast_unit}\" @ONLY)
  file(INSTALL DESTINATION \"${kelvast_unit_dir}\" TYPE FILE FILES \"\${kelvast_unit}\")
")
set(APPFORM_PATH "$<TARGET_FILE:appform>")
set(KELVAST_BOARDS_CONF ${CMAKE_SOURCE_DIR}/appform/art/boards.conf)
configure_file(${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet@.service.in
               ${CMAKE_BINARY_DIR}/dist/appform-telnet@.service.genex @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dist/systemd-test/appform-telnet@.service
     INPUT ${CMAKE_BINARY_DIR}/dist/appform-telnet@.service.genex)
configure_file(${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet.socket
               ${CMAKE_BINARY_DIR}/dist/systemd-test/appform-telnet.socket COPYONLY)
install(FILES ${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet.socket DESTINATION ${KELVAST_SYSTEMD_UNIT_DIR})

# Tests of what is installed: each manual page renders without a warning, and
# an install into a scratch directory holds every file, with valid desktop
# entries and metainfo.
if(BUILD_TESTING)
  foreach(page ${KELVAST_MAN_PAGES})
    string(REGEX REPLACE "\\..*" "" name ${page})
    add_test(NAME man_${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/man_page.sh ${CMAKE_SOURCE_DIR}/man/${page})
    set_tests_properties(man_${name} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
  add_test(NAME systemd_units COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/systemd_units.sh
                                 ${CMAKE_BINARY_DIR}/dist/systemd-test ${CMAKE_BINARY_DIR})
  # Installs into a scratch prefix, as install_tree does (one install at a time).
  set_tests_properties(systemd_units PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK install_tree)
  add_test(NAME screenshots COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/screenshots.sh ${CMAKE_SOURCE_DIR})
  add_test(NAME install_tree COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/install_tree.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_tree PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK install_tree)
endif()
