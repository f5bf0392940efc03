// drvfilters as the runtime drives it: opened, started and closed through the
// module's VyxMain (ordinal 1), its 121 tags registered in catalogue order
// and numbered at the start message (the capability bits set through the
// module's test hook), reached by number and by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue_file.h"
#include "fixture.h"
#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/tag.h"
#include "win32/module.h"

namespace {

typedef void (*SetCapabilitiesProc)(const uint32_t*, uint8_t, uint8_t);

class DrvfiltersMain : public FilterModuleTest {
 protected:
  void SetUp() override {
    FilterModuleTest::SetUp();
    main = entry;
    ASSERT_EQ(reinterpret_cast<void*>(main), reinterpret_cast<void*>(GetProcAddress(module, VYX_MAIN_NAME)));
    setCapabilities = reinterpret_cast<SetCapabilitiesProc>(GetProcAddress(module, "DrvfiltersTestSetCapabilities"));
    ASSERT_NE(setCapabilities, nullptr);
  }
  void TearDown() override {
    Close();
    setCapabilities(nullptr, 0, 0);
    FilterModuleTest::TearDown();
  }
  void Open() {
    record = VyxModuleStruct{nullptr, 0};
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block, nullptr);
  }
  // The start message with the capabilities under test.
  void Start(uint32_t feederFlags, uint8_t g3OneD = 0, uint8_t g3TwoD = 0) {
    setCapabilities(&feederFlags, g3OneD, g3TwoD);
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
  SDKDriverBaseC* Driver() { return block->driver; }
  // The tag type a tag message by number answers; 0 for a number no tag has.
  uint16_t TypeByNumber(uint16_t number) {
    uint16_t type = 0;
    const int32_t answer = Send(VYX_TAG_GET_TYPE, VyxTagParam(number, 0), P(&type));
    if (answer != 0) {
      EXPECT_EQ(VyxPlainError(answer), VYX_ERR_BADTAG) << number;
      return 0;
    }
    return type;
  }

  VyxMainProc main = nullptr;
  SetCapabilitiesProc setCapabilities = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
};

uint16_t TypeOfKind(const std::string& kind) {
  if (kind == "text") return SDK_TYPE_ASCII;
  if (kind == "rat") return SDK_TYPE_RATIONAL;
  return SDK_TYPE_LONG;
}

TEST_F(DrvfiltersMain, TheTagTableIsTheCatalogueAndTheStartNumbersIt) {
  Open();
  const auto& rows = Catalogue().tags;
  ASSERT_EQ(Driver()->GetTagCount(), 121);
  // After the open message: the catalogue's order; the kit's NewDriver has
  // numbered the device-selection tags only.
  for (int32_t i = 0; i < 121; ++i) {
    const CatalogueRow& row = rows[static_cast<size_t>(i)];
    const SDKTagEntryC& e = Driver()->GetTagEntry(i);
    EXPECT_STREQ(e.tag->GetName(), row.name.c_str()) << i;
    const bool selection = row.name == "ScannerID" || row.name == "Configurations" || row.name == "Config_1" ||
                           row.name == "DefaultPageSize";
    EXPECT_EQ(e.id, selection ? row.number : 0) << row.name;
  }
  // With every capability: every numbered tag answers its number, with the
  // type of its kind.
  Start(0x11380, 1, 0);
  for (int32_t i = 0; i < 121; ++i) {
    const CatalogueRow& row = rows[static_cast<size_t>(i)];
    const SDKTagEntryC& e = Driver()->GetTagEntry(i);
    EXPECT_EQ(e.id, row.number) << row.name;
    EXPECT_EQ(e.tag->GetType(), TypeOfKind(row.kind)) << row.name;
    if (row.number) {
      EXPECT_EQ(TypeByNumber(row.number), TypeOfKind(row.kind)) << row.name;
    } else {
      // A name-only tag: no number in the table, found by its name.
      EXPECT_EQ(Driver()->FindTagByName(row.name.c_str()), e.tag) << row.name;
    }
  }
  // The filter folder by number, as the main driver asks for it.
  char folder[260] = {};
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(2324, sizeof folder), P(folder)), 0);
  EXPECT_NE(std::string(folder).find("Filters"), std::string::npos) << folder;
}

