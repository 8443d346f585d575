#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

#include "zelvane/testing/LoopbackCertificates.h"
#include "zelvane/testing/LoopbackHttpServer.h"

namespace zelvane::testing {

// One request as a fake service received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    // The text after "?" in the request target; empty without a query.
    std::string query;
    // Header names compare without regard to case; a repeated header has one entry per line.
    httplib::Headers headers;
    std::string body;

    // The first value of the header; empty when it was not sent.
    std::string header(const std::string& name) const;
};

// What a fake service answers to a request.
struct FakeReply {
    enum class Delivery {
        whole,
        // Nothing is answered until the test calls `release` (or never, when it doesn't).
        held,
        // Nothing is answered while the service runs.
        never,
        // The headers announce the body, half of it is sent, then the connection closes.
        dropped,
    };

    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Sent in this order; a name may repeat (two Set-Cookie lines).
    std::vector<std::pair<std::string, std::string>> headers;
    // A body of this many bytes, made while it is sent, in place of `body`.
    std::optional<std::size_t> generatedBodySize;
    // The generated body goes in chunks, with no Content-Length.
    bool chunked = false;
    Delivery delivery = Delivery::whole;

    static FakeReply json(const std::string& body, int status = 200);
    static FakeReply text(const std::string& body, const std::string& contentType = "text/plain", int status = 200);
    static FakeReply bytes(const std::string& body);
    // `body` compressed with gzip, sent with "Content-Encoding: gzip" (and the compressed
    // size as its Content-Length).
    static FakeReply gzipped(const std::string& body);
    static FakeReply generated(std::size_t size, const std::string& contentType = "application/octet-stream");
    // A generated body whose size the reply does not announce: it is sent in chunks.
    static FakeReply streamed(std::size_t size, const std::string& contentType = "application/octet-stream");
    // `reply`, sent only once the test releases it.
    static FakeReply held(FakeReply reply);
    // No reply: the request waits until the service ends.
    static FakeReply never();
    static FakeReply dropped();
    FakeReply& withHeader(const std::string& name, const std::string& value);
};

// A web service on 127.0.0.1 at a port of its own, for tests, over plain http or over TLS. It
// records every request before it answers, and answers from the table the test sets: an exact
// method and path first, then the folders it serves, else 404. Answers can change while it runs.
class FakeWebService {
public:
    FakeWebService();
    // Serves https with the server certificate of `certificates`.
    explicit FakeWebService(const LoopbackCertificates& certificates);
    // Stops, as `stop` does.
    ~FakeWebService();
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>" (or "https://…" over TLS) followed by `path`.
    std::string url(const std::string& path = "") const { return origin + path; }
    bool isSecure() const { return secure; }

    // From now on answers `method` `path` (without query) with `reply`.
    void answer(const std::string& method, const std::string& path, FakeReply reply);
    // Stops answering `method` `path` from the table.
    void forget(const std::string& method, const std::string& path);
    // Answers GET below `prefix` ("/files") with the files below `folder`, with byte ranges.
    // Before the first request only: the server reads its folders without a lock.
    void serveFolder(const std::string& prefix, const std::filesystem::path& folder);
    // Sends the held replies of the requests waiting now.
    void release();
    // Ends every held request and stops serving: the port refuses connections from then on
    // (a host that is down).
    void stop();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    // How many generated bodies (`FakeReply::generated`, `streamed`) went out to `path` to
    // their last byte; a client that stopped reading one cut it short.
    std::size_t generatedBodiesSentWhole(const std::string& path) const;
    // Waits until `count` requests to `path` have arrived; answers whether they did.
    bool waitForRequests(const std::string& path, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    FakeWebService(std::unique_ptr<LoopbackHttpServer> server, bool overTls);

    httplib::Server::HandlerResponse handle(const httplib::Request& request, httplib::Response& response);
    // Waits for the test's release; false when the service ends first.
    bool waitForRelease(std::unique_lock<std::mutex>& lock);
    // Waits for the service's end; always false (nothing is answered).
    bool waitForEnd(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, FakeReply> table;
    std::vector<RecordedRequest> received;
    std::map<std::string, std::size_t> bodiesSentWhole;
    std::size_t releases = 0;
    bool ending = false;
    std::unique_ptr<LoopbackHttpServer> http;
    int boundPort = 0;
    std::string origin;
    bool secure = false;
};

}
