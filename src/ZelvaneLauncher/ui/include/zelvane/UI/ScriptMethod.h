#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "sciter/SciterAsset.h"
#include "zelvane/UI/ScriptAsset.h"

// Declaring a script class:
//
//   const ScriptPassport* NativeLoginPage::getPassport()
//   {
//       static const std::array methods{
//           scriptMethod<&NativeLoginPage::isValidEmail>("isValidEmail"),
//           scriptMethod<&NativeLoginPage::isValidPassword>("isValidPassword"),
//       };
//       static ScriptPassport passport = makeScriptPassport(methods);
//       return withClassName(passport, "NativeLoginPage");
//   }
//
// A script-callable method takes one std::u16string per parameter and returns void, bool or
// std::u16string. The statics are built once, on the first call, under the language's
// thread-safe initialisation of local statics.

namespace zelvane {

namespace script_detail {

template <class Method>
struct MethodTraits;

template <class Class_, class Result_, class... Parameters>
struct MethodTraits<Result_ (Class_::*)(Parameters...)> {
    using Class = Class_;
    using Result = Result_;
    static constexpr std::size_t parameterCount = sizeof...(Parameters);
    static constexpr bool takesOnlyText = (std::is_same_v<std::remove_cvref_t<Parameters>, std::u16string> && ...);
};

template <class Class_, class Result_, class... Parameters>
struct MethodTraits<Result_ (Class_::*)(Parameters...) const> : MethodTraits<Result_ (Class_::*)(Parameters...)> {};

// Calls the native method behind a thunk: reads the arguments and stores its result in local.
using NativeCall = void (*)(sciter::AssetHead* thing, const sciter::Value* argv, sciter::Value* local);

// The body of every thunk: runs the call, turns any exception into an error value, and hands
// the value to the result slot.
bool runThunk(NativeCall call, sciter::AssetHead* thing, const sciter::Value* argv, sciter::Value* result);

// A string argument as it is; any other value in the engine's simple text form.
std::u16string argumentText(const sciter::Value& argument);
void storeResult(sciter::Value* local, bool result);
void storeResult(sciter::Value* local, const std::u16string& result);

template <auto Method, std::size_t... Index>
void callWithArguments(sciter::AssetHead* thing, const sciter::Value* argv, sciter::Value* local,
                std::index_sequence<Index...>)
{
    using Traits = MethodTraits<decltype(Method)>;
    auto* object = static_cast<typename Traits::Class*>(static_cast<ScriptAsset*>(thing));
    if constexpr (std::is_void_v<typename Traits::Result>) {
        (object->*Method)(argumentText(argv[Index])...);
    } else {
        storeResult(local, (object->*Method)(argumentText(argv[Index])...));
    }
}

template <auto Method>
void callNative(sciter::AssetHead* thing, const sciter::Value* argv, sciter::Value* local)
{
    callWithArguments<Method>(thing, argv, local, std::make_index_sequence<MethodTraits<decltype(Method)>::parameterCount>{});
}

}

// The plain function that the engine calls for Method.
template <auto Method>
bool scriptThunk(sciter::AssetHead* thing, std::uint32_t /*argc*/, const sciter::Value* argv, sciter::Value* result)
{
    return script_detail::runThunk(&script_detail::callNative<Method>, thing, argv, result);
}

// One row of a method table; the name's atom is obtained here.
template <auto Method>
ScriptMethod scriptMethod(const char* name)
{
    using Traits = script_detail::MethodTraits<decltype(Method)>;
    using Result = typename Traits::Result;
    static_assert(std::is_base_of_v<ScriptAsset, typename Traits::Class>, "script methods belong to a ScriptAsset");
    static_assert(Traits::takesOnlyText, "script methods take std::u16string parameters");
    static_assert(std::is_void_v<Result> || std::is_same_v<Result, bool> || std::is_same_v<Result, std::u16string>,
                  "script methods return void, bool or std::u16string");
    return ScriptMethod{nullptr, sciter::SciterAtomValue(name), Traits::parameterCount, &scriptThunk<Method>};
}

// A passport without class name over a static method table.
template <std::size_t N>
ScriptPassport makeScriptPassport(const std::array<ScriptMethod, N>& methods)
{
    return ScriptPassport{0, 0, nullptr, 0, methods.data(), N};
}

// Writes the class-name atom, obtained anew, into the passport and returns it.
const ScriptPassport* withClassName(ScriptPassport& passport, const char* className);

}
