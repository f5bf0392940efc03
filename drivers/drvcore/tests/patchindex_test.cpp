// The patch readers, the toggle patch and the transfer patch; the document
// and page index values of the seven levels, the indexing mode's
// explanation, and which patch and image-address tags the settings files
// keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdklib/tagcell.h"
#include "tagfixture.h"
#include "win32/module.h"

namespace {

// Fixture for the patch tags. Its helpers write and read raw stored values under a bypass that
// ends when the helper returns, so the tests' own reads and writes go through the tags' rules
// again.
class PatchValues : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    SetCapability(SDKCap::kBarcodes, true);
    SetCapability(SDKCap::kIndexingImageAddress, true);
    d.FixupTagIds();
    // The bypass lasts to the end of SetUp, so it covers both the list's defaults and the write to
    // its first element. It is gone before a test body starts.
    SDKBypassScopeC bypass(&d);
    d.m_BarCodeType.SetDefault();
    // Patch type 1 in the list: UIPatchCode reads 1, the reader switches
    // apply.
    d.m_BarCodeType.SetLong(0, 24);
  }
  // Sets up a value whether or not the tag currently applies. Tests that depend on the value being
  // in effect read it back afterwards with GetValue.
  void Store(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d);
    tag = value;
  }
  // Copies the bar code type list element by element as stored, trailing zeros included, so a
  // comparison checks the positions of the codes as well as which codes are there.
  std::vector<int32_t> List() {
    std::vector<int32_t> list;
    SDKBypassScopeC bypass(&d);
    for (int32_t at = 0; at < d.m_BarCodeType.GetLength(); ++at) list.push_back(d.m_BarCodeType.GetLong(at));
    return list;
  }
  // The length is set before the elements, so the list has exactly the given size and nothing from
  // an earlier list is left behind it.
  void SetList(const std::vector<int32_t>& list) {
    SDKBypassScopeC bypass(&d);
    d.m_BarCodeType.SetLength(static_cast<int32_t>(list.size()));
    for (size_t at = 0; at < list.size(); ++at) d.m_BarCodeType.SetLong(static_cast<int32_t>(at), list[at]);
  }
};

TEST_F(PatchValues, TheReaderSwitchesSetTheirBits) {
  d.m_PatchReader = 0x1F;
  EXPECT_EQ(d.m_PatchReader.GetValue(), 0xF) << "higher bits are dropped";
  // The steps build on one another: each expects the whole mask left by those before it. Reader n
  // owns bit n-1, so from 0x5 (readers 1 and 3) switching reader 2 on gives 0x7, then reader 1 off
  // gives 0x6, then reader 4 on gives 0xE. Reader 3 is switched off twice to show that a repeated
  // write leaves 0xA alone.
  struct Case {
    SDKTagBaseC* reader;
    int32_t value, readers;
  } const steps[] = {{&d.m_PatchReader2, 1, 0x7}, {&d.m_PatchReader1, 0, 0x6}, {&d.m_PatchReader4, 1, 0xE},
                     {&d.m_PatchReader3, 0, 0xA}, {&d.m_PatchReader3, 0, 0xA}, {&d.m_PatchReader1, 1, 0xB}};
  d.m_PatchReader = 0x5;
  for (const Case& c : steps) {
    SCOPED_TRACE(std::string(c.reader->GetName()) + " := " + std::to_string(c.value));
    *c.reader = c.value;
    EXPECT_EQ(c.reader->GetLong(0), c.value);
    EXPECT_EQ(d.m_PatchReader.GetValue(), c.readers);
  }
  // Settings applied in bulk (bypass) set the bits as well.
  {
    SDKBypassScopeC bypass(&d);
    d.m_PatchReader2 = 0;
  }
  // From 0xB, clearing reader 2's bit 0x2 leaves 0x9.
  EXPECT_EQ(d.m_PatchReader.GetValue(), 0x9);
}

