// A reply's JSON body as the engine's fetch counts it while it streams, cut into pieces where
// the input's first byte says. For every text that a JSON parser takes whole, the count must be
// the parser's: a body that its bounds let through never holds more values or levels than they
// allow, whatever pieces it arrives in. Any other text is counted alike whole and in pieces.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzInput.h"
#include "JsonShape.h"

namespace {

using zelvane::sciter::engine::JsonShape;

constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

// The values and the deepest nesting that the parser reads, counted as the engine counts them:
// every object, array, string (keys among them), number, true, false and null.
struct ParsedShape : nlohmann::json_sax<nlohmann::json> {
    std::uint64_t values = 0;
    std::uint64_t depth = 0;
    std::uint64_t deepest = 0;

    bool value()
    {
        ++values;
        return true;
    }
    bool open()
    {
        deepest = std::max(deepest, ++depth);
        return value();
    }
    bool close()
    {
        --depth;
        return true;
    }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return value(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// Whether the count takes the whole text within the bounds, read `piece` bytes at a time.
bool takes(const std::string& text, std::size_t piece, std::uint64_t maxValues, std::uint64_t maxDepth)
{
    JsonShape shape(maxValues, maxDepth);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    bool within = true;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        within = shape.read(bytes + at, std::min(piece, text.size() - at));
    }
    zelvane::fuzz::require(within == shape.refusal().empty());
    return within;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using zelvane::fuzz::require;
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] % 16 + 1;
    const std::string text = zelvane::fuzz::textOf(data + 1, size - 1);

    // The parser ends its input at a NUL byte, which no JSON text holds.
    ParsedShape parsed;
    if (text.find('\0') == std::string::npos && nlohmann::json::sax_parse(text, &parsed)) {
        require(takes(text, piece, parsed.values, parsed.deepest));
        require(parsed.values == 0 || !takes(text, piece, parsed.values - 1, unbounded));
        require(parsed.deepest == 0 || !takes(text, piece, unbounded, parsed.deepest - 1));
        return 0;
    }
    const std::uint64_t maxValues = text.size() / 4;
    const std::uint64_t maxDepth = 4;
    require(takes(text, piece, maxValues, maxDepth) == takes(text, text.size() + 1, maxValues, maxDepth));
    return 0;
}
