#include "tidy/key_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cliptidy {
namespace {

std::vector<std::uint8_t> record(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>(seed + k * 7 + 1);
  return bytes;
}

// Records of every size, a short one after another across many blocks, one longer than a chunk,
// and empty ones, each read back from its reference with the eight zero bytes after the last.
TEST(key_store, gives_each_record_back_from_its_reference) {
  key_store store(1000);
  key_store::writer writer(store);
  std::vector<std::pair<key_store::ref, std::vector<std::uint8_t>>> kept;
  const std::size_t sizes[] = {0, 1, 7, 8, 9, 300, 0, (std::size_t{1} << 20) + 5, 2, 65536};
  for (int round = 0; round < 200; ++round) {
    for (const std::size_t size : sizes) {
      if (size > 65536 && round % 50 != 0) continue;
      std::vector<std::uint8_t> bytes = record(size, static_cast<std::uint8_t>(round));
      kept.emplace_back(writer.add(bytes), std::move(bytes));
    }
  }
  for (const auto& [at, bytes] : kept)
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), store.at(at))) << bytes.size();
  const auto& [last, bytes] = kept.back();
  const std::uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(store.at(last) + bytes.size(), zeros, 8), 0);
}

// A writer told how many records it adds takes blocks about as large as they need in all, however
// they fall across its blocks: the end of its last block is most of what it leaves unfilled.
TEST(key_store, a_writer_told_its_records_takes_about_what_they_need) {
  for (const std::size_t count : {std::size_t{1000}, std::size_t{60000}, std::size_t{200000}}) {
    key_store store(count);
    key_store::writer writer(store, count);
    std::vector<std::pair<key_store::ref, std::vector<std::uint8_t>>> kept;
    std::size_t needed = 0;
    for (std::size_t k = 0; k < count; ++k) {
      std::vector<std::uint8_t> bytes = record(k % 37 + 2, static_cast<std::uint8_t>(k));
      needed += bytes.size();
      kept.emplace_back(writer.add(bytes), std::move(bytes));
    }
    for (const auto& [at, bytes] : kept)
      ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), store.at(at))) << count;
    EXPECT_LE(store.block_bytes(), needed + needed / 4 + (std::size_t{128} << 10)) << count;
  }
}

TEST(key_store, is_full_once_its_chunk_numbers_are_taken) {
  key_store one_chunk(0, 1);
  key_store::writer writer(one_chunk);
  const std::vector<std::uint8_t> bytes = record(1000, 3);
  EXPECT_THROW(for (int k = 0; k < 2000; ++k) writer.add(bytes), key_store::full);
  key_store none(0, 0);
  key_store::writer nowhere(none);
  EXPECT_THROW(nowhere.add(bytes), key_store::full);
}

}  // namespace
}  // namespace cliptidy
