// The patch container: the data that stands behind the update executable's
// program image, in the same file.
//
//   offset 0            program image of the update executable
//   ...                 (zero padding up to at least RECORD_SCAN_START)
//   >= 20000            FileRecord 1
//                       FileRecord 2 ... back to back, nothing between
//   end of file         (0 or 1 trailing byte is ignored)
//
// No header, count, length or trailer: the first record is found by scanning
// for RECORD_MAGIC from RECORD_SCAN_START; every later record must begin
// exactly where the previous body ends. The image holds no magic from
// RECORD_SCAN_START on. No checksum covers the container; each record carries
// the CRC-32 of its target before and after.
//
// FileRecord:
//   RecordHeader   31 bytes, fixed layout (offsets below, little-endian,
//                  unaligned)
//   fileName       Shift-JIS string, 0-terminated
//   description    Shift-JIS string, 0-terminated
//   directory      Shift-JIS string, 0-terminated; only when FormatVersion > 100
//   body           by kind:
//     document (RF_DOCUMENT)       none
//     delete   (RF_DELETE)         none
//     create   (RF_CREATE)         ChunkStream of literal chunks
//     time-only (no kind bit, first word 0x8000)   TouchMarker, 6 bytes
//     content  (no kind bit, otherwise)             ChunkStream
//
// ChunkStream: chunks until the running total of lengths reaches newSize.
//   word W, bit 15 clear   LiteralChunk: W bytes follow the word (2 + W)
//   word W, bit 15 set     CopyChunk: u32 old-file offset follows; copies
//                          W & 0x7FFF bytes of the old file (6 bytes)
// TouchMarker: word 0x8000 followed by 4 bytes that are never read.
#ifndef UPDATE_CONTAINER_FORMAT_H
#define UPDATE_CONTAINER_FORMAT_H

#include <stdint.h>

// Where the scan for the first record begins.
const uint32_t RECORD_SCAN_START = 20000;

// The record magic "Diff" as bytes. Kept as separate byte values so that the
// update executable's image never holds the four bytes in a row.
const uint8_t RECORD_MAGIC_0 = 0x44;  // 'D'
const uint8_t RECORD_MAGIC_1 = 0x69;  // 'i'
const uint8_t RECORD_MAGIC_2 = 0x66;  // 'f'
const uint8_t RECORD_MAGIC_3 = 0x66;  // 'f'
const uint32_t RECORD_MAGIC_SIZE = 4;

// RecordHeader field offsets, from the record's first byte.
const uint32_t RH_MAGIC = 0;          // 4 bytes
const uint32_t RH_VERSION_MAJOR = 4;  // u8, hundreds of FormatVersion
const uint32_t RH_VERSION_MINOR = 5;  // u8, units of FormatVersion
const uint32_t RH_FLAGS = 6;          // u8
const uint32_t RH_RESERVED = 7;       // u8, never read
const uint32_t RH_OLD_CRC = 8;        // u32
const uint32_t RH_NEW_CRC = 12;       // u32
const uint32_t RH_OLD_SIZE = 16;      // u32, never read
const uint32_t RH_NEW_SIZE = 20;      // u32
const uint32_t RH_YEAR = 24;          // u16
const uint32_t RH_MONTH = 26;         // u8
const uint32_t RH_DAY = 27;           // u8
const uint32_t RH_HOUR = 28;          // u8
const uint32_t RH_MINUTE = 29;        // u8
const uint32_t RH_SECOND = 30;        // u8
const uint32_t RECORD_HEADER_SIZE = 31;

// FormatVersion = major * FORMAT_VERSION_MAJOR_UNIT + minor.
const uint32_t FORMAT_VERSION_MAJOR_UNIT = 100;
const uint32_t MAX_FORMAT_VERSION = 104;
// Above this version a directory string follows the description.
const uint32_t DIRECTORY_MIN_VERSION_EXCLUSIVE = 100;

// Record flags.
const uint8_t RF_LENIENT = 0x01;
const uint8_t RF_NO_BACKUP = 0x02;
// Create records: the target's missing folders are made first; delete
// records: its folders left empty are removed after. Only the folders the
// directory string names (see engine/folders.h); no effect on other kinds.
const uint8_t RF_FOLDERS = 0x10;
const uint8_t RF_CREATE = 0x20;
const uint8_t RF_DELETE = 0x40;
const uint8_t RF_DOCUMENT = 0x80;

// Chunk words.
const uint16_t CHUNK_COPY_BIT = 0x8000;
const uint16_t CHUNK_LENGTH_MASK = 0x7FFF;
const uint32_t CHUNK_MAX_LENGTH = 0x7FFF;
const uint32_t CHUNK_WORD_SIZE = 2;
const uint32_t COPY_CHUNK_SIZE = 6;
const uint16_t TOUCH_MARKER_WORD = 0x8000;
const uint32_t TOUCH_MARKER_SIZE = 6;

// The files a record writes beside its target: the new content is built in
// TEMP_FILE_NAME, the old one kept as the name up to its first dot + ".OLD".
const char TEMP_FILE_NAME[] = "UPDATE.TMP";
const char BACKUP_EXTENSION[] = "OLD";

// A directory string that begins with this byte names the Windows directory.
const char WINDOWS_DIR_MARK = '*';

// IsLeadByte(c): whether c starts a double-byte character of the Shift-JIS
// (code page 932) strings; the byte after it belongs to the same character,
// even where it looks like a backslash or a letter.
inline bool IsLeadByte(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Path buffers.
const uint32_t PATH_BUFFER_SIZE = 512;
const uint32_t WINDOWS_DIR_BUFFER_SIZE = 256;

inline uint16_t ReadU16(const uint8_t* p) {
  return (uint16_t)(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
         ((uint32_t)p[3] << 24);
}

#endif
