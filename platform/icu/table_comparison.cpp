#include "platform/icu/table_comparison.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace cliptidy {
namespace {

// Each thread's key buffers, kept between calls.
thread_local std::basic_string<std::uint8_t> first_key, second_key;

void write_key(const plain_ascii_keys& keys, std::string_view line,
               std::basic_string<std::uint8_t>& out) {
  out.resize(keys.write(line, nullptr, 0));
  keys.write(line, out.data(), out.size());
}

}  // namespace

table_comparison::table_comparison(ascii_order order, std::function<const comparison&()> icu)
    : order_(std::move(order)), load_icu_(std::move(icu)) {}

const comparison& table_comparison::icu() const {
  std::call_once(loaded_, [this] { icu_ = &load_icu_(); });
  return *icu_;
}

int table_comparison::compare(std::string_view a, std::string_view b) const {
  if (!written(a) || !written(b)) return icu().compare(a, b);
  write_key(order_.keys, a, first_key);
  write_key(order_.keys, b, second_key);
  // Each key ends with its only zero byte, so one is never a proper prefix of the other.
  const int order = std::memcmp(first_key.data(), second_key.data(),
                                std::min(first_key.size(), second_key.size()));
  return order != 0 ? order
                    : static_cast<int>(first_key.size() > second_key.size()) -
                          static_cast<int>(first_key.size() < second_key.size());
}

std::size_t table_comparison::sort_key(std::string_view line, std::uint8_t* out,
                                       std::size_t capacity) const {
  if (written(line)) return order_.keys.write(line, out, capacity);
  return icu().sort_key(line, out, capacity);
}

}  // namespace cliptidy
