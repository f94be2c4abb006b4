// driver.exe: runs one update executable under test and records what its
// windows show, as JSON lines in UTF-8.
//
//   driver.exe EXE LOG [--timeout=MS] [--poke=close,cancel,altf4,esc,enter]
//              [--shot-window=PERCENT] [--shot-box=N]
//
// The update executable is started with its own folder as working
// directory. Its top-level windows are polled every few milliseconds; the
// progress dialog is told from message boxes by its caption. Each distinct
// state of the dialog becomes one "dialog" line, each message box one "box"
// line, after which the box's OK button is pressed. Poke commands are posted
// to the dialog once, when it is first seen. A screenshot is asked of the
// host by writing LOG.shot (holding the shot's name) and waiting until the
// host removes it; the update process is suspended meanwhile so that the
// picture shows one state. A process that outlives the time-out is ended
// and reported as such. Lines:
//   {"ev":"start"}
//   {"ev":"dialog","ms":T,"path":..,"desc":..,"size":..,"percent":..,
//    "pos":N,"enabled":B}
//   {"ev":"dialog_gone","ms":T}
//   {"ev":"box","ms":T,"caption":..,"text":..,"icon":B,"owner":"dialog"|
//    "none"|"other","dialog_enabled":B}
//   {"ev":"poke","name":..}   {"ev":"shot","name":..,"done":B}
//   {"ev":"exit","code":N,"timeout":B}     or {"ev":"error","what":..}

// The control ids of the update executable's dialog.
#include "ui/resources/control_ids.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// The log's string literals, written as the maker's JSON listing writes them.
#include "list/json_string.h"

namespace {

// Window messages and control ids, with their documented numbers.
const UINT MSG_COMMAND = 0x0111;
const UINT MSG_SYSCOMMAND = 0x0112;
const UINT MSG_KEYDOWN = 0x0100;
const UINT MSG_KEYUP = 0x0101;
const UINT MSG_SYSKEYDOWN = 0x0104;
const UINT MSG_SYSKEYUP = 0x0105;
const UINT PROGRESS_GETPOS = 1032;   // PBM_GETPOS
const UINT STATIC_GETICON = 0x0171;  // STM_GETICON
const WPARAM SYSCOMMAND_CLOSE = 0xF060;
const WPARAM COMMAND_OK = 1;
const WPARAM COMMAND_CANCEL = 2;
const WPARAM KEY_RETURN = 0x0D;
const WPARAM KEY_ESCAPE = 0x1B;
const WPARAM KEY_F4 = 0x73;
const LPARAM KEY_ALT_CONTEXT = 1 << 29;
const LPARAM KEY_RELEASED = (LPARAM)0xC0000001u;

const int ID_BOX_TEXT = 0xFFFF;
const int ID_BOX_ICON = 1088;
const int ID_BOX_OK = 1;

const char DIALOG_CLASS[] = "#32770";
const char DIALOG_CAPTION[] = "File Update for Windows95 Ver.1.05";
const UINT ANSI_CODE_PAGE = 932;
const UINT UTF8_CODE_PAGE = 65001;

const DWORD POLL_MS = 2;
const DWORD SEND_TIMEOUT_MS = 200;
const DWORD SHOT_TIMEOUT_MS = 20000;
// A message box is painted a little after it becomes visible; its shot
// waits this long (the box waits for us anyway).
const DWORD BOX_SETTLE_MS = 250;
const DWORD DEFAULT_TIMEOUT_MS = 60000;

struct Options {
  std::string exePath;
  std::string logPath;
  DWORD timeoutMs = DEFAULT_TIMEOUT_MS;
  std::vector<std::string> pokes;
  int shotWindowPercent = -1;  // -1: no window shot
  int shotBox = 0;             // 1-based number of the box to shoot; 0: none
};

struct DialogState {
  std::string path, description, size, percent;
  long position = -1;
  bool enabled = false;
  bool operator!=(const DialogState& other) const {
    return path != other.path || description != other.description ||
           size != other.size || percent != other.percent ||
           position != other.position || enabled != other.enabled;
  }
};

struct Watch {
  DWORD processId = 0;
  HWND dialog = nullptr;
  std::vector<HWND> boxes;  // message boxes seen, not yet gone
};

FILE* g_log = nullptr;
DWORD g_startTick = 0;

// Utf8FromAnsi(text): the code page 932 bytes as UTF-8.
std::string Utf8FromAnsi(const std::string& text) {
  if (text.empty()) return text;
  int wide = MultiByteToWideChar(ANSI_CODE_PAGE, 0, text.data(), (int)text.size(), nullptr, 0);
  if (wide <= 0) return "?";
  std::vector<wchar_t> buffer(wide);
  MultiByteToWideChar(ANSI_CODE_PAGE, 0, text.data(), (int)text.size(), buffer.data(), wide);
  int bytes = WideCharToMultiByte(UTF8_CODE_PAGE, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "?";
  std::string out(bytes, '\0');
  WideCharToMultiByte(UTF8_CODE_PAGE, 0, buffer.data(), wide, &out[0], bytes, nullptr, nullptr);
  return out;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

DWORD Elapsed() { return GetTickCount() - g_startTick; }

// WriteLine(line): one JSON line to the log, flushed at once so that a
// killed driver leaves every line written so far.
void WriteLine(const std::string& line) {
  fputs(line.c_str(), g_log);
  fputc('\n', g_log);
  fflush(g_log);
}

void WriteError(const char* what) {
  WriteLine(std::string("{\"ev\":\"error\",\"what\":") + json::String(what) +
            ",\"code\":" + std::to_string(GetLastError()) + "}");
}

// WindowText(window): its text as code page 932 bytes (read from the
// window manager's copy, so a busy process does not block us).
std::string WindowText(HWND window) {
  char buffer[1024];
  int length = GetWindowTextA(window, buffer, sizeof buffer);
  return std::string(buffer, length > 0 ? length : 0);
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? WindowText(control) : std::string();
}

std::string ClassOf(HWND window) {
  char buffer[64];
  int length = GetClassNameA(window, buffer, sizeof buffer);
  return std::string(buffer, length > 0 ? length : 0);
}

// SendQuick(window, message): the result of a message sent to another
// process, or fallback if it does not answer soon.
LRESULT SendQuick(HWND window, UINT message, LRESULT fallback) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS, &result))
    return fallback;
  return (LRESULT)result;
}

