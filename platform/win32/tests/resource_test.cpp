// String tables, binary and custom resources, languages and version records
// of the TESTMOD fixture module, loaded as code and as a data file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/utf.h"

namespace {

// The fixture module, once loaded as code and once as a data file.
class Resources : public ::testing::TestWithParam<DWORD> {
 protected:
  // The parameter is the load flag, 0 or LOAD_LIBRARY_AS_DATAFILE. A failed assertion here skips
  // the test body, but TearDown still runs, which is why it checks for null.
  void SetUp() override {
    module_ = LoadLibraryExA("TESTMOD.DLL", nullptr, GetParam());
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  // The bytes of a resource found with FindResourceEx.
  std::string bytes(LPCSTR type, LPCSTR name, WORD language = 0) {
    // A failed lookup is answered as text holding the last error, such as "<missing 1815>", so
    // tables can compare failures like contents. A language of 0 leaves the choice to the lookup.
    HRSRC found = FindResourceExA(module_, type, name, language);
    if (!found) return "<missing " + std::to_string(GetLastError()) + ">";
    const void* data = LockResource(LoadResource(module_, found));
    // The length comes from SizeofResource because the data may hold zero bytes and need not end
    // with one.
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }
  // String id of a string table block in the given language, read raw.
  std::u16string rawString(UINT id, WORD language) {
    // Strings are stored in blocks of 16, numbered from 1. Id 101 is in block (101 >> 4) + 1 = 7,
    // at slot 101 & 15 = 5.
    HRSRC block = FindResourceExA(module_, RT_STRING, MAKEINTRESOURCEA((id >> 4) + 1), language);
    if (!block) return u"<missing>";
    const auto* p = static_cast<const char16_t*>(LockResource(LoadResource(module_, block)));
    // A slot is a length word followed by that many UTF-16 units, with no terminator. An empty
    // slot is just a zero word, so the step of 1 + *p passes it as well.
    for (UINT slot = 0; slot < (id & 15); ++slot) p += 1 + *p;
    return std::u16string(p + 1, *p);
  }
  HMODULE module_ = nullptr;
};

// Each TEST_P below runs once per flag, so resources must read the same whichever way the module
// was loaded.
INSTANTIATE_TEST_SUITE_P(CodeAndDataFile, Resources,
                         ::testing::Values(DWORD(0), DWORD(LOAD_LIBRARY_AS_DATAFILE)));

TEST_P(Resources, LoadStringTable) {
  // Ids 111 and 112 sit on both sides of a block border: 111 is slot 15 of block 7 and 112 is slot
  // 0 of block 8.
  struct Case {
    UINT id;
    const char* text;
  } cases[] = {
      {100, "First"},
      {101, "Hello from TESTMOD"},
      {102, "Grüße €"},
      {111, "Last of its block"},
      {112, "First of the next block"},
      {200, "Nur deutsch"},  // only in German: the first language present
  };
  for (const auto& c : cases) {
    char narrow[64];
    // The narrow length counts UTF-8 bytes and the wide one UTF-16 units, without terminators:
    // "Grüße €" answers 11 here and 7 below.
    EXPECT_EQ(LoadStringA(module_, c.id, narrow, sizeof narrow), int(std::strlen(c.text))) << c.id;
    EXPECT_STREQ(narrow, c.text);
    char16_t wide[64];
    std::u16string expected = win32::toUtf16(c.text);
    EXPECT_EQ(LoadStringW(module_, c.id, wide, 64), int(expected.size())) << c.id;
    EXPECT_EQ(std::u16string(wide), expected);
    // Size 0: a pointer to the read-only text, not terminated.
    const char16_t* direct = nullptr;
    // With size 0 the buffer argument is really the address of a pointer, hence the cast. The
    // text's end is known only from the returned length, because the next slot follows directly.
    int n = LoadStringW(module_, c.id, reinterpret_cast<LPWSTR>(&direct), 0);
    ASSERT_EQ(n, int(expected.size()));
    EXPECT_EQ(std::u16string(direct, size_t(n)), expected);
  }
}

TEST_P(Resources, LoadStringMissingAndTruncated) {
  // The buffer starts with other text to show that a string without content still writes an empty
  // result.
  char narrow[8] = "junk";
  // 103 shares a block with 100..111 but has no text; 5000 has no block.
  EXPECT_EQ(LoadStringA(module_, 103, narrow, sizeof narrow), 0);
  EXPECT_STREQ(narrow, "");
  SetLastError(0);
  // Id 5000 would be in block 313. With no such block the lookup itself fails, and its error
  // reaches the caller.
  EXPECT_EQ(LoadStringA(module_, 5000, narrow, sizeof narrow), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  char16_t wide[8];
  EXPECT_EQ(LoadStringW(module_, 5000, wide, 8), 0);

  // "Grüße €": 6 bytes would cut the ß in two, so 4 bytes ("Grü") are kept.
  char small[6];
  // Five bytes are left beside the terminator: G, r and ü take four, and ß needs two more.
  EXPECT_EQ(LoadStringA(module_, 102, small, sizeof small), 4);
  EXPECT_STREQ(small, "Grü");
  char16_t smallWide[4];
  EXPECT_EQ(LoadStringW(module_, 101, smallWide, 4), 3);
  EXPECT_EQ(std::u16string(smallWide), u"Hel");
  // A null buffer with a size other than 0 answers 0 and is not taken as a request for the direct
  // pointer.
  EXPECT_EQ(LoadStringA(module_, 101, nullptr, 10), 0);
}

TEST_P(Resources, LanguagesOfAStringTable) {
  // rawString goes around LoadString, so these lines show which language FindResourceExA picks by
  // itself.
  EXPECT_EQ(rawString(101, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), u"Hello from TESTMOD");
  EXPECT_EQ(rawString(101, 0x0407), u"Hallo von TESTMOD");
  EXPECT_EQ(rawString(101, 0x0807), u"<missing>") << "Swiss German is not German (Germany)";
  EXPECT_EQ(rawString(101, 0), u"Hello from TESTMOD") << "neutral prefers US English";
  SetLastError(0);
  // Block 7 exists in other languages, so asking for it in French fails at the language and not at
  // the name.
  EXPECT_EQ(FindResourceExA(module_, RT_STRING, MAKEINTRESOURCEA(7), 0x040C), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST_P(Resources, LanguageChoiceAmongSeveral) {
  // LANGPICK exists in German (first in the module) and neutral/default.
  struct Case {
    WORD language;
    const char* expected;
  } cases[] = {
      {0, "neutral"},
      {0x0407, "de"},
      {0x0400, "neutral"},
      {0x040C, "<missing 1815>"},
  };
  // An exact language wins, and 0 falls to the neutral entry although German comes first in the
  // module. French is not replaced by another language; 1815 is ERROR_RESOURCE_LANG_NOT_FOUND.
  for (const auto& c : cases) EXPECT_EQ(bytes(RT_RCDATA, "LANGPICK", c.language), c.expected) << c.language;
  // FindResourceA takes the name before the type, the reverse of FindResourceExA. The size 7 is
  // that of "neutral", so a lookup without a language chose that entry and not "de".
  HRSRC found = FindResourceA(module_, "LangPick", RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(module_, found), 7u);
}

TEST_P(Resources, CustomAndBinaryResources) {
  std::string tagreg = "tagname,command\nBrightness,x_brightness\nContrast,x_contrast\n";
  EXPECT_EQ(bytes("TAGREG", "TAGREGISTER"), tagreg);
  EXPECT_EQ(bytes("tagreg", "TagRegister"), tagreg) << "names compare without case";
  HRSRC viaFind = FindResourceA(module_, "TagRegister", "TAGREG");
  ASSERT_NE(viaFind, nullptr);
  EXPECT_EQ(SizeofResource(module_, viaFind), tagreg.size());

  // The length is given explicitly so that the string is built from exactly these 8 bytes.
  std::string data("ab\x02\x01\x06\x05\x04\x03", 8);
  EXPECT_EQ(bytes(RT_RCDATA, MAKEINTRESOURCEA(300)), data);
  EXPECT_EQ(bytes(RT_RCDATA, "#300"), data) << "#number names an id";

  // A bitmap resource has no file header: it starts with BITMAPINFOHEADER.
  std::string bitmap = bytes(RT_BITMAP, MAKEINTRESOURCEA(400));
  // The file of 70 bytes loses its 14-byte file header, which leaves 56. The first byte is the low
  // byte of the info header's own size, 40.
  ASSERT_EQ(bitmap.size(), 70u - 14u);
  EXPECT_EQ(bitmap[0], 40);

  // An icon becomes a group directory and one RT_ICON per image.
  std::string group = bytes(RT_GROUP_ICON, "APPICON");
  // The directory has a 6-byte header, whose count is at byte 4, and a 14-byte entry for each
  // image: 34 bytes for two.
  ASSERT_EQ(group.size(), 6u + 2 * 14u);
  const auto* g = reinterpret_cast<const unsigned char*>(group.data());
  EXPECT_EQ(g[4], 2);
  const size_t sizes[] = {40, 24};
  for (int i = 0; i < 2; ++i) {
    // Entries start at bytes 6 and 20. Within one, byte 0 is the width, byte 8 starts the image
    // size and byte 12 the id of its RT_ICON resource.
    const unsigned char* e = g + 6 + 14 * i;
    EXPECT_EQ(e[0], i == 0 ? 16 : 32);
    WORD id = WORD(e[12] | (e[13] << 8));
    std::string image = bytes(RT_ICON, MAKEINTRESOURCEA(id));
    EXPECT_EQ(image.size(), sizes[i]);
    // Only the low 16 bits of the size field are put together, enough for 40 and 24. They must
    // agree with the size of the image resource itself.
    EXPECT_EQ(uint32_t(e[8] | (e[9] << 8)), sizes[i]);
  }
}

TEST_P(Resources, LookupErrors) {
  // Lookup goes from type to name to language, and the first level that has no match decides the
  // error. A "#" with no digits after it ends as a missing name.
  struct Case {
    LPCSTR type;
    LPCSTR name;
    WORD language;
    DWORD error;
  } cases[] = {
      {"NOSUCHTYPE", "TAGREGISTER", 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEA(99), MAKEINTRESOURCEA(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"TAGREG", "NOSUCHNAME", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"TAGREG", MAKEINTRESOURCEA(1), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {RT_RCDATA, "#", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"TAGREG", "TAGREGISTER", 0x0411, ERROR_RESOURCE_LANG_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Cleared so that the code left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(FindResourceExA(module_, c.type, c.name, c.language), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_P(Resources, ListsItsResources) {
  auto list = win32::listResources(module_);
  bool tagreg = false, version = false;
  for (const auto& r : list) {
    // Numbered types and names are listed as "#" and the number, so "#16" is RT_VERSION. The 60
    // bytes are the length of the TAGREG text compared above.
    tagreg |= r.type == u"TAGREG" && r.name == u"TAGREGISTER" && r.size == 60;
    version |= r.type == u"#16" && r.name == u"#1" && r.language == 0x0409;
  }
  EXPECT_TRUE(tagreg);
  EXPECT_TRUE(version);
}

TEST(ResourcesOfTheProgram, NoResourcesAtAll) {
  SetLastError(0);
  // A null module means the program itself. It has no resources, which is a different error from a
  // missing type.
  EXPECT_EQ(FindResourceA(nullptr, "X", "Y"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  char text[8];
  EXPECT_EQ(LoadStringA(nullptr, 1, text, sizeof text), 0);
}

// Reads the version block of the fixture module.
std::vector<BYTE> versionBlock(const char* file) {
  // The preset value shows that the call really writes 0 to the handle. A file without a version
  // record gives an empty vector.
  DWORD handle = 123;
  DWORD size = GetFileVersionInfoSizeA(file, &handle);
  EXPECT_EQ(handle, 0u);
  if (!size) return {};
  std::vector<BYTE> block(size);
  EXPECT_TRUE(GetFileVersionInfoA(file, 0, size, block.data()));
  return block;
}

std::string queryText(std::vector<BYTE>& block, const char* path) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), path, &value, &length)) return "<none>";
  std::string text(static_cast<const char*>(value));
  EXPECT_EQ(length, text.size() + 1) << path;
  return text;
}

TEST(VersionInfo, FixedInfoTranslationAndTexts) {
  auto block = versionBlock("TESTMOD.DLL");
  ASSERT_FALSE(block.empty());
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwStrucVersion, VS_FFI_STRUCVERSION);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x0011012Cu);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020005u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, VS_FFI_FILEFLAGSMASK);
  EXPECT_EQ(fixed->dwFileOS, VOS_NT_WINDOWS32);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  // The pair is a language and a code page. Written in hex, 0x0409 and 1200 (0x04B0) give the
  // table name 040904B0 used in the paths below.
  const auto* pair = static_cast<const WORD*>(value);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 1200);

  // Keys and table names match without regard to case. The product name's literal is split after
  // \xa9 because the d that follows would otherwise be read as another hex digit.
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"\\StringFileInfo\\040904B0\\FileVersion", "2.5.17.300"},
      {"\\StringFileInfo\\040904b0\\companyname", "Vyx test fixtures"},
      {"\\StringFileInfo\\040904B0\\FileDescription", "Loader test module"},
      {"\\StringFileInfo\\040904B0\\ProductName", "vyxscan \xc3\xa9" "dition"},
      {"\\StringFileInfo\\040904B0\\NoSuchKey", "<none>"},
      {"\\StringFileInfo\\040704B0\\FileVersion", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(queryText(block, c.path), c.text) << c.path;
  // A text asked twice is converted once and answered at the same place.
  LPVOID first = nullptr, second = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &first, &length));
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &second, &length));
  EXPECT_EQ(first, second);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ProductName", &value, &length));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"vyxscan \u00e9dition");
  // The wide form counts 15 characters and the terminator; the narrow form would count 17, since é
  // takes two bytes in UTF-8.
  EXPECT_EQ(length, 16u) << "characters with the terminator";

