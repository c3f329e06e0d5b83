// The X11 selection logic fed what a hostile peer may send. One bit of the input picks the side:
// - reading: a fake owner's properties, one after another, go to incoming_text, which must end
//   in time, give the chunks back byte for byte when they are well-formed UTF8_STRING, and hold
//   memory in proportion to the bytes fed, whatever size an INCR announcement claims;
// - serving: a request for any target, MULTIPLE with any pairs, goes to reply_to, whose answers
//   must be well-formed and whose refusals name None, and each answer goes out in INCR chunks
//   that must add up to it exactly and end with one empty chunk.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/received_bytes.h"
#include "platform/x11/x11_incoming_text.h"
#include "platform/x11/x11_outgoing_transfer.h"
#include "platform/x11/x11_selection_request.h"
#include "platform/x11/x11_text_encoding.h"

namespace {

using namespace cliptidy;

// Atom numbers as a server might give them; the predefined ones keep their protocol values.
x11_atoms fuzz_atoms() {
  x11_atoms atoms;
  x11_atom next = 100;
  for (x11_atom* interned :
       {&atoms.clipboard, &atoms.clipboard_manager, &atoms.targets, &atoms.multiple,
        &atoms.timestamp, &atoms.save_targets, &atoms.incr, &atoms.atom_pair, &atoms.null,
        &atoms.utf8_string, &atoms.text_plain_utf8, &atoms.text, &atoms.compound_text,
        &atoms.transfer_property, &atoms.time_property})
    *interned = next++;
  return atoms;
}
const x11_atoms atoms = fuzz_atoms();

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Every atom the program knows, None, or any number at all.
x11_atom any_atom(FuzzedDataProvider& input) {
  const x11_atom known[] = {x11_none,           atoms.string,        atoms.atom,
                            atoms.integer,      atoms.clipboard,     atoms.clipboard_manager,
                            atoms.targets,      atoms.multiple,      atoms.timestamp,
                            atoms.save_targets, atoms.incr,          atoms.atom_pair,
                            atoms.null,         atoms.utf8_string,   atoms.text_plain_utf8,
                            atoms.text,         atoms.compound_text, atoms.transfer_property,
                            atoms.time_property};
  const auto pick = input.ConsumeIntegralInRange<std::size_t>(0, std::size(known));
  return pick < std::size(known) ? known[pick] : input.ConsumeIntegral<x11_atom>();
}

// The largest block allocated on this thread while the hook is armed: the sanitizers call it for
// every allocation.
thread_local std::size_t largest_allocation = 0;
thread_local bool hook_armed = false;
void note_allocation(const volatile void*, std::size_t size) {
  if (hook_armed) largest_allocation = std::max(largest_allocation, size);
}
void note_free(const volatile void*) {}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free);
// ICU sets up its cache of converters on the first conversion, once per process: memory no answer
// holds.
const std::string converters_loaded = utf8_from_compound_text("\x1B$)B\xC6\xFC");

// The most an answer may hold per byte fed: twice for the doubling buffer, twice again for
// Latin-1 that becomes UTF-8; plus room for small fixed allocations. An answer in pieces may also
// have room reserved ahead for the rest, in proportion to what came, up to a fixed limit.
constexpr std::size_t memory_per_byte_fed = 4;
constexpr std::size_t fixed_memory = 4096;

template <class Step>
auto measured(std::size_t fed, Step step) {
  hook_armed = true;
  auto result = step();
  hook_armed = false;
  const std::size_t room_ahead = std::min(received_room_limit, received_room_per_byte * fed);
  if (largest_allocation > std::max(memory_per_byte_fed * fed, room_ahead) + fixed_memory)
    fail("memory out of proportion to the bytes fed");
  return result;
}

