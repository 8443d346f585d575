/*
 * Tests the layer that turns a ScriptAsset subclass into an object page script can call. It covers
 * the passport built from scriptMethod entries, arguments converted to text, results converted by
 * return type, and exceptions turned into error values. It also covers reference counting, both
 * through the C++ methods and through the engine's entry-point table. ProbeAsset has one method of
 * each shape the binding knows. The fixture registers a fresh probe as a global, and each call
 * looks it up by class name.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sciter/SciterAsset.h"
#include "sciter/SciterText.h"
#include "zelvane/UI/ScriptAsset.h"
#include "zelvane/UI/ScriptMethod.h"
#include "ScriptValues.h"

namespace zelvane {
namespace {

using testing::integerValue;
using testing::stringValue;
using testing::textOf;
using testing::typeOf;

// file_size on this path throws a filesystem error whose message includes the path.
const std::filesystem::path missingFile = "/nonexistent/zelvane/launcher_config.toml";

// A script object with one method of each shape the binding knows.
class ProbeAsset : public ScriptAsset {
public:
    // The optional flag, set by the destructor, lets a test see exactly when the last release
    // deletes the object.
    explicit ProbeAsset(bool* destroyed = nullptr) : destroyed(destroyed) {}
    ~ProbeAsset() override
    {
        if (destroyed != nullptr) {
            *destroyed = true;
        }
    }

    const ScriptPassport* getPassport() override
    {
        // Both statics are built on the first call and shared by every instance, so repeated calls
        // return the same passport pointer. The order here is the passport's method order.
        static const std::array methods{
            scriptMethod<&ProbeAsset::echo>("echo"),
            scriptMethod<&ProbeAsset::join>("join"),
            scriptMethod<&ProbeAsset::nothing>("nothing"),
            scriptMethod<&ProbeAsset::remember>("remember"),
            scriptMethod<&ProbeAsset::isEmpty>("isEmpty"),
            scriptMethod<&ProbeAsset::readMissingFile>("readMissingFile"),
            scriptMethod<&ProbeAsset::parseJson>("parseJson"),
            scriptMethod<&ProbeAsset::throwNumber>("throwNumber"),
        };
        static ScriptPassport passport = makeScriptPassport(methods);
        // This name is the one SciterGetGlobalAsset uses to find the object.
        return withClassName(passport, "ProbeAsset");
    }

    std::u16string echo(const std::u16string& text) { return text; }
    std::u16string join(const std::u16string& first, const std::u16string& second) { return first + u"," + second; }
    std::u16string nothing() { return {}; }
    void remember(const std::u16string& text) { remembered.push_back(text); }
    bool isEmpty(const std::u16string& text) const { return text.empty(); }
    // The first push completes; the second never happens, because file_size throws before it.
    void readMissingFile()
    {
        remembered.push_back(u"before the error");
        remembered.push_back(sciter::utf16FromUtf8(std::to_string(std::filesystem::file_size(missingFile))));
    }
    void parseJson(const std::u16string& text)
    {
        remembered.push_back(sciter::utf16FromUtf8(nlohmann::json::parse(sciter::utf8FromUtf16(text)).dump()));
    }
    // Throws something that is not a std::exception, to reach the binding's catch-all.
    void throwNumber() { throw 42; }

    std::vector<std::u16string> remembered;

private:
    bool* destroyed;
};

// Wraps a double as a float script value for the argument cases.
sciter::Value floatValue(double number)
{
    sciter::Value value;
    sciter::ValueFloatDataSet(&value, number);
    return value;
}

// The message of what the native method throws when called directly.
template <class Action>
std::string whatOf(Action action)
{
    // Returns a std::exception's message, or an empty string when nothing is thrown. Other
    // exception types are not caught here.
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// The object is registered as a global, as the window start-up does, and every call goes
// through the engine's lookup by name.
class ScriptBindingTest : public ::testing::Test {
protected:
    ScriptBindingTest()
    {
        // The raw pointer is kept so tests can read `remembered` directly while calls go through
        // the engine.
        probe = new ProbeAsset();
        EXPECT_TRUE(sciter::SciterSetGlobalAsset(probe));
    }

    sciter::Value call(std::string_view method, std::vector<sciter::Value> arguments = {})
    {
        sciter::Value result;
        EXPECT_TRUE(sciter::SciterCallAssetMethod(sciter::SciterGetGlobalAsset("ProbeAsset"), method, arguments,
                                                  &result));
        return result;
    }

    testing::EngineShutdownAtEnd shutdown;
    ProbeAsset* probe;
};

TEST_F(ScriptBindingTest, PassportListsTheMethodsInOrderAndIsBuiltOnce)
{
    const ScriptPassport* passport = probe->getPassport();
    EXPECT_EQ(passport, probe->getPassport());
    // The passport has no flags and no properties, only methods.
    EXPECT_EQ(passport->flags, 0u);
    EXPECT_EQ(sciter::SciterAtomName(passport->name), "ProbeAsset");
    EXPECT_EQ(passport->properties, nullptr);
    EXPECT_EQ(passport->n_properties, 0u);
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"echo", 1},    {"join", 2},  {"nothing", 0}, {"remember", 1}, {"isEmpty", 1},
        {"readMissingFile", 0}, {"parseJson", 1}, {"throwNumber", 0},
    };
    ASSERT_EQ(testing::methodRows(*passport), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each method row leaves its reserved slot null.
        EXPECT_EQ(passport->methods[i].reserved, nullptr);
    }
}

TEST_F(ScriptBindingTest, ArgumentsArriveAsTextInTheirOrder)
{
    // Every argument reaches the method as text. Numbers arrive in decimal form, a Bool as "true",
    // and an undefined value as "undefined".
    const struct {
        sciter::Value argument;
        std::u16string text;
    } cases[] = {
        {stringValue(u"LauncherManager - Mounted"), u"LauncherManager - Mounted"},
        {stringValue(u""), u""},
        {integerValue(42), u"42"},
        {floatValue(-2.5), u"-2.5"},
        {integerValue(1, sciter::ValueType::Bool), u"true"},
        {sciter::Value{}, u"undefined"},
    };
    for (const auto& testCase : cases) {
        const sciter::Value result = call("echo", {testCase.argument});
        EXPECT_EQ(typeOf(result), sciter::ValueType::String);
        EXPECT_EQ(textOf(result), testCase.text);
    }
    // Mixed arguments keep their order: "first" and 2 give "first,2".
    EXPECT_EQ(textOf(call("join", {stringValue(u"first"), integerValue(2)})), u"first,2");
}

TEST_F(ScriptBindingTest, ResultsAreBooleanTextOrUndefined)
{
    // An empty string result is still a String value, a bool becomes Bool, and a void method
    // returns undefined.
    const sciter::Value empty = call("nothing");
    EXPECT_EQ(typeOf(empty), sciter::ValueType::String);
    EXPECT_EQ(textOf(empty), u"");

    const sciter::Value flag = call("isEmpty", {stringValue(u"")});
    EXPECT_EQ(typeOf(flag), sciter::ValueType::Bool);
    std::int32_t data = 0;
    sciter::ValueIntData(&flag, &data);
    EXPECT_EQ(data, 1);

    EXPECT_EQ(typeOf(call("remember", {stringValue(u"kept")})), sciter::ValueType::Undefined);
    EXPECT_EQ(probe->remembered, std::vector<std::u16string>{u"kept"});
}

TEST_F(ScriptBindingTest, EveryExceptionBecomesTheCallsErrorValue)
{
    // The expected messages are taken from direct calls, so they match the library's own wording.
    const std::string fileSystemMessage = whatOf([] { ProbeAsset().readMissingFile(); });
    ASSERT_NE(fileSystemMessage.find("/nonexistent/zelvane"), std::string::npos);
    const std::string jsonMessage = whatOf([] { ProbeAsset().parseJson(u"{\"bRememberUser\": tru"); });
    ASSERT_NE(jsonMessage.find("parse_error"), std::string::npos);

    const struct {
        std::string_view method;
        sciter::Value argument;
        std::string message;
    } cases[] = {
        {"readMissingFile", {}, fileSystemMessage},
        {"parseJson", stringValue(u"{\"bRememberUser\": tru"), jsonMessage},
        {"throwNumber", {}, "Unknown error in a native method."},
    };
    for (const auto& testCase : cases) {
        const sciter::Value result = call(testCase.method, {testCase.argument});
        EXPECT_EQ(typeOf(result), sciter::ValueType::ErrorString) << testCase.method;
        EXPECT_EQ(sciter::utf8FromUtf16(textOf(result)), testCase.message);
    }
    // What the method did before its error stays done, and the object still answers.
    EXPECT_EQ(probe->remembered, std::vector<std::u16string>{u"before the error"});
    EXPECT_EQ(textOf(call("echo", {stringValue(u"alive")})), u"alive");
}

TEST(ScriptAssetTest, GetInterfaceCountsOnlyForTheAssetInterface)
{
    // A new probe starts at zero references, and addRef returns the new count.
    ProbeAsset* probe = new ProbeAsset();
    EXPECT_EQ(probe->addRef(), 1);
    void* out = nullptr;
    // Other names and a null name fail and leave `out` untouched.
    EXPECT_FALSE(probe->getInterface("som.asset.other", &out));
    EXPECT_FALSE(probe->getInterface(nullptr, &out));
    EXPECT_EQ(out, nullptr);
    // A null out pointer still answers true but takes no reference, as the next addRef returning 2
    // shows.
    EXPECT_TRUE(probe->getInterface(sciter::AssetInterfaceName, nullptr));
    EXPECT_EQ(probe->addRef(), 2);
    // A query with an out pointer adds a reference and yields the asset head, so three releases
    // are needed to reach 0.
    EXPECT_TRUE(probe->getInterface(sciter::AssetInterfaceName, &out));
    EXPECT_EQ(out, static_cast<sciter::AssetHead*>(probe));
    EXPECT_EQ(probe->release(), 2);
    EXPECT_EQ(probe->release(), 1);
    EXPECT_EQ(probe->release(), 0);
}

TEST(ScriptAssetTest, EngineEntryPointsReachTheObjectAndTheLastReleaseDeletesIt)
{
    bool destroyed = false;
    // Through the base pointer, each operation goes through the entryPoints table, which takes the
    // object as its first argument.
    sciter::AssetHead* thing = new ProbeAsset(&destroyed);
    EXPECT_EQ(thing->entryPoints->addRef(thing), 1);
    EXPECT_EQ(thing->entryPoints->addRef(thing), 2);
    void* out = nullptr;
    EXPECT_TRUE(thing->entryPoints->getInterface(thing, sciter::AssetInterfaceName, &out));
    EXPECT_EQ(out, thing);
    EXPECT_EQ(sciter::SciterAtomName(thing->entryPoints->getPassport(thing)->name), "ProbeAsset");
    EXPECT_EQ(thing->entryPoints->release(thing), 2);
    EXPECT_EQ(thing->entryPoints->release(thing), 1);
    EXPECT_FALSE(destroyed);
    // The destructor runs only at the release that brings the count to 0.
    EXPECT_EQ(thing->entryPoints->release(thing), 0);
    EXPECT_TRUE(destroyed);
}

}
}
