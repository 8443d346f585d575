#pragma once

#include <string>

namespace zelvane::sentry {

// Everything of the crash envelope that is known before the crash, prepared so that the
// signal handler only fills in the time and the signal and writes the pieces out.
struct CrashTemplate {
    std::string temporaryPath;
    std::string finalPath;
    std::string headerPrefix;
    // The event JSON up to its "timestamp" value, and from there up to the exception's "type" value.
    std::string eventPrefix;
    std::string eventMiddle;
};

// Installs the fatal-signal handler on first use; later calls replace the prepared template.
void setCrashTemplate(CrashTemplate crashTemplate);
// Restores the handlers found at installation.
void removeCrashHandler();

}
