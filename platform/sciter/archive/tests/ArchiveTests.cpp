/*
 * Tests the archive format end to end. packArchive turns path-and-content pairs into bytes,
 * openArchive checks those bytes and yields an ArchiveReader, and find looks members up by path in
 * any letter case. The round-trip tests pack sampleFiles and read every member back.
 * DamagedArchiveTest packs a two-member archive, then cuts it or overwrites single fields at
 * offsets derived from the layout it asserts. It expects openArchive to refuse each damaged
 * archive with a specific message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "ArchiveBytes.h"
#include "sciter/Archive.h"
#include "sciter/ArchivePacker.h"

namespace zelvane::sciter {
namespace {


// The fixed seed 7 gives the same bytes on every run, which the byte-equality tests rely on.
// Random bytes give the compressor nothing to reuse, so this member is stored as is.
std::string incompressibleText(std::size_t size)
{
    std::mt19937 random(7);
    std::string text(size, '\0');
    std::generate(text.begin(), text.end(), [&] { return static_cast<char>(random()); });
    return text;
}

// 64 rows that differ only in their number, so the text compresses well.
std::string compressibleText()
{
    std::string text;
    for (int i = 0; i < 64; ++i) {
        text += "<div class=\"Row\">row " + std::to_string(i) + "</div>\n";
    }
    return text;
}

// Sorted by lower-case path, which is member order.
std::vector<ArchiveFile> sampleFiles()
{
    // The list covers a compressed member, a stored one, a one-byte member, an empty one and a
    // mixed-case path. Index i here is member number i + 1 in the packed table.
    return {
        {"css/main.css", bytesOf(compressibleText())},
        {"img/icon/ZIZ_OBV_GameIcon.png", bytesOf(incompressibleText(300))},
        {"js/a.js", bytesOf("x")},
        {"md/empty.md", {}},
        {"pages/test_page/test_page.html", bytesOf(compressibleText() + "<p>end</p>")},
    };
}

// Uses EXPECT because gtest's ASSERT cannot appear in a function that returns a value. On a failed
// open the test goes on with whatever reader the result held.
ArchiveReader openedOrFail(const std::vector<std::byte>& archive)
{
    ArchiveOpenResult opened = openArchive(archive);
    EXPECT_EQ(opened.error, "");
    return std::move(opened.reader);
}

TEST(ArchiveTest, RoundTripFindsEveryMemberInAnyLetterCase)
{
    const auto files = sampleFiles();
    const ArchivePackResult packed = packArchive(files);
    ASSERT_EQ(packed.error, "");
    const ArchiveReader reader = openedOrFail(packed.archive);
    EXPECT_EQ(reader.memberCount(), files.size());
    for (const ArchiveFile& file : files) {
        const std::string content(reinterpret_cast<const char*>(file.content.data()), file.content.size());
        EXPECT_EQ(textOf(reader.find(file.path)), content) << file.path;
    }
    // A UTF-16 path and a narrow one in opposite letter cases reach the same member.
    EXPECT_EQ(textOf(reader.find(u"IMG/Icon/ziz_obv_gameicon.PNG")), textOf(reader.find("img/icon/ZIZ_OBV_GameIcon.png")));
    EXPECT_EQ(textOf(reader.find("JS/A.JS")), "x");
    EXPECT_EQ(textOf(reader.find("md/empty.md")), "");
    // Prefixes, added extensions, the bare folder, the empty path, an appended zero byte (8
    // characters) and a leading non-ASCII byte must each find nothing, not a near match.
    for (const std::string& missing : std::vector<std::string>
         {"js/a.j", "js/a.jsx", "js", "js/", "", "img/icon/ziz_obv_gameicon", "zzz", std::string("js/a.js\0", 8),
          std::string("\xFFjs/a.js")}) {
        EXPECT_EQ(reader.find(missing), std::nullopt) << missing;
    }
}

TEST(ArchiveTest, CompressesAMemberOnlyWhenThatMakesItSmaller)
{
    const auto files = sampleFiles();
    const ArchivePackResult packed = packArchive(files);
    const auto entries = memberEntries(packed.archive);
    ASSERT_EQ(entries.size(), files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::size_t size = files[index].content.size();
        // Only the .css and .html texts compress. expandedSize 0 marks a member stored as is, and
        // a compressed member records its original size there.
        const bool compressible = files[index].path.ends_with(".css") || files[index].path.ends_with(".html");
        EXPECT_EQ(entries[index].expandedSize, compressible ? size : 0) << files[index].path;
        EXPECT_EQ(entries[index].storedSize < size, compressible) << files[index].path;
    }
    // The data follow the table in member order without gaps and end the archive.
    EXPECT_EQ(entries.back().offset + entries.back().storedSize, packed.archive.size());
}

TEST(ArchiveTest, SameFilesInAnyOrderGiveTheSameBytes)
{
    auto files = sampleFiles();
    const auto first = packArchive(files).archive;
    // Reversing and then rotating the input must not change a byte, so the packer orders the
    // members itself.
    std::reverse(files.begin(), files.end());
    EXPECT_EQ(packArchive(files).archive, first);
    std::rotate(files.begin(), files.begin() + 2, files.end());
    EXPECT_EQ(packArchive(files).archive, first);
}

TEST(ArchiveTest, NoFilesMakeAnArchiveThatFindsNothing)
{
    const ArchivePackResult packed = packArchive({});
    ASSERT_EQ(packed.error, "");
    // 12 bytes is the smallest archive: the magic at 0, the node count at 4 and the member count
    // at 8, with no nodes or members.
    EXPECT_EQ(packed.archive.size(), 12u);
    const ArchiveReader reader = openedOrFail(packed.archive);
    EXPECT_EQ(reader.nodeCount(), 0u);
    EXPECT_EQ(reader.find("a"), std::nullopt);
    // A default-constructed reader, holding no archive, also answers nullopt.
    EXPECT_EQ(ArchiveReader().find("a"), std::nullopt);
}

TEST(ArchiveTest, PackingRefusesPathsTheArchiveCannotHold)
{
    std::vector<ArchiveFile> longNames;
    for (int i = 0; i < 300; ++i) {
        // Each name is up to three digits followed by 250 'n's that no other name shares. So 300
        // names need at least 300 × 250 = 75000 nodes, past the limit.
        longNames.push_back({std::to_string(i) + std::string(250, 'n'), {}});
    }
    const struct {
        std::vector<ArchiveFile> files;
        std::string error;
    } cases[] = {
        {{{"img/A.png", {}}, {"b", {}}, {"img/a.PNG", {}}}, "\"img/A.png\" and \"img/a.PNG\" are the same path in lower case"},
        {{{"a\xFF.txt", {}}}, "the path \"a\xFF.txt\" is not ASCII"},
        {{{std::string("a\0b", 3), {}}}, "holds a zero character"},
        {longNames, "tree nodes, more than the 65535 that the archive can index"},
    };
    // Each refusal must name its problem and leave the archive empty. The case-only duplicate is
    // caught even though "b" lies between the two paths in the input.
    for (const auto& testCase : cases) {
        const ArchivePackResult packed = packArchive(testCase.files);
        EXPECT_NE(packed.error.find(testCase.error), std::string::npos) << packed.error;
        EXPECT_TRUE(packed.archive.empty());
    }
}

// "a" (stored) and "b.txt" (compressed). Inserted median first: nodes 0-5 spell "b.txt"
// and its end (member 2), node 6 is 'a' below the root, node 7 its end (member 1).
class DamagedArchiveTest : public ::testing::Test {
protected:
    // Every offset constant below holds only for exactly these two members.
    const std::vector<std::byte> archive =
        packArchive({{"a", bytesOf("x")}, {"b.txt", bytesOf(std::string(200, 'b'))}}).archive;

    static constexpr std::size_t NodeCount = 8;
    // The layout is 12 bytes of header and counts, 8 bytes per node and 12 per member. So data
    // begin at 12 + 64 + 24 = 100: member 1's single stored byte is at 100 and member 2's data
    // start at 101.
    static constexpr std::size_t DataOffset = 12 + 8 * NodeCount + 12 * 2;

    // Nodes start at offset 8, right after the node count. Each node is four 16-bit fields, of
    // which 1, 2 and 3 are the lower, equal and higher links.
    static std::size_t nodeField(std::size_t node, std::size_t field) { return 8 + 8 * node + 2 * field; }
    static std::size_t memberField(std::size_t number, std::size_t field)
    {
        // The member table follows the 32-bit member count at 8 + 8 × NodeCount. Members are
        // numbered from 1, and fields 0, 1 and 2 hold the offset, stored size and expanded size.
        return 12 + 8 * NodeCount + 12 * (number - 1) + 4 * field;
    }
    static void putU16(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value)
    {
        // Writes the low byte first. putU32 passes each 16-bit half through here.
        bytes[offset] = static_cast<std::byte>(value & 0xFF);
        bytes[offset + 1] = static_cast<std::byte>(value >> 8 & 0xFF);
    }
    static void putU32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value)
    {
        putU16(bytes, offset, value & 0xFFFF);
        putU16(bytes, offset + 2, value >> 16);
    }
    std::uint32_t storedSizeOfMember2() const { return format::readU32(archive, memberField(2, 1)); }
};

TEST_F(DamagedArchiveTest, TheUndamagedArchiveHasTheExpectedLayout)
{
    // Guards the offsets every other test in this fixture assumes: 8 nodes, a root whose lower
    // link is node 6 ('a'), and member 1 at offset 100.
    ASSERT_EQ(format::readU32(archive, 4), NodeCount);
    EXPECT_EQ(format::readNode(std::span(archive).subspan(8), 0).lower, 6);
    EXPECT_EQ(format::readU32(archive, memberField(1, 0)), DataOffset);
    const ArchiveReader reader = openedOrFail(archive);
    EXPECT_EQ(textOf(reader.find("B.TXT")), std::string(200, 'b'));
}

TEST_F(DamagedArchiveTest, EveryCutIsRefused)
{
    // Every prefix shorter than the whole archive, down to zero bytes, must be refused and must
    // leave the reader without members.
    for (std::size_t size = 0; size < archive.size(); ++size) {
        const ArchiveOpenResult opened = openArchive(std::span(archive).first(size));
        EXPECT_NE(opened.error, "") << "cut at " << size;
        EXPECT_EQ(opened.reader.memberCount(), 0u);
    }
    EXPECT_EQ(openArchive(std::span(archive).first(7)).error,
              "Damaged interface archive: the archive is 7 bytes, too short for its header");
}

TEST_F(DamagedArchiveTest, BadFieldsAreRefused)
{
    // Member 2's stored size depends on the compressor, so the size-past-end message is built from
    // it at run time.
    const std::uint32_t stored = storedSizeOfMember2();
    const struct {
        const char* name;
        std::function<void(std::vector<std::byte>&)> damage;
        std::string error;
    } cases[] = {
        {"magic", [](auto& bytes) { bytes[1] = std::byte{'a'}; }, "does not start with the bytes \"SAr\" and 0"},
        {"node count", [](auto& bytes) { putU32(bytes, 4, 0xFFFFFFFF); }, "table of 4294967295 nodes runs past"},
        {"member count", [](auto& bytes) { putU32(bytes, 8 + 8 * NodeCount, 9); }, "table of 9 members runs past"},
        {"lower", [](auto& bytes) { putU16(bytes, nodeField(0, 1), 8); }, "node 0 of 8 leads to node 8, outside the nodes"},
        {"equal", [](auto& bytes) { putU16(bytes, nodeField(1, 2), 0xFFFE); }, "node 1 of 8 leads to node 65534, outside"},
        {"higher", [](auto& bytes) { putU16(bytes, nodeField(6, 3), 100); }, "node 6 of 8 leads to node 100, outside"},
        {"cycle", [](auto& bytes) { putU16(bytes, nodeField(6, 3), 0); }, "node 6 of 8 leads to node 0, back to the root"},
        {"shared node", [](auto& bytes) { putU16(bytes, nodeField(6, 3), 1); }, "which another node already leads to"},
        {"member 0", [](auto& bytes) { putU16(bytes, nodeField(7, 2), 0); }, "node 7 ends a path with member number 0"},
        {"member past count", [](auto& bytes) { putU16(bytes, nodeField(5, 2), 3); },
         "member number 3, outside the members 1 to 2"},
        {"offset", [](auto& bytes) { putU32(bytes, memberField(1, 0), DataOffset + 1); },
         "member 1 starts at 101 instead of 100"},
        {"offset past end", [](auto& bytes) { putU32(bytes, memberField(2, 0), 0xFFFFFFFF); },
         "member 2 starts at 4294967295"},
        {"gap", [](auto& bytes) { putU32(bytes, memberField(1, 1), 0); }, "member 2 starts at 101 instead of 100"},
        {"size past end", [=](auto& bytes) { putU32(bytes, memberField(2, 1), stored + 1); },
         "member 2 (" + std::to_string(stored + 1) + " bytes at 101) runs past the end"},
        {"huge size", [](auto& bytes) { putU32(bytes, memberField(2, 1), 0xFFFFFFFF); }, "runs past the end"},
        {"trailing byte", [](auto& bytes) { bytes.push_back(std::byte{0}); }, "goes on for 1 bytes after"},
        {"expands short", [](auto& bytes) { putU32(bytes, memberField(2, 2), 201); },
         "member 2 does not expand to its 201 bytes"},
        {"expands long", [](auto& bytes) { putU32(bytes, memberField(2, 2), 199); },
         "member 2 does not expand to its 199 bytes"},
        {"impossible expansion", [=](auto& bytes) { putU32(bytes, memberField(2, 2), 88 * stored + 1); },
         "member 2 cannot expand from"},
        {"stored data taken as LZF", [](auto& bytes) { putU32(bytes, memberField(1, 2), 1); },
         "member 1 does not expand to its 1 bytes"},
        {"LZF reference before the start", [](auto& bytes) { bytes[DataOffset + 1] = std::byte{0xE0}; },
         "member 2 does not expand"},
    };
    // Each case damages a fresh copy. For example, 'gap' sets member 1's stored size to 0, so
    // member 2 is expected at 100 but still starts at 101. 'shared node' points node 6's higher
    // link at node 1, which node 0 already leads to.
    for (const auto& testCase : cases) {
        auto damaged = archive;
        testCase.damage(damaged);
        const ArchiveOpenResult opened = openArchive(damaged);
        EXPECT_NE(opened.error.find(testCase.error), std::string::npos) << testCase.name << ": " << opened.error;
        // Whatever field is wrong, every refusal carries the same prefix.
        EXPECT_TRUE(opened.error.starts_with("Damaged interface archive: ")) << testCase.name;
    }
}

}
}
