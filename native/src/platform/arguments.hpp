#pragma once

#include <string>
#include <vector>

namespace oriel::platform {

// The program's command-line arguments as UTF-8, the program name first. On
// Windows argv comes through the ANSI code page, which loses every character
// it lacks (a Chinese folder name on most systems), so the UTF-16 command line
// is read instead; elsewhere argv is already the bytes as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace oriel::platform
