/*
 * Exercises named mutexes kept as lock files in a per-process lock folder: creating them, refusal
 * while held, probing with isNamedMutexHeld, releasing and dropping handles. Cases that involve
 * another process start the mutex holder test program. It prints "held" once it owns the name, or
 * prints the creation error and exits with 1. Its last argument is how long it holds the mutex.
 * Each test takes fresh names from uniqueName, so lock files left by one test never meet another.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "zelvane/Utility/NamedMutex.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"

namespace zelvane {
namespace {

// The test process's own lock folder, which the test main sets.
std::filesystem::path lockFolder()
{
    return namedMutexFolder();
}

// Gives each test names of its own (process id and test name), so that tests
// never share a mutex even when run in one process.
class NamedMutexTest : public ::testing::Test {
protected:
    static std::string uniqueName()
    {
        // The trailing underscore keeps one test's base from being the start of another's, which
        // the prefix count in NamesStayInsideTheLockFolderAndApart relies on.
        return "ZelvaneTest_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
    }
};

// Starts the holder program on `name`; it holds the mutex for a minute unless killed.
std::unique_ptr<testing::ChildProcess> startHolder(const std::string& name)
{
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{testing::mutexHolderProgram, name, "60000"});
}

TEST_F(NamedMutexTest, SecondCreateInTheSameProcessFailsUntilTheFirstHandleIsDropped)
{
    const auto name = uniqueName();
    auto first = createNamedMutex(name);
    ASSERT_EQ(first.error, "");
    ASSERT_NE(first.value, nullptr);

    const auto second = createNamedMutex(name);
    EXPECT_EQ(second.error, "Already exists.");
    EXPECT_EQ(second.value, nullptr);

    first.value.reset();
    const auto third = createNamedMutex(name);
    EXPECT_EQ(third.error, "");
    EXPECT_NE(third.value, nullptr);
}

TEST_F(NamedMutexTest, MutexHeldByAnotherProcessCannotBeCreated)
{
    const auto name = uniqueName();
    const auto holder = startHolder(name);
    // Waiting for "held" orders the steps: without it, the create below could run before the child
    // owns the mutex and then succeed.
    ASSERT_EQ(holder->readLine(), "held");

    const auto result = createNamedMutex(name);
    EXPECT_EQ(result.error, "Already exists.");
    EXPECT_EQ(result.value, nullptr);
    EXPECT_TRUE(isNamedMutexHeld(name));
}

TEST_F(NamedMutexTest, AnotherProcessCannotCreateAMutexThatThisOneHolds)
{
    const auto name = uniqueName();
    const auto mutex = createNamedMutex(name);
    ASSERT_EQ(mutex.error, "");

    testing::ChildProcess second({testing::mutexHolderProgram, name, "0"});
    EXPECT_EQ(second.readLine(), "Already exists.");
    EXPECT_EQ(second.wait(), 1);
}

TEST_F(NamedMutexTest, ProcessKilledWhileHoldingAMutexFreesIt)
{
    const auto name = uniqueName();
    const auto holder = startHolder(name);
    ASSERT_EQ(holder->readLine(), "held");
    // The killed child does no cleanup of its own, so both checks pass only if the lock dies with
    // its process.
    holder->kill();

    EXPECT_FALSE(isNamedMutexHeld(name));
    EXPECT_EQ(createNamedMutex(name).error, "");
}

TEST_F(NamedMutexTest, OnlyTheOwningThreadCanRelease)
{
    const auto name = uniqueName();
    const auto mutex = createNamedMutex(name);
    ASSERT_EQ(mutex.error, "");

    // Only the creating thread owns the mutex. A release from another thread fails and leaves it
    // held. The owner's release frees it. A second release fails the same way, since nothing is
    // owned any more.
    Win32Result<bool> fromOtherThread;
    std::thread([&] { fromOtherThread = releaseNamedMutex(mutex.value.get()); }).join();
    EXPECT_FALSE(fromOtherThread.value);
    EXPECT_EQ(fromOtherThread.error, "Unable to release Mutex. Win32API error code: 288.");
    EXPECT_TRUE(isNamedMutexHeld(name));

    const auto fromOwner = releaseNamedMutex(mutex.value.get());
    EXPECT_TRUE(fromOwner.value);
    EXPECT_EQ(fromOwner.error, "");
    EXPECT_FALSE(isNamedMutexHeld(name));

    const auto again = releaseNamedMutex(mutex.value.get());
    EXPECT_FALSE(again.value);
    EXPECT_EQ(again.error, "Unable to release Mutex. Win32API error code: 288.");
}

TEST_F(NamedMutexTest, HandleDroppedOnAnotherThreadStillFreesTheMutex)
{
    const auto name = uniqueName();
    auto mutex = createNamedMutex(name);
    ASSERT_EQ(mutex.error, "");
    // The handle is moved into the thread and reset there, so this checks that dropping the handle
    // frees the mutex from any thread, unlike releasing it.
    std::thread([handle = std::move(mutex.value)]() mutable { handle.reset(); }).join();
    EXPECT_FALSE(isNamedMutexHeld(name));
}

TEST_F(NamedMutexTest, ProbingAFreeNameLeavesItFree)
{
    const auto name = uniqueName();
    // Probing twice shows that a probe keeps nothing. If it did, the holder started next could not
    // print "held".
    EXPECT_FALSE(isNamedMutexHeld(name));
    EXPECT_FALSE(isNamedMutexHeld(name));

    const auto holder = startHolder(name);
    EXPECT_EQ(holder->readLine(), "held");
}

TEST_F(NamedMutexTest, ProbingNeverKeepsACreatorFromTakingTheMutex)
{
    const auto name = uniqueName();
    std::atomic<bool> creatorDone = false;
    int refused = 0;
    // Each of the 2000 creates drops its handle at once, so any refusal can only come from a probe
    // that briefly has the name. The count is read only after join.
    std::thread creator([&] {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            refused += createNamedMutex(name).error.empty() ? 0 : 1;
        }
        creatorDone = true;
    });
    int probes = 0;
    while (!creatorDone) {
        isNamedMutexHeld(name);
        ++probes;
    }
    creator.join();

    EXPECT_EQ(refused, 0) << "while " << probes << " probes ran";
}

TEST_F(NamedMutexTest, NamesStayInsideTheLockFolderAndApart)
{
    const auto base = uniqueName();
    // Names with parent-folder steps, an already escaped slash, a backslash, whitespace and an
    // invalid byte must each map to a distinct file directly in the lock folder.
    const std::vector<std::string> names = {base + "/../../x", base + "%2F..%2F..%2Fx", base + "\\", base + " \n\xFF"};
    std::vector<SharedNamedMutexHandle> held;
    for (const auto& name : names) {
        auto result = createNamedMutex(name);
        EXPECT_EQ(result.error, "") << name;
        held.push_back(std::move(result.value));
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(lockFolder())) {
        // The count equals the number of names only if no name's file landed outside the folder
        // and no two names shared a file.
        files += entry.path().filename().string().starts_with("Global%5C" + base) ? 1 : 0;
    }
    EXPECT_EQ(files, names.size());
}

TEST_F(NamedMutexTest, ProcessesWithDifferentLockFoldersNeverMeet)
{
    EXPECT_NE(lockFolder(), "/tmp/zelvane-named-mutexes") << "the test main gives every test process a folder of its own";
    const auto name = uniqueName();
    const auto mutex = createNamedMutex(name);
    ASSERT_EQ(mutex.error, "");
    const testing::TemporaryFolder other;
    const auto otherFolder = other / "made on first use";

    // The holder uses another lock folder that does not exist yet. It still takes the name this
    // process holds, and it creates that folder.
    const auto elsewhere = testing::runProgram(
        testing::mutexHolderProgram, {name, "0"}, other.path(), {{"ZELVANE_NAMED_MUTEX_FOLDER", otherFolder.string()}});

    EXPECT_EQ(elsewhere.standardOutput, "held\n");
    EXPECT_EQ(elsewhere.exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(otherFolder / ("Global%5C" + name)));
}

TEST_F(NamedMutexTest, LockPathThatIsNoFileIsAnError)
{
    const auto name = uniqueName();
    const auto lockPath = lockFolder() / ("Global%5C" + name);
    ASSERT_FALSE(isNamedMutexHeld(name));
    std::filesystem::create_directory(lockPath);

    const auto result = createNamedMutex(name);
    EXPECT_EQ(result.error, "Unable to create mutex.");
    EXPECT_EQ(result.value, nullptr);
    EXPECT_TRUE(isNamedMutexHeld(name));
}

TEST_F(NamedMutexTest, LockFileThatMayNotBeOpenedIsAccessDenied)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root opens every file";
    }
    const auto name = uniqueName();
    const auto lockPath = lockFolder() / ("Global%5C" + name);
    // The created handle is a temporary and is dropped at once, so the lock file stays but is
    // free. Only its mode 0 makes the next create fail, yet the probe counts such a file as held.
    ASSERT_EQ(createNamedMutex(name).error, "");
    ASSERT_EQ(chmod(lockPath.c_str(), 0), 0);

    const auto result = createNamedMutex(name);
    EXPECT_EQ(result.error, "Access denied.");
    EXPECT_EQ(result.value, nullptr);
    EXPECT_TRUE(isNamedMutexHeld(name));
}

}
}
