/*
 * Gathers the engine's functions into one constant SciterApi table and hands out its address
 * through the C entry point SciterAPI.
 */
#include "Application.h"
#include "Archives.h"
#include "Assets.h"
#include "Values.h"
#include "WindowCalls.h"

namespace zelvane::sciter::engine {
namespace {

// Aggregate initialisation is positional, so the entries must follow the order of SciterApi's
// members.
constexpr SciterApi Table{
    SciterApiVersion,
    &SciterExec,
    &SciterSetOption,
    &SciterSetupDebugOutput,
    &SciterOpenArchive,
    &SciterGetArchiveItem,
    &SciterCloseArchive,
    &SciterCreateWindow,
    &SciterSetCallback,
    &SciterWindowAttachEventHandler,
    &SciterDataReady,
    &SciterLoadFile,
    &SciterWindowExec,
    &SciterAtomValue,
    &SciterAtomNameCB,
    &SciterSetGlobalAsset,
    &SciterGetGlobalAsset,
    &SciterCallAssetMethod,
    &ValueInit,
    &ValueClear,
    &ValueCopy,
    &ValueTypeGet,
    &ValueToString,
    &ValueStringData,
    &ValueStringDataSet,
    &ValueIntDataSet,
    &ValueIntData,
    &ValueFloatDataSet,
    &ValueFloatData,
};

}
}

// C linkage and default visibility export this plain name. The table is static, so the returned
// pointer lasts for the whole process.
extern "C" __attribute__((visibility("default"))) const zelvane::sciter::SciterApi* SciterAPI()
{
    return &zelvane::sciter::engine::Table;
}
