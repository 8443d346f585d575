#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sciter/SciterApi.h"
#include "sciter/SciterValue.h"

// Atoms and global objects, called through the engine's table.

namespace zelvane::sciter {

// Same name, same atom, from any thread.
inline Atom SciterAtomValue(const char* name)
{
    return SAPI()->SciterAtomValue(name);
}

// The name of an atom, empty for a number that is no atom.
std::string SciterAtomName(Atom atom);

// Keeps a reference to the object and shows it to every page under its passport's class name;
// a later object of the same name takes the place of the earlier one. False for a null object
// or one without passport or class name. The engine releases its global objects at shutdown.
inline bool SciterSetGlobalAsset(AssetHead* asset)
{
    return SAPI()->SciterSetGlobalAsset(asset);
}

// The global object of that name, or null.
AssetHead* SciterGetGlobalAsset(std::string_view name);

// Calls a method by name the way page script does: the arguments are padded with undefined
// values up to the declared count. False when the object has no such method; otherwise the
// result holds the method's value, an error string when the call raised a script error.
bool SciterCallAssetMethod(AssetHead* asset, std::string_view methodName, std::span<const Value> arguments,
                           Value* result);

}