TEST_F(PatchValues, TheTogglePatchIsTheControlSheetAndItsEffect) {
  // The value is not kept as written: it is split into a sheet and an effect and put together
  // again on reading. Writing 2 stores sheet 2 with effect 0, the same pair as writing 1, so it
  // reads back as 1.
  struct Case {
    int32_t value, sheet, effect, reads;
  } const cases[] = {{3, 2, 1, 3}, {1, 2, 0, 1}, {2, 2, 0, 1}, {0, 0, 0, 0}};
  // Both sides are offered for scan type 4. The toggle patch applies with
  // patch toggling and one window on the current side.
  OfferEveryScanType();
  SetCapability(SDKCap::kPatchToggleBothSides, true);
  d.FixupTagIds();
  Store(d.m_ScanType, 4);
  Store(d.m_WindowCountFront, 1);
  ASSERT_EQ(d.m_ScanType.GetValue(), 4);
  ASSERT_TRUE(d.m_TogglePatch.IsApplicable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The effect starts at 1 for each case. That way writing 1 or 2 is seen to clear it, and
    // writing 0 is seen to leave it alone.
    Store(d.m_TogglePatchEffect, 1);
    d.m_TogglePatch = c.value;
    EXPECT_EQ(d.m_ControlSheet.GetValue(), c.sheet);
    EXPECT_EQ(d.m_TogglePatchEffect.GetValue(), c.value == 0 ? 1 : c.effect) << "0 leaves the effect";
    EXPECT_EQ(d.m_TogglePatch.GetValue(), c.reads);
  }
  // Read from the two tags, whatever the tag's own cell holds.
  struct Read {
    // Without a control sheet the effect does not count: 0/1 reads 0, just as 0/0 does. With sheet
    // 2 the effect decides between 1 and 3.
    int32_t sheet, effect, reads;
  } const reads[] = {{0, 0, 0}, {0, 1, 0}, {2, 0, 1}, {2, 1, 3}};
  for (const Read& r : reads) {
    Store(d.m_ControlSheet, r.sheet);
    Store(d.m_TogglePatchEffect, r.effect);
    // The qualified call goes to the base class setter and puts 3 into the tag's own cell without
    // splitting it. Only the last pair should read 3, so a getter that used the cell would fail on
    // the other three.
    d.m_TogglePatch.SDKTagLongC::SetLong(0, 3);
    ASSERT_EQ(d.m_ControlSheet.GetValue(), r.sheet);
    EXPECT_EQ(d.m_TogglePatch.GetValue(), r.reads) << r.sheet << "/" << r.effect;
  }
}

TEST_F(PatchValues, TheTransferPatchLevel) {
  struct Case {
    // Outside a dialog the levels do not exclude each other, so both can be on. Level 2 then wins:
    // 1/1 gives definition 2, and 3 needs level 3 alone.
    int32_t level2, level3, definition;
  } const cases[] = {{0, 0, 0}, {1, 1, 2}, {1, 0, 2}, {0, 1, 3}};
  for (const Case& c : cases) {
    d.m_PatchTLevel2 = c.level2;
    d.m_PatchTLevel3 = c.level3;
    EXPECT_EQ(d.m_PatchTLevel2.GetValue(), c.level2);
    EXPECT_EQ(d.m_PatchTLevel3.GetValue(), c.level3);
    EXPECT_EQ(d.m_PatchCodeTransferDefinition.GetValue(), c.definition) << c.level2 << "/" << c.level3;
  }
  // Outside a dialog only the value is stored.
  SetList({9, 0, 0});
  d.m_PatchTLevel3 = 1;
  d.m_PatchTLevel2 = 1;
  // Code 11 would have gone into the first free place, giving 9, 11, 0, had these writes been made
  // in a dialog.
  EXPECT_EQ(List(), (std::vector<int32_t>{9, 0, 0}));
  EXPECT_EQ(d.m_PatchTLevel3.GetValue(), 1);
}