x11_property any_property(FuzzedDataProvider& input, std::string& bytes) {
  if (input.ConsumeBool()) {
    // An INCR announcement of any size.
    const std::uint32_t size = input.ConsumeIntegral<std::uint32_t>();
    bytes.assign(reinterpret_cast<const char*>(&size), sizeof size);
    return {atoms.incr, 32, bytes};
  }
  // Mostly UTF8_STRING of format 8, so that well-formed answers of several chunks come often.
  const std::uint8_t formats[] = {8, 16, 32, 0, input.ConsumeIntegral<std::uint8_t>()};
  const x11_atom type = input.ConsumeBool() ? atoms.utf8_string : any_atom(input);
  const std::uint8_t format = input.ConsumeBool() ? 8 : input.PickValueInArray(formats);
  bytes = input.ConsumeRandomLengthString(input.remaining_bytes());
  return {type, format, bytes};
}

void read_from_fake_owner(FuzzedDataProvider& input) {
  using state = incoming_text::state;
  incoming_text answer(atoms);
  std::string chunks;
  bool incremental = false;
  bool well_formed = true;  // so far, UTF8_STRING of format 8 in one property or INCR chunks
  std::size_t fed = 0;
  state reached = state::more_to_come;
  largest_allocation = 0;
  for (bool first = true; input.remaining_bytes() > 0; first = false) {
    std::string bytes;
    const x11_property property = any_property(input, bytes);
    fed += bytes.size();
    const state previous = reached;
    reached = measured(fed, [&] { return answer.take(property); });
    if (previous != state::more_to_come) {
      if (reached != previous) fail("a finished answer changed");
      continue;
    }
    if (first && property.type == atoms.incr) {
      incremental = true;
      continue;
    }
    const bool end = incremental && bytes.empty() && property.type != x11_none;
    if (!end) {
      well_formed = well_formed && property.type == atoms.utf8_string && property.format == 8;
      chunks += bytes;
    }
    const state expected = !incremental || end ? state::complete : state::more_to_come;
    if (well_formed && reached != expected)
      fail("a well-formed answer ended at the wrong property");
  }
  const std::string text = measured(fed, [&] { return answer.take_text(); });
  if (reached == state::complete && well_formed && text != chunks)
    fail("the text is not the chunks sent");
}

// What a target converts to: nothing when the program does not know it.
void check_answer(const x11_answer& answer, x11_atom target, const x11_offered_text& offered) {
  if (answer.type == x11_none || answer.bytes == nullptr) fail("an answer without type or bytes");
  if (answer.format != 8 && answer.format != 32) fail("an answer of another format");
  if (answer.bytes->size() % (answer.format / 8) != 0) fail("an answer of partial items");
  if ((target == atoms.utf8_string || target == atoms.text_plain_utf8) &&
      *answer.bytes != *offered.utf8)
    fail("the UTF-8 answer is not the text");
  if ((target == atoms.string || target == atoms.text) && *answer.bytes != *offered.latin1())
    fail("the Latin-1 answer is not the text");
}

bool known_target(x11_atom target) {
  for (const x11_atom known : {atoms.targets, atoms.timestamp, atoms.save_targets,
                               atoms.utf8_string, atoms.text_plain_utf8, atoms.string, atoms.text})
    if (target == known) return true;
  return false;
}

// Sends an answer in chunks of any size, as to a requestor that takes every one.
void check_transfer(const x11_answer& answer, FuzzedDataProvider& input) {
  const auto chunk_size = input.ConsumeIntegralInRange<std::size_t>(0, std::size_t{1} << 20);
  const auto largest_property = input.ConsumeIntegralInRange<std::size_t>(0, std::size_t{1} << 20);
  if (needs_incremental_transfer(answer, largest_property) !=
      (answer.bytes->size() > largest_property))
    fail("INCR chosen for the wrong size");
  outgoing_transfer transfer(answer, chunk_size);
  if (transfer.announced_size() !=
      std::min<std::size_t>(answer.bytes->size(), std::numeric_limits<std::uint32_t>::max()))
    fail("a wrong size announced");
  const std::size_t item = answer.format / 8;
  std::string sent;
  for (;;) {
    const auto chunk = transfer.next_chunk();
    if (!chunk) fail("the transfer ended without an empty chunk");
    if (chunk->empty()) break;
    if (chunk->size() % item != 0 || chunk->size() > std::max(chunk_size, item))
      fail("a chunk of partial items or over its size");
    sent += *chunk;
  }
  if (transfer.next_chunk()) fail("a chunk after the empty one");
  if (sent != *answer.bytes) fail("the chunks are not the answer");
}

