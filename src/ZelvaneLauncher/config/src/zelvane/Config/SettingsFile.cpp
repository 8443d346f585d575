/*
 * Holds the TOML helpers shared by the settings files. Parsing reads the whole file into memory,
 * refuses invalid UTF-8, and keeps comments and key order. Building a file goes through
 * emptyTable, versionValue and format, then withCrLf. getTomlValue is compiled only for string,
 * bool and uint32_t.
 */
#include "SettingsFile.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "zelvane/Foundation/StringConversion.h"

namespace zelvane {

namespace {

constexpr const char* versionComment = "Version change will automatically discard client's settings.";

template <class T>
T readTomlValue(const TomlValue& table, const std::string& key)
{
    // A TOML integer is 64-bit; the cast keeps its low 32 bits, so 4294967297 reads as 1.
    if constexpr (std::is_same_v<T, uint32_t>) {
        return static_cast<uint32_t>(toml::find<toml::integer>(table, key));
    } else {
        return toml::find<T>(table, key);
    }
}

}

template <class T>
bool getTomlValue(const TomlValue& table, const std::string& key, T& out, bool catchExceptions)
{
    // With catchExceptions false, any missing key or wrong type propagates. With true, it becomes
    // a false return.
    if (!catchExceptions) {
        out = readTomlValue<T>(table, key);
        return true;
    }
    try {
        // out is assigned only after a successful read, so a failed read leaves it unchanged.
        out = readTomlValue<T>(table, key);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Explicit instantiations; any other T used by a caller fails to link.
template bool getTomlValue<std::string>(const TomlValue&, const std::string&, std::string&, bool);
template bool getTomlValue<bool>(const TomlValue&, const std::string&, bool&, bool);
template bool getTomlValue<uint32_t>(const TomlValue&, const std::string&, uint32_t&, bool);

namespace settings_file {

TomlValue parse(const std::filesystem::path& path)
{
    const std::string narrowPath = path.string();
    // Checked first, so a missing file or a folder raises the same "file open error" text.
    if (!std::filesystem::is_regular_file(std::filesystem::status(path))) {
        throw std::runtime_error("toml::parse: file open error -> " + narrowPath);
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error("toml::parse: file open error -> " + narrowPath);
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A TOML file is UTF-8. toml11 3.7 reads outside its buffer when it reports invalid UTF-8
    // inside a literal string (it places the error with an iterator into another buffer), so
    // such a file never reaches it.
    if (!isValidUtf8(text)) {
        throw std::runtime_error("toml::parse: the file is not valid UTF-8 -> " + narrowPath);
    }
    std::istringstream stream(text);
    // preserve_comments keeps the version comment, ordered_map keeps keys in file order, and
    // narrowPath names the file in syntax errors.
    return toml::parse<toml::preserve_comments, tsl::ordered_map, std::vector>(stream, narrowPath);
}

const TomlValue& table(const TomlValue& root, const std::string& name)
{
    return toml::find(root, name);
}

TomlValue emptyTable()
{
    return TomlValue(TomlValue::table_type{});
}

TomlValue versionValue(const std::string& configVersion)
{
    // The comment is attached to the value and written on the line before it as "#Version change
    // ...".
    return TomlValue(configVersion, std::vector<std::string>{versionComment});
}

std::string format(const std::string& name, TomlValue table)
{
    TomlValue root = emptyTable();
    root[name] = std::move(table);
    // No line width: the serializer would cut long strings into continued lines, and a blank
    // at a cut is dropped when the file is read again (an installation folder would change).
    return toml::format(root, std::numeric_limits<std::size_t>::max(), 17, false, false);
}

std::string withCrLf(std::string_view text)
{
    std::string result;
    // Reserves one extra byte per 16 characters as a guess at the number of line ends.
    result.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Every '\n' gets a '\r' before it, whatever precedes it. Example: "a\nb\n" becomes
        // "a\r\nb\r\n".
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

void createParentFolder(const std::filesystem::path& path, bool refuseRegularFile)
{
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has no parent to create.
    if (parent.empty()) {
        return;
    }
    const std::filesystem::file_status status = std::filesystem::status(parent);
    // A regular file at the parent path raises not_a_directory, the same error create_directories
    // would report.
    if (refuseRegularFile && std::filesystem::is_regular_file(status)) {
        throw std::filesystem::filesystem_error("create_directories", parent,
                                                std::make_error_code(std::errc::not_a_directory));
    }
    if (!std::filesystem::is_directory(status)) {
        std::filesystem::create_directories(parent);
    }
}

}

}
