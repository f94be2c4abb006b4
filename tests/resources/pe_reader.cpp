#include "pe_reader.h"

#include <fstream>
#include <iterator>

namespace pe {

namespace {

// DOS and PE header layout.
const size_t DOS_LFANEW = 0x3C;
const uint32_t PE_SIGNATURE = 0x00004550;  // "PE\0\0"
const size_t FILE_HEADER_SIZE = 20;
const size_t FH_MACHINE = 0, FH_SECTIONS = 2, FH_OPTIONAL_SIZE = 16;
const uint16_t OPTIONAL_MAGIC_PE32 = 0x10B, OPTIONAL_MAGIC_PE32_PLUS = 0x20B;
const size_t DIRECTORIES_PE32 = 96, DIRECTORIES_PE32_PLUS = 112;
const size_t DIRECTORY_COUNT_PE32 = 92, DIRECTORY_COUNT_PE32_PLUS = 108;
const uint32_t DIRECTORY_IMPORT = 1, DIRECTORY_RESOURCE = 2, DIRECTORY_RELOCATION = 5;
const size_t OPTIONAL_DLL_CHARACTERISTICS = 70;  // u16, both forms
const size_t SECTION_HEADER_SIZE = 40;
const size_t SH_VIRTUAL_SIZE = 8, SH_RVA = 12, SH_RAW_SIZE = 16, SH_RAW_OFFSET = 20;

// Resource tree layout.
const size_t RD_HEADER_SIZE = 16, RD_NAMED_COUNT = 12, RD_ID_COUNT = 14;
const size_t RD_ENTRY_SIZE = 8;
const uint32_t RD_HIGH_BIT = 0x80000000u;
const size_t RD_DATA_ENTRY_SIZE = 16;
const int RD_LEVELS = 3;  // type, name, language

// Import descriptor layout.
const size_t IMPORT_DESCRIPTOR_SIZE = 20, ID_NAME = 12;

// Template layouts.
const uint32_t DIALOG_EX_SIGNATURE = 0xFFFF0001u;
const uint32_t DS_SETFONT = 0x40;
const size_t DIALOG_HEADER_SIZE = 18, ITEM_HEADER_SIZE = 18;
const uint16_t ORDINAL_MARK = 0xFFFF;
const size_t ICON_DIR_SIZE = 6, ICON_ENTRY_SIZE = 14;
const uint16_t ICON_TYPE = 1;
const size_t BITMAP_HEADER_SIZE = 40;
const size_t VERSION_NODE_HEADER = 6;
const size_t FIXED_FILE_INFO_SIZE = 52;
const uint16_t VERSION_TEXT = 1;

bool Fits(const Bytes& b, size_t offset, size_t count) {
  return offset <= b.size() && count <= b.size() - offset;
}

uint16_t U16(const Bytes& b, size_t o) { return b[o] | (b[o + 1] << 8); }
uint32_t U32(const Bytes& b, size_t o) {
  return U16(b, o) | (static_cast<uint32_t>(U16(b, o + 2)) << 16);
}

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

// FileOffset(image, rva, count, out): where count bytes at rva lie in the file.
bool FileOffset(const Image& image, uint32_t rva, uint32_t count, size_t* out) {
  for (const Section& s : image.sections) {
    if (rva < s.rva) continue;
    uint64_t inside = rva - s.rva;
    if (inside + count > s.rawSize) continue;
    uint64_t offset = s.fileOffset + inside;
    if (!Fits(image.bytes, offset, count)) return false;
    *out = static_cast<size_t>(offset);
    return true;
  }
  return false;
}

// ReadWide(b, offset, end, out, next): a 0-ended UTF-16 string before end.
bool ReadWide(const Bytes& b, size_t offset, size_t end, std::u16string* out,
              size_t* next) {
  out->clear();
  for (size_t o = offset; o + 2 <= end && o + 2 <= b.size(); o += 2) {
    char16_t c = U16(b, o);
    if (c == 0) {
      *next = o + 2;
      return true;
    }
    out->push_back(c);
  }
  return false;
}

// ReadSzOrOrd(b, offset, out, next): 0x0000, 0xFFFF + number, or a string.
bool ReadSzOrOrd(const Bytes& b, size_t offset, Id* out, size_t* next) {
  if (!Fits(b, offset, 2)) return false;
  uint16_t first = U16(b, offset);
  if (first == ORDINAL_MARK) {
    if (!Fits(b, offset + 2, 2)) return false;
    *out = Number(U16(b, offset + 2));
    *next = offset + 4;
    return true;
  }
  if (first == 0) {
    *out = Number(0);
    *next = offset + 2;
    return true;
  }
  out->named = true;
  return ReadWide(b, offset, b.size(), &out->name, next);
}

size_t AlignUp4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

struct ResourceWalk {
  const Image* image;
  size_t base;    // file offset of the root directory
  uint32_t size;  // size of the resource data directory
  std::vector<Resource>* out;
  std::string* error;
};

bool ReadResourceName(const ResourceWalk& w, uint32_t field, Id* id) {
  if (!(field & RD_HIGH_BIT)) {
    *id = Number(static_cast<uint16_t>(field));
    return true;
  }
  size_t at = w.base + (field & ~RD_HIGH_BIT);
  const Bytes& b = w.image->bytes;
  if (!Fits(b, at, 2)) return false;
  uint16_t length = U16(b, at);
  if (!Fits(b, at + 2, length * 2u)) return false;
  id->named = true;
  id->name.clear();
  for (uint16_t i = 0; i < length; ++i) id->name.push_back(U16(b, at + 2 + 2 * i));
  return true;
}

bool WalkDirectory(const ResourceWalk& w, uint32_t offset, int level,
                   Resource* path) {
  const Bytes& b = w.image->bytes;
  size_t at = w.base + offset;
  if (offset >= w.size || !Fits(b, at, RD_HEADER_SIZE))
    return Fail(w.error, "resource directory out of range");
  size_t count = U16(b, at + RD_NAMED_COUNT) + U16(b, at + RD_ID_COUNT);
  for (size_t i = 0; i < count; ++i) {
    size_t entry = at + RD_HEADER_SIZE + i * RD_ENTRY_SIZE;
    if (!Fits(b, entry, RD_ENTRY_SIZE))
      return Fail(w.error, "resource entry out of range");
    uint32_t nameField = U32(b, entry), target = U32(b, entry + 4);
    Id id;
    if (!ReadResourceName(w, nameField, &id))
      return Fail(w.error, "resource name out of range");
    if (level == 0) path->type = id;
    if (level == 1) path->name = id;
    if (level == 2) path->language = id.number;
    bool isDirectory = (target & RD_HIGH_BIT) != 0;
    if (isDirectory != (level < RD_LEVELS - 1))
      return Fail(w.error, "resource tree is not three levels deep");
    if (isDirectory) {
      if (!WalkDirectory(w, target & ~RD_HIGH_BIT, level + 1, path)) return false;
      continue;
    }
    size_t dataEntry = w.base + target;
    if (!Fits(b, dataEntry, RD_DATA_ENTRY_SIZE))
      return Fail(w.error, "resource data entry out of range");
    uint32_t rva = U32(b, dataEntry), size = U32(b, dataEntry + 4);
    size_t dataAt = 0;
    if (!FileOffset(*w.image, rva, size, &dataAt))
      return Fail(w.error, "resource data out of range");
    path->data.assign(b.begin() + dataAt, b.begin() + dataAt + size);
    w.out->push_back(*path);
  }
  return true;
}

void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

struct VersionNode {
  size_t start, end;  // end: start + wLength
  uint16_t valueLength, type;
  std::u16string key;
  size_t value;       // offset of the value
  size_t children;    // offset of the first child
};

// ReadVersionNode(b, start, limit, node): one node of the version tree.
bool ReadVersionNode(const Bytes& b, size_t start, size_t limit,
                     VersionNode* node) {
  if (!Fits(b, start, VERSION_NODE_HEADER)) return false;
  uint16_t length = U16(b, start);
  if (length < VERSION_NODE_HEADER || start + length > limit) return false;
  node->start = start;
  node->end = start + length;
  node->valueLength = U16(b, start + 2);
  node->type = U16(b, start + 4);
  size_t afterKey = 0;
  if (!ReadWide(b, start + VERSION_NODE_HEADER, node->end, &node->key, &afterKey))
    return false;
  node->value = AlignUp4(afterKey);
  size_t valueBytes =
      node->type == VERSION_TEXT ? node->valueLength * 2u : node->valueLength;
  node->children = AlignUp4(node->value + valueBytes);
  return node->value + valueBytes <= node->end;
}

// Children(b, node, out): the nodes inside node, in order.
bool Children(const Bytes& b, const VersionNode& node,
              std::vector<VersionNode>* out) {
  out->clear();
  for (size_t at = node.children; at < node.end;) {
    VersionNode child;
    if (!ReadVersionNode(b, at, node.end, &child)) return false;
    out->push_back(child);
    at = AlignUp4(child.end);
  }
  return true;
}

bool ReadStringTables(const Bytes& b, const VersionNode& fileInfo,
                      VersionInfo* info) {
  std::vector<VersionNode> tables;
  if (!Children(b, fileInfo, &tables)) return false;
  for (const VersionNode& t : tables) {
    StringTable table;
    table.key = t.key;
    std::vector<VersionNode> strings;
    if (!Children(b, t, &strings)) return false;
    for (const VersionNode& s : strings) {
      // The value is read up to its 0 whatever wValueLength says: compilers
      // differ on whether it counts the terminator.
      std::u16string value;
      size_t next = 0;
      if (s.valueLength > 0 && !ReadWide(b, s.value, s.end, &value, &next))
        return false;
      table.values.push_back({s.key, value});
    }
    info->tables.push_back(table);
  }
  return true;
}

bool ReadTranslations(const Bytes& b, const VersionNode& varInfo,
                      VersionInfo* info) {
  std::vector<VersionNode> vars;
  if (!Children(b, varInfo, &vars)) return false;
  for (const VersionNode& v : vars) {
    if (v.key != u"Translation") continue;
    for (size_t o = 0; o + 4 <= v.valueLength; o += 4)
      info->translations.push_back({U16(b, v.value + o), U16(b, v.value + o + 2)});
  }
  return true;
}

}  // namespace

Id Number(uint16_t number) {
  Id id;
  id.number = number;
  return id;
}

Id Name(const std::u16string& name) {
  Id id;
  id.named = true;
  id.name = name;
  return id;
}

bool operator==(const Id& a, const Id& b) {
  return a.named == b.named && (a.named ? a.name == b.name : a.number == b.number);
}

std::string Describe(const Id& id) {
  return id.named ? "\"" + ToUtf8(id.name) + "\"" : "#" + std::to_string(id.number);
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) AppendUtf8(&out, c);
  return out;
}

