#include "zelvane/UI/ScriptAsset.h"

#include <cstring>

namespace zelvane {
namespace {

ScriptAsset* assetOf(sciter::AssetHead* thing)
{
    return static_cast<ScriptAsset*>(thing);
}

// One record for every script object: each entry turns the engine-facing pointer back into
// the object and calls the virtual operation of the same name.
const sciter::AssetEntryPoints scriptAssetEntryPoints{
    [](sciter::AssetHead* thing) { return assetOf(thing)->addRef(); },
    [](sciter::AssetHead* thing) { return assetOf(thing)->release(); },
    [](sciter::AssetHead* thing, const char* name, void** out) { return assetOf(thing)->getInterface(name, out); },
    [](sciter::AssetHead* thing) { return assetOf(thing)->getPassport(); },
};

}

ScriptAsset::ScriptAsset() : sciter::AssetHead{&scriptAssetEntryPoints} {}

std::int32_t ScriptAsset::addRef()
{
    return refCount.fetch_add(1) + 1;
}

std::int32_t ScriptAsset::release()
{
    const std::int32_t count = refCount.fetch_sub(1) - 1;
    if (count == 0) {
        finalize();
    }
    return count;
}

bool ScriptAsset::getInterface(const char* name, void** out)
{
    if (name == nullptr || std::strcmp(name, sciter::AssetInterfaceName) != 0) {
        return false;
    }
    if (out != nullptr) {
        addRef();
        *out = static_cast<sciter::AssetHead*>(this);
    }
    return true;
}

void ScriptAsset::finalize()
{
    delete this;
}

}
