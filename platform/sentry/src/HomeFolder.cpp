#include "HomeFolder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace zelvane::sentry {

namespace {

std::string homeFromEnvironmentOrPasswordDatabase()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// A character that continues a file name: the home folder form ends only before another one.
bool continuesName(char character)
{
    const auto byte = static_cast<unsigned char>(character);
    return std::isalnum(byte) != 0 || byte >= 0x80 || character == '_' || character == '-' || character == '.';
}

}

std::vector<std::string> homeFolderForms()
{
    const std::string home = withoutTrailingSlashes(homeFromEnvironmentOrPasswordDatabase());
    if (home.empty() || home == "/") {
        return {};
    }
    std::vector<std::string> forms{home};
    std::error_code error;
    const std::string resolved = withoutTrailingSlashes(std::filesystem::canonical(home, error).string());
    if (!error && resolved != "/" && resolved != home) {
        forms.push_back(resolved);
    }
    // The longest first, so that a form inside another never cuts a longer match short.
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return forms;
}

std::string withoutHomeFolder(std::string_view text, const std::vector<std::string>& homeForms)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const bool startsPath = i == 0 || !continuesName(text[i - 1]);
        const auto form = std::find_if(homeForms.begin(), homeForms.end(), [&](const std::string& home) {
            const std::size_t end = i + home.size();
            return startsPath && text.substr(i, home.size()) == home && (end == text.size() || !continuesName(text[end]));
        });
        if (form != homeForms.end()) {
            result += '~';
            i += form->size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

void hideHomeFolder(nlohmann::json& value, const std::vector<std::string>& homeForms)
{
    if (value.is_string()) {
        value = withoutHomeFolder(value.get_ref<const std::string&>(), homeForms);
    } else if (value.is_structured()) {
        for (auto& member : value) {
            hideHomeFolder(member, homeForms);
        }
    }
}

}
