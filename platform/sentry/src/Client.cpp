/*
 * Keeps one process-wide crash-report client behind the C functions of sentry.h, with clientMutex
 * guarding activeClient. sentry_init parses the DSN, creates the database folder, queues envelopes
 * left from earlier runs and installs the crash handler with a template prepared from the client;
 * sentry_close takes the client out and stops its transport. Captured events get an id and time,
 * are merged with release, user and level by reportedEvent, written atomically as envelope files
 * and queued. Each change of the user rebuilds the crash template.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "CrashHandler.h"
#include "Dsn.h"
#include "Envelope.h"
#include "HomeFolder.h"
#include "Transport.h"
#include "ValueNode.h"

struct sentry_options_s {
    std::string dsn;
    std::string release;
    std::string handlerPath;
    std::string databasePath = "./crash-database";
};

namespace zelvane::sentry {

namespace {

// How long `sentry_close` waits for the queued envelopes before it gives up on them.
constexpr std::chrono::milliseconds CloseTimeout(2000);

struct Client {
    Dsn dsn;
    std::string release;
    std::filesystem::path database;
    nlohmann::json user;
    std::vector<std::string> homeForms;
    // Chosen once when the client starts, so the file a crash would write has a name fixed in
    // advance.
    std::string crashEventId;
    std::unique_ptr<Transport> transport;
};

std::mutex clientMutex;
std::unique_ptr<Client> activeClient;

// An event as it is reported: the members that every event carries besides its id, time and
// exception, under the event's own members, which win. Every text of a report passes here,
// and none of them names the user's home folder: paths in it start at "~".
nlohmann::json reportedEvent(const Client& client, const char* level, const nlohmann::json& event)
{
    nlohmann::json reported{{"platform", "native"}, {"level", level}};
    if (!client.release.empty()) {
        reported["release"] = client.release;
    }
    if (!client.user.is_null()) {
        reported["user"] = client.user;
    }
    reported.update(event);
    hideHomeFolder(reported, client.homeForms);
    return reported;
}

CrashTemplate crashTemplateFor(const Client& client)
{
    std::filesystem::path envelope = envelopePath(client.database, client.crashEventId);
    // The crash event is built from an empty event at fatal level, so it holds only the shared
    // members; stripping the outer braces leaves a member list to splice after the timestamp, e.g.
    // a dump {"level":"fatal","platform":"native"} becomes "level":"fatal","platform":"native".
    std::string context = dumpJson(reportedEvent(client, "fatal", nlohmann::json::object()));
    return CrashTemplate{
        .temporaryPath = temporaryPath(envelope).string(),
        .finalPath = envelope.string(),
        .headerPrefix = envelopeHeaderPrefix(client.crashEventId, client.dsn.text),
        .eventPrefix = "{\"event_id\":\"" + client.crashEventId + "\",\"timestamp\":\"",
        .eventMiddle = "\"," + context.substr(1, context.size() - 2) + ",\"exception\":{\"values\":[{\"type\":\"",
    };
}

// Drops the half-written files of an interrupted write and returns the envelopes left, oldest first.
std::vector<std::filesystem::path> leftEnvelopes(const std::filesystem::path& database)
{
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(database, error)) {
        const std::filesystem::path& file = entry.path();
        if (!entry.is_regular_file(error)) {
            continue;
        }
        // Temporary files are remains of writes cut short before their rename, such as a crash
        // whose fsync failed, and are never sent.
        if (file.extension() == TemporaryExtension) {
            std::filesystem::remove(file, error);
        } else if (file.extension() == EnvelopeExtension) {
            found.emplace_back(entry.last_write_time(error), file);
        }
    }
    // Pairs sort by write time first, so the oldest envelope is queued first; equal times fall
    // back to path order.
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> envelopes;
    for (auto& [time, file] : found) {
        envelopes.push_back(std::move(file));
    }
    return envelopes;
}

std::unique_ptr<Client> startClient(const sentry_options_t& options)
{
    std::optional<Dsn> dsn = parseDsn(options.dsn);
    std::error_code error;
    std::filesystem::path database = options.databasePath;
    // An unparsable DSN, an empty path or a failure to create the folder each mean no client; the
    // comma expression makes the error code the tested value.
    if (!dsn || database.empty() || (std::filesystem::create_directories(database, error), error)) {
        return nullptr;
    }
    static std::once_flag curlInitialised;
    std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto client = std::make_unique<Client>();
    client->dsn = std::move(*dsn);
    client->release = options.release;
    client->database = std::move(database);
    client->homeForms = homeFolderForms();
    client->crashEventId = uuidHex(newUuid());
    client->transport = std::make_unique<Transport>(client->dsn);
    // Envelopes of an earlier run, including a crash envelope written by the signal handler, are
    // queued for sending now.
    for (auto& envelope : leftEnvelopes(client->database)) {
        client->transport->enqueue(std::move(envelope));
    }
    setCrashTemplate(crashTemplateFor(*client));
    return client;
}

// Shared by the four option setters through a pointer to member; a null options or text leaves the
// option as it was.
void setOption(sentry_options_t* options, std::string sentry_options_t::*member, const char* text)
{
    if (options != nullptr && text != nullptr) {
        options->*member = text;
    }
}

sentry_uuid_t capture(Client& client, nlohmann::json event)
{
    std::optional<sentry_uuid_t> id;
    // A caller-supplied id is kept only when it is 32 hex digits; anything else gets a fresh one,
    // and the id is rewritten in lower case.
    if (event["event_id"].is_string()) {
        id = parseUuidHex(event["event_id"].get<std::string>());
    }
    if (!id) {
        id = newUuid();
    }
    std::string eventId = uuidHex(*id);
    event["event_id"] = eventId;
    if (!event["timestamp"].is_string()) {
        event["timestamp"] = currentTimestamp();
    }
    std::filesystem::path envelope = envelopePath(client.database, eventId);
    const std::string reported = dumpJson(reportedEvent(client, "error", event));
    // When the file cannot be written, nothing is queued and an empty id is returned.
    if (!writeFileAtomically(envelope, makeEnvelope(eventId, client.dsn.text, reported))) {
        return sentry_uuid_t{};
    }
    client.transport->enqueue(std::move(envelope));
    return *id;
}

}

}

using namespace zelvane::sentry;

extern "C" {

sentry_options_t* sentry_options_new(void)
{
    return new sentry_options_t();
}

void sentry_options_set_dsn(sentry_options_t* options, const char* dsn)
{
    setOption(options, &sentry_options_t::dsn, dsn);
}

void sentry_options_set_release(sentry_options_t* options, const char* release)
{
    setOption(options, &sentry_options_t::release, release);
}

void sentry_options_set_handler_path(sentry_options_t* options, const char* path)
{
    setOption(options, &sentry_options_t::handlerPath, path);
}

void sentry_options_set_database_path(sentry_options_t* options, const char* path)
{
    setOption(options, &sentry_options_t::databasePath, path);
}

int sentry_init(sentry_options_t* options)
{
    // The options are owned from here, so they are freed on every return path; any running client
    // is closed first, so a second init replaces the first.
    std::unique_ptr<sentry_options_t> owned(options);
    sentry_close();
    if (!owned) {
        return 1;
    }
    std::unique_ptr<Client> client = startClient(*owned);
    if (!client) {
        return 1;
    }
    std::lock_guard lock(clientMutex);
    activeClient = std::move(client);
    return 0;
}

int sentry_close(void)
{
    std::unique_ptr<Client> client;
    {
        std::lock_guard lock(clientMutex);
        // The client is taken out under the lock so the bounded wait below holds no lock; calls
        // made meanwhile see no client.
        client = std::move(activeClient);
    }
    if (client) {
        removeCrashHandler();
        client->transport->shutdown(CloseTimeout);
    }
    return 0;
}

void sentry_set_user(sentry_value_t user)
{
    nlohmann::json json = takeValue(user);
    std::lock_guard lock(clientMutex);
    if (activeClient) {
        // A non-object user clears the user, and the crash template is rebuilt so a later crash
        // report carries the change.
        activeClient->user = json.is_object() ? std::move(json) : nlohmann::json();
        setCrashTemplate(crashTemplateFor(*activeClient));
    }
}

sentry_uuid_t sentry_capture_event(sentry_value_t event)
{
    // The value is taken over even when no client runs or it is not an object; it is then dropped
    // and an empty id returned.
    nlohmann::json json = takeValue(event);
    std::lock_guard lock(clientMutex);
    if (!activeClient || !json.is_object()) {
        return sentry_uuid_t{};
    }
    return capture(*activeClient, std::move(json));
}

}
