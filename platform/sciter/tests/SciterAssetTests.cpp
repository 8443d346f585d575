/*
 * Tests the atom table, the global object table and method calls by name, using a native object
 * built only from the engine's entry point table and passport. The fake counts its references and
 * records how many arguments its method last received, so the tests can check what registration,
 * replacement and padding did to it. One test reaches the atom table from several threads at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "sciter/SciterAsset.h"

namespace zelvane::sciter {
namespace {

// A native object written against the engine's entry points alone; its one method
// "join" declares two parameters and answers them joined by "|" in their text form.
struct FakeAsset {
    // First member, so the AssetHead pointer the code passes around is cast back to the whole
    // fake.
    AssetHead head;
    std::int32_t refCount = 0;
    std::uint32_t lastArgc = 0;
    AssetPassportDef passport{};
};

FakeAsset& fakeOf(AssetHead* thing)
{
    return *reinterpret_cast<FakeAsset*>(thing);
}

std::u16string textOf(Value value)
{
    ValueToString(&value);
    const char16_t* chars = nullptr;
    std::uint32_t length = 0;
    ValueStringData(&value, &chars, &length);
    return std::u16string(chars, length);
}

bool join(AssetHead* thing, std::uint32_t argc, const Value* argv, Value* result)
{
    fakeOf(thing).lastArgc = argc;
    const std::u16string text = textOf(argv[0]) + u"|" + textOf(argv[1]);
    ValueStringDataSet(result, text.data(), static_cast<std::uint32_t>(text.size()), StringKind::Plain);
    return true;
}

// In order: add a reference, release one, a third entry that always fails, and the passport.
const AssetEntryPoints fakeEntryPoints{
    [](AssetHead* thing) { return ++fakeOf(thing).refCount; },
    [](AssetHead* thing) { return --fakeOf(thing).refCount; },
    [](AssetHead*, const char*, void**) { return false; },
    [](AssetHead* thing) -> const AssetPassportDef* { return &fakeOf(thing).passport; },
};

// Declares two parameters, so a call with fewer is padded up to two.
const AssetMethodDef fakeMethods[] = {{nullptr, SciterAtomValue("join"), 2, &join}};

struct FakeAssetTest : testing::Test {
    FakeAsset makeAsset(const char* className)
    {
        FakeAsset asset{{&fakeEntryPoints}};
        // One method, with the class name as an atom; fakes of one name share the same atom.
        asset.passport = {0, SciterAtomValue(className), nullptr, 0, fakeMethods, 1};
        return asset;
    }
};

Value stringValue(std::u16string_view text)
{
    Value value;
    ValueStringDataSet(&value, text.data(), static_cast<std::uint32_t>(text.size()), StringKind::Plain);
    return value;
}

TEST(SciterAtomTest, SameNameSameAtomAndTheNameComesBack)
{
    const Atom first = SciterAtomValue("LauncherManager");
    EXPECT_NE(first, 0u);
    EXPECT_EQ(SciterAtomValue("LauncherManager"), first);
    // Names are compared exactly, so a change of case gives another atom.
    EXPECT_NE(SciterAtomValue("launchermanager"), first);
    EXPECT_EQ(SciterAtomName(first), "LauncherManager");
    EXPECT_EQ(SciterAtomName(0), "");
    EXPECT_EQ(SciterAtomName(first + 1000000), "");
}

TEST(SciterAtomTest, ThreadsRacingForOneNameGetOneAtom)
{
    std::vector<Atom> atoms(8);
    std::vector<std::thread> threads;
    for (auto& atom : atoms) {
        // Eight threads ask at once; under the mutex the first to insert wins and the rest find
        // its atom.
        threads.emplace_back([&atom] { atom = SciterAtomValue("raced"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const Atom atom : atoms) {
        EXPECT_EQ(atom, atoms.front());
    }
}

TEST_F(FakeAssetTest, GlobalObjectIsKeptAndFoundByItsClassName)
{
    FakeAsset asset = makeAsset("FakeGlobal");
    ASSERT_TRUE(SciterSetGlobalAsset(&asset.head));
    // Registration takes one reference, and a name of another case finds nothing.
    EXPECT_EQ(asset.refCount, 1);
    EXPECT_EQ(SciterGetGlobalAsset("FakeGlobal"), &asset.head);
    EXPECT_EQ(SciterGetGlobalAsset("fakeglobal"), nullptr);
}

TEST_F(FakeAssetTest, LaterObjectOfTheSameNameReleasesTheEarlier)
{
    FakeAsset first = makeAsset("FakeReplaced");
    FakeAsset second = makeAsset("FakeReplaced");
    ASSERT_TRUE(SciterSetGlobalAsset(&first.head));
    ASSERT_TRUE(SciterSetGlobalAsset(&second.head));
    EXPECT_EQ(first.refCount, 0);
    EXPECT_EQ(second.refCount, 1);
    EXPECT_EQ(SciterGetGlobalAsset("FakeReplaced"), &second.head);
}

TEST_F(FakeAssetTest, ObjectWithoutClassNameIsRefused)
{
    FakeAsset asset = makeAsset("");
    // Atom 0 has no name, so the object is refused before any reference is taken.
    asset.passport.name = 0;
    EXPECT_FALSE(SciterSetGlobalAsset(&asset.head));
    EXPECT_FALSE(SciterSetGlobalAsset(nullptr));
    EXPECT_EQ(asset.refCount, 0);
}

TEST_F(FakeAssetTest, MethodIsCalledByNameWithShortCallsPadded)
{
    FakeAsset asset = makeAsset("FakeCalled");
    Value result;
    const Value both[] = {stringValue(u"a"), stringValue(u"b")};
    ASSERT_TRUE(SciterCallAssetMethod(&asset.head, "join", both, &result));
    EXPECT_EQ(textOf(result), u"a|b");

    Value number;
    ValueIntDataSet(&number, 42, ValueType::Integer);
    ASSERT_TRUE(SciterCallAssetMethod(&asset.head, "join", std::span(&number, 1), &result));
    // The one integer argument is padded with undefined, whose text form is "undefined", and the
    // method saw two arguments.
    EXPECT_EQ(textOf(result), u"42|undefined");
    EXPECT_EQ(asset.lastArgc, 2u);

    EXPECT_FALSE(SciterCallAssetMethod(&asset.head, "Join", both, &result));
    EXPECT_FALSE(SciterCallAssetMethod(nullptr, "join", both, &result));
}

}
}
