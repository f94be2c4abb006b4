// The end of the data in a signed update executable: the certificate table
// found through the PE headers, the signer's padding before it, and every
// odd header that leaves the end of the file as the end of the data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "container/data_end.h"
#include "host_only/writer.h"
#include "support/pe_fixture.h"
#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::GuardedImage;
using support::PutU16;
using support::PutU32;

const uint32_t STUB_SIZE = 4096;
const uint32_t TABLE_SIZE = 1544;  // a self-signed certificate's table

// A signed file: the stub, the container from offset 20000 on, padding and
// the table.
struct SignedFile {
  Bytes bytes;
  uint32_t tableAt;
};

SignedFile MakeSigned(bool pe32Plus, const Bytes& container, uint32_t padding) {
  SignedFile s;
  s.bytes = writer::Pack(support::MinimalPe(pe32Plus, STUB_SIZE), container);
  s.tableAt = support::AppendCertificateTable(&s.bytes, pe32Plus, padding, TABLE_SIZE);
  return s;
}

uint32_t DataEndOf(const Bytes& bytes) {
  GuardedImage image(bytes);  // a read past the end ends the test program
  return DataEnd(image.bytes(), image.size());
}

// TableAt(file, pe32Plus): the table's offset as the security entry names it.
uint32_t TableAt(const Bytes& f, bool pe32Plus) {
  uint32_t at = support::SecurityEntryAt(pe32Plus);
  return (uint32_t)f[at] | (uint32_t)f[at + 1] << 8 | (uint32_t)f[at + 2] << 16 |
         (uint32_t)f[at + 3] << 24;
}

// SetSectionEnd(file, pe32Plus, end): the one section's raw data ends at end.
void SetSectionEnd(Bytes* f, bool pe32Plus, uint32_t end) {
  uint32_t section = support::PE_OPTIONAL_AT + (pe32Plus ? 240 : 224);
  PutU32(f, section + 16, end - support::PE_SECTION_RAW_AT);
}

// SetOptionalSize(file, pe32Plus, bytesPastEntry): the optional header ends
// that many bytes after the security entry's end (the section table moves
// with it, onto zeros: sections without raw data).
void SetOptionalSize(Bytes* f, bool pe32Plus, int bytesPastEntry) {
  uint32_t entryEnd = (pe32Plus ? 112 : 96) + 5 * 8;
  PutU16(f, support::PE_AT + 4 + 16, (uint16_t)(entryEnd + bytesPastEntry));
}

struct HeaderCase {
  const char* name;
  std::function<void(Bytes*, bool)> change;  // applied to a signed file
  bool tableFound;  // true: the data ends at the table; false: at the end
};

