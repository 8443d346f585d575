#include "Fetch.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "Front.h"
#include "JsonShape.h"
#include "Windows.h"

namespace zelvane::sciter::engine {
namespace {

constexpr gsize ReadChunkSize = 256 * 1024;
constexpr gint64 ProgressIntervalMicroseconds = 100 * 1000;
// As many redirects as browsers follow for one request.
constexpr int MaximumRedirects = 20;

// Why a request failed: a reply whose body is more than the request takes (in bytes, or in its
// JSON's values or depth) arrived, and was refused; every other failure is the request's own.
enum class FailureKind { requestFailed, bodyPastBound };

// One request in flight, or finished with its body not yet taken. Callbacks find it by id:
// a request that was dropped meanwhile is simply not there any more.
struct Transfer {
    std::uint64_t window = 0;
    std::uint64_t page = 0;
    // What the page asked for; a redirect changes its address, and may change its method.
    FetchRequest request;
    int redirects = 0;
    // The most body bytes that the page takes.
    std::uint64_t bound = MaximumBodySize;
    // The JSON shape that the page takes, when it bounds one.
    std::optional<JsonShape> shape;
    // Null for a local file.
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::vector<unsigned char> body;
    // The body's bytes on the wire as the reply announces them (Content-Length, or a local
    // file's size), 0 when it does not say.
    goffset total = 0;
    gint64 lastProgress = 0;
    bool finished = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        g_cancellable_cancel(cancellable);
        g_clear_object(&stream);
        g_clear_object(&message);
        g_object_unref(cancellable);
    }
};

std::map<std::uint64_t, std::unique_ptr<Transfer>>& transfers()
{
    static std::map<std::uint64_t, std::unique_ptr<Transfer>> table;
    return table;
}

std::uint64_t nextTransferId = 0;

Transfer* findTransfer(std::uint64_t id)
{
    const auto found = transfers().find(id);
    return found == transfers().end() ? nullptr : found->second.get();
}

gpointer idAsPointer(std::uint64_t id)
{
    return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id));
}

std::uint64_t idOf(gpointer pointer)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

struct Session {
    SoupSession* soup = nullptr;
    // Why every https request fails: the certificate authorities that SSL_CERT_FILE names
    // could not be read. Empty when they were, or when the system's store is used.
    std::string httpsFailure;
};

// The certificate authorities of the PEM file `file` (relative to the current folder, as
// OpenSSL programs read it); null, with `failure` saying why, when the file cannot be read or
// holds no certificate.
GTlsDatabase* authoritiesOf(const char* file, std::string& failure)
{
    gchar* path = g_canonicalize_filename(file, nullptr);
    GError* error = nullptr;
    GList* certificates = g_tls_certificate_list_new_from_file(path, &error);
    GTlsDatabase* database = nullptr;
    if (error == nullptr && certificates == nullptr) {
        failure = "it holds no certificate";
    } else if (error == nullptr) {
        database = g_tls_file_database_new(path, &error);
    }
    if (error != nullptr) {
        failure = error->message;
    }
    g_list_free_full(certificates, g_object_unref);
    g_clear_error(&error);
    g_free(path);
    return database;
}

// Trusts the certificate authorities of the file that SSL_CERT_FILE names in place of the
// system's store, as OpenSSL programs do. A file that cannot be read leaves the session with
// no authority at all, so that it refuses every certificate (also after a redirect) rather
// than fall back to another store, and every https request fails saying why.
void chooseAuthorities(Session& session)
{
    const char* file = g_getenv("SSL_CERT_FILE");
    if (file == nullptr) {
        return;
    }
    std::string failure;
    GTlsDatabase* database = authoritiesOf(file, failure);
    soup_session_set_tls_database(session.soup, database);
    if (database == nullptr) {
        session.httpsFailure = std::string("Unable to trust the certificate authorities of SSL_CERT_FILE ") + file +
                               ": " + failure;
        return;
    }
    g_object_unref(database);
}

