/*
 * Builds the launcher's argument parser with two release-tool subcommands. Each subcommand's
 * callback marks that a command was chosen and then parses that subcommand's own flags. The parse
 * does not run a tool: it only stores the chosen tool in `deferredCommand`, as a closure holding
 * the engine handle and the parsed paths and URL, for a later call. Without a subcommand,
 * `commandSelected` stays as the caller set it and the window opens.
 */
#include "zelvane/Launcher/CommandLine.h"

#include <ostream>

#include "zelvane/Launcher/GameFileManifestCreator.h"
#include "zelvane/Launcher/LauncherInfoCreator.h"

namespace zelvane {

// Holds the tool chosen by the last subcommand parse; it is an empty function until a subcommand's
// flags have parsed.
std::function<void()> deferredCommand;

// Both lambdas capture the constructor's references, so the caller's handle and flag must outlive
// this object, since the callbacks run later, inside `parse`.
CommandLine::CommandLine(EngineHandle& handle, bool& commandSelected)
    : generateGameFileManifest(commands, "generate-game-file-manifest",
                               "Generate Game File Manifest and .torrent from a folder",
                               [&handle, &commandSelected](args::Subparser& subparser) {
                                   // Set before the subcommand parses its flags, so it is already
                                   // true when that parse throws for a missing flag.
                                   commandSelected = true;
                                   onGenerateGameFileManifestCommand(subparser, handle);
                               }),
      generateLauncherFileInfo(commands, "generate-launcher-file-info",
                               "Generate Launcher File Info .json file from a folder",
                               [&handle, &commandSelected](args::Subparser& subparser) {
                                   commandSelected = true;
                                   onGenerateLauncherFileInfoCommand(subparser, handle);
                               })
{
    // Without a command the launcher opens its window.
    parser.RequireCommand(false);
}

void CommandLine::parse(const std::vector<std::string>& arguments)
{
    // A subcommand's callback, and so its flag parse, runs inside this call; the args library
    // reports bad input and help requests by throwing, and those exceptions propagate to the
    // caller.
    parser.ParseArgs(arguments);
}

std::filesystem::path CommandLine::logPath()
{
    // When the log-path flag was not given, the path is relative to the working directory.
    return logPathFlag ? std::filesystem::path(args::get(logPathFlag)) : std::filesystem::path("./log/log.txt");
}

void CommandLine::printHelp(std::ostream& out) const
{
    out << parser;
}

void onGenerateGameFileManifestCommand(args::Subparser& subparser, EngineHandle handle)
{
    // The All validator makes every flag in this group required, so the parse throws if any of the
    // four is missing.
    args::Group required(subparser, "required", args::Group::Validators::All);
    args::ValueFlag<std::string> inputDir(required, "input-dir", "Directory to create launcher files from", {'i'});
    args::ValueFlag<std::string> outputJsonDir(required, "output-json-dir", "Directory of output json files", {'j'});
    args::ValueFlag<std::string> outputTorrent(required, "output-torrent", "Path to the output .torrent file", {'t'});
    args::ValueFlag<std::string> downloadUrl(required, "download-url", "base url that contains game folder", {"url"});
    args::HelpFlag help(subparser, "help", "Display this help menu", {'h', "help"});
    // The flags are locals of this frame, so their values have to be copied out before it returns.
    subparser.Parse();

    // Captures by value because the flags die with this frame; `mutable` because
    // createGameFileManifest takes its paths by non-const reference and rewrites them as absolute
    // paths.
    deferredCommand = [handle, input = std::filesystem::path(args::get(inputDir)),
                       jsonDir = std::filesystem::path(args::get(outputJsonDir)),
                       torrent = std::filesystem::path(args::get(outputTorrent)), url = args::get(downloadUrl)]() mutable {
        createGameFileManifest(handle, input, jsonDir, torrent, url);
    };
}

void onGenerateLauncherFileInfoCommand(args::Subparser& subparser, EngineHandle handle)
{
    args::Group required(subparser, "required", args::Group::Validators::All);
    args::ValueFlag<std::string> inputDir(required, "input-dir", "Directory to create launcher files from", {'i'});
    args::ValueFlag<std::string> outputJson(required, "output-json", "Path to the output .json file", {'o'});
    args::ValueFlag<std::string> downloadUrl(required, "download-url", "download url", {"url"});
    args::HelpFlag help(subparser, "help", "Display this help menu", {'h', "help"});
    subparser.Parse();

    // The same deferral for the launcher file info tool; no `mutable` is needed, since
    // createLauncherInfo takes const references.
    deferredCommand = [handle, input = std::filesystem::path(args::get(inputDir)),
                       json = std::filesystem::path(args::get(outputJson)), url = args::get(downloadUrl)] {
        createLauncherInfo(handle, input, json, url);
    };
}

}
