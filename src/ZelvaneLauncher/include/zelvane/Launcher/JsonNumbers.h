#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace zelvane {

// An int32 field of a JSON document as the readers take it: an integer keeps
// its low 32 bits, true and false are 1 and 0, and a floating value is cut
// toward zero. A floating value whose cut does not fit in 32 bits raises the
// JSON library's out-of-range error 406 instead of an undefined cast; any
// other type raises its type error 302 ("type must be number, but is ...").
int32_t int32FromJson(const nlohmann::json& value);

}
