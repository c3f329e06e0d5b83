# Install rules and packages: `cmake --install` and the Debian package on Linux, the zip archive
# and the installer for Windows. Included once every target exists; the version everywhere is
# PROJECT_VERSION.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME cliptidy)
set(CPACK_PACKAGE_VENDOR "cliptidy developers")
set(CLIPTIDY_PACKAGE_CONTACT "cliptidy developers <dev@cliptidy.invalid>" CACHE STRING
    "Maintainer of the packages, as name <address>")
set(CPACK_PACKAGE_CONTACT "${CLIPTIDY_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sort the lines on the clipboard and drop blanks and repeats")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # cliptidy-<version>-win32.zip (win64 likewise): the executable and two short texts with
  # Windows line ends, unpacked straight into the folder the user picks.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS cliptidy RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

  # cliptidy-<version>-win32.exe (win64 likewise): the same files installed for the current
  # user, with a Start-menu shortcut that carries the key, by the project's own NSIS template
  # (packaging/windows/NSIS.template.in): CPack's stock one installs for all users.
  list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
  # One folder and one Apps entry whatever the version, so a new version replaces the old.
  set(CPACK_PACKAGE_INSTALL_DIRECTORY cliptidy)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY cliptidy)
  set(CPACK_NSIS_PACKAGE_NAME cliptidy)
  set(CPACK_NSIS_DISPLAY_NAME cliptidy)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/platform/win32/cliptidy.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/platform/win32/cliptidy.ico)
  set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
  set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -WX)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE CPACK_NSIS_CLIPTIDY_COPYRIGHT REGEX "^Copyright ")
  # The stub of the program's own architecture, so the installer runs where the program does.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_NSIS_CLIPTIDY_TARGET amd64-unicode)
  else()
    set(CPACK_NSIS_CLIPTIDY_TARGET x86-unicode)
  endif()
  include(CPack)
  return()
endif()

configure_file(${PROJECT_SOURCE_DIR}/doc/cliptidy.1.in cliptidy.1 @ONLY)

# `cmake --install`: the program, its manual page, and the README and licence as they are.
install(TARGETS cliptidy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The plug-ins the program opens at run time, in its private folder: ICU's (platform/icu),
# Wayland's (platform/wayland) and X11's COMPOUND_TEXT decoding (platform/x11).
install(TARGETS cliptidy_icu_plugin cliptidy_wayland_plugin cliptidy_x11_text_plugin
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/cliptidy COMPONENT program)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cliptidy.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)

# The Debian package holds the documentation as Debian wants it: the page and the changelog
# compressed, the licence inside the machine-readable copyright file.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(CLIPTIDY_LICENSE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in changelog @ONLY)

add_custom_command(
  OUTPUT cliptidy.1.gz changelog.gz
  COMMAND gzip -9nkf cliptidy.1 changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/cliptidy.1 ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_target(cliptidy_debian_docs ALL
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/cliptidy.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cliptidy.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_BINARY_DIR}/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

# cliptidy_<version>_amd64.deb: one package of the program, its ICU plug-in and its Debian
# documentation, with the libraries they need found by dpkg-shlibdeps, and libsystemd0, whose sd-bus the failure report
# opens at run time to show its desktop notification (dpkg-shlibdeps cannot see that).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libsystemd0)
set(CPACK_PACKAGE_DESCRIPTION "cliptidy tidies the list of lines on the clipboard. Bound to a
shortcut key, it takes the clipboard's text, trims blanks and control bytes
at each line's ends, drops empty lines, sorts the lines in the locale's order
ignoring letter case, drops repeated neighbours and puts the result back.

It works on X11 and, where the compositor offers data control, on Wayland
(KDE Plasma, Sway, Hyprland). After the run a background process keeps the
text on the clipboard unless a clipboard manager takes it; a text that a
password manager marked as secret is taken off the clipboard 10 seconds
after the write, as the password manager would have done.")
include(CPack)
