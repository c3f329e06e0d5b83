// Drives the Windows clipboard for the Wine tests. Texts pass in and out as hex of their raw
// bytes, so no code page of the command line or the console touches them.
//
//   set-text HEX            CF_TEXT holding the bytes and a NUL
//   set-unicode HEX [NAME=HEX ...]
//                           CF_UNICODETEXT holding the UTF-16LE bytes and a NUL unit, and beside
//                           it each registered format NAME holding exactly those bytes
//   format-id NAME          the id of the registered format NAME
//   set-unicode-file PATH   CF_UNICODETEXT holding the UTF-16LE bytes of the file and a NUL unit
//   set-bitmap              only a small CF_BITMAP
//   promise-unicode MS      CF_UNICODETEXT promised by delayed rendering and never rendered;
//                           prints "ready" and answers messages for MS, then exits
//   get FORMAT              the whole block of the format (decimal id) as hex, or "none"
//   formats                 the format ids present, in the clipboard's order
//   inspect HEX FORMAT...   in one opening: the UTF-16LE text rendered in the ANSI code page, the
//                           format ids present, then each format's block as `get` prints it
//   hold MS                 opens the clipboard, prints "held", keeps it open until release or MS
//   release                 ends a hold
//   session MS              stays in the Wine session for MS, so it keeps its clipboard
//   run MS EXE [ARG...]     runs EXE, reports each visible window it shows and its exit code
//   time MS EXE             runs EXE, reports its exit code and its run time in milliseconds
//   window CAPTION MS       waits for the window with that caption (UTF-16LE hex) and reports it
//   press CAPTION MS        waits for that window's OK button to take input and presses it
//
// Exit code 0 when the command did its job, 1 when it could not, 2 on wrong arguments. A
// clipboard another program holds is waited for, up to 5 s, and a set that fails is tried again
// twice, as the tests must not flake on a moment's hold by Wine's clipboard bridge. A failed call
// is named on standard error with its error code.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr wchar_t hold_event_name[] = L"cliptidy_test_clipboard_hold";
constexpr DWORD poll_interval_ms = 10;
// Another program (Wine's clipboard bridge, say) may hold the clipboard for a moment.
constexpr DWORD open_patience_ms = 5000;

