#pragma once

#include "sciter/SciterApi.h"

// The value functions of the engine, called through its table.

namespace zelvane::sciter {

// Makes the value undefined.
inline ValueResult ValueInit(Value* value)
{
    return SAPI()->ValueInit(value);
}

// Releases what the value holds and leaves it undefined.
inline ValueResult ValueClear(Value* value)
{
    return SAPI()->ValueClear(value);
}

inline ValueResult ValueCopy(Value* destination, const Value* source)
{
    return SAPI()->ValueCopy(destination, source);
}

inline ValueResult ValueTypeGet(const Value* value, ValueType* type)
{
    return SAPI()->ValueTypeGet(value, type);
}

// Turns the value, in place, into a plain string holding its simple text form:
// "undefined", "true"/"false", decimal numbers as script writes them, the text of a string or error.
inline ValueResult ValueToString(Value* value)
{
    return SAPI()->ValueToString(value);
}

// Reads the characters of a string or error string. They stay valid until the value changes.
inline ValueResult ValueStringData(const Value* value, const char16_t** chars, std::uint32_t* length)
{
    return SAPI()->ValueStringData(value, chars, length);
}

inline ValueResult ValueStringDataSet(Value* value, const char16_t* chars, std::uint32_t length, StringKind kind)
{
    return SAPI()->ValueStringDataSet(value, chars, length, kind);
}

// type is ValueType::Bool (data != 0 is true) or ValueType::Integer.
inline ValueResult ValueIntDataSet(Value* value, std::int32_t data, ValueType type)
{
    return SAPI()->ValueIntDataSet(value, data, type);
}

// Reads a boolean (as 0 or 1) or an integer.
inline ValueResult ValueIntData(const Value* value, std::int32_t* data)
{
    return SAPI()->ValueIntData(value, data);
}

inline ValueResult ValueFloatDataSet(Value* value, double data)
{
    return SAPI()->ValueFloatDataSet(value, data);
}

inline ValueResult ValueFloatData(const Value* value, double* data)
{
    return SAPI()->ValueFloatData(value, data);
}

}
