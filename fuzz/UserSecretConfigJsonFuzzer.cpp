// The remembered login's JSON form, as the login page hands it back.
#include "FuzzInput.h"
#include "zelvane/Config/UserSecretConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zelvane::fuzz::readJsonForm<zelvane::UserSecretConfig>(data, size);
    return 0;
}
