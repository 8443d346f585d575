#pragma once

#include <cstdint>
#include <string>
#include <variant>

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
// Callers treat it as opaque and go through the functions below.
struct Value {
    struct Error {
        std::u16string text;
    };
    std::variant<std::monostate, bool, std::int32_t, double, std::u16string, Error> data;
};

// Makes the value undefined.
ValueResult ValueInit(Value* value);
// Releases what the value holds and leaves it undefined.
ValueResult ValueClear(Value* value);
ValueResult ValueCopy(Value* destination, const Value* source);
ValueResult ValueTypeGet(const Value* value, ValueType* type);

// Turns the value, in place, into a plain string holding its simple text form:
// "undefined", "true"/"false", decimal numbers as script writes them, the text of a string or error.
ValueResult ValueToString(Value* value);

// Reads the characters of a string or error string. They stay valid until the value changes.
ValueResult ValueStringData(const Value* value, const char16_t** chars, std::uint32_t* length);
ValueResult ValueStringDataSet(Value* value, const char16_t* chars, std::uint32_t length, StringKind kind);

// type is ValueType::Bool (data != 0 is true) or ValueType::Integer.
ValueResult ValueIntDataSet(Value* value, std::int32_t data, ValueType type);
// Reads a boolean (as 0 or 1) or an integer.
ValueResult ValueIntData(const Value* value, std::int32_t* data);
ValueResult ValueFloatDataSet(Value* value, double data);
ValueResult ValueFloatData(const Value* value, double* data);

}
