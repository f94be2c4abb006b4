// Host side of the end-to-end runs: product folders, the Wine process with
// driver.exe, screenshots on request, and the driver's JSON lines.
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "winnames/cp932.h"
#include "support/boxes.h"
#include "support/product.h"
#include "ui/messages.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// How long the host waits for Wine beyond the driver's own time-out: the
// driver ends the update itself, so this only catches a stuck Wine.
const int HOST_GRACE_MS = 60000;
const int POLL_MS = 20;
const int SHOT_ATTEMPTS = 10;
const int SHOT_RETRY_MS = 200;
// How long a private Xvfb may take to accept connections on a loaded machine.
const int OWN_DISPLAY_WAIT_MS = 30000;

// The files of a product folder that are the run's, not the product's.
const char UPDATE_NAME[] = "update.exe";
const char DRIVER_LOG_NAME[] = "driver.jsonl";
const char WINE_LOG_NAME[] = "wine.log";

std::string BuildRoot() { return E2E_BUILD_ROOT; }

// EnvFile(): DISPLAY and XVFB_PID as the prefix fixture wrote them.
std::map<std::string, std::string> EnvFile() {
  std::map<std::string, std::string> values;
  std::ifstream in(BuildRoot() + "/e2e.env");
  std::string line;
  while (std::getline(in, line)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// ParseString(line, pos, out): a JSON string at line[pos] (the opening
// quote), unescaped into out; pos ends after the closing quote.
bool ParseString(const std::string& line, size_t* pos, std::string* out) {
  if (line[*pos] != '"') return false;
  for (size_t i = *pos + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++i >= line.size()) return false;
    char e = line[i];
    if (e == 'u') {
      if (i + 4 >= line.size()) return false;
      *out += (char)std::stoi(line.substr(i + 1, 4), nullptr, 16);  // driver escapes only < 0x20
      i += 4;
    } else if (e == 'n') {
      *out += '\n';
    } else if (e == 't') {
      *out += '\t';
    } else {
      *out += e;
    }
  }
  return false;
}

// ParseLine(line, event): one flat JSON object of the driver.
bool ParseLine(const std::string& line, Event* event) {
  size_t pos = line.find('{');
  if (pos == std::string::npos) return false;
  ++pos;
  while (pos < line.size() && line[pos] != '}') {
    std::string key, value;
    if (!ParseString(line, &pos, &key) || pos >= line.size() || line[pos] != ':') return false;
    ++pos;
    if (line[pos] == '"') {
      if (!ParseString(line, &pos, &value)) return false;
    } else {
      size_t end = line.find_first_of(",}", pos);
      if (end == std::string::npos) return false;
      value = line.substr(pos, end - pos);
      pos = end;
    }
    (*event)[key] = value;
    if (line[pos] == ',') ++pos;
  }
  return true;
}

void Interpret(const Event& event, RunResult* result) {
  const std::string& kind = event.at("ev");
  auto field = [&](const char* name) {
    auto it = event.find(name);
    return it == event.end() ? std::string() : it->second;
  };
  if (kind == "box") {
    Box box;
    box.caption = field("caption");
    box.text = field("text");
    box.icon = field("icon") == "true";
    box.owner = field("owner");
    box.dialogEnabled = field("dialog_enabled") == "true";
    result->boxes.push_back(box);
  } else if (kind == "dialog") {
    DialogState state;
    state.path = field("path");
    state.description = field("desc");
    state.size = field("size");
    state.percent = field("percent");
    state.position = std::stol(field("pos"));
    state.enabled = field("enabled") == "true";
    state.boxesBefore = result->boxes.size();
    result->dialogStates.push_back(state);
  } else if (kind == "poke") {
    result->pokes.push_back(field("name"));
  } else if (kind == "shot" && field("done") == "true") {
    result->shots.push_back(field("name"));
  } else if (kind == "exit") {
    result->ran = true;
    result->exitCode = std::stol(field("code"));
    result->timedOut = field("timeout") == "true";
  }
}

void ReadLog(const std::string& path, RunResult* result) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    result->log += line + "\n";
    Event event;
    if (ParseLine(line, &event) && event.count("ev")) {
      result->events.push_back(event);
      Interpret(event, result);
    }
  }
}

// IsUniformImage(png): true when the picture is one colour (or unreadable).
bool IsUniformImage(const std::string& png) {
  std::string command = "convert '" + png + "' -format '%[fx:standard_deviation>0]' info: 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return true;
  char answer[8] = {0};
  size_t count = fread(answer, 1, sizeof answer - 1, pipe);
  pclose(pipe);
  return count == 0 || answer[0] != '1';
}

