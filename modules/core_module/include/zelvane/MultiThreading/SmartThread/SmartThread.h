#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zelvane {

class SmartThreadManager;

// Pass-key of the thread manager: only it can make SmartThreads and detach observers.
class SmartThreadKey {
public:
    virtual ~SmartThreadKey() = default;

private:
    friend class SmartThreadManager;
    SmartThreadKey() = default;
};

// Meeting point of a smart thread and its joiner: each party returns from
// arrive() only once both have arrived.
class ThreadRendezvous {
public:
    void arrive();

private:
    std::mutex mutex;
    std::condition_variable condition;
    int32_t arrived = 0;
    int32_t expected = 2;
};

// Handle of a thread started by the SmartThreadManager. The thread stays alive
// after its body, parked at its rendezvous, until the handle is joined.
class SmartThread {
public:
    struct Record {
        int32_t smartThreadID;
        std::function<void()> joinFunction;
    };

    SmartThread(const SmartThreadKey&, Record record);
    virtual ~SmartThread() = default;

    int32_t getSmartThreadID() const { return smartThreadID; }

    // Waits for the body to finish and joins the thread. At most once.
    void join();

private:
    int32_t smartThreadID;
    std::function<void()> joinFunction;
    bool _bIsJoined = false;
};

}
