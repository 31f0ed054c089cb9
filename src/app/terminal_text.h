#pragma once

#include <string>

namespace velmoria {

// The text as a terminal may show it: every control character (C0, DEL and C1) and every byte
// that is no part of well-formed UTF-8 becomes "?", as ls shows names on a terminal, so that no
// file name can move the cursor, retitle the window, write the clipboard or forge a line of the
// report. Returns text itself where there is nothing to replace, else shown filled.
const std::string& shownOnTerminal(const std::string& text, std::string& shown);

}  // namespace velmoria