bool ParseImage(const Bytes& bytes, Image* image, std::string* error) {
  image->bytes = bytes;
  const Bytes& b = image->bytes;
  if (!Fits(b, 0, DOS_LFANEW + 4) || b[0] != 'M' || b[1] != 'Z')
    return Fail(error, "no DOS header");
  size_t pe = U32(b, DOS_LFANEW);
  if (!Fits(b, pe, 4 + FILE_HEADER_SIZE) || U32(b, pe) != PE_SIGNATURE)
    return Fail(error, "no PE signature");
  size_t fh = pe + 4;
  image->machine = U16(b, fh + FH_MACHINE);
  size_t sectionCount = U16(b, fh + FH_SECTIONS);
  size_t optionalSize = U16(b, fh + FH_OPTIONAL_SIZE);
  size_t opt = fh + FILE_HEADER_SIZE;
  if (!Fits(b, opt, optionalSize) || optionalSize < 2)
    return Fail(error, "optional header out of range");
  uint16_t magic = U16(b, opt);
  if (magic != OPTIONAL_MAGIC_PE32 && magic != OPTIONAL_MAGIC_PE32_PLUS)
    return Fail(error, "unknown optional header");
  image->plus = magic == OPTIONAL_MAGIC_PE32_PLUS;
  size_t countAt = image->plus ? DIRECTORY_COUNT_PE32_PLUS : DIRECTORY_COUNT_PE32;
  size_t dirs = image->plus ? DIRECTORIES_PE32_PLUS : DIRECTORIES_PE32;
  if (countAt + 4 > optionalSize) return Fail(error, "optional header too short");
  image->dllCharacteristics = U16(b, opt + OPTIONAL_DLL_CHARACTERISTICS);
  uint32_t dirCount = U32(b, opt + countAt);
  auto directory = [&](uint32_t index, uint32_t* rva, uint32_t* size) {
    size_t at = dirs + index * 8;
    if (index >= dirCount || at + 8 > optionalSize) return;
    *rva = U32(b, opt + at);
    *size = U32(b, opt + at + 4);
  };
  directory(DIRECTORY_IMPORT, &image->importRva, &image->importSize);
  directory(DIRECTORY_RESOURCE, &image->resourceRva, &image->resourceSize);
  directory(DIRECTORY_RELOCATION, &image->relocationRva, &image->relocationSize);
  size_t sections = opt + optionalSize;
  if (!Fits(b, sections, sectionCount * SECTION_HEADER_SIZE))
    return Fail(error, "section table out of range");
  image->sections.clear();
  for (size_t i = 0; i < sectionCount; ++i) {
    size_t s = sections + i * SECTION_HEADER_SIZE;
    image->sections.push_back({U32(b, s + SH_RVA), U32(b, s + SH_VIRTUAL_SIZE),
                               U32(b, s + SH_RAW_OFFSET), U32(b, s + SH_RAW_SIZE)});
  }
  return true;
}