TEST(DataEnd, HeadersNameTheTableOrTheEndOfTheFile) {
  const HeaderCase cases[] = {
      {"signed", [](Bytes*, bool) {}, true},
      {"unsigned: entry of size 0",
       [](Bytes* f, bool w) { support::SetSecurityEntry(f, w, 0, 0); }, false},
      {"no MZ", [](Bytes* f, bool) { (*f)[0] = 'X'; }, false},
      {"no PE signature", [](Bytes* f, bool) { (*f)[support::PE_AT + 2] = 1; }, false},
      {"PE offset past the end", [](Bytes* f, bool) { PutU32(f, 0x3C, 0xFFFFFFF0u); }, false},
      {"PE offset at the last byte",
       [](Bytes* f, bool) { PutU32(f, 0x3C, (uint32_t)f->size() - 1); }, false},
      {"unknown optional magic",
       [](Bytes* f, bool) { PutU16(f, support::PE_OPTIONAL_AT, 0x107); }, false},
      {"optional header too short for the entry",
       [](Bytes* f, bool w) { PutU16(f, support::PE_AT + 4 + 16, w ? 140 : 120); }, false},
      {"optional header size past the end",
       [](Bytes* f, bool) { PutU16(f, support::PE_AT + 4 + 16, 0xFFFF); }, false},
      {"four directories only",
       [](Bytes* f, bool w) { PutU32(f, support::PE_OPTIONAL_AT + (w ? 108 : 92), 4); }, false},
      {"table in the middle of the file",
       [](Bytes* f, bool w) {
         support::SetSecurityEntry(f, w, 20000, (uint32_t)f->size() - 20000 - 8);
       },
       false},
      {"table one byte short of the end",
       [](Bytes* f, bool w) {
         uint32_t at = (uint32_t)f->size() - TABLE_SIZE;
         support::SetSecurityEntry(f, w, at, TABLE_SIZE - 1);
       },
       false},
      {"table one byte past the end",
       [](Bytes* f, bool w) {
         uint32_t at = (uint32_t)f->size() - TABLE_SIZE;
         support::SetSecurityEntry(f, w, at, TABLE_SIZE + 1);
       },
       false},
      {"offset + size wraps to the end",
       [](Bytes* f, bool w) {
         // 0xFFFFFFF0 + (size + 0x10) is size modulo 2^32.
         support::SetSecurityEntry(f, w, 0xFFFFFFF0u, (uint32_t)f->size() + 0x10);
       },
       false},
      {"table inside the program image",
       [](Bytes* f, bool w) {
         // The section's raw data claims the whole file.
         uint32_t optionalSize = w ? 240 : 224;
         PutU32(f, support::PE_OPTIONAL_AT + optionalSize + 16,
                (uint32_t)f->size() - support::PE_SECTION_RAW_AT);
       },
       false},
      {"section data past the end",
       [](Bytes* f, bool w) {
         uint32_t optionalSize = w ? 240 : 224;
         PutU32(f, support::PE_OPTIONAL_AT + optionalSize + 20, 0xFFFFFF00u);
       },
       false},
      {"section table past the end",
       [](Bytes* f, bool) { PutU16(f, support::PE_AT + 4 + 2, 0xFFFF); }, false},
      {"truncated signed file", [](Bytes* f, bool) { f->resize(f->size() - 100); }, false},
      {"cut inside the headers", [](Bytes* f, bool) { f->resize(0x90); }, false},
      {"cut to 0x3F bytes", [](Bytes* f, bool) { f->resize(0x3F); }, false},
      {"empty file", [](Bytes* f, bool) { f->clear(); }, false},
      // The exact ends of each range the headers give.
      {"table right at the image's end",
       [](Bytes* f, bool w) { SetSectionEnd(f, w, TableAt(*f, w)); }, true},
      {"table one byte inside the image",
       [](Bytes* f, bool w) { SetSectionEnd(f, w, TableAt(*f, w) + 1); }, false},
      {"table one byte after the image",
       [](Bytes* f, bool w) { SetSectionEnd(f, w, TableAt(*f, w) - 1); }, true},
      {"optional header ends with the security entry",
       [](Bytes* f, bool w) { SetOptionalSize(f, w, 0); }, true},
      {"optional header one byte short of the entry's end",
       [](Bytes* f, bool w) { SetOptionalSize(f, w, -1); }, false},
      {"five directories",
       [](Bytes* f, bool w) { PutU32(f, support::PE_OPTIONAL_AT + (w ? 108 : 92), 5); }, true},
      {"file ends with the COFF header, optional size 0",
       [](Bytes* f, bool) {
         PutU16(f, support::PE_AT + 4 + 16, 0);
         f->resize(support::PE_OPTIONAL_AT);
       },
       false},
      {"file ends one byte into the optional header, optional size 1",
       [](Bytes* f, bool) {
         PutU16(f, support::PE_AT + 4 + 16, 1);
         f->resize(support::PE_OPTIONAL_AT + 1);
       },
       false},
      {"a second section without raw data, its offset far out",
       [](Bytes* f, bool w) {
         uint32_t second = support::PE_OPTIONAL_AT + (w ? 240 : 224) + 40;
         PutU16(f, support::PE_AT + 4 + 2, 2);
         PutU32(f, second + 16, 0);
         PutU32(f, second + 20, 0xFFFFFF00u);
       },
       true},
      {"a second section ending right at the table",
       [](Bytes* f, bool w) {
         uint32_t second = support::PE_OPTIONAL_AT + (w ? 240 : 224) + 40;
         PutU16(f, support::PE_AT + 4 + 2, 2);
         PutU32(f, second + 16, 0x100);
         PutU32(f, second + 20, TableAt(*f, w) - 0x100);
       },
       true},
      {"file ends inside the section table",
       [](Bytes* f, bool w) {
         uint32_t sections = support::PE_OPTIONAL_AT + (w ? 240 : 224);
         f->resize(sections + 8);
         support::SetSecurityEntry(f, w, sections - 8, 16);
       },
       false},
      {"no sections, table inside the headers",
       [](Bytes* f, bool w) {
         PutU16(f, support::PE_AT + 4 + 2, 0);
         f->resize(support::PE_SECTION_RAW_AT);
         support::SetSecurityEntry(f, w, support::PE_SECTION_RAW_AT - 0x10, 0x10);
       },
       false},
      {"no sections, table right after the headers",
       [](Bytes* f, bool w) {
         PutU16(f, support::PE_AT + 4 + 2, 0);
         f->resize(support::PE_SECTION_RAW_AT + 0x10);
         support::SetSecurityEntry(f, w, support::PE_SECTION_RAW_AT, 0x10);
       },
       true},
      {"a second section one byte into the table",
       [](Bytes* f, bool w) {
         uint32_t second = support::PE_OPTIONAL_AT + (w ? 240 : 224) + 40;
         PutU16(f, support::PE_AT + 4 + 2, 2);
         PutU32(f, second + 16, 0x101);
         PutU32(f, second + 20, TableAt(*f, w) - 0x100);
       },
       false},
  };
  Bytes container = writer::EncodeRecord(fixture::CreateRecord("N.DAT", Bytes(100, 7)));
  for (bool pe32Plus : {false, true}) {
    for (const HeaderCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pe32Plus ? " (PE32+)" : " (PE32)"));
      SignedFile s = MakeSigned(pe32Plus, container, 3);
      c.change(&s.bytes, pe32Plus);
      // Rows that move the table name it anew.
      uint32_t expected = c.tableFound ? TableAt(s.bytes, pe32Plus) : (uint32_t)s.bytes.size();
      EXPECT_EQ(expected, DataEndOf(s.bytes));
    }
  }
}

