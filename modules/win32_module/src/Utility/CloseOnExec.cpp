// Every descriptor that a program linked with this file makes is close-on-exec, as every
// handle that Windows makes is uninheritable unless asked: a program that it or a library in
// it starts gets only the descriptors that the start hands over on purpose (dup2 onto the
// child's numbers). WebKit starts its web and network processes with posix_spawn and lets
// every descriptor through that is not close-on-exec, at whatever moment a page needs one,
// while other threads open files: marking descriptors afterwards would always leave a moment
// in which they pass. So the libc functions that make descriptors are defined here, each
// adding its close-on-exec flag and calling libc's own; the program exports them, so that
// its libraries, those loaded later among them, call these.
//
// A child made by fork() gets libc's own behaviour: the code that runs there (a spawn's
// set-up) makes descriptors for the program that it is about to start. Descriptors that the
// program inherited at its start are marked close-on-exec before main, while it has one thread.
// dup2, dup3 and fcntl's F_SETFD do what they are asked: a caller that gives a descriptor a
// number or its flags means it.

// The fortified headers define open and its kin inline; this file defines them itself.
#undef _FORTIFY_SOURCE

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

namespace {

// True in a child made by fork(), for the rest of its life.
std::atomic<bool> forkedChild{false};

// `flags` with `closeOnExec` added, but in a child made by fork().
int withCloseOnExec(int flags, int closeOnExec)
{
    return forkedChild.load(std::memory_order_relaxed) ? flags : flags | closeOnExec;
}

// `mode` of fopen, freopen or popen with "e" (close-on-exec) before its ",ccs=" part, if any.
std::string withCloseOnExec(const char* mode)
{
    std::string text = mode;
    if (!forkedChild.load(std::memory_order_relaxed) && text.find('e') == std::string::npos) {
        text.insert(std::min(text.find(','), text.size()), 1, 'e');
    }
    return text;
}

template <typename Function>
Function* next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// libc's own functions behind the ones defined here.
struct Libc {
    int (*open)(const char*, int, ...);
    int (*open64)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*openat64)(int, const char*, int, ...);
    int (*open2)(const char*, int);
    int (*open64_2)(const char*, int);
    int (*openat2)(int, const char*, int);
    int (*openat64_2)(int, const char*, int);
    FILE* (*fopen)(const char*, const char*);
    FILE* (*fopen64)(const char*, const char*);
    FILE* (*freopen)(const char*, const char*, FILE*);
    FILE* (*freopen64)(const char*, const char*, FILE*);
    FILE* (*popen)(const char*, const char*);
    FILE* (*tmpfile)();
    int (*mkostemp)(char*, int);
    int (*mkostemp64)(char*, int);
    int (*socket)(int, int, int);
    int (*socketpair)(int, int, int, int*);
    int (*accept4)(int, sockaddr*, socklen_t*, int);
    int (*pipe2)(int*, int);
    int (*fcntl)(int, int, ...);
    int (*fcntl64)(int, int, ...);
    int (*epoll_create1)(int);
    int (*eventfd)(unsigned, int);
    int (*inotify_init1)(int);
    int (*signalfd)(int, const sigset_t*, int);
    int (*timerfd_create)(int, int);
    int (*memfd_create)(const char*, unsigned);
    ssize_t (*recvmsg)(int, msghdr*, int);
    int (*recvmmsg)(int, mmsghdr*, unsigned, int, timespec*);
};

