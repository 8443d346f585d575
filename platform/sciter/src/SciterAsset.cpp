/*
 * Keeps two process-wide tables, each behind its own mutex: names turned into small numeric atoms,
 * and global native objects found by their class name. Registering an object reads its class name
 * from its passport, takes a reference, and releases whatever object held that name before. A
 * method call finds the method by name among the passport's methods, pads missing arguments and
 * calls it with an initialised result.
 */
#include "sciter/SciterAsset.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace zelvane::sciter {
namespace {

// Atom n is names[n - 1]; names are only ever added.
struct AtomTable {
    std::mutex mutex;
    std::deque<std::string> names;
    // std::less<> lets find take a string_view without building a string first.
    std::map<std::string, Atom, std::less<>> atoms;
};

AtomTable& atomTable()
{
    static AtomTable table;
    return table;
}

// Global objects live as long as the process: the engine never withdraws them.
struct GlobalAssets {
    std::mutex mutex;
    std::map<std::string, AssetHead*, std::less<>> byName;
};

GlobalAssets& globalAssets()
{
    static GlobalAssets assets;
    return assets;
}

const AssetMethodDef* findMethod(const AssetPassportDef& passport, std::string_view methodName)
{
    const auto* end = passport.methods + passport.n_methods;
    const auto* found = std::find_if(passport.methods, end, [&](const AssetMethodDef& method) {
        // The comparison is exact, so "Join" does not find "join".
        return SciterAtomName(method.name) == methodName;
    });
    return found == end ? nullptr : found;
}

}

Atom SciterAtomValue(const char* name)
{
    AtomTable& table = atomTable();
    const std::scoped_lock lock(table.mutex);
    const auto found = table.atoms.find(std::string_view(name));
    if (found != table.atoms.end()) {
        return found->second;
    }
    table.names.emplace_back(name);
    // Atoms start at 1, so 0 is never handed out and SciterAtomName reads it as no name.
    const Atom atom = table.names.size();
    table.atoms.emplace(table.names.back(), atom);
    return atom;
}

std::string SciterAtomName(Atom atom)
{
    AtomTable& table = atomTable();
    const std::scoped_lock lock(table.mutex);
    if (atom == 0 || atom > table.names.size()) {
        return {};
    }
    return table.names[atom - 1];
}

bool SciterSetGlobalAsset(AssetHead* asset)
{
    if (asset == nullptr) {
        return false;
    }
    const AssetPassportDef* passport = asset->entryPoints->getPassport(asset);
    const std::string name = passport == nullptr ? std::string() : SciterAtomName(passport->name);
    if (name.empty()) {
        return false;
    }
    // The reference is taken before the old one is released, so setting the same object again adds
    // one and releases one, leaving its count as it was.
    asset->entryPoints->addRef(asset);
    AssetHead* replaced = nullptr;
    {
        GlobalAssets& assets = globalAssets();
        const std::scoped_lock lock(assets.mutex);
        AssetHead*& slot = assets.byName[name];
        replaced = slot;
        slot = asset;
    }
    // Released outside the lock: the object's finalization may reach back into the engine.
    if (replaced != nullptr) {
        replaced->entryPoints->release(replaced);
    }
    return true;
}

AssetHead* SciterGetGlobalAsset(std::string_view name)
{
    GlobalAssets& assets = globalAssets();
    const std::scoped_lock lock(assets.mutex);
    const auto found = assets.byName.find(name);
    // No reference is added for the caller; the table keeps the one it took.
    return found == assets.byName.end() ? nullptr : found->second;
}

bool SciterCallAssetMethod(AssetHead* asset, std::string_view methodName, std::span<const Value> arguments,
                           Value* result)
{
    if (asset == nullptr || result == nullptr) {
        return false;
    }
    const AssetPassportDef* passport = asset->entryPoints->getPassport(asset);
    const AssetMethodDef* method = passport == nullptr ? nullptr : findMethod(*passport, methodName);
    if (method == nullptr) {
        return false;
    }
    // A method reads as many arguments as it declares, so a short call is filled with undefined.
    std::vector<Value> argv(arguments.begin(), arguments.end());
    // Only a short call is padded; a longer one is passed on with all its arguments.
    if (argv.size() < method->params) {
        argv.resize(method->params);
    }
    // A method that sets no result leaves it undefined.
    ValueInit(result);
    return method->func(asset, static_cast<std::uint32_t>(argv.size()), argv.data(), result);
}

}
