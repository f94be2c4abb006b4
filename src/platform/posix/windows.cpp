// Windows and messages of the POSIX body: one modelled dialog of the template
// PATCHDLG with its labels and progress bar, the thread's message queue,
// message boxes and shell opens, all recorded for tests. In native mode the
// dialog is a compact progress display on stderr and boxes are printed.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "winnames/cp932.h"
#include "platform/posix/host_control.h"
#include "platform/posix/posix_internal.h"
#include "ui/resources/control_ids.h"

using namespace host_detail;

namespace {

// The template the dialog is made from, and its controls.
const char* const DIALOG_TEMPLATE = "PATCHDLG";
const int TEMPLATE_CONTROLS[] = {ID_PATH_LINE, ID_PERCENT_LABEL, ID_SIZE_LINE,
                                 ID_DESCRIPTION_LINE, ID_PROGRESS_BAR};

// A new progress bar's range, step and position.
const int BAR_DEFAULT_LOW = 0;
const int BAR_DEFAULT_HIGH = 100;
const int BAR_DEFAULT_STEP = 10;

// Window handles: the desktop is one fixed value; dialogs get values that
// are never reused, so a destroyed dialog's handle stays dead.
const intptr_t DESKTOP_HANDLE_VALUE = 0x10010;
const intptr_t FIRST_DIALOG_VALUE = 0x20000;
const intptr_t DIALOG_VALUE_STEP = 0x10;

const char* const SHELL_OPENER = "xdg-open";
const int NATIVE_PERCENT_MARK = 25;  // without a tty, only every 25 %

struct QueuedMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct WindowState {
  host::DialogModel dialog = host::DialogModel();
  platform::Window handle = nullptr;  // of the existing dialog
  platform::DialogHandler handler = nullptr;
  intptr_t nextDialogValue = FIRST_DIALOG_VALUE;
  std::deque<QueuedMessage> queue;
  std::vector<intptr_t> answers;
  uint32_t pumps = 0;
  uint32_t initCalls = 0;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<host::BoxRecord> boxes;
  void (*boxHook)(const host::BoxRecord&) = nullptr;
  std::vector<host::ShellOpen> shellOpens;
  bool percentLineOpen = false;  // native display: "\r" line in progress
  std::string pendingPercent;    // native display: "0%" held back, see below
};

void ClearDialog(host::DialogModel* d, int created, int destroyed);

WindowState NewWindowState() {
  WindowState state;
  ClearDialog(&state.dialog, 0, 0);
  return state;
}

WindowState& State() {
  static WindowState state = NewWindowState();
  return state;
}

void ClearDialog(host::DialogModel* d, int created, int destroyed) {
  *d = host::DialogModel();
  d->exists = false;
  d->visible = false;
  d->enabled = true;
  d->created = created;
  d->destroyed = destroyed;
  d->parent = nullptr;
  d->rangeLow = BAR_DEFAULT_LOW;
  d->rangeHigh = BAR_DEFAULT_HIGH;
  d->step = BAR_DEFAULT_STEP;
  d->position = 0;
}

// IsDialog(window): the existing dialog; Win32 fails calls on anything else.
bool IsDialog(platform::Window window) {
  const WindowState& s = State();
  return window != nullptr && s.dialog.exists && window == s.handle;
}

bool IsTemplateControl(int id) {
  for (int control : TEMPLATE_CONTROLS) {
    if (control == id) return true;
  }
  return false;
}

int Clamp(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// ModelBar(message, wParam, lParam): what the progress bar control does.
void ModelBar(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  host::DialogModel& d = State().dialog;
  if (message == platform::PBM_SETRANGE_MSG) {
    d.rangeLow = (int)(lParam & 0xFFFF);
    d.rangeHigh = (int)((lParam >> 16) & 0xFFFF);
    d.position = Clamp(d.position, d.rangeLow, d.rangeHigh);
  } else if (message == platform::PBM_SETSTEP_MSG) {
    d.step = (int)(intptr_t)wParam;
  } else if (message == platform::PBM_SETPOS_MSG) {
    d.position = Clamp((int)(intptr_t)wParam, d.rangeLow, d.rangeHigh);
  } else if (message == platform::PBM_STEPIT_MSG) {
    // Past the end the bar starts over from the beginning.
    d.position += d.step;
    if (d.position > d.rangeHigh) d.position = d.rangeLow;
    if (d.position < d.rangeLow) d.position = d.rangeHigh;
  }
}

// DispatchQueue(): every queued message to the dialog's procedure, answers
// recorded; messages without a dialog to receive them are dropped.
void DispatchQueue() {
  WindowState& s = State();
  while (!s.queue.empty()) {
    QueuedMessage m = s.queue.front();
    s.queue.pop_front();
    if (!s.dialog.exists || s.handler == nullptr) continue;
    s.answers.push_back(s.handler(s.handle, m.message, m.wParam, m.lParam));
  }
}

// ---- Native display ----------------------------------------------------

std::string Utf8(const char* cp932) { return host::Cp932ToUtf8(cp932 == nullptr ? "" : cp932); }

bool ShouldShowPercent(int percent) { return percent % NATIVE_PERCENT_MARK == 0; }

void PrintPercent(const std::string& text) {
  WindowState& s = State();
  if (isatty(STDERR_FILENO)) {
    fprintf(stderr, "\r  %s", text.c_str());
    s.percentLineOpen = true;
  } else if (ShouldShowPercent(atoi(text.c_str()))) {
    fprintf(stderr, "  %s\n", text.c_str());
  }
  fflush(stderr);
}

// FlushPendingPercent(): prints the held-back "0%" of the record.
void FlushPendingPercent() {
  WindowState& s = State();
  if (s.pendingPercent.empty()) return;
  std::string text = s.pendingPercent;
  s.pendingPercent.clear();
  PrintPercent(text);
}

// ShowNativeText(id, text): one line per label; the percentage in place.
// A record's "0%" comes before its size line; it is held back until the
// size line (or anything else) has been printed, so the record reads path,
// description, size, then the percentage.
void ShowNativeText(int id, const char* text) {
  WindowState& s = State();
  std::string line = text == nullptr ? "" : text;
  if (id == ID_PERCENT_LABEL) {
    if (atoi(line.c_str()) == 0) {
      s.pendingPercent = line;
      return;
    }
    FlushPendingPercent();
    PrintPercent(line);
    return;
  }
  bool sizeLine = id == ID_SIZE_LINE;
  if (!sizeLine) EndProgressLine();  // a new record's lines
  if (s.percentLineOpen) {
    fputc('\n', stderr);
    s.percentLineOpen = false;
  }
  if (!line.empty()) fprintf(stderr, "%s\n", Utf8(line.c_str()).c_str());
  if (sizeLine) FlushPendingPercent();
}

// ---- Shell ---------------------------------------------------------------

// FindProgram(name): the full path of name on PATH, or empty.
std::string FindProgram(const char* name) {
  const char* path = getenv("PATH");
  if (path == nullptr) return std::string();
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// LaunchDetached(program, argument): runs program argument in a grandchild
// of its own session, so neither waiting nor a zombie is left.
void LaunchDetached(const std::string& program, const std::string& argument) {
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      int devNull = open("/dev/null", O_RDWR);
      if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
      }
      execl(program.c_str(), program.c_str(), argument.c_str(), (char*)nullptr);
      _exit(127);
    }
    _exit(0);
  }
  int status;
  waitpid(child, &status, 0);  // the middle child ends at once
}

}  // namespace

