/*
 * Loads the engine's shared library from the running program's own folder on first use, checks its
 * entry point and table version, and keeps that table for the whole process behind SAPI. Any
 * failure prints the reason to standard error and ends the process at once with _Exit, so no
 * destructors or exit handlers run. The remaining functions forward atom names, global objects and
 * asset method calls to the table.
 */
#include "sciter/SciterApi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "sciter/SciterAsset.h"

namespace zelvane::sciter {
namespace {

constexpr const char* EngineLibraryName = "libsciter.so";
constexpr const char* EngineEntryName = "SciterAPI";

std::filesystem::path programFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // On error the path is empty, and an empty path joined with the library name is just the bare
    // name, which dlopen then looks up along the usual library search path.
    return error ? std::filesystem::path() : program.parent_path();
}

[[noreturn]] void endWithoutEngine(const std::string& reason)
{
    std::cerr << "The UI engine could not be loaded: " << reason << std::endl;
    std::_Exit(-1);
}

const SciterApi* loadEngine()
{
    const std::filesystem::path library = programFolder() / EngineLibraryName;
    // RTLD_NOW resolves every symbol now, so a library with missing symbols fails here instead of
    // midway through a later call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        endWithoutEngine(dlerror());
    }
    using Entry = const SciterApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, EngineEntryName));
    if (entry == nullptr) {
        endWithoutEngine(library.string() + " has no entry " + EngineEntryName);
    }
    const SciterApi* api = entry();
    if (api == nullptr || api->version != SciterApiVersion) {
        endWithoutEngine(library.string() + " is of another version");
    }
    return api;
}

void receiveName(const char* name, std::size_t length, void* param)
{
    static_cast<std::string*>(param)->assign(name, length);
}

}

const SciterApi* SAPI()
{
    // A function-local static, so the library is loaded once, by the first caller, even when
    // threads race for it.
    static const SciterApi* const api = loadEngine();
    return api;
}

std::string SciterAtomName(Atom atom)
{
    std::string name;
    SAPI()->SciterAtomNameCB(atom, &receiveName, &name);
    return name;
}

AssetHead* SciterGetGlobalAsset(std::string_view name)
{
    // The copy gives the engine a NUL-terminated name, which a string view need not be.
    return SAPI()->SciterGetGlobalAsset(std::string(name).c_str());
}

bool SciterCallAssetMethod(AssetHead* asset, std::string_view methodName, std::span<const Value> arguments,
                           Value* result)
{
    return SAPI()->SciterCallAssetMethod(asset, std::string(methodName).c_str(),
                                         static_cast<std::uint32_t>(arguments.size()), arguments.data(), result);
}

}
