#include "platform/byte_text_format.h"

#include <algorithm>
#include <cstring>

namespace cliptidy {

std::size_t byte_text_format::block_size(std::string_view text) const { return text.size() + 1; }

void byte_text_format::encode(std::string_view text, std::span<std::byte> block) const {
  std::memcpy(block.data(), text.data(), text.size());
  block[text.size()] = std::byte{0};
}

std::string byte_text_format::decode(std::span<const std::byte> block) const {
  const auto* first = reinterpret_cast<const char*>(block.data());
  const auto* last = first + block.size();
  return std::string(first, std::find(first, last, '\0'));
}

std::string byte_text_format::decode_owned(std::string&& bytes) const {
  std::string text = std::move(bytes);
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

}  // namespace cliptidy