// One session for every page, with a cookie jar in memory only.
const Session& session()
{
    static const Session shared = [] {
        Session made;
        WebKitSettings* settings = webkit_settings_new();
        made.soup = soup_session_new_with_options("user-agent", webkit_settings_get_user_agent(settings), nullptr);
        g_object_unref(settings);
        SoupCookieJar* jar = soup_cookie_jar_new();
        soup_cookie_jar_set_accept_policy(jar, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
        soup_session_add_feature(made.soup, SOUP_SESSION_FEATURE(jar));
        g_object_unref(jar);
        chooseAuthorities(made);
        return made;
    }();
    return shared;
}

// A request with cookies is its host's own, as a page of that host would make it, so cookies
// with a SameSite attribute go too; one without has the jar switched off for it.
void chooseCookies(SoupMessage* message, bool withCookies)
{
    if (!withCookies) {
        soup_message_disable_feature(message, SOUP_TYPE_COOKIE_JAR);
        return;
    }
    GUri* uri = soup_message_get_uri(message);
    soup_message_set_first_party(message, uri);
    soup_message_set_site_for_cookies(message, uri);
}

void deliver(const Transfer& transfer, const nlohmann::json& event)
{
    if (EngineWindow* window = findWindow(transfer.window)) {
        window->deliverToPage(transfer.page, event);
    }
}

void fail(std::uint64_t id, const std::string& message, FailureKind kind = FailureKind::requestFailed)
{
    Transfer* transfer = findTransfer(id);
    if (transfer == nullptr) {
        return;
    }
    deliver(*transfer, {{"kind", "failure"},
                        {"id", id},
                        {"message", message},
                        {"bodyPastBound", kind == FailureKind::bodyPastBound}});
    transfers().erase(id);
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Header names in lower case. Repeated fields are joined with ", "; Set-Cookie fields with "; ",
// because a cookie's expiry date holds a comma of its own.
nlohmann::json headerObject(SoupMessageHeaders* headers)
{
    nlohmann::json object = nlohmann::json::object();
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
            auto& fields = *static_cast<nlohmann::json*>(data);
            const std::string key = lowerCase(name);
            if (!fields.contains(key)) {
                fields[key] = value;
                return;
            }
            const char* separator = key == "set-cookie" ? "; " : ", ";
            fields[key] = fields[key].get<std::string>() + separator + value;
        },
        &object);
    return object;
}

// The body's bytes received so far in the unit of `total`: as they came over the wire, before
// the content decoding that a compressed reply (Content-Encoding) needs, as a browser's
// progress events count them.
std::uint64_t receivedOnWire(const Transfer& transfer)
{
    if (transfer.message != nullptr) {
        if (SoupMessageMetrics* metrics = soup_message_get_metrics(transfer.message)) {
            return soup_message_metrics_get_response_body_bytes_received(metrics);
        }
    }
    return transfer.body.size();
}

nlohmann::json progressEvent(std::uint64_t id, const Transfer& transfer)
{
    return {{"kind", "progress"}, {"id", id}, {"received", receivedOnWire(transfer)}, {"total", transfer.total}};
}

void complete(std::uint64_t id, int status, const std::string& statusText, const std::string& url,
              nlohmann::json headers)
{
    Transfer* transfer = findTransfer(id);
    if (transfer == nullptr) {
        return;
    }
    const nlohmann::json lastProgress = progressEvent(id, *transfer);
    transfer->finished = true;
    g_clear_object(&transfer->stream);
    g_clear_object(&transfer->message);
    deliver(*transfer, lastProgress);
    deliver(*transfer, {{"kind", "response"},
                        {"id", id},
                        {"status", status},
                        {"statusText", statusText},
                        {"url", url},
                        {"headers", std::move(headers)}});
}

void completeWholeBody(std::uint64_t id, const Transfer& transfer)
{
    SoupMessage* message = transfer.message;
    if (message == nullptr) {
        complete(id, 200, "OK", transfer.request.url, nlohmann::json::object());
        return;
    }
    gchar* address = g_uri_to_string(soup_message_get_uri(message));
    const char* reason = soup_message_get_reason_phrase(message);
    complete(id, static_cast<int>(soup_message_get_status(message)), reason == nullptr ? "" : reason, address,
             headerObject(soup_message_get_response_headers(message)));
    g_free(address);
}

