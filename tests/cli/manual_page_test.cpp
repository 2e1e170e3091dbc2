// The manual page documents every option that velmora-batch --help lists, so an option added to
// the tool without its page fails here rather than in a user's terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "cli/batch_test_support.h"

namespace {

std::set<std::string> LongOptions(const std::string& text) {
    std::set<std::string> options;
    const std::regex option(R"((?:^|[\s,\[])(--[a-z][a-z-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        options.insert((*it)[1]);
    return options;
}

TEST(ManualPage, DocumentsEveryOptionOfTheUsage) {
    const auto scratch = std::filesystem::temp_directory_path() / "velmora-manual-page-test";
    const batchtest::BatchRun run = batchtest::RunBatchTool({"--help"}, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::set<std::string> usage = LongOptions(run.out);
    ASSERT_GE(usage.size(), 10u) << run.out;

    // roff writes a literal hyphen as "\-"; the page's text with those undone.
    std::string page = batchtest::ReadFileBytes(VELMORA_MANUAL_PAGE);
    ASSERT_FALSE(page.empty()) << VELMORA_MANUAL_PAGE;
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    const std::set<std::string> documented = LongOptions(page);
    for (const std::string& option : usage)
        EXPECT_TRUE(documented.count(option)) << option << " is missing from the manual page";
    std::filesystem::remove_all(scratch);
}

}  // namespace
