/*
 * Writes a minimal crash envelope from inside a fatal-signal handler. setCrashTemplate stores
 * prepared envelope pieces and, on its first call, installs onFatalSignal for five signals on an
 * alternate stack, saving the previous actions. The handler adds only the time and the signal's
 * name and description, writes the file under a temporary name, syncs and renames it, then
 * re-raises the signal with the default action. removeCrashHandler restores the saved actions and
 * frees the templates.
 */
#include "CrashHandler.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Envelope.h"

namespace zelvane::sentry {

namespace {

struct FatalSignal {
    int number;
    const char* name;
    const char* description;
};

constexpr std::array<FatalSignal, 5> FatalSignals{{
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGABRT, "SIGABRT", "Aborted"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGFPE, "SIGFPE", "Floating-point exception"},
}};

constexpr std::string_view ExceptionValueSeparator = "\",\"value\":\"";
constexpr std::string_view EventSuffix = "\",\"mechanism\":{\"type\":\"signalhandler\",\"handled\":false}}]}}";
constexpr std::size_t AlternateStackSize = 64 * 1024;

std::mutex installMutex;
bool installed = false;
// Indexed like FatalSignals, so restoring pairs each signal with the action it replaced.
std::array<struct sigaction, FatalSignals.size()> previousActions;
// Templates replaced while the handler is installed stay alive until removal, since a
// signal on another thread may still be reading one.
std::vector<std::unique_ptr<CrashTemplate>> templates;
std::atomic<const CrashTemplate*> currentTemplate{nullptr};
// Set by the first fatal signal that finds a template, so a later signal on any thread writes
// nothing.
std::atomic<bool> crashWritten{false};
alignas(16) char alternateStack[AlternateStackSize];

void writeAll(int fd, std::string_view text)
{
    // Partial writes continue where they stopped and interrupted ones are retried; any other
    // failure ends the write silently, since nothing can be reported from a signal handler.
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string_view formatCount(std::size_t value, char (&buffer)[24])
{
    char* end = buffer + sizeof(buffer);
    char* begin = end;
    // Digits are placed from the end backwards, so 305 fills the last three bytes; the do-while
    // gives 0 its one digit, and 24 bytes hold any 64-bit count.
    do {
        *--begin = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Only async-signal-safe calls from here to the end of `onFatalSignal`.
void writeCrashEnvelope(const CrashTemplate& prepared, const FatalSignal& signal)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char timestampBuffer[TimestampLength];
    formatTimestamp(now, timestampBuffer);
    std::string_view timestamp(timestampBuffer, TimestampLength);
    std::string_view name(signal.name);
    std::string_view description(signal.description);
    // The length for the item header: the sum of every event piece written below, without the
    // trailing newline.
    std::size_t eventLength = prepared.eventPrefix.size() + timestamp.size() + prepared.eventMiddle.size() + name.size()
        + ExceptionValueSeparator.size() + description.size() + EventSuffix.size();
    char countBuffer[24];

    int fd = open(prepared.temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // Same order as makeEnvelope, with one timestamp serving as both the sent_at value and the
    // event's timestamp.
    for (std::string_view piece : {std::string_view(prepared.headerPrefix), timestamp, EnvelopeHeaderSuffix, ItemHeaderPrefix,
             formatCount(eventLength, countBuffer), ItemHeaderSuffix, std::string_view(prepared.eventPrefix), timestamp,
             std::string_view(prepared.eventMiddle), name, ExceptionValueSeparator, description, EventSuffix, std::string_view("\n")}) {
        writeAll(fd, piece);
    }
    // The rename happens only once the content reached the disk; a file left under its temporary
    // name is deleted at the next start.
    bool synced = fsync(fd) == 0;
    close(fd);
    if (synced) {
        rename(prepared.temporaryPath.c_str(), prepared.finalPath.c_str());
    }
}

void onFatalSignal(int number, siginfo_t*, void*)
{
    int savedErrno = errno;
    const CrashTemplate* prepared = currentTemplate.load();
    if (prepared != nullptr && !crashWritten.exchange(true)) {
        for (const FatalSignal& signal : FatalSignals) {
            if (signal.number == number) {
                writeCrashEnvelope(*prepared, signal);
            }
        }
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // Resetting to the default action before re-raising makes the process end by the original
    // signal instead of entering this handler again.
    sigaction(number, &defaultAction, nullptr);
    errno = savedErrno;
    // Delivered with the default action as soon as the handler returns (the signal is blocked until then);
    // a fault caused by an instruction simply happens again on return.
    raise(number);
}

// Lets the handler run after a stack overflow on the thread that set up crash reporting.
void useAlternateStack()
{
    stack_t current{};
    // An alternate stack the thread already has is kept.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t alternate{};
        alternate.ss_sp = alternateStack;
        alternate.ss_size = sizeof(alternateStack);
        sigaltstack(&alternate, nullptr);
    }
}

}

void setCrashTemplate(CrashTemplate crashTemplate)
{
    std::lock_guard lock(installMutex);
    templates.push_back(std::make_unique<CrashTemplate>(std::move(crashTemplate)));
    // Published before the handlers are installed, so the handler finds a template from its first
    // delivery.
    currentTemplate = templates.back().get();
    if (installed) {
        return;
    }
    useAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
        sigaction(FatalSignals[i].number, &action, &previousActions[i]);
    }
    // A fresh installation may write one crash again.
    crashWritten = false;
    installed = true;
}

void removeCrashHandler()
{
    std::lock_guard lock(installMutex);
    if (!installed) {
        return;
    }
    for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
        sigaction(FatalSignals[i].number, &previousActions[i], nullptr);
    }
    // Cleared before the templates are freed, so a signal arriving later finds no template rather
    // than a freed one.
    currentTemplate = nullptr;
    templates.clear();
    installed = false;
}

}