// Fails the request when the body that the reply announces is already more than it takes:
// Content-Length counts the body as the page gets it unless the reply is content-coded.
bool refusedByItsAnnouncedSize(std::uint64_t id, const Transfer& transfer, bool contentCoded)
{
    if (contentCoded || transfer.total <= 0 || static_cast<std::uint64_t>(transfer.total) <= transfer.bound) {
        return false;
    }
    fail(id,
         "The response's body of " + std::to_string(transfer.total) + " bytes is larger than the " +
             std::to_string(transfer.bound) + " bytes this request takes.",
         FailureKind::bodyPastBound);
    return true;
}

// Fails the request when the body, read on by `size` bytes at `bytes`, holds more JSON values
// or nests deeper than the request takes.
bool refusedByItsShape(std::uint64_t id, Transfer& transfer, const unsigned char* bytes, std::size_t size)
{
    if (!transfer.shape || transfer.shape->read(bytes, size)) {
        return false;
    }
    const std::string refusal = transfer.shape->refusal();
    fail(id, refusal, FailureKind::bodyPastBound);
    return true;
}

bool isContentCoded(SoupMessageHeaders* headers)
{
    const char* coding = soup_message_headers_get_list(headers, "Content-Encoding");
    return coding != nullptr && lowerCase(coding) != "identity";
}

void reportProgress(std::uint64_t id, Transfer& transfer)
{
    const gint64 now = g_get_monotonic_time();
    if (now - transfer.lastProgress < ProgressIntervalMicroseconds) {
        return;
    }
    transfer.lastProgress = now;
    deliver(transfer, progressEvent(id, transfer));
}

void readNext(std::uint64_t id);

void onRead(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::uint64_t id = idOf(data);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    Transfer* transfer = findTransfer(id);
    if (transfer == nullptr || error != nullptr) {
        if (transfer != nullptr) {
            fail(id, std::string("Unable to read the response: ") + error->message);
        }
        g_clear_error(&error);
        if (bytes != nullptr) {
            g_bytes_unref(bytes);
        }
        return;
    }
    gsize size = 0;
    const auto* chunk = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
        g_bytes_unref(bytes);
        completeWholeBody(id, *transfer);
        return;
    }
    if (transfer->body.size() + size > transfer->bound) {
        g_bytes_unref(bytes);
        fail(id,
             "The response's body is larger than the " + std::to_string(transfer->bound) +
                 " bytes this request takes: " + std::to_string(transfer->body.size() + size) + " bytes had arrived.",
             FailureKind::bodyPastBound);
        return;
    }
    if (refusedByItsShape(id, *transfer, chunk, size)) {
        g_bytes_unref(bytes);
        return;
    }
    transfer->body.insert(transfer->body.end(), chunk, chunk + size);
    g_bytes_unref(bytes);
    reportProgress(id, *transfer);
    readNext(id);
}

void readNext(std::uint64_t id)
{
    Transfer* transfer = findTransfer(id);
    g_input_stream_read_bytes_async(transfer->stream, ReadChunkSize, G_PRIORITY_DEFAULT, transfer->cancellable,
                                    &onRead, idAsPointer(id));
}

// The transfer whose body stream has just opened, now holding the stream; null when it did
// not open (the request fails) or the request was dropped meanwhile.
Transfer* withOpenedStream(std::uint64_t id, GInputStream* stream, GError* error)
{
    Transfer* transfer = findTransfer(id);
    if (transfer != nullptr && error == nullptr) {
        transfer->stream = stream;
        return transfer;
    }
    if (transfer != nullptr) {
        fail(id, std::string("Unable to fetch: ") + error->message);
    }
    g_clear_error(&error);
    g_clear_object(&stream);
    return nullptr;
}

std::string schemeOf(const std::string& url)
{
    const auto colon = url.find(':');
    return colon == std::string::npos ? std::string() : lowerCase(url.substr(0, colon));
}

void sendHttp(std::uint64_t id, Transfer& transfer);

