#include <gtest/gtest.h>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {
namespace {

// A program that is logging while the test reads its file leaves a record half written at
// the end: that one is read once its line is whole, and the whole ones before it now.
TEST(FilesTest, JsonLinesAreReadWholeAndALastLineBeingWrittenIsLeftForLater)
{
    TemporaryFolder folder;
    writeFile(folder / "log.txt", "{\"message\": \"one\"}\n\n{\"message\": \"two\"}\r\n{\"message\": \"thr");
    const auto records = readJsonLines(folder / "log.txt");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["message"], "one");
    EXPECT_EQ(records[1]["message"], "two");
    EXPECT_TRUE(readJsonLines(folder / "none.txt").empty());
}

}
}