TEST_F(DrvfiltersMain, FourNumbersFollowTheCapabilities) {
  const struct {
    uint32_t flags;
    uint8_t oneD, twoD;
    uint16_t manualFeed, manualTimeout, window, group3;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {0x1000, 0, 0, 4193, 0, 0, 0},
      {0x10000, 0, 0, 0, 0, 0, 0},
      {0x11000, 0, 0, 4193, 1702, 0, 0},
      {0x80, 0, 0, 0, 0, 1690, 0},
      {0x100, 0, 0, 0, 0, 1690, 0},
      {0x200, 0, 0, 0, 0, 1690, 0},
      {0x7F | 0x400 | 0x800, 0, 0, 0, 0, 0, 0},
      {0, 1, 0, 0, 0, 0, 292},
      {0, 0, 1, 0, 0, 0, 292},
      {0x11380, 1, 1, 4193, 1702, 1690, 292},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "flags 0x" << c.flags << " g3 " << int(c.oneD) << int(c.twoD));
    Open();
    Start(c.flags, c.oneD, c.twoD);
    const struct {
      const char* name;
      uint16_t number, open;
    } tags[] = {{"ManualFeed", c.manualFeed, 4193},
                {"ManualTimeout", c.manualTimeout, 1702},
                {"Window", c.window, 1690},
                {"Group3Options", c.group3, 292}};
    for (const auto& t : tags) {
      SDKTagBaseC* tag = Driver()->FindTagByName(t.name);
      ASSERT_NE(tag, nullptr) << t.name;
      EXPECT_EQ(tag->GetTagId(), t.number) << t.name;
      // The table holds what the tag answered at the start; without the
      // capability the tag is reached by its name only.
      for (int32_t i = 0; i < Driver()->GetTagCount(); ++i)
        if (Driver()->GetTagEntry(i).tag == tag) {
          EXPECT_EQ(Driver()->GetTagEntry(i).id, t.number) << t.name;
        }
      EXPECT_EQ(TypeByNumber(t.open), t.number ? SDK_TYPE_LONG : 0) << t.name;
    }
    Close();
  }
}

TEST_F(DrvfiltersMain, TheFilterTagsAnswerByNumber) {
  Open();
  Start(0);
  // The switch reads its default 0; the dialog request 0 opens nothing.
  int32_t value = -1;
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5409, 0), P(&value)), 0);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5410, 0), 0), 0);
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5410, 0), P(&value)), 0);
  EXPECT_EQ(value, 0) << "0 opens nothing and is not stored";
  // The model and the scanner id, as the main driver sets them.
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(5981, 0), P("VARNU T6100")), 0);
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(1290, 0), P("DRVCORE")), 0);
  char text[260] = {};
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(5981, sizeof text), P(text)), 0);
  EXPECT_STREQ(text, "VARNU T6100");
  // The parent window: a pointer-sized value, read back whole.
  const intptr_t window = static_cast<intptr_t>(0x12345678) << 8;
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(5955, 0), window), 0);
  intptr_t read = 0;
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(5955, 0), P(&read)), 0);
  EXPECT_EQ(read, window);
  // Only the filter folder of the driver's own numbered tags is saved.
  for (uint16_t number : {5955, 5981, 2324, 5409, 5410, 5408}) {
    SDKTagBaseC* tag = Driver()->FindTag(number);
    ASSERT_NE(tag, nullptr) << number;
    EXPECT_EQ(tag->IsSaved(), number == 2324 || number == 5409 || number == 5408) << number;
  }
}

}  // namespace