struct Found {
  DWORD processId;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  Found* found = (Found*)context;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == found->processId && IsWindowVisible(window) && ClassOf(window) == DIALOG_CLASS)
    found->windows.push_back(window);
  return TRUE;
}

// VisibleDialogs(processId): the visible top-level dialog-class windows of
// the process.
std::vector<HWND> VisibleDialogs(DWORD processId) {
  Found found{processId, {}};
  EnumWindows(CollectWindow, (LPARAM)&found);
  return found.windows;
}

bool IsProgressDialog(HWND window) { return WindowText(window) == DIALOG_CAPTION; }

// ReadDialog(dialog, lastPosition): the dialog's state. The bar is asked
// first: it answers only when the update pumps, and the labels read right
// after that belong to the same moment. A bar that does not answer keeps
// its last known position.
DialogState ReadDialog(HWND dialog, long lastPosition) {
  DialogState state;
  HWND bar = GetDlgItem(dialog, ID_PROGRESS_BAR);
  state.position = bar ? (long)SendQuick(bar, PROGRESS_GETPOS, lastPosition) : lastPosition;
  state.path = ControlText(dialog, ID_PATH_LINE);
  state.description = ControlText(dialog, ID_DESCRIPTION_LINE);
  state.size = ControlText(dialog, ID_SIZE_LINE);
  state.percent = ControlText(dialog, ID_PERCENT_LABEL);
  state.enabled = IsWindowEnabled(dialog) != 0;
  return state;
}

void WriteDialog(const DialogState& state) {
  WriteLine("{\"ev\":\"dialog\",\"ms\":" + std::to_string(Elapsed()) +
            ",\"path\":" + json::String(Utf8FromAnsi(state.path)) +
            ",\"desc\":" + json::String(Utf8FromAnsi(state.description)) +
            ",\"size\":" + json::String(Utf8FromAnsi(state.size)) +
            ",\"percent\":" + json::String(Utf8FromAnsi(state.percent)) +
            ",\"pos\":" + std::to_string(state.position) +
            ",\"enabled\":" + Bool(state.enabled) + "}");
}

// RequestShot(options, name, thread): asks the host for a screenshot while
// the update's thread stands still; records whether the host answered.
void RequestShot(const Options& options, const char* name, HANDLE thread) {
  std::string marker = options.logPath + ".shot";
  SuspendThread(thread);
  FILE* file = fopen(marker.c_str(), "wb");
  bool done = false;
  if (file) {
    fputs(name, file);
    fclose(file);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < SHOT_TIMEOUT_MS) {
      if (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES) {
        done = true;
        break;
      }
      Sleep(20);
    }
  }
  ResumeThread(thread);
  WriteLine(std::string("{\"ev\":\"shot\",\"name\":") + json::String(name) + ",\"done\":" + Bool(done) + "}");
}

