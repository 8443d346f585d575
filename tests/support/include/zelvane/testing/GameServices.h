#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvane/testing/FakeWebService.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/TemporaryFolder.h"

// The game's side of the launcher's web services for the game page's tests: the published
// game with its manifest and web seed, the game site's news, and the crash reports received.
namespace zelvane::testing {

inline constexpr const char* fileManifestPath = "/file/kyrrit/ky_file_manifest.json";
inline constexpr const char* articlesPath = "/launcher_data/launcher_data_articles.json";
inline constexpr const char* crashReportEnvelopePath = "/api/1/envelope/";

// The game that the launcher downloads: the folder "Orbivale" with the fake game client
// "KY_GameClient.exe" (zelvane_fake_program, which records its command line and working
// folder in "KY_GameClient.exe.calls" beside itself) and a few data files.
struct GameFile {
    std::string path;
    std::string content;
};
std::vector<GameFile> demoGameFiles();

// A web seed: the files below a folder at "/files/…", with byte ranges, at most as fast as
// the test allows and held where the test wants. It has a handler of its own, not a
// FakeWebService folder: libtorrent pipelines its web seed requests, which cpp-httplib answers
// only after its keep-alive wait, so every connection carries one request; and a folder mount
// can be neither slowed down nor held.
class WebSeed {
public:
    explicit WebSeed(std::filesystem::path folder);
    ~WebSeed();

    // "http://127.0.0.1:<port>/files/" followed by `path`.
    std::string url(const std::string& path = "") const { return http.url("/files/" + path); }
    // Sends at most this many bytes a second from now on, over all its connections together
    // (0: no limit).
    void limit(std::size_t bytesPerSecond);
    // Sends file data until `bytes` of it have gone out since the seed started (over all its
    // connections), then holds the rest until `release`, or a later `holdAfter` lets more go.
    void holdAfter(std::size_t bytes);
    void release();
    // Requests for file data so far.
    int dataRequests() const { return requests; }

private:
    void serve(const httplib::Request& request, httplib::Response& response);
    // Waits until the hold and the limit let at least one byte of the `wanted` go out; how
    // many may, or 0 once the seed stops.
    std::size_t admit(std::size_t wanted);

    std::filesystem::path folder;
    // Declared before the server, so that what its threads read outlives them.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t bytesPerSecondLimit = 0;
    std::optional<std::size_t> heldAfter;
    std::size_t sent = 0;
    // When the limit lets the next byte go.
    std::chrono::steady_clock::time_point nextSend;
    bool stopping = false;
    std::atomic<int> requests = 0;
    LoopbackHttpServer http;
};

// The published game: its folder, the web seed that serves it, and the manifest document
// that the launcher's own `generate-game-file-manifest` made of it.
class PublishedGame {
public:
    explicit PublishedGame(const std::filesystem::path& launcherProgram,
                           const std::vector<GameFile>& files = demoGameFiles());

    // The published game folder "…/Orbivale".
    std::filesystem::path gameFolder() const { return published / "Orbivale"; }
    const std::string& manifestDocument() const { return manifest; }
    WebSeed& webSeed() { return seed; }

private:
    TemporaryFolder folder;
    std::filesystem::path published;
    WebSeed seed;
    std::string manifest;
};

// Draws `file` with ImageMagick's convert: `description` is what comes before the file's name
// on its command line ("-size", "480x270", "gradient:red-blue"); the file's extension names
// the format.
void drawPicture(const std::filesystem::path& file, const std::vector<std::string>& description);

// The game site's news: four pictures below "/news/" and the patch notes page at
// "/patch-notes", served by `gameSite`; the news document itself is the test's to answer.
class GameNews {
public:
    explicit GameNews(FakeWebService& gameSite);

    // Four complete entries whose addresses lie on the game site.
    nlohmann::json fourArticles() const;
    // The address of a small animated GIF on the game site, drawn at the first call: a
    // dozen frames of 480 x 270 pixels, a gradient rolled on by a twelfth of its width every
    // tenth of a second.
    std::string animatedPicture();

private:
    TemporaryFolder pictures;
    FakeWebService& site;
};

// The events of the crash-report envelopes that `ingest` received, oldest first, and the
// exception values ("Session Error Exception\n…") in them.
std::vector<nlohmann::json> crashReportEvents(const FakeWebService& ingest);
std::vector<std::string> crashReportExceptions(const FakeWebService& ingest);

}
