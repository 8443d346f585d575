#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvane::sentry {

// The forms in which the user's home folder appears in paths: $HOME (or the password
// database's entry without it) and, where a link leads there, the folder it leads to. Empty
// when there is no home folder or it is the root, which every path would match.
std::vector<std::string> homeFolderForms();

// `text` with every path that starts at one of the home folder forms starting at "~" instead;
// a longer name ("/home/ada2" for "/home/ada") is left as it is.
std::string withoutHomeFolder(std::string_view text, const std::vector<std::string>& homeForms);

// Every string in `value`, however deep, without the home folder.
void hideHomeFolder(nlohmann::json& value, const std::vector<std::string>& homeForms);

}
