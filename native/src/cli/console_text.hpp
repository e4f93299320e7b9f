#pragma once

#include <string>
#include <string_view>

namespace oriel::cli {

// A board's console output made safe for a terminal as it arrives, in pieces
// that may cut a character or a CR LF in two: line feeds stay lines (a CR
// before one is dropped), other controls are written out as `check` writes
// them (\xHH, \u00HH), and a byte that is no part of a UTF-8 character is
// written out as \xHH.
class ConsoleText {
public:
    std::string feed(std::string_view bytes);
    // What is still held back at the end: an unfinished character, a last CR.
    std::string finish();

private:
    std::string held_;
};

}  // namespace oriel::cli
