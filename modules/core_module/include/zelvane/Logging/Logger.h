#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "zelvane/Engine/Manager.h"
#include "zelvane/Logging/LogTypes.h"

namespace zelvane {

// The engine's door to the process-wide log. Records carry the engine's name
// from the moment the engine starts this manager, "Zelvane_Engine" before.
class Logger : public Manager {
public:
    using Manager::Manager;

    static std::string_view getManagerName() { return "Logger"; }

    // Configures the sinks; throws when the log file cannot be opened.
    void setup(const LoggerOptions& options);

    void log(const SourceLocation& location, LogLevel level, bool rateLimited, std::string_view category,
             std::string_view message);
    void log(LogLevel level, bool rateLimited, std::string_view category, std::string_view message);

    void onStart(const EngineKey& key) override;
    void onShutdown(const EngineKey& key) override;

private:
    std::string_view engineID() const;

    // Written by the engine thread while other threads may already log.
    std::atomic<bool> engineStarted = false;
};

}
