// The fixed choice lists of the kit's standard tag classes, behind the gate
// that every driver puts in front of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "localefile.h"
#include "qorb/vyx.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "sdklib/testsupport.h"

namespace {

// A standard class behind the gate, under the name of the tag it serves.
template <class Base>
struct Named : SDKTagGateC<Base> {
  // The name pointer is stored, not copied, so the text must outlive the tag; the drivers below
  // pass string literals. It is set after the gate's constructor has run, so GetName gives the
  // name only once construction of the tag is complete.
  Named(SDKDriverBaseC* d, const char* name) : SDKTagGateC<Base>(d), m_pName(name) {}
  const char* GetName() override { return m_pName; }
  const char* m_pName;
};

struct StdDriver : SDKDriverBaseC {
  Named<SDKTagBellC> bell{this, "Bell"};
  Named<SDKTagBufsizeC> bufsize{this, "Bufsize"};
  Named<SDKTagFilterEnabledC> filterEnabled{this, "FilterEnabled"};
  Named<SDKTagImpVersionC> impVersion{this, "ImpVersion"};
  Named<SDKTagMaxTimeC> maxTime{this, "MaxTime"};
  Named<SDKTagPreviewSpeedC> previewSpeed{this, "PreviewSpeed"};
  Named<SDKTagProfileDialogUpdateC> profileDialogUpdate{this, "ProfileDialogUpdate"};
  Named<SDKTagProfileNameSelectUpdateC> profileNameSelectUpdate{this, "ProfileNameSelectUpdate"};
  Named<SDKTagProfileUnprotectedEnablerC> profileUnprotectedEnabler{this, "ProfileUnprotectedEnabler"};
  Named<SDKTagScanAheadC> scanAhead{this, "ScanAhead"};
  Named<SDKTagSnapCoordsC> snapCoords{this, "SnapCoords"};
  Named<SDKTagSubWindowC> subWindow{this, "SubWindow"};
  Named<SDKTagSupportsCitrixC> supportsCitrix{this, "SupportsCitrix"};
  Named<SDKTagSupportsCounterTagsC> supportsCounterTags{this, "SupportsCounterTags"};
  Named<SDKTagUnitsC> units{this, "Units"};
  Named<SDKTagUseOldAffectsC> useOldAffects{this, "UseOldAffects"};
  Named<SDKTagBrightnessAutoC> brightnessAuto{this, "BrightnessAuto"};
  Named<SDKTagContrastAutoC> contrastAuto{this, "ContrastAuto"};
  Named<SDKTagScanAheadMaxPagesC> scanAheadMaxPages{this, "ScanAheadMaxPages"};
  Named<SDKTagProfileNewNameC> profileNewName{this, "ProfileNewName"};
  Named<SDKTagProfileNewDescriptionC> profileNewDescription{this, "ProfileNewDescription"};
  // The tag members are built before this body runs, so both loops find the full set. All tags are
  // initialised before the first default is set, so a default that looks at another tag meets an
  // initialised one.
  StdDriver() {
    // With the bypass on, the gate hands out the full lists. SnapCoords, declared before Units,
    // thus gets its default 1 whatever Units holds at that moment; under the rule a Units of 0
    // would cut its list to the single value 0.
    m_bBypassRules = 1;
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->Initialize();
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->SetDefault();
    m_bBypassRules = 0;
  }
};

// Copies the values out by position, from 0 up to GetCount() - 1, so a test can compare a whole
// list, order included. The set is only read; the caller still owns it.
std::vector<int32_t> Values(SDKChoiceBaseC* c) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < c->GetCount(); ++i) values.push_back(c->GetLong(i));
  return values;
}

