# Runs at install time: writes the desktop entry with the installed program's absolute path.
cmake_path(SET _program NORMALIZE "${CMAKE_INSTALL_PREFIX}/${QUORVEL_BUNDLE_DIR}/quorvel")
# A quoted Exec argument escapes " ` $ \ with a backslash; the entry's string form doubles
# every backslash; a literal % is %%.
set(_arg "${_program}")
string(REPLACE "\\" "\\\\" _arg "${_arg}")
foreach(c "\"" "`" "$")
  string(REPLACE "${c}" "\\${c}" _arg "${_arg}")
endforeach()
string(REPLACE "\\" "\\\\" _arg "${_arg}")
string(REPLACE "%" "%%" _arg "${_arg}")
set(EXEC "\"${_arg}\"")
string(REPLACE "\\" "\\\\" TRY_EXEC "${_program}")
set(QUORVEL_DESCRIPTION "A smart clipboard manager")
set(_out "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${QUORVEL_BUNDLE_ID}.desktop")
configure_file("${QUORVEL_DESKTOP_TEMPLATE}" "${_out}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_out}")
message(STATUS "Installing: ${_out}")
