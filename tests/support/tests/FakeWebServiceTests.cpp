/*
 * Exercises FakeWebService. Replies from a table keyed by method and path win over folders served
 * under a prefix, and every request is recorded with its method, path, query, headers and body.
 * Special replies can be held until release, never sent, cut short or generated at a given size.
 * The second test also checks that destroying the service ends a request that is still waiting.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "zelvane/testing/FakeWebService.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {
namespace {

TEST(FakeWebServiceTest, RecordsEveryRequestAndAnswersFromItsTableThenItsFolders)
{
    TemporaryFolder folder;
    // Ten bytes, so a range request can be checked against known positions.
    writeFile(folder / "files" / "a.bin", "0123456789");
    writeFile(folder / "files" / "b.bin", "served from the folder");
    FakeWebService service;
    service.serveFolder("/files", folder / "files");
    // Both headers with the same name reach the client, in order.
    service.answer("POST", "/login",
                   FakeReply::json(R"({"success": true})")
                       .withHeader("Set-Cookie", "first=1; Path=/")
                       .withHeader("Set-Cookie", "web_session_cookie=T; Path=/; HttpOnly"));
    // Same path as a file in the folder, to show which source answers.
    service.answer("GET", "/files/b.bin", FakeReply::text("<html>gone</html>", "text/html", 404));

    httplib::Client client("127.0.0.1", service.port());
    const auto login = client.Post("/login?x=1&y=2", {{"Origin", "http://site"}}, R"({"a":1})", "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->body, R"({"success": true})");
    EXPECT_EQ(login->get_header_value_count("Set-Cookie"), 2u);
    EXPECT_EQ(login->get_header_value("Set-Cookie", 1), "web_session_cookie=T; Path=/; HttpOnly");
    EXPECT_EQ(client.Get("/files/a.bin")->body, "0123456789");
    // Range ends are inclusive: bytes 2 to 4 of "0123456789" are "234".
    EXPECT_EQ(client.Get("/files/a.bin", {{"Range", "bytes=2-4"}})->body, "234");
    EXPECT_EQ(client.Get("/files/b.bin")->status, 404) << "the table comes before the folder";
    EXPECT_EQ(client.Get("/elsewhere")->status, 404);
    // With the table entry gone, the folder answers that path.
    service.forget("GET", "/files/b.bin");
    EXPECT_EQ(client.Get("/files/b.bin")->body, "served from the folder");

    const auto requests = service.requests();
    // Six: the POST, two GETs of a.bin, two of b.bin and one of /elsewhere; requests that got 404
    // are recorded too.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/login");
    EXPECT_EQ(requests[0].query, "x=1&y=2");
    // Header names match regardless of case.
    EXPECT_EQ(requests[0].header("origin"), "http://site");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    // requests[1] is the first GET, sent without a query.
    EXPECT_EQ(requests[1].query, "");
    EXPECT_EQ(service.requestsTo("/files/a.bin").size(), 2u);
    EXPECT_EQ(service.url("/x"), "http://127.0.0.1:" + std::to_string(service.port()) + "/x");
}

TEST(FakeWebServiceTest, HoldsRepliesUntilReleasedDropsConnectionsAndMakesLargeBodies)
{
    // Held by a pointer so the service can be destroyed while a request is still open.
    auto service = std::make_unique<FakeWebService>();
    service->answer("GET", "/held", FakeReply::held(FakeReply::bytes("at last")));
    service->answer("GET", "/never", FakeReply::never());
    service->answer("GET", "/dropped", FakeReply::dropped());
    service->answer("GET", "/large", FakeReply::generated(3 * 1000 * 1000));
    const int port = service->port();
    const auto get = [port](const std::string& path) {
        httplib::Client client("127.0.0.1", port);
        // Thirty seconds, so a reply that never comes fails the call instead of hanging the test.
        client.set_read_timeout(30);
        return client.Get(path.c_str());
    };

    auto held = std::async(std::launch::async, get, "/held");
    // Waiting for the request to arrive first makes the 300 ms check measure holding rather than
    // travel.
    ASSERT_TRUE(service->waitForRequests("/held", 1));
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    service->release();
    const auto released = held.get();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->body, "at last");

    EXPECT_FALSE(get("/dropped")) << "a body cut short fails the request";

    const auto large = get("/large");
    ASSERT_TRUE(large);
    ASSERT_EQ(large->body.size(), 3000000u);
    // The generated byte at each index is that index modulo 251, so the last byte's value is
    // known.
    EXPECT_EQ(static_cast<unsigned char>(large->body[2999999]), 2999999 % 251);

    // A request that is never answered does not keep the service from ending.
    auto never = std::async(std::launch::async, get, "/never");
    ASSERT_TRUE(service->waitForRequests("/never", 1));
    // release frees held replies only; the never reply stays unanswered.
    service->release();
    EXPECT_EQ(never.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    service.reset();
    const auto ended = never.get();
    // When the service ends, the connection is either dropped or answered with 503; both are
    // accepted.
    EXPECT_TRUE(!ended || ended->status == 503);
}

}
}
