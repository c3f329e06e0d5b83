#include "platform/win32/secret_clearing.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_bound.h"

namespace cliptidy {
namespace {

constexpr std::string_view clear_flag = "--clear-secret";

// How often, and how many times, the clear tries to open a clipboard another program holds open:
// programs hold it for a moment only.
constexpr DWORD open_retry_ms = 50;
constexpr int open_attempts = 20;

// What the starting run names on the command line: its own process, by an inherited handle and by
// id, and its write.
struct clear_request {
  HANDLE starter;
  DWORD starter_id;
  written_secret secret;
};

std::optional<clear_request> parse(std::string_view arguments) {
  if (!arguments.starts_with(clear_flag)) return std::nullopt;
  arguments.remove_prefix(clear_flag.size());
  std::uint64_t values[4] = {};
  const char* next = arguments.data();
  const char* const end = next + arguments.size();
  for (std::uint64_t& value : values) {
    if (next == end || *next != ' ') return std::nullopt;
    const auto [after, error] = std::from_chars(next + 1, end, value);
    if (error != std::errc()) return std::nullopt;
    next = after;
  }
  if (next != end || values[1] > MAXDWORD || values[2] > MAXDWORD) return std::nullopt;
  return clear_request{reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(values[0])),
                       static_cast<DWORD>(values[1]),
                       {static_cast<DWORD>(values[2]), values[3]}};
}

bool open_clipboard() {
  for (int attempt = 0; attempt < open_attempts; ++attempt) {
    // No window: emptying then leaves the clipboard to nobody, which is all the clear does.
    if (OpenClipboard(nullptr) != 0) return true;
    Sleep(open_retry_ms);
  }
  return false;
}

void clear(const written_secret& secret) {
  const ULONGLONG lifetime =
      std::chrono::duration_cast<std::chrono::milliseconds>(secret_lifetime).count();
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG due = secret.written_at + lifetime;
  // Never longer than the lifetime itself, whatever the request says.
  if (due > now) Sleep(static_cast<DWORD>(std::min(due - now, lifetime)));
  if (!open_clipboard()) return;
  // With the clipboard open, nobody else can copy between the look and the emptying.
  if (GetClipboardSequenceNumber() == secret.sequence) EmptyClipboard();
  CloseClipboard();
}

// The program's own executable, or empty when its path cannot be had.
std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// Owns a handle of the starting run; closed on every path.
class owned_handle {
 public:
  explicit owned_handle(HANDLE handle) : handle_(handle) {}
  ~owned_handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  owned_handle(const owned_handle&) = delete;
  owned_handle& operator=(const owned_handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The attribute list that lets the new process inherit one handle and no other: an inherited
// pipe of a launcher would otherwise stay open until the clear ends. The list points to the handle
// it names, which is kept here beside it.
class inherit_only {
 public:
  explicit inherit_only(HANDLE handle) : handle_(handle) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) return;
    list_ = list;
    ready_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                       sizeof handle_, nullptr, nullptr) != 0;
  }
  ~inherit_only() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  inherit_only(const inherit_only&) = delete;
  inherit_only& operator=(const inherit_only&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ready_ ? list_ : nullptr; }

 private:
  HANDLE handle_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

}  // namespace

void start_secret_clearing(const written_secret& secret) {
  std::wstring path = own_path();
  HANDLE duplicate = nullptr;
  if (path.empty() || DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(),
                                      &duplicate, PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0) == 0)
    return;
  const owned_handle starter(duplicate);
  const inherit_only inherited(starter.get());
  if (inherited.get() == nullptr) return;
  const std::string request = std::string(clear_flag) + ' ' +
                              std::to_string(reinterpret_cast<std::uintptr_t>(starter.get())) +
                              ' ' + std::to_string(GetCurrentProcessId()) + ' ' +
                              std::to_string(secret.sequence) + ' ' +
                              std::to_string(secret.written_at);
  std::wstring command = L"\"" + path + L"\" " + std::wstring(request.begin(), request.end());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // No standard handles, and no busy cursor while it starts: the process shows nothing.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
  startup.lpAttributeList = inherited.get();
  PROCESS_INFORMATION started{};
  if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                     &started) == 0)
    return;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

bool clear_secret_if_asked(const char* arguments) {
  if (arguments == nullptr) return false;
  const std::optional<clear_request> request = parse(arguments);
  if (!request) return false;
  // The handle must name the process that started this one: a start by anyone else holds no such
  // handle, and clears nothing. Nor does it tidy: a run started to clear that went on to tidy a
  // secret would start another in turn.
  if (request->starter_id != 0 && GetProcessId(request->starter) == request->starter_id) {
    CloseHandle(request->starter);
    clear(request->secret);
  }
  return true;
}

}  // namespace cliptidy
