/*
 * Parses a script's UTF-16 text as JSON, swapping lone surrogate escapes out after UTF-8
 * conversion.
 */
#include "zelvane/UI/ScriptJson.h"

#include "sciter/SciterText.h"

namespace zelvane {

nlohmann::json parseScriptJson(const std::u16string& text)
{
    return nlohmann::json::parse(sciter::withLoneSurrogateEscapesReplaced(sciter::utf8FromUtf16(text)));
}

}
