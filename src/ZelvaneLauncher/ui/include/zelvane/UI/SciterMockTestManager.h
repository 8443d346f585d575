#pragma once

#include <string>

#include "zelvane/Config/MockTestConfig.h"
#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/UI/ScriptAsset.h"

namespace zelvane {

// Global script object "SciterMockTestManager": tells the pages whether the mock-test road is
// open and hands them the mock-test switches.
class SciterMockTestManager : public ScriptAsset {
public:
    explicit SciterMockTestManager(EngineHandle engineHandle);

    const ScriptPassport* getPassport() override;

    // Back to the defaults, then "mock_test_config.toml" in "/LauncherConfigDir"; a missing or
    // bad file fails the call.
    void reloadMockTests();
    bool isMockTestsAllowed();
    std::u16string getMockTestConfigJSON();

private:
    MockTestConfig mockTestConfig;
    EngineHandle engineHandle;
    bool mockTestsAllowed = false;
};

}
