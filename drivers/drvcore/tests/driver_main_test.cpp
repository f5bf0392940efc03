// drvcore as the runtime drives it: opened, started and closed through
// VyxMain, with every tag of the catalogue registered and numbered at the
// start message.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>

#include "catalogue_file.h"
#include "closeclock.h"
#include "drvcore/driver.h"
#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/tag.h"
#include "win32/module.h"

namespace {

typedef void (*SetCapsProc)(const uint32_t*);

class DrvcoreMain : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("DRVCORE");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    setCaps = reinterpret_cast<SetCapsProc>(GetProcAddress(module, "DrvcoreTestSetCapabilities"));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(setCaps, nullptr);
  }
  void TearDown() override {
    if (block) Close();
    setCaps(nullptr);
    FreeLibrary(module);
  }
  // Ends the driver of `block` on the test's clock: a driver that ran no
  // batch waits the whole 3000 ms for the batch to be idle, then pauses
  // 500 ms after the session end.
  void Close() {
    CloseClock clock;
    Send(VYX_DRV_EDRIVER);
    EXPECT_EQ(CloseClock::Waits(), (std::vector<DWORD>{3000, 500}));
  }
  // Opens and starts a driver with every capability word set to fill (or
  // with the record the driver's start-up leaves when none is given).
  void Start(const uint32_t* caps) {
    setCaps(caps);
    record = VyxModuleStruct{nullptr, 0};
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block, nullptr);
    // The hand-over first: the simulated device, where no scanner is wanted.
    Send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML,
         P("<host module=\"drvbase\" address=\"0x1000\" connection=\"VARNU T6100 Scanner on None\"/>"));
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  }
  void StartWith(uint32_t fill) {
    uint32_t caps[68];
    for (uint32_t& w : caps) w = fill;
    Start(caps);
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return main(block, message, lParam1, lParam2);
  }
  static intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }
  int32_t GetLong(uint16_t tag) {
    int32_t value = 0x5A5A;
    EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(tag, 0), P(&value)), 0) << tag;
    return value;
  }
  void SetLong(uint16_t tag, int32_t value) {
    EXPECT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(tag, 0), value), 0) << tag;
  }
  int32_t Choice(uint32_t code, uint16_t tag, uint16_t position = 0) {
    int32_t value = 0x5A5A;
    EXPECT_EQ(Send(code, VyxTagParam(tag, position), P(&value)), 0) << tag;
    return value;
  }
  uint16_t ChoiceCount(uint16_t tag) {
    uint16_t value = 0x5A5A;
    EXPECT_EQ(Send(VYX_CHOICE_GET_COUNT, VyxTagParam(tag, 0), P(&value)), 0) << tag;
    return value;
  }
  SDKDriverBaseC* Driver() { return block->driver; }

  HMODULE module = nullptr;
  VyxMainProc main = nullptr;
  SetCapsProc setCaps = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
};

bool KitGated(const CatalogueRow& r) { return r.name == "Group3Options" || r.name == "ManualTimeout"; }