void serve_fake_requestor(FuzzedDataProvider& input) {
  // Any text, empty or made large by repeating it.
  const auto repeats = input.ConsumeIntegralInRange<std::size_t>(0, 1024);
  const std::string piece = input.ConsumeRandomLengthString(256);
  std::string text;
  for (std::size_t i = 0; i < repeats; ++i) text += piece;
  const x11_offered_text offered(text, input.ConsumeIntegral<x11_time>());
  const bool owner = input.ConsumeBool();

  x11_selection_request request;
  request.requestor = input.ConsumeIntegral<x11_window>();
  request.selection = input.ConsumeBool() ? atoms.clipboard : any_atom(input);
  request.target = any_atom(input);
  request.property = any_atom(input);
  request.time = input.ConsumeBool() ? x11_current_time : input.ConsumeIntegral<x11_time>();
  std::vector<x11_atom> pairs(input.ConsumeIntegralInRange<std::size_t>(0, 9));
  for (x11_atom& atom : pairs) atom = any_atom(input);

  const x11_reply reply = reply_to(request, owner ? &offered : nullptr, pairs, atoms);
  if (reply.notify_property == x11_none) {
    if (!reply.writes.empty()) fail("a refused request wrote properties");
  } else if (request.target == atoms.multiple) {
    // Each convertible pair is written, then the pairs go back with None for the others.
    if (reply.notify_property != request.property || reply.writes.empty())
      fail("MULTIPLE answered on the wrong property");
    std::vector<x11_atom> expected(pairs.begin(), pairs.begin() + pairs.size() / 2 * 2);
    std::size_t written = 0;
    for (std::size_t i = 0; i < expected.size(); i += 2) {
      if (!known_target(expected[i]) || expected[i + 1] == x11_none) {
        expected[i + 1] = x11_none;
        continue;
      }
      if (written + 1 >= reply.writes.size() || reply.writes[written].property != expected[i + 1])
        fail("a MULTIPLE pair not written to its property");
      check_answer(reply.writes[written++].answer, expected[i], offered);
    }
    const x11_property_write& back = reply.writes.back();
    if (written + 1 != reply.writes.size() || back.property != request.property ||
        back.answer.type != atoms.atom_pair || back.answer.format != 32 ||
        back.answer.bytes->size() != expected.size() * sizeof(x11_atom) ||
        (!expected.empty() &&
         std::memcmp(back.answer.bytes->data(), expected.data(), back.answer.bytes->size()) != 0))
      fail("the MULTIPLE pairs are not written back as converted");
  } else {
    if (!known_target(request.target)) fail("an unknown target answered");
    const x11_atom property = request.property == x11_none ? request.target : request.property;
    if (reply.notify_property != property || reply.writes.size() != 1 ||
        reply.writes[0].property != property)
      fail("an answer on the wrong property");
    check_answer(reply.writes[0].answer, request.target, offered);
  }
  // A request of the current time for CLIPBOARD, while the program owns it, is answered when it
  // can be.
  const bool convertible = request.target == atoms.multiple ? request.property != x11_none
                                                            : known_target(request.target);
  if (owner && request.selection == atoms.clipboard && request.time == x11_current_time &&
      convertible != (reply.notify_property != x11_none))
    fail("a convertible request refused");

  const x11_atom target = any_atom(input);
  const auto answer = answer_target(target, offered, atoms);
  if ((answer != nullptr) != known_target(target)) fail("answer_target on an unknown target");
  if (answer != nullptr) check_answer(*answer, target, offered);
  for (const x11_property_write& write : reply.writes) check_transfer(write.answer, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (hooks_installed == 0) fail("no allocation hook");
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool())
    read_from_fake_owner(input);
  else
    serve_fake_requestor(input);
  return 0;
}
