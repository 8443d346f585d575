/*
 * Counts a JSON text's values and nesting byte by byte, carrying its place (in a string, after an
 * escape, in a word, between values) across pieces; only bytes between values count, and read
 * stops feeding bytes once a refusal is set.
 */
#include "JsonShape.h"

namespace zelvane::sciter::engine {
namespace {

// The characters of a number, true, false or null: one such word is one value.
bool isWordByte(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           byte == '-' || byte == '+' || byte == '.';
}

}

JsonShape::JsonShape(std::uint64_t maxValues, std::uint64_t maxDepth) : maxValues(maxValues), maxDepth(maxDepth) {}

bool JsonShape::read(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t index = 0; index < size && why.empty(); ++index) {
        readByte(bytes[index]);
    }
    return why.empty();
}

void JsonShape::readByte(unsigned char byte)
{
    switch (place) {
    case Place::inString:
        // The byte after a backslash is skipped, so an escaped quote never ends the string.
        place = byte == '\\' ? Place::afterEscape : byte == '"' ? Place::betweenValues : Place::inString;
        return;
    case Place::afterEscape:
        place = Place::inString;
        return;
    case Place::inWord:
        if (isWordByte(byte)) {
            return;
        }
        place = Place::betweenValues;
        // The byte that ends a word may itself open, close or start a value, so it is read again
        // between values.
        readBetweenValues(byte);
        return;
    case Place::betweenValues:
        readBetweenValues(byte);
        return;
    }
}

void JsonShape::readBetweenValues(unsigned char byte)
{
    if (byte == '"') {
        place = Place::inString;
        countValue();
    } else if (byte == '{' || byte == '[') {
        countValue();
        if (++depth > maxDepth && why.empty()) {
            why = "The response's JSON nests deeper than the " + std::to_string(maxDepth) +
                  " levels this request takes.";
        }
    } else if (byte == '}' || byte == ']') {
        // Depth stops at zero, so stray closers cannot make room for deeper nesting later.
        depth -= depth > 0 ? 1 : 0;
    } else if (isWordByte(byte)) {
        place = Place::inWord;
        countValue();
    }
}

void JsonShape::countValue()
{
    if (++values > maxValues) {
        why = "The response's JSON holds more than the " + std::to_string(maxValues) +
              " values this request takes.";
    }
}

}
