/*
 * Lets scripts reload a mock-test configuration from the launcher config folder, read it back as
 * JSON, and ask whether mock tests are allowed. getMockTestConfigJSON reflects the file only after
 * reloadMockTests has run.
 */
#include "zelvane/UI/SciterMockTestManager.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "sciter/SciterText.h"
#include "zelvane/UI/ScriptMethod.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {

SciterMockTestManager::SciterMockTestManager(EngineHandle engineHandle) : engineHandle(std::move(engineHandle)) {}

const ScriptPassport* SciterMockTestManager::getPassport()
{
    static const std::array methods{
        scriptMethod<&SciterMockTestManager::reloadMockTests>("reloadMockTests"),
        scriptMethod<&SciterMockTestManager::isMockTestsAllowed>("isMockTestsAllowed"),
        scriptMethod<&SciterMockTestManager::getMockTestConfigJSON>("getMockTestConfigJSON"),
    };
    static ScriptPassport passport = makeScriptPassport(methods);
    return withClassName(passport, "SciterMockTestManager");
}

void SciterMockTestManager::reloadMockTests()
{
    // Reset to default values first, so each reload starts from defaults rather than from the
    // previous load.
    mockTestConfig = MockTestConfig();
    const auto* fileSystem = engineHandle.getManager<VirtualFileSystemManager>();
    // The file is mock_test_config.toml inside the folder that "/LauncherConfigDir" resolves to.
    mockTestConfig.loadFromFile(fileSystem->resolvePath("/LauncherConfigDir") / "mock_test_config.toml");
}

bool SciterMockTestManager::isMockTestsAllowed()
{
    // Returns the stored flag; reloadMockTests does not touch it.
    return mockTestsAllowed;
}

std::u16string SciterMockTestManager::getMockTestConfigJSON()
{
    // Serializes whatever the last reload left in mockTestConfig.
    return sciter::utf16FromUtf8(nlohmann::json(mockTestConfig).dump());
}

}
