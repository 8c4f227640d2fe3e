// The manual page against the program: every command and option it has is
// described, and the page renders and lints without a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "shell/command_support.h"

namespace {

const std::filesystem::path kPage =
    std::filesystem::path(__FILE__).parent_path() / "../housetallybook.1";

std::string page() {
  std::ifstream in(kPage);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pieces one after another (appended: GCC 12 warns wrongly about some
// chains of +).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

// The page's text with roff's escaped minus as a plain one.
std::string plain(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '-') ++i;
    out.push_back(s[i]);
  }
  return out;
}

TEST(ManPageTest, DescribesEveryCommandAndOption) {
  const std::string text = plain(page());
  ASSERT_FALSE(text.empty()) << kPage;
  for (const cmd::Command& c : cmd::commands()) {
    SCOPED_TRACE(std::string(c.name));
    // An entry of its own under COMMANDS: ".B check" or ".BI export ...".
    EXPECT_TRUE(text.find(joined({"\n.B ", c.name, "\n"})) != std::string::npos ||
                text.find(joined({"\n.BI ", c.name, " "})) != std::string::npos);
    // Every option of its usage line.
    std::istringstream words{std::string(c.usage)};
    for (std::string w; words >> w;) {
      const size_t from = w.find('-');
      if (from == std::string::npos || w.find_first_of("abcdefghijklmnopqrstuvwxyz") == w.npos)
        continue;
      const std::string option = w.substr(from, w.find_first_of("] ", from) - from);
      EXPECT_NE(text.find(option), std::string::npos) << option;
    }
  }
  for (const char* section : {"SYNOPSIS", "KEYS", "FILES", "ENVIRONMENT", "EXIT STATUS"})
    EXPECT_NE(text.find(joined({".SH ", section})), std::string::npos) << section;
  EXPECT_NE(text.find("HOUSETALLYBOOK_PRINTER"), std::string::npos);
}

// man renders it without a warning, where man is installed.
TEST(ManPageTest, RendersWithoutWarnings) {
  if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "no man here";
  const std::string command =
      joined({"MANWIDTH=80 man --warnings -l '", kPage.string(), "' 2>&1 >/dev/null"});
  std::FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string warnings;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) warnings += buf;
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(warnings, "");
}

// mandoc's lint finds nothing to say (its date in a form it reads, for
// one), where mandoc is installed.
TEST(ManPageTest, LintsClean) {
  if (std::system("command -v mandoc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mandoc here";
  const std::string command = joined({"mandoc -T lint '", kPage.string(), "' 2>&1"});
  std::FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string messages;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) messages += buf;
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(messages, "");
}

}  // namespace