bool LoadImage(const std::string& path, Image* image, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(error, "cannot open " + path);
  Bytes bytes((std::istreambuf_iterator<char>(file)),
              std::istreambuf_iterator<char>());
  if (!ParseImage(bytes, image, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool ListResources(const Image& image, std::vector<Resource>* out,
                   std::string* error) {
  out->clear();
  if (image.resourceRva == 0 || image.resourceSize == 0)
    return Fail(error, "no resource directory");
  size_t base = 0;
  if (!FileOffset(image, image.resourceRva, image.resourceSize, &base))
    return Fail(error, "resource directory out of range");
  ResourceWalk walk = {&image, base, image.resourceSize, out, error};
  Resource path;
  return WalkDirectory(walk, 0, 0, &path);
}

bool ListImports(const Image& image, std::vector<std::string>* out,
                 std::string* error) {
  out->clear();
  if (image.importRva == 0) return true;
  size_t at = 0;
  if (!FileOffset(image, image.importRva, IMPORT_DESCRIPTOR_SIZE, &at))
    return Fail(error, "import directory out of range");
  const Bytes& b = image.bytes;
  for (;; at += IMPORT_DESCRIPTOR_SIZE) {
    if (!Fits(b, at, IMPORT_DESCRIPTOR_SIZE))
      return Fail(error, "import descriptor out of range");
    uint32_t nameRva = U32(b, at + ID_NAME);
    if (nameRva == 0) return true;  // the all-zero descriptor ends the list
    size_t name = 0;
    if (!FileOffset(image, nameRva, 1, &name))
      return Fail(error, "import name out of range");
    std::string dll;
    while (name < b.size() && b[name] != 0) dll.push_back(static_cast<char>(b[name++]));
    if (name >= b.size()) return Fail(error, "import name not ended");
    out->push_back(dll);
  }
}

bool ParseDialog(const Bytes& b, Dialog* d, std::string* error) {
  if (!Fits(b, 0, DIALOG_HEADER_SIZE)) return Fail(error, "dialog header truncated");
  if (U32(b, 0) == DIALOG_EX_SIGNATURE) return Fail(error, "extended dialog template");
  d->style = U32(b, 0);
  d->exStyle = U32(b, 4);
  size_t count = U16(b, 8);
  d->x = U16(b, 10);
  d->y = U16(b, 12);
  d->cx = U16(b, 14);
  d->cy = U16(b, 16);
  size_t at = DIALOG_HEADER_SIZE;
  if (!ReadSzOrOrd(b, at, &d->menu, &at)) return Fail(error, "dialog menu truncated");
  if (!ReadSzOrOrd(b, at, &d->windowClass, &at))
    return Fail(error, "dialog class truncated");
  if (!ReadWide(b, at, b.size(), &d->caption, &at))
    return Fail(error, "dialog caption truncated");
  d->hasFont = (d->style & DS_SETFONT) != 0;
  if (d->hasFont) {
    if (!Fits(b, at, 2)) return Fail(error, "dialog font truncated");
    d->pointSize = U16(b, at);
    if (!ReadWide(b, at + 2, b.size(), &d->face, &at))
      return Fail(error, "dialog face truncated");
  }
  d->controls.clear();
  for (size_t i = 0; i < count; ++i) {
    at = AlignUp4(at);
    if (!Fits(b, at, ITEM_HEADER_SIZE)) return Fail(error, "control truncated");
    DialogControl c;
    c.style = U32(b, at);
    c.exStyle = U32(b, at + 4);
    c.x = U16(b, at + 8);
    c.y = U16(b, at + 10);
    c.cx = U16(b, at + 12);
    c.cy = U16(b, at + 14);
    c.id = U16(b, at + 16);
    at += ITEM_HEADER_SIZE;
    if (!ReadSzOrOrd(b, at, &c.windowClass, &at)) return Fail(error, "control class truncated");
    if (!ReadSzOrOrd(b, at, &c.text, &at)) return Fail(error, "control text truncated");
    if (!Fits(b, at, 2)) return Fail(error, "control data size truncated");
    c.creationDataSize = U16(b, at);
    at += 2;
    if (!Fits(b, at, c.creationDataSize)) return Fail(error, "control data truncated");
    at += c.creationDataSize;
    d->controls.push_back(c);
  }
  return true;
}

bool ParseIconGroup(const Bytes& b, std::vector<IconEntry>* entries,
                    std::string* error) {
  entries->clear();
  if (!Fits(b, 0, ICON_DIR_SIZE)) return Fail(error, "icon group truncated");
  if (U16(b, 0) != 0 || U16(b, 2) != ICON_TYPE) return Fail(error, "not an icon group");
  size_t count = U16(b, 4);
  if (!Fits(b, ICON_DIR_SIZE, count * ICON_ENTRY_SIZE))
    return Fail(error, "icon entries truncated");
  for (size_t i = 0; i < count; ++i) {
    size_t e = ICON_DIR_SIZE + i * ICON_ENTRY_SIZE;
    IconEntry entry;
    entry.width = b[e];
    entry.height = b[e + 1];
    entry.colourCount = b[e + 2];
    entry.planes = U16(b, e + 4);
    entry.bitCount = U16(b, e + 6);
    entry.bytes = U32(b, e + 8);
    entry.id = U16(b, e + 12);
    entries->push_back(entry);
  }
  return true;
}

bool ParseIconImage(const Bytes& b, IconImageHeader* h, std::string* error) {
  if (!Fits(b, 0, BITMAP_HEADER_SIZE)) return Fail(error, "icon image truncated");
  h->headerSize = U32(b, 0);
  h->width = static_cast<int32_t>(U32(b, 4));
  h->height = static_cast<int32_t>(U32(b, 8));
  h->planes = U16(b, 12);
  h->bitCount = U16(b, 14);
  h->compression = U32(b, 16);
  return true;
}

bool ParseVersion(const Bytes& b, VersionInfo* info, std::string* error) {
  *info = VersionInfo();
  VersionNode root;
  if (!ReadVersionNode(b, 0, b.size(), &root)) return Fail(error, "version root malformed");
  if (root.key != u"VS_VERSION_INFO") return Fail(error, "version root key wrong");
  if (root.valueLength != FIXED_FILE_INFO_SIZE) return Fail(error, "fixed part missing");
  uint32_t* fields[] = {
      &info->fixed.signature, &info->fixed.structVersion,
      &info->fixed.fileVersionMs, &info->fixed.fileVersionLs,
      &info->fixed.productVersionMs, &info->fixed.productVersionLs,
      &info->fixed.flagsMask, &info->fixed.flags, &info->fixed.os,
      &info->fixed.type, &info->fixed.subtype, &info->fixed.dateMs,
      &info->fixed.dateLs};
  for (size_t i = 0; i < FIXED_FILE_INFO_SIZE / 4; ++i)
    *fields[i] = U32(b, root.value + 4 * i);
  std::vector<VersionNode> blocks;
  if (!Children(b, root, &blocks)) return Fail(error, "version blocks malformed");
  for (const VersionNode& block : blocks) {
    if (block.key == u"StringFileInfo" && !ReadStringTables(b, block, info))
      return Fail(error, "string tables malformed");
    if (block.key == u"VarFileInfo" && !ReadTranslations(b, block, info))
      return Fail(error, "translations malformed");
  }
  return true;
}

}  // namespace pe
