#include <gtest/gtest.h>

#include "MemoryBound.h"

namespace zelvane::sciter::engine {
namespace {

// WebKit refuses a threshold that does not lie between its neighbours as they stand, and
// keeps the one it had: each must read back as set.
TEST(MemoryBoundTest, WebKitHoldsTheLimitAndEveryThresholdAsSet)
{
    WebKitMemoryPressureSettings* bound = webProcessMemoryBound();
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(bound), WebProcessMemoryLimitMiB);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(bound), 0.8);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(bound), 0.9);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(bound), 1.0);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(bound), 0.5);
    webkit_memory_pressure_settings_free(bound);
}

}
}
