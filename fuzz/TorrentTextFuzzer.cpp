// The torrent text of the game file manifest, as the game page hands it to the torrent
// manager: base64url, then bencoding, then torrent metadata.
#include "FuzzInput.h"
#include "zelvane/Codec/Base64Url.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelvane;
    const std::string text = fuzz::textOf(data, size);
    try {
        // A text that decodes has exactly one spelling: the encoder's, up to "=" padding.
        const auto bytes = base64url::decode(text);
        fuzz::require(base64url::encode(bytes) == text.substr(0, text.find('=')));
    } catch (const base64url::ParseError&) {
    }
    const auto [error, torrent] = decodeTorrentText(text);
    fuzz::require(error.empty() == (torrent != nullptr));
    if (torrent) {
        static_cast<void>(torrent->name());
        static_cast<void>(torrent->files().num_files());
    }
    return 0;
}
