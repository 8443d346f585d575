#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zelvane::sentry {

// Sets HOME for the life of the object, then puts back what was there.
class HomeVariable {
public:
    explicit HomeVariable(const std::string& value)
    {
        if (const char* old = std::getenv("HOME")) {
            saved = old;
        }
        setenv("HOME", value.c_str(), 1);
    }
    ~HomeVariable()
    {
        if (saved) {
            setenv("HOME", saved->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> saved;
};

}
