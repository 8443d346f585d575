#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>

#include "Envelope.h"
#include "ValueNode.h"

namespace zelvane::sentry {

namespace {

constexpr int MaxCapturedFrames = 128;

std::string hexAddress(const void* address)
{
    char text[2 + 2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

nlohmann::json frameFor(void* address)
{
    nlohmann::json frame{{"instruction_addr", hexAddress(address)}};
    Dl_info info{};
    if (dladdr(address, &info) != 0) {
        if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
            frame["package"] = info.dli_fname;
        }
        if (info.dli_sname != nullptr) {
            frame["function"] = info.dli_sname;
        }
    }
    return frame;
}

// Frames are listed outermost first, as the receiving service expects; the addresses come innermost first.
nlohmann::json framesFor(void* const* addresses, size_t length)
{
    nlohmann::json frames = nlohmann::json::array();
    for (size_t i = length; i > 0; --i) {
        frames.push_back(frameFor(addresses[i - 1]));
    }
    return frames;
}

}

sentry_value_t makeValue(nlohmann::json json)
{
    return sentry_value_t{new sentry_value_node{std::move(json)}};
}

nlohmann::json takeValue(sentry_value_t value)
{
    std::unique_ptr<sentry_value_node> node(value.node);
    return node ? std::move(node->json) : nlohmann::json();
}

std::string dumpJson(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}

using namespace zelvane::sentry;

extern "C" {

sentry_value_t sentry_value_new_object(void)
{
    return makeValue(nlohmann::json::object());
}

sentry_value_t sentry_value_new_string(const char* text)
{
    return text ? makeValue(text) : sentry_value_t{nullptr};
}

int sentry_value_set_by_key(sentry_value_t object, const char* key, sentry_value_t value)
{
    nlohmann::json member = takeValue(value);
    if (object.node == nullptr || !object.node->json.is_object() || key == nullptr) {
        return 1;
    }
    object.node->json[key] = std::move(member);
    return 0;
}

sentry_value_t sentry_value_new_event(void)
{
    return makeValue({{"event_id", uuidHex(newUuid())}, {"timestamp", currentTimestamp()}});
}

sentry_value_t sentry_value_new_exception(const char* type, const char* value)
{
    nlohmann::json exception = nlohmann::json::object();
    if (type != nullptr) {
        exception["type"] = type;
    }
    if (value != nullptr) {
        exception["value"] = value;
    }
    return makeValue(std::move(exception));
}

// Kept out of line so that its return address marks where the caller's frames begin.
[[gnu::noinline]] void sentry_value_set_stacktrace(sentry_value_t value, void** addresses, size_t length)
{
    if (value.node == nullptr || !value.node->json.is_object()) {
        return;
    }
    std::vector<void*> captured;
    if (addresses == nullptr || length == 0) {
        captured.resize(MaxCapturedFrames);
        int count = backtrace(captured.data(), MaxCapturedFrames);
        captured.resize(count > 0 ? static_cast<size_t>(count) : 0);
        // Drop the frames of this function (and of any wrapper around backtrace): the stack starts at the caller.
        auto caller = std::find(captured.begin(), captured.end(), __builtin_return_address(0));
        if (caller == captured.end()) {
            caller = captured.begin() + std::min<std::ptrdiff_t>(1, std::ssize(captured));
        }
        captured.erase(captured.begin(), caller);
        addresses = captured.data();
        length = captured.size();
    }
    value.node->json["stacktrace"] = {{"frames", framesFor(addresses, length)}};
}

void sentry_event_add_exception(sentry_value_t event, sentry_value_t exception)
{
    nlohmann::json added = takeValue(exception);
    if (event.node == nullptr || !event.node->json.is_object()) {
        return;
    }
    nlohmann::json& values = event.node->json["exception"]["values"];
    if (!values.is_array()) {
        values = nlohmann::json::array();
    }
    values.push_back(std::move(added));
}

}
