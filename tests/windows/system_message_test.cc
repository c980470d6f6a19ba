#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/system_message.h"

namespace vorbelune {
namespace {

TEST(SystemMessageTest, GivesTheSystemsTextWithoutTheLineBreakAtItsEnd) {
  for (const unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT}) {
    const std::string text = systemMessage(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), '\n') << code;
    EXPECT_NE(text.back(), '\r') << code;
    EXPECT_EQ(text.find("winapi error"), std::string::npos) << code;
  }
  EXPECT_NE(systemMessage(ERROR_FILE_NOT_FOUND), systemMessage(ERROR_ACCESS_DENIED));
}

TEST(SystemMessageTest, ACodeWithoutTextIsNamedByNumber) {
  EXPECT_EQ(systemMessage(0x2FFFFFFF), "winapi error #805306367");
}

}  // namespace
}  // namespace vorbelune
