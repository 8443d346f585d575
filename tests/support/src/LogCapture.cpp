/*
 * Sends a logger's output only to a JSON-lines file and reads it back as records or bare messages.
 * Both readers flush the global log system first, so everything logged so far is in the file when
 * it is read.
 */
#include "zelvane/testing/LogCapture.h"

#include "zelvane/Logging/LogSystem.h"
#include "zelvane/testing/Files.h"

namespace zelvane::testing {

LogCapture::LogCapture(Logger& logger, std::filesystem::path file, LoggerOptions options) : logFile(std::move(file))
{
    options.fileSinkEnabled = true;
    options.consoleSinkEnabled = false;
    options.logFilePath = logFile;
    logger.setup(options);
}

std::vector<nlohmann::ordered_json> LogCapture::records() const
{
    LogSystem::instance().flush();
    return readJsonLines(logFile);
}

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> messages;
    for (const auto& record : records()) {
        // Each record is expected to carry a string "message" field; the json conversion throws
        // for any other type.
        messages.push_back(record["message"]);
    }
    return messages;
}

}
