#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

// Helpers shared by the fuzz targets.
namespace zelvane::fuzz {

inline std::string textOf(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The input as UTF-16 code units (little-endian byte pairs), as page script hands text to the
// native objects; a last odd byte is left out. Lone surrogates are kept.
inline std::u16string utf16Of(const uint8_t* data, size_t size)
{
    std::u16string units;
    units.reserve(size / 2);
    for (size_t at = 0; at + 1 < size; at += 2) {
        units.push_back(static_cast<char16_t>(data[at] | data[at + 1] << 8));
    }
    return units;
}

// Stops the run as a finding when a property that must hold for every input does not.
inline void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A settings file of the given name in a folder of its own, rewritten with every input, for
// the readers that take a path. The folder is removed when the fuzzer ends normally.
class SettingsFileInput {
public:
    explicit SettingsFileInput(const std::string& name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvane-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        file = folder / name;
    }
    ~SettingsFileInput()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    SettingsFileInput(const SettingsFileInput&) = delete;
    SettingsFileInput& operator=(const SettingsFileInput&) = delete;

    const std::filesystem::path& write(const uint8_t* data, size_t size)
    {
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return file;
    }

    std::filesystem::path folder;
    std::filesystem::path file;
};

// Loads the input as a settings file; the reader's errors are answers, not findings.
template <class Config>
void loadSettingsFile(SettingsFileInput& input, const uint8_t* data, size_t size)
{
    Config config;
    try {
        config.loadFromFile(input.write(data, size));
    } catch (const std::exception&) {
    }
}

// Reads the input as a record's JSON form; what was read must be written and read back unchanged.
template <class Record>
void readJsonForm(const uint8_t* data, size_t size)
{
    try {
        Record record;
        from_json(nlohmann::json::parse(textOf(data, size)), record);
        require(nlohmann::json(nlohmann::json(record).template get<Record>()) == nlohmann::json(record));
    } catch (const nlohmann::json::exception&) {
    }
}

}