Libc resolveLibc()
{
    return {
        .open = next<int(const char*, int, ...)>("open"),
        .open64 = next<int(const char*, int, ...)>("open64"),
        .openat = next<int(int, const char*, int, ...)>("openat"),
        .openat64 = next<int(int, const char*, int, ...)>("openat64"),
        .open2 = next<int(const char*, int)>("__open_2"),
        .open64_2 = next<int(const char*, int)>("__open64_2"),
        .openat2 = next<int(int, const char*, int)>("__openat_2"),
        .openat64_2 = next<int(int, const char*, int)>("__openat64_2"),
        .fopen = next<FILE*(const char*, const char*)>("fopen"),
        .fopen64 = next<FILE*(const char*, const char*)>("fopen64"),
        .freopen = next<FILE*(const char*, const char*, FILE*)>("freopen"),
        .freopen64 = next<FILE*(const char*, const char*, FILE*)>("freopen64"),
        .popen = next<FILE*(const char*, const char*)>("popen"),
        .tmpfile = next<FILE*()>("tmpfile"),
        .mkostemp = next<int(char*, int)>("mkostemp"),
        .mkostemp64 = next<int(char*, int)>("mkostemp64"),
        .socket = next<int(int, int, int)>("socket"),
        .socketpair = next<int(int, int, int, int*)>("socketpair"),
        .accept4 = next<int(int, sockaddr*, socklen_t*, int)>("accept4"),
        .pipe2 = next<int(int*, int)>("pipe2"),
        .fcntl = next<int(int, int, ...)>("fcntl"),
        .fcntl64 = next<int(int, int, ...)>("fcntl64"),
        .epoll_create1 = next<int(int)>("epoll_create1"),
        .eventfd = next<int(unsigned, int)>("eventfd"),
        .inotify_init1 = next<int(int)>("inotify_init1"),
        .signalfd = next<int(int, const sigset_t*, int)>("signalfd"),
        .timerfd_create = next<int(int, int)>("timerfd_create"),
        .memfd_create = next<int(const char*, unsigned)>("memfd_create"),
        .recvmsg = next<ssize_t(int, msghdr*, int)>("recvmsg"),
        .recvmmsg = next<int(int, mmsghdr*, unsigned, int, timespec*)>("recvmmsg"),
    };
}

// Resolved at the first call, which may come from a library's constructor before this
// program's own, and at the latest before main, so that a child made by fork() never
// resolves anything.
const Libc& libc()
{
    static const Libc functions = resolveLibc();
    return functions;
}

// The mode argument of open and openat, which only a call that creates a file passes.
mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

// fcntl's third argument, read as libc's own fcntl reads it, whatever the command.
void* fcntlArgument(va_list arguments)
{
    return va_arg(arguments, void*);
}

int dupCommand(int command)
{
    return command == F_DUPFD && !forkedChild.load(std::memory_order_relaxed) ? F_DUPFD_CLOEXEC : command;
}