std::string hex(const void* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned byte = static_cast<const unsigned char*>(data)[i];
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

bool unhex(const char* text, std::string& bytes) {
  const std::size_t length = std::strlen(text);
  if (length % 2 != 0) return false;
  for (std::size_t i = 0; i < length; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long value = std::strtol(pair, &end, 16);
    if (end != pair + 2) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

std::wstring wide_from_hex(const char* text) {
  std::string bytes;
  if (!unhex(text, bytes)) return {};
  std::wstring units(bytes.size() / 2, L'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * sizeof(wchar_t));
  return units;
}

std::string hex(const std::wstring& units) { return hex(units.data(), units.size() * 2); }

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A hidden window: the clipboard's owner while the helper sets it.
class owner_window {
 public:
  owner_window()
      : window_(CreateWindowExW(0, L"STATIC", L"clipboard helper", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr)) {}
  ~owner_window() { DestroyWindow(window_); }
  owner_window(const owner_window&) = delete;
  owner_window& operator=(const owner_window&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

class clipboard_opening {
 public:
  explicit clipboard_opening(HWND owner) {
    for (DWORD waited = 0; !(open_ = OpenClipboard(owner) != 0) && waited < open_patience_ms;
         waited += poll_interval_ms)
      Sleep(poll_interval_ms);
  }
  ~clipboard_opening() {
    if (open_) CloseClipboard();
  }
  clipboard_opening(const clipboard_opening&) = delete;
  clipboard_opening& operator=(const clipboard_opening&) = delete;
  bool is_open() const { return open_; }

 private:
  bool open_ = false;
};

struct block_content {
  UINT format;
  std::string bytes;
  std::size_t terminator;
};

// The call that failed and its error, or no call.
struct set_failure {
  const char* call = nullptr;
  DWORD error = 0;
};

set_failure failure_of(const char* call) { return {call, GetLastError()}; }

// On standard error, for the test's message.
void say_failure(const set_failure& failure) {
  std::fprintf(stderr, "%s failed: error %lu\n", failure.call,
               static_cast<unsigned long>(failure.error));
}

// One opening: empties the clipboard and sets every block, as a program that copies text with
// marks does.
set_failure try_set_blocks(const std::vector<block_content>& blocks) {
  owner_window owner;
  if (owner.get() == nullptr) return failure_of("CreateWindowExW");
  clipboard_opening opened(owner.get());
  if (!opened.is_open()) return failure_of("OpenClipboard");
  if (!EmptyClipboard()) return failure_of("EmptyClipboard");
  for (const block_content& content : blocks) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, content.bytes.size() + content.terminator);
    if (block == nullptr) return failure_of("GlobalAlloc");
    auto* data = static_cast<char*>(GlobalLock(block));
    std::memcpy(data, content.bytes.data(), content.bytes.size());
    std::memset(data + content.bytes.size(), 0, content.terminator);
    GlobalUnlock(block);
    if (SetClipboardData(content.format, block) == nullptr) {
      const set_failure failure = failure_of("SetClipboardData");
      GlobalFree(block);
      return failure;
    }
  }
  return {};
}

// A set that fails is tried again, a few times, each with its own window and opening: as with a
// held clipboard, the tests must not flake on a moment's trouble of Wine's. Each failure is said on
// standard error, for the test's log.
int set_blocks(const std::vector<block_content>& blocks) {
  constexpr int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    const set_failure failure = try_set_blocks(blocks);
    if (failure.call == nullptr) return 0;
    say_failure(failure);
    if (attempt == attempts) return 1;
    Sleep(poll_interval_ms);
  }
}

int set_block(UINT format, const std::string& bytes, std::size_t terminator) {
  return set_blocks({{format, bytes, terminator}});
}

// NAME=HEX: the registered format NAME holding the bytes.
bool parse_named_block(const char* argument, block_content& content) {
  const char* equals = std::strchr(argument, '=');
  if (equals == nullptr || equals == argument) return false;
  content.format = RegisterClipboardFormatA(std::string(argument, equals).c_str());
  content.terminator = 0;
  return content.format != 0 && unhex(equals + 1, content.bytes);
}

bool read_file(const char* path, std::string& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, n);
  std::fclose(file);
  return true;
}

int set_bitmap() {
  owner_window owner;
  clipboard_opening opened(owner.get());
  if (!opened.is_open()) return 1;
  const DWORD pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, pixels);
  if (bitmap == nullptr) return 1;
  if (!EmptyClipboard() || SetClipboardData(CF_BITMAP, bitmap) == nullptr) {
    DeleteObject(bitmap);
    return 1;
  }
  return 0;
}

// The owner answers WM_RENDERFORMAT by leaving the format unrendered, as an owner whose rendering
// fails does, so GetClipboardData returns NULL for a format the clipboard lists.
int promise_unicode(DWORD limit_ms) {
  owner_window owner;
  {
    clipboard_opening opened(owner.get());
    if (!opened.is_open() || !EmptyClipboard()) return 1;
    SetClipboardData(CF_UNICODETEXT, nullptr);
  }
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return 1;
  say("ready");
  const DWORD start = GetTickCount();
  for (DWORD waited = 0; waited < limit_ms; waited = GetTickCount() - start) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, limit_ms - waited, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return 0;
}

// With the clipboard open.
bool print_block(UINT format) {
  HANDLE block = GetClipboardData(format);
  if (block == nullptr) {
    say("none");
    return true;
  }
  const void* data = GlobalLock(block);
  if (data == nullptr) return false;
  say(hex(data, GlobalSize(block)));
  GlobalUnlock(block);
  return true;
}

// With the clipboard open.
void print_formats() {
  std::string list;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
    list.append(list.empty() ? "" : " ").append(std::to_string(format));
  say(list);
}

int get(UINT format) {
  clipboard_opening opened(nullptr);
  return opened.is_open() && print_block(format) ? 0 : 1;
}

int formats() {
  clipboard_opening opened(nullptr);
  if (!opened.is_open()) return 1;
  print_formats();
  return 0;
}

int format_id(const char* name) {
  const UINT id = RegisterClipboardFormatA(name);
  if (id == 0) return 1;
  say(std::to_string(id));
  return 0;
}

std::string ansi_hex(const std::wstring& units) {
  if (units.empty()) return {};
  const int count = static_cast<int>(units.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, units.data(), count, bytes.data(), length, nullptr, nullptr);
  return hex(bytes.data(), bytes.size());
}

// One helper run where a test would need several: each start of a program under an emulated
// Wine takes a second or more.
int inspect(const std::wstring& units, int count, char** format_ids) {
  say(ansi_hex(units));
  clipboard_opening opened(nullptr);
  if (!opened.is_open()) return 1;
  print_formats();
  for (int i = 0; i < count; ++i)
    if (!print_block(static_cast<UINT>(std::strtoul(format_ids[i], nullptr, 10)))) return 1;
  return 0;
}

int hold(DWORD limit_ms) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, hold_event_name);
  if (release == nullptr) return 1;
  int result = 1;
  {
    owner_window owner;
    clipboard_opening opened(owner.get());
    if (opened.is_open()) {
      say("held");
      WaitForSingleObject(release, limit_ms);
      result = 0;
    }
  }
  CloseHandle(release);
  return result;
}