bool isFollowedRedirect(guint status)
{
    return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND || status == SOUP_STATUS_SEE_OTHER ||
           status == SOUP_STATUS_TEMPORARY_REDIRECT || status == SOUP_STATUS_PERMANENT_REDIRECT;
}

// The text of a refused redirect from `from` to `to`, saying `why`.
std::string redirectRefused(const std::string& from, const std::string& to, const std::string& why)
{
    return "Refused the redirect from " + from + " to " + to + ": " + why;
}

// Why the redirect from `from` to `to` is not followed, empty when it is. It may lead only to
// another web address, and never from https to plain http: what a request asked over https
// must arrive as protected as it was asked, whatever the host answers.
std::string redirectRefusal(const std::string& from, const std::string& to, int redirects)
{
    const std::string scheme = schemeOf(to);
    if (scheme != "http" && scheme != "https") {
        return redirectRefused(from, to, "it leads away from the web.");
    }
    if (scheme == "http" && schemeOf(from) == "https") {
        return "Refused the redirect from " + from + " to the plain http address " + to +
               ": a request made over https does not go on over plain http.";
    }
    if (redirects >= MaximumRedirects) {
        return redirectRefused(from, to, "more than " + std::to_string(MaximumRedirects) + " redirects.");
    }
    return {};
}

// Whether the redirect turns the request into a GET, as browsers do: 303 turns every method
// but HEAD, 301 and 302 a POST.
bool redirectTurnsIntoGet(const FetchRequest& request, guint status)
{
    const bool movedOrFound = status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND;
    return status == SOUP_STATUS_SEE_OTHER ? request.method != "HEAD" : movedOrFound && request.method == "POST";
}

// The origin of a web address as browsers compare them: its scheme, host and port, the
// scheme's own port where the address names none.
std::string originOf(GUri* uri)
{
    const std::string scheme = lowerCase(g_uri_get_scheme(uri));
    const char* host = g_uri_get_host(uri);
    const int port = g_uri_get_port(uri);
    const int schemePort = scheme == "https" ? 443 : 80;
    return scheme + "://" + lowerCase(host == nullptr ? "" : host) + ":" +
           std::to_string(port == -1 ? schemePort : port);
}

// Why a request with credentials does not follow the redirect from `from` to `to`, empty when
// it does. Such a request carries what its host alone may see (a login's password, the
// host's cookies), so it reaches that host alone: it goes to no other origin (scheme, host and
// port), and never sends its body a second time, wherever the host sends it.
std::string credentialsRefusal(const FetchRequest& request, guint status, GUri* from, GUri* to,
                               const std::string& address)
{
    if (!request.withCookies) {
        return {};
    }
    if (originOf(from) != originOf(to)) {
        return redirectRefused(request.url, address, "a request with credentials goes to no other origin.");
    }
    if (request.body && !redirectTurnsIntoGet(request, status)) {
        return redirectRefused(request.url, address, "a request with credentials does not send its body again.");
    }
    return {};
}

// A redirect that turns the request into a GET sends it without its body and the headers
// that describe it.
void redirectMethod(FetchRequest& request, guint status)
{
    if (!redirectTurnsIntoGet(request, status)) {
        return;
    }
    request.method = "GET";
    request.body.reset();
    std::erase_if(request.headers, [](const auto& header) {
        const std::string name = lowerCase(header.first);
        return name == "content-type" || name == "content-length" || name == "content-encoding" ||
               name == "content-language" || name == "content-location";
    });
}

