/*
 * Builds the environment and the pointer arrays that posix_spawn takes, from strings the caller
 * keeps alive.
 */
#include "SpawnArguments.h"

extern char** environ;

namespace zelvane::testing {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // An entry is dropped when its name, the text before the first '=', is overridden, so each
        // overridden name appears once, with its new value.
        if (!overrides.contains(text.substr(0, text.find('=')))) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}
