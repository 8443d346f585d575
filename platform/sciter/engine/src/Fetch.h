#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Requests that page script makes through its fetch, served natively: the page sees every
// response header (Set-Cookie included), gets download progress, and talks to hosts that send
// no CORS headers. Requests run on the main loop; a response is handed to the page once its
// whole body has arrived, and the page then takes the body once, through the engine's scheme.
// A body larger than the request takes, or one whose JSON holds more values or nests deeper
// (JsonShape), is refused while it streams, so that no reply can hold the page for longer than
// reading and parsing what its bounds let through takes. Cookies are kept in memory for the
// engine's lifetime, never on disk; no response is ever answered from a cache. https requests
// trust the certificate authorities of the PEM file that SSL_CERT_FILE names, else the
// system's store; when that file cannot be read, every https request fails, naming it.

namespace zelvane::sciter::engine {

class EngineWindow;

struct FetchRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // Sends the cookies that the engine keeps for the request's host and keeps the ones that
    // its reply sets (a page's credentials "include"); otherwise neither. Such a request is
    // its host's own: it follows no redirect to another origin, nor one that would send its
    // body again.
    bool withCookies = false;
    // The most bytes of body that the page takes (after content decoding); a longer body
    // fails the request. Without it, the engine's own bound holds.
    std::optional<std::uint64_t> maxBodyBytes;
    // The most values and levels of nesting that a JSON body may hold, counted as it streams
    // (JsonShape); a body past either fails the request as a longer one does. Without both,
    // the body's shape is not looked at.
    std::optional<std::uint64_t> maxJsonValues;
    std::optional<std::uint64_t> maxJsonDepth;
};

// The requests of one page. Destroying it cancels what still runs and drops every body that
// the page did not take.
class NativeFetches {
public:
    NativeFetches(std::uint64_t window, std::uint64_t page);
    ~NativeFetches();
    NativeFetches(const NativeFetches&) = delete;
    NativeFetches& operator=(const NativeFetches&) = delete;

    // Starts the request and answers its id; its progress and its end reach the page as
    // events ("progress", then "response" or "failure").
    std::uint64_t start(const FetchRequest& request);
    // The body of a finished request of this page; each body is handed out once.
    std::optional<std::vector<unsigned char>> takeBody(std::uint64_t id);

private:
    std::uint64_t windowHandle;
    std::uint64_t pageNumber;
    std::set<std::uint64_t> ids;
};

// The largest body the engine keeps for a page.
inline constexpr std::size_t MaximumBodySize = 512u * 1024 * 1024;

}
