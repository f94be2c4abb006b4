// Checks the resources of a built update executable: the progress dialog
// PATCHDLG, the icon group UPDATEICON, the version block and the manifest,
// plus the DLLs the program imports, its size and hardening flags, and the
// record magic rule.
//
//   resource_test <update.exe> <i386|amd64> [gtest options]
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "pe_reader.h"
#include "ui/resources/control_ids.h"

namespace {

std::string g_exePath;
uint16_t g_machine = 0;

const uint16_t LANGUAGE_JAPANESE = 0x0411;
const uint16_t STATIC_ATOM = 0x0082;

class BuiltExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pe::LoadImage(g_exePath, &image_, &error))
        << error << " (build the Windows executables first)";
    ASSERT_TRUE(pe::ListResources(image_, &resources_, &error)) << error;
  }

  // Find(type, name): the one resource of that type and name, or null.
  const pe::Resource* Find(const pe::Id& type, const pe::Id& name) {
    const pe::Resource* found = nullptr;
    for (const pe::Resource& r : resources_) {
      if (!(r.type == type && r.name == name)) continue;
      EXPECT_EQ(found, nullptr) << "two resources " << pe::Describe(type) << " "
                                << pe::Describe(name);
      found = &r;
    }
    return found;
  }

  pe::Image image_;
  std::vector<pe::Resource> resources_;
};

TEST_F(BuiltExecutable, IsForTheExpectedMachine) {
  EXPECT_EQ(image_.machine, g_machine);
  EXPECT_EQ(image_.plus, g_machine == pe::MACHINE_AMD64);
}

TEST_F(BuiltExecutable, HoldsExactlyTheFiveKindsOfResourceInJapanese) {
  // Two icon images, the icon group, the dialog, the version, the manifest.
  ASSERT_EQ(resources_.size(), 6u);
  for (const pe::Resource& r : resources_)
    EXPECT_EQ(r.language, LANGUAGE_JAPANESE)
        << pe::Describe(r.type) << " " << pe::Describe(r.name);
}

struct ExpectedControl {
  uint16_t id;
  const char16_t* className;  // null: the static class atom
  uint32_t style;
  int16_t x, y, cx, cy;
  const char16_t* text;
};

const ExpectedControl PATCHDLG_CONTROLS[] = {
    {ID_PATH_LINE, nullptr, 0x50020000, 6, 2, 222, 10, u""},
    {ID_DESCRIPTION_LINE, nullptr, 0x50020000, 6, 15, 222, 10, u""},
    {ID_SIZE_LINE, nullptr, 0x50020000, 6, 30, 160, 10, u""},
    {ID_PERCENT_LABEL, nullptr, 0x50020002, 175, 40, 53, 10, u""},
    {ID_PROGRESS_BAR, u"msctls_progress32", 0x50800000, 7, 52, 221, 12, u"Progress1"},
};

TEST_F(BuiltExecutable, DialogTemplateIsPatchDlg) {
  const pe::Resource* r = Find(pe::Number(pe::TYPE_DIALOG), pe::Name(u"PATCHDLG"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->language, LANGUAGE_JAPANESE);
  pe::Dialog d;
  std::string error;
  ASSERT_TRUE(pe::ParseDialog(r->data, &d, &error)) << error;
  EXPECT_EQ(d.style, 0x90C800C0u);
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.x, 50);
  EXPECT_EQ(d.y, 50);
  EXPECT_EQ(d.cx, 235);
  EXPECT_EQ(d.cy, 69);
  EXPECT_TRUE(d.menu == pe::Number(0)) << pe::Describe(d.menu);
  EXPECT_TRUE(d.windowClass == pe::Number(0)) << pe::Describe(d.windowClass);
  EXPECT_EQ(d.caption, u"File Update for Windows95 Ver.1.05");
  ASSERT_TRUE(d.hasFont);
  EXPECT_EQ(d.pointSize, 9);
  // MS P Gothic: full-width M, S, a blank, full-width P, katakana go-shi-kku.
  EXPECT_EQ(d.face, u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");

  const size_t count = sizeof(PATCHDLG_CONTROLS) / sizeof(PATCHDLG_CONTROLS[0]);
  ASSERT_EQ(d.controls.size(), count);
  for (size_t i = 0; i < count; ++i) {
    const ExpectedControl& want = PATCHDLG_CONTROLS[i];
    const pe::DialogControl& got = d.controls[i];
    SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    pe::Id wantClass =
        want.className ? pe::Name(want.className) : pe::Number(STATIC_ATOM);
    EXPECT_TRUE(got.windowClass == wantClass) << pe::Describe(got.windowClass);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.exStyle, 0u);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    // The text is a string; the empty one is stored as a single 0 word, which
    // reads back as the number 0. An ordinal (an icon's id) would be wrong.
    std::u16string text = got.text.named ? got.text.name : u"";
    EXPECT_TRUE(got.text.named || got.text.number == 0) << pe::Describe(got.text);
    EXPECT_EQ(text, want.text) << pe::Describe(got.text);
    EXPECT_EQ(got.creationDataSize, 0);
  }
}

