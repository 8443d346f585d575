#pragma once

#include <string_view>

#include "zelvane/Engine/Module.h"

namespace zelvane {

// Brings BitTorrent distribution into the engine: registers the TorrentManager.
class P2PModule : public Module {
public:
    using Module::Module;

    void registerManagers(const EngineKey& key) override;
    std::string_view getName() const override { return "P2PModule"; }
};

}
