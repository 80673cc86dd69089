# `cmake --install <build> [--prefix P]` puts the program in place (default prefix ~/.local):
#   P/opt/quorvel/            the program, its web-process module and the bundle marker (the
#                             folder the updater replaces; QUORVEL_BUNDLE_DIR, the Debian
#                             package's is lib/quorvel)
#   P/bin/quorvel             a link to the program, the command that key bindings run
#   P/share/applications/     the desktop entry, whose command is the bundle's program
#   P/share/icons/hicolor/    the icons the desktop entry names, at every size and scalable
#   P/share/metainfo/         the AppStream description that software centres read
#   P/share/man/man1/         the manual page quorvel.1
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()
set(QUORVEL_BUNDLE_DIR "opt/quorvel" CACHE STRING "Folder of the program under the install prefix")

# Installed programs are stripped (`cmake --install` as `--strip`); the build folder's copies
# keep their debug information.
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()")
install(TARGETS quorvel RUNTIME DESTINATION ${QUORVEL_BUNDLE_DIR})
install(TARGETS quorvel_web_process LIBRARY DESTINATION ${QUORVEL_BUNDLE_DIR}/web-process)
install(FILES ${CMAKE_SOURCE_DIR}/config/desktop/bundle-marker DESTINATION ${QUORVEL_BUNDLE_DIR}
  RENAME .quorvel-bundle)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${QUORVEL_BUNDLE_DIR}/quorvel \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quorvel\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quorvel\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quorvel\")")
foreach(size 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${size}.png
    DESTINATION share/icons/hicolor/${size}/apps RENAME ${QUORVEL_BUNDLE_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/config/icons/scalable.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUORVEL_BUNDLE_ID}.svg)
string(TIMESTAMP QUORVEL_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/config/desktop/quorvel.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/generated/desktop/${QUORVEL_BUNDLE_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/desktop/${QUORVEL_BUNDLE_ID}.metainfo.xml DESTINATION share/metainfo)
configure_file(${CMAKE_SOURCE_DIR}/config/desktop/quorvel.1.in ${CMAKE_BINARY_DIR}/generated/desktop/quorvel.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/desktop/quorvel.1 DESTINATION share/man/man1)
install(CODE "
  set(QUORVEL_BUNDLE_ID [[${QUORVEL_BUNDLE_ID}]])
  set(QUORVEL_WM_CLASS [[${QUORVEL_WM_CLASS}]])
  set(QUORVEL_BUNDLE_DIR [[${QUORVEL_BUNDLE_DIR}]])
  set(QUORVEL_DESKTOP_TEMPLATE [[${CMAKE_SOURCE_DIR}/config/desktop/quorvel.desktop.in]])
  include([[${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake]])")
