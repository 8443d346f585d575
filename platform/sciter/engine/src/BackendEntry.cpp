/*
 * Keeps the front's services that the entry call receives and hands the engine's options, debug
 * output, start environment and global-object calls on to them. Each of these forwarding functions
 * dereferences the stored pointer, so none may run before SciterWindowBackendEntry has stored it.
 * Only the release function needs no services.
 */
#include "EngineRelease.h"
#include "MessageLoop.h"
#include "WindowBackend.h"
#include "Windows.h"

// The window backend's release and entry, and the front's calls that the backend's code makes by
// their own names, here handed on to the front's services.

namespace zelvane::sciter::engine {
namespace {

const FrontServices* front = nullptr;

}

const EngineOptions& engineOptions()
{
    return *front->options;
}

void debugOutput(OutputSource source, OutputSeverity severity, std::string_view text)
{
    front->debugOutput(source, severity, text);
}

AssetHead* SciterGetGlobalAsset(const char* name)
{
    return front->getGlobalAsset(name);
}

bool SciterCallAssetMethod(AssetHead* asset, const char* method, std::uint32_t argc, const Value* argv, Value* result)
{
    return front->callAssetMethod(asset, method, argc, argv, result);
}

AssetDescription describeAsset(AssetHead* asset)
{
    return front->describeAsset(asset);
}

std::vector<AssetDescription> describeGlobalAssets()
{
    return front->describeGlobalAssets();
}

const std::vector<std::string>& startEnvironment()
{
    return front->startEnvironment();
}

}

extern "C" __attribute__((visibility("default"))) const char* SciterWindowBackendRelease()
{
    return zelvane::sciter::engine::EngineRelease;
}

extern "C" __attribute__((visibility("default"))) const zelvane::sciter::engine::WindowBackend*
SciterWindowBackendEntry(const zelvane::sciter::engine::FrontServices* services, int argc, char** argv)
{
    // Stored before startGtk runs, because every forwarding function above reads this pointer and
    // would dereference null until it is set.
    zelvane::sciter::engine::front = services;
    zelvane::sciter::engine::startGtk(argc, argv);
    return &zelvane::sciter::engine::windowBackendCalls();
}
