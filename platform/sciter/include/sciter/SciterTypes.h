#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

// The plain types that cross the boundary between the program and the engine library.

namespace zelvane::sciter {

enum class ValueType : std::uint8_t {
    Undefined,
    Bool,
    Integer,
    Float,
    String,
    ErrorString, // a script error carrying its text, raised in the calling script
};

// The two kinds of string that ValueStringDataSet makes.
enum class StringKind : std::uint8_t {
    Plain,
    Error,
};

enum class ValueResult : std::uint8_t {
    Ok,
    BadParameter,     // a null value or a null character pointer with a length
    IncompatibleType, // the value does not hold that kind of data
};

// A value crossing the engine's boundary. Strings are UTF-16, as in page script.
// Callers treat it as opaque and go through the value functions.
struct Value {
    struct Error {
        std::u16string text;
    };
    std::variant<std::monostate, bool, std::int32_t, double, std::u16string, Error> data;
};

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

}
