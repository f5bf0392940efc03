// drvbase as the runtime drives it: opened and closed through the kit's
// VyxMain (ordinal 1), its 37 tags registered in catalogue order and
// numbered by the start message's fix-up (run through the module's test
// hook), the tag rules the runtime meets before the hand-over, the
// CopyrightInfo notice, the numbered defaults and the module's texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue_file.h"
#include "drvbase/driver.h"
#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/module.h"

namespace {

typedef void (*SetFlagsProc)(const uint32_t*);

// The build year the notice shows, from the compiler's date.
std::string BuildYear() { return std::string(__DATE__ + 7, 4); }

class DrvbaseMain : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    m_OldLocale = old ? old : "";
    m_bHadLocale = old != nullptr;
    module = LoadLibraryA("drvbase");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    setFlags = reinterpret_cast<SetFlagsProc>(GetProcAddress(module, "DrvbaseTestSetFeederFlags"));
    ASSERT_NE(main, nullptr) << "VyxMain is ordinal 1";
    ASSERT_EQ(reinterpret_cast<void*>(main), reinterpret_cast<void*>(GetProcAddress(module, VYX_MAIN_NAME)));
    ASSERT_NE(setFlags, nullptr);
    // These tests read drvbase's own tags after its start: no hand-over.
    setHandOver = reinterpret_cast<void (*)(VyxHandleBlock*, int32_t)>(GetProcAddress(module, "DrvbaseTestSetHandOver"));
    ASSERT_NE(setHandOver, nullptr);
    // The configured scanner that the kit's start connects: the first model
    // on the simulated device.
    ASSERT_TRUE(SDKWriteSettingString("drvbase", "Model", "VARNU T6100 Scanner"));
    ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", "None"));
  }
  void TearDown() override {
    Close();
    setFlags(nullptr);
    FreeLibrary(module);
    if (m_bHadLocale)
      setenv("LC_ALL", m_OldLocale.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  void Open() {
    record = VyxModuleStruct{nullptr, 0};
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block, nullptr);
    setHandOver(block, 0);
  }
  // The start message with the feeder flags under test: the kit's start,
  // then the tag number fix-up.
  void Start(uint32_t feederFlags) {
    setFlags(&feederFlags);
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  }
  void Close() {
    if (block) {
      EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
    }
    block = nullptr;
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return main(block, message, lParam1, lParam2);
  }
  static intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }
  std::string Ascii(uint16_t tag) {
    char text[512] = {};
    EXPECT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(tag, sizeof text), P(text)), 0) << tag;
    return text;
  }
  SDKDriverBaseC* Driver() { return block->driver; }

  HMODULE module = nullptr;
  VyxMainProc main = nullptr;
  SetFlagsProc setFlags = nullptr;
  void (*setHandOver)(VyxHandleBlock*, int32_t) = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
  std::string m_OldLocale;
  bool m_bHadLocale = false;
};

TEST_F(DrvbaseMain, TheTagsAreRegisteredInCatalogueOrderAndNumberedAtTheFixup) {
  Open();
  const auto& rows = Catalogue().tags;
  ASSERT_EQ(rows.size(), 37u);
  ASSERT_EQ(Driver()->GetTagCount(), 37);
  // After the open message: the catalogue's order, the device-selection
  // tags already numbered, every other tag still 0.
  for (int32_t i = 0; i < 37; ++i) {
    const SDKTagEntryC& e = Driver()->GetTagEntry(i);
    EXPECT_STREQ(e.tag->GetName(), rows[static_cast<size_t>(i)].name.c_str()) << i;
    const std::string& name = rows[static_cast<size_t>(i)].name;
    const bool selection = name == "SupportsCitrix" || name == "Config_1" || name == "ScannerID" ||
                           name == "DefaultPageSize";
    EXPECT_EQ(e.id, selection ? rows[static_cast<size_t>(i)].number : 0) << name;
  }
  // The start's fix-up numbers every tag by its class; Window stays by name
  // while the feeder flags lack the bits 0x380.
  Start(0x25);
  for (int32_t i = 0; i < 37; ++i) {
    const CatalogueRow& row = rows[static_cast<size_t>(i)];
    EXPECT_EQ(Driver()->GetTagEntry(i).id, row.name == "Window" ? 0 : row.number) << row.name;
    EXPECT_EQ(Driver()->GetTagEntry(i).id, Driver()->GetTagEntry(i).tag->GetTagId()) << row.name;
  }
  // A tag the runtime reads before the hand-over answers from these tags.
  uint16_t type = 0;
  ASSERT_EQ(Send(VYX_TAG_GET_TYPE, VyxTagParam(1294, 0), P(&type)), 0);
  EXPECT_EQ(type, SDK_TYPE_ASCII);
  EXPECT_EQ(Ascii(1290), "VARNU T6100 Scanner") << "the kit's start names the connected model";
}

