#pragma once

#include <string>

// Page script's synchronous calls into the engine. The runtime sends a JSON request
// {"op": ..., ...} and gets {"value": ...} or {"error": "text"} back.

namespace zelvane::sciter::engine {

class EngineWindow;

std::string answerEngineCall(EngineWindow& window, const std::string& request);

}
