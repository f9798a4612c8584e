# Install layout and the Debian package.
#
#   bin/                      tavrin, tavrin-cli, vphone
#   lib/tavrin/stacks/        the stand-in stack libraries, private to the
#                             programs (platform/Library finds them relative
#                             to bin/); they report no stack unless a radio
#                             world file is named, so a real machine shows
#                             only its real radios
#   share/applications/       tavrin.desktop, tavrin-zuvozivi.desktop
#   share/icons/hicolor/scalable/apps/tavrin.svg
#   share/mime/packages/      tavrin-phone.xml
#   share/metainfo/           the AppStream component
#   share/man/man1/           tavrin.1, tavrin-cli.1, vphone.1
#   share/doc/tavrin/         copyright, changelog.gz
#
# The private folder is lib/tavrin/stacks/ under the prefix on every
# architecture (the programs look for it next to their own bin/), not the
# multiarch library folder. One level below lib/tavrin/, so that the package
# gets no maintainer scripts that run ldconfig: these libraries are loaded
# by path only and the linker's cache has no business with them.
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
    install(TARGETS ${target} LIBRARY DESTINATION lib/tavrin/stacks)
  endif()
endforeach()

# Man pages go in compressed, as man-db and Debian expect (-n: no name or
# time stamp inside, so the bytes depend on the text only).
find_program(TAVRIN_GZIP gzip REQUIRED)
set(man_pages "")
foreach(page tavrin.1 tavrin-cli.1 vphone.1)
  set(text ${CMAKE_BINARY_DIR}/packaging/man/${page})
  configure_file(${TAVRIN_PACKAGING}/man/${page} ${text} @ONLY)
  add_custom_command(OUTPUT ${text}.gz
    COMMAND ${TAVRIN_GZIP} -9 -n -c ${text} > ${text}.gz
    DEPENDS ${text} VERBATIM)
  list(APPEND man_pages ${text}.gz)
endforeach()
# The package's changelog, compressed the same way.
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${TAVRIN_PACKAGING}/debian/changelog ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${TAVRIN_GZIP} -9 -n -c ${changelog} > ${changelog}.gz
  DEPENDS ${changelog} VERBATIM)
add_custom_target(tavrin_man_pages ALL DEPENDS ${man_pages} ${changelog}.gz)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A native package's copyright and changelog (Debian policy 12.5, 12.7).
install(FILES ${TAVRIN_PACKAGING}/debian/copyright ${changelog}.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrin)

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
# the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tavrin browses a phone resource site, downloads ringtones, pictures, Java\n"
  "games, themes, e-books and notes over HTTP, HTTPS and FTP, and sends them\n"
  "to a phone by OBEX Object Push over Bluetooth or copies them to the phone's\n"
  "USB drive. It comes with tavrin-cli, a command-line front end, and vphone,\n"
  "a virtual phone for tests and demonstrations.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The CJK font draws the Chinese texts, Qt's translations the Chinese texts
# of its own dialogs; xdg-utils opens files and addresses; the MIME and
# desktop databases take our MIME package and the scheme handler.
# Without bluetoothd and obexd no real phone receives a file: recommended,
# so a plain install brings them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n, xdg-utils, shared-mime-info, desktop-file-utils, bluez, bluez-obexd")
set(CPACK_STRIP_FILES ON)
find_program(TAVRIN_DPKG dpkg)
if(TAVRIN_DPKG)
  execute_process(COMMAND ${TAVRIN_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
include(CPack)
