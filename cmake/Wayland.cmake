# quorvel_wayland_protocols(<target> [CODE] [CLIENT xml...] [SERVER xml...])
# Generates bindings for Wayland protocol definitions with wayland-scanner at build time.
# CLIENT: client headers, and with CODE the interface definitions compiled into <target>.
# SERVER: server headers only (the interface definitions come from a module that has CODE).
# Headers land in <build>/wayland-protocols/ as <name>-client-protocol.h and
# <name>-server-protocol.h, reachable by <target> alone.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
function(quorvel_wayland_protocols target)
  cmake_parse_arguments(W "CODE" "" "CLIENT;SERVER" ${ARGN})
  set(_out ${CMAKE_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${_out})
  set(_generated)
  foreach(_xml ${W_CLIENT})
    get_filename_component(_name ${_xml} NAME_WE)
    add_custom_command(OUTPUT ${_out}/${_name}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER} client-header ${_xml} ${_out}/${_name}-client-protocol.h
      DEPENDS ${_xml} VERBATIM)
    list(APPEND _generated ${_out}/${_name}-client-protocol.h)
    if(W_CODE)
      add_custom_command(OUTPUT ${_out}/${_name}-protocol.c
        COMMAND ${WAYLAND_SCANNER} private-code ${_xml} ${_out}/${_name}-protocol.c
        DEPENDS ${_xml} VERBATIM)
      list(APPEND _generated ${_out}/${_name}-protocol.c)
    endif()
  endforeach()
  foreach(_xml ${W_SERVER})
    get_filename_component(_name ${_xml} NAME_WE)
    add_custom_command(OUTPUT ${_out}/${_name}-server-protocol.h
      COMMAND ${WAYLAND_SCANNER} server-header ${_xml} ${_out}/${_name}-server-protocol.h
      DEPENDS ${_xml} VERBATIM)
    list(APPEND _generated ${_out}/${_name}-server-protocol.h)
  endforeach()
  target_sources(${target} PRIVATE ${_generated})
  target_include_directories(${target} PRIVATE ${_out})
endfunction()
