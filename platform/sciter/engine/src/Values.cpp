/*
 * Implements a C-style API over `Value`'s variant. Each call first answers BadParameter for a null
 * pointer, then reads or replaces the variant. A read whose type does not match answers
 * IncompatibleType and leaves its outputs as they were. Text is UTF-16; an error value keeps its
 * text apart from a plain string, but reads as a string. Conversion to text follows script's own
 * spelling of each value.
 */
#include "Values.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "sciter/SciterText.h"

namespace zelvane::sciter::engine {
namespace {

template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
// Clang 16, which builds the fuzz targets, does not deduce an aggregate's arguments by itself.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// NaN, the infinities and zero are spelled as script spells them. Any other number gets to_chars'
// shortest round-trip form; for example, 0.5 gives "0.5".
std::u16string numberText(double number)
{
    if (std::isnan(number)) {
        return u"NaN";
    }
    if (std::isinf(number)) {
        return number > 0 ? u"Infinity" : u"-Infinity";
    }
    if (number == 0) {
        return u"0"; // script writes -0 as "0" too
    }
    // The shortest form of a double takes at most 24 characters, which fit in the buffer.
    char buffer[32];
    // The shortest text that reads back as the same number, as script writes numbers.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), number);
    return utf16FromUtf8(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::u16string simpleText(const Value& value)
{
    // Undefined gives "undefined", a flag gives "true" or "false", and an integer gives its
    // decimal digits. A string, or an error's text, is given as it is.
    return std::visit(Overloaded{
                          [](std::monostate) -> std::u16string { return u"undefined"; },
                          [](bool flag) -> std::u16string { return flag ? u"true" : u"false"; },
                          [](std::int32_t integer) { return utf16FromUtf8(std::to_string(integer)); },
                          [](double number) { return numberText(number); },
                          [](const std::u16string& text) { return text; },
                          [](const Value::Error& error) { return error.text; },
                      },
                      value.data);
}

}

ValueResult ValueInit(Value* value)
{
    if (value == nullptr) {
        return ValueResult::BadParameter;
    }
    // Any former content, a string included, is dropped; the value becomes undefined. ValueClear
    // does the same.
    value->data = std::monostate{};
    return ValueResult::Ok;
}

ValueResult ValueClear(Value* value)
{
    return ValueInit(value);
}

ValueResult ValueCopy(Value* destination, const Value* source)
{
    if (destination == nullptr || source == nullptr) {
        return ValueResult::BadParameter;
    }
    // The whole variant is assigned, so the destination gets its own copy of any string.
    destination->data = source->data;
    return ValueResult::Ok;
}

ValueResult ValueTypeGet(const Value* value, ValueType* type)
{
    if (value == nullptr || type == nullptr) {
        return ValueResult::BadParameter;
    }
    // The variant's alternatives stand in the order of ValueType.
    *type = static_cast<ValueType>(value->data.index());
    return ValueResult::Ok;
}

ValueResult ValueToString(Value* value)
{
    if (value == nullptr) {
        return ValueResult::BadParameter;
    }
    // The value is replaced by its text. An error becomes a plain string holding its text, so it
    // no longer reads as an error.
    value->data = simpleText(*value);
    return ValueResult::Ok;
}

ValueResult ValueStringData(const Value* value, const char16_t** chars, std::uint32_t* length)
{
    if (value == nullptr || chars == nullptr || length == nullptr) {
        return ValueResult::BadParameter;
    }
    // An error's text is handed out like a string's. The pointer points into the value's own
    // string and holds only until the value changes.
    const std::u16string* text = std::get_if<std::u16string>(&value->data);
    if (const auto* error = std::get_if<Value::Error>(&value->data)) {
        text = &error->text;
    }
    if (text == nullptr) {
        return ValueResult::IncompatibleType;
    }
    *chars = text->data();
    *length = static_cast<std::uint32_t>(text->size());
    return ValueResult::Ok;
}

ValueResult ValueStringDataSet(Value* value, const char16_t* chars, std::uint32_t length, StringKind kind)
{
    // A null `chars` is allowed only with a length of 0, which gives the empty string.
    if (value == nullptr || (chars == nullptr && length != 0)) {
        return ValueResult::BadParameter;
    }
    std::u16string text = length == 0 ? std::u16string() : std::u16string(chars, length);
    if (kind == StringKind::Error) {
        value->data = Value::Error{std::move(text)};
    } else {
        value->data = std::move(text);
    }
    return ValueResult::Ok;
}

ValueResult ValueIntDataSet(Value* value, std::int32_t data, ValueType type)
{
    if (value == nullptr) {
        return ValueResult::BadParameter;
    }
    // A Bool stores `data != 0`, so 5 becomes true. Any other type answers IncompatibleType and
    // leaves the value unchanged.
    if (type == ValueType::Bool) {
        value->data = data != 0;
    } else if (type == ValueType::Integer) {
        value->data = data;
    } else {
        return ValueResult::IncompatibleType;
    }
    return ValueResult::Ok;
}

ValueResult ValueIntData(const Value* value, std::int32_t* data)
{
    if (value == nullptr || data == nullptr) {
        return ValueResult::BadParameter;
    }
    // A flag reads as 1 or 0. A double is not converted, so it answers IncompatibleType.
    if (const auto* flag = std::get_if<bool>(&value->data)) {
        *data = *flag ? 1 : 0;
    } else if (const auto* integer = std::get_if<std::int32_t>(&value->data)) {
        *data = *integer;
    } else {
        return ValueResult::IncompatibleType;
    }
    return ValueResult::Ok;
}

ValueResult ValueFloatDataSet(Value* value, double data)
{
    if (value == nullptr) {
        return ValueResult::BadParameter;
    }
    // Any double is stored as it is, NaN and the infinities included.
    value->data = data;
    return ValueResult::Ok;
}

ValueResult ValueFloatData(const Value* value, double* data)
{
    if (value == nullptr || data == nullptr) {
        return ValueResult::BadParameter;
    }
    // Integers are not widened: an Integer 3 answers IncompatibleType here.
    const auto* number = std::get_if<double>(&value->data);
    if (number == nullptr) {
        return ValueResult::IncompatibleType;
    }
    *data = *number;
    return ValueResult::Ok;
}

}
