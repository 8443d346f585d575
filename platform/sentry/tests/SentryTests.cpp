#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Envelope.h"
#include "HomeVariable.h"
#include "sentry.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::sentry {

// Sends an error event as the game page does. Kept out of line with an exported name so that
// the captured stack's innermost frame can be recognised.
[[gnu::noinline]] sentry_uuid_t captureError(const std::string& text)
{
    sentry_value_t event = sentry_value_new_event();
    sentry_value_t exception = sentry_value_new_exception("Exception", text.c_str());
    sentry_value_set_stacktrace(exception, nullptr, 0);
    sentry_event_add_exception(event, exception);
    return sentry_capture_event(event);
}

namespace {

using nlohmann::json;
using testing::LoopbackHttpServer;
using testing::TemporaryFolder;

constexpr const char* Key = "a3c9e71b02d84f6a9be5c0d17f42e8b3";
constexpr const char* Release = "zelvane-launcher@22.2.3";
constexpr const char* EndpointPath = "/api/1/envelope/";

std::string dsnFor(int port)
{
    return std::string("http://") + Key + "@127.0.0.1:" + std::to_string(port) + "/1";
}

// A loopback port with nothing listening on it.
int closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

struct Request {
    std::string body;
    std::string auth;
    std::string contentType;
};

// A crash-report receiver on 127.0.0.1 that records every envelope posted to it.
class Receiver {
public:
    explicit Receiver(int status = 200, std::string location = "")
    {
        http.server().Post(EndpointPath, [this, status, location](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            received.push_back({request.body, request.get_header_value("X-Sentry-Auth"), request.get_header_value("Content-Type")});
            response.status = status;
            if (!location.empty()) {
                response.set_header("Location", location);
            }
        });
    }

    std::string dsn() const { return dsnFor(http.port()); }
    std::string url(const std::string& path) const { return http.url(path); }
    std::vector<Request> requests()
    {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    LoopbackHttpServer http;
    std::mutex mutex;
    std::vector<Request> received;
};

struct Envelope {
    json header;
    json item;
    json event;
};

Envelope parseEnvelope(const std::string& text)
{
    std::size_t headerEnd = text.find('\n');
    std::size_t itemEnd = text.find('\n', headerEnd + 1);
    EXPECT_NE(itemEnd, std::string::npos);
    Envelope envelope{json::parse(text.substr(0, headerEnd)), json::parse(text.substr(headerEnd + 1, itemEnd - headerEnd - 1)), {}};
    std::size_t length = envelope.item.at("length").get<std::size_t>();
    EXPECT_EQ(envelope.item.at("type"), "event");
    EXPECT_GE(text.size(), itemEnd + 1 + length);
    envelope.event = json::parse(text.substr(itemEnd + 1, length));
    return envelope;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

class CrashReportTest : public ::testing::Test {
protected:
    void TearDown() override { sentry_close(); }

    int initialise(const std::string& dsn)
    {
        sentry_options_t* options = sentry_options_new();
        sentry_options_set_dsn(options, dsn.c_str());
        sentry_options_set_release(options, Release);
        sentry_options_set_handler_path(options, "./external/crashpad/crashpad_handler.exe");
        sentry_options_set_database_path(options, database.string().c_str());
        int result = sentry_init(options);
        sentry_value_t user = sentry_value_new_object();
        sentry_value_set_by_key(user, "ip_address", sentry_value_new_string("{{auto}}"));
        sentry_set_user(user);
        return result;
    }

    TemporaryFolder folder;
    std::filesystem::path database = folder / "external" / "crashpad" / "database";
};

TEST_F(CrashReportTest, SendsOneEnvelopePerCapturedEventWithReleaseUserAndException)
{
    Receiver receiver;
    ASSERT_EQ(initialise(receiver.dsn()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(database));
    const std::vector<std::string> texts{"Session Error Exception\n", "Torrent Error Exception\nbad \xff byte\n"};
    std::vector<sentry_uuid_t> ids;
    for (const std::string& text : texts) {
        ids.push_back(captureError(text));
    }
    sentry_close();

    std::vector<Request> requests = receiver.requests();
    ASSERT_EQ(requests.size(), texts.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].auth, std::string("Sentry sentry_version=7, sentry_key=") + Key + ", sentry_client=zelvane-crash-report/1.0.0");
        EXPECT_EQ(requests[i].contentType, "application/x-sentry-envelope");
        Envelope envelope = parseEnvelope(requests[i].body);
        EXPECT_EQ(envelope.header.at("event_id"), uuidHex(ids[i]));
        EXPECT_EQ(envelope.header.at("dsn"), receiver.dsn());
        EXPECT_EQ(envelope.header.at("sent_at").get<std::string>().size(), TimestampLength);
        const json& event = envelope.event;
        EXPECT_EQ(event.at("event_id"), uuidHex(ids[i]));
        EXPECT_EQ(event.at("platform"), "native");
        EXPECT_EQ(event.at("level"), "error");
        EXPECT_EQ(event.at("release"), Release);
        EXPECT_EQ(event.at("user"), json({{"ip_address", "{{auto}}"}}));
        ASSERT_EQ(event.at("exception").at("values").size(), 1u);
        const json& exception = event["exception"]["values"][0];
        EXPECT_EQ(exception.at("type"), "Exception");
        const json& frames = exception.at("stacktrace").at("frames");
        ASSERT_GT(frames.size(), 1u);
        for (const json& frame : frames) {
            EXPECT_EQ(frame.at("instruction_addr").get<std::string>().rfind("0x", 0), 0u);
        }
        // Outermost first; the innermost frame is the caller of the capture.
        EXPECT_NE(frames.back().value("function", "").find("captureError"), std::string::npos) << frames.back().dump();
        EXPECT_NE(frames.back().value("package", "").find("platform_sentry_tests"), std::string::npos);
    }
    EXPECT_EQ(parseEnvelope(requests[0].body).event["exception"]["values"][0]["value"], texts[0]);
    EXPECT_EQ(parseEnvelope(requests[1].body).event["exception"]["values"][0]["value"], "Torrent Error Exception\nbad \xEF\xBF\xBD byte\n");
    EXPECT_TRUE(filesIn(database).empty()) << "sent envelopes are deleted";
}

// The home folder names the user: no text of a report holds it, neither the error's text nor
// the frames' program paths (the test program lies below the home folder set here).
TEST_F(CrashReportTest, ReportsNoPathUnderTheHomeFolder)
{
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::string home = program.parent_path().parent_path().string();
    Receiver receiver;
    {
        const HomeVariable homeVariable(home);
        ASSERT_EQ(initialise(receiver.dsn()), 0);
    }
    captureError("Torrent Error Exception\nopen '" + home + "/Games/Orbivale/data.pak': Permission denied\n");
    sentry_close();

    std::vector<Request> requests = receiver.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.find(home), std::string::npos) << requests[0].body;
    const json exception = parseEnvelope(requests[0].body).event["exception"]["values"][0];
    EXPECT_EQ(exception["value"], "Torrent Error Exception\nopen '~/Games/Orbivale/data.pak': Permission denied\n");
    // The frames name the program as it was started: from "~" when started by its full path.
    const std::string innermost = exception["stacktrace"]["frames"].back().value("package", "");
    EXPECT_TRUE(innermost.ends_with("platform_sentry_tests")) << innermost;
    EXPECT_TRUE(std::filesystem::path(innermost).is_relative()) << innermost;
}

TEST_F(CrashReportTest, KeepsAnUnsentEnvelopeAndSendsItAtTheNextInit)
{
    Receiver unavailable(503);
    Receiver redirectTarget;
    Receiver redirecting(307, redirectTarget.url(EndpointPath));
    const std::vector<std::pair<std::string, std::string>> receiversDown{
        {"nothing listening", dsnFor(closedPort())},
        {"503 answer", unavailable.dsn()},
        {"redirect", redirecting.dsn()},
    };
    for (const auto& [name, dsn] : receiversDown) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(database);
        ASSERT_EQ(initialise(dsn), 0);
        std::string id = uuidHex(captureError("Session Error Exception\n"));
        sentry_close();
        EXPECT_EQ(filesIn(database), std::vector{envelopePath(database, id)});

        Receiver receiver;
        ASSERT_EQ(initialise(receiver.dsn()), 0);
        sentry_close();
        std::vector<Request> requests = receiver.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(parseEnvelope(requests[0].body).event.at("event_id"), id);
        EXPECT_TRUE(filesIn(database).empty());
    }
    EXPECT_FALSE(redirecting.requests().empty());
    EXPECT_TRUE(redirectTarget.requests().empty()) << "redirects are not followed";
}

