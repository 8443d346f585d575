#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sciter/SciterApi.h"
#include "sciter/SciterAsset.h"
#include "sciter/SciterText.h"
#include "sciter/SciterValue.h"

namespace zelvane::testing {

// Shuts the engine down when it goes, as the end of a program does: the engine
// then releases the global objects that the test registered.
struct EngineShutdownAtEnd {
    EngineShutdownAtEnd() = default;
    EngineShutdownAtEnd(const EngineShutdownAtEnd&) = delete;
    EngineShutdownAtEnd& operator=(const EngineShutdownAtEnd&) = delete;
    ~EngineShutdownAtEnd() { sciter::SAPI()->SciterExec(sciter::AppCommand::Shutdown, 0, nullptr); }
};

// Values as the engine hands them to native methods and reads them back.
inline sciter::Value stringValue(std::u16string_view text)
{
    sciter::Value value;
    sciter::ValueStringDataSet(&value, text.data(), static_cast<std::uint32_t>(text.size()), sciter::StringKind::Plain);
    return value;
}

inline sciter::Value stringValue(const std::string& utf8Text)
{
    return stringValue(sciter::utf16FromUtf8(utf8Text));
}

inline sciter::Value integerValue(std::int32_t number, sciter::ValueType type = sciter::ValueType::Integer)
{
    sciter::Value value;
    sciter::ValueIntDataSet(&value, number, type);
    return value;
}

inline sciter::ValueType typeOf(const sciter::Value& value)
{
    sciter::ValueType type = sciter::ValueType::Undefined;
    sciter::ValueTypeGet(&value, &type);
    return type;
}

inline std::u16string textOf(const sciter::Value& value)
{
    const char16_t* chars = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(sciter::ValueStringData(&value, &chars, &length), sciter::ValueResult::Ok);
    return std::u16string(chars, length);
}

inline std::string utf8TextOf(const sciter::Value& value)
{
    return sciter::utf8FromUtf16(textOf(value));
}

// The method table of a passport as (name, parameter count) rows, in order.
inline std::vector<std::pair<std::string, std::size_t>> methodRows(const sciter::AssetPassportDef& passport)
{
    std::vector<std::pair<std::string, std::size_t>> rows;
    for (std::size_t i = 0; i < passport.n_methods; ++i) {
        rows.emplace_back(sciter::SciterAtomName(passport.methods[i].name), passport.methods[i].params);
    }
    return rows;
}

}
