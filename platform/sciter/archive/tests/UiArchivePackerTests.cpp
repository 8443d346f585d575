/*
 * Runs the ui_archive_packer program on folders built in temporary directories. It checks the
 * program's archive, its summary line, its embeddable C++ source and its refusals. fixtureFiles
 * supplies five files that differ in letter case, compressibility and size. writeFixture writes
 * them, optionally in reverse, so a test can show that the output does not depend on the order the
 * files were created. Archives are read back with openArchive and inspected with memberEntries.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "ArchiveBytes.h"
#include "sciter/Archive.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::sciter {
namespace {

namespace fs = std::filesystem;
using zelvane::testing::readFile;
using zelvane::testing::runProgram;
using zelvane::testing::TemporaryFolder;
using zelvane::testing::writeFile;

const fs::path Packer = UI_ARCHIVE_PACKER;

std::string repeated(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += line + std::to_string(i) + "\n";
    }
    return text;
}

// Relative path and content, in the order the files are written.
std::vector<std::pair<std::string, std::string>> fixtureFiles()
{
    std::string icon;
    // A deterministic sequence of byte values, cut off once 200 bytes exist, gives an icon the
    // compressor cannot shrink, so it is stored as is.
    for (unsigned value = 1; icon.size() < 200; value = value * 1103515245 + 12345) {
        icon += static_cast<char>(value >> 16);
    }
    // The paths mix letter case and include a space, and the last file is empty. Only the two
    // repeated texts compress.
    return {
        {"pages/Login_Page/Login_Page.html", repeated("<div class=\"Row\">", 40)},
        {"img/icon/ZIZ_OBV_GameIcon.png", icon},
        {"js/tiny.js", "x"},
        {"md/Open Source Licenses.md", repeated("Permission is hereby granted, free of charge, ", 30)},
        {"css/empty.css", ""},
    };
}

void writeFixture(const fs::path& folder, bool reversed = false)
{
    auto files = fixtureFiles();
    if (reversed) {
        std::reverse(files.begin(), files.end());
    }
    for (const auto& [path, content] : files) {
        writeFile(folder / path, content);
    }
}

std::vector<std::byte> readBytes(const fs::path& file)
{
    return bytesOf(readFile(file));
}

TEST(UiArchivePackerTest, PacksAFolderIntoAnArchiveThatReadsBack)
{
    TemporaryFolder folder;
    writeFixture(folder / "ui");
    writeFile(folder / "fonts" / "Roboto-Regular.ttf", "font bytes");
    fs::create_directories(folder / "ui" / "fonts");
    // A link to a file outside the folder is followed, so the font becomes a sixth member under
    // the link's own name.
    fs::create_symlink(folder / "fonts" / "Roboto-Regular.ttf", folder / "ui" / "fonts" / "roboto-regular.ttf");

    const auto result = runProgram(Packer, {(folder / "ui").string(), (folder / "ui.archive").string()}, folder.path());
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const auto archive = readBytes(folder / "ui.archive");
    // The summary gives the member, node and byte counts. The expected node count is read from the
    // header at offset 4 rather than fixed in the test.
    EXPECT_EQ(result.standardOutput, (folder / "ui.archive").string() + ": 6 members, " +
                                         std::to_string(format::readU32(archive, 4)) + " nodes, " +
                                         std::to_string(archive.size()) + " bytes\n");

    const ArchiveOpenResult opened = openArchive(archive);
    ASSERT_EQ(opened.error, "");
    for (const auto& [path, content] : fixtureFiles()) {
        EXPECT_EQ(textOf(opened.reader.find(path)), content) << path;
    }
    EXPECT_EQ(textOf(opened.reader.find("fonts/roboto-regular.ttf")), "font bytes");
    // An engine address with doubled and backward slashes, other letter case and a query must
    // reach the same member.
    EXPECT_EQ(textOf(opened.reader.find("pages/login_page/login_page.html")),
              textOf(opened.reader.find(*memberPathOfAddress("this://app//PAGES\\Login_Page/login_page.html?v=2"))));

    // Members in lower-case path order: the two texts are compressed, the rest stored as is.
    const auto entries = memberEntries(archive);
    ASSERT_EQ(entries.size(), 6u);
    const auto files = fixtureFiles();
    const std::size_t expanded[] = {0, 0, 0, 0, files[3].second.size(), files[0].second.size()};
    for (std::size_t index = 0; index < entries.size(); ++index) {
        EXPECT_EQ(entries[index].expandedSize, expanded[index]) << "member " << index + 1;
    }
}

TEST(UiArchivePackerTest, TheSameFolderGivesTheSameBytesOnEveryRun)
{
    TemporaryFolder folder;
    writeFixture(folder / "forward");
    writeFixture(folder / "backward", true);
    std::vector<std::vector<std::byte>> archives;
    // Two folders hold the same files written in opposite order, and the first folder is packed
    // twice; all three archives must be identical.
    for (const char* name : {"forward", "backward", "forward"}) {
        const auto archive = folder / (std::to_string(archives.size()) + ".archive");
        ASSERT_EQ(runProgram(Packer, {(folder / name).string(), archive.string()}, folder.path()).exitCode, 0);
        archives.push_back(readBytes(archive));
    }
    EXPECT_EQ(archives[1], archives[0]);
    EXPECT_EQ(archives[2], archives[0]);
}

TEST(UiArchivePackerTest, WritesTheArchiveAsACppSource)
{
    TemporaryFolder folder;
    writeFixture(folder / "ui");
    const auto result = runProgram(Packer,
                                   {(folder / "ui").string(), (folder / "ui.archive").string(), "--embed",
                                    (folder / "ui.cpp").string(), "uiArchive"},
                                   folder.path());
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const std::string source = readFile(folder / "ui.cpp");
    EXPECT_NE(source.find("extern const unsigned char uiArchive[] = {\n83,65,114,0,"), std::string::npos);
    EXPECT_NE(source.find("extern const std::size_t uiArchiveSize = sizeof(uiArchive);"), std::string::npos);
    // One comma follows each byte value and no other comma appears, so the comma count equals the
    // archive file's size.
    const auto numbers = std::count(source.begin(), source.end(), ',');
    EXPECT_EQ(static_cast<std::uintmax_t>(numbers), fs::file_size(folder / "ui.archive"));
}

TEST(UiArchivePackerTest, BadInputEndsWithExitCode1AndAMessage)
{
    const auto noSetup = [](const fs::path&) {};
    const struct {
        const char* name;
        std::function<void(const fs::path& ui)> setup;
        std::vector<std::string> extraArguments;
        std::string message;
        // Most cases use this default. The last case points into a folder that does not exist.
        std::string archive = "out.archive";
    } cases[] = {
        {"missing folder", noSetup, {}, "the folder \"" },
        {"file for the folder", [](const fs::path& ui) { writeFile(ui, "x"); }, {}, "\" is not a folder"},
        {"paths equal in lower case",
         [](const fs::path& ui) {
             writeFile(ui / "Img" / "Icon.png", "1");
             writeFile(ui / "img" / "icon.PNG", "2");
         },
         {}, "are the same path in lower case"},
        {"a path that is not ASCII", [](const fs::path& ui) { writeFile(ui / "img" / "\xC3\x84rger.png", "1"); }, {},
         "the path \"img/\xC3\x84rger.png\" is not ASCII"},
        {"pipe", [](const fs::path& ui) { fs::create_directories(ui); mkfifo((ui / "pipe").c_str(), 0600); }, {},
         "/pipe\" is neither a regular file nor a folder"},
        {"link to nothing",
         [](const fs::path& ui) { fs::create_directories(ui); fs::create_symlink(ui / "gone", ui / "link"); }, {},
         "/link\" is neither a regular file nor a folder"},
        {"link to a folder",
         [](const fs::path& ui) {
             fs::create_directories(ui / "real");
             fs::create_directory_symlink(ui / "real", ui / "linked");
         },
         {}, "/linked\" is neither a regular file nor a folder (links to folders are not followed)"},
        // Reading this file of size 0 fails, even for root.
        {"unreadable file",
         [](const fs::path& ui) { fs::create_directories(ui); fs::create_symlink("/proc/self/mem", ui / "mem"); }, {},
         "cannot read \""},
        {"file past 4 GiB",
         [](const fs::path& ui) {
             writeFile(ui / "big", "");
             // 0x100000000 bytes is one past the largest size 32 bits can hold. resize_file only
             // extends the file, so the test writes no data.
             fs::resize_file(ui / "big", 0x100000000ULL);
         },
         {}, "/big\" is larger than the 4 GiB that a member's size can hold"},
        {"more nodes than 16-bit indices reach",
         [](const fs::path& ui) {
             for (int i = 0; i < 300; ++i) {
                 // Same naming scheme as the packing test, needing at least 75000 nodes.
                 writeFile(ui / (std::to_string(i) + std::string(250, 'n')), "");
             }
         },
         {}, "tree nodes, more than the 65535 that the archive can index"},
        {"symbol that is no identifier", [](const fs::path& ui) { writeFile(ui / "a", "a"); },
         {"--embed", "a.cpp", "1st"}, "the symbol \"1st\" is not a C++ identifier"},
        {"archive in a missing folder", [](const fs::path& ui) { writeFile(ui / "a", "a"); }, {},
         "cannot create \"", "missing/out.archive"},
    };
    // Each case gets a fresh folder. Besides exit code 1 and the prefixed message, no archive file
    // may be left behind.
    for (const auto& testCase : cases) {
        TemporaryFolder folder;
        testCase.setup(folder / "ui");
        std::vector<std::string> arguments = {(folder / "ui").string(), (folder / testCase.archive).string()};
        arguments.insert(arguments.end(), testCase.extraArguments.begin(), testCase.extraArguments.end());
        const auto result = runProgram(Packer, arguments, folder.path());
        EXPECT_EQ(result.exitCode, 1) << testCase.name;
        EXPECT_TRUE(result.standardError.starts_with("ui_archive_packer: ")) << testCase.name;
        EXPECT_NE(result.standardError.find(testCase.message), std::string::npos)
            << testCase.name << ": " << result.standardError;
        EXPECT_FALSE(fs::exists(folder / testCase.archive)) << testCase.name;
    }
    // Fewer than two arguments gives the usage text with the same exit code.
    const auto usage = runProgram(Packer, {"only-one"}, fs::temp_directory_path());
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_TRUE(usage.standardError.starts_with("ui_archive_packer: usage: ui_archive_packer <folder> <archive-file>"));
}

}
}
