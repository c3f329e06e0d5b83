/*
 * Runs the whole program against a clipboard kept in memory and judges it by exit code, bytes
 * left, reports shown and the log of clipboard calls. Each test fills the board, sets up any
 * refusals or outside copies, and only then calls run() once on that application. The refusals and
 * copies are chosen by the ordinal of the call they hit, so they depend on the exact order in
 * which run() opens, gets, locks and closes. Tests that expect a whole call log pin that order
 * down; the others look at what remains afterwards.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/messages.h"
#include "tests/support/ascii_comparison.h"
#include "tests/support/memory_clipboard.h"

namespace cliptidy {
namespace {

// A format that is not text. The expected logs show text as 1 and the privacy mark as 9, so 2
// collides with neither.
constexpr format_id picture = 2;

struct shown_report {
  std::string caption, text;
};

class test_application final : public platform_services {
 public:
  test_application() = default;
  // The formats to write are passed as pointers, so tests declare them before the application to
  // have them outlive it.
  test_application(const readable_text_format& read, std::vector<const text_format*> write)
      : board(read, std::move(write)) {}
  clipboard_system& clipboard() override { return board; }
  const comparison& collation(std::string_view /*text*/) override { return *collation_; }
  // Keeps only the address: the comparison given must live until run() has returned.
  void use(const comparison& other) { collation_ = &other; }
  void show_failure(std::string_view caption, std::string_view text) override {
    // Copied into strings, because the views need not stay valid once the call returns and the
    // tests read the reports after the run.
    shown.push_back({std::string(caption), std::string(text)});
  }

  memory_clipboard board;
  std::vector<shown_report> shown;

 private:
  ascii_comparison ascii_;
  // Points into this same object until use() replaces it; a memberwise copy of the application
  // would still compare through the source's member.
  const comparison* collation_ = &ascii_;
};

// The terminator is added as a char and so counts in the size: with_nul("") is one byte long, not
// an empty string.
std::string with_nul(std::string_view text) { return std::string(text) + '\0'; }

// Whatever happened, the clipboard is closed and no block is lost or left locked.
void expect_tidy_end(const memory_clipboard& board) {
  EXPECT_FALSE(board.is_open());
  EXPECT_EQ(board.loose_blocks(), 0u);
  EXPECT_EQ(board.locked_blocks(), 0u);
  // Compared with an empty list rather than tested for emptiness, so that a failure prints the
  // entries.
  EXPECT_EQ(board.misuse(), std::vector<std::string>{});
}

TEST(run, replaces_the_clipboard_with_the_tidied_text) {
  // "lines" loses the leading space and the blank line, keeps the inner tab and gets CR LF
  // throughout. "nul inside" needs the explicit length 6 to hold its NUL at all; the text ends
  // there, so z is dropped and only b and a are sorted.
  const struct {
    const char* name;
    std::string held;
    std::string after;
  } cases[] = {
      {"lines", " pear\r\nApple\r\n\r\napple\tpie\n", "Apple\r\napple\tpie\r\npear\r\n"},
      {"nul inside", std::string("b\na\0z\n", 6), "a\r\nb\r\n"},
      {"empty text", "", ""},
  };
  // Read through a lock, as on Windows, and from bytes handed over, as from a served selection.
  for (const bool handed_over : {false, true}) {
    for (const auto& c : cases) {
      // A new application for every case, so that call ordinals, block numbers and reports start
      // afresh.
      test_application app;
      if (handed_over) app.board.hand_over_blocks();
      app.board.put(memory_clipboard::text, with_nul(c.held));
      app.board.put(picture, "pixels");
      EXPECT_EQ(run(app), 0) << c.name;
      // The picture was put there to show that the board is emptied first: only the text may
      // remain.
      EXPECT_EQ(app.board.formats(), std::vector<format_id>{memory_clipboard::text}) << c.name;
      EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul(c.after))
          << c.name << (handed_over ? ", handed over" : "");
      EXPECT_TRUE(app.shown.empty()) << c.name;
      expect_tidy_end(app.board);
    }
  }
}