struct ExpectedIcon {
  uint8_t size;
  uint32_t bytes;
};

TEST_F(BuiltExecutable, IconGroupHasTwoSixteenColourImages) {
  const pe::Resource* group =
      Find(pe::Number(pe::TYPE_GROUP_ICON), pe::Name(u"UPDATEICON"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, LANGUAGE_JAPANESE);
  std::vector<pe::IconEntry> entries;
  std::string error;
  ASSERT_TRUE(pe::ParseIconGroup(group->data, &entries, &error)) << error;
  const ExpectedIcon want[] = {{32, 744}, {16, 296}};
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1));
    const pe::IconEntry& e = entries[i];
    EXPECT_EQ(e.width, want[i].size);
    EXPECT_EQ(e.height, want[i].size);
    EXPECT_EQ(e.colourCount, 16);
    EXPECT_EQ(e.planes, 1);
    EXPECT_EQ(e.bitCount, 4);
    EXPECT_EQ(e.bytes, want[i].bytes);
    // The image the entry names is there, of that size and depth.
    const pe::Resource* image = Find(pe::Number(pe::TYPE_ICON), pe::Number(e.id));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data.size(), want[i].bytes);
    pe::IconImageHeader h;
    ASSERT_TRUE(pe::ParseIconImage(image->data, &h, &error)) << error;
    EXPECT_EQ(h.headerSize, 40u);
    EXPECT_EQ(h.width, want[i].size);
    EXPECT_EQ(h.height, 2 * want[i].size);  // colour bits and mask
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bitCount, 4);
    EXPECT_EQ(h.compression, 0u);
  }
}

TEST_F(BuiltExecutable, VersionBlockNamesTheRelease) {
  const pe::Resource* r = Find(pe::Number(pe::TYPE_VERSION), pe::Number(1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->language, LANGUAGE_JAPANESE);
  pe::VersionInfo v;
  std::string error;
  ASSERT_TRUE(pe::ParseVersion(r->data, &v, &error)) << error;
  EXPECT_EQ(v.fixed.signature, 0xFEEF04BDu);
  EXPECT_EQ(v.fixed.fileVersionMs, 0x00010000u);     // 1.0
  EXPECT_EQ(v.fixed.fileVersionLs, 0x00050000u);     // .5.0
  EXPECT_EQ(v.fixed.productVersionMs, 0x00010000u);  // 1.0
  EXPECT_EQ(v.fixed.productVersionLs, 0x00000000u);  // .0.0
  EXPECT_EQ(v.fixed.flagsMask, 0x3Fu);
  EXPECT_EQ(v.fixed.flags, 0u);
  EXPECT_EQ(v.fixed.os, 0x40004u);
  EXPECT_EQ(v.fixed.type, 1u);
  EXPECT_EQ(v.fixed.subtype, 0u);
  EXPECT_EQ(v.fixed.dateMs, 0u);
  EXPECT_EQ(v.fixed.dateLs, 0u);

  const std::vector<std::pair<std::u16string, std::u16string>> strings = {
      // "self-extracting" in kanji, then Win32
      {u"Comments", u"\u81EA\u5DF1\u5C55\u958BWin32"},
      {u"CompanyName", u"Kinoko Software"},
      {u"FileDescription", u"Update for Windows95"},
      {u"FileVersion", u"1, 0, 5, 0"},
      {u"InternalName", u"Update32"},
      {u"LegalCopyright", u"Copyright (C) 2026 Kinoko Software"},
      {u"OriginalFilename", u"Update.exe"},
      {u"ProductName", u"Kinoko File Update"},
      {u"ProductVersion", u"1, 0, 0, 0"},
  };
  ASSERT_EQ(v.tables.size(), 1u);
  EXPECT_EQ(v.tables[0].key, u"041104b0");
  ASSERT_EQ(v.tables[0].values.size(), strings.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    SCOPED_TRACE(pe::ToUtf8(strings[i].first));
    EXPECT_EQ(v.tables[0].values[i].first, strings[i].first);
    EXPECT_EQ(v.tables[0].values[i].second, strings[i].second)
        << pe::ToUtf8(v.tables[0].values[i].second);
  }
  ASSERT_EQ(v.translations.size(), 1u);
  EXPECT_EQ(v.translations[0].first, 0x0411);
  EXPECT_EQ(v.translations[0].second, 1200);
}

TEST_F(BuiltExecutable, ManifestAsksForHighestAvailableWithClassicControls) {
  const pe::Resource* r = Find(pe::Number(pe::TYPE_MANIFEST), pe::Number(1));
  ASSERT_NE(r, nullptr);
  std::string text(r->data.begin(), r->data.end());
  std::smatch element;
  ASSERT_TRUE(std::regex_search(text, element,
                                std::regex("<requestedExecutionLevel\\b([^>]*)>")))
      << text;
  std::string attributes = element[1];
  EXPECT_TRUE(std::regex_search(attributes, std::regex("\\blevel=\"highestAvailable\"")))
      << attributes;
  EXPECT_TRUE(std::regex_search(attributes, std::regex("\\buiAccess=\"false\"")))
      << attributes;
  // A dependency (on Common Controls 6) would give the dialog the themed look.
  EXPECT_EQ(text.find("<dependency"), std::string::npos);
  EXPECT_EQ(text.find("Common-Controls"), std::string::npos);
}

TEST_F(BuiltExecutable, ImportsOnlySystemDlls) {
  std::vector<std::string> dlls;
  std::string error;
  ASSERT_TRUE(pe::ListImports(image_, &dlls, &error)) << error;
  // No C runtime: msvcrt.dll is not among them.
  const std::vector<std::string> allowed = {"kernel32.dll", "user32.dll",
                                            "comctl32.dll", "shell32.dll"};
  EXPECT_FALSE(dlls.empty());
  for (std::string dll : dlls) {
    std::transform(dll.begin(), dll.end(), dll.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), dll), allowed.end()) << dll;
  }
}

