/*
 * Runs an HTTP or HTTPS server on a loopback address that answers each method and path pair from a
 * table of FakeReply values and records every request it sees. One mutex guards the table, the
 * recorded requests, the release counter, the ending flag and the per-path counts of generated
 * bodies sent whole. The condition variable changed wakes both tests waiting for requests and
 * handlers waiting to answer. Replies can be fixed or gzipped bodies, generated bodies of a given
 * size sent with or without chunking, or bodies cut off part way. They can also be held until
 * release or withheld until stop.
 */
#include "zelvane/testing/FakeWebService.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <zlib.h>

namespace zelvane::testing {
namespace {

// The largest piece writeGenerated hands to the sink in one call.
constexpr std::size_t generatedChunkSize = 64 * 1024;
// The length announced for a dropped reply, of which half is sent.
constexpr std::size_t droppedBodySize = 1000;

// The query is the part of the target after the first '?', and is empty when there is none.
RecordedRequest record(const httplib::Request& request)
{
    const auto question = request.target.find('?');
    return {request.method, request.path,
            question == std::string::npos ? std::string() : request.target.substr(question + 1), request.headers,
            request.body};
}

// Bytes that show where they were cut from: byte i is i % 251.
bool writeGenerated(std::size_t offset, std::size_t length, httplib::DataSink& sink)
{
    // Example: offset 300 and length 10 give bytes 49 to 58, so a piece sent twice or out of place
    // shows in the data.
    std::string chunk(std::min(length, generatedChunkSize), '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<char>((offset + i) % 251);
    }
    return sink.write(chunk.data(), chunk.size());
}

// Sends `reply`; `sentWhole` runs once a generated body has gone out to its last byte.
void sendReply(const FakeReply& reply, httplib::Response& response, const std::function<void()>& sentWhole)
{
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        // emplace on the header multimap keeps repeated names as separate headers.
        response.headers.emplace(name, value);
    }
    if (reply.delivery == FakeReply::Delivery::dropped) {
        // httplib announces the full length in the headers but gets only half of it, and the false
        // return ends the connection, so the client sees a short body.
        response.set_content_provider(droppedBodySize, reply.contentType,
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          const std::string half(droppedBodySize / 2, 'x');
                                          sink.write(half.data(), half.size());
                                          // The connection closes with the body cut short.
                                          return false;
                                      });
    } else if (reply.generatedBodySize && reply.chunked) {
        response.set_chunked_content_provider(
            reply.contentType,
            [size = *reply.generatedBodySize, sentWhole](std::size_t offset, httplib::DataSink& sink) {
                // httplib passes the amount already sent as offset. Each call writes up to
                // generatedChunkSize, and the call after the last byte ends the stream and counts
                // the body.
                if (offset < size) {
                    return writeGenerated(offset, size - offset, sink);
                }
                sink.done();
                sentWhole();
                return true;
            });
    } else if (reply.generatedBodySize) {
        response.set_content_provider(
            *reply.generatedBodySize, reply.contentType,
            [size = *reply.generatedBodySize, sentWhole](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const bool written = writeGenerated(offset, length, sink);
                // Example: size 100000 is written as 65536 bytes at offset 0, then 34464 bytes at
                // offset 65536. Only the second piece ends at size, so sentWhole runs once.
                if (written && offset + std::min(length, generatedChunkSize) == size) {
                    sentWhole();
                }
                return written;
            });
    } else {
        // Plain and gzipped replies carry their whole body here.
        response.set_content(reply.body, reply.contentType);
    }
}

}

std::string RecordedRequest::header(const std::string& name) const
{
    const auto found = headers.find(name);
    // Gives an empty text when the header is missing.
    return found == headers.end() ? std::string() : found->second;
}

FakeReply FakeReply::json(const std::string& body, int status)
{
    return text(body, "application/json", status);
}

FakeReply FakeReply::text(const std::string& body, const std::string& contentType, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

FakeReply FakeReply::bytes(const std::string& body)
{
    return text(body, "application/octet-stream");
}

FakeReply FakeReply::gzipped(const std::string& body)
{
    // Zeroed, so zlib uses its default allocators.
    z_stream stream{};
    // 16 over the largest window: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib refused to start a gzip stream");
    }
    // deflateBound gives room for the worst case, so a single Z_FINISH call can finish the stream;
    // total_out then gives the real length.
    std::string compressed(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("zlib did not finish the gzip stream");
    }
    // The header tells the client to unpack the body, while the content type stays
    // application/octet-stream.
    return bytes(compressed).withHeader("Content-Encoding", "gzip");
}

FakeReply FakeReply::generated(std::size_t size, const std::string& contentType)
{
    FakeReply reply;
    reply.contentType = contentType;
    reply.generatedBodySize = size;
    return reply;
}

FakeReply FakeReply::streamed(std::size_t size, const std::string& contentType)
{
    FakeReply reply = generated(size, contentType);
    reply.chunked = true;
    return reply;
}

FakeReply FakeReply::held(FakeReply reply)
{
    // Keeps reply as it is, but makes handle wait for a release before sending it.
    reply.delivery = Delivery::held;
    return reply;
}

FakeReply FakeReply::never()
{
    FakeReply reply;
    // handle waits until stop and then answers 503; no body is ever sent.
    reply.delivery = Delivery::never;
    return reply;
}

FakeReply FakeReply::dropped()
{
    FakeReply reply;
    reply.contentType = "application/octet-stream";
    reply.delivery = Delivery::dropped;
    return reply;
}