// Unlike a clipboard that holds only other formats, one with nothing on it does get written: a
// text consisting of its terminator alone.
TEST(run, empty_clipboard_ends_holding_an_empty_text) {
  test_application app;
  EXPECT_EQ(run(app), 0);
  EXPECT_EQ(app.board.formats(), std::vector<format_id>{memory_clipboard::text});
  EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul(""));
  expect_tidy_end(app.board);
}

// A picture or a list of files has nothing to tidy: the run leaves it and succeeds.
TEST(run, clipboard_without_text_is_left_as_it_is) {
  test_application app;
  app.board.put(picture, "pixels");
  EXPECT_EQ(run(app), 0);
  EXPECT_TRUE(app.shown.empty());
  EXPECT_EQ(app.board.formats(), std::vector<format_id>{picture});
  EXPECT_EQ(app.board.bytes(picture), "pixels");
  // After the failed get, "available 1" tells a missing text from one that is listed but not
  // produced, and "holds data" tells other contents from an empty clipboard. No "open write"
  // follows.
  const std::vector<std::string> calls = {"open read", "get 1", "available 1", "holds data",
                                          "close"};
  EXPECT_EQ(app.board.calls(), calls);
  expect_tidy_end(app.board);
}

TEST(run, reads_and_writes_in_the_fixed_order) {
  test_application app;
  app.board.put(memory_clipboard::text, with_nul("b\na"));
  ASSERT_EQ(run(app), 0);
  // Block #1 is the text read and #2 the one written. The 7 bytes allocated are "a\r\nb\r\n", 6
  // bytes, and the terminator. The mark, format 9, is looked for in the same opening as the text.
  // "changed?" has to come after the second opening and before "empty", or a newer copy could be
  // erased.
  const std::vector<std::string> calls = {"open read",  "get 1",       "lock #1",  "unlock #1",
                                          "get 9",      "available 9", "close",    "open write",
                                          "allocate 7", "lock #2",     "changed?", "empty",
                                          "set 1 #2",   "unlock #2",   "close"};
  EXPECT_EQ(app.board.calls(), calls);

  // Bytes handed over need no lock.
  test_application served;
  served.board.hand_over_blocks();
  served.board.put(memory_clipboard::text, with_nul("b\na"));
  ASSERT_EQ(run(served), 0);
  // "take #1" stands where the lock and unlock of the read block were; the writing half is the
  // same as above.
  const std::vector<std::string> served_calls = {
      "open read",  "get 1",   "take #1",  "get 9", "available 9", "close",     "open write",
      "allocate 7", "lock #2", "changed?", "empty", "set 1 #2",    "unlock #2", "close"};
  EXPECT_EQ(served.board.calls(), served_calls);
}

TEST(run, fills_every_format_before_emptying_and_sets_them_in_one_opening) {
  const byte_text_format first(5), second(6);
  // The first format serves for both reading and writing, the second only for writing.
  test_application app(first, {&first, &second});
  app.board.put(5, with_nul("x"));
  ASSERT_EQ(run(app), 0);
  // Each block takes 4 bytes: "x\r\n" and the terminator. Both are allocated, locked and filled
  // before "empty", so running out of memory on the second still leaves the old contents in place.
  const std::vector<std::string> calls = {
      "open read",  "get 5",      "lock #1",   "unlock #1",  "get 9",   "available 9", "close",
      "open write", "allocate 4", "lock #2",   "allocate 4", "lock #3", "changed?",    "empty",
      "set 5 #2",   "set 6 #3",   "unlock #2", "unlock #3",  "close"};
  EXPECT_EQ(app.board.calls(), calls);
  EXPECT_EQ(app.board.formats(), (std::vector<format_id>{5, 6}));
  expect_tidy_end(app.board);
}

