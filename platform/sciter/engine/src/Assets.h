#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sciter/SciterApi.h"

// Atoms, the global objects and calls of native methods by name.

namespace zelvane::sciter::engine {

Atom SciterAtomValue(const char* name);
bool SciterAtomNameCB(Atom atom, NameReceiver receiver, void* param);
std::string atomName(Atom atom);

bool SciterSetGlobalAsset(AssetHead* asset);
AssetHead* SciterGetGlobalAsset(const char* name);
bool SciterCallAssetMethod(AssetHead* asset, const char* method, std::uint32_t argc, const Value* argv,
                           Value* result);

// A native object as page script sees it: its class name and its methods with their declared
// parameter counts, in passport order.
struct AssetDescription {
    std::string className;
    std::vector<std::pair<std::string, std::size_t>> methods;
};

AssetDescription describeAsset(AssetHead* asset);
std::vector<AssetDescription> describeGlobalAssets();

// Releases the engine's references to every global object, last registered first.
void releaseGlobalAssets();

}
