#pragma once

#include <string_view>

namespace zelvane {

class Engine;
class Manager;

// Copyable access to an engine's managers, held by code outside the engine.
// The engine must outlive every handle that is used.
class EngineHandle {
public:
    EngineHandle() = default;
    EngineHandle(bool isSetup, Engine* owner) : _bIsSetup(isSetup), engine(owner) {}
    virtual ~EngineHandle() = default;

    template <class T>
    T* getManager() const
    {
        return static_cast<T*>(lookUpManager(T::getManagerName()));
    }

private:
    Manager* lookUpManager(std::string_view name) const;

    bool _bIsSetup = false;
    Engine* engine = nullptr;
};

}
