// How Windows compares file names, against FoldName. conformance.exe dumps
// what each Windows API makes of every UTF-16 unit (RtlUpcaseUnicodeChar,
// CharUpperW, LCMapStringEx with LCMAP_UPPERCASE, CompareStringOrdinal
// ignoring case), and then asks the file system itself, under Wine: for
// every pair of code points that any of them, or FoldName, takes for one
// letter, a file made under the first name is looked for under the second.
// FoldName must take two names for one exactly where the file system does.
#include <locale.h>
#include <stdio.h>
#include <wctype.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conformance/wine_run.h"
#include "winnames/fold.h"

namespace {

namespace fs = std::filesystem;

const uint32_t UNIT_COUNT = 0x10000;
const uint32_t LAST_CODE_POINT = 0x10FFFF;

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::string Utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
  return out;
}

// The Windows APIs' upper case of each unit, as conformance.exe dumped it.
struct WindowsFolding {
  std::vector<uint32_t> rtl, charUpper, lcMap;
  std::vector<bool> ordinalEqual;  // CompareStringOrdinal(unit, rtl, TRUE)
};

bool DumpFolding(const std::string& arch, WindowsFolding* out, std::string* log) {
  std::string path = conformance::BuildRoot() + "/conformance-runs/fold-" + arch + ".txt";
  if (!conformance::RunWine(arch, {"fold", conformance::WindowsPath(path)}, log)) return false;
  FILE* in = fopen(path.c_str(), "r");
  if (!in) return false;
  out->rtl.assign(UNIT_COUNT, 0);
  out->charUpper.assign(UNIT_COUNT, 0);
  out->lcMap.assign(UNIT_COUNT, 0);
  out->ordinalEqual.assign(UNIT_COUNT, false);
  unsigned unit, rtl, upper, mapped;
  int ordinal;
  uint32_t lines = 0;
  while (fscanf(in, "%x %x %x %x %d", &unit, &rtl, &upper, &mapped, &ordinal) == 5 && unit < UNIT_COUNT) {
    out->rtl[unit] = rtl;
    out->charUpper[unit] = upper;
    out->lcMap[unit] = mapped;
    out->ordinalEqual[unit] = ordinal != 0;
    lines++;
  }
  fclose(in);
  return lines == UNIT_COUNT;
}

// FoldOf(c): FoldName's upper case of one code point.
uint32_t FoldOf(uint32_t c) {
  std::string folded = host::FoldName(Utf8(c));
  const unsigned char* b = (const unsigned char*)folded.data();
  if (folded.size() == 1) return b[0];
  if (folded.size() == 2) return ((b[0] & 0x1F) << 6) | (b[1] & 0x3F);
  if (folded.size() == 3) return ((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F);
  return ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) | (b[3] & 0x3F);
}

// LibraryUpper(c): the C library's simple upper case under C.UTF-8, the
// rule FoldName started from; its pairs are always asked, so that each
// place where it and Windows part stays a tested row.
uint32_t LibraryUpper(uint32_t c) {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  return locale == (locale_t)0 ? c : (uint32_t)towupper_l((wint_t)c, locale);
}

typedef std::pair<uint32_t, uint32_t> Pair;

// FileSystemPairs(arch, pairs, same, log): the file system's answer for
// each pair.
bool FileSystemPairs(const std::string& arch, const std::vector<Pair>& pairs, std::map<Pair, bool>* same,
                     std::string* log) {
  std::string base = conformance::BuildRoot() + "/conformance-runs/pairs-" + arch;
  fs::remove_all(base);
  fs::create_directories(base + "/folder");
  {
    std::ofstream list(base + "/in.txt");
    for (const Pair& p : pairs) list << std::hex << p.first << " " << p.second << "\n";
  }
  if (!conformance::RunWine(arch, {"pairs", conformance::WindowsPath(base + "/in.txt"),
                                   conformance::WindowsPath(base + "/out.txt"), conformance::WindowsPath(base + "/folder")},
                            log))
    return false;
  std::ifstream results(base + "/out.txt");
  std::string a, b, answer;
  while (results >> a >> b >> answer) {
    if (answer == "error") {
      *log += "no file could be made for " + a + "\n";
      return false;
    }
    (*same)[Pair(std::stoul(a, nullptr, 16), std::stoul(b, nullptr, 16))] = answer == "same";
  }
  return same->size() == pairs.size();
}

std::string Hex(uint32_t c) {
  char text[16];
  snprintf(text, sizeof text, "U+%04X", c);
  return text;
}

class Folding : public ::testing::TestWithParam<std::string> {};