TEST_F(DrvcoreMain, EveryNumberedTagAnswersItsNumberAndName) {
  StartWith(0xFFFFFFFF);
  // The catalogue's 487 tags, then the 16 of the network manager and the
  // add dialog's two labels.
  ASSERT_EQ(Driver()->GetTagCount(), 487 + 18);
  int numbered = 0;
  for (const CatalogueRow& r : Catalogue().tags) {
    if (r.number == 0 || KitGated(r)) continue;
    ++numbered;
    uint16_t type = 0;
    ASSERT_EQ(Send(VYX_TAG_GET_TYPE, VyxTagParam(r.number, 0), P(&type)), 0) << r.name;
    EXPECT_EQ(type, r.kind == "long" ? SDK_TYPE_LONG : r.kind == "text" ? SDK_TYPE_ASCII : SDK_TYPE_RATIONAL)
        << r.name;
    EXPECT_STREQ(Driver()->GetTag(r.number)->GetName(), r.name.c_str());
  }
  EXPECT_EQ(numbered, 263);
  // The table keeps the catalogue order with the numbers fixed up.
  for (int32_t i = 0; i < 487; ++i) {
    const SDKTagEntryC& e = Driver()->GetTagEntry(i);
    EXPECT_EQ(e.id, e.tag->GetTagId()) << e.tag->GetName();
  }
  // The network manager's tags follow with the kit's numbers (the three
  // selection tags have none), none of them saved.
  const struct {
    const char* name;
    uint16_t number;
  } network[] = {{"NetworkNetworkConfig", 5826}, {"NetworkLocalConfig", 5827},   {"NetworkSharedConfig", 5828},
                 {"NetworkAddServerType", 5835}, {"NetworkAddServerName", 5836}, {"NetworkAddServerIP", 5837},
                 {"NetworkAddServerPort", 5838}, {"NetworkAddShareName", 5829},  {"NetworkAddUserName", 5830},
                 {"NetworkAddTimeout", 5831},    {"NetworkDisableNetworking", 5834}, {"NetworkLocalSelected", 0},
                 {"NetworkNetworkSelected", 0},  {"NetworkSharedSelected", 0},   {"NetworkYieldProc", 5824},
                 {"NetworkYieldProcParam", 5825}, {"NetworkIPText", 0},          {"NetworkPortNumberText", 0}};
  for (int32_t i = 0; i < 18; ++i) {
    const SDKTagEntryC& e = Driver()->GetTagEntry(487 + i);
    EXPECT_STREQ(e.tag->GetName(), network[i].name);
    EXPECT_EQ(e.tag->GetTagId(), network[i].number) << network[i].name;
    EXPECT_FALSE(e.tag->IsSaved()) << network[i].name;
  }
  // The labels show their texts, whatever is written to them.
  EXPECT_STREQ(Driver()->FindTagByName("NetworkIPText")->GetValueText(0, 0), "IP Address:");
  SDKTagBaseC* port = Driver()->FindTagByName("NetworkPortNumberText");
  port->SetAscii("1234");
  EXPECT_STREQ(port->GetValueText(0, 0), "Port Number:");
  // The kit keeps its pointers to them.
  EXPECT_EQ(Driver()->m_pNetworkNetworkConfigTag, Driver()->FindTagByName("NetworkNetworkConfig"));
  EXPECT_EQ(Driver()->m_pNetworkAddTimeoutTag, Driver()->FindTagByName("NetworkAddTimeout"));
  EXPECT_NE(Driver()->m_pNetworkAddTimeoutTag, nullptr);
}

TEST_F(DrvcoreMain, ClosedGatesLeaveTagsReachableByNameOnly) {
  StartWith(0);
  int gated = 0;
  for (const CatalogueRow& r : Catalogue().tags) {
    const bool capabilityGate = r.gate != "-" && r.gate != "class";
    const bool printerGate = r.name == "ImpSide" || r.name == "ImpType";
    if (r.number == 0 || !(capabilityGate || printerGate || KitGated(r))) continue;
    ++gated;
    int32_t value = 0;
    const int32_t answer = Send(VYX_TAG_GET_LONG, VyxTagParam(r.number, 0), P(&value));
    EXPECT_TRUE(VyxIsComposedError(answer)) << r.name;
    EXPECT_EQ(VyxPlainError(answer), VYX_ERR_BADTAG) << r.name;
    SDKTagBaseC* tag = Driver()->FindTagByName(r.name.c_str());
    ASSERT_NE(tag, nullptr) << r.name;
    EXPECT_EQ(Driver()->FindTag(r.number), nullptr) << r.name;
  }
  EXPECT_EQ(gated, 89);
  // The fixed numbers and the window (from the settings table's feature
  // word) are there.
  uint16_t type = 0;
  EXPECT_EQ(Send(VYX_TAG_GET_TYPE, VyxTagParam(1690, 0), P(&type)), 0);
  EXPECT_EQ(Send(VYX_TAG_GET_TYPE, VyxTagParam(5798, 0), P(&type)), 0);
  EXPECT_EQ(Send(VYX_TAG_GET_TYPE, VyxTagParam(5872, 0), P(&type)), 0);
}

// A gated number is decided at the start message: a later change of the
// capability record does not renumber the table.
TEST_F(DrvcoreMain, GatedNumbersAreDecidedAtStart) {
  StartWith(0);
  SDKTagBaseC* stamp = Driver()->FindTagByName("StampText");
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(Driver()->FindTag(1829), nullptr);
  // The scanner reports a stamp later: the tag now answers its number, but
  // the table keeps 0 until the next start message.
  static_cast<SDK_DRIVERC*>(Driver())->SetCapability(SDKCap::kStamp, true);
  EXPECT_EQ(stamp->GetTagId(), 1829);
  EXPECT_EQ(Driver()->FindTag(1829), nullptr);
  uint32_t all[68];
  for (uint32_t& w : all) w = 0xFFFFFFFF;
  setCaps(all);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  EXPECT_EQ(Driver()->FindTag(1829), stamp);
}

