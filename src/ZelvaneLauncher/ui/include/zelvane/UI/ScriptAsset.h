#pragma once

#include <atomic>
#include <cstdint>

#include "sciter/SciterAsset.h"

namespace zelvane {

// The description of a script class that the engine reads, and one row of its method table.
using ScriptPassport = sciter::AssetPassportDef;
using ScriptMethod = sciter::AssetMethodDef;

// The base of every native object that page scripts can call. The engine holds the counted
// references: an object starts at 0, is handed to the engine by its engine-facing pointer
// (the AssetHead base), and deletes itself when the engine releases the last one.
class ScriptAsset : public sciter::AssetHead {
public:
    ScriptAsset();
    ScriptAsset(const ScriptAsset&) = delete;
    ScriptAsset& operator=(const ScriptAsset&) = delete;

    virtual std::int32_t addRef();
    virtual std::int32_t release();
    // True only for sciter::AssetInterfaceName; then stores this object, with one more reference, in out.
    virtual bool getInterface(const char* name, void** out);
    virtual const ScriptPassport* getPassport() = 0;
    virtual ~ScriptAsset() = default;
    virtual void finalize();

private:
    std::atomic<std::int32_t> refCount = 0;
};

}
