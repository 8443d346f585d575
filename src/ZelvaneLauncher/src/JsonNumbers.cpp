/*
 * Reads a JSON number as int32 by passing any value that is not floating to the library and
 * truncating floating values after a range check; for example, 3.9 gives 3, -2.5 gives -2, and 3e9
 * throws error 406.
 */
#include "zelvane/Launcher/JsonNumbers.h"

#include <cmath>

namespace zelvane {

int32_t int32FromJson(const nlohmann::json& value)
{
    if (!value.is_number_float()) {
        return value.get<int32_t>();
    }
    const double cut = std::trunc(value.get<double>());
    // Written so that NaN fails too.
    if (!(cut >= -2147483648.0 && cut <= 2147483647.0)) {
        throw nlohmann::json::out_of_range::create(
            406, "number overflow: " + value.dump() + " does not fit in a 32-bit integer", &value);
    }
    return static_cast<int32_t>(cut);
}

}