// Follows the redirect that the reply of `transfer` makes to `location`, or fails the request
// when it is refused; the redirect's own body is dropped unread.
void followRedirect(std::uint64_t id, Transfer& transfer, const char* location)
{
    const guint status = soup_message_get_status(transfer.message);
    GError* error = nullptr;
    GUri* to = g_uri_parse_relative(soup_message_get_uri(transfer.message), location,
                                    static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
    if (to == nullptr) {
        fail(id, "Refused the redirect from " + transfer.request.url + " to \"" + location + "\": " + error->message);
        g_error_free(error);
        return;
    }
    gchar* address = g_uri_to_string(to);
    std::string refusal = redirectRefusal(transfer.request.url, address, transfer.redirects);
    if (refusal.empty()) {
        refusal = credentialsRefusal(transfer.request, status, soup_message_get_uri(transfer.message), to, address);
    }
    g_uri_unref(to);
    transfer.request.url = address;
    g_free(address);
    if (!refusal.empty()) {
        fail(id, refusal);
        return;
    }
    ++transfer.redirects;
    redirectMethod(transfer.request, status);
    g_clear_object(&transfer.stream);
    g_clear_object(&transfer.message);
    sendHttp(id, transfer);
}

void onSent(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::uint64_t id = idOf(data);
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    Transfer* transfer = withOpenedStream(id, stream, error);
    if (transfer == nullptr) {
        return;
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(transfer->message);
    const char* location = soup_message_headers_get_one(headers, "Location");
    if (location != nullptr && isFollowedRedirect(soup_message_get_status(transfer->message))) {
        followRedirect(id, *transfer, location);
        return;
    }
    transfer->total = soup_message_headers_get_content_length(headers);
    if (!refusedByItsAnnouncedSize(id, *transfer, isContentCoded(headers))) {
        readNext(id);
    }
}

void onFileOpened(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::uint64_t id = idOf(data);
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read_finish(G_FILE(source), result, &error);
    Transfer* transfer = withOpenedStream(id, G_INPUT_STREAM(stream), error);
    if (transfer == nullptr) {
        return;
    }
    if (GFileInfo* info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)) {
        transfer->total = g_file_info_get_size(info);
        g_object_unref(info);
    }
    if (!refusedByItsAnnouncedSize(id, *transfer, false)) {
        readNext(id);
    }
}

// A request whose answer is at hand still answers from the main loop, never inside the call
// that started it.
void completeLater(std::uint64_t id, std::optional<std::vector<unsigned char>> body, std::string url,
                   std::string failure)
{
    struct Answer {
        std::uint64_t id;
        std::optional<std::vector<unsigned char>> body;
        std::string url;
        std::string failure;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& answer = *static_cast<Answer*>(data);
            Transfer* transfer = findTransfer(answer.id);
            if (transfer == nullptr) {
                return G_SOURCE_REMOVE;
            }
            if (!answer.body) {
                fail(answer.id, answer.failure);
                return G_SOURCE_REMOVE;
            }
            transfer->total = static_cast<goffset>(answer.body->size());
            if (refusedByItsAnnouncedSize(answer.id, *transfer, false) ||
                refusedByItsShape(answer.id, *transfer, answer.body->data(), answer.body->size())) {
                return G_SOURCE_REMOVE;
            }
            transfer->body = std::move(*answer.body);
            complete(answer.id, 200, "OK", answer.url, nlohmann::json::object());
            return G_SOURCE_REMOVE;
        },
        new Answer{id, std::move(body), std::move(url), std::move(failure)},
        [](gpointer data) { delete static_cast<Answer*>(data); });
}