TEST_F(PatchValues, InADialogTheLevelsExcludeEachOtherAndKeepPatchTypeT) {
  // Level 3 on while level 2 is on: level 2 goes off, taking code 11 out,
  // and level 3 puts it back at the first free place.
  SetList({11, 9, 0});
  // Written before the dialog opens, so this stores the level and leaves the list alone. Code 11
  // is still in first place when level 3 is switched on.
  d.m_PatchTLevel2 = 1;
  SetDialog(true);
  d.m_PatchTLevel3 = 1;
  EXPECT_EQ(d.m_PatchTLevel2.GetValue(), 0);
  EXPECT_EQ(d.m_PatchTLevel3.GetValue(), 1);
  // Taking a code out closes the gap: 11, 9, 0 becomes 9, 0, 0, and the first free place is then
  // the second. Had the gap stayed open, 11 would have returned to the front.
  EXPECT_EQ(List(), (std::vector<int32_t>{9, 11, 0}));
  EXPECT_EQ(d.m_PatchCodeT.GetValue(), 1);
  EXPECT_EQ(d.m_PatchCodeTransferDefinition.GetValue(), 3);

  // Level 2 off while level 3 (set outside the dialog) is still on: code 11
  // goes all the same.
  SetDialog(false);
  // These two writes change the levels but not the list, so level 2 is already 0 when the dialog
  // writes 0 again. The removal of code 11 therefore depends on the write, not on a change of
  // value.
  d.m_PatchTLevel2 = 0;
  d.m_PatchTLevel3 = 1;
  SetDialog(true);
  d.m_PatchTLevel2 = 0;
  EXPECT_EQ(List(), (std::vector<int32_t>{9, 0, 0}));
  EXPECT_EQ(d.m_PatchCodeT.GetValue(), 0);
  EXPECT_EQ(d.m_PatchTLevel3.GetValue(), 1);

  // Level 2 on: level 3 off, code 11 in once.
  d.m_PatchTLevel2 = 1;
  // The repeated write finds code 11 already in the list and must not add it to the free third
  // place.
  d.m_PatchTLevel2 = 1;
  EXPECT_EQ(d.m_PatchTLevel3.GetValue(), 0);
  EXPECT_EQ(List(), (std::vector<int32_t>{9, 11, 0}));
  EXPECT_EQ(d.m_PatchCodeTransferDefinition.GetValue(), 2);
}

TEST_F(PatchValues, PatchTypesAreSavedWhereTheScannerKnowsThem) {
  SDKTagBaseC* const patches[] = {&d.m_Patch10, &d.m_Patch11, &d.m_Patch12,
                                  &d.m_Patch13, &d.m_Patch14, &d.m_Patch15};
  const SDKCapBitC caps[] = {SDKCap::kPatchType10, SDKCap::kPatchType11, SDKCap::kPatchType12,
                             SDKCap::kPatchType13, SDKCap::kPatchType14, SDKCap::kPatchType15};
  // Starts from a known state with none of the six types supported, so the single capability set
  // next is the only one that can make a tag saved.
  for (const SDKCapBitC& cap : caps) SetCapability(cap, false);
  for (SDKTagBaseC* patch : patches) EXPECT_FALSE(patch->IsSaved()) << patch->GetName();
  // dualstackingpatchtype12 only.
  SetCapability(SDKCap::kPatchType12, true);
  // Compares addresses to pick out the one tag expected to be saved. The other five must stay
  // unsaved, which shows that each tag follows its own capability.
  for (SDKTagBaseC* patch : patches)
    EXPECT_EQ(patch->IsSaved(), patch == &d.m_Patch12) << patch->GetName();
  for (const SDKCapBitC& cap : caps) SetCapability(cap, true);
  for (SDKTagBaseC* patch : patches) EXPECT_TRUE(patch->IsSaved()) << patch->GetName();
}

// --- Document and page indexes ------------------------------------------------------------------

