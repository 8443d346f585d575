/*
 * Parses a DSN into its parts and builds from them the envelope URL and the auth header; each part
 * is checked against a narrow character set.
 */
#include "Dsn.h"

#include <algorithm>
#include <cctype>

namespace zelvane::sentry {

namespace {

constexpr std::string_view ClientName = "zelvane-crash-report/1.0.0";

bool allOf(std::string_view text, bool (*accepted)(unsigned char))
{
    // Empty text fails, so an empty key, host or project rejects the DSN.
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) { return accepted(static_cast<unsigned char>(c)); });
}

bool isKeyCharacter(unsigned char c)
{
    return std::isalnum(c) != 0;
}

bool isHostCharacter(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
}

bool isPathCharacter(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '/' || c == '.' || c == '-' || c == '_';
}

bool isDigit(unsigned char c)
{
    return std::isdigit(c) != 0;
}

}

std::string Dsn::envelopeUrl() const
{
    return scheme + "://" + host + pathPrefix + "/api/" + projectId + "/envelope/";
}

std::string Dsn::authHeader() const
{
    return "Sentry sentry_version=7, sentry_key=" + publicKey + ", sentry_client=" + std::string(ClientName);
}

std::optional<Dsn> parseDsn(std::string_view text)
{
    Dsn dsn;
    dsn.text = text;
    std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    dsn.scheme = text.substr(0, schemeEnd);
    if (dsn.scheme != "https" && dsn.scheme != "http") {
        return std::nullopt;
    }
    std::string_view rest = text.substr(schemeEnd + 3);
    std::size_t at = rest.find('@');
    std::size_t slash = rest.find('/');
    // The '@' must come before the first '/', so one inside the path does not count as user info.
    if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) {
        return std::nullopt;
    }
    std::string_view userInfo = rest.substr(0, at);
    // Anything after a ':' in the user info is dropped.
    dsn.publicKey = userInfo.substr(0, userInfo.find(':'));
    dsn.host = rest.substr(at + 1, slash - at - 1);
    std::string_view path = rest.substr(slash);
    std::size_t lastSlash = path.rfind('/');
    dsn.pathPrefix = path.substr(0, lastSlash);
    dsn.projectId = path.substr(lastSlash + 1);
    bool pathValid = dsn.pathPrefix.empty() || (allOf(dsn.pathPrefix, isPathCharacter) && dsn.pathPrefix.find("..") == std::string::npos);
    if (!allOf(dsn.publicKey, isKeyCharacter) || !allOf(dsn.host, isHostCharacter) || !pathValid || !allOf(dsn.projectId, isDigit)) {
        return std::nullopt;
    }
    return dsn;
}

}
