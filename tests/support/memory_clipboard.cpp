/*
 * Keeps blocks in one map by id, while a second map records which id each format holds; a handle
 * is just the id cast to a pointer, never an address to read. A block goes through allocate, lock
 * and unlock, then set, which copies nothing and only records its id as held. The calls get,
 * available, holds_data, empty and set fail unless open came first. Two sequence numbers tell the
 * program's own changes from those of others.
 */
#include "tests/support/memory_clipboard.h"

#include <cstdint>

namespace cliptidy {
namespace {

// Ids start at 1, so no block's handle is null and null can stand for failure.
clipboard_system::handle to_handle(std::size_t id) {
  return reinterpret_cast<clipboard_system::handle>(static_cast<std::uintptr_t>(id));
}
std::size_t to_id(clipboard_system::handle h) { return reinterpret_cast<std::uintptr_t>(h); }
std::string name(clipboard_system::handle h) {
  std::string text(1, '#');
  text.append(std::to_string(to_id(h)));
  return text;
}

}  // namespace

memory_clipboard::memory_clipboard() : read_(&default_format_), write_{&default_format_} {}

memory_clipboard::memory_clipboard(const readable_text_format& read,
                                   std::vector<const text_format*> write)
    : read_(&read), write_(std::move(write)) {}

void memory_clipboard::put(format_id format, std::string_view bytes) {
  const std::size_t id = next_id_++;
  const auto* first = reinterpret_cast<const std::byte*>(bytes.data());
  blocks_[id].bytes.assign(first, first + bytes.size());
  // The old block goes before its id is overwritten; otherwise it would stay behind and count as
  // loose.
  if (auto old = held_.find(format); old != held_.end()) drop(old->second);
  held_[format] = id;
  // known_sequence_ stays behind on purpose: after a put changed_since_read answers true, while
  // set and empty move both numbers.
  ++sequence_;
}

std::string memory_clipboard::bytes(format_id format) const {
  const auto it = held_.find(format);
  if (it == held_.end()) return {};
  const auto& b = blocks_.at(it->second).bytes;
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::vector<format_id> memory_clipboard::formats() const {
  std::vector<format_id> result;
  for (const auto& [format, id] : held_) result.push_back(format);
  return result;
}

std::size_t memory_clipboard::loose_blocks() const {
  std::size_t n = 0;
  for (const auto& [id, b] : blocks_) n += owned_by_clipboard(id) ? 0 : 1;
  return n;
}

std::size_t memory_clipboard::locked_blocks() const {
  std::size_t n = 0;
  for (const auto& [id, b] : blocks_) n += b.locks > 0 ? 1 : 0;
  return n;
}

bool memory_clipboard::open(opening purpose) {
  calls_.push_back(purpose == opening::read ? "open read" : "open write");
  // Refused calls count too: after refuse_open(2) the second open fails and the third succeeds.
  if (refused_open_.contains(++opens_)) return false;
  if (open_) misuse_.push_back("open while open");
  open_ = true;
  opened_for_ = purpose;
  return true;
}

void memory_clipboard::close() {
  calls_.push_back("close");
  if (!open_) misuse_.push_back("close while closed");
  // Must precede the copy below: with sequence_ at 4, known_sequence_ becomes 4, then put raises
  // sequence_ to 5 and the change shows.
  if (opened_for_ == opening::read) known_sequence_ = sequence_;
  open_ = false;
  if (const auto copy = copies_.find(++closes_); copy != copies_.end()) {
    for (const auto& [format, id] : held_) blocks_.erase(id);
    held_.clear();
    put(text, copy->second + '\0');
  }
}

clipboard_system::handle memory_clipboard::get(format_id format) {
  calls_.push_back("get " + std::to_string(format));
  // The counter comes after the open check, so a get while closed is not counted; set counts its
  // calls either way.
  if (!open_ || refused_get_.contains(++gets_)) return nullptr;
  const auto it = held_.find(format);
  return it == held_.end() ? nullptr : to_handle(it->second);
}

bool memory_clipboard::available(format_id format) {
  calls_.push_back("available " + std::to_string(format));
  return open_ && held_.contains(format);
}

bool memory_clipboard::holds_data() {
  calls_.push_back("holds data");
  return open_ && !held_.empty();
}

bool memory_clipboard::empty() {
  calls_.push_back("empty");
  if (!open_) return false;
  // Loose blocks survive, so a block allocated before empty can still be set after it.
  for (const auto& [format, id] : held_) blocks_.erase(id);
  held_.clear();
  known_sequence_ = ++sequence_;
  return true;
}

bool memory_clipboard::changed_since_read() {
  calls_.push_back("changed?");
  return sequence_ != known_sequence_;
}

bool memory_clipboard::set(format_id format, handle h) {
  calls_.push_back("set " + std::to_string(format) + " " + name(h));
  // On failure the block stays loose, and the caller still has to free it.
  if (refused_set_.contains(++sets_) || !open_ || find(h, "set") == nullptr) return false;
  if (auto old = held_.find(format); old != held_.end()) drop(old->second);
  held_[format] = to_id(h);
  known_sequence_ = ++sequence_;
  return true;
}

clipboard_system::handle memory_clipboard::allocate(std::size_t size) {
  calls_.push_back("allocate " + std::to_string(size));
  if (refused_allocate_.contains(++allocates_)) return nullptr;
  const std::size_t id = next_id_++;
  blocks_[id].bytes.resize(size);
  return to_handle(id);
}

std::byte* memory_clipboard::lock(handle h) {
  calls_.push_back("lock " + name(h));
  // Looked up before the refusal is tested, so an unknown handle is recorded as misuse even when
  // the lock is refused.
  block* b = find(h, "lock");
  // As on Windows, a block of no bytes has no memory to lock.
  if (refused_lock_.contains(++locks_) || b == nullptr || b->bytes.empty()) return nullptr;
  // Locks nest, and each needs its own unlock. The pointer lasts until the block is erased, since
  // map nodes do not move and bytes keeps its size after allocate.
  ++b->locks;
  return b->bytes.data();
}

void memory_clipboard::unlock(handle h) {
  calls_.push_back("unlock " + name(h));
  block* b = find(h, "unlock");
  if (b == nullptr) return;
  if (b->locks == 0) {
    misuse_.push_back("unlock of unlocked " + name(h));
    return;
  }
  --b->locks;
}

void memory_clipboard::free(handle h) {
  calls_.push_back("free " + name(h));
  if (find(h, "free") == nullptr) return;
  if (owned_by_clipboard(to_id(h))) {
    misuse_.push_back("free of held " + name(h));
    return;
  }
  blocks_.erase(to_id(h));
}

std::size_t memory_clipboard::size(handle h) {
  block* b = find(h, "size");
  return b == nullptr ? 0 : b->bytes.size();
}

std::optional<std::string> memory_clipboard::take(handle h) {
  if (!hands_over_) return std::nullopt;
  calls_.push_back("take " + name(h));
  block* b = find(h, "take");
  if (b == nullptr) return std::nullopt;
  // An empty block gives an empty string here, not nullopt, although lock returns null for it.
  return std::string(reinterpret_cast<const char*>(b->bytes.data()), b->bytes.size());
}

// Ids are not reused, so a handle already freed is reported as unknown, and a null one as #0.
memory_clipboard::block* memory_clipboard::find(handle h, const char* call) {
  const auto it = blocks_.find(to_id(h));
  if (it != blocks_.end()) return &it->second;
  misuse_.push_back(std::string(call) + " of unknown " + name(h));
  return nullptr;
}

bool memory_clipboard::owned_by_clipboard(std::size_t id) const {
  for (const auto& [format, held] : held_)
    if (held == id) return true;
  return false;
}

void memory_clipboard::drop(std::size_t id) { blocks_.erase(id); }

}  // namespace cliptidy
