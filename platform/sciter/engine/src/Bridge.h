#pragma once

#include <string>
#include <string_view>

// Page script's synchronous calls into the engine. The runtime sends a JSON request
// {"op": ..., ...}, followed by U+0001 and the long texts among a method call's arguments
// when it has any, and gets {"value": ...} or {"error": "text"} back.

namespace zelvane::sciter::engine {

class EngineWindow;

std::string answerEngineCall(EngineWindow& window, std::string_view request);

}
