/*
 * ThreadRendezvous holds each caller of arrive until the arrival count reaches `expected`, waking
 * earlier waiters on every arrival; SmartThread runs the join function it was built with, and
 * asserts that it runs only once.
 */
#include "zelvane/MultiThreading/SmartThread/SmartThread.h"

#include "zelvane/Assert.h"

namespace zelvane {

void ThreadRendezvous::arrive()
{
    std::unique_lock lock(mutex);
    ++arrived;
    condition.notify_all();
    condition.wait(lock, [this] { return arrived >= expected; });
}

SmartThread::SmartThread(const SmartThreadKey&, Record record)
    : smartThreadID(record.smartThreadID), joinFunction(std::move(record.joinFunction))
{
}

void SmartThread::join()
{
    ZELVANE_ASSERT(!_bIsJoined);
    joinFunction();
    _bIsJoined = true;
}

}
