#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"

extern "C" int __open_2(const char*, int);
extern "C" int __open64_2(const char*, int);
extern "C" int __openat_2(int, const char*, int);
extern "C" int __openat64_2(int, const char*, int);

namespace zelvane {
namespace {

bool closesOnExec(int fd)
{
    return fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// The descriptor of this process that names `file`, or -1.
int descriptorOf(const std::filesystem::path& file)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == file) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// The listening Unix socket `listener` at a name of its own in the abstract namespace, with
// one connection waiting.
int connectionWaitingAt(int listener)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "zelvane-close-on-exec-" + std::to_string(getpid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener, 1);
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr*>(&address), length);
    return client;
}

// A descriptor of this process that arrives over a Unix socket, as WebKit's processes send
// shared memory to the launcher.
int receivedDescriptor()
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    const int sent = ends[0];
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &sent, sizeof(int));
    sendmsg(ends[0], &message, 0);
    std::memset(control, 0, sizeof control);
    message.msg_controllen = sizeof control;
    recvmsg(ends[1], &message, 0);
    int received = -1;
    std::memcpy(&received, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(int));
    return received;
}

class CloseOnExecTest : public ::testing::Test {
protected:
    // The descriptor of `stream`, which stays open until the test ends.
    int keep(FILE* stream)
    {
        streams.push_back(stream);
        return stream == nullptr ? -1 : streamDescriptor(fileno(stream));
    }

    int streamDescriptor(int fd)
    {
        ownedByStreams.insert(fd);
        return fd;
    }

    void TearDown() override
    {
        for (FILE* stream : streams) {
            if (stream != nullptr) {
                fclose(stream); // glibc's pclose is its fclose
            }
        }
    }

    testing::TemporaryFolder folder;
    const std::string file = (folder / "file").string();
    std::vector<FILE*> streams;
    std::optional<std::ofstream> stream;
    std::set<int> ownedByStreams;
};

