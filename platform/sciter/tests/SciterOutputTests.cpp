/*
 * Sends the engine's debug output into a list and checks that a seven-byte archive is refused with
 * exactly one engine error line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sciter/SciterApi.h"
#include "sciter/SciterText.h"

namespace zelvane::sciter {
namespace {

struct OutputLine {
    OutputSource source;
    OutputSeverity severity;
    std::string text;
};

std::vector<OutputLine> written;

void collect(void*, OutputSource source, OutputSeverity severity, const char16_t* text, std::uint32_t length)
{
    written.push_back({source, severity, utf8FromUtf16(std::u16string_view(text, length))});
}

TEST(SciterOutputTest, ADamagedArchiveIsTheEnginesOneErrorThatSaysSoOnce)
{
    written.clear();
    // Output is routed to collect only around the one call and then cleared, so later tests write
    // nothing into the shared list.
    SAPI()->SciterSetupDebugOutput(0, nullptr, &collect);
    const unsigned char tooShort[] = {'S', 'A', 'r', 0, 1, 0, 0};
    EXPECT_EQ(SAPI()->SciterOpenArchive(tooShort, sizeof tooShort), 0u);
    SAPI()->SciterSetupDebugOutput(0, nullptr, nullptr);

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].source, OutputSource::Engine);
    EXPECT_EQ(written[0].severity, OutputSeverity::Error);
    EXPECT_EQ(written[0].text, "Damaged interface archive: the archive is 7 bytes, too short for its header");
}

}
}
