/*
 * Checks the value functions through their C-style calls: small helpers build integer, boolean,
 * float and string values and read back type and text, each reporting a non-Ok result as a test
 * failure without stopping the test. The tests cover the text form of each kind after in-place
 * conversion, error strings, copies that outlive their source, reading numbers back, and the
 * results for wrong kinds and null arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sciter/SciterValue.h"

namespace zelvane::sciter {
namespace {

// The text comes back as a pointer and a length, so the string is built from exactly `length`
// UTF-16 units rather than read up to a terminator.
std::u16string stringOf(const Value& value)
{
    const char16_t* chars = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(ValueStringData(&value, &chars, &length), ValueResult::Ok);
    return std::u16string(chars, length);
}

ValueType typeOf(const Value& value)
{
    ValueType type = ValueType::Undefined;
    EXPECT_EQ(ValueTypeGet(&value, &type), ValueResult::Ok);
    return type;
}

// The type argument lets the same setter build booleans; integerValue(1, ValueType::Bool) is the
// true case below.
Value integerValue(std::int32_t number, ValueType type = ValueType::Integer)
{
    Value value;
    EXPECT_EQ(ValueIntDataSet(&value, number, type), ValueResult::Ok);
    return value;
}

Value floatValue(double number)
{
    Value value;
    EXPECT_EQ(ValueFloatDataSet(&value, number), ValueResult::Ok);
    return value;
}

Value stringValue(std::u16string_view text, StringKind kind = StringKind::Plain)
{
    Value value;
    EXPECT_EQ(ValueStringDataSet(&value, text.data(), static_cast<std::uint32_t>(text.size()), kind),
              ValueResult::Ok);
    return value;
}

TEST(SciterValueTest, SimpleTextFormOfEveryKind)
{
    // Each case is converted with ValueToString and must come out as a String holding the listed
    // text, including the float forms: 42.0 loses its fraction, -0.0 prints as 0, 1e21 switches to
    // exponent form, and an error string turns into a plain String.
    const struct {
        Value value;
        std::u16string text;
    } cases[] = {
        {Value{}, u"undefined"},
        {integerValue(1, ValueType::Bool), u"true"},
        {integerValue(0, ValueType::Bool), u"false"},
        {integerValue(42), u"42"},
        {integerValue(std::numeric_limits<std::int32_t>::min()), u"-2147483648"},
        {floatValue(1.5), u"1.5"},
        {floatValue(42.0), u"42"},
        {floatValue(0.1), u"0.1"},
        {floatValue(-0.0), u"0"},
        {floatValue(1e21), u"1e+21"},
        {floatValue(std::nan("")), u"NaN"},
        {floatValue(-std::numeric_limits<double>::infinity()), u"-Infinity"},
        {stringValue(u""), u""},
        {stringValue(u"h\u00e9llo"), u"h\u00e9llo"},
        {stringValue(u"broken", StringKind::Error), u"broken"},
    };
    for (const auto& testCase : cases) {
        // Copied because ValueToString converts its argument in place and the cases are const.
        Value value = testCase.value;
        ASSERT_EQ(ValueToString(&value), ValueResult::Ok);
        EXPECT_EQ(typeOf(value), ValueType::String);
        EXPECT_EQ(stringOf(value), testCase.text);
    }
}

TEST(SciterValueTest, ErrorStringKeepsItsKindAndText)
{
    const Value error = stringValue(u"file open error", StringKind::Error);
    EXPECT_EQ(typeOf(error), ValueType::ErrorString);
    EXPECT_EQ(stringOf(error), u"file open error");
    EXPECT_EQ(typeOf(stringValue(u"plain")), ValueType::String);
}

TEST(SciterValueTest, CopyOutlivesTheClearedSource)
{
    Value source = stringValue(u"kept");
    Value copy;
    ASSERT_EQ(ValueCopy(&copy, &source), ValueResult::Ok);
    ASSERT_EQ(ValueClear(&source), ValueResult::Ok);
    EXPECT_EQ(typeOf(source), ValueType::Undefined);
    EXPECT_EQ(stringOf(copy), u"kept");
}

TEST(SciterValueTest, BooleansAndIntegersReadBack)
{
    std::int32_t data = 0;
    // A Bool set from 7 reads back as 1, so any non-zero number is stored as true.
    const Value flag = integerValue(7, ValueType::Bool);
    EXPECT_EQ(typeOf(flag), ValueType::Bool);
    ASSERT_EQ(ValueIntData(&flag, &data), ValueResult::Ok);
    EXPECT_EQ(data, 1);
    const Value integer = integerValue(-12);
    EXPECT_EQ(typeOf(integer), ValueType::Integer);
    ASSERT_EQ(ValueIntData(&integer, &data), ValueResult::Ok);
    EXPECT_EQ(data, -12);
    double number = 0;
    const Value real = floatValue(2.25);
    ASSERT_EQ(ValueFloatData(&real, &number), ValueResult::Ok);
    EXPECT_EQ(number, 2.25);
}

TEST(SciterValueTest, WrongKindsAndNullsAreRefused)
{
    Value value;
    const char16_t* chars = nullptr;
    std::uint32_t length = 0;
    std::int32_t data = 0;
    double number = 0;
    EXPECT_EQ(ValueStringData(&value, &chars, &length), ValueResult::IncompatibleType);
    EXPECT_EQ(ValueIntData(&value, &data), ValueResult::IncompatibleType);
    EXPECT_EQ(ValueFloatData(&value, &number), ValueResult::IncompatibleType);
    // A refused setter must leave the value untouched, so it is still Undefined afterwards.
    EXPECT_EQ(ValueIntDataSet(&value, 1, ValueType::String), ValueResult::IncompatibleType);
    EXPECT_EQ(typeOf(value), ValueType::Undefined);
    // A null pointer is refused only when a non-zero length would read from it; with length 0 it
    // yields the empty string.
    EXPECT_EQ(ValueStringDataSet(&value, nullptr, 3, StringKind::Plain), ValueResult::BadParameter);
    EXPECT_EQ(ValueStringDataSet(&value, nullptr, 0, StringKind::Plain), ValueResult::Ok);
    EXPECT_EQ(stringOf(value), u"");
    EXPECT_EQ(ValueInit(nullptr), ValueResult::BadParameter);
    EXPECT_EQ(ValueCopy(&value, nullptr), ValueResult::BadParameter);
    EXPECT_EQ(ValueToString(nullptr), ValueResult::BadParameter);
}

}
}