TEST(DataEnd, DataEndsAtTheTableAfterFewerThanEightZeroBytes) {
  struct Case {
    const char* name;
    Bytes left;     // bytes between the position and the end of the data
    bool isSigned;  // the end is a certificate table's start
    bool ended;
  };
  const Case cases[] = {
      {"signed, nothing left", {}, true, true},
      {"signed, one zero", {0}, true, true},
      {"signed, seven zeros", Bytes(7, 0), true, true},
      {"signed, eight zeros", Bytes(8, 0), true, false},
      {"signed, zeros and one other byte", {0, 0, 1, 0}, true, false},
      {"signed, zeros, the last one not", {0, 0, 0, 0, 0, 0, 'x'}, true, false},
      {"signed, zeros, the first one not", {'x', 0, 0, 0, 0, 0, 0}, true, false},
      {"signed, a single other byte", {'x'}, true, true},
      {"unsigned, nothing left", {}, false, true},
      {"unsigned, a single byte", {'x'}, false, true},
      {"unsigned, two zeros", {0, 0}, false, false},
      {"unsigned, seven zeros", Bytes(7, 0), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(100, 0x55);
    bytes.insert(bytes.end(), c.left.begin(), c.left.end());
    uint32_t end = (uint32_t)bytes.size();
    if (c.isSigned) bytes.insert(bytes.end(), 16, 0x30);
    GuardedImage image(bytes);
    EXPECT_EQ(c.ended, DataEndsAt(image.bytes(), image.size(), end, 100));
  }
  // A position past the end of the data is never the end.
  Bytes bytes(10, 0);
  EXPECT_FALSE(DataEndsAt(bytes.data(), 10, 8, 9));
  // Also where end - position would wrap around to a few bytes of padding.
  EXPECT_FALSE(DataEndsAt(bytes.data(), 10, 2, 0xFFFFFFFFu));
}

// Whole runs of a signed update on the host.
struct RunCase {
  const char* name;
  uint32_t padding;  // zero bytes before the table
  Bytes between;     // bytes after the last record, before the padding
  int cutBody;       // bytes cut off the end of the record before signing
  BoxId box;
};

TEST(DataEnd, SignedUpdateRuns) {
  Bytes fresh = support::RandomBytes(3000, 21);
  Bytes zeroTail = fresh;
  zeroTail.insert(zeroTail.end(), 5, 0);  // the last literal ends in zeros
  std::vector<RunCase> cases;
  for (uint32_t padding = 0; padding < 8; padding++)
    cases.push_back({"padding", padding, {}, 0, BOX_SUCCESS});
  cases.push_back({"eight zero bytes", 8, {}, 0, BOX_DAMAGED_AFTER_RECORD});
  cases.push_back({"a stray byte and padding", 4, {'x'}, 0, BOX_DAMAGED_AFTER_RECORD});
  cases.push_back({"a stray byte, no padding", 0, {'x'}, 0, BOX_SUCCESS});
  cases.push_back({"stray bytes", 0, {'x', 'y'}, 0, BOX_DAMAGED_AFTER_RECORD});
  cases.push_back({"stream cut before the table", 5, {}, 20, BOX_DAMAGED_BODY});
  for (bool pe32Plus : {false, true}) {
    for (bool zeroEnd : {false, true}) {
      for (const RunCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.padding) +
                     (zeroEnd ? ", zeros at the end of the new file" : "") +
                     (pe32Plus ? " (PE32+)" : " (PE32)"));
        const Bytes& content = zeroEnd ? zeroTail : fresh;
        support::Product p;
        Bytes container = writer::EncodeRecord(fixture::CreateRecord("N.DAT", content));
        container.resize(container.size() - c.cutBody);
        container.insert(container.end(), c.between.begin(), c.between.end());
        SignedFile s = MakeSigned(pe32Plus, container, c.padding);
        p.Write("update.exe", s.bytes);
        EXPECT_EQ(0, p.Run());
        EXPECT_TRUE(p.BoxesAre({{c.box, ""}})) << p.DescribeBoxes();
        if (c.box != BOX_DAMAGED_BODY) {
          EXPECT_EQ(content, p.Read("N.DAT"));
        }
      }
    }
  }
}

