/*
 * Builds the pieces of an envelope file: random version-4 event ids and their hex form, UTC
 * timestamps, the envelope and item headers around the event JSON, and file names under the
 * database folder. The header prefix and fixed suffixes are shared with the crash handler, which
 * writes the same layout piece by piece, and writeFileAtomically gives normal captures the same
 * write-then-rename step.
 */
#include "Envelope.h"

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

namespace zelvane::sentry {

namespace {

void putDigits(char* out, unsigned value, int width)
{
    // Fills exactly `width` digits from the right, padding with zeros: 7 with width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}

sentry_uuid_t newUuid()
{
    std::random_device device;
    sentry_uuid_t uuid{};
    for (std::size_t i = 0; i < sizeof(uuid.bytes); i += 4) {
        unsigned word = device();
        for (std::size_t j = 0; j < 4; ++j) {
            uuid.bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
        }
    }
    // Sets the version bits to 4 and the variant bits to binary 10, as a version-4 UUID needs.
    uuid.bytes[6] = static_cast<unsigned char>((uuid.bytes[6] & 0x0f) | 0x40);
    uuid.bytes[8] = static_cast<unsigned char>((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

std::string uuidHex(const sentry_uuid_t& uuid)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : uuid.bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::optional<sentry_uuid_t> parseUuidHex(std::string_view text)
{
    sentry_uuid_t uuid{};
    // Exactly 32 digits in either case; uuidHex writes them back in lower case.
    if (text.size() != 2 * sizeof(uuid.bytes)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < sizeof(uuid.bytes); ++i) {
        int high = hexDigit(text[2 * i]);
        int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        uuid.bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return uuid;
}

void formatTimestamp(const timespec& time, char* out)
{
    // Times before 1970 clamp to its first second.
    long long seconds = time.tv_sec < 0 ? 0 : time.tv_sec;
    long long days = seconds / 86400;
    unsigned secondOfDay = static_cast<unsigned>(seconds % 86400);
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    long long z = days + 719468;
    // For time 0: z is 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex
    // 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970; monthIndex counts from March, so
    // January and February belong to the next year.
    long long era = z / 146097;
    unsigned dayOfEra = static_cast<unsigned>(z - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    unsigned year = static_cast<unsigned>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));

    putDigits(out, year, 4);
    out[4] = '-';
    putDigits(out + 5, month, 2);
    out[7] = '-';
    putDigits(out + 8, day, 2);
    out[10] = 'T';
    putDigits(out + 11, secondOfDay / 3600, 2);
    out[13] = ':';
    putDigits(out + 14, secondOfDay / 60 % 60, 2);
    out[16] = ':';
    putDigits(out + 17, secondOfDay % 60, 2);
    out[19] = '.';
    // Milliseconds, truncated from the nanoseconds.
    putDigits(out + 20, static_cast<unsigned>(time.tv_nsec / 1000000), 3);
    out[23] = 'Z';
}

std::string currentTimestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::string text(TimestampLength, ' ');
    formatTimestamp(now, text.data());
    return text;
}

std::string envelopeHeaderPrefix(const std::string& eventId, const std::string& dsn)
{
    return "{\"event_id\":\"" + eventId + "\",\"dsn\":" + nlohmann::json(dsn).dump() + ",\"sent_at\":\"";
}

std::string makeEnvelope(const std::string& eventId, const std::string& dsn, const std::string& eventJson)
{
    std::string envelope = envelopeHeaderPrefix(eventId, dsn) + currentTimestamp();
    envelope += EnvelopeHeaderSuffix;
    envelope += ItemHeaderPrefix;
    // The item length is the event's byte count, e.g. 2 for "{}", and the envelope ends with a
    // newline.
    envelope += std::to_string(eventJson.size());
    envelope += ItemHeaderSuffix;
    envelope += eventJson;
    envelope += '\n';
    return envelope;
}

std::filesystem::path envelopePath(const std::filesystem::path& database, const std::string& eventId)
{
    return database / (eventId + std::string(EnvelopeExtension));
}

std::filesystem::path temporaryPath(const std::filesystem::path& envelope)
{
    // Appends to the whole name, so the temporary file's extension is .tmp, which leftEnvelopes
    // deletes.
    return envelope.string() + std::string(TemporaryExtension);
}

bool writeFileAtomically(const std::filesystem::path& file, const std::string& content)
{
    std::filesystem::path temporary = temporaryPath(file);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        // A failed write removes the temporary file and leaves the target untouched; a failed
        // rename also returns false.
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}

}
