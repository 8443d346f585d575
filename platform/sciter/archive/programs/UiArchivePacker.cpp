// ui_archive_packer <folder> <archive-file> [--embed <source-file> <symbol>]
// Packs the interface folder into an archive file. --embed also writes a C++ source that
// defines the archive as `const unsigned char <symbol>[]` and `std::size_t <symbol>Size`.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ArchiveFormat.h"
#include "sciter/Archive.h"
#include "sciter/ArchivePacker.h"
#include "zelvane/FileSystem/AtomicFile.h"

namespace fs = std::filesystem;
using namespace zelvane::sciter;

namespace {

// Printed whenever the arguments do not give exactly a folder and an archive file.
constexpr const char* Usage =
    "usage: ui_archive_packer <folder> <archive-file> [--embed <source-file> <symbol>]";

// Filled by parseOptions; source is set only when --embed is given, and symbol is checked only
// then.
struct Options {
    fs::path folder;
    fs::path archive;
    std::optional<fs::path> source;
    std::string symbol;
};

// True for a nonempty run of ASCII letters, digits and underscores that does not start with a
// digit, so "ui_1" passes while "1ui" and "ui-1" fail; this lets the symbol be written straight
// into the generated source.
bool isIdentifier(const std::string& name)
{
    const auto isWordCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    return !name.empty() && !(name[0] >= '0' && name[0] <= '9') && std::all_of(name.begin(), name.end(), isWordCharacter);
}

// Every helper in this file returns an empty string on success and the message on failure. An
// --embed with fewer than two words after it is kept as a positional argument, so "in out --embed
// x" gives four positionals and the usage text; a repeated --embed keeps the last pair.
std::string parseOptions(const std::vector<std::string>& arguments, Options& options)
{
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--embed" && i + 2 < arguments.size()) {
            options.source = arguments[i + 1];
            options.symbol = arguments[i + 2];
            i += 2;
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 2) {
        return Usage;
    }
    if (options.source && !isIdentifier(options.symbol)) {
        return "the symbol \"" + options.symbol + "\" is not a C++ identifier";
    }
    options.folder = positional[0];
    options.archive = positional[1];
    return {};
}

std::string quoted(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

std::string readContent(const fs::path& file, std::vector<std::byte>& content)
{
    std::error_code error;
    // The size is checked before reading so an oversized file is refused without loading it; when
    // file_size fails, the error guard skips this check and the open or read below reports the
    // problem.
    if (fs::file_size(file, error) > format::MostBytes && !error) {
        return quoted(file) + " is larger than the 4 GiB that a member's size can hold";
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return "cannot open " + quoted(file) + ": " + std::generic_category().message(errno);
    }
    char buffer[1 << 16];
    // read fails on the last, partial chunk yet still sets gcount, so that chunk is appended and
    // the loop stops only when gcount is 0.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto* bytes = reinterpret_cast<const std::byte*>(buffer);
        content.insert(content.end(), bytes, bytes + in.gcount());
    }
    // bad() marks a read error; eof and fail alone are the normal end of the loop.
    if (in.bad()) {
        return "cannot read " + quoted(file);
    }
    return {};
}

// Adds the regular files below `folder` to `files`, with paths relative to `root`.
std::string collect(const fs::path& root, const fs::path& folder, std::vector<ArchiveFile>& files)
{
    std::error_code error;
    // Recurses into subfolders; the order files are found in does not matter, since packArchive
    // sorts them.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        // status() follows links, so a link to a file is read as that file, while a link to a
        // folder falls to the last branch and is refused rather than walked.
        if (fs::is_directory(status) && !it->is_symlink()) {
            if (std::string failure = collect(root, path, files); !failure.empty()) {
                return failure;
            }
        } else if (fs::is_regular_file(status)) {
            ArchiveFile file;
            const std::u8string relative = path.lexically_relative(root).generic_u8string();
            file.path.assign(relative.begin(), relative.end());
            if (std::string failure = readContent(path, file.content); !failure.empty()) {
                return failure;
            }
            files.push_back(std::move(file));
        } else {
            return quoted(path) + " is neither a regular file nor a folder" +
                   (fs::is_directory(status) ? " (links to folders are not followed)" : "");
        }
    }
    // error is set by either the constructor or increment, and both stop the loop.
    if (error) {
        return "cannot list " + quoted(folder) + ": " + error.message();
    }
    return {};
}

// Whole or not at all, so that a failed write leaves no half file that a later build
// would take as up to date.
std::string writeFile(const fs::path& file, std::string_view content)
{
    if (const auto failure = zelvane::writeFileAtomically(file, content)) {
        return "cannot " + std::string(failure->stepName()) + " " + quoted(file) + ": " + failure->code.message();
    }
    return {};
}

// An array of decimal numbers: compiles in well under a second for a few hundred KB.
std::string embeddedSource(std::span<const std::byte> archive, const std::string& symbol)
{
    std::string source = "// Written by ui_archive_packer: the interface archive as a constant byte block.\n"
                         "#include <cstddef>\n\n"
                         "extern const unsigned char " + symbol + "[] = {";
    // Up to three digits and a comma per byte, plus room for the closing lines.
    source.reserve(source.size() + archive.size() * 4 + 200);
    char number[4];
    for (std::size_t i = 0; i < archive.size(); ++i) {
        // A line break before every 32nd byte keeps the generated lines short.
        source += i % 32 == 0 ? "\n" : "";
        const auto end = std::to_chars(number, number + sizeof number, std::to_integer<unsigned>(archive[i])).ptr;
        source.append(number, end);
        source += ',';
    }
    // extern gives these const definitions external linkage so another file can declare and use
    // them; the size comes from sizeof, so it always matches the array.
    source += "\n};\nextern const std::size_t " + symbol + "Size = sizeof(" + symbol + ");\n";
    return source;
}

std::string_view asText(std::span<const std::byte> bytes)
{
    // A view with no copy, valid only while the bytes it points into live.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string pack(const Options& options)
{
    std::error_code error;
    if (!fs::exists(options.folder, error)) {
        return "the folder " + quoted(options.folder) + " does not exist";
    }
    if (!fs::is_directory(options.folder, error)) {
        return quoted(options.folder) + " is not a folder";
    }
    std::vector<ArchiveFile> files;
    if (std::string failure = collect(options.folder, options.folder, files); !failure.empty()) {
        return failure;
    }
    const ArchivePackResult packed = packArchive(files);
    if (!packed.error.empty()) {
        return packed.error;
    }
    // The launcher refuses an archive it cannot read, so neither does the build take one.
    const ArchiveOpenResult opened = openArchive(packed.archive);
    if (!opened.error.empty()) {
        return opened.error;
    }
    // The archive is written first and the source only if that succeeds, so a failed archive write
    // is never paired with a newly written source.
    std::string failure = writeFile(options.archive, asText(packed.archive));
    if (failure.empty() && options.source) {
        failure = writeFile(*options.source, embeddedSource(packed.archive, options.symbol));
    }
    if (failure.empty()) {
        // The counts come from the reader just checked, not from the input list.
        std::cout << options.archive.string() << ": " << opened.reader.memberCount() << " members, "
                  << opened.reader.nodeCount() << " nodes, " << packed.archive.size() << " bytes\n";
    }
    return failure;
}

}

int main(int argc, char** argv)
{
    Options options;
    // argv[0] is the program name and is dropped.
    std::string failure = parseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (failure.empty()) {
        failure = pack(options);
    }
    if (!failure.empty()) {
        std::cerr << "ui_archive_packer: " << failure << "\n";
        // Any failure, in the options or in packing, ends with exit status 1.
        return 1;
    }
    return 0;
}
