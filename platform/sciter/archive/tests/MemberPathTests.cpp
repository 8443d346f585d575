/*
 * Checks memberPathOfAddress, which turns an engine address into an archive member path, or
 * nullopt when there is none.
 */
#include <gtest/gtest.h>

#include "sciter/Archive.h"

namespace zelvane::sciter {
namespace {

TEST(MemberPathTest, AddressesBecomeMemberPaths)
{
    const struct {
        std::string address;
        std::optional<std::string> path;
    } cases[] = {
        {"this://app/pages/x.html", "pages/x.html"},
        {"this://app//pages/x.html", "pages/x.html"},
        {"this://app\\pages\\x.html", "pages/x.html"},
        {"this://app\\pages/login_page/login_page.html", "pages/login_page/login_page.html"},
        {"this://app/\\css\\main.css", "css/main.css"},
        {"THIS://App/img/icon/ZIZ_OBV_GameIcon.png", "img/icon/ZIZ_OBV_GameIcon.png"},
        {"this://app/pages/x.html?x=1", "pages/x.html"},
        {"this://app/pages/x.html#a", "pages/x.html"},
        {"this://app/pages/x.html?x=1#a", "pages/x.html"},
        {"this://app/img/My%20Icon.png", "img/My Icon.png"},
        {"this://app/%3Fq%23.html", "?q#.html"},
        {"this://app/a%5cb%2Fc", "a/b/c"},
        {"this://app/100%.png", "100%.png"},
        {"this://app/a%4", "a%4"},
        {"this://app/a%zz", "a%zz"},
        {"this://app", std::nullopt},
        {"this://app/", std::nullopt},
        {"this://app//", std::nullopt},
        {"this://app?x=1", std::nullopt},
        {"this://application/x.html", std::nullopt},
        {"this://app%2Fx.html", std::nullopt},
        {"this://ap", std::nullopt},
        {"https://example.com/pages/x.html", std::nullopt},
        {"file:///pages/x.html", std::nullopt},
        {"res:x.html", std::nullopt},
        {"/SciterDataDir/pages/x.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(memberPathOfAddress(testCase.address), testCase.path) << testCase.address;
    }
}

}
}