// TakeShot(display, marker, folder): saves the screen as folder/<name>.png
// for the name in the marker file, then removes the marker (the driver's
// signal to go on).
void TakeShot(const std::string& display, const std::string& marker, const std::string& folder) {
  std::ifstream in(marker);
  std::string name;
  std::getline(in, name);
  if (name.empty()) return;  // the driver is still writing it
  std::string png = folder + "/" + name + ".png";
  std::string command = "DISPLAY=" + display + " import -window root '" + png + "' >>'" + folder +
                        "/import.log' 2>&1 </dev/null";
  // Under load the X server can lag behind Wine: retake a screen that is
  // still one colour (the update stands still meanwhile).
  for (int attempt = 0; attempt < SHOT_ATTEMPTS; ++attempt) {
    if (std::system(command.c_str()) != 0) fprintf(stderr, "import failed for %s\n", png.c_str());
    if (!IsUniformImage(png)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(SHOT_RETRY_MS));
  }
  fs::remove(marker);
}

// Spawn(arguments, environment, outputPath, pid, fd3): starts a program
// (Wine, or Xvfb) with its output in a file, and fd3 (when not -1) as its
// descriptor 3; false if it cannot be started.
// The program is ended (SIGTERM) when this test process ends, also when it
// is killed, so a killed test leaves no X server or Wine process behind.
bool Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
           const std::string& outputPath, pid_t* pid, int fd3 = -1) {
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    int input = open("/dev/null", O_RDONLY);
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
      _exit(127);
    if (fd3 >= 0 && dup2(fd3, 3) < 0) _exit(127);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  *pid = child;
  return true;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  return environment;
}

// StartOwnDisplay(display, pid): a private Xvfb; false if none came up.
// Xvfb picks the display itself (the first whose lock it can make) and
// writes the number to descriptor 3 once it accepts connections, so two
// tests starting together never take one server for theirs.
bool StartOwnDisplay(std::string* display, pid_t* pid) {
  int number[2];
  if (pipe2(number, O_CLOEXEC) != 0) return false;
  std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"};
  bool started = Spawn(arguments, CurrentEnvironment(), BuildRoot() + "/e2e-logs/xvfb-own.log", pid, number[1]);
  close(number[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OWN_DISPLAY_WAIT_MS);
  while (started && text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {number[0], POLLIN, 0};
    if (poll(&ready, 1, POLL_MS) <= 0) continue;
    char buffer[16];
    ssize_t got = read(number[0], buffer, sizeof buffer);
    if (got <= 0) break;  // Xvfb ended without a display
    text.append(buffer, (size_t)got);
  }
  close(number[0]);
  if (text.find('\n') != std::string::npos) {
    *display = ":" + text.substr(0, text.find('\n'));
    return true;
  }
  if (started) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
  }
  return false;
}

void StopOwnDisplay(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::vector<std::string> WineEnvironment(const std::string& display, const std::string& tz) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    if (key == "DISPLAY" || key == "TZ" || key == "LANG" || key == "LC_ALL" || key == "WINEPREFIX" ||
        key == "WINEDEBUG" || key == "WINEDLLOVERRIDES" || key.rfind("LC_", 0) == 0)
      continue;
    environment.push_back(entry);
  }
  environment.push_back("DISPLAY=" + display);
  environment.push_back("TZ=" + tz);
  environment.push_back("LANG=ja_JP.UTF-8");
  environment.push_back("LC_ALL=ja_JP.UTF-8");
  environment.push_back("WINEPREFIX=" + WinePrefix());
  environment.push_back("WINEDEBUG=-all");
  environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  return environment;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

}  // namespace

std::vector<Stub> BothStubs() { return {{"win32", E2E_UPDATE_WIN32}, {"win64", E2E_UPDATE_WIN64}}; }

std::string Utf8FromCp932(const std::string& bytes) {
  std::string out;
  return host::Encode(host::UTF8_CHARSET, host::CP932_CHARSET, bytes, &out) ? out : "(not CP932)";
}