// Each row gives the complete list in order and the default of one class. A list with one value,
// such as Bufsize with 8192, is still expected to be of list type and to name that value as its
// default.
TEST(StandardChoices, FixedListsOfTheStandardClasses) {
  StdDriver d;
  struct Case {
    SDKTagBaseC* tag;
    std::vector<int32_t> values;
    int32_t defaultValue;
  } cases[] = {
      {&d.bell, {0}, 0},
      {&d.bufsize, {8192}, 8192},
      {&d.filterEnabled, {0, 1}, 0},
      {&d.impVersion, {2}, 2},
      {&d.maxTime, {10}, 10},
      {&d.previewSpeed, {0, 1}, 1},
      {&d.profileDialogUpdate, {0, 1}, 0},
      {&d.profileNameSelectUpdate, {0, 1}, 0},
      {&d.profileUnprotectedEnabler, {0, 1}, 0},
      {&d.scanAhead, {0, 1}, 0},
      {&d.snapCoords, {0, 1}, 1},
      {&d.subWindow, {0}, 0},
      {&d.supportsCitrix, {1}, 1},
      {&d.supportsCounterTags, {0, 1, 2}, 1},
      {&d.units, {0, 1, 2, 3}, 1},
      {&d.useOldAffects, {0, 1}, 1},
  };
  // Keeps the gate's rules out of the loop, so that the lists compared are those of the standard
  // classes and not shortened ones. It stays on to the end of the test, the stored values
  // included.
  d.m_bBypassRules = 1;
  for (const auto& c : cases) {
    // GetChoice builds a set that the caller has to release; the owner does so at the end of each
    // pass. A null set would make the checks below dereference nothing, hence the ASSERT.
    ChoiceSetOwner set(c.tag->GetChoice());
    ASSERT_NE(set, nullptr) << c.tag->GetName();
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_LIST) << c.tag->GetName();
    EXPECT_EQ(Values(set.get()), c.values) << c.tag->GetName();
    EXPECT_EQ(set->GetLongDefault(0), c.defaultValue) << c.tag->GetName();
    EXPECT_EQ(set->GetLengthDefault(), 1) << c.tag->GetName();
    // The default pass takes the list's default.
    EXPECT_EQ(c.tag->UserGetLong(0), c.defaultValue) << c.tag->GetName();
  }
}