  // A block has no value of its own: an empty text.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo", &value, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(static_cast<const char*>(value), "");

  auto texts = win32::versionStrings(block.data());
  // Entries are named by table and key, without the leading "\StringFileInfo\". The indexes below
  // rely on the order of the list: CompanyName first, FileVersion third.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].first, u"040904B0\\CompanyName");
  EXPECT_EQ(texts[2].second, u"2.5.17.300");
}

TEST(VersionInfo, SameRecordWhileLoadedAndThroughVersionDll) {
  auto before = versionBlock("TESTMOD.DLL");
  HMODULE module = LoadLibraryA("testmod.dll");
  ASSERT_NE(module, nullptr);
  // A full path to the module, asked while it is loaded, must answer the same bytes as the bare
  // name did before.
  auto during = versionBlock("C:\\Windows\\vyxhome\\testmod.dll");
  FreeLibrary(module);
  EXPECT_EQ(before, during);

  HMODULE version = LoadLibraryA("VERSION.DLL");
  auto sizeOf = reinterpret_cast<DWORD (*)(LPCSTR, LPDWORD)>(GetProcAddress(version, "GetFileVersionInfoSizeA"));
  ASSERT_NE(sizeOf, nullptr);
  // Null is accepted for the handle output, and the function found by name answers the same size.
  EXPECT_EQ(sizeOf("TESTMOD.DLL", nullptr), before.size());
}

TEST(VersionInfo, Failures) {
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeA("nosuch.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(0);
  // This module is found but carries no version record, so the error names the missing resource
  // type and not a missing file.
  EXPECT_EQ(GetFileVersionInfoSizeA("kernel32.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  BYTE buffer[16];
  EXPECT_FALSE(GetFileVersionInfoA("nosuch.dll", 0, sizeof buffer, buffer));
  EXPECT_FALSE(GetFileVersionInfoA("TESTMOD.DLL", 0, sizeof buffer, nullptr));
  LPVOID value = nullptr;
  EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, nullptr));

  // A short buffer receives the start of the record with its length mended;
  // texts beyond it are not found.
  auto full = versionBlock("TESTMOD.DLL");
  ASSERT_GT(full.size(), 200u);
  // 120 bytes hold the root node's header, key and fixed information, which end at byte 92, but
  // not the texts after them.
  std::vector<BYTE> shortBlock(120);
  ASSERT_TRUE(GetFileVersionInfoA("TESTMOD.DLL", 0, DWORD(shortBlock.size()), shortBlock.data()));
  // The record's first 16-bit field is its length, stored low byte first.
  EXPECT_EQ(shortBlock[0] | (shortBlock[1] << 8), 120);
  UINT length = 0;
  EXPECT_TRUE(VerQueryValueA(shortBlock.data(), "\\", &value, &length));
  EXPECT_FALSE(VerQueryValueA(shortBlock.data(), "\\StringFileInfo\\040904B0\\ProductName", &value, &length));
}

// A value that claims more bytes than its record holds (a cut buffer, a
// damaged length) is refused, never answered with a length past the data;
// the record's other values are still answered.
TEST(VersionInfo, ValuesLongerThanTheirRecord) {
  const auto full = versionBlock("TESTMOD.DLL");
  ASSERT_GT(full.size(), 200u);
  auto at16 = [](std::vector<BYTE>& b, size_t at, uint16_t v) {
    b[at] = static_cast<BYTE>(v & 0xFF);
    b[at + 1] = static_cast<BYTE>(v >> 8);
  };
  // The node of ProductName: its key follows the node's three 16-bit fields.
  const std::u16string key = u"ProductName";
  const std::string keyBytes(reinterpret_cast<const char*>(key.data()), key.size() * 2);
  const size_t product = std::string(full.begin(), full.end()).find(keyBytes) - 6;
  // Had the key not been found, subtracting 6 from npos would leave a huge number, which this
  // check stops before it serves as an offset.
  ASSERT_LT(product, full.size());

  // A node's second 16-bit field, at offset 2, is the length of its value. Patching it at 2
  // damages the root and at product + 2 the text, with 0x7000 = 28672 far beyond either. The
  // 60-byte buffer ends before the fixed information does, at 92.
  struct Case {
    const char* name;
    size_t bufferSize;  // 0: the whole record
    size_t patchAt;     // 0: none
    uint16_t patch;
    bool fixedInfo, productName;  // answered
  } cases[] = {
      {"a buffer cut inside the fixed information", 60, 0, 0, false, false},
      {"the fixed information longer than the record", 0, 2, 0x7000, false, false},
      {"a text longer than its node", 0, product + 2, 0x7000, true, false},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> block(c.bufferSize ? c.bufferSize : full.size());
    ASSERT_TRUE(GetFileVersionInfoA("TESTMOD.DLL", 0, DWORD(block.size()), block.data()));
    // The patch must come after the copy, which would overwrite it.
    if (c.patchAt) at16(block, c.patchAt, c.patch);
    LPVOID value = nullptr;
    UINT length = 0;
    SetLastError(0);
    EXPECT_EQ(VerQueryValueA(block.data(), "\\", &value, &length), c.fixedInfo) << c.name;
    if (!c.fixedInfo) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.name;
    }
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904B0\\ProductName") != "<none>", c.productName) << c.name;
    // A neighbouring text can be expected only with the whole record and an undamaged root, which
    // leaves the last case: ProductName is refused while FileVersion is still answered.
    if (c.bufferSize == 0 && c.fixedInfo) {
      EXPECT_NE(queryText(block, "\\StringFileInfo\\040904B0\\FileVersion"), "<none>") << c.name;
    }
  }
}

}  // namespace
