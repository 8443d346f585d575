#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HomeFolder.h"
#include "HomeVariable.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::sentry {
namespace {

TEST(HomeFolderTest, PathsUnderTheHomeFolderStartAtTilde)
{
    const std::vector<std::string> forms{"/var/home/ada", "/home/ada"};
    struct Row {
        std::string text;
        std::string hidden;
    };
    const std::vector<Row> rows = {
        {"/home/ada/Games/Orbivale/data.pak: Permission denied", "~/Games/Orbivale/data.pak: Permission denied"},
        {"file '/home/ada' and \"/var/home/ada/x\"", "file '~' and \"~/x\""},
        {"/home/ada:/home/ada/b", "~:~/b"},
        // Other folders that only begin or end like it.
        {"/home/ada2/x /home/ada.old /home/adaé /mnt/home/ada/x", "/home/ada2/x /home/ada.old /home/adaé /mnt/home/ada/x"},
        {"/home/ad", "/home/ad"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(withoutHomeFolder(row.text, forms), row.hidden) << row.text;
    }
    EXPECT_EQ(withoutHomeFolder("/home/ada/x", {}), "/home/ada/x");
}

TEST(HomeFolderTest, FormsComeFromHomeAndTheFolderItLeadsTo)
{
    const testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "real" / "ada");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    const std::string real = std::filesystem::canonical(folder / "real" / "ada").string();
    const std::string linked = (folder / "link" / "ada").string();
    {
        const HomeVariable home(linked + "/");
        std::vector<std::string> forms = homeFolderForms();
        std::vector<std::string> expected{linked, real};
        std::sort(forms.begin(), forms.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(forms, expected) << "without the trailing slash";
    }
    {
        const HomeVariable home("/");
        EXPECT_TRUE(homeFolderForms().empty()) << "the root would match every path";
    }
}

}
}
