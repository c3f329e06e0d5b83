#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tidy/parallel.h"

namespace cliptidy {

// The line list: lines indexed from 0, not ordering itself, repeats allowed. It keeps the text it
// was filled from and each line is a span of that text, so filling and trimming copy no bytes and
// a line costs eight bytes.
class TStringList {
 public:
  // Where a line lies in the text: eight bytes that stand for it anywhere the list is at hand.
  struct span {
    std::uint32_t offset;
    std::uint32_t size;
  };

  // Splits text into lines: CR LF, lone LF and lone CR each end a line, NUL ends the text.
  // Replaces any lines already there. Raises EOutOfMemory for a text of 4 GiB or more. A long
  // text is split in ranges that each start a line, one per thread.
  void fill(std::string text, const parallelism& threads = {});
  std::size_t count() const { return lines_.size(); }
  std::string_view get(std::size_t i) const { return get(lines_[i]); }
  std::string_view get(span line) const { return {source_.data() + line.offset, line.size}; }
  span place(std::size_t i) const { return lines_[i]; }
  // line is a part of a line of this list, such as the line trimmed.
  void replace(std::size_t i, std::string_view line) {
    lines_[i] = {static_cast<std::uint32_t>(line.data() - source_.data()),
                 static_cast<std::uint32_t>(line.size())};
  }
  // Drops every line from index n on.
  void truncate(std::size_t n) { lines_.resize(n); }
  // Makes line k the place place_of(k) gives, a place taken from this list, for every line.
  template <class Place>
  void assign(Place place_of, const parallelism& threads = {}) {
    for_each_range(lines_.size(), threads.parts(lines_.size()),
                   [&](std::size_t, std::size_t first, std::size_t last) {
                     for (std::size_t k = first; k < last; ++k) lines_[k] = place_of(k);
                   });
  }
  // Rearranges the lines: line k becomes the one at index_of(k), for every index once.
  template <class Index>
  void rearrange(Index index_of, const parallelism& threads = {}) {
    span_vector moved(lines_.size());
    for_each_range(moved.size(), threads.parts(moved.size()),
                   [&](std::size_t, std::size_t first, std::size_t last) {
                     for (std::size_t k = first; k < last; ++k) moved[k] = lines_[index_of(k)];
                   });
    lines_.swap(moved);
  }
  void exchange(std::size_t i, std::size_t j) { std::swap(lines_[i], lines_[j]); }
  // Bytes in the text the lines are taken from.
  std::size_t text_size() const { return source_.size(); }
  // Every line followed by CR LF, a line byte-equal to the one before it left out when
  // drop_repeats is set.
  std::string text(bool drop_repeats = false, const parallelism& threads = {}) const;
  // Gives back the memory of the text and the lines.
  void clear() {
    std::string().swap(source_);
    span_vector().swap(lines_);
  }

 private:
  // Grows a vector without writing its new elements: fill and rearrange write every one of them, by
  // ranges on several threads, so zeroing them first would only touch the memory once more.
  template <class T>
  struct uninitialized_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = uninitialized_allocator<U>;
    };
    template <class U>
    void construct(U* at) noexcept {
      ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  };
  using span_vector = std::vector<span, uninitialized_allocator<span>>;

  std::string source_;
  span_vector lines_;
};

}  // namespace cliptidy