class IndexValues : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // Every mode offered.
    SetCapability(SDKCap::kIndexingImageAddress, true);
    SetCapability(SDKCap::kIndexingSinglePage, true);
    SetCapability(SDKCap::kIndexingMultiplePage, true);
    SetCapability(SDKCap::kIndexingBatesStamp, true);
    d.FixupTagIds();
  }
  // The mode, the two counters and the page patch flags of levels 1 to 7,
  // as stored.
  void Set(int32_t mode, int32_t pageCounter, int32_t docCounter, const std::vector<int>& patchLevels) {
    // Counters can be stored here even in modes where they do not apply. The bypass ends on
    // return, so later reads apply the rules, and a stored page counter of 5 reads as 0 in mode 1.
    SDKBypassScopeC bypass(&d);
    d.m_IAEnable = mode;
    d.m_IndexPageCounter = pageCounter;
    d.m_IndexDocCounter = docCounter;
    // Flags from an earlier call are cleared first, so the given levels are the only ones set.
    // Levels run from 1 to 7 and index the list from 0.
    for (SDKTagBaseC* flag : PagePatches()) *flag = 0;
    for (int level : patchLevels) *PagePatches()[level - 1] = 1;
  }
  void Store(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d);
    tag = value;
  }
  // The order matters: Set finds the flag of level n at position n-1.
  std::vector<SDKTagBaseC*> PagePatches() {
    return {&d.m_PagePatch1, &d.m_PagePatch2, &d.m_PagePatch3, &d.m_PagePatch4,
            &d.m_PagePatch5, &d.m_PagePatch6, &d.m_PagePatch7};
  }
  std::vector<int32_t> DocIndexes() {
    return {d.m_DocIndex1.GetValue(), d.m_DocIndex2.GetValue(), d.m_DocIndex3.GetValue(), d.m_DocIndex4.GetValue(),
            d.m_DocIndex5.GetValue(), d.m_DocIndex6.GetValue(), d.m_DocIndex7.GetValue()};
  }
  std::vector<int32_t> PageIndexes() {
    return {d.m_PageIndex1.GetValue(), d.m_PageIndex2.GetValue(), d.m_PageIndex3.GetValue(),
            d.m_PageIndex4.GetValue(), d.m_PageIndex5.GetValue(), d.m_PageIndex6.GetValue(),
            d.m_PageIndex7.GetValue()};
  }
};

