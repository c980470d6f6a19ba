#include <gtest/gtest.h>

#include "launch/command_line.h"

namespace vorbelune {
namespace {

TEST(CommandLineTest, QuotesEachArgumentSoTheChildReadsItBack) {
  const struct {
    const char* argument;
    const char* written;
  } cases[] = {
      {"", "\"\""},
      {"--no-first-run", "--no-first-run"},
      {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
      {"C:\\Program Files\\Edge\\msedge.exe", "\"C:\\Program Files\\Edge\\msedge.exe\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\Edge\\msedge.exe", "C:\\Edge\\msedge.exe"},  // backslashes alone stay as they are
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "a\\\\\\\"b"},                      // a backslash before a quote is doubled
      {"C:\\Home User\\", "\"C:\\Home User\\\\\""},  // a trailing run before the closing quote too
      {"C:\\no-space\\", "C:\\no-space\\"},          // without quotes around it, it stays single
      {"a\\\\b c", "\"a\\\\b c\""},                  // runs not before a quote are left alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteArgument(c.argument), c.written) << c.argument;
  }
}

TEST(CommandLineTest, JoinsTheQuotedArgumentsWithOneBlank) {
  EXPECT_EQ(commandLine({"rundll32.exe", "url.dll,FileProtocolHandler", "http://127.0.0.1:47322/"}),
            "rundll32.exe url.dll,FileProtocolHandler http://127.0.0.1:47322/");
  EXPECT_EQ(commandLine({"", "x", ""}), "\"\" x \"\"");
}

}  // namespace
}  // namespace vorbelune
