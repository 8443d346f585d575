#include "Transport.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace zelvane::sentry {

namespace {

constexpr long ConnectTimeoutMs = 5000;
constexpr long TransferTimeoutMs = 30000;
constexpr int PollIntervalMs = 1000;

size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}

Transport::Transport(Dsn dsn) : dsn(std::move(dsn)), multi(curl_multi_init())
{
    worker = std::thread([this] { run(); });
}

Transport::~Transport()
{
    shutdown(std::chrono::milliseconds(0));
    curl_multi_cleanup(multi);
}

void Transport::enqueue(std::filesystem::path envelope)
{
    std::lock_guard lock(mutex);
    queue.push_back(std::move(envelope));
    changed.notify_all();
}

void Transport::shutdown(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(mutex);
        stopping = true;
        changed.notify_all();
        changed.wait_for(lock, timeout, [this] { return queue.empty() && !sending; });
        aborted = true;
        changed.notify_all();
    }
    curl_multi_wakeup(multi);
    if (worker.joinable()) {
        worker.join();
    }
}

void Transport::run()
{
    std::unique_lock lock(mutex);
    while (true) {
        changed.wait(lock, [this] { return !queue.empty() || stopping; });
        if (aborted || queue.empty()) {
            return;
        }
        std::filesystem::path envelope = std::move(queue.front());
        queue.pop_front();
        sending = true;
        lock.unlock();
        send(envelope);
        lock.lock();
        sending = false;
        changed.notify_all();
    }
}

void Transport::send(const std::filesystem::path& envelope)
{
    std::ifstream in(envelope, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        return;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const std::string& header : {"X-Sentry-Auth: " + dsn.authHeader(), std::string("Content-Type: application/x-sentry-envelope")}) {
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    }
    if (!easy || !headers) {
        return;
    }
    std::string url = dsn.envelopeUrl();
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, TransferTimeoutMs);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discardBody);
    if (perform(easy.get())) {
        std::error_code ignored;
        std::filesystem::remove(envelope, ignored);
    }
}

bool Transport::perform(void* easy)
{
    curl_multi_add_handle(multi, easy);
    bool completed = false;
    int running = 1;
    while (!aborted) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            break;
        }
        if (running == 0) {
            int pending = 0;
            CURLMsg* message = curl_multi_info_read(multi, &pending);
            completed = message != nullptr && message->msg == CURLMSG_DONE && message->data.result == CURLE_OK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, PollIntervalMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return completed && status >= 200 && status < 300;
}

}
