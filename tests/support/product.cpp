// Test fixtures for the update executable on the host.
#include "support/product.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/run_state.h"

namespace support {

namespace {

// What stood on screen while each box of the current run was up.
struct BoxMoment {
  bool seen = false;  // the box came up (a failed box call never does)
  platform::Window dialog = nullptr;
  host::DialogModel model = host::DialogModel();
  uint32_t pumps = 0;
};
std::vector<BoxMoment> g_dialogs;

void RememberDialog(const host::BoxRecord&) {
  size_t index = host::Boxes().size() - 1;
  if (g_dialogs.size() <= index) g_dialogs.resize(index + 1);
  g_dialogs[index].seen = true;
  g_dialogs[index].dialog = host::DialogWindow();
  g_dialogs[index].model = host::Dialog();
  g_dialogs[index].pumps = host::PumpCount();
}

void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    DIR* d = opendir(path.c_str());
    if (d != nullptr) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string Printable(const std::string& cp932) {
  std::string out;
  char hex[8];
  for (unsigned char c : cp932) {
    if (c >= 0x20 && c < 0x7F) {
      out += (char)c;
    } else {
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = (uint8_t)(gen() >> 24);
  return out;
}

Bytes Concat(const std::vector<writer::Record>& records) {
  Bytes out;
  for (const writer::Record& r : records) {
    Bytes one = writer::EncodeRecord(r);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

void UseJapanTime() {
  setenv("TZ", "JST-9", 1);
  tzset();
}

struct tm CalendarOf(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = 0;
  return t;
}

time_t LocalEpoch(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = CalendarOf(year, month, day, hour, minute, second);
  return mktime(&t);
}

Product::Product() {
  UseJapanTime();
  char pattern[] = "/tmp/unit-product-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  dir = pattern;
  winDir = host::ToWindowsPath(dir);
  ResetHost();
}

void Product::ResetHost() {
  host::Reset();
  host::SetModulePath(WinPath(MODULE_NAME).c_str());
  host::SetWindowsDir(WinPath(WINDOWS_FOLDER).c_str());
  g_dialogs.clear();
}

Product::~Product() {
  host::SetBoxHook(nullptr);
  host::Reset();
  RemoveTree(dir);
}

std::string Product::HostPath(const std::string& name) const {
  return name.empty() ? dir : dir + "/" + name;
}

std::string Product::WinPath(const std::string& name) const {
  std::string path = winDir;
  if (name.empty()) return path;
  path += "\\";
  for (char c : name) path += c == '/' ? '\\' : c;
  return path;
}

void Product::Pack(const Bytes& container, const Bytes& stub) {
  Write(MODULE_NAME, writer::Pack(stub, container));
}

void Product::PackRecords(const std::vector<writer::Record>& records) {
  Pack(Concat(records));
}

void Product::Write(const std::string& name, const Bytes& bytes) {
  if (!host_only::WriteWholeFile(HostPath(name), bytes))
    throw std::runtime_error("cannot write " + name);
}

void Product::MakeFolder(const std::string& name) { mkdir(HostPath(name).c_str(), 0777); }

bool Product::Exists(const std::string& name) const {
  struct stat info;
  return lstat(HostPath(name).c_str(), &info) == 0;
}

bool Product::IsFolder(const std::string& name) const {
  struct stat info;
  return stat(HostPath(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Bytes Product::Read(const std::string& name) const {
  Bytes out;
  if (!host_only::ReadWholeFile(HostPath(name), &out)) out.clear();
  return out;
}

time_t Product::MTime(const std::string& name) const {
  struct stat info;
  return stat(HostPath(name).c_str(), &info) == 0 ? info.st_mtime : (time_t)-1;
}

time_t Product::ATime(const std::string& name) const {
  struct stat info;
  return stat(HostPath(name).c_str(), &info) == 0 ? info.st_atime : (time_t)-1;
}

void Product::SetTimes(const std::string& name, time_t access, time_t modify) {
  struct timespec times[2] = {};
  times[0].tv_sec = access;
  times[1].tv_sec = modify;
  utimensat(AT_FDCWD, HostPath(name).c_str(), times, 0);
}

std::vector<std::string> Product::Names() const {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == MODULE_NAME) continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int Product::Run() {
  memset(&g_run, 0, sizeof g_run);
  g_dialogs.clear();
  host::SetBoxHook(RememberDialog);
  int code = RunEntry(nullptr);
  host::SetBoxHook(nullptr);
  return code;
}

platform::Window Product::DialogAt(size_t i) const {
  return i < g_dialogs.size() ? g_dialogs[i].dialog : nullptr;
}

const host::DialogModel& Product::DialogAtBox(size_t i) const {
  static const host::DialogModel empty = host::DialogModel();
  return i < g_dialogs.size() ? g_dialogs[i].model : empty;
}

uint32_t Product::PumpsAtBox(size_t i) const {
  return i < g_dialogs.size() ? g_dialogs[i].pumps : 0;
}

int StepCount(const host::DialogModel& model) {
  int steps = 0;
  for (const host::SentMessage& m : model.sent) {
    if (m.message == platform::PBM_STEPIT_MSG) steps++;
  }
  return steps;
}

std::string Text(const host::DialogModel& model, int id) {
  std::map<int, std::string>::const_iterator it = model.texts.find(id);
  return it == model.texts.end() ? std::string() : it->second;
}

bool Product::MatchesBox(size_t i, const ExpectedBox& expected) const {
  const std::vector<host::BoxRecord>& boxes = Boxes();
  if (i >= boxes.size()) return false;
  const host::BoxRecord& box = boxes[i];
  const BoxLook& look = LookOf(expected.row);
  const std::string& text = look.subjectIsText ? expected.text : look.text;
  if (box.caption != look.caption || box.type != look.type || box.text != text) return false;
  if (!look.dialogOwned) return box.owner == nullptr;
  // Owned by the dialog: the one that was up while the box was, or none
  // when no dialog could be made.
  if (!box.dialogExisted) return box.owner == nullptr;
  bool seen = i < g_dialogs.size() && g_dialogs[i].seen;
  // A box whose call failed never came up: its owner is known only to be
  // some window.
  if (!seen) return box.owner != nullptr;
  return box.owner != nullptr && box.owner == DialogAt(i);
}

bool Product::BoxesAre(const std::vector<ExpectedBox>& expected) const {
  if (Boxes().size() != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); i++) {
    if (!MatchesBox(i, expected[i])) return false;
  }
  return true;
}

std::string Product::DescribeBoxes() const {
  std::ostringstream out;
  const std::vector<host::BoxRecord>& boxes = Boxes();
  out << boxes.size() << " box(es):";
  for (size_t i = 0; i < boxes.size(); i++) {
    const host::BoxRecord& b = boxes[i];
    out << "\n  [" << i << "] caption=\"" << Printable(b.caption) << "\" text=\""
        << Printable(b.text) << "\" type=0x" << std::hex << b.type << std::dec
        << " owner=" << (void*)b.owner << " dialog=" << (void*)DialogAt(i);
  }
  return out.str();
}

GuardedImage::GuardedImage(const Bytes& bytes) {
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  size_t dataPages = (bytes.size() + page - 1) / page;
  if (dataPages == 0) dataPages = 1;
  mapSize_ = (dataPages + 1) * page;
  map_ = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) throw std::runtime_error("mmap");
  uint8_t* guard = (uint8_t*)map_ + dataPages * page;
  mprotect(guard, page, PROT_NONE);
  bytes_ = guard - bytes.size();
  if (!bytes.empty()) memcpy(bytes_, bytes.data(), bytes.size());
  size_ = (uint32_t)bytes.size();
}

GuardedImage::~GuardedImage() { munmap(map_, mapSize_); }

void UseAsSelfImage(const GuardedImage& image) {
  g_run.self.size = image.size();
  g_run.self.block = (platform::Block)image.bytes();
  g_run.self.bytes = image.bytes();
}

}  // namespace support