// A password manager's mark goes back with the tidied text, byte for byte and in the same
// opening; a clipboard without one gets none.
TEST(run, a_privacy_mark_is_written_back_with_the_text) {
  const struct {
    const char* name;
    std::string text;
    // nullopt means no mark on the clipboard, while an empty string is a mark without bytes, which
    // must also be put back.
    std::optional<std::string> mark;
    std::string after;
  } cases[] = {
      {"no mark", "b\na", std::nullopt, "a\r\nb\r\n"},
      {"secret", "b\na", "secret", "a\r\nb\r\n"},
      {"bytes of any kind", "key", std::string("\0\0\0\0", 4), "key\r\n"},
      {"no bytes", "key", "", "key\r\n"},
      {"empty text", "", "secret", ""},
  };
  for (const auto& c : cases) {
    test_application app;
    app.board.put(memory_clipboard::text, with_nul(c.text));
    if (c.mark) app.board.put(memory_clipboard::private_mark, *c.mark);
    app.board.put(picture, "pixels");
    EXPECT_EQ(run(app), 0) << c.name;
    // The text is listed first although it is set after the mark, so this list says nothing about
    // the order of setting; the call log is used for that.
    std::vector<format_id> formats = {memory_clipboard::text};
    if (c.mark) formats.push_back(memory_clipboard::private_mark);
    EXPECT_EQ(app.board.formats(), formats) << c.name;
    EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul(c.after)) << c.name;
    // A missing mark and one without bytes both compare as "" here; the check of the formats above
    // tells them apart.
    EXPECT_EQ(app.board.bytes(memory_clipboard::private_mark), c.mark.value_or("")) << c.name;
    // Set before the text, after the one emptying.
    const auto& calls = app.board.calls();
    const auto empty = std::find(calls.begin(), calls.end(), "empty");
    const auto text_set = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("set 1");
    });
    // Stops the test if the text was never set, since the order check below would mean nothing
    // then.
    ASSERT_NE(text_set, calls.end()) << c.name;
    if (c.mark) {
      const auto mark_set = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.starts_with("set 9");
      });
      // A call missing from the log leaves its iterator at the end, so a lost "empty" or "set 9"
      // fails this check too.
      EXPECT_TRUE(empty < mark_set && mark_set < text_set) << c.name;
    }
    expect_tidy_end(app.board);
  }
}

// A copy made during the run brings its own marks, or none: the marks of the text read before it
// are not put on it.
TEST(run, the_marks_are_those_of_the_copy_tidied) {
  test_application app;
  app.board.put(memory_clipboard::text, with_nul("b\na"));
  app.board.put(memory_clipboard::private_mark, "secret");
  // Takes effect after the first close, which ends the first read. The write then finds the
  // clipboard changed, and a second read gets "plain" with no mark beside it.
  app.board.copy_after_close(1, "plain");
  EXPECT_EQ(run(app), 0);
  EXPECT_EQ(app.board.formats(), std::vector<format_id>{memory_clipboard::text});
  EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul("plain\r\n"));
  expect_tidy_end(app.board);
}

// Without its mark a secret would go into every clipboard history: a mark that is listed but
// cannot be had fails the run before anything is written.
TEST(run, a_mark_that_cannot_be_read_leaves_the_clipboard_untouched) {
  test_application app;
  app.board.put(memory_clipboard::text, with_nul("b\na"));
  app.board.put(memory_clipboard::private_mark, "secret");
  // The first get fetches the text and the second the mark, so this refuses the mark alone.
  app.board.refuse_get(2);
  EXPECT_EQ(run(app), 1);
  ASSERT_EQ(app.shown.size(), 1u);
  EXPECT_NE(app.shown[0].text.find(messages::cannot_read_clipboard_data), std::string::npos);
  EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul("b\na"));
  EXPECT_EQ(app.board.bytes(memory_clipboard::private_mark), "secret");
  // Unchanged bytes alone would not exclude a rewrite with the same contents; the absence of a
  // write opening does.
  EXPECT_EQ(std::count(app.board.calls().begin(), app.board.calls().end(), "open write"), 0);
  expect_tidy_end(app.board);
}