TEST(StandardChoices, TheGateInFrontOfSnapCoords) {
  StdDriver d;
  // SnapCoords applies while Units is not 0.
  d.units.SetLong(0, 0);
  // Where the rule does not apply, the gate returns a list holding just 0 instead of a null set,
  // so callers can use the result without a special case.
  ChoiceSetOwner disabled(d.snapCoords.GetChoice());
  EXPECT_EQ(disabled->GetFlags(), SDK_CHOICE_LIST);
  EXPECT_EQ(Values(disabled.get()), (std::vector<int32_t>{0}));
  // Units is still 0 here, so the full list can come only from the bypass.
  d.m_bBypassRules = 1;
  ChoiceSetOwner bypassed(d.snapCoords.GetChoice());
  EXPECT_EQ(Values(bypassed.get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(bypassed->GetLongDefault(0), 1);
  // The bypass goes off before Units becomes 1. Otherwise the third list would be full because of
  // the bypass and would say nothing about the rule.
  d.m_bBypassRules = 0;
  d.units.SetLong(0, 1);
  ChoiceSetOwner applying(d.snapCoords.GetChoice());
  EXPECT_EQ(Values(applying.get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(applying->GetLongDefault(0), 1);
}

TEST(StandardChoices, RestrictionsNarrowTheListsAndSetsStayApart) {
  StdDriver d;
  // Exclusions add up on the tag and act on sets built afterwards. Here 2 leaves {0, 1, 2, 3}; the
  // loop further down then excludes the remaining three as well.
  d.units.ExcludeChoice(2);
  ChoiceSetOwner first(d.units.GetChoice());
  EXPECT_EQ(Values(first.get()), (std::vector<int32_t>{0, 1, 3}));
  // Every value excluded: the middle value of the list is kept.
  for (int32_t v : {0, 1, 3}) d.units.ExcludeChoice(v);
  // All four values are now excluded, yet the set is not empty: index 2 of {0, 1, 2, 3} is kept,
  // which is the value 2, although it was the first one excluded.
  ChoiceSetOwner second(d.units.GetChoice());
  EXPECT_EQ(Values(second.get()), (std::vector<int32_t>{2}));
  d.units.ClearExcludedChoices();
  // Two sets of one builder are two objects; the second outlives the first.
  ChoiceSetOwner a(d.supportsCounterTags.GetChoice());
  ChoiceSetOwner b(d.supportsCounterTags.GetChoice());
  EXPECT_NE(a.get(), b.get());
  // Releases the first set while the second is in use. Were the values shared between them and
  // freed here, the next line would read released memory.
  a.reset();
  EXPECT_EQ(Values(b.get()), (std::vector<int32_t>{0, 1, 2}));
  // A stored value outside the list reads as the default.
  d.m_bBypassRules = 1;
  // The bypass is on for the store, so that 9 gets into the tag, and off again before the read.
  // The read then holds 9 against the list {0, 1, 2} and gives the default 1.
  d.supportsCounterTags.SetLong(0, 9);
  d.m_bBypassRules = 0;
  EXPECT_EQ(d.supportsCounterTags.GetLong(0), 1);
}

// The ranges that read the device's capabilities on every call.
struct RangeOf {
  int32_t first, last, count, defaultValue;
  // Compares all four numbers at once, so one EXPECT_EQ covers a whole range.
  bool operator==(const RangeOf&) const = default;
};
// Lets a failed comparison print the range in readable form instead of raw bytes. It has to stay
// in the namespace of RangeOf for the test library to find it.
std::ostream& operator<<(std::ostream& out, const RangeOf& r) {
  return out << r.first << ".." << r.last << " count " << r.count << " default " << r.defaultValue;
}
// Reads a range through the special positions for step, first and last, and copies the numbers out
// before the owner releases the set. With step 1 the count is last - first + 1, so 0..255 counts
// 256. The step is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value.
RangeOf Range(SDKTagBaseC& tag) {
  ChoiceSetOwner c(tag.GetChoice());
  EXPECT_EQ(c->GetLong(SDK_POS_STEP), 1) << tag.GetName();
  return {c->GetLong(SDK_POS_FIRST), c->GetLong(SDK_POS_LAST), c->GetCount(), c->GetLongDefault(0)};
}

// A maximum of 0 gives the range 0..0 with one value, not an empty range. Brightness and contrast
// default to their maximum, while the page range defaults to 0 whatever its limit.
TEST(StandardChoices, RangesUpToTheDevicesLimits) {
  StdDriver d;
  d.m_bBypassRules = 1;
  struct Case {
    int32_t brightness, contrast, pages;
    RangeOf brightnessAuto, contrastAuto, scanAheadMaxPages;
  } const cases[] = {
      // Nothing decoded yet: the maxima 0, the page limit 500.
      {0, 0, 500, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 500, 501, 0}},
      {255, 100, 40, {0, 255, 256, 255}, {0, 100, 101, 100}, {0, 40, 41, 0}},
      {7, 0, 0, {0, 7, 8, 7}, {0, 0, 1, 0}, {0, 0, 1, 0}},
  };
  // One driver serves all rows and its limits change between the calls, so a range remembered from
  // an earlier row would fail the next one.
  for (const Case& c : cases) {
    d.m_lAutoBrightnessMax = c.brightness;
    d.m_lAutoContrastMax = c.contrast;
    d.m_lMaxPagesLimit = c.pages;
    EXPECT_EQ(Range(d.brightnessAuto), c.brightnessAuto);
    EXPECT_EQ(Range(d.contrastAuto), c.contrastAuto);
    EXPECT_EQ(Range(d.scanAheadMaxPages), c.scanAheadMaxPages);
  }
  // The application's restrictions narrow them.
  d.m_lMaxPagesLimit = 10;
  // The limit 10 gives 0..10, which is 11 values; without 0 there are 10, starting at 1. The
  // bypass is still on here, so it lifts the gate's rules but not these exclusions.
  d.scanAheadMaxPages.ExcludeChoice(0);
  ChoiceSetOwner narrowed(d.scanAheadMaxPages.GetChoice());
  EXPECT_EQ(narrowed->GetCount(), 10);
  EXPECT_EQ(narrowed->GetLong(0), 1);
}

// The new profile's name and description: any text, the default localised
// on every call in the language of the driver's scope.

TEST(StandardChoices, ProfileDefaultsLocalisedOnEveryCall) {
  sdktest::LocaleFiles locales;
  locales.Use("STDPROFILE", "language = 1031\n\"[Default]\" = \"[Standard]\"\n"
                            "\"Default settings.\" = \"Standardeinstellungen.\"\n");
  locales.SelectNone();
  StdDriver d;
  struct Case {
    const char* module;
    const char* name;
    const char* description;
  } const cases[] = {
      {"NOTRANSLATION", "[Default]", "Default settings."},
      {"STDPROFILE", "[Standard]", "Standardeinstellungen."},
      {"NOTRANSLATION", "[Default]", "Default settings."},
  };
  // The last row returns to the first module, so a translation kept from the second row would show
  // up as a wrong default.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    // The module name selects the translation, so it must be in place before the sets are built.
    // snprintf cuts a name that is too long and still terminates it.
    std::snprintf(d.m_szModuleName, sizeof d.m_szModuleName, "%s", c.module);
    ChoiceSetOwner name(d.profileNewName.GetChoice());
    ChoiceSetOwner description(d.profileNewDescription.GetChoice());
    EXPECT_EQ(name->GetFlags(), SDK_CHOICE_ANY);
    EXPECT_STREQ(name->GetAsciiDefault(), c.name);
    EXPECT_STREQ(description->GetAsciiDefault(), c.description);
    // The default length counts elements, not characters: the nine characters of "[Default]" are
    // one element.
    EXPECT_EQ(name->GetLengthDefault(), 1);
    EXPECT_EQ(description->GetLengthDefault(), 1);
  }
}

// Feeder and MaxPages offer the value the first call in the process found,
// to every driver object. The test forgets the values an earlier test's
// call took, and its own when it ends.
struct LimitDriver : SDKDriverBaseC {
  Named<SDKTagFeederC> feeder{this, "Feeder"};
  Named<SDKTagMaxPagesC> maxPages{this, "MaxPages"};
  // The limits are written after the tags are built. That is early enough, since the values are
  // taken when a set is first asked for, not when a tag is constructed.
  LimitDriver(uint32_t feederFlags, int32_t pages) {
    m_dwFeederFlags = feederFlags;
    m_lMaxPagesLimit = pages;
  }
};

TEST(StandardChoicesOnce, FeederAndMaxPagesKeepTheFirstValues) {
  SDKTestForgetFirstLimits();
  // A guard object instead of a closing call, so the values are forgotten however the test is
  // left. Being process-wide, they would otherwise reach later tests.
  struct Forget {
    ~Forget() { SDKTestForgetFirstLimits(); }
  } forget;
  // Returns the one value offered, after checking that it is also the default. The set is released
  // on return, so the value is handed back as a copy.
  auto single = [](SDKTagBaseC& tag) {
    ChoiceSetOwner c(tag.GetChoice());
    EXPECT_EQ(c->GetCount(), 1) << tag.GetName();
    EXPECT_EQ(c->GetLongDefault(0), c->GetLong(0)) << tag.GetName();
    return c->GetLong(0);
  };
  LimitDriver first(0x25, 250);
  EXPECT_EQ(single(first.feeder), 0x25);
  EXPECT_EQ(single(first.maxPages), 250);
  first.m_dwFeederFlags = 0x27;
  first.m_lMaxPagesLimit = 500;
  EXPECT_EQ(single(first.feeder), 0x25);
  EXPECT_EQ(single(first.maxPages), 250);
  // This driver has limits of its own, 1 and 100, and is still offered 0x25 and 250: the first
  // values belong to the process, not to the driver object that supplied them.
  LimitDriver second(1, 100);
  EXPECT_EQ(single(second.feeder), 0x25);
  EXPECT_EQ(single(second.maxPages), 250);
}

}  // namespace

namespace {

// The product notice: the variant of the user-interface language, whose
// year a four-character CopyrightYear tag replaces once per process.
struct NoticeDriver : SDKDriverBaseC {
  Named<SDKTagCopyrightInfoC> notice{this, "CopyrightInfo"};
};
struct NoticeYearDriver : NoticeDriver {
  Named<SDKTagAsciiC> year{this, "CopyrightYear"};
};

// Finds the tag by name, so it serves drivers with and without a year tag. The text belongs to the
// set; returning a std::string copies it before the owner releases the set.
std::string Notice(SDKDriverBaseC& d) {
  SDKTagBaseC* tag = d.FindTagByName("CopyrightInfo");
  ChoiceSetOwner c(tag->GetChoice());
  EXPECT_EQ(c->GetCount(), 1);
  EXPECT_STREQ(c->GetAscii(0), c->GetAsciiDefault());
  return c->GetAscii(0);
}

TEST(StandardChoices, TheNoticeOfTheLanguageAndItsYear) {
  const char* old = std::getenv("LC_ALL");
  // A copy is needed because the setenv calls below may overwrite the text that getenv points to.
  // Afterwards the old pointer is only tested for null.
  const std::string kept = old ? old : "";
  NoticeDriver plain;
  EXPECT_EQ(plain.notice.GetTagId(), 0);
  EXPECT_FALSE(plain.notice.IsSaved());
  for (const auto& [locale, text] : {std::pair<const char*, const char*>{"en_US.UTF-8", SDK_NOTICE_SIGN},
                                     {"de_DE.UTF-8", SDK_NOTICE_SIGN},
                                     {"ja_JP.UTF-8", SDK_NOTICE_SPELLED},
                                     {"ko_KR.UTF-8", SDK_NOTICE_SPELLED},
                                     {"zh_CN.UTF-8", SDK_NOTICE_SPELLED}}) {
    setenv("LC_ALL", locale, 1);
    EXPECT_EQ(Notice(plain), text) << locale;
  }
  // The driver's year replaces the built-in one in the variant chosen, once
  // per process: a later driver's year is not taken.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  NoticeYearDriver first;
  first.year.Initialize();
  // The qualified name turns off virtual dispatch, so the text goes straight to the standard class
  // and not through the gate's override.
  first.year.SDKTagAsciiC::SetAscii("1999");
  std::string expected = SDK_NOTICE_SIGN;
  // Four characters are exchanged for four, so the rest of the notice keeps its place. The
  // built-in year must occur in the text; if find failed, replace would throw.
  expected.replace(expected.find(SDK_NOTICE_YEAR), 4, "1999");
  EXPECT_EQ(Notice(first), expected);
  NoticeYearDriver later;
  later.year.Initialize();
  later.year.SDKTagAsciiC::SetAscii("2001");
  EXPECT_EQ(Notice(later), expected) << "the year is taken once per process";
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(Notice(later), SDK_NOTICE_SPELLED) << "only the variant chosen then";
  // A variable that was not set is removed again rather than set to an empty text, so later tests
  // find the environment as it was.
  if (old)
    setenv("LC_ALL", kept.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// The filter switch asks for the filter configuration dialog while no
// filter list is configured, except while settings are loaded.
struct FilterSwitchDriver : SDKDriverBaseC {
  struct DialogProbe : Named<SDKTagFilterConfigureDlgC> {
    using Named::Named;
    // Notes the requested value before passing it on, so a request is seen even though the tag
    // stores nothing for it.
    void UserSetLong(int32_t element, int32_t value) override {
      requests.push_back(value);
      Named::UserSetLong(element, value);
    }
    std::vector<int32_t> requests;
  };
  // The tags are declared further down but are built before this body runs, so m_Tags already
  // holds all three. Ids are read in a second loop, after every Initialize. The scope object ends
  // the bypass when the constructor returns.
  FilterSwitchDriver() {
    SDKBypassScopeC bypass(this);
    for (SDKTagEntryC& e : m_Tags) e.tag->Initialize();
    for (SDKTagEntryC& e : m_Tags) e.id = e.tag->GetTagId();
  }
  bool HasImageFilters() override { return true; }
  Named<SDKTagFilterEnabledC> enabled{this, "FilterEnabled"};
  Named<SDKTagFilterParametersC> parameters{this, "FilterParameters"};
  DialogProbe dialog{this, "FilterConfigureDlg"};
};

TEST(StandardChoices, TheFilterSwitchAndItsDialogRequest) {
  struct Case {
    const char* what;
    size_t parameters;  // length of the FilterParameters text
    bool bypass;
    int32_t value;
    int32_t stored;
    std::vector<int32_t> requests;
  } cases[] = {
      {"on without parameters asks for the dialog", 0, false, 1, 0, {1}},
      {"54 characters are still too few", 54, false, 1, 0, {1}},
      {"55 characters are a filter list", 55, false, 1, 1, {}},
      {"a settings file restored stores 1", 0, true, 1, 1, {}},
      {"off is always stored", 0, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    FilterSwitchDriver d;
    {
      SDKBypassScopeC bypass(&d);
      d.parameters.SetAscii(std::string(c.parameters, 'p').c_str());
      // The switch starts at the opposite of the value under test, so a refused change can be told
      // from a stored one. This setup runs under the bypass, so that turning it on with too short
      // a parameter text neither fails nor records a request.
      d.enabled.SetLong(0, 1 - c.value);
    }
    if (c.bypass) {
      SDKBypassScopeC bypass(&d);
      d.enabled.SetLong(0, c.value);
    } else {
      d.enabled.SetLong(0, c.value);
    }
    // A row that expects a request also expects the switch to stay at its starting value. For the
    // first row that is 1 - 1 = 0; for the last, with no request, the stored 0 replaces the
    // starting 1.
    const int32_t expected = c.requests.empty() ? c.stored : 1 - c.value;
    EXPECT_EQ(d.enabled.GetLong(0), expected) << c.what;
    EXPECT_EQ(d.dialog.requests, c.requests) << c.what;
    EXPECT_EQ(d.dialog.GetLong(0), 0) << c.what << ": the request stores nothing";
  }
  FilterSwitchDriver d;
  ChoiceSetOwner choice(d.dialog.GetChoice());
  ASSERT_EQ(choice->GetCount(), 2);
  EXPECT_EQ(choice->GetLongDefault(0), 0);
  EXPECT_FALSE(d.dialog.IsSaved());
  EXPECT_TRUE(d.enabled.IsSaved());
  EXPECT_EQ(d.dialog.HasConfigureDialog(), 1);
}

struct SingleValueDriver : SDKDriverBaseC {
  Named<SDKTagSoftwareFeaturesC> features{this, "SoftwareFeatures"};
  Named<SDKTagCopyrightYearC> year{this, "CopyrightYear"};
  Named<SDKTagConfigurationsC> configurations{this, "Configurations"};
  Named<SDKTagMoreSettingsC> more{this, "MoreSettings"};
  Named<SDKTagExtendedDialogC> extended{this, "ExtendedDialog"};
};

struct NoMoreDialogDriver : SingleValueDriver {
  // Answers kind 1 with an empty name and leaves other kinds to the kit. The empty name is what
  // says that there is no dialog; the return value 0 does not, as the kit returns 0 with a name
  // too.
  int32_t GetDialogName(int32_t kind, char* buffer, int32_t size, uint8_t* sheet, uint32_t* flags) override {
    if (kind != 1) return SingleValueDriver::GetDialogName(kind, buffer, size, sheet, flags);
    buffer[0] = '\0';
    return 0;
  }
};

// Checks what the single-value tags have in common, one choice that is also the default and is not
// saved, and returns that value for the caller to compare.
int32_t SingleLong(SDKTagBaseC& tag) {
  ChoiceSetOwner c(tag.GetChoice());
  EXPECT_EQ(c->GetCount(), 1) << tag.GetName();
  EXPECT_EQ(c->GetLong(0), c->GetLongDefault(0)) << tag.GetName();
  EXPECT_FALSE(tag.IsSaved()) << tag.GetName();
  return c->GetLong(0);
}

TEST(StandardChoices, SingleValuesOfTheDriver) {
  // Without the threshold, rotation with axis mode 1 gives 1 and filter flag 1 gives 2, so both
  // together give 3. Axis mode 2, filter flag 2, or axis mode 1 without rotation add nothing. Both
  // rows with the threshold give 3, even where rotation or filters are missing.
  const struct {
    uint8_t threshold, rotation;
    int32_t axis;
    uint32_t filters;
    int32_t features;
  } cases[] = {{1, 0, 0, 1, 3}, {1, 1, 1, 0, 3}, {0, 1, 1, 0, 1}, {0, 1, 2, 0, 0},
               {0, 0, 1, 1, 2}, {0, 1, 1, 1, 3}, {0, 0, 0, 2, 0}};
  for (const auto& c : cases) {
    SingleValueDriver d;
    d.m_bSoftwareThreshold = c.threshold;
    d.m_bRotationSupported = c.rotation;
    d.m_lAxisMode = c.axis;
    d.m_dwImageFilterFlags = c.filters;
    EXPECT_EQ(SingleLong(d.features), c.features) << int(c.threshold) << int(c.rotation) << c.axis << c.filters;
  }
  SingleValueDriver d;
  // The two tags are of different types, and the braced list needs one common type, hence the
  // casts to the base.
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&d.year), static_cast<SDKTagBaseC*>(&d.configurations)}) {
    ChoiceSetOwner c(tag->GetChoice());
    ASSERT_EQ(c->GetCount(), 1);
    EXPECT_STREQ(c->GetAscii(0), c->GetAsciiDefault());
    EXPECT_FALSE(tag->IsSaved());
  }
  ChoiceSetOwner year(d.year.GetChoice());
  EXPECT_STREQ(year->GetAscii(0), SDK_NOTICE_YEAR);
  ChoiceSetOwner configurations(d.configurations.GetChoice());
  EXPECT_STREQ(configurations->GetAscii(0), "Select Device") << "untranslated without a translation";
  // The more-settings dialog follows the driver's dialog name of kind 1,
  // which the kit gives only for a template of the driver's resources; the
  // extended dialog, the module's template (none in this program).
  d.more.Initialize();
  d.extended.Initialize();
  EXPECT_EQ(SingleLong(d.more), 0);
  EXPECT_EQ(SingleLong(d.extended), 0);
  NoMoreDialogDriver none;
  none.more.Initialize();
  EXPECT_EQ(SingleLong(none.more), 0);
}

// A driver whose resources are those of the test driver module, which holds
// the "EXTENDEDDIALOG" template.
struct ModuleResourcesDriver : SingleValueDriver {
  // The handle is borrowed: the driver does not free it, so the test must keep the module loaded
  // while the driver uses its resources.
  explicit ModuleResourcesDriver(HMODULE m) : module(m) {}
  HMODULE GetResourceInstance() override { return module; }
  HMODULE module;
};

TEST(StandardChoices, ExtendedDialogFollowsTheModulesTemplate) {
  HMODULE module = LoadLibraryA("sdktestdrv");
  ASSERT_NE(module, nullptr);
  // Makes sure the template is really there, so that a result of 0 below would point to the tag
  // and not to the module.
  ASSERT_NE(FindResourceExA(module, RT_DIALOG, "EXTENDEDDIALOG", 1033), nullptr);
  ModuleResourcesDriver with(module);
  with.extended.Initialize();
  EXPECT_EQ(SingleLong(with.extended), 1);
  // Initialize reads the module again: a driver without resources has none.
  with.module = nullptr;
  with.extended.Initialize();
  EXPECT_EQ(SingleLong(with.extended), 0);
  FreeLibrary(module);
}

// The kit names the more-settings dialog only when the driver's resources
// hold "MOREDIALOG"; MoreSettings follows.
TEST(StandardChoices, MoreSettingsFollowsTheModulesTemplate) {
  HMODULE module = LoadLibraryA("sdktestdrv");
  ASSERT_NE(module, nullptr);
  ASSERT_NE(FindResourceA(module, "MOREDIALOG", RT_DIALOG), nullptr);
  // The same steps run with the module and with no resources. The cast gives both list entries the
  // type HMODULE, which a bare nullptr does not have.
  for (HMODULE resources : {module, static_cast<HMODULE>(nullptr)}) {
    const bool holds = resources != nullptr;
    ModuleResourcesDriver d(resources);
    // The buffer starts as "?", so an empty name afterwards shows that the call wrote it and did
    // not just leave it alone.
    char name[64] = "?";
    uint8_t sheet = 1;
    uint32_t flags = 0;
    EXPECT_EQ(d.GetDialogName(1, name, sizeof name, &sheet, &flags), 0);
    EXPECT_STREQ(name, holds ? "MOREDIALOG" : "") << holds;
    d.more.Initialize();
    EXPECT_EQ(SingleLong(d.more), holds ? 1 : 0);
  }
  // The drivers of the loop are gone by now, so nothing still refers to the module when it is
  // released.
  FreeLibrary(module);
}

}  // namespace