// A file in the system's temporary folder that no name reaches, as libc's tmpfile makes it.
FILE* closeOnExecTemporaryFile()
{
    int fd = libc().open(P_tmpdir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        char name[] = P_tmpdir "/tmpfXXXXXX";
        fd = libc().mkostemp(name, O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        unlink(name);
    }
    FILE* file = fdopen(fd, "w+");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

void markInheritedDescriptorsCloseOnExec()
{
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(descriptors)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > STDERR_FILENO && fd != dirfd(descriptors)) {
            libc().fcntl(fd, F_SETFD, libc().fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
    }
    closedir(descriptors);
}

__attribute__((constructor)) void makeDescriptorsCloseOnExec()
{
    libc();
    markInheritedDescriptorsCloseOnExec();
    pthread_atfork(nullptr, nullptr, [] { forkedChild.store(true, std::memory_order_relaxed); });
}

}

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return libc().open(path, withCloseOnExec(flags, O_CLOEXEC), mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return libc().open64(path, withCloseOnExec(flags, O_CLOEXEC), mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return libc().openat(folder, path, withCloseOnExec(flags, O_CLOEXEC), mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return libc().openat64(folder, path, withCloseOnExec(flags, O_CLOEXEC), mode);
}

// The checked forms that code built with _FORTIFY_SOURCE calls for open and openat.
int __open_2(const char* path, int flags)
{
    return libc().open2(path, withCloseOnExec(flags, O_CLOEXEC));
}

int __open64_2(const char* path, int flags)
{
    return libc().open64_2(path, withCloseOnExec(flags, O_CLOEXEC));
}

int __openat_2(int folder, const char* path, int flags)
{
    return libc().openat2(folder, path, withCloseOnExec(flags, O_CLOEXEC));
}

int __openat64_2(int folder, const char* path, int flags)
{
    return libc().openat64_2(folder, path, withCloseOnExec(flags, O_CLOEXEC));
}

int creat(const char* path, mode_t mode)
{
    return libc().open(path, withCloseOnExec(O_CREAT | O_WRONLY | O_TRUNC, O_CLOEXEC), mode);
}

int creat64(const char* path, mode_t mode)
{
    return libc().open64(path, withCloseOnExec(O_CREAT | O_WRONLY | O_TRUNC, O_CLOEXEC), mode);
}

FILE* fopen(const char* path, const char* mode)
{
    return libc().fopen(path, withCloseOnExec(mode).c_str());
}

FILE* fopen64(const char* path, const char* mode)
{
    return libc().fopen64(path, withCloseOnExec(mode).c_str());
}

FILE* freopen(const char* path, const char* mode, FILE* stream)
{
    return libc().freopen(path, withCloseOnExec(mode).c_str(), stream);
}

FILE* freopen64(const char* path, const char* mode, FILE* stream)
{
    return libc().freopen64(path, withCloseOnExec(mode).c_str(), stream);
}

FILE* popen(const char* command, const char* mode)
{
    return libc().popen(command, withCloseOnExec(mode).c_str());
}

FILE* tmpfile()
{
    return forkedChild.load(std::memory_order_relaxed) ? libc().tmpfile() : closeOnExecTemporaryFile();
}

int mkstemp(char* name)
{
    return libc().mkostemp(name, withCloseOnExec(0, O_CLOEXEC));
}

int mkstemp64(char* name)
{
    return libc().mkostemp64(name, withCloseOnExec(0, O_CLOEXEC));
}

int mkostemp(char* name, int flags)
{
    return libc().mkostemp(name, withCloseOnExec(flags, O_CLOEXEC));
}

int mkostemp64(char* name, int flags)
{
    return libc().mkostemp64(name, withCloseOnExec(flags, O_CLOEXEC));
}

int socket(int domain, int type, int protocol)
{
    return libc().socket(domain, withCloseOnExec(type, SOCK_CLOEXEC), protocol);
}

int socketpair(int domain, int type, int protocol, int descriptors[2])
{
    return libc().socketpair(domain, withCloseOnExec(type, SOCK_CLOEXEC), protocol, descriptors);
}

int accept(int listener, sockaddr* address, socklen_t* length)
{
    return libc().accept4(listener, address, length, withCloseOnExec(0, SOCK_CLOEXEC));
}

int accept4(int listener, sockaddr* address, socklen_t* length, int flags)
{
    return libc().accept4(listener, address, length, withCloseOnExec(flags, SOCK_CLOEXEC));
}

int pipe(int descriptors[2])
{
    return libc().pipe2(descriptors, withCloseOnExec(0, O_CLOEXEC));
}

int pipe2(int descriptors[2], int flags)
{
    return libc().pipe2(descriptors, withCloseOnExec(flags, O_CLOEXEC));
}

int dup(int fd)
{
    return libc().fcntl(fd, dupCommand(F_DUPFD), 0);
}

int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = fcntlArgument(arguments);
    va_end(arguments);
    return libc().fcntl(fd, dupCommand(command), argument);
}

int fcntl64(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = fcntlArgument(arguments);
    va_end(arguments);
    return libc().fcntl64(fd, dupCommand(command), argument);
}

int epoll_create(int size)
{
    if (size <= 0) {
        errno = EINVAL;
        return -1;
    }
    return libc().epoll_create1(withCloseOnExec(0, EPOLL_CLOEXEC));
}

int epoll_create1(int flags)
{
    return libc().epoll_create1(withCloseOnExec(flags, EPOLL_CLOEXEC));
}

int eventfd(unsigned count, int flags)
{
    return libc().eventfd(count, withCloseOnExec(flags, EFD_CLOEXEC));
}

int inotify_init()
{
    return libc().inotify_init1(withCloseOnExec(0, IN_CLOEXEC));
}

int inotify_init1(int flags)
{
    return libc().inotify_init1(withCloseOnExec(flags, IN_CLOEXEC));
}

int signalfd(int fd, const sigset_t* signals, int flags)
{
    return libc().signalfd(fd, signals, withCloseOnExec(flags, SFD_CLOEXEC));
}

int timerfd_create(int clock, int flags)
{
    return libc().timerfd_create(clock, withCloseOnExec(flags, TFD_CLOEXEC));
}

int memfd_create(const char* name, unsigned flags)
{
    return libc().memfd_create(name, static_cast<unsigned>(withCloseOnExec(static_cast<int>(flags), MFD_CLOEXEC)));
}

// Descriptors that arrive over a Unix socket.
ssize_t recvmsg(int fd, msghdr* message, int flags)
{
    return libc().recvmsg(fd, message, withCloseOnExec(flags, MSG_CMSG_CLOEXEC));
}

int recvmmsg(int fd, mmsghdr* messages, unsigned count, int flags, timespec* timeout)
{
    return libc().recvmmsg(fd, messages, count, withCloseOnExec(flags, MSG_CMSG_CLOEXEC), timeout);
}

}
