#pragma once

#include <map>
#include <string>

namespace vorel::app::serve {

// A pipeline message as the page shows it: the command line's options named
// by the page's fields ("--param height=METRES" is "the height field",
// "--ground METRES" "the ground field", "--dem FILE" "a DEM", "--out" the
// download), and every path in `paths` (the server's own folders, the
// uploads' places in memory) replaced by the name the user knows it by.
std::string inPageWords(const std::string& message, const std::map<std::string, std::string>& paths = {});

}  // namespace vorel::app::serve
