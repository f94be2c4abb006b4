// The fields of the PE format that are read here: by the update executable
// (the end of its data before a certificate table, data_end.cpp) and by the
// maker (what kind of program a stub is). Offsets are in bytes from the
// start of the header they belong to.
#ifndef UPDATE_CONTAINER_PE_LAYOUT_H
#define UPDATE_CONTAINER_PE_LAYOUT_H

#include <stdint.h>

// MS-DOS header.
const uint16_t PE_DOS_MAGIC = 0x5A4D;       // "MZ"
const uint32_t PE_DOS_LFANEW = 0x3C;        // u32: file offset of the PE signature
const uint32_t PE_DOS_HEADER_SIZE = PE_DOS_LFANEW + 4;

// PE signature "PE\0\0", and the COFF file header right behind it.
const uint32_t PE_SIGNATURE = 0x00004550;
const uint32_t PE_SIGNATURE_SIZE = 4;
const uint32_t COFF_MACHINE = 0;            // u16
const uint32_t COFF_SECTION_COUNT = 2;      // u16
const uint32_t COFF_OPTIONAL_SIZE = 16;     // u16
const uint32_t COFF_CHARACTERISTICS = 18;   // u16
const uint32_t COFF_HEADER_SIZE = 20;
const uint16_t COFF_MACHINE_I386 = 0x014C;
const uint16_t COFF_MACHINE_AMD64 = 0x8664;
const uint16_t COFF_EXECUTABLE_IMAGE = 0x0002;
const uint16_t COFF_LARGE_ADDRESS_AWARE = 0x0020;
const uint16_t COFF_DLL = 0x2000;

// Optional header, from its first byte (the magic, u16).
const uint16_t OPTIONAL_MAGIC_PE32 = 0x10B;
const uint16_t OPTIONAL_MAGIC_PE32_PLUS = 0x20B;
const uint32_t OPTIONAL_SIZE_OF_HEADERS = 60;             // u32, both forms
const uint32_t OPTIONAL_SUBSYSTEM = 68;                   // u16, both forms
const uint16_t OPTIONAL_SUBSYSTEM_WINDOWS_GUI = 2;
const uint32_t OPTIONAL_DIRECTORY_COUNT_PE32 = 92;        // u32
const uint32_t OPTIONAL_DIRECTORIES_PE32 = 96;
const uint32_t OPTIONAL_DIRECTORY_COUNT_PE32_PLUS = 108;  // u32
const uint32_t OPTIONAL_DIRECTORIES_PE32_PLUS = 112;

// Data directory entries: u32 address, u32 size. The security entry's
// address is a file offset, not a virtual address.
const uint32_t DIRECTORY_ENTRY_ADDRESS = 0;
const uint32_t DIRECTORY_ENTRY_LENGTH = 4;
const uint32_t DIRECTORY_ENTRY_SIZE = 8;
const uint32_t DIRECTORY_SECURITY = 4;

// Section headers: 40 bytes each, right after the optional header.
const uint32_t SECTION_HEADER_SIZE = 40;
const uint32_t SECTION_RAW_SIZE = 16;       // u32
const uint32_t SECTION_RAW_OFFSET = 20;     // u32

#endif
