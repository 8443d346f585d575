// The entry point of every test executable. Each test process gets a
// named-mutex folder of its own, which the programs its tests start with
// `ChildProcess` or `runProgram` inherit (`createProcess` hands on the
// environment that the test process started with, which lacks it): so tests
// that run side by side, in this run or in another one on the same machine,
// never find "Zelvane_Launcher" or another name held by someone else.
// A folder already set is kept: a death test's child runs this main again and
// must meet its parent's mutexes (and leave no folder of its own behind).
// A test ended by SIGTERM, SIGINT or SIGHUP ends the programs it started too,
// so that no display or launcher outlives it.
#include <cstdlib>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/TemporaryFolder.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    zelvane::testing::endStartedProgramsOnSignals();
    constexpr const char* mutexFolderVariable = "ZELVANE_NAMED_MUTEX_FOLDER";
    std::unique_ptr<zelvane::testing::TemporaryFolder> mutexFolder;
    if (std::getenv(mutexFolderVariable) == nullptr) {
        mutexFolder = std::make_unique<zelvane::testing::TemporaryFolder>();
        setenv(mutexFolderVariable, mutexFolder->path().c_str(), 1);
    }
    return RUN_ALL_TESTS();
}
