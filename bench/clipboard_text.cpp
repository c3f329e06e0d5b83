#include "bench/clipboard_text.h"

#include <random>
#include <vector>

namespace cliptidy {
namespace {

const char* const syllables[] = {"ka", "to",  "ri", "men", "sa", "lo", "ver", "an", "qu", "is",
                                 "pe", "dor", "ul", "bri", "ne", "ta", "gho", "st", "wy", "ze"};
const char* const accented[] = {"é", "ü", "ñ", "ø", "à", "ç", "ß", "å"};
const char* const japanese[] = {"かな", "カタカナ", "漢字", "東京", "ｶﾅ", "ひらがな", "日本語"};
const char* const pads[] = {" ", "  ", "\t", " \t ", "    "};

std::string make_word(std::mt19937& random) {
  std::string word;
  const std::size_t count = 1 + random() % 4;
  for (std::size_t k = 0; k < count; ++k) word += syllables[random() % std::size(syllables)];
  if (random() % 20 == 0) word.insert(random() % word.size() / 2 * 2, accented[random() % 8]);
  if (random() % 33 == 0) word = japanese[random() % std::size(japanese)];
  return word;
}

void add_cased(std::string& out, const std::string& word, std::mt19937& random) {
  switch (random() % 4) {
    case 0:  // Capitalised
      out += static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]);
      out.append(word, 1);
      break;
    case 1:  // UPPER, ASCII letters only
      for (const char c : word) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      break;
    default:
      out += word;
  }
}

}  // namespace

std::string clipboard_text(std::size_t lines, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> vocabulary(60000);
  for (auto& word : vocabulary) word = make_word(random);
  std::string text;
  text.reserve(lines * 18);
  for (std::size_t n = 0; n < lines; ++n) {
    const auto kind = random() % 100;
    if (kind < 3) {
      if (kind == 0) text += " \t";
    } else {
      const bool padded = kind < 13;
      if (padded) text += pads[random() % std::size(pads)];
      const std::size_t words = 1 + random() % 4;
      for (std::size_t w = 0; w < words; ++w) {
        if (w > 0) text += ' ';
        add_cased(text, vocabulary[random() % vocabulary.size()], random);
      }
      if (padded) text += pads[random() % std::size(pads)];
    }
    const auto end = random() % 100;
    text += end < 90 ? "\r\n" : end < 96 ? "\n" : "\r";
  }
  return text;
}

}  // namespace cliptidy