// Every update executable's container starts at offset 20000: the program
// must fit below it, with ASLR (and its relocations) and DEP as before.
TEST_F(BuiltExecutable, FitsBelowTheScanStartWithAslrAndDep) {
  EXPECT_LE(image_.bytes.size(), 20000u);
  uint16_t flags = image_.dllCharacteristics;
  EXPECT_TRUE(flags & pe::DLL_DYNAMIC_BASE) << std::hex << flags;
  EXPECT_TRUE(flags & pe::DLL_NX_COMPAT) << std::hex << flags;
  EXPECT_EQ(image_.plus, (flags & pe::DLL_HIGH_ENTROPY_VA) != 0) << std::hex << flags;
  EXPECT_GT(image_.relocationSize, 0u);
}

TEST_F(BuiltExecutable, HoldsNoRecordMagic) {
  const uint8_t magic[] = {0x44, 0x69, 0x66, 0x66};
  auto at = std::search(image_.bytes.begin(), image_.bytes.end(), magic, magic + 4);
  EXPECT_EQ(at, image_.bytes.end()) << "at offset " << (at - image_.bytes.begin());
}

// The reader itself: files that are not PE images are refused, not misread.
TEST(PeReader, RefusesFilesThatAreNotImages) {
  pe::Image image;
  std::string error;
  EXPECT_FALSE(pe::ParseImage({}, &image, &error));
  EXPECT_FALSE(pe::ParseImage({'M', 'Z'}, &image, &error));
  pe::Bytes noSignature(0x80, 0);
  noSignature[0] = 'M';
  noSignature[1] = 'Z';
  noSignature[0x3C] = 0x40;
  EXPECT_FALSE(pe::ParseImage(noSignature, &image, &error));
  noSignature[0x3C] = 0xFF;  // e_lfanew past the end
  EXPECT_FALSE(pe::ParseImage(noSignature, &image, &error));
  EXPECT_FALSE(pe::LoadImage("/nonexistent/update.exe", &image, &error));
}

// Every truncation of the built image's resources and templates is refused or
// read within bounds; none passes for the whole.
TEST_F(BuiltExecutable, TruncatedTemplatesAreRefused) {
  const pe::Resource* r = Find(pe::Number(pe::TYPE_DIALOG), pe::Name(u"PATCHDLG"));
  ASSERT_NE(r, nullptr);
  std::string error;
  for (size_t n = 0; n < r->data.size(); ++n) {
    pe::Bytes cut(r->data.begin(), r->data.begin() + n);
    pe::Dialog d;
    EXPECT_FALSE(pe::ParseDialog(cut, &d, &error)) << "kept " << n << " bytes";
  }
  const pe::Resource* v = Find(pe::Number(pe::TYPE_VERSION), pe::Number(1));
  ASSERT_NE(v, nullptr);
  for (size_t n = 0; n < v->data.size(); n += 2) {
    pe::Bytes cut(v->data.begin(), v->data.begin() + n);
    pe::VersionInfo info;
    EXPECT_FALSE(pe::ParseVersion(cut, &info, &error)) << "kept " << n << " bytes";
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3 || (std::strcmp(argv[2], "i386") != 0 && std::strcmp(argv[2], "amd64") != 0)) {
    std::fprintf(stderr, "usage: resource_test <update.exe> <i386|amd64>\n");
    return 2;
  }
  g_exePath = argv[1];
  g_machine = std::strcmp(argv[2], "i386") == 0 ? pe::MACHINE_I386 : pe::MACHINE_AMD64;
  return RUN_ALL_TESTS();
}
