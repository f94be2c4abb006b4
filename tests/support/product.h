// Test fixtures for the update executable on the host: a product folder with
// a packed update executable in it, runs of the whole program, and readers
// for what a run left on disk and on screen.
#ifndef UPDATE_TESTS_SUPPORT_PRODUCT_H
#define UPDATE_TESTS_SUPPORT_PRODUCT_H

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "host_only/writer.h"
#include "platform/posix/host_control.h"
#include "support/boxes.h"
#include "support/records.h"
#include "ui/messages.h"

namespace support {

using writer::Bytes;

// Bytes(text): the bytes of a string.
Bytes BytesOf(const std::string& text);
// RandomBytes(count, seed): reproducible filler.
Bytes RandomBytes(size_t count, uint32_t seed);
// Concat(records): the encoded records back to back.
Bytes Concat(const std::vector<writer::Record>& records);

// A box as a test expects it: its row and, for rows whose text is a subject
// (a path or an error number), that text.
struct ExpectedBox {
  BoxId row;
  std::string text;  // ignored for rows with a fixed text
};

// The update executable's file in a product folder, and the folder that
// stands for the Windows directory there.
const char MODULE_NAME[] = "update.exe";
const char WINDOWS_FOLDER[] = "WINDOWS";

// Product: a fresh temporary folder holding "update.exe"; the constructor
// resets the host body (ResetHost), and the destructor removes the folder.
class Product {
 public:
  Product();
  ~Product();
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

  // ResetHost(): host::Reset(), then the module path "Z:\<tmp>\update.exe"
  // and the Windows directory "Z:\<tmp>\WINDOWS" (not made on disk).
  void ResetHost();

  // HostPath(name) / WinPath(name): a file in the folder ("" is the folder).
  std::string HostPath(const std::string& name) const;
  std::string WinPath(const std::string& name) const;

  // Pack(container, stub): writes update.exe = stub + padding + container.
  void Pack(const Bytes& container, const Bytes& stub = Bytes(4096, 0));
  void PackRecords(const std::vector<writer::Record>& records);

  // Files in the folder (names may hold '/' for sub folders).
  void Write(const std::string& name, const Bytes& bytes);
  void MakeFolder(const std::string& name);
  bool Exists(const std::string& name) const;
  bool IsFolder(const std::string& name) const;
  Bytes Read(const std::string& name) const;
  time_t MTime(const std::string& name) const;
  time_t ATime(const std::string& name) const;
  void SetTimes(const std::string& name, time_t access, time_t modify);
  // Names(): the entries of the folder, sorted, without update.exe.
  std::vector<std::string> Names() const;

  // Run(): g_run zero-filled, RunEntry; the exit code. Boxes are recorded
  // together with the dialog that existed while each was up.
  int Run();

  // Boxes shown by the last run.
  const std::vector<host::BoxRecord>& Boxes() const { return host::Boxes(); }
  // MatchesBox(i, expected): caption, type, text and owner of box i are
  // those that LookOf gives for the expected row (owner: the dialog that was
  // up, or none).
  bool MatchesBox(size_t i, const ExpectedBox& expected) const;
  // DescribeBoxes(): the boxes as readable lines, for failure messages.
  std::string DescribeBoxes() const;
  // BoxesAre(list): exactly these boxes in this order.
  bool BoxesAre(const std::vector<ExpectedBox>& expected) const;
  // DialogAt(i): the dialog that existed while box i was up (null if none or
  // if the box never came up).
  platform::Window DialogAt(size_t i) const;
  // DialogAtBox(i) / PumpsAtBox(i): the dialog model and the pump count as
  // they were while box i was up (empty model if the box never came up).
  const host::DialogModel& DialogAtBox(size_t i) const;
  uint32_t PumpsAtBox(size_t i) const;

  std::string dir;     // host path of the folder
  std::string winDir;  // its Windows path
};

// StepCount(model): PBM_STEPIT messages the bar has received.
int StepCount(const host::DialogModel& model);
// Text(model, id): a control's text ("" if never set).
std::string Text(const host::DialogModel& model, int id);

// CalendarOf(year, ...): the calendar fields, no summer time.
struct tm CalendarOf(int year, int month, int day, int hour, int minute, int second);
// LocalEpoch(year, ...): the epoch seconds of a local calendar time.
time_t LocalEpoch(int year, int month, int day, int hour, int minute, int second);

// UseJapanTime(): TZ=JST-9 for this process (a fixed bias, no summer time).
void UseJapanTime();

// GuardedImage: bytes placed so that the byte after the last one lies on a
// page that cannot be read; any read past the end ends the test program.
class GuardedImage {
 public:
  explicit GuardedImage(const Bytes& bytes);
  ~GuardedImage();
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;
  uint8_t* bytes() const { return bytes_; }
  uint32_t size() const { return size_; }

 private:
  void* map_;
  size_t mapSize_;
  uint8_t* bytes_;
  uint32_t size_;
};

// UseAsSelfImage(image): g_run.self views the guarded bytes (not a block;
// never released through FreeFileImage).
void UseAsSelfImage(const GuardedImage& image);

}  // namespace support

#endif