struct MainRuleCase {
  const char* name;
  uint16_t tag;
  uint16_t other;
  int32_t applying;
  int32_t notApplying;
  int32_t disabled;
  int32_t stored;
  // The tag's own choices: their number and first value.
  int32_t ownCount;
  int32_t ownFirst;
};

// A scanner that offers colour, Group 3, Group 4 and both planar orders.
void OfferFormats(SDKDriverBaseC* d) {
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t compressions[] = {1, 3, 4};
    std::copy(compressions, compressions + 3, d->m_lCompressions[k]);
    d->m_lCompressionsCount[k] = 3;
  }
  d->m_lSampleCounts[0] = 1;
  d->m_lSampleCounts[1] = 3;
  d->m_lSampleCountsCount = 2;
  d->m_lPlanarModes[0] = 1;
  d->m_lPlanarModes[1] = 2;
  d->m_lPlanarModesCount = 2;
}

TEST_F(DrvcoreMain, RulesAnswerTheDisabledValueUnlessBypassed) {
  Start(nullptr);
  OfferFormats(Driver());
  const MainRuleCase cases[] = {
      {"PlanarConfiguration", 284, 277, 3, 1, 1, 2, 2, 1},
  };
  for (const MainRuleCase& c : cases) {
    SetLong(c.other, c.applying);
    SetLong(c.tag, c.stored);
    EXPECT_EQ(GetLong(c.tag), c.stored) << c.name;
    EXPECT_EQ(ChoiceCount(c.tag), c.ownCount) << c.name;
    EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, c.tag), c.ownFirst) << c.name;
    SetLong(c.other, c.notApplying);
    EXPECT_EQ(GetLong(c.tag), c.disabled) << c.name;
    EXPECT_EQ(ChoiceCount(c.tag), 1) << c.name;
    EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, c.tag), c.disabled) << c.name;
    Driver()->m_bBypassRules = 1;
    EXPECT_EQ(GetLong(c.tag), c.stored) << c.name;
    EXPECT_EQ(ChoiceCount(c.tag), c.ownCount) << c.name;
    Driver()->m_bBypassRules = 0;
  }
}

// A value outside Backing's list {0, 3}, set through the tag message,
// reads back as the list's default: the messages pass the gate, whose read
// snaps.
TEST_F(DrvcoreMain, TagMessagesPassTheGate) {
  StartWith(0xFFFFFFFF);
  SetLong(4194, 2);
  EXPECT_EQ(GetLong(4194), 3);
  EXPECT_EQ(Driver()->GetTag(4194)->UserGetLong(0), 2);
  SetLong(4194, 0);
  EXPECT_EQ(GetLong(4194), 0);
}

TEST_F(DrvcoreMain, TwoDriversKeepTheirOwnTags) {
  Start(nullptr);
  VyxHandleBlock* first = block;
  OfferFormats(Driver());
  // Uncompressed, which is not the bitonal default (Group 4).
  SetLong(259, 1);
  VyxModuleStruct second{nullptr, 0};
  ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&second)), 0);
  block = reinterpret_cast<VyxHandleBlock*>(second.value);
  Send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML,
       P("<host module=\"drvbase\" address=\"0x2000\" connection=\"VARNU T6100 Scanner on None\"/>"));
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  ASSERT_NE(block->driver, first->driver);
  SDKTagBaseC* acd = block->driver->FindTagByName("ACDAmount");
  EXPECT_EQ(acd->GetIndexTag(0), block->driver->FindTagByName("SideIndex"));
  Close();
  block = first;
  SDKTagBaseC* firstAcd = Driver()->FindTagByName("ACDAmount");
  EXPECT_EQ(firstAcd->GetIndexTag(0), Driver()->FindTagByName("SideIndex"));
  EXPECT_EQ(GetLong(259), 1);
}

}  // namespace