TEST_P(Folding, FoldNameTakesNamesForOneWhereTheFileSystemDoes) {
  std::string log;
  WindowsFolding windows;
  ASSERT_TRUE(DumpFolding(GetParam(), &windows, &log)) << log;

  // Every code point that some rule upper-cases, paired with each image.
  std::vector<uint32_t> fold(LAST_CODE_POINT + 1, 0), library(LAST_CODE_POINT + 1, 0);
  for (uint32_t c = 0; c <= LAST_CODE_POINT; c++) {
    fold[c] = IsSurrogate(c) ? c : FoldOf(c);
    library[c] = IsSurrogate(c) ? c : LibraryUpper(c);
  }
  std::set<Pair> candidates;
  for (uint32_t c = 1; c <= LAST_CODE_POINT; c++) {
    if (IsSurrogate(c)) continue;
    std::set<uint32_t> images = {fold[c], library[c]};
    if (c < UNIT_COUNT) images.insert({windows.rtl[c], windows.charUpper[c], windows.lcMap[c]});
    for (uint32_t image : images)
      if (image != c && !IsSurrogate(image)) candidates.insert(Pair(c, image));
  }
  std::vector<Pair> pairs(candidates.begin(), candidates.end());
  std::map<Pair, bool> same;
  ASSERT_TRUE(FileSystemPairs(GetParam(), pairs, &same, &log)) << log;

  auto unitRule = [](const std::vector<uint32_t>& table) {
    return [&table](uint32_t a, uint32_t b) {
      return a < UNIT_COUNT && b < UNIT_COUNT ? table[a] == table[b] : a == b;
    };
  };
  struct Rule {
    const char* name;
    std::function<bool(uint32_t, uint32_t)> same;
  } rules[] = {
      {"RtlUpcaseUnicodeChar", unitRule(windows.rtl)},
      {"CharUpperW", unitRule(windows.charUpper)},
      {"LCMapStringEx(LCMAP_UPPERCASE)", unitRule(windows.lcMap)},
      {"towupper (C.UTF-8)", [&library](uint32_t a, uint32_t b) { return library[a] == library[b]; }},
      {"FoldName", [&fold](uint32_t a, uint32_t b) { return fold[a] == fold[b]; }},
  };
  std::map<std::string, std::vector<Pair>> wrong;
  for (const Pair& p : pairs)
    for (const Rule& rule : rules)
      if (rule.same(p.first, p.second) != same[p]) wrong[rule.name].push_back(p);
  printf("[ folding  ] %s: %zu pairs of code points asked of the file system\n", GetParam().c_str(), pairs.size());
  for (const Rule& rule : rules) printf("[ folding  ] %-32s disagrees on %zu\n", rule.name, wrong[rule.name].size());
  std::set<uint32_t> libraryWrong;
  for (const Pair& p : wrong["towupper (C.UTF-8)"]) libraryWrong.insert(p.first);
  std::string bmp;
  size_t beyond = 0;
  for (uint32_t c : libraryWrong) {
    if (c < UNIT_COUNT) bmp += " " + Hex(c);
    else beyond++;
  }
  printf("[ folding  ] towupper folds where Windows does not:%s and %zu beyond the BMP\n", bmp.c_str(), beyond);
  uint32_t ordinalUnequal = 0;
  for (uint32_t u = 0; u < UNIT_COUNT; u++) ordinalUnequal += !windows.ordinalEqual[u];
  printf("[ folding  ] CompareStringOrdinal(ignore case) refuses the RtlUpcaseUnicodeChar image of %u units\n",
         ordinalUnequal);

  // The file system follows the kernel's upcase table (as NTFS does).
  EXPECT_TRUE(wrong["RtlUpcaseUnicodeChar"].empty());
  EXPECT_EQ(ordinalUnequal, 0u);
  std::string listed;
  for (const Pair& p : wrong["FoldName"])
    listed += " " + Hex(p.first) + (same[p] ? "=" : "!=") + Hex(p.second);
  EXPECT_TRUE(wrong["FoldName"].empty()) << "FoldName disagrees with the file system on:" << listed;

  // Beyond the pairs asked: FoldName and the upcase table split the whole
  // plane into the same classes.
  std::map<uint32_t, uint32_t> foldToRtl, rtlToFold;
  std::string split;
  for (uint32_t c = 0; c < UNIT_COUNT; c++) {
    if (IsSurrogate(c)) continue;
    auto a = foldToRtl.emplace(fold[c], windows.rtl[c]);
    auto b = rtlToFold.emplace(windows.rtl[c], fold[c]);
    if (a.first->second != windows.rtl[c] || b.first->second != fold[c]) split += " " + Hex(c);
  }
  EXPECT_EQ(split, "") << "code points whose class differs";
}

INSTANTIATE_TEST_SUITE_P(Builds, Folding, ::testing::Values("win32", "win64"));

}  // namespace
