#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Dsn.h"

typedef void CURLM;

namespace zelvane::sentry {

// Sends envelope files to the DSN's envelope endpoint, one at a time, on a worker thread of its own.
// A file is deleted once the receiver answers 2xx; any other outcome leaves it for the next start.
class Transport {
public:
    explicit Transport(Dsn dsn);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    void enqueue(std::filesystem::path envelope);
    // Waits up to `timeout` for the queue to drain, then cuts a transfer in progress short and joins the worker.
    void shutdown(std::chrono::milliseconds timeout);

private:
    void run();
    void send(const std::filesystem::path& envelope);
    // Runs the prepared transfer until it ends or the transport is aborted; true on a 2xx answer.
    bool perform(void* easy);

    Dsn dsn;
    CURLM* multi;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::filesystem::path> queue;
    bool sending = false;
    bool stopping = false;
    std::atomic<bool> aborted{false};
    std::thread worker;
};

}