TEST_F(CrashReportTest, CloseGivesUpOnAReceiverThatDoesNotAnswer)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> arrived;
    LoopbackHttpServer silent;
    silent.server().Post(EndpointPath, [&](const httplib::Request&, httplib::Response& response) {
        arrived.set_value();
        released.wait_for(std::chrono::seconds(30));
        response.status = 200;
    });
    ASSERT_EQ(initialise(dsnFor(silent.port())), 0);
    std::string id = uuidHex(captureError("Session Error Exception\n"));
    arrived.get_future().wait();

    EXPECT_EQ(sentry_close(), 0);
    EXPECT_EQ(filesIn(database), std::vector{envelopePath(database, id)});
    release.set_value();
}

TEST_F(CrashReportTest, AFatalSignalLeavesACrashEnvelopeThatTheNextInitSends)
{
    struct Case {
        void (*crash)();
        int signal;
        const char* type;
        const char* value;
    };
    const Case cases[] = {
        {[] { raise(SIGSEGV); }, SIGSEGV, "SIGSEGV", "Segmentation fault"},
        {[] { std::abort(); }, SIGABRT, "SIGABRT", "Aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            initialise(dsnFor(closedPort()));
            c.crash();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the signal is raised again with its default action";
        EXPECT_EQ(WTERMSIG(status), c.signal);
        std::vector<std::filesystem::path> left = filesIn(database);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].extension(), ".envelope");
        std::string stored = testing::readFile(left[0]);

        Receiver receiver;
        ASSERT_EQ(initialise(receiver.dsn()), 0);
        sentry_close();
        std::vector<Request> requests = receiver.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, stored);
        Envelope envelope = parseEnvelope(stored);
        EXPECT_EQ(envelope.header.at("event_id"), left[0].stem().string());
        EXPECT_EQ(envelope.event.at("event_id"), left[0].stem().string());
        EXPECT_EQ(envelope.event.at("level"), "fatal");
        EXPECT_EQ(envelope.event.at("platform"), "native");
        EXPECT_EQ(envelope.event.at("release"), Release);
        EXPECT_EQ(envelope.event.at("user"), json({{"ip_address", "{{auto}}"}}));
        EXPECT_EQ(envelope.event.at("timestamp").get<std::string>().size(), TimestampLength);
        const json& exception = envelope.event.at("exception").at("values").at(0);
        EXPECT_EQ(exception.at("type"), c.type);
        EXPECT_EQ(exception.at("value"), c.value);
        EXPECT_TRUE(filesIn(database).empty());
    }
}
}
}
