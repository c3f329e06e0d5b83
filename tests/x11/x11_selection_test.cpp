/*
 * Drives the clipboard code with hand-made properties, requests and attempt outcomes, opening no
 * display connection of its own, and compares what comes out. On the reading side, properties go
 * into incoming_text until it reports a final state, and judge_read_attempt turns what an attempt
 * met into a verdict. On the serving side, reply_to turns a request into property writes, and
 * outgoing_transfer cuts large answers into chunks. The rest checks the text encodings, one of
 * them also through a plug-in, and the block formats. Most cases are rows of a table run through
 * one loop, and the X11 ones share one constant set of atom numbers.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_text_format.h"
#include "platform/lf_text_format.h"
#include "platform/posix/plugin.h"
#include "platform/x11/x11_incoming_text.h"
#include "platform/x11/x11_outgoing_transfer.h"
#include "platform/x11/x11_read_decision.h"
#include "platform/x11/x11_selection_request.h"
#include "platform/x11/x11_text_encoding.h"
#include "platform/x11/x11_text_plugin.h"

namespace cliptidy {
namespace {

// Atom numbers as a server might give them.
x11_atoms test_atoms() {
  // The string, atom and integer members are used below but not set here, so they keep what
  // x11_atoms gives them. The numbers must stay distinct, since targets and types are told apart
  // by number alone, and from 100 up they keep clear of the atoms X11 predefines, such as PRIMARY,
  // which is 1.
  x11_atoms atoms;
  atoms.clipboard = 100;
  atoms.clipboard_manager = 101;
  atoms.targets = 102;
  atoms.multiple = 103;
  atoms.timestamp = 104;
  atoms.save_targets = 105;
  atoms.incr = 106;
  atoms.atom_pair = 107;
  atoms.null = 108;
  atoms.utf8_string = 109;
  atoms.text_plain_utf8 = 110;
  atoms.text = 111;
  atoms.compound_text = 112;
  atoms.transfer_property = 113;
  atoms.time_property = 114;
  atoms.password_hint = 115;
  return atoms;
}
const x11_atoms atoms = test_atoms();
// Lies outside the numbers given out in test_atoms, so it serves as a target that no answer exists
// for.
constexpr x11_atom image_png = 200;
constexpr x11_atom primary = 1;
constexpr x11_atom property = 300;

// Lays the items out as a property of format 32 holds them, four bytes each in the machine's own
// byte order: {7, 8} gives 8 bytes. An empty list skips the copy, because an empty vector's data()
// may be null and memcpy must not be given that.
std::string bytes_of(std::vector<std::uint32_t> items) {
  std::string bytes(items.size() * 4, '\0');
  if (!items.empty()) std::memcpy(bytes.data(), items.data(), bytes.size());
  return bytes;
}

// The reverse of bytes_of. Bytes beyond the last full group of four are dropped, so 6 bytes give
// one item.
std::vector<std::uint32_t> items_of(const std::string& bytes) {
  std::vector<std::uint32_t> items(bytes.size() / 4);
  if (!items.empty()) std::memcpy(items.data(), bytes.data(), items.size() * 4);
  return items;
}

// Owns its bytes, so a table row can be built from a temporary string.
struct stored_property {
  x11_atom type;
  std::uint8_t format;
  std::string bytes;
};

struct incoming_case {
  const char* name;
  std::vector<stored_property> properties;  // in the order the owner writes them
  // What take_text must return once the last property has been taken.
  std::string text;
};

TEST(incoming_text, assembles_single_properties_and_incr_chunks) {
  // The announced size does not decide when the transfer ends; the empty property does. With 4
  // announced, the Latin-1 case brings 2 bytes and the case with no chunk brings none, and both
  // still complete.
  const std::string incr_size = bytes_of({4});
  // The largest size an announcement of 32 bits can make. It must not be believed: the one byte
  // that follows is the whole text.
  const std::string huge_size = bytes_of({0xFFFFFFFF});
  const incoming_case cases[] = {
      {"utf8 property", {{atoms.utf8_string, 8, "a\nb\xE6\x97\xA5"}}, "a\nb\xE6\x97\xA5"},
      {"latin-1 property", {{atoms.string, 8, "caf\xE9"}}, "caf\xC3\xA9"},
      {"compound text property", {{atoms.compound_text, 8, "caf\xE9"}}, "caf\xC3\xA9"},
      {"answer of another type is taken as utf-8", {{atoms.text, 8, "\xC3\xA9"}}, "\xC3\xA9"},
      {"incr chunks",
       {{atoms.incr, 32, incr_size},
        {atoms.utf8_string, 8, "ab"},
        {atoms.utf8_string, 8, "cd"},
        {atoms.utf8_string, 8, ""}},
       "abcd"},
      {"incr latin-1 chunks",
       {{atoms.incr, 32, incr_size},
        {atoms.string, 8, "\xE9"},
        {atoms.string, 8, "\xE9"},
        {atoms.string, 8, ""}},
       "\xC3\xA9\xC3\xA9"},
      {"incr promising 4 GB",
       {{atoms.incr, 32, huge_size}, {atoms.utf8_string, 8, "x"}, {atoms.utf8_string, 8, ""}},
       "x"},
      {"incr without a size",
       {{atoms.incr, 8, ""}, {atoms.utf8_string, 8, "x"}, {atoms.utf8_string, 8, ""}},
       "x"},
      {"incr with no chunk", {{atoms.incr, 32, incr_size}, {atoms.utf8_string, 8, ""}}, ""},
  };
  for (const auto& c : cases) {
    // A new object for each case, since one that has reached a final state stays in it.
    incoming_text answer(atoms);
    for (std::size_t i = 0; i < c.properties.size(); ++i) {
      const auto& p = c.properties[i];
      const bool last = i + 1 == c.properties.size();
      // Comparing two booleans catches both mistakes: completing before the last property, and not
      // completing on it.
      EXPECT_EQ(answer.take({p.type, p.format, p.bytes}) == incoming_text::state::complete, last)
          << c.name << ", property " << i;
    }
    EXPECT_EQ(answer.take_text(), c.text) << c.name;
  }
}

// Chunks of 1 MiB, taken with room MiB of address space left: 0 when they came out whole.
int assemble_under_limit(int chunks = 3, rlim_t room = 16) {
  // Made before the address space is measured, so its 1 MiB is already part of the size and does
  // not eat into the room left.
  const auto chunk = std::string(std::size_t{1} << 20, 'x');
  // The first number in statm is the size of the whole address space in pages. It is turned into
  // bytes by counting 4096 to a page, and room is shifted from MiB to bytes: 16 becomes
  // 16,777,216.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t size = pages * 4096 + (room << 20);
  // Sets the soft and the hard limit alike, and an ordinary process cannot raise a hard limit
  // again. So this function has to run in a process that ends afterwards.
  const rlimit limit{size, size};
  // A code apart from 1 tells a limit that could not be set from a text that came out wrong.
  // Either one fails the tests, which expect 0.
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  incoming_text answer(atoms);
  answer.take({atoms.incr, 8, ""});
  // The returned states need no check: not_text is final, so a chunk turned down here keeps the
  // closing take from reporting complete.
  for (int i = 0; i < chunks; ++i) answer.take({atoms.utf8_string, 8, chunk});
  if (answer.take({atoms.utf8_string, 8, ""}) != incoming_text::state::complete) return 1;
  const std::string text = answer.take_text();
  return text.size() == chunk.size() * static_cast<std::size_t>(chunks) &&
                 text.find_first_not_of('x') == std::string::npos
             ? 0
             : 1;
}

// The room an answer in chunks reserves ahead is only asked for: under a limit on the address
// space that refuses it, the chunks are assembled all the same.
TEST(incoming_text, assembles_chunks_where_the_room_ahead_is_refused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process where an allocation fails, instead of "
                  "throwing std::bad_alloc";
#endif
  // EXPECT_EXIT runs the statement in a child process, so the lowered limit does not reach the
  // other tests. _Exit makes the result the exit status at once, without running exit handlers
  // under that limit.
  EXPECT_EXIT(std::_Exit(assemble_under_limit()), ::testing::ExitedWithCode(0), "");
}

// Room for the pass is touched while a large answer comes in, but the answer comes first: where
// its next chunk finds no memory, the warming gives its room back.
TEST(incoming_text, assembles_chunks_where_memory_runs_short_while_room_is_warmed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process where an allocation fails, instead of "
                  "throwing std::bad_alloc";
#endif
  // Ten chunks make a text of 10 MiB, with 48 MiB of address space for it and for the room touched
  // beside it.
  EXPECT_EXIT(std::_Exit(assemble_under_limit(10, 48)), ::testing::ExitedWithCode(0), "");
}

TEST(incoming_text, ignores_properties_after_completion) {
  incoming_text answer(atoms);
  answer.take({atoms.utf8_string, 8, "a"});
  // The state stays complete, yet the second property must leave no trace: the text is "a", not
  // "ab".
  EXPECT_EQ(answer.take({atoms.utf8_string, 8, "b"}), incoming_text::state::complete);
  EXPECT_EQ(answer.take_text(), "a");
}

TEST(incoming_text, finds_missing_answers_other_formats_and_mixed_types_not_text) {
  const std::string incr_size = bytes_of({4});
  const struct {
    const char* name;
    std::vector<stored_property> properties;  // the last one shows the answer is not text
  } cases[] = {
      {"no property", {{x11_none, 0, ""}}},
      {"no chunk", {{atoms.incr, 32, incr_size}, {x11_none, 0, ""}}},
      {"utf8 of format 16", {{atoms.utf8_string, 16, "ab"}}},
      {"utf8 of format 32", {{atoms.utf8_string, 32, "abcd"}}},
      {"integer", {{atoms.integer, 32, bytes_of({7})}}},
      {"incr chunk of format 32", {{atoms.incr, 32, incr_size}, {atoms.utf8_string, 32, "abcd"}}},
      {"incr within incr", {{atoms.incr, 32, incr_size}, {atoms.incr, 32, incr_size}}},
      {"incr chunks of two types",
       {{atoms.incr, 32, incr_size}, {atoms.utf8_string, 8, "ab"}, {atoms.string, 8, "cd"}}},
  };
  for (const auto& c : cases) {
    incoming_text answer(atoms);
    for (std::size_t i = 0; i < c.properties.size(); ++i) {
      const auto& p = c.properties[i];
      // The properties before the last must each report more_to_come, so a case also pins down
      // which property gives the answer away. In the case of two types, the first chunk passes and
      // the STRING chunk after it fails.
      const auto expected = i + 1 == c.properties.size() ? incoming_text::state::not_text
                                                         : incoming_text::state::more_to_come;
      EXPECT_EQ(answer.take({p.type, p.format, p.bytes}), expected) << c.name << ", property " << i;
    }
    // An empty property would end a running INCR transfer as complete. After a failure it must
    // not, or a broken answer would pass for a text.
    EXPECT_EQ(answer.take({atoms.utf8_string, 8, ""}), incoming_text::state::not_text) << c.name;
  }
}

TEST(text_targets_to_ask, prefers_utf8_then_string_then_text_among_those_offered) {
  using targets = std::vector<x11_atom>;
  const struct {
    // No value means the owner's list is not known, so all four text targets are asked for in
    // order of preference. An empty list is a known one with nothing in it, so nothing is asked.
    std::optional<targets> offered;
    // The order is that of preference, not the owner's: STRING listed before
    // text/plain;charset=utf-8 is still asked for after it.
    targets asked;
  } cases[] = {
      {std::nullopt, {atoms.utf8_string, atoms.text_plain_utf8, atoms.string, atoms.text}},
      {targets{atoms.targets, atoms.string}, {atoms.string}},
      {targets{atoms.string, atoms.text_plain_utf8}, {atoms.text_plain_utf8, atoms.string}},
      {targets{atoms.text, image_png, atoms.utf8_string}, {atoms.utf8_string, atoms.text}},
      {targets{atoms.targets, image_png}, {}},
      {targets{}, {}},
  };
  for (const auto& c : cases) {
    // The span only views the vector inside the table row, which outlives the call.
    const auto offered =
        c.offered ? std::optional<std::span<const x11_atom>>(*c.offered) : std::nullopt;
    EXPECT_EQ(text_targets_to_ask(atoms, offered), c.asked);
  }
}

TEST(atoms_in, reads_items_of_32_bits_only) {
  // The same 8 bytes are read twice. As format 32 they are two atoms; as format 8 they must give
  // none, even though their length would divide evenly.
  const std::string bytes = bytes_of({7, 8});
  EXPECT_EQ(atoms_in({atoms.atom, 32, bytes}), (std::vector<x11_atom>{7, 8}));
  EXPECT_TRUE(atoms_in({atoms.atom, 8, bytes}).empty());
}

// The server time from which the offered texts are owned. Requests stamped 5000 or 5001 are served
// and one stamped 4999 is refused, while 0 is served although it is smaller, because in X11 it
// means the current time.
constexpr x11_time owned_since = 5000;

struct expected_write {
  x11_atom property;
  x11_atom type;
  std::uint8_t format;
  std::string bytes;
};

// A refusal is expected as x11_none with no writes. The order of the writes counts, since they are
// compared index by index.
void expect_reply(const x11_reply& reply, x11_atom notify_property,
                  const std::vector<expected_write>& writes, const std::string& name) {
  EXPECT_EQ(reply.notify_property, notify_property) << name;
  // Has to be an assertion, as the loop indexes both lists by the expected size. It leaves only
  // this helper, so a caller's remaining cases still run.
  ASSERT_EQ(reply.writes.size(), writes.size()) << name;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(reply.writes[i].property, writes[i].property) << name;
    EXPECT_EQ(reply.writes[i].answer.type, writes[i].type) << name;
    EXPECT_EQ(reply.writes[i].answer.format, writes[i].format) << name;
    EXPECT_EQ(*reply.writes[i].answer.bytes, writes[i].bytes) << name;
  }
}

TEST(reply_to, answers_each_target_and_refuses_the_rest) {
  // "日本 café" LF: Latin-1 holds only part of it.
  const x11_offered_text offered("\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9\n", owned_since);
  const std::string utf8 = *offered.utf8;
  const std::string latin1 = "?? caf\xE9\n";
  // Compared as raw bytes, so the order of the list is fixed too. COMPOUND_TEXT is not in it, in
  // step with the case below that refuses this target: the encoding is read but not offered.
  const std::string all_targets =
      bytes_of({atoms.targets, atoms.multiple, atoms.timestamp, atoms.save_targets,
                atoms.utf8_string, atoms.text_plain_utf8, atoms.string, atoms.text});
  const struct {
    const char* name;
    x11_selection_request request;
    // Normally the property the request named. Where it named none, the target's own atom takes
    // its place, so UTF8_STRING is both written to and announced as atom 109. MULTIPLE cannot fall
    // back that way and is refused, as its pairs are read from that property.
    x11_atom notify_property;
    std::vector<expected_write> writes;
  } cases[] = {
      {"UTF8_STRING",
       {1, atoms.clipboard, atoms.utf8_string, property, owned_since},
       property,
       {{property, atoms.utf8_string, 8, utf8}}},
      {"text/plain;charset=utf-8",
       {1, atoms.clipboard, atoms.text_plain_utf8, property, owned_since + 1},
       property,
       {{property, atoms.text_plain_utf8, 8, utf8}}},
      {"STRING",
       {1, atoms.clipboard, atoms.string, property, x11_current_time},
       property,
       {{property, atoms.string, 8, latin1}}},
      {"TEXT",
       {1, atoms.clipboard, atoms.text, property, 0},
       property,
       {{property, atoms.string, 8, latin1}}},
      {"TARGETS",
       {1, atoms.clipboard, atoms.targets, property, 0},
       property,
       {{property, atoms.atom, 32, all_targets}}},
      {"TIMESTAMP",
       {1, atoms.clipboard, atoms.timestamp, property, 0},
       property,
       {{property, atoms.integer, 32, bytes_of({owned_since})}}},
      {"SAVE_TARGETS",
       {1, atoms.clipboard, atoms.save_targets, property, 0},
       property,
       {{property, atoms.null, 32, ""}}},
      {"obsolete requestor without a property",
       {1, atoms.clipboard, atoms.utf8_string, x11_none, 0},
       atoms.utf8_string,
       {{atoms.utf8_string, atoms.utf8_string, 8, utf8}}},
      {"unknown target", {1, atoms.clipboard, image_png, property, 0}, x11_none, {}},
      {"COMPOUND_TEXT", {1, atoms.clipboard, atoms.compound_text, property, 0}, x11_none, {}},
      {"another selection", {1, primary, atoms.utf8_string, property, 0}, x11_none, {}},
      {"request older than the ownership",
       {1, atoms.clipboard, atoms.utf8_string, property, owned_since - 1},
       x11_none,
       {}},
      {"MULTIPLE without a property",
       {1, atoms.clipboard, atoms.multiple, x11_none, 0},
       x11_none,
       {}},
  };
  for (const auto& c : cases)
    expect_reply(reply_to(c.request, &offered, {}, atoms), c.notify_property, c.writes, c.name);
}

TEST(reply_to, serves_the_mark_beside_the_text_with_the_owners_type) {
  // Differs from the types the text is served with, so the test fails if the mark goes out under
  // one of those instead of the type it was handed over with.
  constexpr x11_atom owners_type = 201;
  const x11_offered_text offered("a\n", owned_since,
                                 x11_offered_mark{atoms.password_hint, owners_type,
                                                  std::make_shared<const std::string>("secret")});
  const struct {
    const char* name;
    x11_atom target;
    std::vector<expected_write> writes;
  } cases[] = {
      {"the mark", atoms.password_hint, {{property, owners_type, 8, "secret"}}},
      {"TARGETS",
       atoms.targets,
       {{property, atoms.atom, 32,
         bytes_of({atoms.targets, atoms.multiple, atoms.timestamp, atoms.save_targets,
                   atoms.utf8_string, atoms.text_plain_utf8, atoms.string, atoms.text,
                   atoms.password_hint})}}},
      {"the text", atoms.utf8_string, {{property, atoms.utf8_string, 8, "a\n"}}},
  };
  for (const auto& c : cases)
    expect_reply(reply_to({1, atoms.clipboard, c.target, property, 0}, &offered, {}, atoms),
                 property, c.writes, c.name);
  // Without a mark, its target is refused like any unknown one.
  const x11_offered_text unmarked("a\n", owned_since);
  // The request is the same as in the first case above; only the missing mark turns it into a
  // refusal.
  expect_reply(
      reply_to({1, atoms.clipboard, atoms.password_hint, property, 0}, &unmarked, {}, atoms),
      x11_none, {}, "no mark");
}

TEST(reply_to, refuses_everything_without_a_text_to_offer) {
  // A null offer stands for not owning the selection. The request itself is one that would be
  // served otherwise.
  expect_reply(reply_to({1, atoms.clipboard, atoms.utf8_string, property, 0}, nullptr, {}, atoms),
               x11_none, {}, "not the owner");
}

TEST(reply_to, takes_times_across_the_server_clock_wrap) {
  // Server times are 32-bit milliseconds that wrap around. From 0xFFFFFF00 to 0x10 is a step of
  // 0x110, or 272 ms forward, so the request is newer than the ownership. A plain comparison of
  // the two numbers would refuse it.
  const x11_offered_text offered("a\n", 0xFFFFFF00);
  const x11_reply reply =
      reply_to({1, atoms.clipboard, atoms.utf8_string, property, 0x10}, &offered, {}, atoms);
  EXPECT_EQ(reply.notify_property, property);
}

TEST(reply_to, converts_each_pair_of_multiple_and_writes_the_pairs_back) {
  const x11_offered_text offered("a\n", owned_since);
  const x11_atom p1 = 301, p2 = 302, p3 = 303, request_property = 304;
  // Each target is followed by the property for its answer. Only the first pair can be converted:
  // image/png is unknown, MULTIPLE may not be nested, and STRING names no property, which inside
  // MULTIPLE is refused rather than replaced by the target's atom.
  const std::vector<x11_atom> pairs = {atoms.utf8_string, p1, image_png,    p2,
                                       atoms.multiple,    p3, atoms.string, x11_none,
                                       atoms.targets};  // an odd atom out is ignored
  const x11_reply reply =
      reply_to({1, atoms.clipboard, atoms.multiple, request_property, 0}, &offered, pairs, atoms);
  // The converted text is expected first and the list of pairs last. Of the nine atoms sent, eight
  // come back, with x11_none as the property of each pair that failed.
  expect_reply(reply, request_property,
               {{p1, atoms.utf8_string, 8, "a\n"},
                {request_property, atoms.atom_pair, 32,
                 bytes_of({atoms.utf8_string, p1, image_png, x11_none, atoms.multiple, x11_none,
                           atoms.string, x11_none})}},
               "MULTIPLE");
}

TEST(outgoing_transfer, sends_chunks_then_an_empty_end) {
  const x11_answer answer{atoms.utf8_string, 8, std::make_shared<const std::string>("abcdefghij")};
  // The limit is inclusive: 10 bytes need chunks where a property may hold 9, but fit in one that
  // may hold 10.
  EXPECT_TRUE(needs_incremental_transfer(answer, 9));
  EXPECT_FALSE(needs_incremental_transfer(answer, 10));
  outgoing_transfer transfer(answer, 4);
  EXPECT_EQ(transfer.announced_size(), 10u);
  std::vector<std::string> chunks;
  while (const auto chunk = transfer.next_chunk()) chunks.emplace_back(*chunk);
  // Ten bytes in chunks of at most 4 make 4, 4 and 2. The empty chunk after them is a real one
  // that must be sent, since it tells the reader that the transfer is over.
  EXPECT_EQ(chunks, (std::vector<std::string>{"abcd", "efgh", "ij", ""}));
  // Having no chunk differs from having an empty one: it means that nothing is left to send, not
  // even the end.
  EXPECT_FALSE(transfer.next_chunk());
}

TEST(outgoing_transfer, sends_at_most_what_tk_takes_in_one_property) {
  // Tk refuses an INCR chunk of more than 400,000 bytes.
  const std::size_t largest_piece = x11_largest_piece;
  static_assert(x11_largest_piece <= 400'000);
  // The limits are the piece itself, 1 MiB and 16 MiB. None is below the piece, so the piece
  // decides in each round, and a server that takes more must not make the chunks larger.
  const std::size_t properties[] = {largest_piece, 1 << 20, 16 << 20};
  for (const std::size_t largest_property : properties) {
    const auto bytes_of_size = [](std::size_t size) {
      return x11_answer{atoms.utf8_string, 8, std::make_shared<const std::string>(size, 'x')};
    };
    EXPECT_FALSE(needs_incremental_transfer(bytes_of_size(largest_piece), largest_property));
    EXPECT_TRUE(needs_incremental_transfer(bytes_of_size(largest_piece + 1), largest_property));
    outgoing_transfer transfer(bytes_of_size(3'000'000), largest_property);
    // Adding up the sizes shows that the cap loses or repeats no bytes. At 400,000 bytes or less a
    // chunk, 3,000,000 bytes take at least eight of them.
    std::size_t sent = 0;
    while (const auto chunk = transfer.next_chunk()) {
      EXPECT_LE(chunk->size(), largest_piece);
      sent += chunk->size();
    }
    EXPECT_EQ(sent, 3'000'000u);
  }
}

TEST(outgoing_transfer, keeps_items_of_32_bits_whole) {
  const x11_answer answer{atoms.atom, 32, std::make_shared<const std::string>(bytes_of({1, 2, 3}))};
  // A limit of 6 bytes is not a multiple of 4, so it is rounded down to one whole item. Cutting at
  // 6 would split the second item across two chunks.
  outgoing_transfer transfer(answer, 6);
  EXPECT_EQ(transfer.next_chunk()->size(), 4u);
  // Each call moves on by one chunk, so this second one yields the second item.
  EXPECT_EQ(items_of(std::string(*transfer.next_chunk())), (std::vector<std::uint32_t>{2}));
}

TEST(judge_read_attempt, reads_again_when_clipboard_changes_hands_or_refuses_what_it_listed) {
  constexpr auto answered = conversion::answered, refused = conversion::refused,
                 silent = conversion::unanswered;
  constexpr auto text = text_answer::received, not_text = text_answer::not_text,
                 all_refused = text_answer::refused, no_answer = text_answer::unanswered;
  // Names for true, so that the rows, which fill read_attempt by position, can be read. Members
  // left off the end of a row take their defaults, which is why most rows say nothing of an owner
  // gone or of a mark.
  constexpr bool listed = true, changed = true, gone = true;
  constexpr auto mark = mark_answer::received, no_mark = mark_answer::failed;
  const struct {
    const char* name;
    read_attempt attempt;
    // In the rows where the clipboard changed hands or its owner left, the verdict is read_again
    // whatever the answers were, even for a text received whole. Among the others, only a listed
    // text target that was then refused leads to it.
    read_verdict verdict;
  } cases[] = {
      {"text", {answered, listed, text, false}, read_verdict::text},
      // Another copy came while the text did (from the same window, or another): it is newer.
      {"text, then another copy", {answered, listed, text, changed}, read_verdict::read_again},
      {"text from an owner that refused TARGETS",
       {refused, false, text, false},
       read_verdict::text},
      // Two runs at once: the second one's TARGETS answered by the old owner, its text requests
      // refused by the first run, which owns CLIPBOARD from a time after theirs.
      {"listed targets refused by a new owner",
       {answered, listed, all_refused, changed},
       read_verdict::read_again},
      {"listed targets refused by the same window",
       {answered, listed, all_refused, false},
       read_verdict::read_again},
      {"no text target listed", {answered, false, all_refused, false}, read_verdict::no_text},
      {"no text target listed, then a new owner",
       {answered, false, all_refused, changed},
       read_verdict::read_again},
      {"everything refused, TARGETS too",
       {refused, false, all_refused, false},
       read_verdict::failed},
      {"everything refused by an owner gone meanwhile",
       {refused, false, all_refused, changed},
       read_verdict::read_again},
      {"TARGETS unanswered", {silent, false, all_refused, false}, read_verdict::failed},
      {"TARGETS unanswered by an owner gone meanwhile",
       {silent, false, all_refused, changed},
       read_verdict::read_again},
      {"text unanswered", {answered, listed, no_answer, false}, read_verdict::failed},
      {"answer not text", {answered, listed, not_text, false}, read_verdict::failed},
      {"transfer broken off by an owner gone meanwhile",
       {answered, listed, not_text, changed},
       read_verdict::read_again},
      // The owner exited while it was asked (a program that copies and quits at once): the
      // clipboard is nobody's now, or a newer owner's.
      {"TARGETS cut short by the owner leaving",
       {silent, false, all_refused, false, gone},
       read_verdict::read_again},
      {"text cut short by the owner leaving",
       {answered, listed, no_answer, false, gone},
       read_verdict::read_again},
      {"text with its mark", {answered, listed, text, false, false, mark}, read_verdict::text},
      // Written back without it, a secret would go into clipboard histories.
      {"text whose listed mark cannot be had",
       {answered, listed, text, false, false, no_mark},
       read_verdict::failed},
      {"mark cut short by the owner leaving",
       {answered, listed, text, false, gone, no_mark},
       read_verdict::read_again},
      {"mark refused by a new owner",
       {answered, listed, text, changed, false, no_mark},
       read_verdict::read_again},
  };
  for (const auto& each : cases) {
    // Attempts count from 1, so this is the first one, with others still to come as long as
    // x11_read_attempts is above 1.
    EXPECT_EQ(judge_read_attempt(each.attempt, 1), each.verdict) << each.name;
    // The last attempt gives up where another would read again.
    const read_verdict last =
        each.verdict == read_verdict::read_again ? read_verdict::failed : each.verdict;
    EXPECT_EQ(judge_read_attempt(each.attempt, x11_read_attempts), last) << each.name;
  }
}

TEST(text_encoding, converts_between_utf8_and_latin1) {
  const struct {
    // Pairs that lose nothing either way, as each character is below U+0100: C3 BF and FF are the
    // same letter, and so are C2 A0 and A0 the same space.
    std::string utf8, latin1;
  } both_ways[] = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9 \xC3\xBF\xC2\xA0", "caf\xE9 \xFF\xA0"},
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(latin1_from_utf8(c.utf8), c.latin1);
    EXPECT_EQ(utf8_from_latin1(c.latin1), c.utf8);
  }
  const struct {
    // Checked in one direction only, since a question mark cannot be turned back. A well-formed
    // character outside Latin-1 gives one mark, while the overlong and surrogate forms give one
    // for each byte. The NUL needs its length spelled out, or the string would end before it.
    std::string utf8, latin1;
  } to_latin1[] = {
      {"\xE6\x97\xA5x", "?x"},    // outside Latin-1
      {"\xF0\x9F\x98\x80", "?"},  // four bytes
      {"\xC3", "?"},              // cut short
      {"\xC0\xAF", "??"},         // overlong
      {"\xED\xA0\x80", "???"},    // surrogate
      {"\x80x", "?x"},            // stray continuation
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : to_latin1) EXPECT_EQ(latin1_from_utf8(c.utf8), c.latin1);
}

// The decoding linked here, and the plug-in the program opens for it.
TEST(text_encoding, decodes_compound_text) {
  const auto* plugin = static_cast<const x11_text_plugin*>(
      plugin_symbol(CLIPTIDY_TEST_X11_TEXT_PLUGIN, x11_text_plugin_symbol));
  // The cast above checks nothing, so these two have to stop the test: a null pointer must not be
  // read, and the table's function may only be called once the version shows that both sides agree
  // on its layout.
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(plugin->version, x11_text_plugin::current_version);
  const struct {
    // Until an escape chooses another set, bytes from A0 up are Latin-1, so a lone E9 is an
    // accented letter. An unknown set for the upper half leaves the lower one alone: "a" followed
    // by E1 gives "a?". The literal after 9B is split because a hex escape would otherwise swallow
    // the digit 1.
    std::string compound, utf8;
  } cases[] = {
      {"caf\xE9", "café"},
      {"a\x1B%G\xE6\x97\xA5\x1B%@\xE9", "a日é"},  // a UTF-8 segment
      {"a\x1B%G\xE6\x97\x1B%@b", "a?b"},          // cut short inside it
      // As Xlib writes it in a UTF-8 locale: JIS X 0208 in GL, then ASCII again.
      {"a\x1B$(B%+%JF|K\\\x1B(B z", "aカナ日本 z"},
      {"\x1B$)B\xC6\xFC\xCB\xDC", "日本"},               // JIS X 0208 in GR
      {"\x1B$)A\xD6\xD0\x1B$)C\xC7\xD1", "中한"},        // GB 2312, KS C 5601
      {"\x1B)I\xB6\xC5\x1B-A\xE9", "ｶﾅé"},               // JIS X 0201 Katakana, then Latin-1
      {"\x1B-L\xB4\xD6 \x1B-F\xD9\x1B-A\xE1", "Дж Ωá"},  // Cyrillic, Greek, Latin-1
      {"\x1B$(BF|\nK\\", "日\n本"},                      // a line end inside a double-byte run
      {"\x1B$)B\xA0\xA1\x1B(B", "??"},                   // not in the set
      {"\x1B-Qa\xE1", "a?"},                             // a set this program does not know
      {"\x9B"
       "1]x\x9B]",
       "x"},            // direction controls
      {"x\x1B(", "x"},  // cut-off escape
  };
  for (const auto& c : cases) {
    // The same input goes through the linked function and the plug-in's, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(utf8_from_compound_text(c.compound), c.utf8) << c.compound;
    EXPECT_EQ(plugin->utf8_from_compound_text(c.compound), c.utf8) << c.compound;
  }
}

TEST(byte_text_format, reads_up_to_the_first_nul_from_a_block_or_bytes_handed_over) {
  const byte_text_format format(1);
  const struct {
    // Blocks with a NUL are built with their length, since a plain literal would already be cut at
    // the first one. What follows that NUL is ignored: the six bytes of "ab", NUL, "cd", NUL read
    // as "ab".
    std::string block, text;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {std::string("abc\0", 4), "abc"},
      {std::string("ab\0cd\0", 6), "ab"},
      {std::string("\0", 1), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format.decode(std::as_bytes(std::span(c.block))), c.text);
    EXPECT_EQ(format.decode_owned(std::string(c.block)), c.text);
  }
}

TEST(lf_text_format, writes_lf_line_ends_and_reads_back_crlf) {
  const lf_text_format format(2);
  const struct {
    // Always ends in one NUL, so the empty text still takes a block of 1 byte. Only a CR directly
    // before an LF is dropped: the last row has 7 characters, loses one of its two CRs before the
    // LF, keeps the others, and is 7 bytes again with the NUL.
    std::string text, block;
  } cases[] = {
      {"", std::string("\0", 1)},
      {"a\r\nb\r\n", std::string("a\nb\n\0", 5)},
      {"\xC3\xA9\r\n", std::string("\xC3\xA9\n\0", 4)},
      {"\ra\r\r\nb\r", std::string("\ra\r\nb\r\0", 7)},
  };
  for (const auto& c : cases) {
    // Must hold before encode runs, as the buffer is made to this size and encode writes into it.
    ASSERT_EQ(format.block_size(c.text), c.block.size());
    // Filled with a letter rather than zeros, so that a closing NUL which encode failed to write
    // shows up as a difference.
    std::string block(c.block.size(), 'x');
    format.encode(c.text, std::as_writable_bytes(std::span(block)));
    EXPECT_EQ(block, c.block);
    // Reading puts a CR before each LF, even where one already stands there. That is what brings
    // back the two CRs in the last row.
    EXPECT_EQ(format.decode(std::as_bytes(std::span(block))), c.text);
  }
}

// The block is written eight bytes a step up to each CR: line ends at every place in a step, at
// the text's end and in runs, against the plain way.
TEST(lf_text_format, writes_what_dropping_each_cr_before_an_lf_writes) {
  const lf_text_format format(2);
  // A fixed seed gives the same texts on each run, so the round number in a failure message is
  // enough to find the text again.
  std::mt19937 random(11);
  // The order matters: even rounds draw from the first three only, which makes line ends and runs
  // of CR frequent, while odd rounds add a byte above ASCII and a NUL.
  const char bytes[] = {'\r', '\n', 'a', '\xC3', '\0'};
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 0 to 39, which covers the empty text, texts shorter than one step of eight
    // bytes, and texts with up to seven bytes left over after the last full step.
    std::string text(random() % 40, ' ');
    for (char& c : text) c = bytes[random() % (round % 2 == 0 ? 3 : std::size(bytes))];
    std::string expected;
    // Looks at one character and its successor. The bound is tested before the successor is read,
    // so a CR at the very end is kept, and of two CRs before an LF only the second is dropped.
    for (std::size_t k = 0; k < text.size(); ++k)
      if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) expected += text[k];
    expected += '\0';
    ASSERT_EQ(format.block_size(text), expected.size()) << round;
    std::string block(expected.size(), 'x');
    format.encode(text, std::as_writable_bytes(std::span(block)));
    ASSERT_EQ(block, expected) << round;
  }
}

}  // namespace
}  // namespace cliptidy
