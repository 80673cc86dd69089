# cmake -DIN=<png> -DOUT=<cpp> -P embed_icon.cmake: the icon's bytes as a C++ array.
file(READ ${IN} _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE ${OUT} "// Generated from config/icons/32x32.png.\n#include <cstddef>\n"
  "namespace config {\nextern const unsigned char kDefaultIconPng[] = {${_bytes}};\n"
  "extern const std::size_t kDefaultIconPngSize = sizeof(kDefaultIconPng);\n}\n")