namespace host_detail {

void ResetWindows() {
  WindowState& s = State();
  intptr_t nextDialogValue = s.nextDialogValue;  // old handles stay dead
  s = NewWindowState();
  s.nextDialogValue = nextDialogValue;
}

void EndProgressLine() {
  WindowState& s = State();
  FlushPendingPercent();
  if (!s.percentLineOpen) return;
  fputc('\n', stderr);
  s.percentLineOpen = false;
}

}  // namespace host_detail

namespace host {

const std::vector<BoxRecord>& Boxes() { return State().boxes; }
void SetBoxHook(void (*hook)(const BoxRecord& box)) { State().boxHook = hook; }

const DialogModel& Dialog() { return State().dialog; }

platform::Window DialogWindow() { return State().dialog.exists ? State().handle : nullptr; }

uint32_t PumpCount() { return State().pumps; }

void QueueDialogMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  State().queue.push_back(QueuedMessage{message, wParam, lParam});
}

const std::vector<intptr_t>& DispatchAnswers() { return State().answers; }
size_t QueuedMessageCount() { return State().queue.size(); }
bool QuitPosted() { return State().quitPosted; }
const std::vector<ShellOpen>& ShellOpens() { return State().shellOpens; }

}  // namespace host

namespace platform {

void InitControls() { State().initCalls++; }

Window DesktopWindow() { return (Window)DESKTOP_HANDLE_VALUE; }

Window CreateDialogFromTemplate(Instance instance, const char* templateName,
                                Window parent, DialogHandler handler) {
  (void)instance;  // the template is the program's own resource
  if (CallFails(host::OP_CREATE_DIALOG)) return nullptr;
  if (templateName == nullptr || strcmp(templateName, DIALOG_TEMPLATE) != 0) {
    SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND_CODE);
    return nullptr;
  }
  WindowState& s = State();
  host::DialogModel& d = s.dialog;
  ClearDialog(&d, d.created + 1, d.destroyed);
  d.exists = true;
  d.templateName = templateName;
  d.parent = parent;
  s.handle = (Window)s.nextDialogValue;
  s.nextDialogValue += DIALOG_VALUE_STEP;
  s.handler = handler;
  // The procedure sees WM_INITDIALOG before the creation returns.
  if (handler != nullptr) handler(s.handle, MSG_INITDIALOG, 0, 0);
  return s.handle;
}