TEST_F(IndexValues, EachLevelCountsOnFromTheOneBefore) {
  // The counters read through their rules: IndexPageCounter applies in mode
  // 2 only (0 otherwise), IndexDocCounter in modes 1 to 3.
  struct Case {
    // In mode 2 the document index starts from the page counter and gains one at each patched
    // level, where the page index restarts at 0. With counter 5 and patches 1 and 3, documents run
    // 6, 6, 7, 7 and pages 0, 1, 0, 1. If level 1 has no patch, its page index is the document
    // counter itself: 4, then 0 at patch 2. In modes 0 and 1 patches have no effect.
    const char* what;
    int32_t mode, pageCounter, docCounter;
    std::vector<int> patches;
    std::vector<int32_t> docs, pages;
  } const cases[] = {
      {"single sheets, every patch", 1, 5, 4, {1, 2, 3, 4, 5, 6, 7},
       {0, 0, 0, 0, 0, 0, 0}, {4, 5, 6, 7, 8, 9, 10}},
      {"single sheets without patches", 1, 5, 4, {}, {0, 0, 0, 0, 0, 0, 0}, {4, 5, 6, 7, 8, 9, 10}},
      {"multiple sheets, patches 1 and 3", 2, 5, 0, {1, 3}, {6, 6, 7, 7, 7, 7, 7}, {0, 1, 0, 1, 2, 3, 4}},
      {"multiple sheets, patch 2", 2, 0, 4, {2}, {0, 1, 1, 1, 1, 1, 1}, {4, 0, 1, 2, 3, 4, 5}},
      {"multiple sheets, every patch", 2, 9, 4, {1, 2, 3, 4, 5, 6, 7},
       {10, 11, 12, 13, 14, 15, 16}, {0, 0, 0, 0, 0, 0, 0}},
      {"Bates numbering, patch 7", 3, 5, 8, {7}, {0, 0, 0, 0, 0, 0, 1}, {8, 9, 10, 11, 12, 13, 0}},
      {"image address, patch 1", 4, 5, 8, {1}, {1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6}},
      {"no indexing", 0, 5, 8, {1, 2}, {0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(c.mode, c.pageCounter, c.docCounter, c.patches);
    ASSERT_EQ(d.m_IAEnable.GetValue(), c.mode);
    EXPECT_EQ(DocIndexes(), c.docs);
    EXPECT_EQ(PageIndexes(), c.pages);
  }
}

TEST_F(IndexValues, AWrittenIndexIsNotReadBack) {
  Set(2, 5, 4, {1, 3});
  d.m_DocIndex3 = 9;
  d.m_PageIndex2 = 9;
  // Computed from page counter 5 plus the patches at levels 1 and 3, which makes 7. Page index 2
  // is one on from the 0 at patched level 1.
  EXPECT_EQ(d.m_DocIndex3.GetValue(), 7);
  EXPECT_EQ(d.m_PageIndex2.GetValue(), 1);
  // Every read computes anew.
  Store(d.m_IndexPageCounter, 20);
  // The same two patches now count on from 20.
  EXPECT_EQ(d.m_DocIndex3.GetValue(), 22);
}

TEST_F(IndexValues, TheModesExplanation) {
  HMODULE module = LoadLibraryA("drvcore");
  ASSERT_NE(module, nullptr);
  SDK_DRIVERC::s_hInstance = module;
  const std::string one = "Each document contains one sheet of paper.\nThe document number is printed on each sheet of paper.";
  const std::string many =
      "Each document contains multiple sheets of paper.\nThe documents are separated by Patch 2 sheets.\n"
      "The Document and Sheet number are printed on each sheet of paper.";
  const std::string bates =
      "Each document contains multiple sheets of paper.\nThe documents are separated by Patch 2 sheets.\n"
      "The Document (Control/Location/Bates) number is printed on each sheet of paper.";
  // Indexed by mode, 0 to 4. Mode 4 has the same text as mode 3, and mode 0 has none.
  const std::string cases[] = {"", one, many, bates, bates};
  for (int32_t mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    Set(mode, 0, 0, {});
    // UserGetAscii gives the text without the tag's rule, so mode 4 still yields the Bates text
    // here while GetAscii returns an empty string.
    EXPECT_EQ(d.m_IndexModeMsg.UserGetAscii(), cases[mode]);
    // Shown (and so read through its rule) in the modes 1 to 3 only.
    EXPECT_EQ(d.m_IndexModeMsg.GetAscii(), mode >= 1 && mode <= 3 ? cases[mode] : "");
  }
  // Localised.
  // The localisation file writes a line break as \n.
  std::string key;
  // The key has to match the whole message, so each line break in it becomes the two characters
  // backslash and n.
  for (char c : many) key += c == '\n' ? std::string("\\n") : std::string(1, c);
  ASSERT_EQ(SetTranslations({{key, "Jedes Dokument hat mehrere Blätter."}}), 0);
  Set(2, 0, 0, {});
  EXPECT_STREQ(d.m_IndexModeMsg.GetAscii(), "Jedes Dokument hat mehrere Blätter.");
  // The static handle is cleared before the module is freed, so it does not go on naming an
  // unloaded module in later tests.
  SDK_DRIVERC::s_hInstance = nullptr;
  FreeLibrary(module);
}

TEST_F(IndexValues, TheImageAddressSetUpIsSavedWithImageAddress) {
  SDKTagBaseC* const setUp[] = {&d.m_IACounterLevel1, &d.m_IACounterLevel2, &d.m_IACounterLevel3,
                                &d.m_IAFieldALevel,   &d.m_IAFieldAWidth,   &d.m_IAFieldBLevel,
                                &d.m_IAFieldBWidth,   &d.m_IAFieldCLevel,   &d.m_IAFieldCWidth,
                                &d.m_IAFieldDLevel,   &d.m_IAFieldDWidth,   &d.m_IAFormat,
                                &d.m_IALevelToFollow1, &d.m_IALevelToFollow2, &d.m_IALevelToFollow3};
  const SDKCapBitC indexing[] = {SDKCap::kIndexingImageAddress, SDKCap::kIndexingBatesStamp,
                                 SDKCap::kIndexingMultiplePage, SDKCap::kIndexingSinglePage};
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    // Whether the mode tag and the set-up tags are expected to be saved. One indexing capability
    // of the four is enough for the mode, but the set-up tags need image address itself.
    bool mode, setUp;
  } const cases[] = {
      {"none", {}, false, false},
      {"batesstamp", {SDKCap::kIndexingBatesStamp}, true, false},
      {"multiplepage", {SDKCap::kIndexingMultiplePage}, true, false},
      {"singlepage", {SDKCap::kIndexingSinglePage}, true, false},
      {"imageaddress", {SDKCap::kIndexingImageAddress}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp switched all four on, and the case before may have left one on, so they are cleared
    // before this case's own are set.
    for (const SDKCapBitC& cap : indexing) SetCapability(cap, false);
    for (const SDKCapBitC& cap : c.caps) SetCapability(cap, true);
    EXPECT_EQ(d.m_IAEnable.IsSaved(), c.mode);
    for (SDKTagBaseC* tag : setUp) EXPECT_EQ(tag->IsSaved(), c.setUp) << tag->GetName();
  }
}

}  // namespace
