# Maker's settings of the built-in configuration; override with -D<name>=<value>.
set(QUORVEL_BUNDLE_ID "app.quorvel.desktop" CACHE STRING "Reverse-domain application identifier")
# The class part of the windows' WM_CLASS (and the desktop entry's StartupWMClass): fixed.
set(QUORVEL_WM_CLASS "Quorvel" CACHE INTERNAL "")
set(QUORVEL_VERSION "2.2.0" CACHE STRING "Version the program reports and updates from")
set(QUORVEL_UPDATE_HOST "quorvel.app" CACHE STRING "Host of the HTTPS update endpoint")
# Absolute path of an extra CA bundle the updater trusts (a local test server); empty: system CAs
set(QUORVEL_UPDATE_CA "" CACHE STRING "Extra CA file trusted by the updater")
include(${CMAKE_SOURCE_DIR}/config/site.cmake)
# base64 of the minisign public-key file whose secret half signs the update archives
set(QUORVEL_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTFEOUMzMjE0MTEwOTM3NQpSV1Ixa3hCQkljUFpVVytJZDFoRnhIZjVvakNELytiQWxrK3BDUGFDMzVpL250eUtYdWV2Mm5DNAo="
  CACHE STRING "Update archive verification key")

configure_file(${CMAKE_SOURCE_DIR}/config/build_settings.hpp.in
  ${CMAKE_BINARY_DIR}/generated/config/build_settings.hpp @ONLY)

# The icon, compiled in as PNG bytes: the default window icon (32 x 32) first, then the larger
# sizes that window managers and task bars ask for.
set(_icon_sizes 32x32 128x128 256x256)
string(REPLACE ";" "," _icon_list "${_icon_sizes}")
set(_icon_files "")
foreach(_s ${_icon_sizes})
  list(APPEND _icon_files ${CMAKE_SOURCE_DIR}/config/icons/${_s}.png)
endforeach()
set(_icon_cpp ${CMAKE_BINARY_DIR}/generated/config/default_icon.cpp)
add_custom_command(OUTPUT ${_icon_cpp}
  COMMAND ${CMAKE_COMMAND} -DSIZES=${_icon_list} -DDIR=${CMAKE_SOURCE_DIR}/config/icons
          -DOUT=${_icon_cpp} -P ${CMAKE_SOURCE_DIR}/config/embed_icon.cmake
  DEPENDS ${_icon_files} ${CMAKE_SOURCE_DIR}/config/embed_icon.cmake
  COMMENT "Embedding the window icons")
target_sources(quorvel_config PRIVATE ${_icon_cpp})
# The generated header config/build_settings.hpp.
target_include_directories(quorvel_config PUBLIC ${CMAKE_BINARY_DIR}/generated)
