// The generated tag classes of the driver object against the catalogue data:
// construction order, names, kinds, numbers under closed and open gates,
// disabled values, index tags, linked items, help ids and colours.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "handover.h"
#include "catalogue_file.h"
#include "drvcore/driver.h"

// The kit's entry, linked into this program with the driver base, creates
// driver objects of this program too.
SDKDriverBaseC* CreateDriverObject() { return new SDK_DRIVERC; }

namespace {

int32_t TypeOf(const std::string& kind) {
  if (kind == "long") return SDK_TYPE_LONG;
  if (kind == "text") return SDK_TYPE_ASCII;
  return SDK_TYPE_RATIONAL;
}

// A driver object with every capability of the record set or clear.
std::unique_ptr<SDK_DRIVERC> MakeDriver(bool all) {
  auto d = std::make_unique<SDK_DRIVERC>();
  std::memset(d->_capabilitydata, all ? 0xFF : 0, sizeof d->_capabilitydata);
  d->m_dwFeederFlags = all ? 0x380 : 0;
  return d;
}

// The number a tag answers under all or no capabilities.
uint16_t Expected(const CatalogueRow& r, bool all) {
  if (r.gate == "-") return r.number;
  // Numbers gated by the kit: the drivers's Group 3 and manual-feed tests
  // answer false here (no device properties say otherwise).
  if (r.name == "Group3Options" || r.name == "ManualTimeout") return 0;
  // ImpVersion passes the printer filter in every case.
  if (r.name == "ImpVersion") return r.number;
  if (r.gate == "class" && r.name != "Window" && r.name != "ImpSide" && r.name != "ImpType") return r.number;
  return all ? r.number : 0;
}

TEST(CatalogueTags, TableFollowsTheCatalogue) {
  SDK_DRIVERC d;
  const auto& rows = Catalogue().tags;
  // The catalogue's rows, then the network manager's sixteen tags and the
  // add dialog's two labels (their own test:
  // DrvcoreMain.EveryNumberedTagAnswersItsNumberAndName).
  ASSERT_EQ(d.GetTagCount(), static_cast<int32_t>(rows.size()) + 18);
  EXPECT_EQ(d.GetTagEntry(static_cast<int32_t>(rows.size())).tag, &d.m_NetworkNetworkConfig);
  for (size_t i = 0; i < rows.size(); ++i) {
    const SDKTagEntryC& e = d.GetTagEntry(static_cast<int32_t>(i));
    EXPECT_STREQ(e.tag->GetName(), rows[i].name.c_str()) << i;
    EXPECT_EQ(e.id, 0) << rows[i].name;
    EXPECT_EQ(e.tag->GetType(), TypeOf(rows[i].kind)) << rows[i].name;
    EXPECT_EQ(e.tag->GetDriver(), &d) << rows[i].name;
  }
  EXPECT_EQ(d.GetTagEntry(0).tag, &d.m_DriverVersion);
  EXPECT_EQ(d.GetTagEntry(486).tag, &d.m_SoundFile);
}

// Every tag is found by its name in any case; a name the driver has no tag
// for (ModeLimit, a name that only shares a first letter, the empty name)
// finds none.
TEST(CatalogueTags, FoundByNameInAnyCase) {
  auto d = MakeDriver(false);
  for (const CatalogueRow& r : Catalogue().tags) {
    std::string upper = r.name, lower = r.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SDKTagBaseC* tag = d->FindTagByName(r.name.c_str());
    ASSERT_NE(tag, nullptr) << r.name;
    EXPECT_STREQ(tag->GetName(), r.name.c_str());
    EXPECT_EQ(d->FindTagByName(upper.c_str()), tag) << upper;
    EXPECT_EQ(d->FindTagByName(lower.c_str()), tag) << lower;
  }
  for (const char* missing : {"ModeLimit", "Croppin", "CroppingX", "", "xResolutionX"})
    EXPECT_EQ(d->FindTagByName(missing), nullptr) << missing;
  EXPECT_EQ(d->FindTagByName(nullptr), nullptr);
}

TEST(CatalogueTags, NumbersUnderClosedAndOpenGates) {
  for (bool all : {false, true}) {
    auto d = MakeDriver(all);
    for (const CatalogueRow& r : Catalogue().tags) {
      SDKTagBaseC* tag = d->GetTagByName(r.name.c_str());
      EXPECT_EQ(tag->GetTagId(), Expected(r, all)) << r.name << (all ? " all" : " none");
    }
  }
}

// Each gate opens its own tags only.
TEST(CatalogueTags, SingleGates) {
  struct Case {
    SDKCapBitC cap;
    const char* opens;
    uint16_t number;
    const char* staysClosed;
  };
  const Case cases[] = {
      {SDKCap::kPatchToggleBothSides, "ControlSheet", 4192, "ActiveFeed"},
      {SDKCap::kPatchToggleSameSide, "TogglePatchEffect", 5781, "CarrierSheet"},
      {SDKCap::kAdfActiveFeedGentle, "ActiveFeed", 1813, "ControlSheet"},
      {SDKCap::kSleeveDocumentNone, "CarrierSheet", 5979, "SleeveMUDL"},
      {SDKCap::kSleeveMultiDocLocateOff, "SleeveMUDL", 1816, "FlatbedMUDL"},
      {SDKCap::kFlatbedMultiDocLocateOff, "FlatbedMUDL", 1815, "DuplexAutomatic"},
      {SDKCap::kPaperSourceFlatbed, "DuplexAutomatic", 1840, "FlatbedMUDL"},
      {SDKCap::kPaperSourceFlatbed, "PlatenLength", 1291, "EnergySaver"},
      {SDKCap::kBarcodes, "BarcodeEnabled", 1691, "IAControl"},
      {SDKCap::kIndexingImageAddress, "IAControl", 5706, "BarcodeEnabled"},
      {SDKCap::kIndexingImageAddress, "BatchCodeLevel", 5702, "ImprinterFont"},
      {SDKCap::kLowPowerRange, "EnergySaver", 5426, "PowerOffTimeoutEnabled"},
      {SDKCap::kPowerOffTimeoutEnabled, "PowerOffTimeoutEnabled", 1811, "EnergySaver"},
      {SDKCap::kAdfSeparationOn, "EnhancedSeparation", 1814, "ActiveFeed"},
      {SDKCap::kSnapToSize, "SnapToSize", 1843, "TextEnhancement"},
      {SDKCap::kTextEnhancement, "TextEnhancement", 1416, "SnapToSize"},
      {SDKCap::kSplitDocumentCountNone, "SplitDocumentMode", 1817, "SortingDestination"},
      {SDKCap::kSortPatch, "SortingPatchType", 5992, "SortingSizeOperation"},
      {SDKCap::kSortPatch, "SortingDestination", 6033, "SortingMultifeedDestination"},
      {SDKCap::kSortSize, "SortingSizeOperation", 6005, "SortingPatchType"},
      {SDKCap::kSortMultifeed, "SortingMultifeedDestination", 5999, "SortingSizeLength1"},
      {SDKCap::kSortBarcode, "SortingDestination", 6033, "SortingPatchType"},
      {SDKCap::kStamp, "StampText", 1829, "ImprinterFont"},
      {SDKCap::kStamp, "ImprinterXOffset", 5052, "ImpSide"},
      {SDKCap::kStamp, "ImprinterEnable", 4204, "ImprinterFont"},
      {SDKCap::kImprinter, "ImprinterFont", 4200, "StampText"},
      {SDKCap::kImprinter, "ImpSide", 1143, "StampBorder"},
      {SDKCap::kPrintOnImage, "ImpType", 1142, "StampOpacity"},
      {SDKCap::kPrintOnImage, "StampSpecificDate", 1834, "StampTextColor"},
  };
  for (const Case& c : cases) {
    auto d = MakeDriver(false);
    d->SetCapability(c.cap, true);
    EXPECT_EQ(d->GetTagByName(c.opens)->GetTagId(), c.number) << c.opens;
    EXPECT_EQ(d->GetTagByName(c.staysClosed)->GetTagId(), 0) << c.opens << " / " << c.staysClosed;
  }
  // The connection's sorting trait opens the sorting destination alone.
  auto d = MakeDriver(false);
  d->m_bSortingTrait = 1;
  EXPECT_EQ(d->m_SortingDestination.GetTagId(), 6033);
  EXPECT_EQ(d->m_SortingPatchType.GetTagId(), 0);
  // The window tag follows the feature word bits 0x80, 0x100 and 0x200.
  for (uint32_t flags : {0x80u, 0x100u, 0x200u}) {
    d->m_dwFeederFlags = flags;
    EXPECT_EQ(d->m_Window.GetTagId(), 1690) << flags;
  }
  d->m_dwFeederFlags = 0x7F | 0x400;
  EXPECT_EQ(d->m_Window.GetTagId(), 0);
}

TEST(CatalogueTags, DisabledValues) {
  SDK_DRIVERC d;
  for (const CatalogueRow& r : Catalogue().tags) {
    SDKTagBaseC* tag = d.GetTagByName(r.name.c_str());
    const std::string& v = r.disabled;
    // Address tags (the callbacks) keep the value class's answer.
    if (v == "class" || v == "hand" || tag->IsAddress()) continue;
    if (r.kind == "long") {
      auto* t = dynamic_cast<SDKTagLongC*>(tag);
      ASSERT_NE(t, nullptr) << r.name;
      if (v.rfind("m_", 0) == 0) {
        // A member of the tag's class: its start value, after construction.
        const std::string declared = " " + v + " = ";
        const size_t at = r.hand.find(declared);
        ASSERT_NE(at, std::string::npos) << r.name;
        EXPECT_EQ(t->GetDisabledValue(), std::stoi(r.hand.substr(at + declared.size()))) << r.name;
        continue;
      }
      EXPECT_EQ(t->GetDisabledValue(), v == "base" ? 0 : std::stoi(v)) << r.name;
      EXPECT_EQ(t->GetDisabledLong(), t->GetDisabledValue()) << r.name;
    } else if (r.kind == "rat") {
      auto* t = dynamic_cast<SDKTagRatC*>(tag);
      ASSERT_NE(t, nullptr) << r.name;
      const SDKRatC value = t->GetDisabledValue();
      EXPECT_EQ(value.num, 0) << r.name;
      EXPECT_EQ(value.den, 1) << r.name;
    } else {
      auto* t = dynamic_cast<SDKTagAsciiC*>(tag);
      ASSERT_NE(t, nullptr) << r.name;
      const char* text = t->GetDisabledValue();
      if (v == "base") {
        EXPECT_STREQ(text, "bad; called SDKTagAsciiC::GetDisabledValue") << r.name;
      } else if (v == "null") {
        EXPECT_EQ(text, nullptr) << r.name;
      } else if (v.rfind("loc\"", 0) == 0) {
        EXPECT_STREQ(text, v.substr(4, v.size() - 5).c_str()) << r.name;
      } else {
        EXPECT_STREQ(text, v.substr(1, v.size() - 2).c_str()) << r.name;
      }
    }
  }
}

TEST(CatalogueTags, IndexTagsLinkedItemsHelpAndColour) {
  SDK_DRIVERC d;
  for (const CatalogueRow& r : Catalogue().tags) {
    SDKTagBaseC* tag = d.GetTagByName(r.name.c_str());
    int32_t count = -1;
    const SDKIndexTagC* index = tag->GetIndexTags(count);
    ASSERT_EQ(count, static_cast<int32_t>(r.index.size())) << r.name;
    for (int32_t i = 0; i < count; ++i) EXPECT_STREQ(index[i].name, r.index[static_cast<size_t>(i)].c_str()) << r.name;
    const auto n = static_cast<int32_t>(r.linked.size());
    EXPECT_EQ(tag->GetLinkedItem(-1), 0) << r.name;
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(tag->GetLinkedItem(i), r.linked[static_cast<size_t>(i)]) << r.name;
    EXPECT_EQ(tag->GetLinkedItem(n), 0) << r.name;
    EXPECT_EQ(tag->GetLinkedItem(n + 7), 0) << r.name;
    if (r.help == "-") {
      EXPECT_EQ(tag->GetHelpId(), tag->GetTagId()) << r.name;
    } else if (r.help[0] == '=') {
      EXPECT_EQ(tag->GetHelpId(), d.GetTagByName(r.help.c_str() + 1)->GetHelpId()) << r.name;
    } else {
      EXPECT_EQ(tag->GetHelpId(), CatNumber(r.help.rfind("class:", 0) == 0 ? r.help.substr(6) : r.help)) << r.name;
    }
    if (r.colour == "-") {
      EXPECT_EQ(tag->GetTextColor(), 0xff010101u) << r.name;
    } else if (r.colour != "hand") {
      EXPECT_EQ(tag->GetTextColor(), CatNumber(r.colour)) << r.name;
    }
  }
}

// The one member that the catalogue framework shows in full.
TEST(CatalogueTags, AcdAmountExample) {
  SDK_DRIVERC d;
  SDK_DRIVERC::ACDAmountSuperC& t = d.m_ACDAmount;
  EXPECT_EQ(t.GetTagId(), 5798);
  EXPECT_EQ(t.GetDisabledValue(), 9);
  int32_t count = 0;
  const SDKIndexTagC* index = t.GetIndexTags(count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(index[0].name, "SideIndex");
  EXPECT_EQ(t.GetLinkedItem(0), 1229);
  EXPECT_EQ(t.GetLinkedItem(1), 1182);
  EXPECT_EQ(t.GetLinkedItem(2), 0);
  EXPECT_EQ(t.GetLinkedItem(-1), 0);
  EXPECT_EQ(t.GetHelpId(), 5798u);
  EXPECT_EQ(t.GetTextColor(), 0xff010101u);
  EXPECT_STREQ(t.GetName(), "ACDAmount");
}

TEST(CatalogueTags, HelpIdsThatFollowOtherTags) {
  auto d = MakeDriver(true);
  EXPECT_EQ(d->m_IACounterWidth1.GetHelpId(), 1770u);
  EXPECT_EQ(d->m_IACounterWidth3.GetHelpId(), 1770u);
  EXPECT_EQ(d->m_IALevelToFollow2.GetHelpId(), 5680u);
  // Without image address the tags they follow have no number.
  auto none = MakeDriver(false);
  EXPECT_EQ(none->m_IACounterWidth2.GetHelpId(), 0u);
  EXPECT_EQ(none->m_IALevelToFollow3.GetHelpId(), 0u);
  // Fixed help ids do not depend on the number.
  EXPECT_EQ(none->m_ImprinterCounterDigits.GetHelpId(), 0x152Cu);
  EXPECT_EQ(none->m_ImprinterCounterDigits.GetTagId(), 0);
  EXPECT_EQ(none->m_UIPaperSource.GetHelpId(), 1300u);
  EXPECT_EQ(none->m_BlankColor.GetHelpId(), 0xFFFF04D8u);
}

TEST(CatalogueTags, ImprinterExampleColour) {
  SDK_DRIVERC d;
  d.NewDriver();
  HandOver(d);
  d.StartDriver();
  SDK_DRIVERC::ImprinterExampleSuperC& t = d.m_ImprinterExample;
  EXPECT_EQ(t.GetTextColor(), 0u);
  d.m_StampTextColor.UserSetLong(0, 0x00FF00);
  EXPECT_EQ(t.GetTextColor(), 0u);
  d.m_bStampTextPageActive = 1;
  EXPECT_EQ(t.GetTextColor(), 0x00FF00u);
  t.m_dwError = 1;
  EXPECT_EQ(t.GetTextColor(), 255u);
  EXPECT_EQ(d.m_ImageAddressExample.GetTextColor(), 0xff010101u);
}

TEST(CatalogueTags, HandWrittenDisabledValues) {
  SDK_DRIVERC d;
  d.NewDriver();
  HandOver(d);
  d.StartDriver();
  struct Case {
    int32_t cropping;
    int32_t deskew;
  };
  // A scanner with every cropping mode, so that each mode is offered.
  d._capabilitydata[SDKCap::kCroppingAutomatic.word] |= 1u << SDKCap::kCroppingAutomatic.bit;
  d._capabilitydata[17] |= 0x3Fu;
  for (const Case& c : {Case{2, 0}, Case{6, 0}, Case{0, 1}, Case{3, 1}, Case{7, 1}}) {
    d.m_Cropping.SetLong(0, c.cropping);
    EXPECT_EQ(d.m_AutoDeskew.GetDisabledValue(), c.deskew) << c.cropping;
  }
  d._capabilitydata[SDKCap::kSplitDocumentLengthMinWord] = 1234;
  EXPECT_EQ(d.m_SplitDocumentLengthMin.GetDisabledValue(), 1234);
  EXPECT_EQ(d.m_SplitDocumentLengthMax.GetDisabledValue(), 1234);
  d.m_IALevelToFollow1.UserSetLong(0, 3);
  EXPECT_EQ(d.m_IALevelToFollow1.GetDisabledValue(), 3);
  // The counter widths apply in an image-address mode of a scanner that
  // reports image address; the format counts level 1 only, so that the
  // second width may be 0.
  d._capabilitydata[SDKCap::kIndexingImageAddress.word] |= 1u << SDKCap::kIndexingImageAddress.bit;
  {
    SDKBypassScopeC bypass(&d);
    d.m_UIAFormat = "Address%1L";
  }
  d.m_IAEnable.UserSetLong(0, 4);
  ASSERT_STREQ(d.m_IAFormat.GetValue(), "Address%1L");
  d.m_IACounterWidth3.UserSetLong(0, 5);
  d.m_IACounterWidth2.UserSetLong(0, 0);
  EXPECT_EQ(d.m_IACounterWidth3.GetDisabledValue(), 0);
  d.m_IACounterWidth2.UserSetLong(0, 2);
  EXPECT_EQ(d.m_IACounterWidth3.GetDisabledValue(), 5);
}

TEST(CatalogueTags, StartSizesTheValueCellsPerDriver) {
  SDK_DRIVERC a, b;
  for (SDK_DRIVERC* d : {&a, &b}) {
    d->NewDriver();
    HandOver(*d);
    d->StartDriver();
  }
  // Window offers -2 to 2 (both sides and two images a side).
  EXPECT_EQ(a.m_Window.GetTagId(), 1690);
  EXPECT_EQ(a.m_ACDAmount.GetIndexMax(), 2);
  EXPECT_EQ(a.m_BlueBrightness.GetIndexMax(), 5);
  EXPECT_TRUE(a.m_BlueBrightness.IsWindowIndexed());
  EXPECT_EQ(a.m_ImageWidth.GetIndexMax(), 5);
  EXPECT_EQ(a.m_DriverVersion.GetIndexMax(), 1);
  // Each driver resolves its index tags in its own table.
  EXPECT_EQ(a.m_ACDAmount.GetIndexTag(0), &a.m_SideIndex);
  EXPECT_EQ(b.m_ACDAmount.GetIndexTag(0), &b.m_SideIndex);
  EXPECT_EQ(b.m_ImageWidth.GetIndexTag(1), &b.m_SubWindow);
  // One cell per side: a value set on the back stays there.
  a.m_SideIndex.SetLong(0, 1);
  a.m_ACDAmount.UserSetLong(0, 42);
  // (9 is the default of ACDAmount's range.)
  a.m_SideIndex.SetLong(0, 0);
  EXPECT_EQ(a.m_ACDAmount.UserGetLong(0), 9);
  a.m_SideIndex.SetLong(0, 1);
  EXPECT_EQ(a.m_ACDAmount.UserGetLong(0), 42);
  EXPECT_EQ(b.m_ACDAmount.UserGetLong(0), 9);
}

TEST(CatalogueTags, ConstructionState) {
  SDK_DRIVERC d;
  EXPECT_EQ(d.m_UltrasonicSensors.Get(), 7u);
  EXPECT_EQ(d.m_ScanFlags[0], 0);
  EXPECT_EQ(d.m_ScanFlags[1], 1);
  EXPECT_EQ(d.m_ScanFlags[2], 1);
  EXPECT_EQ(d.m_ScanFlags[3], 0);
  EXPECT_EQ(d.m_ImprinterExample.m_dwError, 0u);
  d._capabilitydata[65] = 0xFFFFFFFF;
  d.m_bStampTextPageActive = 1;
  d.NewDriver();
  EXPECT_EQ(d._capabilitydata[65], 0u);
  EXPECT_EQ(d.m_bStampTextPageActive, 0);
  // The ultrasonic mask lies outside the state block.
  EXPECT_EQ(d.m_UltrasonicSensors.Get(), 7u);
}

// The members that tag classes hold beyond the generated pattern start at
// their stated values, and NewDriver leaves them alone.
TEST(CatalogueTags, TagMembersAtConstruction) {
  SDK_DRIVERC d;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "constructed" : "after NewDriver");
    EXPECT_EQ(d.m_DetectPageType.m_wSideMask, 0);
    EXPECT_EQ(d.m_DetectPageType.m_bPresetGuard, 0);
    for (int32_t value : {d.m_FrontStreamSecondary.m_iLastValue, d.m_BackStreamPrimary.m_iLastValue,
                          d.m_BackStreamSecondary.m_iLastValue, d.m_UIPaperSource.m_iLastValue})
      EXPECT_EQ(value, 0);
    EXPECT_EQ(d.m_Config_1.m_bDialogState, 1);
    EXPECT_EQ(d.m_Config_1.m_ValueText.capacity(), 260);
    EXPECT_STREQ(d.m_Config_1.m_ValueText.get(), "");
    EXPECT_EQ(d.m_CharacterSet.m_lDisabledValue, 31);
    for (bool flag : {d.m_PageOrientation.m_bInSet, d.m_UIPageOrientation.m_bInSet, d.m_TotalOrientation.m_bInSet,
                      d.m_UITotalOrientation.m_bInSet, d.m_IAFormat.m_bLevel1Used, d.m_IAFormat.m_bLevel2Used,
                      d.m_IAFormat.m_bLevel3Used})
      EXPECT_FALSE(flag);
    EXPECT_EQ(d.m_ImageEdgeFill.m_bDefaulting, 0);
    EXPECT_EQ(d.m_SnapToSize.m_dwDefaultMask, 0u);
    for (const SDKBitFlagsC* mask :
         {&d.m_ImprinterCounterDigits.m_DisabledMask, &d.m_ImprinterDateDelim.m_DisabledMask,
          &d.m_ImprinterDateFormat.m_DisabledMask, &d.m_ImprinterLeadingZeroes.m_DisabledMask,
          &d.m_ImprinterTimeFormat.m_DisabledMask, &d.m_PrintOnImageFront.m_DisabledMask,
          &d.m_PrintOnImageRear.m_DisabledMask})
      EXPECT_EQ(mask->Get(), 0u);
    for (const char* buffer : {d.m_SoundFile.m_szSoundFile, d.m_LogDescription.m_szText, d.m_LogFileNameStr.m_szText})
      EXPECT_STREQ(buffer, "");
    EXPECT_EQ(sizeof d.m_SoundFile.m_szSoundFile, 256u);
    EXPECT_EQ(sizeof d.m_SoundFile.m_szWork, 256u);
    EXPECT_EQ(sizeof d.m_LogDescription.m_szText, 256u);
    EXPECT_EQ(sizeof d.m_LogFileNameStr.m_szText, 260u);
    EXPECT_EQ(d.m_TransportTimeoutResponse.m_bDialogPrepared, 0);
    EXPECT_EQ(d.m_StampGraphicFilename.m_lSelectedItem, -1);
    EXPECT_EQ(d.m_IAEnable.m_bIndexing, 0);
    EXPECT_EQ(d.m_ImprinterExample.m_dwError, 0u);
    d.NewDriver();
  }
}

// Units' default follows the user's language when the driver is built:
// inches for U.S. English, centimetres for any other.
TEST(CatalogueTags, UnitsLanguageDefault) {
  struct Case {
    const char* locale;
    int32_t units;
  } const cases[] = {{"en_US.UTF-8", 1}, {"de_DE.UTF-8", 2}, {"en_GB.UTF-8", 2}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    SDK_DRIVERC d;
    EXPECT_EQ(d.m_Units.m_lDefault, c.units) << c.locale;
  }
  unsetenv("LC_ALL");
}

}  // namespace
