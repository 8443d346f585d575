/*
 * Keeps two process-wide registries, each behind its own mutex. Atoms map names to numbers from 1,
 * and global asset objects are keyed by their class name. An asset is reached only through its
 * entryPoints: getPassport gives its class name and methods as atoms, while addRef and release
 * manage the reference the registry holds. Method calls find the method by atom name, pad missing
 * arguments and invoke it. Description and release copy the registry first and then work outside
 * its lock.
 */
#include "Assets.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "Values.h"

namespace zelvane::sciter::engine {
namespace {

// Atom n is names[n - 1]; names are only ever added.
struct AtomTable {
    std::mutex mutex;
    // A deque keeps earlier names in place as new ones are added, and its size after an add is the
    // new atom.
    std::deque<std::string> names;
    // std::less<> lets lookups take a string_view without building a string.
    std::map<std::string, Atom, std::less<>> atoms;
};

AtomTable& atomTable()
{
    static AtomTable table;
    return table;
}

// The global objects in registration order; a later object of a name takes the earlier
// one's place.
struct GlobalAssets {
    std::mutex mutex;
    std::vector<std::pair<std::string, AssetHead*>> byName;
};

GlobalAssets& globalAssets()
{
    static GlobalAssets assets;
    return assets;
}

const AssetPassportDef* passportOf(AssetHead* asset)
{
    return asset == nullptr ? nullptr : asset->entryPoints->getPassport(asset);
}

const AssetMethodDef* findMethod(const AssetPassportDef& passport, std::string_view methodName)
{
    const auto* end = passport.methods + passport.n_methods;
    const auto* found = std::find_if(passport.methods, end,
                                     [&](const AssetMethodDef& method) { return atomName(method.name) == methodName; });
    return found == end ? nullptr : found;
}

}

Atom SciterAtomValue(const char* name)
{
    if (name == nullptr) {
        // Atom 0 is never handed out, so it stands for no name.
        return 0;
    }
    AtomTable& table = atomTable();
    const std::scoped_lock lock(table.mutex);
    const auto found = table.atoms.find(std::string_view(name));
    if (found != table.atoms.end()) {
        return found->second;
    }
    // For example, the first new name gets atom 1 and the second atom 2. Asking for the first name
    // again returns 1 from the map.
    table.names.emplace_back(name);
    const Atom atom = table.names.size();
    table.atoms.emplace(table.names.back(), atom);
    return atom;
}

std::string atomName(Atom atom)
{
    AtomTable& table = atomTable();
    const std::scoped_lock lock(table.mutex);
    // Unknown atoms, including 0, give the empty string, which the callers here treat as failure.
    if (atom == 0 || atom > table.names.size()) {
        return {};
    }
    return table.names[atom - 1];
}

bool SciterAtomNameCB(Atom atom, NameReceiver receiver, void* param)
{
    const std::string name = atomName(atom);
    if (name.empty() || receiver == nullptr) {
        return false;
    }
    receiver(name.data(), name.size(), param);
    return true;
}

bool SciterSetGlobalAsset(AssetHead* asset)
{
    const AssetPassportDef* passport = passportOf(asset);
    // A null object, a null passport and a class name with no known atom are all refused before
    // any reference is taken.
    const std::string name = passport == nullptr ? std::string() : atomName(passport->name);
    if (name.empty()) {
        return false;
    }
    // The registry keeps its own reference from here on. A name registered again keeps its
    // position and only swaps the object. Registering the same object twice adds a reference and
    // then releases the replaced one, so its count ends where it was.
    asset->entryPoints->addRef(asset);
    AssetHead* replaced = nullptr;
    {
        GlobalAssets& assets = globalAssets();
        const std::scoped_lock lock(assets.mutex);
        auto slot = std::find_if(assets.byName.begin(), assets.byName.end(),
                                 [&](const auto& entry) { return entry.first == name; });
        if (slot == assets.byName.end()) {
            assets.byName.emplace_back(name, asset);
        } else {
            replaced = std::exchange(slot->second, asset);
        }
    }
    // Released outside the lock: the object's finalization may reach back into the engine.
    if (replaced != nullptr) {
        replaced->entryPoints->release(replaced);
    }
    return true;
}

AssetHead* SciterGetGlobalAsset(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    GlobalAssets& assets = globalAssets();
    const std::scoped_lock lock(assets.mutex);
    const auto found = std::find_if(assets.byName.begin(), assets.byName.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    // Returns the pointer without taking a new reference; the registry keeps holding its own.
    return found == assets.byName.end() ? nullptr : found->second;
}

bool SciterCallAssetMethod(AssetHead* asset, const char* methodName, std::uint32_t argc, const Value* argv,
                           Value* result)
{
    const AssetPassportDef* passport = passportOf(asset);
    // argv may be null only for a call with no arguments.
    if (passport == nullptr || methodName == nullptr || result == nullptr || (argv == nullptr && argc != 0)) {
        return false;
    }
    const AssetMethodDef* method = findMethod(*passport, methodName);
    if (method == nullptr) {
        return false;
    }
    // A method reads as many arguments as it declares, so a short call is filled with undefined.
    std::vector<Value> arguments(argv, argv + argc);
    if (arguments.size() < method->params) {
        arguments.resize(method->params);
    }
    ValueInit(result);
    return method->func(asset, static_cast<std::uint32_t>(arguments.size()), arguments.data(), result);
}

AssetDescription describeAsset(AssetHead* asset)
{
    AssetDescription description;
    const AssetPassportDef* passport = passportOf(asset);
    if (passport == nullptr) {
        return description;
    }
    description.className = atomName(passport->name);
    for (std::size_t i = 0; i < passport->n_methods; ++i) {
        description.methods.emplace_back(atomName(passport->methods[i].name), passport->methods[i].params);
    }
    return description;
}

std::vector<AssetDescription> describeGlobalAssets()
{
    // Pointers are copied under the lock and described after it is released. Describing calls into
    // each object and takes the atom lock.
    std::vector<AssetHead*> assets;
    {
        GlobalAssets& registry = globalAssets();
        const std::scoped_lock lock(registry.mutex);
        for (const auto& entry : registry.byName) {
            assets.push_back(entry.second);
        }
    }
    std::vector<AssetDescription> descriptions;
    for (AssetHead* asset : assets) {
        descriptions.push_back(describeAsset(asset));
    }
    return descriptions;
}

void releaseGlobalAssets()
{
    std::vector<std::pair<std::string, AssetHead*>> released;
    {
        GlobalAssets& assets = globalAssets();
        const std::scoped_lock lock(assets.mutex);
        released.swap(assets.byName);
    }
    // The registry is emptied under the lock, so later registrations start from nothing. The
    // objects are then released outside the lock, newest first.
    for (auto entry = released.rbegin(); entry != released.rend(); ++entry) {
        entry->second->entryPoints->release(entry->second);
    }
}

}
