/*
 * Builds the web-facing parts of a game for tests. PublishedGame writes the demo files, runs the
 * launcher's manifest tool over them and keeps the manifest text. Its WebSeed serves the published
 * files under /files/, with an optional rate limit shared by all connections and an optional hold
 * after a given number of bytes. GameNews draws article pictures with the program at
 * convertProgram and puts them, along with a patch-notes page, on a FakeWebService.
 * crashReportEvents and crashReportExceptions read event payloads back out of the envelopes that
 * service recorded.
 */
#include "zelvane/testing/GameServices.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TestPrograms.h"

namespace zelvane::testing {

namespace {

// Bytes that differ from offset to offset, so a misplaced block shows.
std::string patternBytes(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Different seeds give different bytes at every offset, so two files made with different
        // seeds never match.
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7 + i / 251) & 0xff);
    }
    return bytes;
}

}

std::vector<GameFile> demoGameFiles()
{
    return {
        {"KY_GameClient.exe", readFile(fakeProgram)},
        {"Data/world.pak", patternBytes(1536 * 1024 + 13, 'w')},
        {"Data/Textures/sky.tex", patternBytes(700 * 1024, 's')},
        {"Config/client.ini", "[Client]\nlanguage = en\n"},
    };
}

WebSeed::WebSeed(std::filesystem::path servedFolder) : folder(std::move(servedFolder))
{
    auto& routes = http.server();
    // One request per connection, so each ranged request opens its own connection.
    routes.set_keep_alive_max_count(1);
    routes.Get(R"(/files/(.+))",
               [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
}

WebSeed::~WebSeed()
{
    std::lock_guard lock(mutex);
    // Wakes admit calls blocked on a hold; they see stopping and return 0, which ends their
    // bodies.
    stopping = true;
    changed.notify_all();
}

void WebSeed::limit(std::size_t bytesPerSecond)
{
    std::lock_guard lock(mutex);
    // 0 switches the limit off. The schedule restarts from now, so time left unused earlier is not
    // spent all at once.
    bytesPerSecondLimit = bytesPerSecond;
    nextSend = std::chrono::steady_clock::now();
}

void WebSeed::holdAfter(std::size_t bytes)
{
    std::lock_guard lock(mutex);
    // Counted against sent, the bytes already let through for all requests together; once sent
    // reaches bytes, admit blocks.
    heldAfter = bytes;
    changed.notify_all();
}

void WebSeed::release()
{
    std::lock_guard lock(mutex);
    // Lets the blocked transfers go on with no hold.
    heldAfter.reset();
    changed.notify_all();
}

std::size_t WebSeed::admit(std::size_t wanted)
{
    std::unique_lock lock(mutex);
    // Blocks while a hold is set and already reached.
    changed.wait(lock, [&] { return stopping || !heldAfter || sent < *heldAfter; });
    if (stopping) {
        return 0;
    }
    // Example: a hold of 1000 with sent at 800 and wanted at 4096 gives 200, after which the next
    // call blocks.
    std::size_t count = heldAfter ? std::min(wanted, *heldAfter - sent) : wanted;
    if (bytesPerSecondLimit == 0) {
        sent += count;
        return count;
    }
    // Chunks of a twentieth of a second, each with its own slot in one schedule for all the
    // connections.
    count = std::min(count, std::max<std::size_t>(bytesPerSecondLimit / 20, 1));
    sent += count;
    // Taking the later of nextSend and now keeps an idle pause from building up credit; nextSend
    // is shared, so connections queue behind one another.
    nextSend = std::max(nextSend, std::chrono::steady_clock::now()) +
               std::chrono::microseconds(1000000 * count / bytesPerSecondLimit);
    const auto slotEnd = nextSend;
    // Sleeps without the lock, so other connections can book their slots and holdAfter or release
    // can run.
    lock.unlock();
    std::this_thread::sleep_until(slotEnd);
    return count;
}

// The file at the request's path, in ranges as asked, as the hold and the limit let it go.
void WebSeed::serve(const httplib::Request& request, httplib::Response& response)
{
    const std::filesystem::path file = (folder / request.matches[1].str()).lexically_normal();
    // After normalising, the path must still start with the served folder; a request whose ".."
    // leads out of it gets 404, like a missing file.
    if (file.string().rfind(folder.string(), 0) != 0 || !std::filesystem::is_regular_file(file)) {
        response.status = 404;
        return;
    }
    ++requests;
    // Shared, so the content stays alive for the provider, which httplib calls after serve
    // returns.
    const auto bytes = std::make_shared<std::string>(readFile(file));
    response.set_content_provider(bytes->size(), "application/octet-stream",
                                  [this, bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      const std::size_t count = admit(length);
                                      // A zero from admit means the seed is stopping, and
                                      // returning false ends the connection. httplib moves offset
                                      // on by what was written.
                                      return count > 0 && sink.write(bytes->data() + offset, count);
                                  });
}

PublishedGame::PublishedGame(const std::filesystem::path& launcherProgram, const std::vector<GameFile>& files)
    : published(folder / "published"), seed(published)
{
    for (const auto& file : files) {
        writeFile(gameFolder() / file.path, file.content);
    }
    // Makes the client file executable for its owner, adding to the bits it already has.
    std::filesystem::permissions(gameFolder() / "KY_GameClient.exe", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    // The tool gets the game folder, a folder for the JSON manifest, the torrent file's path and
    // the seed's URL, and runs in folder.
    const ProgramResult made =
        runProgram(launcherProgram,
                   {"generate-game-file-manifest", "-i", gameFolder().string(), "-j", (folder / "manifest").string(),
                    "-t", (folder / "manifest" / "ky_file_manifest.torrent").string(), "--url", seed.url()},
                   folder.path());
    if (made.exitCode != 0) {
        throw std::runtime_error("the release tool failed: " + made.standardError);
    }
    // Read only after a zero exit; a non-zero exit has already thrown with the tool's error
    // output.
    manifest = readFile(folder / "manifest" / "ky_file_manifest.json");
}

void drawPicture(const std::filesystem::path& file, const std::vector<std::string>& description)
{
    // The output file goes last, after the drawing arguments, and the program runs in that file's
    // folder.
    std::vector<std::string> arguments = description;
    arguments.push_back(file.string());
    const ProgramResult drawn = runProgram(convertProgram, arguments, file.parent_path());
    if (drawn.exitCode != 0) {
        throw std::runtime_error("cannot draw " + file.string() + ": " + drawn.standardError);
    }
}

GameNews::GameNews(FakeWebService& gameSite) : site(gameSite)
{
    // One picture per article.
    const char* gradients[] = {"#1b4965-#e09f3e", "#2e4057-#9bc1bc", "#5c2a3d-#f2c14e", "#283618-#dda15e"};
    // Picture n is n.png with a gradient angle of 100 + 25·(n−1) degrees: 100, 125, 150 and 175.
    for (int i = 0; i < 4; ++i) {
        drawPicture(pictures / (std::to_string(i + 1) + ".png"),
                    {"-size", "480x270", "-define", "gradient:angle=" + std::to_string(100 + 25 * i),
                     std::string("gradient:") + gradients[i]});
    }
    // FakeWebService serves these files for GET only when its table has no entry for the path.
    site.serveFolder("/news", pictures.path());
    site.answer("GET", "/patch-notes", FakeReply::text("<h1>Patch notes</h1>", "text/html"));
}

std::string GameNews::animatedPicture()
{
    const auto file = pictures / "animated.gif";
    // Drawn on the first call and reused after that.
    if (!std::filesystem::exists(file)) {
        std::vector<std::string> description = {"-delay", "10", "-loop", "0", "-size", "480x270", "-define",
                                                "gradient:angle=150", "gradient:#5c2a3d-#f2c14e"};
        // Frames 1 to 11 are copies of frame 0, each rolled 40 pixels further right, so there are
        // 12 frames in all.
        for (int frame = 1; frame < 12; ++frame) {
            const std::string roll = "+" + std::to_string(40 * frame) + "+0";
            description.insert(description.end(), {"(", "-clone", "0", "-roll", roll, ")"});
        }
        drawPicture(file, description);
    }
    return site.url("/news/animated.gif");
}

nlohmann::json GameNews::fourArticles() const
{
    nlohmann::json articles = nlohmann::json::array();
    const char* titles[] = {"Season of the Tide begins", "Patch 22.2 brings the northern isles",
                            "Community tournament: sign-ups open", "Never shown: the fourth entry"};
    for (int i = 0; i < 4; ++i) {
        // Article n links to /news/n and shows n.png, one of the pictures drawn in the
        // constructor.
        articles.push_back({{"articleURL", site.url("/news/" + std::to_string(i + 1))},
                            {"articleImgURL", site.url("/news/" + std::to_string(i + 1) + ".png")},
                            {"articleDateText", "2026-12-0" + std::to_string(i + 1)},
                            {"articleTitleText", titles[i]}});
    }
    return articles;
}

// An envelope is its header line, then each item's header line and payload; an event's
// envelope holds the event first.
std::vector<nlohmann::json> crashReportEvents(const FakeWebService& ingest)
{
    std::vector<nlohmann::json> events;
    for (const auto& request : ingest.requestsTo(crashReportEnvelopePath)) {
        const std::string& text = request.body;
        const std::size_t headerEnd = text.find('\n');
        // Without a first newline there can be no item header either.
        const std::size_t itemEnd = headerEnd == std::string::npos ? headerEnd : text.find('\n', headerEnd + 1);
        // Bodies with fewer than two lines are skipped.
        if (itemEnd == std::string::npos) {
            continue;
        }
        // Only the first item is looked at, and parse throws on invalid JSON.
        const auto item = nlohmann::json::parse(text.substr(headerEnd + 1, itemEnd - headerEnd - 1));
        if (item.value("type", "") == "event") {
            // The payload is the item's length in bytes, taken right after its header line; for
            // example, length 12 takes the 12 bytes after the second newline.
            events.push_back(nlohmann::json::parse(text.substr(itemEnd + 1, item.at("length").get<std::size_t>())));
        }
    }
    return events;
}

std::vector<std::string> crashReportExceptions(const FakeWebService& ingest)
{
    std::vector<std::string> values;
    for (const auto& event : crashReportEvents(ingest)) {
        // Collects one value per exception, in event order; at throws when an event lacks these
        // fields.
        for (const auto& exception : event.at("exception").at("values")) {
            values.push_back(exception.at("value").get<std::string>());
        }
    }
    return values;
}

}
