#include <gtest/gtest.h>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {
namespace {

TEST(LoopbackHttpServerTest, ServesAFolderWithByteRanges)
{
    TemporaryFolder folder;
    writeFile(folder / "Game" / "a.bin", "0123456789");
    LoopbackHttpServer server;
    server.serveFolder("/files", folder.path().string());

    httplib::Client client("127.0.0.1", server.port());
    auto whole = client.Get("/files/Game/a.bin");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, "0123456789");
    auto range = client.Get("/files/Game/a.bin", {{"Range", "bytes=2-4"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, "234");
    EXPECT_EQ(server.url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
}

}
}
