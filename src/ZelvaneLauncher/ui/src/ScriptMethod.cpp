/*
 * Connects script calls to native methods. runThunk runs a native call into a scratch value and
 * turns any thrown exception into an error-kind string for the script. argumentText reads one
 * argument as UTF-16 text, and storeResult writes a bool or text result. withClassName gives a
 * passport its class name.
 */
#include "zelvane/UI/ScriptMethod.h"

#include <exception>
#include <string_view>

#include "sciter/SciterText.h"

namespace zelvane {
namespace script_detail {
namespace {

// Shown to the script when a native method throws something that carries no message.
constexpr std::string_view UnknownErrorText = "Unknown error in a native method.";

void storeError(sciter::Value* local, const char* message)
{
    // A null message, which is what an exception of unknown type passes, falls back to
    // UnknownErrorText.
    const std::u16string text = sciter::utf16FromUtf8(message == nullptr ? UnknownErrorText : message);
    sciter::ValueStringDataSet(local, text.data(), static_cast<std::uint32_t>(text.size()), sciter::StringKind::Error);
}

}

bool runThunk(NativeCall call, sciter::AssetHead* thing, const sciter::Value* argv, sciter::Value* result)
{
    sciter::Value local;
    sciter::ValueInit(&local);
    // Every failure, whatever its type, reaches the calling script as its error: a malformed
    // text from a page must never take the launcher down.
    try {
        call(thing, argv, &local);
    } catch (const std::exception& error) {
        storeError(&local, error.what());
    } catch (...) {
        storeError(&local, nullptr);
    }
    // result is filled only after the call or its error is settled, and the function returns true
    // in every case, so a failure reaches the script only as an error-kind string.
    sciter::ValueCopy(result, &local);
    sciter::ValueClear(&local);
    return true;
}

std::u16string argumentText(const sciter::Value& argument)
{
    sciter::ValueType type = sciter::ValueType::Undefined;
    sciter::ValueTypeGet(&argument, &type);
    const char16_t* chars = nullptr;
    std::uint32_t length = 0;
    if (type == sciter::ValueType::String) {
        sciter::ValueStringData(&argument, &chars, &length);
        return std::u16string(chars, length);
    }
    // Non-string arguments, such as an integer 42, are converted on a copy because the argument
    // itself is const; if no string data comes back the text is empty.
    sciter::Value copy;
    sciter::ValueCopy(&copy, &argument);
    sciter::ValueToString(&copy);
    const bool hasText = sciter::ValueStringData(&copy, &chars, &length) == sciter::ValueResult::Ok && chars != nullptr;
    std::u16string text = hasText ? std::u16string(chars, length) : std::u16string();
    sciter::ValueClear(&copy);
    return text;
}

void storeResult(sciter::Value* local, bool result)
{
    // Booleans are stored as the integer 0 or 1 tagged with the Bool type.
    sciter::ValueIntDataSet(local, result ? 1 : 0, sciter::ValueType::Bool);
}

void storeResult(sciter::Value* local, const std::u16string& result)
{
    sciter::ValueStringDataSet(local, result.data(), static_cast<std::uint32_t>(result.size()),
                               sciter::StringKind::Plain);
}

}

const ScriptPassport* withClassName(ScriptPassport& passport, const char* className)
{
    // The passport is changed in place and its own address is returned, so the caller's passport
    // must outlive every use of the pointer.
    passport.name = sciter::SciterAtomValue(className);
    return &passport;
}

}
