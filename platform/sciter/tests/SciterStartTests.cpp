#include <gtest/gtest.h>

#include <cstdlib>

#include "sciter/SciterApi.h"

namespace zelvane::sciter {
namespace {

// The variables that start GTK and WebKit without GL are set as the engine is initialised and
// stay set once the window backend has started, when the program may run other threads that
// read the environment.
TEST(SciterStartTest, TheStartVariablesStaySetOnceTheWindowBackendHasStarted)
{
    for (const char* name : {"GDK_GL", "WEBKIT_DISABLE_COMPOSITING_MODE", "DISPLAY", "WAYLAND_DISPLAY"}) {
        unsetenv(name);
    }
    const char* arguments[] = {"platform_sciter_tests"};
    SAPI()->SciterExec(AppCommand::Init, 1, arguments);
    // Without a display the backend starts and makes no window.
    EXPECT_EQ(SAPI()->SciterCreateWindow(0, nullptr, nullptr), 0u);
    EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
}

}
}
