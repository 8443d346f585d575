/*
 * Hands out the runtime and module sources from RuntimeSources, and builds the rules that every
 * document is served with: its Content-Security-Policy and the inline import map injected into its
 * head. An inline script would be refused by "script-src 'self'"; the SHA-256 hash of `ImportMap`
 * in the policy admits exactly that text. So the hash and the injected tag must come from the same
 * constant, byte for byte.
 */
#include "Runtime.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "Front.h"
#include "RuntimeSources.h"

namespace zelvane::sciter::engine {
namespace {

constexpr std::string_view ImportMap = R"({"imports":{"@env":"/@env","@sys":"/@sys"}})";

std::string importMapHash()
{
    // The digest is base64-encoded and wrapped as a CSP hash source, 'sha256-<base64>', quotes
    // included.
    guint8 digest[32];
    gsize length = sizeof digest;
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(ImportMap.data()), static_cast<gssize>(ImportMap.size()));
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string hash = std::string("'sha256-") + encoded + "'";
    g_free(encoded);
    return hash;
}

std::size_t afterHeadTag(const std::vector<unsigned char>& document)
{
    // The lowercased copy has the same length as the document, so an offset found in it holds in
    // the document too.
    std::string lower(document.begin(), document.end());
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto head = lower.find("<head");
    // Without a head tag, or when its '>' never comes, the answer is 0 and the import map goes at
    // the very start of the document.
    if (head == std::string::npos) {
        return 0;
    }
    const auto end = lower.find('>', head);
    return end == std::string::npos ? 0 : end + 1;
}

}

std::string_view runtimeScript()
{
    return sources::runtimeJs;
}

std::string_view envModule()
{
    return sources::envJs;
}

std::string_view sysModule()
{
    return sources::sysJs;
}

std::string_view deliveryFunctionBody()
{
    return "const engine = globalThis[Symbol.for('zelvane.engine')]; if (engine) engine.deliver(JSON.parse(event));";
}

std::string contentSecurityPolicy()
{
    // The hash is computed once per process. The eval option is read again on each call.
    static const std::string hash = importMapHash();
    const bool eval = engineOptions().allows(ScriptRuntimeFeature::AllowEval);
    return "default-src 'self'; script-src 'self' " + hash + (eval ? " 'unsafe-eval'" : "") +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' blob:; font-src 'self'; "
           "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'";
}

std::vector<unsigned char> withImportMap(std::vector<unsigned char> document)
{
    const std::string tag = std::string(R"(<script type="importmap">)") + std::string(ImportMap) + "</script>";
    const std::size_t at = afterHeadTag(document);
    document.insert(document.begin() + static_cast<std::ptrdiff_t>(at), tag.begin(), tag.end());
    return document;
}

}