FakeReply& FakeReply::withHeader(const std::string& name, const std::string& value)
{
    headers.emplace_back(name, value);
    return *this;
}

FakeWebService::FakeWebService() : FakeWebService(std::make_unique<LoopbackHttpServer>(), false) {}

FakeWebService::FakeWebService(const LoopbackCertificates& certificates)
    : FakeWebService(std::make_unique<LoopbackHttpServer>(certificates), true)
{
}

FakeWebService::FakeWebService(std::unique_ptr<LoopbackHttpServer> server, bool overTls)
    : http(std::move(server)), boundPort(http->port()), origin(http->url()), secure(overTls)
{
    auto& routes = http->server();
    // Requests without a body are answered before the folders are looked at; the others
    // reach the method handlers, once their body has been read.
    routes.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const bool withoutBody = request.method == "GET" || request.method == "HEAD";
        // Unanswered GET and HEAD requests go on to normal routing, where folders from serveFolder
        // or httplib's own 404 answer them. Each request is recorded once: GET and HEAD here, and
        // the others in withBody.
        return withoutBody ? handle(request, response) : httplib::Server::HandlerResponse::Unhandled;
    });
    const auto withBody = [this](const httplib::Request& request, httplib::Response& response) {
        if (handle(request, response) == httplib::Server::HandlerResponse::Unhandled) {
            // A request with a body and no table entry gets 404.
            response.status = 404;
        }
    };
    routes.Post(".*", withBody);
    routes.Put(".*", withBody);
    routes.Patch(".*", withBody);
    routes.Delete(".*", withBody);
    routes.Options(".*", withBody);
}

FakeWebService::~FakeWebService()
{
    stop();
}

void FakeWebService::stop()
{
    {
        const std::scoped_lock lock(mutex);
        // Set under the lock, so no handler can check ending and then start waiting in between.
        ending = true;
    }
    changed.notify_all();
    // Handlers blocked on held or never replies are woken before the server is reset, and they
    // then answer 503. When the destructor calls stop a second time, it only resets an empty
    // pointer.
    http.reset();
}

void FakeWebService::answer(const std::string& method, const std::string& path, FakeReply reply)
{
    const std::scoped_lock lock(mutex);
    // The key is the method, a space and the path. A second answer for the same pair replaces the
    // first, and the path is matched exactly, without the query.
    table.insert_or_assign(method + " " + path, std::move(reply));
}

void FakeWebService::forget(const std::string& method, const std::string& path)
{
    const std::scoped_lock lock(mutex);
    table.erase(method + " " + path);
}

void FakeWebService::serveFolder(const std::string& prefix, const std::filesystem::path& folder)
{
    http->serveFolder(prefix, folder.string());
}

void FakeWebService::release()
{
    {
        const std::scoped_lock lock(mutex);
        // One release lets go of every held handler already waiting; a release given before a
        // request arrives does not count for that request.
        ++releases;
    }
    changed.notify_all();
}

std::vector<RecordedRequest> FakeWebService::requests() const
{
    const std::scoped_lock lock(mutex);
    // Returns a copy, so callers can read it without the lock.
    return received;
}

std::vector<RecordedRequest> FakeWebService::requestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> matching;
    // requests() takes the lock, and the filtering runs on its copy.
    for (auto& request : requests()) {
        if (request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

std::size_t FakeWebService::generatedBodiesSentWhole(const std::string& path) const
{
    const std::scoped_lock lock(mutex);
    const auto found = bodiesSentWhole.find(path);
    // Zero for a path that never got a whole generated body.
    return found == bodiesSentWhole.end() ? 0 : found->second;
}

bool FakeWebService::waitForRequests(const std::string& path, std::size_t count,
                                     std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    // Counts every request to path recorded so far, earlier ones included, because handle notifies
    // on each new one. Returns false if timeout passes first.
    return changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), [&](const auto& request) {
                   return request.path == path;
               })) >= count;
    });
}

httplib::Server::HandlerResponse FakeWebService::handle(const httplib::Request& request,
                                                        httplib::Response& response)
{
    std::unique_lock lock(mutex);
    // Recorded before the table lookup, so unanswered requests also show up in requests and
    // waitForRequests.
    received.push_back(record(request));
    changed.notify_all();
    const auto found = table.find(request.method + " " + request.path);
    if (found == table.end()) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    // A copy, so answer or forget may change the table while this handler waits without the lock.
    const FakeReply reply = found->second;
    const bool answered = reply.delivery == FakeReply::Delivery::never  ? waitForEnd(lock)
                          : reply.delivery == FakeReply::Delivery::held ? waitForRelease(lock)
                                                                        : true;
    // Released before the reply is set up, because sentWhole later takes the same mutex while
    // httplib writes the body.
    lock.unlock();
    if (answered) {
        sendReply(reply, response, [this, path = request.path] {
            const std::scoped_lock sentLock(mutex);
            ++bodiesSentWhole[path];
        });
    } else {
        // Reached only when stop ended the wait.
        response.status = 503;
    }
    return httplib::Server::HandlerResponse::Handled;
}

bool FakeWebService::waitForRelease(std::unique_lock<std::mutex>& lock)
{
    // Only releases after this point count; wait gives up the lock while sleeping.
    const std::size_t seen = releases;
    changed.wait(lock, [&] { return ending || releases > seen; });
    return !ending;
}

bool FakeWebService::waitForEnd(std::unique_lock<std::mutex>& lock)
{
    // Always false: ending means the server is stopping, so handle answers 503.
    changed.wait(lock, [&] { return ending; });
    return false;
}

}