TEST_F(DrvbaseMain, WindowIsNumberedOnlyWithAWindowFeature) {
  const struct {
    uint32_t flags;
    uint16_t id;
  } cases[] = {{0, 0}, {0x25, 0}, {0x80, 1690}, {0x100, 1690}, {0x200, 1690}, {0x7F | 0x400, 0}, {0x380, 1690}};
  for (const auto& c : cases) {
    Open();
    Start(c.flags);
    EXPECT_EQ(Driver()->GetTagEntry(7).id, c.id) << std::hex << c.flags;
    EXPECT_STREQ(Driver()->GetTagEntry(7).tag->GetName(), "Window");
    int32_t value = 0x5A5A;
    const int32_t answer = Send(VYX_TAG_GET_LONG, VyxTagParam(1690, 0), P(&value));
    if (c.id)
      EXPECT_EQ(answer, 0);
    else
      EXPECT_EQ(VyxPlainError(answer), VYX_ERR_BADTAG) << std::hex << c.flags;
    Close();
  }
}

TEST_F(DrvbaseMain, UnitsRefusesFourAndTakesZeroToThree) {
  Open();
  Start(0x25);
  uint16_t count = 0;
  ASSERT_EQ(Send(VYX_CHOICE_GET_COUNT, VyxTagParam(296, 0), P(&count)), 0);
  ASSERT_EQ(count, 4u);
  int32_t value = -1;
  ASSERT_EQ(Send(VYX_TAG_GET_LONG_DEF, VyxTagParam(296, 0), P(&value)), 0);
  EXPECT_EQ(value, 1);
  for (int32_t v = 0; v <= 3; ++v) {
    EXPECT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(296, 0), v), 0) << v;
    ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(296, 0), P(&value)), 0);
    EXPECT_EQ(value, v);
  }
  for (uint16_t i = 0; i < 4; ++i) {
    ASSERT_EQ(Send(VYX_CHOICE_GET_LONG, VyxTagParam(296, i), P(&value)), 0);
    EXPECT_EQ(value, i);
  }
  // 4 is no choice: the checked read never answers it, but the default.
  Send(VYX_TAG_SET_LONG, VyxTagParam(296, 0), 4);
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(296, 0), P(&value)), 0);
  EXPECT_EQ(value, 1) << "4 is refused";
  // The one-value lists of the kit's classes.
  for (const auto& [tag, only] : {std::pair<uint16_t, int32_t>{5923, 1}, {1709, 0}}) {
    ASSERT_EQ(Send(VYX_CHOICE_GET_COUNT, VyxTagParam(tag, 0), P(&count)), 0);
    EXPECT_EQ(count, 1u) << tag;
    ASSERT_EQ(Send(VYX_CHOICE_GET_LONG, VyxTagParam(tag, 0), P(&value)), 0);
    EXPECT_EQ(value, only) << tag;
  }
}

// The notice as the tag's reads give it: through the tag read (by name: the
// tag has no number) and its value text, the same text every time.
std::string Notice(SDKDriverBaseC* driver) {
  SDKTagBaseC* tag = driver->FindTagByName("CopyrightInfo");
  EXPECT_NE(tag, nullptr);
  if (!tag) return "";
  EXPECT_EQ(tag->GetTagId(), 0);
  EXPECT_FALSE(tag->IsSaved());
  const std::string first = tag->GetAscii();
  EXPECT_EQ(std::string(tag->GetAscii()), first) << "a second read gives the same text";
  EXPECT_EQ(std::string(tag->GetValueText(0, 0)), first);
  return first;
}

TEST_F(DrvbaseMain, CopyrightInfoShowsTheBuildYearAndANonBreakingSpaceInEnglish) {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  Open();
  const std::string notice = Notice(Driver());
  EXPECT_EQ(notice, "Copyright \xC2\xA9 " + BuildYear() + " VARNU\xC2\xA0Imaging. All rights reserved.");
}

TEST_F(DrvbaseMain, CopyrightInfoKeepsAPlainSpaceInJapanese) {
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  Open();
  // The kit's spelled-out variant, with the build year and a plain space.
  EXPECT_EQ(Notice(Driver()), "Copyright (C) " + BuildYear() + " VARNU Imaging. All rights reserved.");
}

