#pragma once

#include <nlohmann/json.hpp>

#include "sentry.h"

struct sentry_value_node {
    nlohmann::json json;
};

namespace zelvane::sentry {

sentry_value_t makeValue(nlohmann::json json);
// Takes the value over: returns its JSON (null for the null handle) and frees the handle.
nlohmann::json takeValue(sentry_value_t value);
// The JSON text of an event or envelope part; invalid UTF-8 is replaced rather than refused.
std::string dumpJson(const nlohmann::json& json);

}
