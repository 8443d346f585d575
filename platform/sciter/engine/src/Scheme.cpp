/*
 * Answers every request of the "this" scheme for the window whose web view made it. Paths that
 * start with "/@" go to the engine's own addresses; every other path is loaded through the
 * window's data. A path without an extension that is not found is tried again with ".js", for
 * module imports. HTML documents get the import map in their head and the policy header. Every
 * answer carries "Cache-Control: no-store", and every refusal finishes the request with an error
 * of code 404.
 */
#include "Scheme.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Front.h"
#include "Runtime.h"
#include "Windows.h"

namespace zelvane::sciter::engine {
namespace {

constexpr std::string_view FetchBodyPrefix = "/@fetch/";
constexpr std::string_view FileWritePrefix = "/@sys/write/";

// Only the last path component counts: a dot before the last slash gives no extension. For
// example, "/a.b/c" gives "" and "/img/Logo.PNG" gives "png".
std::string extensionOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension;
}

std::string mimeTypeOf(const std::string& path)
{
    static const std::vector<std::pair<std::string, std::string>> types{
        {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
        {"", "text/javascript; charset=utf-8"}, // a module imported without its ".js"
        {"css", "text/css; charset=utf-8"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"gif", "image/gif"}, {"svg", "image/svg+xml"}, {"ico", "image/x-icon"}, {"ttf", "font/ttf"},
        {"otf", "font/otf"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
        {"json", "application/json; charset=utf-8"}, {"md", "text/markdown; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
    };
    const std::string extension = extensionOf(path);
    // A linear search of the table; an extension that is not listed is served as
    // application/octet-stream.
    const auto found = std::find_if(types.begin(), types.end(), [&](const auto& type) { return type.first == extension; });
    return found == types.end() ? "application/octet-stream" : found->second;
}

void respond(WebKitURISchemeRequest* request, std::vector<unsigned char> data, const std::string& mimeType,
             bool document)
{
    const gsize length = data.size();
    // The bytes move into a vector on the heap that GBytes owns. Its free function deletes the
    // vector when the last reference to the bytes goes, so the data lives as long as WebKit reads
    // the stream. The references taken here are all released once the request is finished.
    auto* owned = new std::vector<unsigned char>(std::move(data));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), length,
                                               [](gpointer pointer) { delete static_cast<std::vector<unsigned char>*>(pointer); },
                                               owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // Only documents carry the policy. It is built for each response, so the eval option in force
    // at that moment applies.
    if (document) {
        soup_message_headers_append(headers, "Content-Security-Policy", contentSecurityPolicy().c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void respondText(WebKitURISchemeRequest* request, std::string_view text, const std::string& mimeType)
{
    respond(request, std::vector<unsigned char>(text.begin(), text.end()), mimeType, false);
}

void refuse(WebKitURISchemeRequest* request, const std::string& reason)
{
    // Every refusal uses code 404 under the "zelvane-engine" quark, whatever its reason.
    GError* error = g_error_new_literal(g_quark_from_static_string("zelvane-engine"), 404, reason.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

std::optional<std::uint64_t> idAfter(const std::string& path, std::string_view prefix)
{
    // The prefix must be followed by decimal digits only. "/@fetch/12" gives 12, while "/@fetch/"
    // and "/@fetch/1a" give nullopt. Digits beyond 64 bits read as the largest value, as strtoull
    // does.
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const std::string digits = path.substr(prefix.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return std::strtoull(digits.c_str(), nullptr, 10);
}

std::vector<unsigned char> readAll(GInputStream* stream)
{
    std::vector<unsigned char> data;
    // A request without a body reads as empty, which then writes zero bytes.
    if (stream == nullptr) {
        return data;
    }
    unsigned char buffer[64 * 1024];
    gssize read = 0;
    // Reads synchronously, 64 KiB at a time, until the end of the stream or an error, whichever
    // comes first.
    while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
        data.insert(data.end(), buffer, buffer + read);
    }
    return data;
}

void writePageFile(WebKitURISchemeRequest* request, EngineWindow& window, std::uint64_t id)
{
    const std::vector<unsigned char> data = readAll(webkit_uri_scheme_request_get_http_body(request));
    const auto [error, written] = window.files().write(id, data.data(), data.size());
    // The answer is {"written": n} or {"error": text}. The dump replaces invalid UTF-8 in the
    // error text instead of throwing.
    const nlohmann::json answer = error.empty() ? nlohmann::json{{"written", written}} : nlohmann::json{{"error", error}};
    respondText(request, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                "application/json; charset=utf-8");
}

// Whether the request comes from the runtime of the page's top frame, which sends the page's key.
bool fromPageRuntime(WebKitURISchemeRequest* request, const EngineWindow& window)
{
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    // A request without headers, or without the key header, never counts as coming from the
    // runtime.
    const char* key = headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "X-Engine-Key");
    return key != nullptr && window.isPageKey(key);
}

// The engine's own addresses: its two modules, the bodies that the page's fetches brought
// and the page's file writes; the last two only for the page's runtime.
bool answerEngineAddress(WebKitURISchemeRequest* request, EngineWindow& window, const std::string& path)
{
    // The two modules are answered to any requester, before the key is checked. Fetch bodies and
    // file writes need the page's key; without it, every other "/@" path is refused as not found.
    if (path == "/@env") {
        respondText(request, envModule(), mimeTypeOf("env.js"));
    } else if (path == "/@sys") {
        respondText(request, sysModule(), mimeTypeOf("sys.js"));
    } else if (!fromPageRuntime(request, window)) {
        return false;
    } else if (const auto id = idAfter(path, FetchBodyPrefix)) {
        auto body = window.fetches().takeBody(*id);
        // When `takeBody` gives no body for the id, the request is refused.
        if (!body) {
            refuse(request, "The body is gone.");
        } else {
            respond(request, std::move(*body), "application/octet-stream", false);
        }
    } else if (const auto file = idAfter(path, FileWritePrefix)) {
        writePageFile(request, window, *file);
    } else {
        return false;
    }
    return true;
}

std::string withoutQuery(const std::string& uri)
{
    return uri.substr(0, uri.find_first_of("?#"));
}

void onEngineSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    EngineWindow* window = windowOfView(webkit_uri_scheme_request_get_web_view(request));
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* requestPath = webkit_uri_scheme_request_get_path(request);
    const std::string path = requestPath == nullptr ? "" : requestPath;
    // A request from a view that has no engine window is refused before any path is looked at.
    if (window == nullptr) {
        refuse(request, "No window for " + uri);
        return;
    }
    // On a path shorter than two characters, compare is simply unequal, so it goes to the data.
    if (path.compare(0, 2, "/@") == 0) {
        if (!answerEngineAddress(request, *window, path)) {
            refuse(request, "Not found: " + uri);
        }
        return;
    }
    std::optional<std::vector<unsigned char>> data = window->loadData(uri);
    if (!data && extensionOf(path).empty()) {
        data = window->loadData(withoutQuery(uri) + ".js");
    }
    if (!data) {
        engineMessage(OutputSeverity::Error, "Not found in the archive: " + uri);
        refuse(request, "Not found: " + uri);
        return;
    }
    const std::string mimeType = mimeTypeOf(path);
    // Only .html and .htm count as documents, and only documents get the import map and the policy
    // header.
    const bool document = extensionOf(path) == "html" || extensionOf(path) == "htm";
    if (document) {
        data = withImportMap(std::move(*data));
    }
    respond(request, std::move(*data), mimeType, document);
}

}

void registerEngineScheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, "this", &onEngineSchemeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure makes WebKit treat its pages like https ones when it judges mixed
    // content.
    webkit_security_manager_register_uri_scheme_as_secure(security, "this");
}

}