struct failure_case {
  const char* name;
  // Called on the filled board just before the run, to choose the one call that will be refused.
  std::function<void(memory_clipboard&)> refuse;
  // The first word of the report, up to its first space.
  const char* type;
  const char* message;
  bool unchanged;  // else emptied
};

TEST(run, reports_a_failure_once_and_exits_1) {
  // Each number counts calls of one kind across the run: the second opening is the one for
  // writing, and the second lock is that of the new block, as the first was taken to read. Only
  // the refused set comes after the emptying, so it is the only case that loses the old contents.
  const failure_case cases[] = {
      {"open refused on read", [](auto& b) { b.refuse_open(1); }, "Exception",
       messages::cannot_open_clipboard, true},
      {"open refused on write", [](auto& b) { b.refuse_open(2); }, "Exception",
       messages::cannot_open_clipboard, true},
      {"read lock refused", [](auto& b) { b.refuse_lock(1); }, "Exception",
       messages::cannot_read_clipboard_data, true},
      {"allocation refused", [](auto& b) { b.refuse_allocate(1); }, "EOutOfMemory",
       messages::out_of_memory, true},
      {"write lock refused", [](auto& b) { b.refuse_lock(2); }, "EOutOfMemory",
       messages::out_of_memory, true},
      {"block refused", [](auto& b) { b.refuse_set(1); }, "Exception",
       messages::cannot_set_clipboard_data, false},
      {"listed text not produced", [](auto& b) { b.refuse_get(1); }, "Exception",
       messages::cannot_read_clipboard_data, true},
  };
  for (const auto& c : cases) {
    test_application app;
    app.board.put(memory_clipboard::text, with_nul("b\na"));
    app.board.put(picture, "pixels");
    c.refuse(app.board);
    EXPECT_EQ(run(app), 1) << c.name;
    ASSERT_EQ(app.shown.size(), 1u) << c.name;
    EXPECT_EQ(app.shown[0].caption, messages::report_caption) << c.name;
    const std::string& text = app.shown[0].text;
    EXPECT_EQ(text.substr(0, text.find(' ')), c.type) << c.name;
    // The message must stand on a line of its own, with a full stop that the constant does not
    // contain.
    EXPECT_NE(text.find(std::string("\r\n") + c.message + ".\r\n"), std::string::npos) << c.name;
    if (c.unchanged) {
      EXPECT_EQ(app.board.formats(), (std::vector<format_id>{memory_clipboard::text, picture}))
          << c.name;
      EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul("b\na")) << c.name;
    } else {
      // The picture is gone along with the text: emptying spares no format.
      EXPECT_EQ(app.board.formats(), std::vector<format_id>{}) << c.name;
    }
    expect_tidy_end(app.board);
  }
}

// Fails as a platform comparison or the standard library under it can.
enum class failure { program_error, out_of_memory, too_large, library_error };

// Has no successful outcome, so the first comparison made ends the sorting.
class failing_comparison final : public comparison {
 public:
  explicit failing_comparison(failure how) : how_(how) {}
  int compare(std::string_view, std::string_view) const override {
    switch (how_) {
      case failure::program_error:
        raise_exception(messages::cannot_compare);
      case failure::out_of_memory:
        throw std::bad_alloc();
      case failure::too_large:
        // A length error from a container counts as lack of memory, and is expected to be reported
        // just like bad_alloc.
        throw std::length_error("vector::reserve");
      case failure::library_error:
        break;
    }
    // Thrown after the switch, so that no path reaches the end without a return value. The percent
    // signs would be altered if the text were ever used as a format string.
    throw std::runtime_error("locale: 100% wrong %s%n");
  }

 private:
  failure how_;
};

