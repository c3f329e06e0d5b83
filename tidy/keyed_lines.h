#pragma once

// Lines stood for by their sort keys, and the radix sort on the keys: the order's way to the
// partition sort's result when that sort goes too deep, through the classes of equal lines and
// their ranks.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "tidy/comparison.h"
#include "tidy/key_store.h"
#include "tidy/line_list.h"
#include "tidy/parallel.h"
#include "tidy/ranked_lines.h"

namespace cliptidy {

// The keys are computed once each, by ranges of lines on several threads. The first eight key
// bytes sit in the entry with the line's index, and the rest in a store: most comparisons touch
// no other memory, and no key byte is kept twice. Lines whose keys are equal are compared as
// lines, unless both keys are whole.
class keyed_lines {
 public:
  // The list's lines stay as they are until put_in_order, for comparing lines whose keys are
  // equal. Raises key_store::full when the keys would not fit in the store.
  keyed_lines(const TStringList& list, const comparison& compare, const parallelism& threads,
              std::size_t store_chunks = key_store_chunks);

  // For the partition sort.
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    return compare(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  // The first exchanges of a partition of the range lo..hi around the line at p, those the
  // partition sort's scans would make, found in blocks with most comparisons made without a
  // branch; leaves i, j and p where the scans go on from.
  void exchange_ahead(std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t& p, std::ptrdiff_t& i,
                      std::ptrdiff_t& j);

  // Sorts the lines by key, lines whose keys are equal by the comparison, with a most significant
  // digit radix sort on the key bytes; a range long enough goes to another thread.
  void sort(const parallelism& threads);
  // Once sorted: marks where each class of lines that compare equal starts, a bit a line, and
  // returns whether some class holds lines that differ in bytes (case variants, canonical
  // equivalents).
  bool mark_classes(std::vector<std::uint64_t>& starts, const parallelism& threads) const;
  // Once sorted and marked: the lines in sorted order with their classes, for the partition sort
  // to be replayed on their ranks. Gives the keys back and hands the entries' memory on.
  ranked_lines rank(std::vector<std::uint64_t> starts, const parallelism& threads);
  // Once sorted: the list's lines in that order.
  void put_in_order(TStringList& list, const parallelism& threads);

 private:
  struct entry {
    std::uint64_t first;  // the first eight key bytes, zero past the key's end
    std::uint32_t line;   // the line's index, marked when its key is whole
    key_store::ref rest;  // the key bytes after the first eight, when there are any
  };

  void radix_sort(entry* a, std::size_t n, std::size_t depth, thread_group& helpers,
                  std::size_t min_lines) const;
  void sort_ties(entry* a, std::size_t n) const;
  // Key byte depth of an entry whose key has not ended before it.
  unsigned key_byte(const entry& e, std::size_t depth) const {
    return depth < 8 ? static_cast<unsigned>(e.first >> (56 - 8 * depth)) & 0xFFu
                     : keys_.at(e.rest)[depth - 8];
  }
  // Lines whose keys are equal: two whole keys settle it, else the lines' bytes, then the
  // comparison.
  int compare_lines(const entry& a, const entry& b) const {
    if (is_whole(a) && is_whole(b)) return 0;
    const std::string_view x = line_of(a), y = line_of(b);
    return x == y ? 0 : compare_.compare(x, y);
  }
  std::string_view line_of(const entry& e) const { return list_.get(index_of(e)); }

  // The key order, lines whose keys are equal by the comparison.
  int compare(const entry& a, const entry& b) const {
    if (a.first != b.first) return a.first < b.first ? -1 : 1;
    if (const int keys = compare_rest(a, b); keys != 0) return keys;
    return compare_lines(a, b);
  }
  // Keys whose first eight bytes are equal, compared bytewise on.
  int compare_rest(const entry& a, const entry& b) const {
    // A zero byte in the first eight is the end of both keys.
    if (zero_bytes(a.first) != 0) return 0;
    const std::uint8_t *p = keys_.at(a.rest), *q = keys_.at(b.rest);
    for (std::size_t at = 0;; at += 8) {
      const std::uint64_t x = word(p + at), y = word(q + at), zeros = zero_bytes(x);
      const int end = zeros != 0 ? std::countl_zero(zeros) / 8 : 8;
      if (x != y) return end < std::countl_zero(x ^ y) / 8 ? 0 : (x < y ? -1 : 1);
      if (zeros != 0) return 0;
    }
  }

  // A non-empty line's index is below 2^31, as the text is below 4 GiB and such a line takes two
  // bytes of it with its line end, so the high bit is free to mark a whole key.
  static constexpr std::uint32_t whole_mark = 0x80000000u;
  static bool is_whole(const entry& e) { return (e.line & whole_mark) != 0; }
  // The tidying pass drops empty lines first; a list of more lines than that leaves the order to
  // the comparison.
  static std::size_t indexable(std::size_t count) {
    if (count > whole_mark) throw key_store::full{};
    return count;
  }
  // The count of the list's lines, once the comparison is prepared for them: what it keeps from
  // then on is made before the entries and the keys, not between them, where it would split the
  // memory they give back and leave the joined result to take new pages.
  static std::size_t prepared_count(const TStringList& list, const comparison& compare);
  static std::size_t index_of(const entry& e) { return e.line & ~whole_mark; }

  // Eight bytes from at, big-endian, so integer order is byte order. Past a key's end they are
  // the zeros or the next record the store put there, which the comparison never counts.
  static std::uint64_t word(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return __builtin_bswap64(value);
  }
  // The high bit of every zero byte, and no other.
  static std::uint64_t zero_bytes(std::uint64_t v) {
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((v & lows) + lows) | v | lows);
  }

  static_assert(sizeof(entry) == ranked_lines::room_per_line);

  const TStringList& list_;
  const comparison& compare_;
  std::size_t count_;
  // Taken just before the entries' room and given back once it is taken: the small blocks the
  // threads ask for while the keys are written then come from here, below the entries, and not
  // from among the keys' blocks, where each would keep what the order gives back in pieces too
  // small for the joined result, which would take new pages instead.
  static constexpr std::size_t small_room_bytes = std::size_t{32} << 10;
  std::unique_ptr<std::byte[]> small_room_;
  std::unique_ptr<std::byte[]> room_;  // the entries', handed on to the ranks
  entry* entries_;
  key_store keys_;
};

}  // namespace cliptidy
