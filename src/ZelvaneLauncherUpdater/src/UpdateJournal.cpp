/*
 * Turns an UpdateJournal into line-based text and reads it back. formatUpdateJournal writes the
 * header, one state line, then one line per created folder and per file, each as a kind word, a
 * space and an escaped path. parseUpdateJournal needs the header and the state as its first two
 * lines, then reads every later line as one entry. It refuses any path that could reach outside
 * the installation folder.
 */
#include "UpdateJournal.h"

#include <array>
#include <utility>

namespace zelvane {

namespace {

using State = UpdateJournal::State;

constexpr std::string_view header = "zelvane-self-update-journal 1";
// Used both to write and to read the state. A state missing here would get no state line, and
// parsing would then refuse the text.
constexpr std::array<std::pair<State, std::string_view>, 3> stateNames = {{
    {State::Copying, "copying"},
    {State::Installed, "installed"},
    {State::LaunchPending, "launch-pending"},
}};
constexpr std::string_view folderKind = "folder";
constexpr std::string_view replacedKind = "replaced";
constexpr std::string_view addedKind = "added";

// generic_string writes '/' as the separator. Doubling backslashes and writing a line end as "\n"
// keeps each path on one line, so "a\b" is written as "a\\b".
std::string escaped(const std::filesystem::path& path)
{
    std::string text;
    for (const char c : path.generic_string()) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
    return text;
}

// Reverses escaped. A trailing lone backslash, or one followed by anything but a backslash or 'n'
// (as in "bad\escape"), makes the text unreadable.
std::optional<std::string> unescaped(std::string_view text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
        } else if (++i < text.size() && (text[i] == '\\' || text[i] == 'n')) {
            plain += text[i] == 'n' ? '\n' : '\\';
        } else {
            return std::nullopt;
        }
    }
    return plain;
}

// A journal names nothing outside the installation folder, whatever is written in it.
std::optional<std::filesystem::path> relativePath(std::string_view text)
{
    const auto plain = unescaped(text);
    if (!plain || plain->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*plain);
    if (path.is_absolute()) {
        return std::nullopt;
    }
    // Empty, ".", ".." and absolute paths are refused, so "sub/../../outside.txt" and "./sub" both
    // fail.
    for (const auto& element : path) {
        if (element == ".." || element == "." || element.empty()) {
            return std::nullopt;
        }
    }
    return path;
}

// A trailing '\n' adds no empty last line. A blank line in the middle has no space, so parsing
// refuses it.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::optional<State> stateNamed(std::string_view name)
{
    for (const auto& [state, stateName] : stateNames) {
        if (stateName == name) {
            return state;
        }
    }
    return std::nullopt;
}

bool addEntry(UpdateJournal& journal, std::string_view kind, const std::filesystem::path& path)
{
    if (kind == folderKind) {
        journal.createdFolders.push_back(path);
    } else if (kind == replacedKind || kind == addedKind) {
        journal.files.push_back({path, kind == replacedKind});
    } else {
        return false;
    }
    return true;
}

}

std::string formatUpdateJournal(const UpdateJournal& journal)
{
    std::string text = std::string(header) + "\n";
    for (const auto& [state, name] : stateNames) {
        if (state == journal.state) {
            text += "state " + std::string(name) + "\n";
        }
    }
    for (const auto& folder : journal.createdFolders) {
        text += std::string(folderKind) + " " + escaped(folder) + "\n";
    }
    for (const auto& file : journal.files) {
        text += std::string(file.replacesExisting ? replacedKind : addedKind) + " " + escaped(file.path) + "\n";
    }
    return text;
}

std::optional<UpdateJournal> parseUpdateJournal(std::string_view text)
{
    const auto lines = linesOf(text);
    constexpr std::string_view statePrefix = "state ";
    // Empty text gives no lines and is refused here.
    if (lines.size() < 2 || lines[0] != header || !lines[1].starts_with(statePrefix)) {
        return std::nullopt;
    }
    UpdateJournal journal;
    const auto state = stateNamed(lines[1].substr(statePrefix.size()));
    if (!state) {
        return std::nullopt;
    }
    journal.state = *state;
    for (size_t i = 2; i < lines.size(); ++i) {
        const auto space = lines[i].find(' ');
        // Only the first space ends the kind word, so a path may itself hold spaces.
        const auto path = space == std::string_view::npos ? std::nullopt : relativePath(lines[i].substr(space + 1));
        if (!path || !addEntry(journal, lines[i].substr(0, space), *path)) {
            return std::nullopt;
        }
    }
    return journal;
}

}
