/*
 * Declares the value calls of the engine's table: making, clearing and copying a Value, reading
 * its type, turning it to a string, and setting or reading its string, integer and float data.
 * Each call answers with a ValueResult.
 */
#pragma once

#include "sciter/SciterTypes.h"

// The value functions of the engine's table.

namespace zelvane::sciter::engine {

ValueResult ValueInit(Value* value);
ValueResult ValueClear(Value* value);
ValueResult ValueCopy(Value* destination, const Value* source);
ValueResult ValueTypeGet(const Value* value, ValueType* type);
ValueResult ValueToString(Value* value);
ValueResult ValueStringData(const Value* value, const char16_t** chars, std::uint32_t* length);
ValueResult ValueStringDataSet(Value* value, const char16_t* chars, std::uint32_t length, StringKind kind);
ValueResult ValueIntDataSet(Value* value, std::int32_t data, ValueType type);
ValueResult ValueIntData(const Value* value, std::int32_t* data);
ValueResult ValueFloatDataSet(Value* value, double data);
ValueResult ValueFloatData(const Value* value, double* data);

}