namespace {

// The choice messages on a fixed list (Backing 4194), a fixed range
// (ColorBalanceAggressiveness 5972) and an any-value row (LastPageID 1763).
TEST_F(DrvcoreMain, ChoiceMessagesOnGeneratedBuilders) {
  StartWith(0xFFFFFFFF);
  struct Case {
    uint16_t tag;
    uint16_t count;
    uint32_t flags;
    int32_t first, last;
  } cases[] = {{4194, 2, SDK_CHOICE_LIST, 0, 3}, {5972, 5, SDK_CHOICE_RANGE, -2, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(ChoiceCount(c.tag), c.count) << c.tag;
    uint32_t flags = 0;
    ASSERT_EQ(Send(VYX_CHOICE_GET_FLAGS, VyxTagParam(c.tag, 0), P(&flags)), 0);
    EXPECT_EQ(flags, c.flags) << c.tag;
    EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, c.tag, 0xffff), c.first) << c.tag;
    EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, c.tag, 0xfffe), c.last) << c.tag;
    EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, c.tag, 1), c.tag == 4194 ? 3 : -1) << c.tag;
  }
  // A long list has no rationals; a range answers its positions as n/1.
  int32_t rational[2] = {0, 0};
  EXPECT_EQ(Send(VYX_CHOICE_GET_RATIONAL, VyxTagParam(4194, 0xfffe), P(rational)), VyxComposeError(VYX_ERR_PARAM, 0));
  for (uint16_t position : {0xffff, 0xfffe}) {
    ASSERT_EQ(Send(VYX_CHOICE_GET_RATIONAL, VyxTagParam(5972, position), P(rational)), 0);
    EXPECT_EQ(rational[0], position == 0xffff ? -2 : 2);
    EXPECT_EQ(rational[1], 1);
  }
  // The step of the range.
  EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, 5972, 0xfffd), 1);
  int32_t step[2] = {0, 0};
  ASSERT_EQ(Send(VYX_CHOICE_GET_RATIONAL, VyxTagParam(5972, 0xfffd), P(step)), 0);
  EXPECT_EQ(step[0], 1);
  EXPECT_EQ(step[1], 1);
  // An any-value set answers the tag's own value at every position.
  SetLong(1763, 41);
  uint32_t flags = 0;
  ASSERT_EQ(Send(VYX_CHOICE_GET_FLAGS, VyxTagParam(1763, 0), P(&flags)), 0);
  EXPECT_EQ(flags, SDK_CHOICE_ANY);
  EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, 1763, 0xffff), 41);
  EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, 1763, 0xfffe), 41);
}

TEST_F(DrvcoreMain, ChoiceRestrictionsThroughModifyLong) {
  StartWith(0xFFFFFFFF);
  // Flag 1 excludes a value; ColorBalanceAggressiveness takes restrictions.
  ASSERT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(5972, 1), 0), 0);
  EXPECT_EQ(ChoiceCount(5972), 4);
  // SortingPatchType (5992): every value excluded leaves the middle one, 7.
  for (int32_t v = 0; v <= 13; ++v) ASSERT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(5992, 1), v), 0);
  EXPECT_EQ(ChoiceCount(5992), 1);
  EXPECT_EQ(Choice(VYX_CHOICE_GET_LONG, 5992, 0), 7);
  // ColorBalanceMode (5971) and TogglePatchEffect (5781) ignore exclusions.
  for (uint16_t tag : {5971, 5781}) {
    const uint16_t before = ChoiceCount(tag);
    ASSERT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(tag, 1), 0), 0);
    EXPECT_EQ(ChoiceCount(tag), before) << tag;
  }
  // Flag 3 clears the exclusions again.
  ASSERT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(5972, 3), 0), 0);
  EXPECT_EQ(ChoiceCount(5972), 5);
}

// The texts the application reads and types through the messages: a choice
// text of a text map, and Units typed and read as its text. (The length and
// edge-fill tags have no number; the custom controls reach their texts.)
TEST_F(DrvcoreMain, ChoiceAndValueTextsThroughTheMessages) {
  // No capability but the session bit: DetectPageType applies once the
  // session's start-up queries are done.
  uint32_t caps[68] = {};
  caps[SDKCap::kSession.word] = 1u << SDKCap::kSession.bit;
  Start(caps);
  // DetectPageType (5792): its first choice, -3, reads "High".
  uint16_t length = 0;
  ASSERT_EQ(Send(VYX_CHOICE_GET_ASCII_LEN, VyxTagParam(5792, 0), P(&length)), 0);
  EXPECT_EQ(length, 5);
  char text[64] = {};
  ASSERT_EQ(Send(VYX_CHOICE_GET_ASCII, VyxTagParam(5792, 0), P(text)), 0);
  EXPECT_STREQ(text, "High");
  ASSERT_EQ(Send(VYX_CHOICE_GET_ASCII, VyxTagParam(5792, 4), P(text)), 0);
  EXPECT_STREQ(text, "Custom");
  // Units (296).
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(296, 0), P("Centimeters")), 0);
  EXPECT_EQ(GetLong(296), 2);
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(296, sizeof text), P(text)), 0);
  EXPECT_STREQ(text, "Centimeters");
  SetLong(296, 0);
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(296, sizeof text), P(text)), 0);
  EXPECT_STREQ(text, "Pixels");
}

}  // namespace
