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
// bytes sit in the entry and the rest, after the line's place, in a store: most comparisons touch
// no other memory, and no key byte is kept twice. Lines whose keys are equal are compared as
// lines, unless both keys are whole.
class keyed_lines {
 public:
  // Takes the list's lines: its text stays, for comparing lines whose keys are equal.
  keyed_lines(TStringList& list, const comparison& compare, const parallelism& threads);

  // For the partition sort.
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    return compare(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }

  // Sorts the lines by key, lines whose keys are equal by the comparison, with a most significant
  // digit radix sort on the key bytes; a range long enough goes to another thread.
  void sort(const parallelism& threads);
  // Once sorted: marks where each class of lines that compare equal starts, and returns whether
  // some class holds lines that differ in bytes (case variants, canonical equivalents).
  bool mark_classes(std::vector<std::uint8_t>& starts, const parallelism& threads) const;
  // Once sorted and marked: each line's class rank, the classes numbered in sorted order, at its
  // index in the list, for the partition sort to be replayed on. Gives the entries back.
  ranked_lines rank(const TStringList& list, const std::vector<std::uint8_t>& starts,
                    const parallelism& threads);
  // Once sorted: the lines in order, each from the place kept with its key.
  void put_in_order(TStringList& list, const parallelism& threads);

 private:
  struct entry {
    std::uint64_t first;       // the first eight key bytes, zero past the key's end
    const std::uint8_t* rest;  // the bytes after those
  };

  void give_back_keys(const parallelism& threads);
  void radix_sort(entry* a, std::size_t n, std::size_t depth, thread_group& helpers,
                  std::size_t min_lines) const;
  void sort_ties(entry* a, std::size_t n) const;
  // Lines whose keys are equal: two whole keys settle it, else the lines' bytes, then the
  // comparison.
  int compare_lines(const entry& a, const entry& b) const {
    const TStringList::span p = stored_place(a.rest), q = stored_place(b.rest);
    if (is_whole(p) && is_whole(q)) return 0;
    const std::string_view x = list_.get(unmarked(p)), y = list_.get(unmarked(q));
    return x == y ? 0 : compare_.compare(x, y);
  }
  std::string_view line_of(const entry& e) const {
    return list_.get(unmarked(stored_place(e.rest)));
  }

  // The key order, lines whose keys are equal by the comparison.
  int compare(const entry& a, const entry& b) const {
    if (a.first != b.first) return a.first < b.first ? -1 : 1;
    if (const int keys = compare_rest(a, b); keys != 0) return keys;
    return compare_lines(a, b);
  }
  // Keys whose first eight bytes are equal, compared bytewise on.
  static int compare_rest(const entry& a, const entry& b) {
    // A zero byte in the first eight is the end of both keys.
    if (zero_bytes(a.first) != 0) return 0;
    for (std::size_t at = 0;; at += 8) {
      const std::uint64_t x = word(a.rest + at), y = word(b.rest + at), zeros = zero_bytes(x);
      const int end = zeros != 0 ? std::countl_zero(zeros) / 8 : 8;
      if (x != y) return end < std::countl_zero(x ^ y) / 8 ? 0 : (x < y ? -1 : 1);
      if (zeros != 0) return 0;
    }
  }

  // The place of a line as the store keeps it, just before its key's rest: marked when the key is
  // whole by setting the high bits of both offset and size, which no real place has, as the two
  // add up to less than 4 GiB. A line from 2 GiB on in the text goes unmarked.
  static constexpr std::uint32_t high_bit = 0x80000000u;
  static TStringList::span stored_place(TStringList::span line, bool whole) {
    if (!whole || line.offset >= high_bit || line.size >= high_bit) return line;
    return {line.offset | high_bit, line.size | high_bit};
  }
  static TStringList::span stored_place(const std::uint8_t* rest) {
    TStringList::span line;
    std::memcpy(&line, rest - sizeof line, sizeof line);
    return line;
  }
  static bool is_whole(TStringList::span stored) {
    return (stored.offset & stored.size & high_bit) != 0;
  }
  static TStringList::span unmarked(TStringList::span stored) {
    if (!is_whole(stored)) return stored;
    return {stored.offset & ~high_bit, stored.size & ~high_bit};
  }

  // Eight bytes from at, big-endian, so integer order is byte order. Past a key's end they are
  // the zeros and the next place the store put there, which the comparison never counts.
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

  const TStringList& list_;
  const comparison& compare_;
  std::size_t count_;
  std::unique_ptr<entry[]> entries_;
  std::vector<key_store> stores_;
};

}  // namespace cliptidy
