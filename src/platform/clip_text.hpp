#pragma once
// Text encodings met on X11 and Wayland clipboards, and text/uri-list parsing.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ISO 8859-1 (the STRING target) to UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
// UTF-8 to ISO 8859-1; characters outside it and invalid sequences become '?'.
std::string utf8_to_latin1(std::string_view utf8);

// Local paths of the file:// URIs (empty host or "localhost") in a text/uri-list, in order,
// percent-decoded. Comments, other schemes and malformed URIs are left out.
std::vector<std::string> parse_uri_list(std::string_view list);

}  // namespace platform
