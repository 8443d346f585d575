/*
 * Splits a command-line tail into arguments. splitCommandLineArguments skips runs of spaces and
 * tabs and passes its position by reference to readArgument, which consumes one argument and stops
 * on the next unquoted separator or the end. Quoting state lasts only within one argument.
 */
#include "CommandLine.h"

namespace zelvane {
namespace {

bool isSeparator(char c)
{
    return c == ' ' || c == '\t';
}

// Reads the argument that starts at `position` and moves past it.
std::string readArgument(const std::string& text, size_t& position)
{
    std::string argument;
    bool quoted = false;
    while (position < text.size() && (quoted || !isSeparator(text[position]))) {
        const char c = text[position];
        if (c == '\\') {
            const size_t end = text.find_first_not_of('\\', position);
            // If only backslashes remain, count runs to the end of the text. Three backslashes
            // then a quote give one backslash and a literal quote; four give two backslashes, and
            // the quote toggles quoting.
            const size_t count = (end == std::string::npos ? text.size() : end) - position;
            position += count;
            if (position < text.size() && text[position] == '"') {
                argument.append(count / 2, '\\');
                if (count % 2 == 1) {
                    argument.push_back('"');
                    ++position;
                }
            } else {
                argument.append(count, '\\');
            }
        } else if (c == '"') {
            if (quoted && position + 1 < text.size() && text[position + 1] == '"') {
                argument.push_back('"');
                position += 2;
            } else {
                quoted = !quoted;
                ++position;
            }
        } else {
            argument.push_back(c);
            ++position;
        }
    }
    return argument;
}

}

std::vector<std::string> splitCommandLineArguments(const std::string& arguments)
{
    std::vector<std::string> result;
    size_t position = 0;
    while (true) {
        while (position < arguments.size() && isSeparator(arguments[position])) {
            ++position;
        }
        // Empty input, or input of only separators, yields an empty vector.
        if (position == arguments.size()) {
            return result;
        }
        result.push_back(readArgument(arguments, position));
    }
}

}
