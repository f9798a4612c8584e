# Install layout and the Debian package.
#
#   bin/                      tavrin, tavrin-cli, vphone
#   lib/tavrin/               the stand-in stack libraries, private to the
#                             programs (platform/Library finds them relative
#                             to bin/); they report no stack unless a radio
#                             world file is named, so a real machine shows
#                             only its real radios
#   share/applications/       tavrin.desktop, tavrin-zuvozivi.desktop
#   share/icons/hicolor/scalable/apps/tavrin.svg
#   share/mime/packages/      tavrin-phone.xml
#   share/metainfo/           the AppStream component
#   share/man/man1/           tavrin-cli.1, vphone.1
#
# The private folder is lib/tavrin/ under the prefix on every architecture
# (the programs look for it next to their own bin/), not the multiarch
# library folder.
include(GNUInstallDirs)

set(TAVRIN_APP_ID io.github.tavrin.Tavrin)
set(TAVRIN_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS tavrin-cli vphone RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tavrin)
  install(TARGETS tavrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${TAVRIN_PACKAGING}/tavrin.desktop ${TAVRIN_PACKAGING}/tavrin-zuvozivi.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/ui/images/app.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tavrin.svg)
  install(FILES ${PROJECT_SOURCE_DIR}/app/mime/tavrin-phone.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  configure_file(${TAVRIN_PACKAGING}/${TAVRIN_APP_ID}.metainfo.xml
    ${CMAKE_BINARY_DIR}/packaging/${TAVRIN_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${TAVRIN_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The working stand-ins only: the copies in stacks/broken/ exist for tests.
foreach(target IN LISTS TAVRIN_STANDIN_TARGETS)
  if(NOT target MATCHES "_broken$")
    install(TARGETS ${target} LIBRARY DESTINATION lib/tavrin)
  endif()
endforeach()

foreach(page tavrin-cli.1 vphone.1)
  configure_file(${TAVRIN_PACKAGING}/man/${page} ${CMAKE_BINARY_DIR}/packaging/man/${page} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# ---- Debian package (cpack -G DEB) -----------------------------------------
set(TAVRIN_PACKAGE_MAINTAINER "Tavrin developers <tavrin@users.noreply.github.com>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrin developers")
set(CPACK_PACKAGE_CONTACT ${TAVRIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fill mobile phones with content over Bluetooth")
# The summary above is the first line of the package's description; this is
# the rest (cpack wraps it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tavrin browses a phone resource site, downloads \
ringtones, pictures, Java games, themes, e-books and notes over HTTP, HTTPS and FTP, and \
sends them to a phone by OBEX Object Push over Bluetooth or copies them to the phone's USB \
drive. It comes with tavrin-cli, a command-line front end, and vphone, a virtual phone for \
tests and demonstrations.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The CJK font draws the Chinese texts; xdg-utils opens files and addresses.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils, shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bluez, bluez-obexd")
set(CPACK_STRIP_FILES ON)
find_program(TAVRIN_DPKG dpkg)
if(TAVRIN_DPKG)
  execute_process(COMMAND ${TAVRIN_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
include(CPack)
