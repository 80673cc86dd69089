# `cmake --install <build> [--prefix P]` puts the user's bundle in place (default prefix ~/.local):
#   P/opt/quorvel/            the program, its web-process module and the bundle marker (the
#                             folder the updater replaces)
#   P/share/applications/     the desktop entry, whose command is the bundle's program
#   P/share/icons/hicolor/    the icons the desktop entry names
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()
set(QUORVEL_BUNDLE_DIR "opt/quorvel")

# Installed programs are stripped (`cmake --install` as `--strip`); the build folder's copies
# keep their debug information.
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()")
install(TARGETS quorvel RUNTIME DESTINATION ${QUORVEL_BUNDLE_DIR})
install(TARGETS quorvel_web_process LIBRARY DESTINATION ${QUORVEL_BUNDLE_DIR}/web-process)
install(FILES ${CMAKE_SOURCE_DIR}/config/desktop/bundle-marker DESTINATION ${QUORVEL_BUNDLE_DIR}
  RENAME .quorvel-bundle)
foreach(size 32x32 128x128 256x256)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${size}.png
    DESTINATION share/icons/hicolor/${size}/apps RENAME ${QUORVEL_BUNDLE_ID}.png)
endforeach()
install(CODE "
  set(QUORVEL_BUNDLE_ID [[${QUORVEL_BUNDLE_ID}]])
  set(QUORVEL_WM_CLASS [[${QUORVEL_WM_CLASS}]])
  set(QUORVEL_BUNDLE_DIR [[${QUORVEL_BUNDLE_DIR}]])
  set(QUORVEL_DESKTOP_TEMPLATE [[${CMAKE_SOURCE_DIR}/config/desktop/quorvel.desktop.in]])
  include([[${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake]])")
