#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sciter/SciterValue.h"

namespace zelvane::sciter {

// The engine's identifier of a name; 0 is never a name's atom.
using Atom = std::uint64_t;

struct AssetHead;

// Called by the engine for one method of a native object. argv holds at least the declared
// number of arguments; the result slot receives the method's value.
using AssetMethodThunk = bool (*)(AssetHead* thing, std::uint32_t argc, const Value* argv, Value* result);

struct AssetMethodDef {
    void* reserved;
    Atom name;
    std::size_t params; // declared parameter count
    AssetMethodThunk func;
};

// The description format has room for properties; native objects of this system have none,
// so the type is only ever pointed to by a null pointer.
struct AssetPropertyDef;

// One per class: what the engine shows of an object to page script.
struct AssetPassportDef {
    std::uint64_t flags;
    Atom name; // class name, the global's name for a global object
    const AssetPropertyDef* properties;
    std::size_t n_properties;
    const AssetMethodDef* methods;
    std::size_t n_methods;
};

// The four entry points through which the engine reaches a native object.
struct AssetEntryPoints {
    std::int32_t (*addRef)(AssetHead* thing);
    std::int32_t (*release)(AssetHead* thing);
    bool (*getInterface)(AssetHead* thing, const char* name, void** out);
    const AssetPassportDef* (*getPassport)(AssetHead* thing);
};

// The engine knows a native object only by the address of this head inside it.
struct AssetHead {
    const AssetEntryPoints* entryPoints;
};

// The name by which the engine asks an object whether it is a native script object.
inline constexpr char AssetInterfaceName[] = "zelvane.sciter.asset";

// Same name, same atom, from any thread.
Atom SciterAtomValue(const char* name);
// The name of an atom, empty for a number that is no atom.
std::string SciterAtomName(Atom atom);

// Keeps a reference to the object and shows it to every page under its passport's class name;
// a later object of the same name takes the place of the earlier one. False for a null object
// or one without passport or class name.
bool SciterSetGlobalAsset(AssetHead* asset);
// The global object of that name, or null.
AssetHead* SciterGetGlobalAsset(std::string_view name);
// Calls a method by name the way page script does: the arguments are padded with undefined
// values up to the declared count. False when the object has no such method; otherwise the
// result holds the method's value, an error string when the call raised a script error.
bool SciterCallAssetMethod(AssetHead* asset, std::string_view methodName, std::span<const Value> arguments,
                           Value* result);

}
