/*
 * Looks up, or stores, the 32-byte token key in the Secret Service through libsecret. Each item
 * has one attribute, "folder", holding the absolute, normalised key folder, and its password is
 * the key in base64url. Every call runs on a private GLib main context and is bounded by a
 * timeout. A missing bus, a call that does not answer, or a failed store sets a process-wide flag
 * under a mutex. From then on each request returns unanswered at once, and callers use the key
 * file instead.
 */
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include <libsecret/secret.h>

#include "KeyStores.h"
#include "zelvane/Codec/Base64Url.h"

namespace zelvane::token_protection {

namespace {

// A keyring that has not answered by then (locked, prompting, or no service at all) is given
// up for the rest of the run, and the key file is used instead.
constexpr guint answerTimeoutMilliseconds = 3000;

// Built once on first use. Value-initialising the struct zeroes every later attribute slot, which
// ends libsecret's attribute list after "folder".
const SecretSchema* keySchema()
{
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "com.zelvane.Launcher.UserSecretsKey";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

// Without a session bus address GLib would try to launch a bus of its own; never do that.
bool sessionBusExists()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return true;
    }
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtimeFolder && std::filesystem::exists(std::filesystem::path(runtimeFolder) / "bus", error);
}

// One asynchronous Secret Service call, driven on a private main context until it finishes
// or the time is up; a late call is cancelled and waited for, so nothing outlives this frame.
struct PendingCall {
    bool done = false;
    bool timedOut = false;
    // Holds a reference taken in onFinished; runBounded releases it.
    GAsyncResult* result = nullptr;
};

void onFinished(GObject*, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    // GIO drops its reference to the result once the callback returns, so a reference of our own
    // keeps it alive for finish.
    call->result = G_ASYNC_RESULT(g_object_ref(result));
    call->done = true;
}

gboolean onTimeout(gpointer data)
{
    static_cast<PendingCall*>(data)->timedOut = true;
    // Fires only once; later waiting is driven by call.done alone.
    return G_SOURCE_REMOVE;
}

template <class Start, class Finish>
bool runBounded(Start start, Finish finish)
{
    GMainContext* context = g_main_context_new();
    // The asynchronous call delivers its callback on the thread-default context current when it
    // starts, so it lands on this private context and not the application's main loop.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    PendingCall call;
    GSource* timeout = g_timeout_source_new(answerTimeoutMilliseconds);
    g_source_set_callback(timeout, onTimeout, &call, nullptr);
    g_source_attach(timeout, context);
    start(cancellable, &call);
    while (!call.done && !call.timedOut) {
        g_main_context_iteration(context, TRUE);
    }
    // Removed before returning, so the timer can never write into `call` after this frame is gone.
    g_source_destroy(timeout);
    g_source_unref(timeout);
    if (!call.done) {
        // The callback still holds a pointer to `call` on this stack. After cancelling, keep
        // iterating until it arrives, because GIO always invokes it, even when cancelled.
        g_cancellable_cancel(cancellable);
        while (!call.done) {
            g_main_context_iteration(context, TRUE);
        }
    }
    // finish is evaluated first, so the result is always consumed. A call that timed out counts as
    // unanswered even if it then succeeded.
    const bool answered = finish(call.result) && !call.timedOut;
    g_object_unref(call.result);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answered;
}

struct Lookup {
    bool answered = false;
    std::string password;
};

// answered means the service replied without error. The password stays empty when no item matched.
Lookup lookUp(const std::string& folder)
{
    Lookup lookup;
    lookup.answered = runBounded(
        [&](GCancellable* cancellable, PendingCall* call) {
            secret_password_lookup(keySchema(), cancellable, onFinished, call, "folder", folder.c_str(), nullptr);
        },
        [&](GAsyncResult* result) {
            GError* error = nullptr;
            gchar* password = secret_password_lookup_finish(result, &error);
            if (error) {
                g_error_free(error);
                return false;
            }
            if (password) {
                lookup.password = password;
                secret_password_free(password);
            }
            return true;
        });
    return lookup;
}

// True only when the store itself reported TRUE. An error or a timeout gives false.
bool store(const std::string& folder, const std::string& password)
{
    return runBounded(
        [&](GCancellable* cancellable, PendingCall* call) {
            secret_password_store(keySchema(), SECRET_COLLECTION_DEFAULT, "Zelvane Launcher remembered login key",
                                  password.c_str(), cancellable, onFinished, call, "folder", folder.c_str(),
                                  nullptr);
        },
        [&](GAsyncResult* result) {
            GError* error = nullptr;
            const gboolean stored = secret_password_store_finish(result, &error);
            if (error) {
                g_error_free(error);
            }
            return stored == TRUE;
        });
}

// Only text that decodes to exactly 32 bytes is a key. Any other length, or a parse error, gives
// nothing.
std::optional<Key> decodeKey(const std::string& password)
{
    try {
        const std::vector<uint8_t> bytes = base64url::decode(password);
        Key key;
        if (bytes.size() != key.size()) {
            return std::nullopt;
        }
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return key;
    } catch (const base64url::ParseError&) {
        return std::nullopt;
    }
}

// Serialises every keyring request. keyringGivenUp is never reset, so one failure disables the
// keyring for the rest of the process.
std::mutex keyringMutex;
bool keyringGivenUp = false;

KeyringAnswer ask(const std::filesystem::path& folder, bool create)
{
    std::lock_guard lock(keyringMutex);
    if (keyringGivenUp || !sessionBusExists()) {
        keyringGivenUp = true;
        return {};
    }
    // Normalised so that "a/./b" and "a/b" name the same item.
    const std::string folderText = std::filesystem::absolute(folder).lexically_normal().string();
    const Lookup lookup = lookUp(folderText);
    if (!lookup.answered) {
        keyringGivenUp = true;
        return {};
    }
    // When only reading, a missing or undecodable key answers {true, nullopt}: the service replied
    // but held no key, which differs from an unanswered call. When creating, a fresh key is stored
    // under the same folder attribute.
    if (std::optional<Key> key = decodeKey(lookup.password); key || !create) {
        return {true, key};
    }
    const Key key = randomKey();
    if (!store(folderText, base64url::encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())))) {
        keyringGivenUp = true;
        return {};
    }
    return {true, key};
}

}

KeyringAnswer readOrCreateKeyringKey(const std::filesystem::path& folder)
{
    return ask(folder, true);
}

KeyringAnswer readKeyringKey(const std::filesystem::path& folder)
{
    return ask(folder, false);
}

}
