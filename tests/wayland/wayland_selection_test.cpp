#include "platform/wayland/wayland_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/wayland_text_types.h"

namespace cliptidy {
namespace {

struct type_choice_case {
  std::vector<std::string> offered;
  std::optional<std::string_view> chosen;
};

TEST(WaylandTextTypes, ChoosesTheBestTextTypeOffered) {
  const type_choice_case cases[] = {
      {{}, std::nullopt},
      {{"image/png", "text/html", "text/plain;charset=UTF-16"}, std::nullopt},
      {{"STRING", "TEXT", "text/plain", "UTF8_STRING", "text/plain;charset=utf-8"},
       "text/plain;charset=utf-8"},
      {{"image/png", "STRING", "TEXT", "text/plain", "UTF8_STRING"}, "UTF8_STRING"},
      {{"STRING", "text/plain", "TEXT"}, "text/plain"},
      {{"STRING", "TEXT"}, "TEXT"},
      {{"image/png", "STRING"}, "STRING"},
      // Types are compared exactly, as the protocol names them.
      {{"text/plain;charset=UTF-8", "utf8_string"}, std::nullopt},
  };
  for (const type_choice_case& each : cases)
    EXPECT_EQ(text_type_to_read(each.offered), each.chosen)
        << ::testing::PrintToString(each.offered);
}

TEST(WaylandTextTypes, OffersEveryTextTypeItReads) {
  for (const char* type :
       {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"})
    EXPECT_TRUE(is_offered_text_type(type)) << type;
  EXPECT_FALSE(is_offered_text_type("image/png"));
  EXPECT_EQ(text_types_to_offer().front(), "text/plain;charset=utf-8");
}

struct encoding_case {
  std::string utf8;
  std::string latin1;
};

TEST(WaylandTextTypes, StringIsLatin1) {
  const encoding_case cases[] = {
      {"", ""},
      {"caf\xc3\xa9 na\xc3\xafve\n", "caf\xe9 na\xefve\n"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xc3\xbf", "\xff"},
  };
  for (const encoding_case& each : cases) {
    EXPECT_EQ(latin1_text(each.utf8), each.latin1);
    EXPECT_EQ(utf8_from_type("STRING", each.latin1), each.utf8);
  }
  // What Latin-1 cannot hold, and bytes that are not UTF-8, become "?".
  EXPECT_EQ(latin1_text("\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9"), "?? caf\xe9");
  EXPECT_EQ(latin1_text("a\xff"
                        "b"),
            "a?b");
  // Every other type carries the bytes as they are.
  EXPECT_EQ(utf8_from_type("text/plain", "caf\xe9"), "caf\xe9");
}

TEST(WaylandTextTypes, LargeTextsConvertWholeAcrossPieces) {
  // Two-byte characters at every offset, so that some straddle each piece boundary.
  std::string utf8 = "x";
  std::string latin1 = "x";
  while (utf8.size() < 3 * 1024 * 1024) {
    utf8 += "\xc3\xa9";
    latin1 += "\xe9";
  }
  EXPECT_TRUE(latin1_text(utf8) == latin1);
  EXPECT_TRUE(utf8_from_type("STRING", latin1) == utf8);
}

// Offers are opaque names: addresses in this array stand for the compositor's objects.
const char offer_objects[4] = {};
const offer_key first = &offer_objects[0];
const offer_key second = &offer_objects[1];
const offer_key primary = &offer_objects[2];

TEST(WaylandSelection, NoSelectionIsEmptyText) {
  selection_state state;
  EXPECT_EQ(selection_read::plan_for(state), selection_read::plan::empty);
  state.selection_changed(nullptr);
  EXPECT_TRUE(state.announced());
  EXPECT_EQ(selection_read::plan_for(state), selection_read::plan::empty);
  // An offer the device never introduced is no selection either.
  state.selection_changed(second);
  EXPECT_EQ(state.current(), nullptr);
}

TEST(WaylandSelection, AnOfferWithoutTextIsLeftAlone) {
  selection_state state;
  state.offer_introduced(first);
  state.type_offered(first, "image/png");
  state.selection_changed(first);
  EXPECT_EQ(selection_read::plan_for(state), selection_read::plan::no_text);
}

TEST(WaylandSelection, AssemblesTheTextInTheChosenType) {
  selection_state state;
  state.offer_introduced(first);
  for (const char* type : {"STRING", "image/png"}) state.type_offered(first, type);
  state.type_offered(second, "text/plain;charset=utf-8");  // never introduced: ignored
  state.selection_changed(first);
  ASSERT_EQ(selection_read::plan_for(state), selection_read::plan::receive);
  selection_read read(state);
  EXPECT_EQ(read.type(), "STRING");
  for (const char* chunk : {"caf", "\xe9\n", "", "b"}) read.append(chunk);
  EXPECT_FALSE(read.cut_short(state));
  EXPECT_EQ(read.take_text(), "caf\xc3\xa9\nb");
}

TEST(WaylandSelection, ANewSelectionDuringTheReadCutsItShort) {
  selection_state state;
  state.offer_introduced(first);
  state.type_offered(first, "UTF8_STRING");
  state.selection_changed(first);
  selection_read read(state);
  read.append("par");
  // Events of the primary selection change nothing.
  state.offer_introduced(primary);
  EXPECT_TRUE(state.forget(primary));
  EXPECT_FALSE(read.cut_short(state));
  // Another program copies: even the same text is a new selection.
  state.offer_introduced(second);
  state.type_offered(second, "UTF8_STRING");
  state.selection_changed(second);
  EXPECT_TRUE(read.cut_short(state));
  // The read starts over on the new selection.
  const selection_read again(state);
  EXPECT_FALSE(again.cut_short(state));
}

TEST(WaylandSelection, AClearedSelectionIsNoNewerCopy) {
  selection_state state;
  state.offer_introduced(first);
  state.type_offered(first, "UTF8_STRING");
  state.selection_changed(first);
  const std::uint64_t read_at = state.changes();
  selection_read read(state);
  read.append("whole");
  // The owner went away: what it wrote up to closing its pipe is the text.
  state.selection_changed(nullptr);
  EXPECT_FALSE(read.cut_short(state));
  EXPECT_FALSE(state.newer_copy_since(read_at));
  // Another program copies after that: a newer copy, even with the clipboard cleared again.
  state.offer_introduced(second);
  state.selection_changed(second);
  state.selection_changed(nullptr);
  EXPECT_TRUE(read.cut_short(state));
  EXPECT_TRUE(state.newer_copy_since(read_at));
}

// What comes between the read and the answer to the program's claim, in order.
struct claim_case {
  const char* what;
  std::vector<offer_key> before_claim;  // selections announced after the read, before the claim
  std::vector<offer_key> after_claim;   // selections announced before the claim's answer
  bool newer_copy;
  bool own;
};

TEST(WaylandSelection, TheProgramsOwnSelectionIsNoNewerCopy) {
  const offer_key own = &offer_objects[3];
  const claim_case cases[] = {
      {"own selection alone", {}, {own}, false, true},
      {"another's copy handled before the claim", {}, {second, own}, true, true},
      {"another's copy seen before the claim", {second}, {own}, true, true},
      {"owner gone before the claim", {nullptr}, {own}, false, true},
      {"claim never announced", {}, {}, false, false},
  };
  for (const claim_case& each : cases) {
    selection_state state;
    for (const offer_key offer : {first, second, own}) state.offer_introduced(offer);
    state.selection_changed(first);
    const std::uint64_t read_at = state.changes();
    for (const offer_key offer : each.before_claim) state.selection_changed(offer);
    state.claim_sent();
    for (const offer_key offer : each.after_claim) state.selection_changed(offer);
    state.claim_confirmed();
    EXPECT_EQ(state.newer_copy_since(read_at), each.newer_copy) << each.what;
    EXPECT_EQ(state.current_is_own(), each.own) << each.what;
    // Another program's copy after the program's own is a newer copy.
    state.selection_changed(second);
    EXPECT_TRUE(state.newer_copy_since(read_at)) << each.what;
    EXPECT_FALSE(state.current_is_own()) << each.what;
  }
}

TEST(WaylandSelection, ThePasswordManagersMarkIsReadBesideTheText) {
  selection_state state;
  state.offer_introduced(first);
  for (const char* type : {"text/plain", "x-kde-passwordManagerHint"})
    state.type_offered(first, type);
  state.selection_changed(first);
  selection_read marked(state);
  EXPECT_TRUE(marked.wants_hint());
  EXPECT_EQ(marked.type(), "text/plain");
  marked.append("pass");
  for (const char* chunk : {"sec", "ret"}) marked.append_hint(chunk);
  EXPECT_EQ(marked.take_text(), "pass");
  EXPECT_EQ(marked.take_hint(), "secret");

  state.offer_introduced(second);
  state.type_offered(second, "text/plain");
  state.selection_changed(second);
  selection_read plain(state);
  EXPECT_FALSE(plain.wants_hint());
  EXPECT_EQ(plain.take_hint(), std::nullopt);
}

TEST(WaylandSelection, EachOfferIsHandedBackOnceForDestruction) {
  selection_state state;
  state.offer_introduced(first);
  state.selection_changed(first);
  EXPECT_TRUE(state.take_stale().empty());
  EXPECT_FALSE(state.forget(first));  // the current selection stays
  state.offer_introduced(second);
  state.selection_changed(second);
  EXPECT_EQ(state.take_stale(), std::vector<offer_key>{first});
  EXPECT_TRUE(state.take_stale().empty());
  EXPECT_EQ(state.take_all(), std::vector<offer_key>{second});
  EXPECT_TRUE(state.take_all().empty());
  // A freed offer's address may name a new one, which starts with no types.
  state.offer_introduced(first);
  state.type_offered(first, "TEXT");
  state.offer_introduced(first);
  state.selection_changed(first);
  EXPECT_TRUE(state.current_types().empty());
}

}  // namespace
}  // namespace cliptidy
