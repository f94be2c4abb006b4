// A small reader for the parts of a PE executable that the resource tests
// look at: the section table, the resource tree and the imported DLLs, and
// the layouts of dialog templates, icon groups and version blocks.
//
// Every read is checked against the file's bytes; a malformed or truncated
// file gives false and a message, never a read past the end.
#ifndef UPDATE_TESTS_RESOURCES_PE_READER_H
#define UPDATE_TESTS_RESOURCES_PE_READER_H

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

typedef std::vector<uint8_t> Bytes;

// IMAGE_FILE_HEADER.Machine values.
const uint16_t MACHINE_I386 = 0x014C;
const uint16_t MACHINE_AMD64 = 0x8664;

// Resource types by number.
const uint16_t TYPE_ICON = 3;
const uint16_t TYPE_DIALOG = 5;
const uint16_t TYPE_GROUP_ICON = 14;
const uint16_t TYPE_VERSION = 16;
const uint16_t TYPE_MANIFEST = 24;

struct Section {
  uint32_t rva, virtualSize, fileOffset, rawSize;
};

struct Image {
  Bytes bytes;
  uint16_t machine = 0;
  bool plus = false;  // PE32+ (64-bit)
  std::vector<Section> sections;
  uint32_t importRva = 0, importSize = 0;
  uint32_t resourceRva = 0, resourceSize = 0;
  uint32_t relocationRva = 0, relocationSize = 0;
  uint16_t dllCharacteristics = 0;
};

// IMAGE_OPTIONAL_HEADER.DllCharacteristics bits.
const uint16_t DLL_HIGH_ENTROPY_VA = 0x0020;
const uint16_t DLL_DYNAMIC_BASE = 0x0040;
const uint16_t DLL_NX_COMPAT = 0x0100;

// A resource type, name or template reference: a number or a string.
struct Id {
  bool named = false;
  uint16_t number = 0;
  std::u16string name;
};
Id Number(uint16_t number);
Id Name(const std::u16string& name);
bool operator==(const Id& a, const Id& b);
std::string Describe(const Id& id);

struct Resource {
  Id type, name;
  uint16_t language = 0;
  Bytes data;
};

// ParseImage(bytes, image, error): headers and sections of a PE file.
bool ParseImage(const Bytes& bytes, Image* image, std::string* error);
// LoadImage(path, image, error): reads the file and parses it.
bool LoadImage(const std::string& path, Image* image, std::string* error);
// ListResources(image, out, error): every leaf of the resource tree.
bool ListResources(const Image& image, std::vector<Resource>* out,
                   std::string* error);
// ListImports(image, out, error): the names of the imported DLLs, in order.
bool ListImports(const Image& image, std::vector<std::string>* out,
                 std::string* error);

// DLGTEMPLATE and its DLGITEMTEMPLATEs (the classic form, not the EX form).
struct DialogControl {
  uint32_t style = 0, exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  Id windowClass;
  Id text;
  uint16_t creationDataSize = 0;
};
struct Dialog {
  uint32_t style = 0, exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  Id menu, windowClass;  // number 0: none / the standard class
  std::u16string caption;
  bool hasFont = false;
  uint16_t pointSize = 0;
  std::u16string face;
  std::vector<DialogControl> controls;
};
bool ParseDialog(const Bytes& data, Dialog* dialog, std::string* error);

// GRPICONDIR and its entries.
struct IconEntry {
  uint8_t width = 0, height = 0, colourCount = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t bytes = 0;
  uint16_t id = 0;
};
bool ParseIconGroup(const Bytes& data, std::vector<IconEntry>* entries,
                    std::string* error);

// BITMAPINFOHEADER of an icon image.
struct IconImageHeader {
  uint32_t headerSize = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t compression = 0;
};
bool ParseIconImage(const Bytes& data, IconImageHeader* header,
                    std::string* error);

// VS_VERSIONINFO: the fixed part, the string tables and the translations.
struct FixedFileInfo {
  uint32_t signature = 0, structVersion = 0;
  uint32_t fileVersionMs = 0, fileVersionLs = 0;
  uint32_t productVersionMs = 0, productVersionLs = 0;
  uint32_t flagsMask = 0, flags = 0, os = 0, type = 0, subtype = 0;
  uint32_t dateMs = 0, dateLs = 0;
};
struct StringTable {
  std::u16string key;  // e.g. u"041104b0"
  std::vector<std::pair<std::u16string, std::u16string>> values;
};
struct VersionInfo {
  FixedFileInfo fixed;
  std::vector<StringTable> tables;
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
};
bool ParseVersion(const Bytes& data, VersionInfo* info, std::string* error);

// ToUtf8(text): for messages.
std::string ToUtf8(const std::u16string& text);

}  // namespace pe

#endif