TEST(DrvbaseNotice, NormalisationByLanguage) {
  const std::string year = BuildYear();
  const struct {
    const char* notice;
    uint16_t language;
    std::string expected;
  } cases[] = {
      {"(C) 1999 VARNU Imaging", 1033, "(C) " + year + " VARNU\xC2\xA0Imaging"},
      {"(C) 1999 VARNU Imaging", 1041, "(C) " + year + " VARNU Imaging"},
      {"(C) 1999 VARNU Imaging", 2052, "(C) " + year + " VARNU Imaging"},
      {"(C) 1999 VARNU Imaging", 1031, "(C) " + year + " VARNU\xC2\xA0Imaging"},
      // Every year in front of the maker's name; other years stay.
      {"1998 VARNU Imaging, 2001 VARNU Imaging, 2002 others", 5124,
       year + " VARNU Imaging, " + year + " VARNU Imaging, 2002 others"},
      // Three digits are no year; the name still takes its space.
      {"199 VARNU Imaging", 1033, "199 VARNU\xC2\xA0Imaging"},
      {"", 1033, ""},
      {nullptr, 1033, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseNotice(c.notice, c.language), c.expected) << c.language;
}

TEST_F(DrvbaseMain, SettingsTableThroughThePropertyList) {
  Open();
  SDKPropertyListC list(Driver()->GetSettingsTable(), 150);
  EXPECT_EQ(list.GetLong(12000, 0), 36);
  EXPECT_EQ(list.GetLong(12003, 0), 1000);
  EXPECT_EQ(list.GetLong(15001, 0), 1);
  EXPECT_STREQ(list.GetString(12002, ""), "100000001111111111111111000000000000");
  EXPECT_EQ(std::strlen(list.GetString(12002, "")), 36u);
  EXPECT_STREQ(list.GetString(12001, ""), "060002025B0000305641524E55205436313030");
  EXPECT_STREQ(list.GetString(3000, ""), "Letter - 8.5 x 11 in,8.5in, 11in");
  EXPECT_STREQ(list.GetString(1051, ""), "Dither One of Two");
  EXPECT_STREQ(list.GetString(3023, ""), "Statement - 5.5 x 8.5 in,5.5in,8.5in");
  EXPECT_STREQ(list.GetString(3102, ""), "11");
  EXPECT_EQ(list.GetLong(3101, 0), 32);
  // An absent id, a text id read as a number and another section give the
  // caller's default.
  EXPECT_EQ(list.GetLong(12345, -7), -7);
  EXPECT_STREQ(list.GetString(12345, "none"), "none");
  EXPECT_EQ(list.GetLong(3000, -7), -7);
  EXPECT_EQ(SDKPropertyListC(Driver()->GetSettingsTable(), 151).GetLong(12000, -7), -7);
  // Every driver object answers the one table, made once.
  EXPECT_EQ(Driver()->GetSettingsTable(), Driver()->GetSettingsTable());
}

TEST(DrvbaseSettingsTable, OpensSection150AndEndsWithZero) {
  SDK_DRIVERC driver;
  const SDKPropertyPairC* pairs = driver.GetSettingsTable();
  EXPECT_EQ(pairs[0].id, -1);
  EXPECT_EQ(pairs[0].value, 150);
  int count = 0, texts = 0, pages = 0;
  for (const SDKPropertyPairC* p = pairs + 1; p->id != 0; ++p) {
    ++count;
    if (static_cast<uint32_t>(p->id) & SDK_PROP_TEXT) {
      ++texts;
      const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(p->id) & ~SDK_PROP_TEXT);
      if (id >= 3001 && id <= 3023) ++pages;
    }
  }
  EXPECT_EQ(count, 133);
  EXPECT_EQ(pages, 23);
  EXPECT_EQ(texts, 33);
  EXPECT_EQ(pairs[count + 1].value, 0);
  // Table order: the first and the last entries.
  EXPECT_EQ(pairs[1].id, SDKTextProperty(1050));
  EXPECT_EQ(pairs[count].id, 15001);
  EXPECT_EQ(pairs[count - 1].id, 999);
}

TEST_F(DrvbaseMain, ModuleTextsAnswerTheirErrorCodes) {
  Open();
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {-4921, "Scanner is in use by another process and cannot be reserved."},
      {-4700, "None"},
      {-4960, "The scanner is not responding.\nCheck the power and the cable.\nSome scanners may turn off "
              "automatically."},
      {-4957, "The scanner not connected to Selector Switch."},
  };
  for (const auto& c : cases) {
    char text[128] = {};
    EXPECT_EQ(Send(VYX_DRV_GET_STRING, c.code, P(text)), 0) << c.code;
    EXPECT_STREQ(text, c.text) << c.code;
  }
  const struct {
    uint32_t id;
    const char* text;
  } strings[] = {{128, "drvbase Version 1.5.12512.17001"},
                 {129, "VARNU T6100 Scanner"},
                 {150, "VARNU T6100 Scanner"},
                 {155, ".empty."},
                 {198, "t6100"},
                 {199, "VARNU T6100 Scanner"},
                 {200, "T6100 Scanner"},
                 {209, ".empty."},
                 {4954, "Cannot connect to the scanner because it is currently used by the other computer."}};
  for (const auto& s : strings) {
    char text[256] = {};
    EXPECT_GT(Driver()->LoadString(s.id, text, sizeof text), 0) << s.id;
    EXPECT_STREQ(text, s.text) << s.id;
  }
  char text[256] = {};
  EXPECT_GT(Driver()->LoadString(130, text, sizeof text), 0);
  EXPECT_EQ(Driver()->LoadString(201, text, sizeof text), 0) << "201 is not a string of the module";
  EXPECT_EQ(Driver()->LoadString(151, text, sizeof text), 0);
  EXPECT_GT(Driver()->LoadString(197, text, sizeof text), 0);
  EXPECT_EQ(std::string(text).rfind("VARNU T6100 Scanner,VARNU T6260 Scanner,", 0), 0u);
  EXPECT_NE(std::string(text).find(",VARNU T6100C Scanner"), std::string::npos);
}

}  // namespace
