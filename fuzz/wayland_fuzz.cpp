// The Wayland selection logic fed what a compositor and a hostile owner may send: any sequence of
// data_offer, offer, selection and primary_selection events over a few offer objects, with the
// bytes of a read and the program's own claims arriving in between. It must never name an offer
// it was not told of as the selection, hand back each offer exactly once for destruction, read
// only offers that hold text, take the selection announced last before a claim's answer as the
// program's own, and call a read cut short exactly when another program's selection (not a
// cleared one, not the program's own) came during it. The Latin-1 of STRING
// must round-trip through UTF-8 byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/wayland/wayland_selection.h"
#include "platform/wayland/wayland_text_types.h"

namespace {

using namespace cliptidy;

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

const char objects[6] = {};

std::string any_type(FuzzedDataProvider& input) {
  const char* known[] = {
      "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING", "image/png"};
  const auto pick = input.ConsumeIntegralInRange<std::size_t>(0, std::size(known));
  return pick < std::size(known) ? known[pick] : input.ConsumeRandomLengthString(32);
}

void check_latin1(const std::string& latin1) {
  const std::string utf8 = utf8_from_type("STRING", latin1);
  if (latin1_text(utf8) != latin1) fail("STRING does not round-trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    check_latin1(input.ConsumeRemainingBytesAsString());
    return 0;
  }
  selection_state state;
  std::set<offer_key> live;  // introduced and not yet handed back
  std::unique_ptr<selection_read> read;
  // For each selection event in order: whether it was another program's copy, as far as known.
  std::vector<bool> copies;
  std::size_t read_at = 0;
  std::size_t claim_at = 0;
  std::size_t own_at = 0;  // one past the program's own selection event; 0 for none
  const auto handed_back = [&](const std::vector<offer_key>& offers) {
    for (const offer_key offer : offers)
      if (live.erase(offer) != 1) fail("an offer handed back twice or never introduced");
  };
  while (input.remaining_bytes() > 0) {
    const offer_key offer = &objects[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
    switch (input.ConsumeIntegralInRange(0, 8)) {
      case 0:
        // The compositor names a new object only once the old one was destroyed.
        if (!live.contains(offer)) {
          state.offer_introduced(offer);
          live.insert(offer);
        }
        break;
      case 1:
        state.type_offered(offer, any_type(input));
        break;
      case 2:
        state.selection_changed(input.ConsumeBool() ? offer : nullptr);
        copies.push_back(state.current() != nullptr);
        handed_back(state.take_stale());
        break;
      case 3:
        if (state.forget(offer)) handed_back({offer});
        break;
      case 4: {
        const selection_read::plan plan = selection_read::plan_for(state);
        const bool has_text = text_type_to_read(state.current_types()).has_value();
        if ((plan == selection_read::plan::empty) != (state.current() == nullptr))
          fail("empty plan for a selection, or none for no selection");
        if (plan != selection_read::plan::empty &&
            (plan == selection_read::plan::receive) != has_text)
          fail("reads an offer without text, or leaves one with text");
        if (plan == selection_read::plan::receive) {
          read = std::make_unique<selection_read>(state);
          read_at = copies.size();
        }
        break;
      }
      case 5:
        if (read != nullptr) read->append(input.ConsumeRandomLengthString(64));
        break;
      case 6:
        if (read != nullptr &&
            read->cut_short(state) !=
                std::any_of(copies.begin() + static_cast<std::ptrdiff_t>(read_at), copies.end(),
                            [](bool copy) { return copy; }))
          fail("cut short without another's copy, or not cut short with one");
        break;
      case 7:
        state.claim_sent();
        claim_at = copies.size();
        break;
      case 8:
        state.claim_confirmed();
        if (copies.size() != claim_at && state.current() != nullptr) {
          copies.back() = false;
          own_at = copies.size();
        }
        break;
    }
    if (state.current_is_own() !=
        (state.current() != nullptr && own_at == copies.size() && own_at != 0))
      fail("the program's own selection misnamed");
    if (state.current() != nullptr && !live.contains(state.current()))
      fail("the selection is an offer never introduced");
  }
  handed_back(state.take_all());
  if (!live.empty()) fail("an offer never handed back");
  return 0;
}
