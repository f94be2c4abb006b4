// Writes the starting seeds of the fuzz corpora:
//   make_seeds <corpus folder>   fills <folder>/fuzz_run, fuzz_reader,
//                                fuzz_roundtrip with seed-*.bin
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_only/writer.h"
#include "fuzz_support.h"

namespace {

using writer::Bytes;

Bytes Text(const char* text) { return Bytes(text, text + strlen(text)); }

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes U16(size_t value) { return Bytes{(uint8_t)value, (uint8_t)(value >> 8)}; }

// RunInput(old, records): the fuzz_run layout.
Bytes RunInput(const Bytes& old, const std::vector<writer::Record>& records) {
  Bytes container;
  for (const writer::Record& r : records) {
    Bytes e = writer::EncodeRecord(r);
    container.insert(container.end(), e.begin(), e.end());
  }
  return Concat({U16(old.size()), old, container});
}

void Write(const std::string& folder, int index, const Bytes& bytes) {
  std::filesystem::create_directories(folder);
  std::string path = folder + "/seed-" + std::to_string(index) + ".bin";
  if (!host_only::WriteWholeFile(path, bytes)) fprintf(stderr, "cannot write %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds <corpus folder>\n");
    return 2;
  }
  std::string root = argv[1];
  Bytes old = Text("old content of A: 0123456789 abcdefghij");
  Bytes neu = Text("new content of A: 0123456789 ABCDEFGHIJ and more");

  std::vector<Bytes> run;
  run.push_back(RunInput(old, {fixture::ContentRecord("A.DAT", old, neu, RF_NO_BACKUP)}));
  run.push_back(RunInput(old, {fixture::ContentRecord("A.DAT", old, neu, RF_LENIENT)}));
  run.push_back(RunInput(old, {fixture::CreateRecord("B.DAT", neu)}));
  run.push_back(RunInput(old, {fixture::TouchRecord("A.DAT", old)}));
  run.push_back(RunInput(old, {fixture::DeleteRecord("A.DAT")}));
  run.push_back(RunInput(old, {fixture::DocumentRecord("A.DAT")}));
  writer::Record inSub = fixture::CreateRecord("C.DAT", neu);
  inSub.directory = "SUB";
  writer::Record inWindows = fixture::CreateRecord("W.DAT", neu);
  inWindows.directory = "*";
  writer::Record oldVersion = fixture::ContentRecord("A.DAT", old, neu, 0);
  oldVersion.versionMinor = 0;  // FormatVersion 100: no directory string
  run.push_back(RunInput(old, {inSub, inWindows, oldVersion}));
  run.push_back(RunInput(old, {fixture::ContentRecord("A.DAT", old, neu, 0),
                               fixture::TouchRecord("A.DAT", neu),
                               fixture::DocumentRecord("A.DAT")}));
  fuzzsupport::Scenario s = fuzzsupport::MultiRecordScenario();
  run.push_back(Concat({U16(0), s.container}));
  for (size_t i = 0; i < run.size(); i++) Write(root + "/fuzz_run", (int)i, run[i]);

  // The reader's layout: module path, Windows directory, container.
  Bytes module = Text("Z:\\product\\update.exe");
  Bytes windows = Text("C:\\WINDOWS");
  Bytes sjisModule = Text("Z:\\\x83\x5c\x83t\\\x95\x5c.exe");  // trail bytes 0x5C
  std::vector<Bytes> reader;
  for (size_t i = 0; i < run.size(); i++) {
    Bytes container(run[i].begin() + 2 + (run[i][0] | (run[i][1] << 8)), run[i].end());
    const Bytes& m = i % 2 ? sjisModule : module;
    reader.push_back(Concat({Bytes{(uint8_t)m.size()}, m, Bytes{(uint8_t)windows.size()},
                             windows, container}));
  }
  for (size_t i = 0; i < reader.size(); i++) Write(root + "/fuzz_reader", (int)i, reader[i]);

  // The round trip's layout: old length, old, new.
  std::vector<Bytes> pairs = {
      Concat({U16(old.size()), old, neu}),
      Concat({U16(0x4000 | old.size()), old, neu}),
      Concat({U16(0x8000), Text("only new")}),
      Concat({U16(neu.size()), neu, old}),
      Concat({U16(4), Text("abab"), Text("babababababababababa")}),
  };
  for (size_t i = 0; i < pairs.size(); i++) Write(root + "/fuzz_roundtrip", (int)i, pairs[i]);
  return 0;
}