// Poke(dialog, name): posts the messages that the named user action makes.
void Poke(HWND dialog, const std::string& name) {
  if (name == "close") {
    PostMessageA(dialog, MSG_SYSCOMMAND, SYSCOMMAND_CLOSE, 0);
  } else if (name == "cancel") {
    PostMessageA(dialog, MSG_COMMAND, COMMAND_CANCEL, 0);
  } else if (name == "altf4") {
    PostMessageA(dialog, MSG_SYSKEYDOWN, KEY_F4, KEY_ALT_CONTEXT | 1);
    PostMessageA(dialog, MSG_SYSKEYUP, KEY_F4, KEY_ALT_CONTEXT | KEY_RELEASED);
  } else if (name == "esc") {
    PostMessageA(dialog, MSG_KEYDOWN, KEY_ESCAPE, 1);
    PostMessageA(dialog, MSG_KEYUP, KEY_ESCAPE, KEY_RELEASED);
  } else if (name == "enter") {
    PostMessageA(dialog, MSG_KEYDOWN, KEY_RETURN, 1);
    PostMessageA(dialog, MSG_KEYUP, KEY_RETURN, KEY_RELEASED);
  } else {
    WriteLine("{\"ev\":\"error\",\"what\":" + json::String("unknown poke " + name) + "}");
    return;
  }
  WriteLine("{\"ev\":\"poke\",\"name\":" + json::String(name) + "}");
}

bool Contains(const std::vector<HWND>& windows, HWND window) {
  for (HWND each : windows)
    if (each == window) return true;
  return false;
}

// IsMessageBox(window): a dialog-class window with the text static and the
// OK button of a message box (a window torn down while we look has none).
bool IsMessageBox(HWND window) {
  return GetDlgItem(window, ID_BOX_TEXT) && GetDlgItem(window, ID_BOX_OK);
}

// HandleBox(box, watch): records a newly seen message box and presses OK;
// false if it was gone before it could be read whole.
bool HandleBox(HWND box, Watch* watch, const Options& options, int number, HANDLE thread) {
  if (!IsMessageBox(box)) return false;
  HWND owner = GetWindow(box, GW_OWNER);
  const char* ownerName = !owner ? "none" : owner == watch->dialog ? "dialog" : "other";
  HWND icon = GetDlgItem(box, ID_BOX_ICON);
  bool hasIcon = icon && SendQuick(icon, STATIC_GETICON, 0) != 0;
  bool dialogEnabled = watch->dialog && IsWindowEnabled(watch->dialog);
  std::string caption = WindowText(box);
  std::string text = ControlText(box, ID_BOX_TEXT);
  if (!IsWindow(box)) return false;
  WriteLine("{\"ev\":\"box\",\"ms\":" + std::to_string(Elapsed()) +
            ",\"caption\":" + json::String(Utf8FromAnsi(caption)) +
            ",\"text\":" + json::String(Utf8FromAnsi(text)) +
            ",\"icon\":" + Bool(hasIcon) + ",\"owner\":" + json::String(ownerName) +
            ",\"dialog_enabled\":" + Bool(dialogEnabled) + "}");
  if (number == options.shotBox) {
    Sleep(BOX_SETTLE_MS);
    RequestShot(options, "box", thread);
  }
  HWND ok = GetDlgItem(box, ID_BOX_OK);
  if (!PostMessageA(box, MSG_COMMAND, COMMAND_OK, (LPARAM)ok)) WriteError("post OK");
  return true;
}

bool ParsePercent(const std::string& label, int* percent) {
  if (label.empty() || label.back() != '%') return false;
  *percent = atoi(label.c_str());
  return true;
}

std::vector<std::string> SplitList(const char* list) {
  std::vector<std::string> items;
  std::string item;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!item.empty()) items.push_back(item);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return items;
}

// ParseOptions(argc, argv, options): false on a command line we do not know.
bool ParseOptions(int argc, char** argv, Options* options) {
  if (argc < 3) return false;
  options->exePath = argv[1];
  options->logPath = argv[2];
  for (int i = 3; i < argc; ++i) {
    const char* arg = argv[i];
    if (!strncmp(arg, "--timeout=", 10)) {
      options->timeoutMs = (DWORD)atol(arg + 10);
    } else if (!strncmp(arg, "--poke=", 7)) {
      options->pokes = SplitList(arg + 7);
    } else if (!strncmp(arg, "--shot-window=", 14)) {
      options->shotWindowPercent = atoi(arg + 14);
    } else if (!strncmp(arg, "--shot-box=", 11)) {
      options->shotBox = atoi(arg + 11);
    } else {
      return false;
    }
  }
  return true;
}

