# cmake -DSIZES=<32x32,128x128,...> -DDIR=<icons folder> -DOUT=<cpp> -P embed_icon.cmake:
# the icon's PNG files as C++ arrays, in the order given (config/embedded_icons.hpp).
string(REPLACE "," ";" _sizes "${SIZES}")
set(_arrays "")
set(_table "")
set(_n 0)
foreach(_size ${_sizes})
  file(READ ${DIR}/${_size}.png _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _arrays "const unsigned char kIcon${_n}[] = {${_bytes}};\n")
  string(APPEND _table "{kIcon${_n}, sizeof(kIcon${_n})},")
  math(EXPR _n "${_n} + 1")
endforeach()
file(WRITE ${OUT} "// Generated from config/icons/.\n#include \"config/embedded_icons.hpp\"\n"
  "namespace config {\nnamespace {\n${_arrays}}  // namespace\n"
  "extern const EmbeddedPng kIconPngs[] = {${_table}};\n"
  "extern const std::size_t kIconPngCount = ${_n};\n}  // namespace config\n")
