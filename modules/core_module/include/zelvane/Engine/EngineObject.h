#pragma once

#include "zelvane/Engine/EngineKey.h"

namespace zelvane {

// Root of every object that belongs to an engine. The engine creates each one
// in three steps: construct with a key, setEngine, onCreate.
class EngineObject {
public:
    explicit EngineObject(const EngineKey&) {}
    virtual ~EngineObject() = default;

    virtual void onCreate(const EngineKey&) {}

    void setEngine(const EngineKey&, Engine* owner) { engine = owner; }
    Engine* getEngine() const { return engine; }

private:
    Engine* engine = nullptr;
};

}