TEST(DataEnd, OddSignedFilesRunAsToday) {
  Bytes fresh = support::RandomBytes(500, 22);
  Bytes container = writer::EncodeRecord(fixture::CreateRecord("N.DAT", fresh));
  struct Case {
    const char* name;
    std::function<void(Bytes*)> change;
  };
  const Case cases[] = {
      {"truncated signed file", [](Bytes* f) { f->resize(f->size() - 10); }},
      {"table in the middle",
       [](Bytes* f) { support::SetSecurityEntry(f, false, 20000, 100); }},
      {"entry of size 0", [](Bytes* f) { support::SetSecurityEntry(f, false, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Product p;
    SignedFile s = MakeSigned(false, container, 4);
    c.change(&s.bytes);
    p.Write("update.exe", s.bytes);
    EXPECT_EQ(0, p.Run());
    // The padding and the table count as data, which is damaged.
    EXPECT_TRUE(p.BoxesAre({{BOX_DAMAGED_AFTER_RECORD, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(fresh, p.Read("N.DAT"));
  }
}

TEST(DataEnd, NoRecordIsFoundInsideTheTable) {
  // A signed stub without a container whose table holds the magic.
  support::Product p;
  Bytes file = writer::Pack(support::MinimalPe(false, STUB_SIZE), Bytes());
  uint32_t at = support::AppendCertificateTable(&file, false, 0, TABLE_SIZE);
  Bytes magic = writer::EncodeRecord(fixture::CreateRecord("N.DAT", Bytes(10, 1)));
  std::copy(magic.begin(), magic.end(), file.begin() + at + 16);
  p.Write("update.exe", file);
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_NO_PATCH_DATA, p.WinPath("update.exe")}})) << p.DescribeBoxes();
  EXPECT_FALSE(p.Exists("N.DAT"));
}

}  // namespace