std::string WindowsPath(const std::string& hostPath) {
  std::string path = "Z:" + fs::absolute(hostPath).lexically_normal().string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string WinePrefix() { return BuildRoot() + "/wineprefix"; }

std::string ProductFolder(const std::string& name) {
  std::string folder = BuildRoot() + "/e2e-runs/" + name;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  return folder;
}

bool InstallUpdate(const std::string& stubPath, const writer::Bytes& container,
                   const std::string& folder) {
  writer::Bytes stub;
  if (!host_only::ReadWholeFile(stubPath, &stub) || stub.empty()) return false;
  return host_only::WriteWholeFile(folder + "/" + UPDATE_NAME, writer::Pack(stub, container));
}

RunResult RunInWine(const std::string& folder, const RunOptions& options) {
  RunResult result;
  std::map<std::string, std::string> env = EnvFile();
  std::string display = env["DISPLAY"];
  if (display.empty()) {
    result.log = "no " + BuildRoot() + "/e2e.env: the prefix fixture did not run";
    return result;
  }
  pid_t displayPid = 0;
  if (options.ownDisplay && !StartOwnDisplay(&display, &displayPid)) {
    result.log = "cannot start a private Xvfb";
    return result;
  }
  std::string logPath = folder + "/" + DRIVER_LOG_NAME;
  std::string marker = logPath + ".shot";
  fs::remove(logPath);
  fs::remove(marker);
  std::vector<std::string> arguments = {"wine", E2E_DRIVER_EXE,
                                        WindowsPath(folder + "/" + UPDATE_NAME),
                                        WindowsPath(logPath),
                                        "--timeout=" + std::to_string(options.timeoutMs)};
  if (!options.pokes.empty()) arguments.push_back("--poke=" + Join(options.pokes));
  if (options.shotWindowPercent >= 0)
    arguments.push_back("--shot-window=" + std::to_string(options.shotWindowPercent));
  if (options.shotBox > 0) arguments.push_back("--shot-box=" + std::to_string(options.shotBox));

  KillWatch watch(folder, options.killWhen);
  pid_t pid = 0;
  std::string wineLog = folder + "/" + WINE_LOG_NAME;
  if (!Spawn(arguments, WineEnvironment(display, options.tz), wineLog, &pid)) {
    if (displayPid) StopOwnDisplay(displayPid);
    result.log = "cannot start wine";
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(options.timeoutMs + HOST_GRACE_MS);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Exists(marker)) TakeShot(display, marker, folder);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.log += "(wine did not end; killed)\n";
      break;
    }
    watch.Wait(POLL_MS);
  }
  result.killed = watch.killed();
  if (displayPid) StopOwnDisplay(displayPid);
  ReadLog(logPath, &result);
  return result;
}

const DialogState* StateBeforeBox(const RunResult& result, size_t number) {
  const DialogState* found = nullptr;
  for (const DialogState& state : result.dialogStates)
    if (state.boxesBefore < number) found = &state;
  return found;
}

HostLock::HostLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
  if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

HostLock::~HostLock() {
  if (fd_ >= 0) close(fd_);
}

std::string Describe(const RunResult& result) {
  std::ostringstream out;
  out << "driver log:\n" << result.log;
  return out.str();
}

bool EndedWithSuccessBox(const RunResult& result) {
  const support::BoxLook& success = support::LookOf(BOX_SUCCESS);
  return result.ran && result.boxes.size() == 1 && result.boxes[0].text == success.textUtf8 &&
         result.boxes[0].caption == success.captionUtf8;
}

writer::Bytes Container(const std::vector<writer::Record>& records) {
  writer::Bytes out;
  for (const writer::Record& record : records) {
    writer::Bytes encoded = writer::EncodeRecord(record);
    out.insert(out.end(), encoded.begin(), encoded.end());
  }
  return out;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

writer::Bytes ReadBytes(const std::string& path) {
  writer::Bytes bytes;
  if (!host_only::ReadWholeFile(path, &bytes)) bytes.clear();
  return bytes;
}

bool WriteBytes(const std::string& path, const writer::Bytes& bytes) {
  return host_only::WriteWholeFile(path, bytes);
}

int64_t LastWriteUtc(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  return (int64_t)info.st_mtime;
}

bool SetLastWriteUtc(const std::string& path, int64_t t) {
  struct timespec times[2] = {};
  times[0].tv_sec = (time_t)t;
  times[1].tv_sec = (time_t)t;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::map<std::string, writer::Bytes> FilesBelow(const std::string& folder) {
  std::map<std::string, writer::Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = fs::relative(entry.path(), folder).string();
    if (rel == UPDATE_NAME || rel == DRIVER_LOG_NAME || rel == WINE_LOG_NAME) continue;
    files[rel] = ReadBytes(entry.path().string());
  }
  return files;
}

int64_t UtcOf(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields = support::CalendarOf(year, month, day, hour, minute, second);
  return (int64_t)timegm(&fields);
}

writer::Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  writer::Bytes bytes(count);
  for (uint8_t& b : bytes) b = (uint8_t)generator();
  return bytes;
}

writer::Bytes Edited(const writer::Bytes& old, uint32_t seed) {
  std::mt19937 generator(seed);
  writer::Bytes edited = old;
  for (size_t i = 0; i < edited.size(); i += 1 + generator() % 50000)
    for (size_t j = i; j < i + 40 && j < edited.size(); ++j) edited[j] ^= 0x5A;
  writer::Bytes tail = RandomBytes(12345, seed + 1);
  edited.insert(edited.end(), tail.begin(), tail.end());
  return edited;
}

}  // namespace e2e