int release() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, hold_event_name);
  if (event == nullptr) return 1;
  SetEvent(event);
  CloseHandle(event);
  return 0;
}

// Wine ends a session, and drops its clipboard, once no program is connected to its desktop;
// on Windows the desktop's own programs keep it.
int session(DWORD limit_ms) {
  if (GetDesktopWindow() == nullptr) return 1;
  say("ready");
  Sleep(limit_ms);
  return 0;
}

std::wstring class_name(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The text of another process's window: WM_GETTEXT, since GetWindowText does not ask it.
std::wstring text_of(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
    return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  text.resize(copied);
  return text;
}

BOOL CALLBACK collect_window(HWND window, LPARAM windows) {
  reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  return TRUE;
}

std::vector<HWND> top_level_windows() {
  std::vector<HWND> windows;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

DWORD process_of(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

// A window counts once it shows: a message box has its caption before its text controls are
// made and filled, and shows only after that.
HWND wait_for_window(const std::wstring& caption, DWORD limit_ms) {
  for (DWORD waited = 0;; waited += poll_interval_ms) {
    HWND window = FindWindowW(nullptr, caption.c_str());
    if ((window != nullptr && IsWindowVisible(window)) || waited >= limit_ms) return window;
    Sleep(poll_interval_ms);
  }
}

int run(DWORD limit_ms, int argc, char** argv) {
  std::string command_line;
  for (int i = 0; i < argc; ++i) command_line.append(i == 0 ? "" : " ").append(argv[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 1;
  std::set<HWND> reported;
  DWORD waited = 0;
  while (WaitForSingleObject(process.hProcess, poll_interval_ms) == WAIT_TIMEOUT) {
    for (HWND window : top_level_windows()) {
      if (process_of(window) != process.dwProcessId || !IsWindowVisible(window) ||
          !reported.insert(window).second)
        continue;
      say("visible " + hex(text_of(window)));
    }
    if ((waited += poll_interval_ms) >= limit_ms) {
      say("timeout");
      TerminateProcess(process.hProcess, 255);
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  say("exit " + std::to_string(exit_code));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

// Reports the window's text (its static control's for a message box), whether it has an owner
// and an icon, and the hidden application window of the same process. (The class icon of another
// process's window cannot be read under Wine, so it is not reported.)
int window(const std::wstring& caption, DWORD limit_ms) {
  HWND box = wait_for_window(caption, limit_ms);
  if (box == nullptr) return 1;
  bool has_icon = false;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (class_name(child) != L"Static") continue;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      has_icon = true;
      continue;
    }
    if (const std::wstring text = text_of(child); !text.empty()) say("text " + hex(text));
  }
  say(std::string("owner ") + (GetWindow(box, GW_OWNER) == nullptr ? "none" : "some"));
  say(std::string("icon ") + (has_icon ? "yes" : "no"));
  for (HWND other : top_level_windows()) {
    if (process_of(other) != process_of(box) || class_name(other) != L"TApplication") continue;
    RECT area{};
    GetWindowRect(other, &area);
    say("application-window visible " + std::to_string(IsWindowVisible(other) ? 1 : 0) + " width " +
        std::to_string(area.right - area.left) + " height " +
        std::to_string(area.bottom - area.top));
  }
  return 0;
}

// A button that takes no input ignores the click: an installer's is off while it copies files,
// so the press waits for it. The click is sent, not posted: once it returns, the window has
// acted on it, and the next press finds the next page.
int press(const std::wstring& caption, DWORD limit_ms) {
  HWND box = wait_for_window(caption, limit_ms);
  if (box == nullptr) return 1;
  for (DWORD waited = 0;; waited += poll_interval_ms) {
    HWND ok = GetDlgItem(box, IDOK);
    if (ok != nullptr && IsWindowVisible(ok) && IsWindowEnabled(ok)) {
      DWORD_PTR result = 0;
      if (SendMessageTimeoutW(ok, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, limit_ms, &result) == 0)
        return 1;
      say("pressed");
      return 0;
    }
    if (!IsWindow(box) || waited >= limit_ms) return 1;
    Sleep(poll_interval_ms);
  }
}

// For the benchmark: only the program's own run is timed, not the helper's start under Wine.
int time_run(DWORD limit_ms, char* program) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(nullptr, program, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return 1;
  const bool ended = WaitForSingleObject(process.hProcess, limit_ms) == WAIT_OBJECT_0;
  QueryPerformanceCounter(&end);
  if (!ended) TerminateProcess(process.hProcess, 255);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  const double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                    static_cast<double>(frequency.QuadPart);
  say("exit " + std::to_string(exit_code) + " ms " + std::to_string(static_cast<long>(ms)));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended ? 0 : 1;
}

DWORD milliseconds(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  std::string bytes;
  if (command == "set-text" && argc == 3 && unhex(argv[2], bytes))
    return set_block(CF_TEXT, bytes, 1);
  if (command == "set-unicode" && argc >= 3 && unhex(argv[2], bytes)) {
    std::vector<block_content> blocks{{CF_UNICODETEXT, bytes, 2}};
    for (int i = 3; i < argc; ++i)
      if (!parse_named_block(argv[i], blocks.emplace_back())) return 2;
    return set_blocks(blocks);
  }
  if (command == "format-id" && argc == 3) return format_id(argv[2]);
  if (command == "set-unicode-file" && argc == 3 && read_file(argv[2], bytes))
    return set_block(CF_UNICODETEXT, bytes, 2);
  if (command == "set-bitmap" && argc == 2) return set_bitmap();
  if (command == "promise-unicode" && argc == 3) return promise_unicode(milliseconds(argv[2]));
  if (command == "get" && argc == 3)
    return get(static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
  if (command == "formats" && argc == 2) return formats();
  if (command == "inspect" && argc >= 3) return inspect(wide_from_hex(argv[2]), argc - 3, argv + 3);
  if (command == "hold" && argc == 3) return hold(milliseconds(argv[2]));
  if (command == "release" && argc == 2) return release();
  if (command == "session" && argc == 3) return session(milliseconds(argv[2]));
  if (command == "run" && argc >= 4) return run(milliseconds(argv[2]), argc - 3, argv + 3);
  if (command == "time" && argc == 4) return time_run(milliseconds(argv[2]), argv[3]);
  if (command == "window" && argc == 4)
    return window(wide_from_hex(argv[2]), milliseconds(argv[3]));
  if (command == "press" && argc == 4) return press(wide_from_hex(argv[2]), milliseconds(argv[3]));
  std::fputs("usage: see the comment at the top of clipboard_helper.cpp\n", stderr);
  return 2;
}