// StartUpdate(exePath, info): starts it with its folder as working
// directory; false when it cannot be started.
bool StartUpdate(const std::string& exePath, PROCESS_INFORMATION* info) {
  std::string folder = exePath;
  size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  std::string commandLine = "\"" + exePath + "\"";
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, info)) {
    WriteError("CreateProcess");
    return false;
  }
  return true;
}

// WatchDialog(watch, ...): records a changed dialog state, pokes it once
// and asks for the window shot when its percentage has come far enough.
void WatchDialog(Watch* watch, const Options& options, DialogState* last, bool* poked,
                 bool* windowShot, HANDLE thread) {
  DialogState state = ReadDialog(watch->dialog, last->position);
  if (state != *last) {
    WriteDialog(state);
    *last = state;
  }
  if (!*poked) {
    for (const std::string& name : options.pokes) Poke(watch->dialog, name);
    *poked = true;
  }
  int percent = 0;
  if (!*windowShot && options.shotWindowPercent >= 0 && ParsePercent(state.percent, &percent) &&
      percent >= options.shotWindowPercent && state.enabled) {
    RequestShot(options, "window", thread);
    *windowShot = true;
  }
}

// WatchProcess(info, options): polls the process's windows until it ends or
// the time-out passes; true when it ended by itself.
bool WatchProcess(const PROCESS_INFORMATION& info, const Options& options) {
  Watch watch;
  watch.processId = info.dwProcessId;
  DialogState last;
  bool poked = false, windowShot = false, dialogSeen = false;
  int boxCount = 0;
  DWORD start = GetTickCount();
  while (WaitForSingleObject(info.hProcess, POLL_MS) == WAIT_TIMEOUT) {
    if (GetTickCount() - start > options.timeoutMs) return false;
    std::vector<HWND> windows = VisibleDialogs(watch.processId);
    HWND dialog = nullptr;
    for (HWND window : windows)
      if (IsProgressDialog(window)) dialog = window;
    if (dialog) {
      watch.dialog = dialog;
      dialogSeen = true;
      WatchDialog(&watch, options, &last, &poked, &windowShot, info.hThread);
    } else if (dialogSeen && !IsWindow(watch.dialog)) {
      WriteLine("{\"ev\":\"dialog_gone\",\"ms\":" + std::to_string(Elapsed()) + "}");
      dialogSeen = false;
      last = DialogState();
    }
    std::vector<HWND> stillUp;
    for (HWND window : windows) {
      // The dialog itself, also while it is torn down and its caption is gone.
      if (window == dialog || window == watch.dialog) continue;
      if (Contains(watch.boxes, window) ||
          HandleBox(window, &watch, options, boxCount + 1, info.hThread)) {
        if (!Contains(watch.boxes, window)) ++boxCount;
        stillUp.push_back(window);
      }
    }
    watch.boxes = stillUp;
  }
  if (dialogSeen) WriteLine("{\"ev\":\"dialog_gone\",\"ms\":" + std::to_string(Elapsed()) + "}");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: driver EXE LOG [--timeout=MS] [--poke=LIST] "
                    "[--shot-window=PERCENT] [--shot-box=N]\n");
    return 2;
  }
  g_log = fopen(options.logPath.c_str(), "wb");
  if (!g_log) {
    fprintf(stderr, "driver: cannot write %s\n", options.logPath.c_str());
    return 2;
  }
  g_startTick = GetTickCount();
  WriteLine("{\"ev\":\"start\"}");
  PROCESS_INFORMATION info;
  int result = 1;
  if (StartUpdate(options.exePath, &info)) {
    bool ended = WatchProcess(info, options);
    if (!ended) {
      if (!TerminateProcess(info.hProcess, 0xDEAD)) WriteError("TerminateProcess");
      WaitForSingleObject(info.hProcess, 5000);
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(info.hProcess, &code)) WriteError("GetExitCodeProcess");
    WriteLine("{\"ev\":\"exit\",\"code\":" + std::to_string(code) + ",\"timeout\":" +
              Bool(!ended) + "}");
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    result = ended ? 0 : 1;
  }
  fclose(g_log);
  return result;
}
