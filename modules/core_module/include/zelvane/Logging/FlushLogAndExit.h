#pragma once

#include <string_view>

namespace zelvane {

// Ends the process at once with exit code 1, after every record queued so far
// (and everything written to standard output) has reached its sink.
// Use it wherever the process must end right after reporting an error:
// a plain abort would lose the asynchronous log's last records.
[[noreturn]] void flushLogAndExit();

// The same, after writing "Error: " and `message` to standard error: for the
// command-line tools, whose user reads the terminal rather than the log.
[[noreturn]] void flushLogAndExit(std::string_view message);

}
