#pragma once

#include "zelvane/Engine/Module.h"

namespace zelvane {

// The module every engine has: Logger, SmartThreadManager,
// VirtualFileSystemManager and TaskManager.
class CoreModule : public Module {
public:
    using Module::Module;

    void registerManagers(const EngineKey& key) override;
    std::string_view getName() const override { return "CoreModule"; }
};

}
