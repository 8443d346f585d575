/*
 * Opens the archive that the build compiled into this test as a byte array and checks that it
 * holds three members. Each member, named by its mixed-case path on disk, must equal the file
 * under UI_ARCHIVE_FIXTURE.
 */
#include <gtest/gtest.h>

#include "ArchiveBytes.h"
#include "sciter/Archive.h"
#include "sciter_archive_test_fixture.h"
#include "zelvane/testing/Files.h"

namespace zelvane::sciter {
namespace {

TEST(EmbeddedArchiveTest, TheBuildEmbedsThePackedFolder)
{
    const ArchiveOpenResult opened =
        openArchive(std::as_bytes(std::span(sciterArchiveTestFixture, sciterArchiveTestFixtureSize)));
    ASSERT_EQ(opened.error, "");
    EXPECT_EQ(opened.reader.memberCount(), 3u);
    const std::filesystem::path fixture = UI_ARCHIVE_FIXTURE;
    for (const char* path : {"pages/Test_Page/Test_Page.html", "css/Main.css", "js/tiny.js"}) {
        EXPECT_EQ(textOf(opened.reader.find(path)), zelvane::testing::readFile(fixture / path)) << path;
    }
}

}
}