// Sends the request that `transfer` holds. Redirects are followed here, not by the session,
// so that each one is checked before anything goes to where it leads.
void sendHttp(std::uint64_t id, Transfer& transfer)
{
    const FetchRequest& request = transfer.request;
    SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
    if (message == nullptr) {
        completeLater(id, std::nullopt, request.url, "Not a valid address: " + request.url);
        return;
    }
    transfer.message = message;
    soup_message_add_flags(message,
                           static_cast<SoupMessageFlags>(SOUP_MESSAGE_COLLECT_METRICS | SOUP_MESSAGE_NO_REDIRECT));
    chooseCookies(message, request.withCookies);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    std::string contentType = "text/plain;charset=UTF-8";
    for (const auto& [name, value] : request.headers) {
        if (lowerCase(name) == "content-type") {
            contentType = value;
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (request.body) {
        GBytes* body = g_bytes_new(request.body->data(), request.body->size());
        soup_message_headers_remove(headers, "Content-Type");
        soup_message_set_request_body_from_bytes(message, contentType.c_str(), body);
        g_bytes_unref(body);
    }
    soup_session_send_async(session().soup, message, G_PRIORITY_DEFAULT, transfer.cancellable, &onSent, idAsPointer(id));
}

// The file that a file address names, as a browser reads the address: its query and fragment
// name no file, and a host other than this one's names none here. Empty when it names none.
std::string localFilePath(const std::string& url, std::string& failure)
{
    GError* error = nullptr;
    gchar* host = nullptr;
    const std::string address = url.substr(0, url.find_first_of("?#"));
    gchar* path = g_filename_from_uri(address.c_str(), &host, &error);
    std::string chosen;
    if (path == nullptr) {
        failure = std::string("Not a local file: ") + error->message;
    } else if (host != nullptr && *host != '\0' && g_ascii_strcasecmp(host, "localhost") != 0) {
        failure = "Not a local file: " + url + " names the host " + host;
    } else {
        chosen = path;
    }
    g_clear_error(&error);
    g_free(host);
    g_free(path);
    return chosen;
}

void startFile(std::uint64_t id, Transfer& transfer, const FetchRequest& request)
{
    std::string failure;
    const std::string path = localFilePath(request.url, failure);
    if (path.empty()) {
        completeLater(id, std::nullopt, request.url, failure);
        return;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    g_file_read_async(file, G_PRIORITY_DEFAULT, transfer.cancellable, &onFileOpened, idAsPointer(id));
    g_object_unref(file);
}

}

NativeFetches::NativeFetches(std::uint64_t window, std::uint64_t page) : windowHandle(window), pageNumber(page) {}

NativeFetches::~NativeFetches()
{
    for (const std::uint64_t id : ids) {
        transfers().erase(id);
    }
}

std::uint64_t NativeFetches::start(const FetchRequest& request)
{
    const std::uint64_t id = ++nextTransferId;
    auto transfer = std::make_unique<Transfer>();
    transfer->window = windowHandle;
    transfer->page = pageNumber;
    transfer->request = request;
    transfer->bound = std::min<std::uint64_t>(request.maxBodyBytes.value_or(MaximumBodySize), MaximumBodySize);
    if (request.maxJsonValues || request.maxJsonDepth) {
        constexpr auto unbounded = std::numeric_limits<std::uint64_t>::max();
        transfer->shape.emplace(request.maxJsonValues.value_or(unbounded), request.maxJsonDepth.value_or(unbounded));
    }
    Transfer& started = *transfer;
    transfers().emplace(id, std::move(transfer));
    ids.insert(id);

    const std::string scheme = schemeOf(request.url);
    if (scheme == "http" || scheme == "https") {
        if (!engineOptions().allows(ScriptRuntimeFeature::AllowSocketIo)) {
            completeLater(id, std::nullopt, request.url, "Network access is not allowed.");
        } else if (scheme == "https" && !session().httpsFailure.empty()) {
            completeLater(id, std::nullopt, request.url, session().httpsFailure);
        } else {
            sendHttp(id, started);
        }
    } else if (scheme == "file") {
        if (!engineOptions().allows(ScriptRuntimeFeature::AllowFileIo)) {
            completeLater(id, std::nullopt, request.url, "File access is not allowed.");
        } else {
            startFile(id, started, request);
        }
    } else if (scheme == "this") {
        EngineWindow* window = findWindow(windowHandle);
        completeLater(id, window == nullptr ? std::nullopt : window->loadData(request.url), request.url,
                      "Not found: " + request.url);
    } else {
        completeLater(id, std::nullopt, request.url,
                      "fetch takes only http, https, file and this://app addresses, not " + request.url);
    }
    return id;
}

std::optional<std::vector<unsigned char>> NativeFetches::takeBody(std::uint64_t id)
{
    Transfer* transfer = ids.contains(id) ? findTransfer(id) : nullptr;
    if (transfer == nullptr || !transfer->finished) {
        return std::nullopt;
    }
    std::vector<unsigned char> body = std::move(transfer->body);
    transfers().erase(id);
    ids.erase(id);
    return body;
}

}
