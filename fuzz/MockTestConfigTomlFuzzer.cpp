// "mock_test_config.toml" as the mock-test object reads it.
#include "FuzzInput.h"
#include "zelvane/Config/MockTestConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zelvane::fuzz::SettingsFileInput input("mock_test_config.toml");
    zelvane::fuzz::loadSettingsFile<zelvane::MockTestConfig>(input, data, size);
    return 0;
}
