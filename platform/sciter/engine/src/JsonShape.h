#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The shape of a JSON text counted as its bytes arrive, piece by piece, without parsing it: how
// many values it holds (every object, array, string, an object's keys among them, number, true,
// false and null counts one) and how deep its objects and arrays nest. What a page pays to parse
// and walk a document grows with these, far more than with its bytes, so a request can refuse a
// body past them before the page parses anything. Only where strings begin and end is read, so
// a text that is no JSON is counted all the same, never less than a parser would read of it: a
// parser stops at the first fault, where the count does not.

namespace zelvane::sciter::engine {

class JsonShape {
public:
    JsonShape(std::uint64_t maxValues, std::uint64_t maxDepth);

    // Counts the next piece of the text; false once the text is past a bound, and from then on.
    bool read(const unsigned char* bytes, std::size_t size);
    // Why the text is past its bound; empty while it is not.
    const std::string& refusal() const { return why; }

private:
    enum class Place { betweenValues, inString, afterEscape, inWord };

    void readByte(unsigned char byte);
    void readBetweenValues(unsigned char byte);
    void countValue();

    std::uint64_t maxValues;
    std::uint64_t maxDepth;
    std::uint64_t values = 0;
    std::uint64_t depth = 0;
    Place place = Place::betweenValues;
    std::string why;
};

}
