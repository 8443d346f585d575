#pragma once

#include <string_view>

#include "zelvane/Engine/EngineObject.h"

namespace zelvane {

// A pack of managers. Registering a module adds its managers to the engine.
class Module : public EngineObject {
public:
    using EngineObject::EngineObject;

    virtual void registerManagers(const EngineKey& key) = 0;
    virtual std::string_view getName() const = 0;
};

}
