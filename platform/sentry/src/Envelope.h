#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sentry.h"

namespace zelvane::sentry {

sentry_uuid_t newUuid();
// 32 lower-case hexadecimal digits without dashes, the event id form of the protocol.
std::string uuidHex(const sentry_uuid_t& uuid);
std::optional<sentry_uuid_t> parseUuidHex(std::string_view text);

constexpr std::size_t TimestampLength = 24;
// "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC) into `out`, which holds at least TimestampLength characters.
// Pure arithmetic, so that the fatal-signal handler may call it.
void formatTimestamp(const timespec& time, char* out);
std::string currentTimestamp();

// An envelope holding one event: its header line, the item header line and the event JSON.
// The header is split around the "sent_at" value so that the signal handler can fill it in.
std::string envelopeHeaderPrefix(const std::string& eventId, const std::string& dsn);
constexpr std::string_view EnvelopeHeaderSuffix = "\"}\n";
constexpr std::string_view ItemHeaderPrefix = "{\"type\":\"event\",\"length\":";
constexpr std::string_view ItemHeaderSuffix = "}\n";
std::string makeEnvelope(const std::string& eventId, const std::string& dsn, const std::string& eventJson);

// "<database>/<event id>.envelope"; it is written as "<...>.envelope.tmp" first and then renamed.
constexpr std::string_view EnvelopeExtension = ".envelope";
constexpr std::string_view TemporaryExtension = ".tmp";
std::filesystem::path envelopePath(const std::filesystem::path& database, const std::string& eventId);
std::filesystem::path temporaryPath(const std::filesystem::path& envelope);
// Writes the whole content under the temporary name, then renames it, so no half file is ever seen.
bool writeFileAtomically(const std::filesystem::path& file, const std::string& content);

}
