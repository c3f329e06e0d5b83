#include "platform/dbus/notification_text.h"

#include <gtest/gtest.h>

#include "app/failure_report.h"
#include "base/messages.h"

namespace cliptidy {
namespace {

TEST(notification_body, shows_the_two_lines_of_the_report) {
  const failure_report report =
      make_failure_report(Exception(messages::cannot_open_clipboard, nullptr), "cliptidy", 0x1A2B);
  for (const bool markup : {false, true}) {
    EXPECT_EQ(notification_body(report.text, markup),
              "Exception がモジュール cliptidy の 00001A2B で発生しました。\n"
              "クリップボードを開くことができません.");
  }
}

TEST(notification_body, escapes_markup_only_for_a_server_that_reads_it) {
  const struct {
    const char* text;
    const char* plain;
    const char* escaped;
  } cases[] = {
      {"a & b\r\n<i>x</i>.\r\n", "a & b\n<i>x</i>.", "a &amp; b\n&lt;i&gt;x&lt;/i&gt;."},
      {"&amp;\r\n", "&amp;", "&amp;amp;"},
      {"\"quoted\" 'text'\r\n", "\"quoted\" 'text'", "\"quoted\" 'text'"},
      {"cut short", "cut short", "cut short"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notification_body(c.text, false), c.plain) << c.text;
    EXPECT_EQ(notification_body(c.text, true), c.escaped) << c.text;
  }
}

}  // namespace
}  // namespace cliptidy
