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
set(KELVAST_MAN_PAGES appform.1 intro.1kelvast kelvast-record.1 kelvast-crunch.1)
set(man_outputs)
foreach(page ${KELVAST_MAN_PAGES})
  kelvast_gzip(${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
  list(APPEND man_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Desktop entries, metainfo and icons.
foreach(app intro appform)
  set(id org.kelvast.${app})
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
add_custom_target(kelvast_install_data ALL DEPENDS ${man_outputs} ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
              ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast/licenses RENAME MIT.txt)
# The fonts' licences (the scroller font is under the OFL, which must travel with it).
install(FILES ${CMAKE_SOURCE_DIR}/docs/licenses/OFL-1.1.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast/licenses)
# appform's screen sources, for kelvast-crunch's manual page and anyone who wants to
# look at or change a screen.
install(FILES ${CMAKE_SOURCE_DIR}/appform/art/README.md ${CMAKE_SOURCE_DIR}/appform/art/boards.conf
              ${CMAKE_SOURCE_DIR}/appform/art/title.scr ${CMAKE_SOURCE_DIR}/appform/art/menu.scr
              ${CMAKE_SOURCE_DIR}/appform/art/savebox.scr ${CMAKE_SOURCE_DIR}/appform/art/closing.scr
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvast/examples/art)

# The telnet service's systemd units. The installed service names appform
# under the prefix of the install itself (`cmake --install --prefix P` gives
# P/bin/appform), so its ExecStart is made when installing; a copy for the
# tests names the built appform.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(kelvast_unit_bin "${CMAKE_INSTALL_BINDIR}")
else()
  set(kelvast_unit_bin "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
install(CODE "
  set(APPFORM_PATH \"${kelvast_unit_bin}/appform\")
  string(MD5 kelvast_unit_tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(kelvast_unit \"${CMAKE_BINARY_DIR}/dist/systemd-install/\${kelvast_unit_tag}/appform-telnet@.service\")
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet@.service.in\" \"\${kelvast_unit}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE FILES \"\${kelvast_unit}\")
")
set(APPFORM_PATH "$<TARGET_FILE:appform>")
configure_file(${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet@.service.in
               ${CMAKE_BINARY_DIR}/dist/appform-telnet@.service.genex @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dist/systemd-test/appform-telnet@.service
     INPUT ${CMAKE_BINARY_DIR}/dist/appform-telnet@.service.genex)
configure_file(${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet.socket
               ${CMAKE_BINARY_DIR}/dist/systemd-test/appform-telnet.socket COPYONLY)
install(FILES ${CMAKE_SOURCE_DIR}/dist/systemd/appform-telnet.socket DESTINATION lib/systemd/system)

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
  add_test(NAME install_tree COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/install_tree.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_tree PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK install_tree)
endif()
