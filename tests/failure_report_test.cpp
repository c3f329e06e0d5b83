#include "app/failure_report.h"

#include <gtest/gtest.h>

#include "base/messages.h"
#include "platform/module.h"

namespace cliptidy {
namespace {

TEST(failure_report, clipboard_failure_reads_as_designed) {
  const failure_report report = make_failure_report(
      Exception(messages::cannot_open_clipboard, nullptr), "cliptidy.exe", 0x1A2B);
  EXPECT_EQ(report.caption, "アプリケーション エラー");
  EXPECT_EQ(report.text,
            "Exception がモジュール cliptidy.exe の 00001A2B で発生しました。\r\n"
            "クリップボードを開くことができません.\r\n");
}

TEST(failure_report, adds_a_dot_only_to_a_message_without_one) {
  const struct {
    const char* message;
    const char* ending;
  } cases[] = {
      {"no dot", "no dot.\r\n"},
      {"dot.", "dot.\r\n"},
      {"", "\r\n"},
      {"%s%n%p", "%s%n%p.\r\n"},
  };
  for (const auto& c : cases) {
    const std::string text = make_failure_report(EOutOfMemory(c.message, nullptr), "m", 0).text;
    EXPECT_EQ(text, std::string("EOutOfMemory がモジュール m の 00000000 で発生しました。\r\n") +
                        c.ending);
  }
}

TEST(failure_report, cuts_the_text_to_1023_bytes_between_characters) {
  for (const std::size_t filler : {900u, 901u, 902u}) {
    // Each "あ" is three bytes, so one of the three fillers puts the limit inside one.
    std::string message(filler, 'x');
    for (int k = 0; k < 100; ++k) message += "あ";
    const std::string text = make_failure_report(Exception(message, nullptr), "m", 0).text;
    EXPECT_LE(text.size(), 1023u);
    EXPECT_GE(text.size(), 1021u);
    EXPECT_EQ(text.substr(text.size() - 3), "あ");
  }
}

TEST(failure_report, address_is_an_offset_into_the_executable) {
  const std::uintptr_t offset = module_offset(reinterpret_cast<const void*>(&module_offset));
  EXPECT_LT(offset, 0x10000000u);
  EXPECT_EQ(executable_name(), "cliptidy_tests");
}

}  // namespace
}  // namespace cliptidy
