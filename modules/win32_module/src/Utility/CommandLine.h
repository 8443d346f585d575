#pragma once

#include <string>
#include <vector>

namespace zelvane {

// Splits what follows the program name on a Windows command line into
// arguments, by the rules CommandLineToArgvW follows: spaces and tabs separate
// arguments outside double quotes; 2n backslashes before a double quote give n
// backslashes and the quote opens or closes quoting; 2n+1 backslashes before a
// double quote give n backslashes and a literal quote; backslashes before
// anything else stay as they are; inside quotes, "" is one literal quote.
std::vector<std::string> splitCommandLineArguments(const std::string& arguments);

}