void ShowDialogWindow(Window window, int show) {
  if (!IsDialog(window)) return;
  State().dialog.visible = show != 0;  // 0 is SW_HIDE
}

void SetItemText(Window dialog, int id, const char* text) {
  if (!IsDialog(dialog) || !IsTemplateControl(id)) return;
  host::DialogModel& d = State().dialog;
  d.texts[id] = text == nullptr ? "" : text;
  d.textSets[id]++;
  if (NativeMode()) ShowNativeText(id, text);
}

void SendItemMessage(Window dialog, int id, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  if (!IsDialog(dialog) || !IsTemplateControl(id)) return;
  State().dialog.sent.push_back(host::SentMessage{id, message, wParam, lParam});
  if (id == ID_PROGRESS_BAR) ModelBar(message, wParam, lParam);
}

void DestroyDialogWindow(Window window) {
  if (!IsDialog(window)) return;
  WindowState& s = State();
  s.dialog.exists = false;
  s.dialog.visible = false;
  s.dialog.destroyed++;
  s.handle = nullptr;
  s.handler = nullptr;
  if (NativeMode()) EndProgressLine();
}

void DispatchQueuedMessages() {
  State().pumps++;
  if (CallFails(host::OP_PEEK_MESSAGE)) return;  // PeekMessage found nothing
  DispatchQueue();
}

void PostQuit(int code) {
  State().quitPosted = true;
  State().quitCode = code;
}

int RunMessageLoopUntilQuit() {
  WindowState& s = State();
  DispatchQueue();
  if (!s.quitPosted) {
    // GetMessage would wait for ever here; the host cannot, and says so.
    fprintf(stderr, "platform: message loop entered with no quit posted\n");
    return -1;
  }
  return s.quitCode;
}

void ShowMessageBox(Window owner, const char* text, const char* caption, uint32_t type) {
  WindowState& s = State();
  bool failed = CallFails(host::OP_SHOW_BOX);
  bool ownedByDialog = IsDialog(owner);
  host::BoxRecord box;
  box.owner = owner;
  box.text = text == nullptr ? "" : text;
  box.caption = caption == nullptr ? "" : caption;
  box.type = type;
  box.dialogExisted = s.dialog.exists;
  // A box that fails never comes up, and disables nothing.
  box.dialogEnabled = s.dialog.enabled && !(ownedByDialog && !failed);
  s.boxes.push_back(box);
  if (failed) return;
  if (ownedByDialog) s.dialog.enabled = false;
  // The box's modal loop keeps dispatching the thread's messages.
  DispatchQueue();
  if (s.boxHook != nullptr) s.boxHook(box);
  if (NativeMode()) {
    EndProgressLine();
    fprintf(stderr, "[box] %s: %s\n", Utf8(caption).c_str(), Utf8(text).c_str());
  }
  if (ownedByDialog && s.dialog.exists) s.dialog.enabled = true;
}

void OpenWithShell(Window parent, const char* path) {
  if (CallFails(host::OP_OPEN_WITH_SHELL)) return;
  State().shellOpens.push_back(host::ShellOpen{parent, path == nullptr ? "" : path});
  if (!NativeMode()) return;
  std::string hostPath = host::ToHostPath(path == nullptr ? "" : path);
  std::string opener = FindProgram(SHELL_OPENER);
  EndProgressLine();
  if (opener.empty()) {
    fprintf(stderr, "[open] %s\n", hostPath.c_str());
    return;
  }
  LaunchDetached(opener, hostPath);
}

}  // namespace platform
