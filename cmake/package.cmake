# A Debian package of what cmake/install.cmake installs, by CPack:
#   cmake --build BUILD --target package   (or scripts/package)
# Runtime dependencies come from dpkg-shlibdeps; the copyright file and the
# changelog are installed by install.cmake into share/doc/kelvast.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvast)
set(CPACK_PACKAGE_VERSION ${KELVAST_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${KELVAST_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVAST_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recruiting package of the Kelvast art group")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The recruiting package of the Kelvast art group, re-created for Linux:
appform, an application generator that runs in the terminal and saves the
answers of four application forms as text files, and intro, a full-screen
presentation with a bouncing scroller over a random-dot depth picture in a
window. Both run on a small virtual PC of their own.
.
Also included: kelvast-record, which runs either program headless in virtual time and
saves pictures (PNG), videos with the sound (MP4, WebM), animated GIFs, the
sound (WAV), text screens (UTF-8 text, ANSI art) and appform's terminal
session as a cast, and kelvast-crunch, which shows and crunches appform's text
screens.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Control files (md5sums, scripts) with the permissions dpkg and lintian expect.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
