/*
 * Starts the engine with the command line, hands the caller a function that runs the engine's
 * loop, and shuts the engine down once the caller returns, keeping the arguments as strings for
 * later reads.
 */
#include "sciter/SciterApplication.h"

#include "sciter/SciterApi.h"

namespace zelvane::sciter {
namespace {

std::vector<std::string>& keptArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

}

int runApplication(int argc, char** argv, const std::function<int(std::function<int()>)>& uimain)
{
    const SciterApi* api = SAPI();
    keptArguments().assign(argv, argv + argc);
    api->SciterExec(AppCommand::Init, argc, argv);
    // The result is what uimain returns; the loop's own result reaches the caller only if uimain
    // passes it on.
    const int result = uimain([api] { return api->SciterExec(AppCommand::Loop, 0, nullptr); });
    api->SciterExec(AppCommand::Shutdown, 0, nullptr);
    return result;
}

const std::vector<std::string>& applicationArguments()
{
    return keptArguments();
}

}
