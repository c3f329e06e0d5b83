#include "platform/icu/ascii_order.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cliptidy {
namespace {

constexpr std::string_view magic = "cliptidy ascii order\n";
constexpr std::uint32_t format = 1;
// Far above what any locale's tables take (about 3 KiB): a larger file is not one of ours.
constexpr std::size_t largest_file = 1 << 20;
constexpr std::size_t longest_lower = 1024;

// FNV-1a: tells a file cut short or changed by accident from one written whole.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  return hash;
}

template <class T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_bytes(std::string& out, std::string_view bytes) {
  put(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// Reads what put wrote, failing for good at the first read past the end.
class reader {
 public:
  explicit reader(std::string_view bytes) : rest_(bytes) {}
  template <class T>
  bool get(T& value) {
    if (rest_.size() < sizeof value) return false;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return true;
  }
  bool get_bytes(std::string_view& bytes, std::size_t most) {
    std::uint32_t size = 0;
    if (!get(size) || size > most || size > rest_.size()) return false;
    bytes = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Tables that write keys as ICU's are: at most four weight bytes a character, and every key
// ending with its one zero byte after the level separator.
bool sound(const plain_ascii_keys& keys) {
  for (std::size_t c = 0x20; c < 0x7F; ++c) {
    const std::uint8_t size = keys.primary_size[c];
    if (size == 0 || size > 4) return false;
    const auto weights = keys.primary[c].begin();
    if (std::any_of(weights, weights + size, [](std::uint8_t b) { return b < 2; })) return false;
  }
  return std::all_of(keys.lower.begin(), keys.lower.end(), [](const std::vector<std::uint8_t>& l) {
    return l.size() >= 2 && l.front() == 1 && l.back() == 0 &&
           std::find(l.begin(), l.end() - 1, 0) == l.end() - 1;
  });
}

}  // namespace

std::optional<file_identity> identity_of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return file_identity{
      path, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::string encode_ascii_order(const ascii_order& order, const std::vector<file_identity>& from) {
  std::string out(magic);
  put(out, format);
  put_bytes(out, order.locale);
  put(out, static_cast<std::uint8_t>(order.turkic));
  put(out, static_cast<std::uint32_t>(from.size()));
  for (const file_identity& file : from) {
    put_bytes(out, file.path);
    put(out, file.device);
    put(out, file.inode);
    put(out, file.size);
    put(out, file.modified_ns);
  }
  const bool usable = order.keys.lower.size() == plain_ascii_keys::longest + 1;
  put(out, static_cast<std::uint8_t>(usable));
  if (usable) {
    for (const auto& weights : order.keys.primary)
      out.append(reinterpret_cast<const char*>(weights.data()), weights.size());
    out.append(reinterpret_cast<const char*>(order.keys.primary_size.data()),
               order.keys.primary_size.size());
    for (const std::vector<std::uint8_t>& lower : order.keys.lower)
      put_bytes(out, {reinterpret_cast<const char*>(lower.data()), lower.size()});
  }
  put(out, checksum(out));
  return out;
}

namespace {

// What decoding finds: the order of the locale and the files it names.
std::optional<ascii_order> decode(std::string_view bytes, std::string_view locale,
                                  std::vector<file_identity>& files) {
  std::uint64_t sum = 0;
  if (bytes.size() < magic.size() + sizeof sum || !bytes.starts_with(magic)) return std::nullopt;
  std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
  bytes.remove_suffix(sizeof sum);
  if (checksum(bytes) != sum) return std::nullopt;
  reader in(bytes.substr(magic.size()));

  std::uint32_t version = 0, count = 0;
  std::uint8_t turkic = 0, usable = 0;
  std::string_view kept_locale;
  if (!in.get(version) || version != format || !in.get_bytes(kept_locale, largest_file) ||
      kept_locale != locale || !in.get(turkic) || !in.get(count))
    return std::nullopt;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::string_view path;
    file_identity kept;
    if (!in.get_bytes(path, largest_file) || !in.get(kept.device) || !in.get(kept.inode) ||
        !in.get(kept.size) || !in.get(kept.modified_ns))
      return std::nullopt;
    kept.path = path;
    files.push_back(std::move(kept));
  }
  ascii_order order{std::string(kept_locale), turkic != 0, {}};
  if (!in.get(usable)) return std::nullopt;
  if (usable != 0) {
    for (auto& weights : order.keys.primary)
      if (!in.get(weights)) return std::nullopt;
    if (!in.get(order.keys.primary_size)) return std::nullopt;
    for (std::size_t n = 0; n <= plain_ascii_keys::longest; ++n) {
      std::string_view lower;
      if (!in.get_bytes(lower, longest_lower)) return std::nullopt;
      order.keys.lower.emplace_back(lower.begin(), lower.end());
    }
    order.keys.whole = true;
    if (!sound(order.keys)) return std::nullopt;
  }
  if (!in.done()) return std::nullopt;
  return order;
}

// ICU's libraries as the loader names them: libicuuc.so.72, say.
bool icu_library_file(std::string_view path) {
  return path.substr(path.rfind('/') + 1).starts_with("libicu");
}

}  // namespace

std::optional<ascii_order> decode_ascii_order(std::string_view bytes, std::string_view locale,
                                              std::string_view plugin) {
  std::vector<file_identity> files;
  std::optional<ascii_order> order = decode(bytes, locale, files);
  // The plug-in, then at least one of ICU's libraries, the ones it loaded; nothing else.
  if (!order || files.size() < 2 || files.front().path != plugin ||
      !std::all_of(files.begin() + 1, files.end(),
                   [](const file_identity& file) { return icu_library_file(file.path); }))
    return std::nullopt;
  for (const file_identity& file : files)
    if (identity_of(file.path) != file) return std::nullopt;
  return order;
}

std::string ascii_order_path() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string folder;
  if (cache != nullptr && cache[0] == '/') {
    folder = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.cache";
  } else {
    return {};
  }
  return folder + "/cliptidy/ascii-order";
}

std::string read_ascii_order(const std::string& path) {
  // Opening a FIFO for reading would wait for a writer; without waiting, fstat then tells it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  std::string bytes;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::size_t>(status.st_size) <= largest_file) {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    if (read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes.clear();
  }
  close(fd);
  return bytes;
}

std::optional<ascii_order> load_ascii_order(const std::string& path, std::string_view locale,
                                            std::string_view plugin) {
  return decode_ascii_order(read_ascii_order(path), locale, plugin);
}

std::unique_lock<std::mutex> write_gate::enter() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) lock.unlock();
  return lock;
}

void write_gate::close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
}

void save_ascii_order(const std::string& path, const std::function<ascii_order()>& make,
                      const std::vector<file_identity>& from, write_gate& gate) {
  // The folders on the way, the user's own: the cache folder itself may not exist yet.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
  if (access(path.substr(0, path.rfind('/')).c_str(), W_OK) != 0) return;
  std::string bytes;
  try {
    bytes = encode_ascii_order(make(), from);
  } catch (...) {
    return;  // Nothing is kept.
  }
  const std::unique_lock<std::mutex> writing = gate.enter();
  if (!writing.owns_lock()) return;
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0)
    unlink(temporary.c_str());
}

}  // namespace cliptidy
