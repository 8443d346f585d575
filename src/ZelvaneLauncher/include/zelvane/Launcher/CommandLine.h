#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <args.hxx>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// The release tool chosen on the command line, stored by its subcommand's
// handler during the parse and run once the engine and the virtual paths are up.
extern std::function<void()> deferredCommand;

// The launcher's command line: two release commands, the log path and help.
// `parse` throws args::Help for a help request and args::Error for any other failure.
class CommandLine {
public:
    CommandLine(EngineHandle& handle, bool& commandSelected);

    void parse(const std::vector<std::string>& arguments);
    // The log-path option's value when it was given, else "./log/log.txt".
    std::filesystem::path logPath();
    // The help text of the innermost command that was given, else of the whole parser.
    void printHelp(std::ostream& out) const;

private:
    args::ArgumentParser parser{"Zelvane Launcher.", ""};
    args::Group commands{parser, "commands", args::Group::Validators::AtMostOne};
    args::Command generateGameFileManifest;
    args::Command generateLauncherFileInfo;
    args::Group optionals{parser, "optionals"};
    args::ValueFlag<std::string> logPathFlag{optionals, "log-path", "log path", {"lp"}};
    args::HelpFlag help{parser, "help", "Display this help menu", {'h', "help"}};
};

void onGenerateGameFileManifestCommand(args::Subparser& subparser, EngineHandle handle);
void onGenerateLauncherFileInfoCommand(args::Subparser& subparser, EngineHandle handle);

}
