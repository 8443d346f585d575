#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zelvane {

// Reads JSON text that a page's script made (JSON.stringify), strictly as nlohmann does,
// except that a "\u" escape of a surrogate without its partner is read as U+FFFD. A page's
// JSON.parse takes such an escape and JSON.stringify writes one for a string that holds a
// lone surrogate; UTF-8 cannot hold one, and the text conversions of the engine turn a lone
// surrogate into U+FFFD as well. Throws nlohmann's parse error for malformed text.
nlohmann::json parseScriptJson(const std::u16string& text);

}