TEST(run, failed_comparison_is_reported_and_leaves_the_clipboard_untouched) {
  const struct {
    failure how;
    const char* type;
    const char* message;
  } cases[] = {
      {failure::program_error, "Exception", messages::cannot_compare},
      {failure::out_of_memory, "EOutOfMemory", messages::out_of_memory},
      {failure::too_large, "EOutOfMemory", messages::out_of_memory},
      {failure::library_error, "Exception", "locale: 100% wrong %s%n."},
  };
  for (const auto& c : cases) {
    test_application app;
    const failing_comparison failing(c.how);
    app.use(failing);
    // Two lines are needed: a single one could be sorted without any comparison.
    app.board.put(memory_clipboard::text, with_nul("b\na"));
    EXPECT_EQ(run(app), 1) << c.message;
    ASSERT_EQ(app.shown.size(), 1u) << c.message;
    const std::string& text = app.shown[0].text;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind(std::string(c.type) + messages::report_at_module, 0), 0u) << text;
    EXPECT_NE(text.find(std::string("\r\n") + c.message), std::string::npos) << text;
    EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul("b\na"));
    EXPECT_EQ(app.board.calls().back(), "close");
    // The comparison fails between the read and the write, so the log ends with the close of the
    // read.
    EXPECT_EQ(std::count(app.board.calls().begin(), app.board.calls().end(), "open write"), 0);
    expect_tidy_end(app.board);
  }
}

TEST(run, failed_read_attempts_no_write) {
  test_application app;
  app.board.refuse_open(1);
  EXPECT_EQ(run(app), 1);
  // A refused opening is not followed by a close, as there is nothing to close.
  EXPECT_EQ(app.board.calls(), std::vector<std::string>{"open read"});
}

TEST(run, refused_second_block_is_freed_and_fails_the_run) {
  const byte_text_format first(5), second(6);
  test_application app(first, {&first, &second});
  app.board.put(5, with_nul("x"));
  app.board.refuse_set(2);
  EXPECT_EQ(run(app), 1);
  const auto& calls = app.board.calls();
  const std::vector<std::string> tail(calls.end() - 6, calls.end());
  // Block #2 already belongs to the clipboard and is only unlocked; #3 was refused, so it is still
  // the program's and has to be freed, after its unlock.
  EXPECT_EQ(tail, (std::vector<std::string>{"set 6 #3", "changed?", "unlock #2", "unlock #3",
                                            "free #3", "close"}));
  expect_tidy_end(app.board);
}

// Another program copies between a read and the write after it (the closes of the reads are the
// 1st, 3rd and 5th): the newer copy is read and tidied in turn, and never written over.
TEST(run, a_copy_made_during_the_run_is_tidied_instead) {
  // Closes 2 and 4 end write openings given up because the clipboard had changed. Two such copies
  // still succeed on the third read; a third copy ends the run with an error and stays untidied,
  // as "copy 5" without a line end.
  const struct {
    const char* name;
    std::vector<int> copies_after_close;
    int exit_code;
    std::string after;
  } cases[] = {
      {"one copy", {1}, 0, "copy 1\r\n"},
      {"two copies", {1, 3}, 0, "copy 3\r\n"},
      {"keeps changing", {1, 3, 5}, 1, "copy 5"},
  };
  for (const auto& c : cases) {
    test_application app;
    app.board.put(memory_clipboard::text, with_nul("b\na"));
    for (const int close : c.copies_after_close)
      app.board.copy_after_close(close, "copy " + std::to_string(close));
    EXPECT_EQ(run(app), c.exit_code) << c.name;
    EXPECT_EQ(app.board.bytes(memory_clipboard::text), with_nul(c.after)) << c.name;
    const auto writes = std::count(app.board.calls().begin(), app.board.calls().end(), "empty");
    // One emptying on success, however many attempts it took, and none when the run gives up.
    EXPECT_EQ(writes, c.exit_code == 0 ? 1 : 0) << c.name;
    if (c.exit_code != 0) {
      ASSERT_EQ(app.shown.size(), 1u) << c.name;
      EXPECT_NE(app.shown[0].text.find(messages::cannot_set_clipboard_data), std::string::npos);
    }
    expect_tidy_end(app.board);
  }
}

}  // namespace
}  // namespace cliptidy