// Each way of making a descriptor, as a library calls it: the name that libraries loaded at
// run time bind to is this program's, not libc's, and what it makes is close-on-exec.
TEST_F(CloseOnExecTest, EveryWayOfMakingADescriptorMakesItCloseOnExec)
{
    testing::writeFile(file, "content");
    sigset_t signals;
    sigemptyset(&signals);
    int ends[2];
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    const struct {
        const char* name;
        std::function<std::vector<int>()> make;
    } cases[] = {
        {"open", [&] { return std::vector{open(file.c_str(), O_RDONLY)}; }},
        {"open64", [&] { return std::vector{open64(file.c_str(), O_WRONLY | O_CREAT, 0600)}; }},
        {"openat", [&] { return std::vector{openat(AT_FDCWD, file.c_str(), O_RDONLY)}; }},
        {"openat64", [&] { return std::vector{openat64(AT_FDCWD, file.c_str(), O_RDONLY)}; }},
        {"__open_2", [&] { return std::vector{__open_2(file.c_str(), O_RDONLY)}; }},
        {"__open64_2", [&] { return std::vector{__open64_2(file.c_str(), O_RDONLY)}; }},
        {"__openat_2", [&] { return std::vector{__openat_2(AT_FDCWD, file.c_str(), O_RDONLY)}; }},
        {"__openat64_2", [&] { return std::vector{__openat64_2(AT_FDCWD, file.c_str(), O_RDONLY)}; }},
        {"creat", [&] { return std::vector{creat((folder / "created").c_str(), 0600)}; }},
        {"creat64", [&] { return std::vector{creat64((folder / "created").c_str(), 0600)}; }},
        {"fopen", [&] { return std::vector{keep(fopen(file.c_str(), "r"))}; }},
        {"fopen", [&] { return std::vector{keep(fopen(file.c_str(), "r,ccs=UTF-8"))}; }},
        {"fopen64", [&] { return std::vector{keep(fopen64(file.c_str(), "rb"))}; }},
        // As a library calls it: libstdc++'s file streams open their files with fopen64.
        {"fopen64", [&] { return stream.emplace(folder / "stream"), std::vector{streamDescriptor(descriptorOf(folder / "stream"))}; }},
        {"freopen", [&] { return std::vector{keep(freopen(file.c_str(), "r", fopen(file.c_str(), "re")))}; }},
        {"freopen64", [&] { return std::vector{keep(freopen64(file.c_str(), "r", fopen(file.c_str(), "re")))}; }},
        {"popen", [&] { return std::vector{keep(popen("true", "r"))}; }},
        {"tmpfile", [&] { return std::vector{keep(tmpfile())}; }},
        {"mkstemp", [&] { return std::vector{mkstemp((folder / "tXXXXXX").string().data())}; }},
        {"mkstemp64", [&] { return std::vector{mkstemp64((folder / "tXXXXXX").string().data())}; }},
        {"mkostemp", [&] { return std::vector{mkostemp((folder / "tXXXXXX").string().data(), 0)}; }},
        {"mkostemp64", [&] { return std::vector{mkostemp64((folder / "tXXXXXX").string().data(), 0)}; }},
        {"socket", [&] { return std::vector{socket(AF_INET, SOCK_STREAM, 0)}; }},
        {"socketpair", [&] { return socketpair(AF_UNIX, SOCK_STREAM, 0, ends), std::vector{ends[0], ends[1]}; }},
        {"accept", [&] { return std::vector{connectionWaitingAt(listener), accept(listener, nullptr, nullptr)}; }},
        {"accept4", [&] { return std::vector{connectionWaitingAt(listener), accept4(listener, nullptr, nullptr, 0)}; }},
        {"pipe", [&] { return pipe(ends), std::vector{ends[0], ends[1]}; }},
        {"pipe2", [&] { return pipe2(ends, O_NONBLOCK), std::vector{ends[0], ends[1]}; }},
        {"dup", [&] { return std::vector{dup(STDERR_FILENO)}; }},
        {"fcntl", [&] { return std::vector{fcntl(STDERR_FILENO, F_DUPFD, 100)}; }},
        {"fcntl64", [&] { return std::vector{fcntl64(STDERR_FILENO, F_DUPFD, 100)}; }},
        {"epoll_create", [&] { return std::vector{epoll_create(1)}; }},
        {"epoll_create1", [&] { return std::vector{epoll_create1(0)}; }},
        {"eventfd", [&] { return std::vector{eventfd(0, 0)}; }},
        {"inotify_init", [&] { return std::vector{inotify_init()}; }},
        {"inotify_init1", [&] { return std::vector{inotify_init1(0)}; }},
        {"signalfd", [&] { return std::vector{signalfd(-1, &signals, 0)}; }},
        {"timerfd_create", [&] { return std::vector{timerfd_create(CLOCK_MONOTONIC, 0)}; }},
        {"memfd_create", [&] { return std::vector{memfd_create("zelvane", 0)}; }},
        {"recvmsg", [&] { return std::vector{receivedDescriptor()}; }},
    };
    void* const libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    for (const auto& [name, make] : cases) {
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), dlsym(libc, name)) << name;
        for (const int fd : make()) {
            EXPECT_TRUE(closesOnExec(fd)) << name << ": " << fd << " " << std::strerror(errno);
            if (fd >= 0 && !ownedByStreams.contains(fd)) {
                close(fd);
            }
        }
    }
    close(listener);
    dlclose(libc);
}

// Code that runs in a child made by fork() (a spawn's set-up) makes descriptors for the
// program that it starts: there they are made as asked.
TEST_F(CloseOnExecTest, AChildMadeByForkMakesDescriptorsAsAsked)
{
    testing::writeFile(file, "content");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ends[2];
        const bool inheritable = !closesOnExec(open(file.c_str(), O_RDONLY)) && pipe(ends) == 0 &&
                                 !closesOnExec(ends[0]) && !closesOnExec(socket(AF_INET, SOCK_STREAM, 0)) &&
                                 !closesOnExec(dup(STDERR_FILENO));
        _exit(inheritable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A program that a process linked with the definitions starts as WebKit starts its own
// (posix_spawn, every descriptor that is not close-on-exec let through) gets the standard
// streams and what the start hands over, none of the descriptors that the process made nor
// the one that it inherited at its own start.
TEST_F(CloseOnExecTest, AProgramStartedWithEveryInheritableDescriptorGetsOnlyWhatItsStartHandsOver)
{
    const auto program = folder / "program";
    std::filesystem::copy_file(testing::fakeProgram, program);
    const int inherited = open(testing::fakeProgram, O_RDONLY);
    testing::ChildProcessOptions options;
    options.passedDescriptors = {inherited};
    testing::ChildProcess probe({CLOSE_ON_EXEC_PROBE, program.string()}, options);
    close(inherited);
    ASSERT_EQ(probe.wait(), 0);
    const auto starts = testing::readJsonLines(program.string() + ".calls");
    ASSERT_EQ(starts.size(), 1u);
    // 3 is the fake program's own listing of its descriptors.
    EXPECT_EQ(starts[0]["descriptors"], nlohmann::json::array({0, 1, 2, 3, 10}));
}

}
}
