// Every range check of the container's reading at its exact end: the byte
// that just fits, the one that does not, and the one before where it
// matters. Ranges are guarded (support::GuardedImage), so a read one byte
// past the end ends the test program instead of passing unseen.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "container/file_image.h"
#include "container/format.h"
#include "container/walk.h"
#include "host_only/writer.h"
#include "engine/crc32.h"
#include "support/pe_fixture.h"
#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::GuardedImage;
using support::Product;
using support::RandomBytes;

const uint8_t MAGIC[] = {RECORD_MAGIC_0, RECORD_MAGIC_1, RECORD_MAGIC_2, RECORD_MAGIC_3};

// Header(version): a record header with that FormatVersion and no strings.
Bytes Header(uint8_t major, uint8_t minor) {
  Bytes h(RECORD_HEADER_SIZE, 0);
  memcpy(h.data(), MAGIC, sizeof MAGIC);
  h[RH_VERSION_MAJOR] = major;
  h[RH_VERSION_MINOR] = minor;
  return h;
}

TEST(ExactEnds, MagicMustFitWholeBeforeTheEnd) {
  struct Case {
    const char* name;
    uint32_t size;  // bytes of the range; the magic stands at 10
    uint32_t at;
    bool found;
  };
  const Case cases[] = {
      {"ends with the range", 14, 10, true},
      {"one byte cut off", 13, 10, false},
      {"at the end", 14, 14, false},
      {"one past the end", 14, 15, false},
      {"far past the end", 14, 0xFFFFFFF0u, false},
  };
  Bytes bytes(14, 0);
  memcpy(bytes.data() + 10, MAGIC, sizeof MAGIC);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedImage image(Bytes(bytes.begin(), bytes.begin() + c.size));
    EXPECT_EQ(c.found, IsRecordMagicAt(image.bytes(), image.size(), c.at));
  }
}

