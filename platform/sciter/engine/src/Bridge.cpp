/*
 * Answers a page's engine call by splitting the request at its first U+0001 into JSON and the
 * plain texts that follow. The JSON's "op" picks the work: "describe" hands out the page key, and
 * every other op must quote that key. "call" runs a native object's method on arguments decoded
 * from tagged values, taking the plain texts in argument order. The remaining ops go through a
 * table of window, fetch, file, launch and console handlers. Each result is wrapped as {"value":
 * ...}, and each exception becomes {"error": text}, so a failing call never escapes to the caller.
 */
#include "Bridge.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Front.h"
#include "Assets.h"
#include "Launch.h"
#include "Values.h"
#include "Windows.h"
#include "sciter/SciterText.h"

namespace zelvane::sciter::engine {
namespace {

using nlohmann::json;

// A refusal that the page sees as a thrown Error with this text.
struct CallRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A call from another frame, or from a page that is not the archive's.
constexpr const char* NotThePagesRuntime =
    "The engine answers only the runtime of an interface page, in its top frame.";

// Dumps with no indentation and without escaping to ASCII; invalid UTF-8 is replaced instead of
// thrown, so building the answer itself cannot fail on a bad text.
std::string dumped(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An absent or non-string field reads as the empty string, so callers treat "" as not given.
std::string textField(const json& request, const char* name)
{
    const auto found = request.find(name);
    return found != request.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing, non-numeric, infinite or NaN value refuses the call. The 1e9 limit keeps the rounded
// value inside int. Rounding goes half away from zero: 12.5 gives 13 and -2.5 gives -3.
int integerField(const json& request, const char* name)
{
    const auto found = request.find(name);
    if (found == request.end() || !found->is_number()) {
        throw CallRefused(std::string("The number ") + name + " is missing.");
    }
    const double number = found->get<double>();
    if (!std::isfinite(number) || std::fabs(number) > 1e9) {
        throw CallRefused(std::string("The number ") + name + " is out of range.");
    }
    return static_cast<int>(std::lround(number));
}

// A whole number that the request may give; absent when it gives none.
std::optional<std::uint64_t> wholeNumberField(const json& request, const char* name)
{
    const auto found = request.find(name);
    // Only a non-negative JSON integer counts: -1, and 3.0 (which parses as a float), both read as
    // absent.
    if (found == request.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

// The long texts that a call sends after its JSON, all together, taken one after the other.
class PlainTexts {
public:
    explicit PlainTexts(std::string_view texts) : rest(texts) {}

    // The next text, of `units` UTF-16 code units.
    std::u16string take(std::size_t units)
    {
        // bytesRead is how much of the remaining UTF-8 the decoded units used. An "é" is one unit
        // but two bytes.
        std::size_t bytesRead = 0;
        std::u16string text = utf16FromUtf8(rest, units, bytesRead);
        // Fewer units than asked means the texts ran out, and the whole call is refused rather
        // than passing a shortened argument.
        if (text.size() != units) {
            throw CallRefused("The call's texts end before its arguments do.");
        }
        // Advancing past exactly the bytes used lets the next take start at the next argument's
        // text.
        rest.remove_prefix(bytesRead);
        return text;
    }

private:
    std::string_view rest;
};

// Page values arrive tagged: {"t": "s"|"p"|"i"|"f"|"b"|"u", "v": ...}, where a plain text
// ("p") of "n" code units comes after the call's JSON; anything else the runtime already turned
// into its text.
Value valueOf(const json& argument, PlainTexts& texts)
{
    // An unknown tag, or data that does not match its tag, leaves this value default-constructed
    // instead of refusing the call. For example, "i" with 2.5 matches no branch.
    Value value;
    const std::string type = textField(argument, "t");
    const auto data = argument.find("v");
    if (type == "s" && data != argument.end() && data->is_string()) {
        const std::u16string text = utf16FromUtf8(data->get<std::string>());
        ValueStringDataSet(&value, text.data(), static_cast<std::uint32_t>(text.size()), StringKind::Plain);
    } else if (const auto units = wholeNumberField(argument, "n"); type == "p" && units) {
        // Plain texts are consumed in the order their arguments appear in "args", so the runtime
        // must send them in that same order.
        const std::u16string text = texts.take(*units);
        ValueStringDataSet(&value, text.data(), static_cast<std::uint32_t>(text.size()), StringKind::Plain);
    } else if (type == "b" && data != argument.end() && data->is_boolean()) {
        ValueIntDataSet(&value, data->get<bool>() ? 1 : 0, ValueType::Bool);
    } else if (type == "i" && data != argument.end() && data->is_number_integer()) {
        ValueIntDataSet(&value, data->get<std::int32_t>(), ValueType::Integer);
    } else if (type == "f" && data != argument.end() && data->is_number()) {
        ValueFloatDataSet(&value, data->get<double>());
    }
    return value;
}

json taggedValue(const Value& value)
{
    ValueType type = ValueType::Undefined;
    ValueTypeGet(&value, &type);
    const char16_t* chars = nullptr;
    std::uint32_t length = 0;
    std::int32_t integer = 0;
    double number = 0;
    switch (type) {
    case ValueType::Undefined:
        return {{"t", "u"}};
    case ValueType::Bool:
        ValueIntData(&value, &integer);
        return {{"t", "b"}, {"v", integer != 0}};
    case ValueType::Integer:
        ValueIntData(&value, &integer);
        return {{"t", "i"}, {"v", integer}};
    case ValueType::Float:
        ValueFloatData(&value, &number);
        // JSON cannot hold NaN or infinity, so such a result goes back as undefined.
        return std::isfinite(number) ? json{{"t", "f"}, {"v", number}} : json{{"t", "u"}};
    case ValueType::String:
    case ValueType::ErrorString:
        ValueStringData(&value, &chars, &length);
        // Error strings keep their text but are tagged "e", so the page can tell them from
        // ordinary strings.
        return {{"t", type == ValueType::String ? "s" : "e"}, {"v", utf8FromUtf16(std::u16string_view(chars, length))}};
    }
    return {{"t", "u"}};
}

// The runtime's first call of a page: the native objects, and the page's key.
json describe(EngineWindow& window)
{
    // A window that gives no key refuses describe. Every other op must later quote the key handed
    // out here, as checked in dispatch.
    const auto key = window.takePageKey();
    if (!key) {
        throw CallRefused(NotThePagesRuntime);
    }
    json globals = json::array();
    for (const AssetDescription& asset : describeGlobalAssets()) {
        globals.push_back({{"name", asset.className}, {"methods", asset.methods}});
    }
    // Stays null when the window has no native object of its own; callMethod reaches that object
    // by the name "#window".
    json windowObject = nullptr;
    if (window.asset() != nullptr) {
        const AssetDescription asset = describeAsset(window.asset());
        windowObject = {{"name", asset.className}, {"methods", asset.methods}};
    }
    return {{"key", *key},
            {"globals", globals},
            {"window", windowObject},
            {"devicePixelRatio", window.devicePixelRatio()},
            {"recovered", window.hasRecovered()}};
}

json callMethod(EngineWindow& window, const json& request, PlainTexts& texts)
{
    const std::string objectName = textField(request, "object");
    const std::string method = textField(request, "method");
    // "#window" names the window's own object; any other name is looked up among the global
    // objects.
    AssetHead* asset = objectName == "#window" ? window.asset() : SciterGetGlobalAsset(objectName.c_str());
    if (asset == nullptr) {
        throw CallRefused("There is no native object " + objectName + ".");
    }
    std::vector<Value> arguments;
    // A missing or non-array "args" calls the method with no arguments.
    if (const auto list = request.find("args"); list != request.end() && list->is_array()) {
        for (const json& argument : *list) {
            arguments.push_back(valueOf(argument, texts));
        }
    }
    Value result;
    // A false return is reported as the method not existing on that object.
    if (!SciterCallAssetMethod(asset, method.c_str(), static_cast<std::uint32_t>(arguments.size()), arguments.data(),
                               &result)) {
        throw CallRefused(objectName + " has no method " + method + ".");
    }
    return taggedValue(result);
}

json rectangle(const ScreenRect& rect)
{
    // Sent as the array [x, y, width, height].
    return json::array({rect.x, rect.y, rect.width, rect.height});
}

// Actions with no result answer null. Any action not listed here refuses the call.
json windowAction(EngineWindow& window, const json& request)
{
    const std::string action = textField(request, "action");
    if (action == "close") {
        window.close();
    } else if (action == "move") {
        // All four numbers are read before move runs, so one missing or out-of-range number
        // refuses the call with the window untouched.
        window.move({integerField(request, "x"), integerField(request, "y"), integerField(request, "width"),
                     integerField(request, "height")});
    } else if (action == "box") {
        return rectangle(window.box());
    } else if (action == "screenBox") {
        // Only "frame" picks the monitor's whole area; any other value, or none, picks the work
        // area.
        return rectangle(textField(request, "what") == "frame" ? window.monitorArea() : window.workArea());
    } else if (action == "getResizable") {
        return window.isResizable();
    } else if (action == "setResizable") {
        // An absent value means false. A present non-boolean value makes nlohmann throw a
        // type_error, which answerEngineCall reports as a malformed call.
        window.setResizable(request.value("value", false));
    } else if (action == "minimize") {
        window.minimize();
    } else if (action == "selectFolder") {
        const auto folder = window.selectFolder(textField(request, "caption"), textField(request, "path"));
        // An empty optional from selectFolder answers null.
        return folder ? json(*folder) : json(nullptr);
    } else {
        throw CallRefused("Unknown window action " + action + ".");
    }
    return nullptr;
}

std::optional<double> cssLength(const json& request, const char* name)
{
    const auto found = request.find(name);
    if (found == request.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double length = found->get<double>();
    // Only finite lengths from 0 up to below 100000 are kept. For example, -5, 1e6 or a string
    // leave the size unset.
    return std::isfinite(length) && length >= 0 && length < 100000 ? std::optional<double>(length) : std::nullopt;
}

json configureWindow(EngineWindow& window, const json& request)
{
    PageWindowSettings settings;
    settings.frame = textField(request, "frame");
    settings.iconAddress = textField(request, "icon");
    // Resizability is set only from a real boolean; anything else leaves the settings' own
    // default.
    if (const auto resizable = request.find("resizable"); resizable != request.end() && resizable->is_boolean()) {
        settings.resizable = resizable->get<bool>();
    }
    settings.width = cssLength(request, "width");
    settings.height = cssLength(request, "height");
    window.applyPageSettings(settings);
    return nullptr;
}

json startFetch(EngineWindow& window, const json& request)
{
    FetchRequest fetch;
    fetch.url = textField(request, "url");
    // An empty or absent method keeps FetchRequest's default.
    if (const std::string method = textField(request, "method"); !method.empty()) {
        fetch.method = method;
    }
    if (const auto headers = request.find("headers"); headers != request.end() && headers->is_array()) {
        for (const json& header : *headers) {
            // Headers that are not two-string pairs are skipped silently, not refused.
            if (header.is_array() && header.size() == 2 && header[0].is_string() && header[1].is_string()) {
                fetch.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
            }
        }
    }
    if (const auto body = request.find("body"); body != request.end() && body->is_string()) {
        fetch.body = body->get<std::string>();
    }
    fetch.withCookies = textField(request, "credentials") == "include";
    // The limits are taken only as non-negative integers; anything else leaves them unset.
    fetch.maxBodyBytes = wholeNumberField(request, "maxBodyBytes");
    fetch.maxJsonValues = wholeNumberField(request, "maxJsonValues");
    fetch.maxJsonDepth = wholeNumberField(request, "maxJsonDepth");
    // Answers the transfer's id, through which the fetch's later events and body are matched.
    return window.fetches().start(fetch);
}

void requireFileAccess()
{
    // Checked on every file call, so the engine options decide access per call rather than per
    // page.
    if (!engineOptions().allows(ScriptRuntimeFeature::AllowFileIo)) {
        throw CallRefused("File access is not allowed.");
    }
}

json openFile(EngineWindow& window, const json& request)
{
    requireFileAccess();
    const auto permissions = request.find("permissions");
    // Permissions default to 0666 when absent or not a non-negative integer.
    const unsigned mode = permissions != request.end() && permissions->is_number_unsigned()
                              ? permissions->get<unsigned>()
                              : 0666u;
    const auto [error, id] = window.files().open(textField(request, "path"), textField(request, "mode"), mode);
    if (!error.empty()) {
        throw CallRefused(error);
    }
    return id;
}

json closeFile(EngineWindow& window, const json& request)
{
    const auto id = request.find("id");
    // A missing or non-integer id refuses the call with "No file."
    const std::string error =
        id != request.end() && id->is_number_unsigned() ? window.files().close(id->get<std::uint64_t>()) : "No file.";
    if (!error.empty()) {
        throw CallRefused(error);
    }
    return nullptr;
}

json pagePainted(EngineWindow& window, const json& request)
{
    const auto number = request.find("request");
    // A missing or malformed request number is ignored and still answers null.
    if (number != request.end() && number->is_number_unsigned()) {
        window.pagePainted(number->get<std::uint64_t>());
    }
    return nullptr;
}

json launch(const json& request)
{
    // launchAddress reports failure as text, and the empty string means success.
    const std::string error = launchAddress(textField(request, "url"));
    if (!error.empty()) {
        throw CallRefused(error);
    }
    return nullptr;
}

json console(const json& request)
{
    const std::string level = textField(request, "level");
    // Any level other than "error" or "warn", including none, is logged as info.
    const OutputSeverity severity = level == "error"   ? OutputSeverity::Error
                                    : level == "warn" ? OutputSeverity::Warning
                                                       : OutputSeverity::Info;
    debugOutput(OutputSource::Page, severity, textField(request, "text"));
    return nullptr;
}

json dispatch(EngineWindow& window, const json& request, PlainTexts& texts)
{
    using Operation = std::function<json(EngineWindow&, const json&)>;
    // Built once on first use. "describe" and "call" stay out of this table because one comes
    // before the key check and the other needs the plain texts.
    static const std::map<std::string, Operation> operations{
        {"window", windowAction},
        {"configure", configureWindow},
        {"fetch", startFetch},
        {"sys.open", openFile},
        {"sys.close", closeFile},
        {"launch", [](EngineWindow&, const json& r) { return launch(r); }},
        {"console", [](EngineWindow&, const json& r) { return console(r); }},
        {"painted", pagePainted},
    };
    const std::string op = textField(request, "op");
    // Handled before the key check, since this is the op that issues the key.
    if (op == "describe") {
        return describe(window);
    }
    // Every other op, including unknown ones, is refused unless it quotes the page's key.
    if (!window.isPageKey(textField(request, "key"))) {
        throw CallRefused(NotThePagesRuntime);
    }
    if (op == "call") {
        return callMethod(window, request, texts);
    }
    const auto operation = operations.find(op);
    if (operation == operations.end()) {
        throw CallRefused("Unknown engine call \"" + op + "\".");
    }
    return operation->second(window, request);
}

}

std::string answerEngineCall(EngineWindow& window, std::string_view request)
{
    // Nothing a page sends may end the program: every failure becomes the call's error.
    try {
        // find gives npos when there is no U+0001, and min turns that into the request's size, so
        // the whole request is JSON.
        const std::size_t textsStart = std::min(request.find('\x01'), request.size());
        // nlohmann's parser throws on unpaired surrogate escapes, so these are replaced before
        // parsing.
        const json parsed = json::parse(sciter::withLoneSurrogateEscapesReplaced(request.substr(0, textsStart)));
        if (!parsed.is_object()) {
            throw CallRefused("An engine call is a JSON object.");
        }
        // Without a separator, textsStart + 1 would pass the end and substr would throw; min
        // clamps it so the texts are simply empty.
        PlainTexts texts(request.substr(std::min(textsStart + 1, request.size())));
        return dumped({{"value", dispatch(window, parsed, texts)}});
    } catch (const json::exception& error) {
        return dumped({{"error", std::string("Malformed engine call: ") + error.what()}});
    } catch (const std::exception& error) {
        return dumped({{"error", error.what()}});
    } catch (...) {
        return dumped({{"error", "The engine call failed."}});
    }
}

}