TEST(ExactEnds, HeaderIsWholeBeforeTheVersionGateAndTheStrings) {
  struct Case {
    const char* name;
    Bytes record;
    LayoutStatus status;
  };
  Bytes good = Header(1, 4), bad = Header(1, 5);
  const Case cases[] = {
      // A whole header whose version is refused needs no strings behind it.
      {"bad version, header ends with the range", bad, LAYOUT_BAD_VERSION},
      {"bad version, header one byte short", Bytes(bad.begin(), bad.end() - 1),
       LAYOUT_CUT_SHORT},
      {"good version, header ends with the range", good, LAYOUT_CUT_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedImage image(c.record);
    RecordLayout layout;
    EXPECT_EQ(c.status, ReadRecordLayout(image.bytes(), image.size(), 0, &layout));
    if (c.status == LAYOUT_BAD_VERSION) { EXPECT_EQ(105u, layout.version); }
  }
  // A record that would start past the end is cut short, and nothing is read.
  GuardedImage image(good);
  RecordLayout layout;
  EXPECT_EQ(LAYOUT_CUT_SHORT, ReadRecordLayout(image.bytes(), image.size(), 32, &layout));
  EXPECT_EQ(LAYOUT_CUT_SHORT,
            ReadRecordLayout(image.bytes(), image.size(), 0xFFFFFFF0u, &layout));
}

// A content record of version 104 with empty strings, and then `body`.
Bytes WithBody(const Bytes& body, uint8_t flags = 0) {
  Bytes r = Header(1, 4);
  r[RH_FLAGS] = flags;
  r.insert(r.end(), 3, 0);  // name, description, directory
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

TEST(ExactEnds, BodyWordAndTouchMarkerAtTheEnd) {
  struct Case {
    const char* name;
    Bytes body;
    bool wordPresent;
    BodyKind kind;
    uint32_t markerLength;  // TouchMarkerEnd - bodyAt, for BODY_TOUCH
  };
  const Case cases[] = {
      {"no body", {}, false, BODY_STREAM_CONTENT, 0},
      {"one byte of a marker", {0x00}, false, BODY_STREAM_CONTENT, 0},
      {"a chunk word", {0x00, 0x00}, true, BODY_STREAM_CONTENT, 0},
      {"a marker word", {0x00, 0x80}, true, BODY_TOUCH, 2},
      {"a marker of five bytes", {0x00, 0x80, 1, 2, 3}, true, BODY_TOUCH, 5},
      {"a whole marker", {0x00, 0x80, 1, 2, 3, 4}, true, BODY_TOUCH, 6},
      {"a marker and a byte", {0x00, 0x80, 1, 2, 3, 4, 5}, true, BODY_TOUCH, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedImage image(WithBody(c.body));
    RecordLayout layout;
    ASSERT_EQ(LAYOUT_OK, ReadRecordLayout(image.bytes(), image.size(), 0, &layout));
    EXPECT_EQ(RECORD_HEADER_SIZE + 3, layout.bodyAt);
    EXPECT_EQ(c.wordPresent, layout.bodyWordPresent);
    EXPECT_EQ(c.kind, layout.kind);
    if (c.kind == BODY_TOUCH) {
      EXPECT_EQ(layout.bodyAt + c.markerLength, TouchMarkerEnd(image.size(), layout));
      uint32_t end = 0;
      ASSERT_TRUE(SkipRecordBody(image.bytes(), image.size(), layout, &end));
      EXPECT_EQ(layout.bodyAt + c.markerLength, end);
    }
  }
}

// One chunk at the end of a range: what fits is read, one byte less is not.
TEST(ExactEnds, ChunkFitsToTheLastByte) {
  struct Case {
    const char* name;
    Bytes stream;
    bool read;
    bool copy;
    uint32_t length;
  };
  Bytes literal3 = {3, 0, 'a', 'b', 'c'};
  Bytes copy = {5, 0x80, 0x10, 0, 0, 0};
  const Case cases[] = {
      {"literal ends with the range", literal3, true, false, 3},
      {"literal one byte cut off", Bytes(literal3.begin(), literal3.end() - 1), false, false, 0},
      {"literal of 0 bytes, its word last", {0, 0}, true, false, 0},
      {"one byte of a word", {0}, false, false, 0},
      {"nothing left", {}, false, false, 0},
      {"copy ends with the range", copy, true, true, 5},
      {"copy one byte cut off", Bytes(copy.begin(), copy.end() - 1), false, false, 0},
      {"copy word only", Bytes(copy.begin(), copy.begin() + 2), false, false, 0},
      {"longest literal", {}, true, false, CHUNK_MAX_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes range(7, 0xEE);  // bytes before the stream
    Bytes stream = c.stream;
    if (c.length == CHUNK_MAX_LENGTH) {
      stream = {0xFF, 0x7F};
      stream.resize(2 + CHUNK_MAX_LENGTH, 'z');
    }
    range.insert(range.end(), stream.begin(), stream.end());
    GuardedImage image(range);
    ChunkWalk walk;
    StartChunkWalk(&walk, image.bytes(), image.size(), 7, 100000);
    ChunkView chunk;
    memset(&chunk, 0, sizeof chunk);
    EXPECT_EQ(c.read, NextChunk(&walk, &chunk));
    if (c.read) {
      EXPECT_EQ(c.copy, chunk.copy);
      EXPECT_EQ(c.length, chunk.length);
      EXPECT_EQ(c.copy ? 0x10u : 9u, chunk.source);
      EXPECT_EQ(image.size(), walk.position);  // stepped to the end exactly
      EXPECT_EQ(c.length, walk.total);
    } else {
      EXPECT_EQ(7u, walk.position);  // the walk is unchanged
      EXPECT_EQ(0u, walk.total);
    }
  }
}

TEST(ExactEnds, StreamEndsWhenItsTotalReachesTheNewSize) {
  // Literals of 3 and 4 bytes, then one more word that is never read.
  Bytes body = {3, 0, 'a', 'b', 'c', 4, 0, 'd', 'e', 'f', 'g', 9};
  for (uint32_t newSize : {6u, 7u, 8u}) {
    SCOPED_TRACE(newSize);
    Bytes record = WithBody(body);
    record[RH_NEW_SIZE] = (uint8_t)newSize;
    GuardedImage image(record);
    RecordLayout layout;
    ASSERT_EQ(LAYOUT_OK, ReadRecordLayout(image.bytes(), image.size(), 0, &layout));
    uint32_t end = 0;
    bool skipped = SkipRecordBody(image.bytes(), image.size(), layout, &end);
    // 6 and 7 end after the second chunk; 8 needs the cut-off third one.
    EXPECT_EQ(newSize <= 7, skipped);
    if (skipped) { EXPECT_EQ(layout.bodyAt + 11, end); }
  }
  // A delete record's body is empty: what follows starts right after its
  // strings.
  Bytes record = WithBody({MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3]}, RF_DELETE);
  GuardedImage image(record);
  RecordLayout layout;
  ASSERT_EQ(LAYOUT_OK, ReadRecordLayout(image.bytes(), image.size(), 0, &layout));
  uint32_t end = 0;
  ASSERT_TRUE(SkipRecordBody(image.bytes(), image.size(), layout, &end));
  EXPECT_EQ(layout.bodyAt, end);
  EXPECT_EQ(NEXT_RECORD, LookAfterRecord(image.bytes(), image.size(), image.size(), end));
}

// A signed update executable: the stub, the container, padding, the table.
Bytes Signed(const Bytes& container, uint32_t padding) {
  Bytes file = writer::Pack(support::MinimalPe(false, 4096), container);
  support::AppendCertificateTable(&file, false, padding, 1544);
  return file;
}

// A time-only record cut short by the certificate table is still time-only:
// its marker ends where the data ends, not where the file does.
TEST(ExactEnds, TouchMarkerCutByTheCertificateTable) {
  for (size_t keep = 1; keep <= 6; keep++) {
    SCOPED_TRACE(keep);
    Product p;
    Bytes current = RandomBytes(300, 7);
    p.Write("T.DAT", current);
    p.SetTimes("T.DAT", 1000000000, 1000000000);
    Bytes container = writer::EncodeRecord(fixture::TouchRecord("T.DAT", current));
    container.resize(container.size() - (6 - keep));
    p.Write("update.exe", Signed(container, 0));
    EXPECT_EQ(0, p.Run());
    if (keep == 1) {
      // One byte cannot tell the marker from a chunk: damaged.
      EXPECT_TRUE(p.BoxesAre({{BOX_DAMAGED_BODY, ""}})) << p.DescribeBoxes();
      EXPECT_EQ(1000000000, p.MTime("T.DAT"));
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
      EXPECT_EQ(support::LocalEpoch(2003, 3, 15, 3, 4, 56), p.MTime("T.DAT"));
    }
    EXPECT_EQ(current, p.Read("T.DAT"));
    EXPECT_EQ(std::vector<std::string>{"T.DAT"}, p.Names());
  }
}

// ForgeTail(bytes, size, crc): the first size - 4 bytes of bytes, then four
// bytes chosen so that Crc32 of the whole is crc. The Crc32 register steps
// as r' = T[(r ^ b) & 0xFF] ^ (r >> 8), and the top bytes of the table's
// entries are all different: the entries the last four steps must take
// follow from crc alone, and the bytes that reach them from the prefix's
// register.
Bytes ForgeTail(const Bytes& bytes, size_t size, uint32_t crc) {
  Bytes out(bytes.begin(), bytes.begin() + (size - 4));
  uint8_t index[4];
  uint32_t r = crc;
  for (int step = 3; step >= 0; step--) {
    for (uint32_t n = 0; n < 256; n++) {
      if ((Crc32TableEntry(n) >> 24) == (r >> 24)) {
        index[step] = (uint8_t)n;
        r = (r ^ Crc32TableEntry(n)) << 8;
        break;
      }
    }
  }
  uint32_t reg = Crc32(out.data(), (uint32_t)out.size());
  for (int step = 0; step < 4; step++) {
    out.push_back((uint8_t)((reg & 0xFF) ^ index[step]));
    reg = Crc32TableEntry(index[step]) ^ (reg >> 8);
  }
  return out;
}

// UPDATE.TMP beside a missing target is taken up only when it holds exactly
// newSize bytes: a file one byte longer or shorter with the same Crc32 stays.
TEST(ExactEnds, UpdateTmpTakenUpOnlyAtTheExactNewSize) {
  Bytes old = RandomBytes(4000, 31), now = RandomBytes(4100, 32);
  uint32_t crc = fixture::CrcOf(now);
  struct Case {
    const char* name;
    Bytes temp;
    bool takenUp;
  };
  const Case cases[] = {
      {"exact size", now, true},
      {"same crc, one byte longer", ForgeTail(now, now.size() + 1, crc), false},
      {"same crc, one byte shorter", ForgeTail(now, now.size() - 1, crc), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(crc, fixture::CrcOf(c.temp));
    Product p;
    p.Write("A.OLD", old);
    p.Write("UPDATE.TMP", c.temp);
    p.PackRecords({fixture::ContentRecord("A.DAT", old, now, RF_LENIENT),
                   fixture::TouchRecord("A.DAT", now)});
    EXPECT_EQ(0, p.Run());
    if (c.takenUp) {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
      EXPECT_EQ(now, p.Read("A.DAT"));
      EXPECT_FALSE(p.Exists("UPDATE.TMP"));
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_LOAD_OPEN, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
      EXPECT_FALSE(p.Exists("A.DAT"));
      EXPECT_EQ(c.temp, p.Read("UPDATE.TMP"));
    }
    EXPECT_EQ(old, p.Read("A.OLD"));
  }
}

// Records whose UPDATE.TMP could never be their finished content: one whose
// new size no file of 4 GiB - 1 bytes can be read to, and a content record
// cut off before its body. UPDATE.TMP matches their Crc32 and stays.
TEST(ExactEnds, UpdateTmpNeverTakenUpForRecordsThatCannotFinish) {
  Bytes old = RandomBytes(2000, 33), now = RandomBytes(2100, 34);
  for (bool cutBeforeBody : {false, true}) {
    SCOPED_TRACE(cutBeforeBody ? "no body" : "new size 4 GiB - 1");
    Product p;
    p.Write("A.OLD", old);
    p.Write("UPDATE.TMP", now);
    writer::Record r = fixture::ContentRecord("A.DAT", old, now, RF_LENIENT);
    if (cutBeforeBody)
      r.body.clear();
    else
      r.newSize = 0xFFFFFFFFu;
    p.Pack(writer::EncodeRecord(r));
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_LOAD_OPEN, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
    EXPECT_FALSE(p.Exists("A.DAT"));
    EXPECT_EQ(now, p.Read("UPDATE.TMP"));
  }
}

// A content record cut off right after its strings is damaged before
// anything is written: no UPDATE.TMP appears beside its target.
TEST(ExactEnds, RecordWithoutBodyWritesNothing) {
  for (size_t bodyBytes : {0, 1}) {
    SCOPED_TRACE(bodyBytes);
    Product p;
    Bytes old = RandomBytes(2000, 35), now = RandomBytes(2100, 36);
    p.Write("A.DAT", old);
    writer::Record r = fixture::ContentRecord("A.DAT", old, now, 0);
    r.body.resize(bodyBytes);
    p.Pack(writer::EncodeRecord(r));
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_DAMAGED_BODY, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(old, p.Read("A.DAT"));
    EXPECT_EQ(std::vector<std::string>{"A.DAT"}, p.Names());
    EXPECT_EQ(0, host::OpenFileCount());
  }
}

// No image holds a file of 4 GiB - 1 bytes or more: its size fails as
// GetFileSize fails (0xFFFFFFFF is that failure's value), before any block.
TEST(ExactEnds, FileSizesAtTheFourGibEnd) {
  struct Case {
    uint64_t size;
    uint32_t reported;
  };
  const Case cases[] = {
      {0x100000000ull, platform::INVALID_FILE_SIZE},
      {0xFFFFFFFFull, platform::INVALID_FILE_SIZE},
      {0xFFFFFFFEull, 0xFFFFFFFEu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Product p;
    p.Write("BIG.DAT", Bytes());
    ASSERT_EQ(0, truncate(p.HostPath("BIG.DAT").c_str(), (off_t)c.size));
    std::string path = p.WinPath("BIG.DAT");
    platform::File f = platform::OpenFileFor(path.c_str(), platform::ACCESS_READ,
                                             platform::SHARE_READ,
                                             platform::DISPOSITION_OPEN_EXISTING, 0);
    ASSERT_NE(PLATFORM_INVALID_FILE, f);
    EXPECT_EQ(c.reported, platform::GetFileSize32(f));
    EXPECT_TRUE(platform::CloseFile(f));
    if (c.reported == platform::INVALID_FILE_SIZE) {
      FileImage image;
      EXPECT_EQ(BOX_LOAD_SIZE, ReadFileImage(path.c_str(), ANY_FILE_SIZE, REPORT_NONE, &image));
      EXPECT_EQ(0u, host::BlocksAllocated());
    }
  }
}

// UPDATE.TMP taken up, then the load of the file it became fails: that
// failure shows its own box, with the target's path, like any load.
TEST(ExactEnds, LoadAfterTheTakeUpShowsItsBox) {
  Bytes old = RandomBytes(2000, 37), now = RandomBytes(2100, 38);
  Product p;
  p.Write("A.OLD", old);
  p.Write("UPDATE.TMP", now);
  p.PackRecords({fixture::ContentRecord("A.DAT", old, now, RF_LENIENT),
                 fixture::TouchRecord("A.DAT", now)});
  // Blocks: the own file, UPDATE.TMP's check, then the target's load.
  host::FailCall(host::OP_ALLOC, 3, false, 8);
  EXPECT_EQ(0, p.Run());
  EXPECT_EQ(1u, host::FaultsFired());
  EXPECT_TRUE(p.BoxesAre({{BOX_LOAD_ALLOC, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
  EXPECT_EQ(now, p.Read("A.DAT"));  // taken up before the load
  EXPECT_FALSE(p.Exists("UPDATE.TMP"));
  EXPECT_EQ(0, host::HeldBlockCount());
}

}  // namespace
