// The applicability, visibility and disabled rules of the scanner, image
// format and window tags, under states set through the fixture: capability
// bits, other tags' values, the dialog state and the bypass flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drvcore/replies.h"
#include "sdklib/stdtags.h"
#include "tagfixture.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

namespace {

// The marker has to stay outside every value a table may expect. Negative answers are real
// expectations here: DetectPageType reads -3, Brightness reports -3 and Binarization reads -1 or
// -2, so a small negative marker would silently turn those checks off.
constexpr int kAny = -1000;  // an answer the case does not check

// Image classes as SamplesPerPixel and BitsPerSample make them.
struct ImageClass {
  int32_t samples, bits;
};
// These three pairs are the image settings that the whole file works with. Apply writes the first
// number to SamplesPerPixel and the second to BitsPerSample, and ImageClassesOfTheFixture pins the
// classes 0, 1 and 2 that the driver derives from them.
constexpr ImageClass kBitonalImage{1, 1}, kGreyImage{1, 8}, kColourImage{3, 8};

// A scanner that crops automatically and aggressively: Cropping offers 0
// and 1 besides 2.
const std::vector<SDKCapBitC> kAutomaticCropping{SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive};

// The tables fill this with designated initialisers, which C++ accepts only in declaration order:
// a field moved here breaks the cases that name it together with its neighbours. A field left out
// takes its default, and for most fields Apply writes that default too. Tag values are different:
// a tag that neither values nor texts names keeps what an earlier case of the same test stored.
struct RuleState {
  // The pairs are written in list order, and that order matters because some setters change other
  // tags. IAEnable 2 sets the patch flags 6, 3 and 1, for example, so a case that wants PagePatch3
  // at 0 lists it after IAEnable. If one tag is listed twice, the later pair stands.
  std::vector<std::pair<const char*, int32_t>> values = {};  // set past the gates
  std::vector<SDKCapBitC> caps = {};
  ImageClass image = kBitonalImage;
  int32_t window = 0;
  bool dialog = false;
  bool bypass = false;
  bool help = true;
  // This decides whether UseProperties applies. While it is false, UseProperties reads 1 whatever
  // was stored, so a case that needs UseProperties 0 to count must set this field as well.
  bool simplifiedUI = false;
  // Written to the thin-thicken maximum word even when it is 0, so a case without a range has
  // none. ThicknessAmount is shown once this is not 0, and applies when the image is bitonal too.
  int32_t thinThickenMax = 0;
  std::vector<std::pair<const char*, const char*>> texts = {};  // set past the gates, after the values
  bool imprinterPage = false;
  bool stampTextPage = false;
  int32_t graphics = 0;  // the graphics the stamp-graphic manager holds
  // Handed to SetDialog together with dialog, also when dialog is false. Bit 0x2 is the one that
  // EnableArea and CanScanArea look at for their visibility.
  int32_t dialogFlags = 0;
  bool morePages = false;  // the page list was built for the more dialog
  // UIMode at the selected window, stored past its setter (whose resolution
  // step needs the scanner's resolutions) when not 0.
  int32_t uiMode = 0;
  std::vector<std::pair<int, uint32_t>> words = {};  // capability words set after the bits
};

// Cases are written by position, and a row may stop as soon as it has said enough, since the
// trailing checks default to not checked. A row ending in "1" checks applicability alone. A row
// that checks a text must still fill the value column, which is why text tags have kAny just
// before their string.
struct RuleTableCase {
  const char* what = "";
  const char* tag = "";
  RuleState state = {};
  int applies = kAny, shown = kAny, disabled = kAny;
  int32_t value = kAny;         // read through the gate
  // A null pointer leaves the text unchecked, while an empty string is a real expectation: it is
  // what ImprinterFormat, ImageAddressExample and StampGraphicFilename read while they do not
  // apply.
  const char* text = nullptr;  // a text tag's value, read through the gate
};

// Each case goes through the same steps: Apply writes a RuleState into the driver, then Check asks
// the tag whether it applies, is shown and is disabled, and reads its value. The driver lives for
// one whole test, because the test framework builds a new fixture for each TEST_F but not for each
// case. Cases of one table therefore share tag values, and a table has to set every tag its answer
// depends on.
class Rules : public DrvcoreTagFixture {
 protected:
  // The order of the steps carries the meaning: capabilities first, then tag values with the
  // bypass raised, then the selected window, and last the bypass and dialog state in which the
  // rules are to be asked. The dialog state changes only after the values, so the values of a case
  // are still written under the dialog state that the previous case left.
  void Apply(const RuleState& s) {
    // Clearing the record first keeps a capability of the previous case from leaking into this
    // one. It also means that a capability word set by hand must be set after Apply, as
    // SplitDocumentTags does with the minimum length.
    SetCapabilities(0);
    for (const SDKCapBitC& cap : s.caps) SetCapability(cap, true);
    SetCapabilityWord(SDKCap::kThinThickenAmountMaxWord, static_cast<uint32_t>(s.thinThickenMax));
    // These writes come before word 67 is computed below, so an entry for word 67 in the list
    // would be replaced.
    for (const auto& [word, value] : s.words) SetCapabilityWord(word, value);
    // The imprinter index mask as the session begin builds it: the printer
    // positions and the stamp.
    SetCapabilityWord(67, ((d._capabilitydata[0] >> 11) & 0xF) | (d.CanStamp() ? 0x10u : 0u));
    // Runs once the capability words are complete, because many tags have a number only while the
    // scanner reports the matching feature. Tags without a number are still found by name, so the
    // loops below can store values in them.
    d.FixupTagIds();
    // Through the gates with the bypass raised: a tag indexed by Window
    // takes the value for both sides, as its reads at Window 0 see it.
    SetBypass(true);
    // The window goes back to 0 before any value is written, since an earlier case may have left a
    // front or back window selected and an indexed tag would then take its value for that side
    // only.
    d.m_Window.SetLong(0, 0);
    // The image settings go in before the listed values so that a case can override them.
    // ColourAdjustmentModes depends on this: it writes UIMode, which sets an image class of its
    // own, and then lists SamplesPerPixel and BitsPerSample again.
    d.m_SamplesPerPixel.SetLong(0, s.image.samples);
    d.m_BitsPerSample.SetLong(0, s.image.bits);
    // The setters that run here are the tags' own, side effects included, since GetTagByName
    // returns the base class and SetLong is called through it. Cases that must avoid a setter's
    // side effects store the value after Apply with a qualified SDKTagLongC::SetLong call.
    for (const auto& [name, value] : s.values) {
      SDKTagBaseC* tag = d.GetTagByName(name);
      ASSERT_NE(tag, nullptr) << name;
      tag->SetLong(0, value);
    }
    // Texts follow the numbers because some of them act on numbers already stored. An IAFormat,
    // for instance, counts the levels whose widths are not 0, so it has to meet the widths in
    // place.
    for (const auto& [name, text] : s.texts) {
      SDKTagBaseC* tag = d.GetTagByName(name);
      ASSERT_NE(tag, nullptr) << name;
      tag->SetAscii(text);
    }
    // The window of the case is selected only now, with the bypass still raised, so the values
    // above were stored for both sides and the rules below are asked at the chosen window.
    d.m_Window.SetLong(0, s.window);
    if (s.uiMode != 0) d.m_UIMode.SDKTagLongC::SetLong(0, s.uiMode);
    // From here on the gates stand as the case wants them. With bypass false, a tag that does not
    // apply answers its disabled value instead of what was stored: LampTimeout holds 20 but reads
    // 0 while LampTimeoutEnable is 0.
    SetBypass(s.bypass);
    SetDialog(s.dialog, s.dialogFlags);
    SetMoreDialogPages(s.morePages ? 1 : 0);
    SetSimplifiedUI(s.simplifiedUI);
    d.m_Help.Enable(s.help);
    SetImprinterPageActive(s.imprinterPage);
    SetStampTextPageActive(s.stampTextPage);
    SetStampGraphicCount(s.graphics);
  }
  // then, when given, runs after the state of each case is applied (for
  // what the state's values cannot say, such as the whole of a list tag).
  void Check(const std::vector<RuleTableCase>& cases,
             const std::function<void(const RuleTableCase&)>& then = nullptr) {
    for (const RuleTableCase& c : cases) {
      SCOPED_TRACE(std::string(c.tag) + ": " + c.what);
      // Everything the hook and the checks below see comes from this call and from tag values left
      // by earlier cases of the table. Reordering cases is harmless only where each one sets the
      // tags it relies on.
      Apply(c.state);
      // Apply has already put the bypass back to the case's own setting, so a hook that stores
      // values past the gates must raise the bypass itself and lower it before the checks, as the
      // patch reader test does with a scope object.
      if (then) then(c);
      SDKTagBaseC* tag = d.GetTagByName(c.tag);
      ASSERT_NE(tag, nullptr);
      // The expectations are ints so that they can hold the marker as well as 0 and 1. Tables may
      // therefore pass a bool or an expression such as mode > 0 directly, which converts to 0 or
      // 1.
      if (c.applies != kAny) {
        EXPECT_EQ(tag->IsApplicable(), c.applies != 0);
      }
      if (c.shown != kAny) {
        EXPECT_EQ(tag->IsVisible(), c.shown != 0);
      }
      if (c.disabled != kAny) {
        EXPECT_EQ(tag->IsDisabled(), c.disabled != 0);
      }
      if (c.value != kAny) {
        EXPECT_EQ(tag->GetLong(0), c.value);
        // Not applying, the tag offers its disabled value as its only choice.
        if (!tag->IsApplicable() && !c.state.bypass) {
          ChoiceSetOwner choices(tag->GetChoice());
          ASSERT_EQ(choices->GetCount(), 1);
          EXPECT_EQ(choices->GetLong(0), c.value);
        }
      }
      if (c.text) {
        EXPECT_STREQ(tag->GetAscii(), c.text);
      }
    }
  }
  // The numbers that the tags named answer.
  void CheckNumbers(const std::vector<std::pair<const char*, uint16_t>>& numbers) {
    // The answer 0 means that the tag has no number in the current state and can be reached by
    // name only. The number is asked for at the moment of the check, so a test may change the
    // state between two calls.
    for (const auto& [name, number] : numbers) {
      SDKTagBaseC* tag = d.GetTagByName(name);
      ASSERT_NE(tag, nullptr) << name;
      EXPECT_EQ(tag->GetTagId(), number) << name;
    }
  }
};

// The rest of the file relies on these three answers. If the class derived from the sample
// settings changed, the many rules that need a bitonal or a colour image would fail, and this test
// shows the cause first.
TEST_F(Rules, ImageClassesOfTheFixture) {
  const std::pair<ImageClass, int32_t> classes[] = {{kBitonalImage, 0}, {kGreyImage, 1}, {kColourImage, 2}};
  for (const auto& [image, expected] : classes) {
    RuleState s;
    s.image = image;
    Apply(s);
    EXPECT_EQ(d.GetImageClass(), expected);
  }
}

TEST_F(Rules, ScannerFeederConnectionAndProfileTags) {
  const SDKCapBitC power = SDKCap::kPowerOffTimeoutEnabled, sleeve = SDKCap::kSleeveMultiDocLocateOff;
  // The carrier sheets a scanner takes: CarrierSheet offers their values.
  const SDKCapBitC front = SDKCap::kSleeveDocumentOneSidedFront, twoSided = SDKCap::kSleeveDocumentTwoSided,
                   folded = SDKCap::kSleeveDocumentFolded;
  // The rows keep the three questions apart. SleeveMUDL applies for the carrier sheets 1 and 3 but
  // not for 0 and 4, whereas it is shown only by the locate capability: the last of its rows
  // applies and is hidden. PowerOffTimeout always applies in these rows, is shown by the report,
  // and is disabled while its switch is 0.
  Check({
      {"no power-off report", "PowerOffTimeout", {}, 1, 0, kAny},
      {"no power-off report", "PowerOffTimeoutEnabled", {}, 1, 0, 0},
      {"power-off reported", "PowerOffTimeoutEnabled", {.caps = {power}}, 1, 1, 0},
      {"enabled 0", "PowerOffTimeout", {.values = {{"PowerOffTimeoutEnabled", 0}}, .caps = {power}}, 1, 1, 1},
      {"enabled 1", "PowerOffTimeout", {.values = {{"PowerOffTimeoutEnabled", 1}}, .caps = {power}}, 1, 1, 0},
      {"enable 0", "LampTimeout", {.values = {{"LampTimeout", 20}, {"LampTimeoutEnable", 0}}}, 0, 1, 0, 0},
      {"enable 1", "LampTimeout", {.values = {{"LampTimeout", 20}, {"LampTimeoutEnable", 1}}}, 1, 1, 0, 20},
      {"carrier sheet 0", "SleeveMUDL", {.values = {{"CarrierSheet", 0}}, .caps = {sleeve, front, twoSided, folded}}, 0, 1, 0},
      {"carrier sheet 1", "SleeveMUDL", {.values = {{"CarrierSheet", 1}}, .caps = {sleeve, front, twoSided, folded}}, 1, 1, 0},
      {"carrier sheet 3", "SleeveMUDL", {.values = {{"CarrierSheet", 3}}, .caps = {sleeve, front, twoSided, folded}}, 1, 1, 0},
      {"carrier sheet 4", "SleeveMUDL", {.values = {{"CarrierSheet", 4}}, .caps = {sleeve, front, twoSided, folded}}, 0, 1, 0},
      {"no sleeve locate report", "SleeveMUDL", {.values = {{"CarrierSheet", 1}}, .caps = {front}}, 1, 0, 0},
      {"help off", "ProfileHelpButton", {.help = false}, 1, 0, 0},
      {"help on", "ProfileHelpButton", {.help = true}, 1, 1, 0},
      {"window 1", "JamAction", {.window = 1}, kAny, kAny, 0},
      {"window 1", "MaxPages", {.window = 1}, kAny, kAny, 0},
      {"window 1", "MediaType", {.window = 1}, kAny, kAny, 0},
      {"window 1", "ScanType", {.window = 1}, kAny, kAny, 0},
      {"never applies", "ManualTimeout", {}, 0, kAny, kAny},
  });
  // PowerOffTimeout keeps its number; PowerOffTimeoutEnabled has one only
  // with the report.
  Apply({});
  EXPECT_EQ(d.m_PowerOffTimeout.GetTagId(), 1806);
  EXPECT_EQ(d.m_PowerOffTimeoutEnabled.GetTagId(), 0);
  // The same number is asked for again after a new state, which shows that it follows the report
  // in both directions and is not fixed when the driver is built.
  Apply({.caps = {power}});
  EXPECT_EQ(d.m_PowerOffTimeoutEnabled.GetTagId(), 1811);
}

// The kit disabled rule where a tag has no rule of its own: disabled while
// a window is selected, unless the tag is indexed by Window or never
// disabled.
TEST_F(Rules, TheKitDisabledRuleBesideTheColumns) {
  // JpegCustom is the witness that the kit's rule works: window 1 disables it and window 0 does
  // not. This is why so many rows in this file select window 1 and expect 0 in the disabled
  // column: at window 0 the kit's rule would answer 0 too, and the row would prove nothing about a
  // tag's own rule.
  Check({
      {"window 1", "JpegCustom", {.window = 1}, kAny, kAny, 1},
      {"window 0", "JpegCustom", {.window = 0}, kAny, kAny, 0},
      {"indexed by Window", "JpegQuantization", {.window = 1}, kAny, kAny, 0},
      {"never", "JamAction", {.window = 1}, kAny, kAny, 0},
  });
}

TEST_F(Rules, ImageFormatGeometryAndSideIndexTags) {
  const SDKCapBitC snap = SDKCap::kSnapToSize;
  // RedBrightness shows how applying and showing differ. It applies only with ColorBalanceMode 1
  // on a colour image, stays shown for mode 2 and for a grey image, and is hidden for mode 3.
  // SnapToSize needs two things to be shown, the capability and its switch, so its row with the
  // switch at 1 but no report expects it hidden.
  Check({
      {"bitonal", "JpegQuantization", {.image = kBitonalImage}, 0, kAny, kAny},
      {"grey", "JpegQuantization", {.image = kGreyImage}, 1, kAny, kAny},
      {"colour", "JpegQuantization", {.image = kColourImage}, 1, kAny, kAny},
      {"bitonal", "NoiseFilterType", {.values = {{"Binarization", 0}}, .image = kBitonalImage}, 1, kAny, kAny},
      // Binarization offers -2 to 1: a stored 2 reads as the default -2.
      {"bitonal, binarization 2", "NoiseFilterType", {.values = {{"Binarization", 2}}, .image = kBitonalImage}, 1,
       kAny, kAny},
      {"grey", "NoiseFilterType", {.image = kGreyImage}, 0, kAny, kAny},
      {"bitonal", "Polarity", {.image = kBitonalImage}, 1, kAny, 0},
      {"grey", "Polarity", {.image = kGreyImage, .window = 1}, 0, kAny, 0},
      {"balance 1, colour", "RedBrightness", {.values = {{"ColorBalanceMode", 1}}, .image = kColourImage}, 1, 1, kAny},
      {"balance 2, colour", "RedBrightness", {.values = {{"ColorBalanceMode", 2}}, .image = kColourImage}, 0, 1, kAny},
      {"balance 3, colour", "RedBrightness", {.values = {{"ColorBalanceMode", 3}}, .image = kColourImage}, 0, 0, kAny},
      {"balance 1, grey", "RedBrightness", {.values = {{"ColorBalanceMode", 1}}, .image = kGreyImage}, 0, 1, kAny},
      {"cropping 0", "PageSize", {.values = {{"Cropping", 0}}, .caps = kAutomaticCropping}, kAny, kAny, 1},
      {"cropping 1", "PageSize", {.values = {{"Cropping", 1}}, .caps = kAutomaticCropping}, kAny, kAny, 1},
      {"cropping 2", "PageSize", {.values = {{"Cropping", 2}}, .caps = kAutomaticCropping}, kAny, kAny, 0},
      {"quantization 2", "ShowCustomJpeg", {.values = {{"JpegQuantization", 2}}, .image = kGreyImage}, 1, kAny, kAny},
      {"quantization 0", "ShowCustomJpeg", {.values = {{"JpegQuantization", 0}}, .image = kGreyImage}, 0, kAny, kAny},
      {"8 bits", "SharpenImage", {.image = kGreyImage}, 1, kAny, kAny},
      {"1 bit", "SharpenImage", {.image = kBitonalImage}, 0, kAny, kAny},
      {"no report", "SnapToSizeEnabled", {}, 0, 0, 0},
      // Without the simplified UI, UseProperties does not apply and reads 1.
      {"reported", "SnapToSizeEnabled", {.caps = {snap}}, 1, 1, 0},
      {"reported, properties 0", "SnapToSizeEnabled",
       {.values = {{"UseProperties", 0}}, .caps = {snap}, .simplifiedUI = true}, 0, 1, 0},
      {"enabled", "SnapToSize", {.values = {{"SnapToSizeEnabled", 1}}, .caps = {snap}}, kAny, 1, 0},
      {"not enabled", "SnapToSize", {.values = {{"SnapToSizeEnabled", 0}}, .caps = {snap}}, kAny, 0, 0},
      {"no report", "SnapToSize", {.values = {{"SnapToSizeEnabled", 1}}}, kAny, 0, 0},
      {"window 1", "SideIndex", {.window = 1}, 1, kAny, 0, 0},
      {"auto rotation 0", "PageOrientation", {.values = {{"AutoRotation", 0}}}, 1, kAny, 0},
      // AutoRotation holds 1 on a scanner that rotates automatically.
      {"auto rotation 1", "PageOrientation",
       {.values = {{"AutoRotation", 1}}, .caps = {SDKCap::kImageRotateOrthogonalAuto}}, 0, kAny, 0},
  });
}

TEST_F(Rules, ImageWindowAndDriverOptionTags) {
  const SDKCapBitC black = SDKCap::kBackgroundBlack, white = SDKCap::kBackgroundWhite;
  // Window is disabled in a dialog, with two exceptions: the bypass, and ScanType 4, for which the
  // rear camera is reported so that the scan type can hold 4. WhiteBackground applies only when
  // the scanner reports both backgrounds; with black alone the stored 1 reads 0. Threshold stores
  // 90 in its Binarization -1 row and still reads 0, since it does not apply there.
  Check({
      {"dialog", "Window", {.dialog = true}, kAny, kAny, 1},
      {"dialog, bypass", "Window", {.dialog = true, .bypass = true}, kAny, kAny, 0},
      {"dialog, scan type 4", "Window", {.values = {{"ScanType", 4}}, .caps = {SDKCap::kCameraTypeRear}, .dialog = true}, kAny, kAny, 0},
      {"no dialog", "Window", {.dialog = false}, kAny, kAny, 0},
      {"both backgrounds", "WhiteBackground", {.caps = {black, white}}, 1, 1, 0},
      {"black only", "WhiteBackground", {.values = {{"WhiteBackground", 1}}, .caps = {black}}, 0, 0, 0, 0},
      {"white only", "WhiteBackground", {.caps = {white}}, 0, 0, 0},
      {"no range", "ThicknessAmount", {.image = kBitonalImage}, 0, 0, 0},
      {"range, bitonal", "ThicknessAmount", {.image = kBitonalImage, .thinThickenMax = 5}, 1, 1, 0},
      {"range, grey", "ThicknessAmount", {.image = kGreyImage, .thinThickenMax = 5}, 0, 1, 0},
      {"no simplified UI", "UseProperties", {.values = {{"UseProperties", 0}}}, 0, 0, 0, 1},
      {"simplified UI", "UseProperties", {.values = {{"UseProperties", 0}}, .simplifiedUI = true}, 1, 1, 0, 0},
      // The preset dialog's Image... and Scanner... buttons show with the
      // advanced pages, its Settings... button with the basic ones, which
      // only the simplified UI offers.
      {"no simplified UI", "AdvancedProperties", {.values = {{"UseProperties", 0}}}, kAny, 1, 0},
      {"simplified UI, advanced", "AdvancedProperties", {.values = {{"UseProperties", 1}}, .simplifiedUI = true}, kAny,
       1, 0},
      {"simplified UI, basic", "AdvancedProperties", {.values = {{"UseProperties", 0}}, .simplifiedUI = true}, kAny, 0,
       0},
      {"no simplified UI", "BasicProperties", {.values = {{"UseProperties", 0}}}, kAny, 0, 0},
      {"simplified UI, advanced", "BasicProperties", {.values = {{"UseProperties", 1}}, .simplifiedUI = true}, kAny, 0,
       0},
      {"simplified UI, basic", "BasicProperties", {.values = {{"UseProperties", 0}}, .simplifiedUI = true}, kAny, 1, 0},
      {"binarization 0", "Threshold", {.values = {{"Binarization", 0}}, .image = kBitonalImage}, 1, kAny, kAny},
      {"binarization 1", "Threshold", {.values = {{"Binarization", 1}}, .image = kBitonalImage}, 1, kAny, kAny},
      {"binarization -1", "Threshold", {.values = {{"Binarization", -1}, {"Threshold", 90}}, .image = kBitonalImage}, 0,
       kAny, kAny, 0},
      {"grey", "Threshold", {.values = {{"Binarization", 0}}, .image = kGreyImage}, 0, kAny, kAny},
      {"streak removal off", "StreakRemoval", {.values = {{"StreakRemovalOn", 0}}}, 0, kAny, 0},
      {"streak removal on", "StreakRemoval", {.values = {{"StreakRemovalOn", 1}}}, 1, kAny, 0},
      {"camera mode 0", "StreamList", {.values = {{"CameraMode", 0}}}, kAny, 1, 0},
      {"bits 1", "TextEnhancement", {.image = kBitonalImage}, 1, kAny, kAny},
      {"bits 8", "TextEnhancement", {.image = kGreyImage}, 0, kAny, kAny},
      {"always shown", "TurnOnLogging", {.window = 1}, kAny, 1, 0},
  });
  // XOverScanPixel answers 0/1 while Cropping is not 2.
  for (int32_t cropping : {0, 2}) {
    // Cropping can hold 0 only because the automatic capability is reported with it; value 2 is
    // offered without any report. Without the capabilities, both turns of the loop would test the
    // same state.
    Apply({.values = {{"Cropping", cropping}}, .caps = kAutomaticCropping});
    EXPECT_EQ(d.m_XOverScanPixel.IsApplicable(), cropping == 2);
    if (cropping != 2) {
      // The table reads whole numbers, so a rational tag is checked here by its two parts. The
      // disabled value is zero over one, a proper fraction whose denominator can still be divided
      // by.
      const SDKRatC value = d.m_XOverScanPixel.GetRational(0);
      EXPECT_EQ(value.num, 0);
      EXPECT_EQ(value.den, 1);
    }
  }
}

// --- Document index and image address -----------------------------------------

const SDKCapBitC kImageAddress = SDKCap::kIndexingImageAddress, kMultiplePage = SDKCap::kIndexingMultiplePage;
// A scanner that reports every mode IAEnable offers.
const std::vector<SDKCapBitC> kEveryIndexingMode = {kImageAddress, SDKCap::kIndexingSinglePage, kMultiplePage,
                                                    SDKCap::kIndexingBatesStamp};

// Document indexing without image address must leave every tag of the list without a number, while
// IAEnable and the two index counters keep theirs. The second state turns this round: with image
// address alone the listed tags get their numbers back.
TEST_F(Rules, ImageAddressNumbersNeedImageAddress) {
  const std::vector<const char*> gated = {
      "IACheckDigit",    "IAControl",        "IACounterLevel1",  "IACounterLevel2", "IACounterLevel3",
      "IACounterWidth1", "IACounterWidth2",  "IACounterWidth3",  "IADisplayFormat", "IAFormat",
      "IALevelToFollow1", "IALevelToFollow2", "IALevelToFollow3", "QorbBatchCount",  "ImprinterLevel"};
  Apply({.caps = {kMultiplePage}});
  for (const char* name : gated) CheckNumbers({{name, 0}});
  CheckNumbers({{"IAEnable", 6000}, {"IndexPageCounter", 6001}, {"IndexDocCounter", 6002}});
  Apply({.caps = {kImageAddress}});
  CheckNumbers({{"IACheckDigit", 5709}, {"IAControl", 5706}, {"IACounterLevel1", 1770}, {"IACounterLevel3", 1772},
                {"IACounterWidth2", 5665}, {"IADisplayFormat", 5696}, {"IAFormat", 5648}, {"IALevelToFollow3", 5682},
                {"QorbBatchCount", 5043}, {"ImprinterLevel", 5705}, {"IAEnable", 6000}});
}

TEST_F(Rules, IAEnableAppliesWithImageAddressOrDocumentIndexing) {
  // Either capability is enough to make the tag apply. The stored mode must also be one that the
  // reported capability offers, so each row pairs them: 4 with image address, 2 with multiple
  // sheets and 1 with single sheets. With neither, the stored 4 reads 0, but the tag is still
  // shown.
  Check({
      {"neither", "IAEnable", {.values = {{"IAEnable", 4}}}, 0, 1, 0, 0},
      {"image address", "IAEnable", {.values = {{"IAEnable", 4}}, .caps = {kImageAddress}}, 1, 1, 0, 4},
      {"multiple-sheet indexing", "IAEnable", {.values = {{"IAEnable", 2}}, .caps = {kMultiplePage}}, 1, 1, 0, 2},
      {"single-sheet indexing", "IAEnable", {.values = {{"IAEnable", 1}}, .caps = {SDKCap::kIndexingSinglePage}}, 1,
       kAny, kAny, 1},
      {"never disabled", "IAEnable", {.values = {{"IAEnable", 4}}, .caps = {kImageAddress}, .window = 1}, kAny, kAny,
       0},
  });
}

// The flag that the indexing rules read follows IAEnable's reads and
// writes: set for the modes 1 to 3, cleared for 0 and 4.
TEST_F(Rules, IAEnableKeepsItsIndexingFlag) {
  // Every mode has to be offered here, because a mode that is not among the choices would be read
  // back as another one and the flag would follow that instead.
  Apply({.caps = kEveryIndexingMode});
  // The order covers both directions: 3 to 4 clears the flag, 4 to 1 sets it again, and the last
  // step from 1 to 0 clears it once more. A flag that was only ever set, or only ever cleared,
  // would fail.
  for (int32_t mode : {0, 1, 2, 3, 4, 1, 0}) {
    d.m_IAEnable.SetLong(0, mode);
    EXPECT_EQ(d.m_IAEnable.IsIndexingActive(), mode >= 1 && mode <= 3) << mode;
  }
  // A read sets it from the value read.
  d.m_IAEnable.SDKTagLongC::SetLong(0, 3);  // the stored value, past the flag
  // The flag must be checked before the value is read, since the read on the next line is itself
  // what raises the flag. With the two swapped, the check would see true.
  EXPECT_FALSE(d.m_IAEnable.IsIndexingActive());
  EXPECT_EQ(d.m_IAEnable.GetValue(), 3);
  EXPECT_TRUE(d.m_IAEnable.IsIndexingActive());
}

TEST_F(Rules, ImageAddressModeZero) {
  // The widths, display format, preset and example hold values of their
  // own; with IAEnable 0 they answer their defaults, and through the widths
  // the levels and the levels to follow do not apply either.
  const RuleState off{.values = {{"IACounterWidth1", 5}, {"IACounterWidth2", 4}, {"IACounterWidth3", 3},
                                 {"IADisplayFormat", 2}, {"IAPreset", 3}, {"IACounterLevel1", 7},
                                 {"IALevelToFollow1", 2}, {"IALevelToFollow2", 1}, {"IAEnable", 0}},
                      .caps = {kImageAddress},
                      .texts = {{"ImageAddressExample", "A.1.2"}}};
  // The effect travels along a chain. Mode 0 makes the widths read 0, and a level whose width
  // reads 0 does not apply, so IACounterLevel1 reads 0 although 7 is stored. The levels to follow
  // break the pattern: they do not apply either, but their disabled value is their own stored
  // value, so 2 and 1 come back.
  Check({
      {"mode 0", "IACounterWidth1", off, 0, 0, 0, 0},
      {"mode 0", "IACounterWidth2", off, 0, 0, 0, 0},
      {"mode 0", "IACounterWidth3", off, 0, 0, 0, 0},
      {"mode 0", "IADisplayFormat", off, 0, 0, 0, 0},
      {"mode 0", "IAPreset", off, 0, 1, 0, 0},
      {"mode 0", "ImageAddressExample", off, 0, 1, 0, kAny, ""},
      {"mode 0", "IACounterLevel1", off, 0, 0, 0, 0},
      {"mode 0", "IACounterLevel2", off, 0, 0, 0, 0},
      {"mode 0", "IACounterLevel3", off, 0, 0, 0, 0},
      // The levels to follow keep answering their own value.
      {"mode 0", "IALevelToFollow1", off, 0, 0, 0, 2},
      {"mode 0", "IALevelToFollow2", off, 0, 0, 0, 1},
  });
  // The example's disabled value is a text, the empty one.
  EXPECT_STREQ(d.m_ImageAddressExample.GetDisabledValue(), "");
}

TEST_F(Rules, ImageAddressModeShowsTheImageAddressTags) {
  // The second width is 0 on purpose, so some levels apply and others do not. The tests that use
  // this state check visibility for the level and width tags and leave applicability open.
  auto mode = [](int32_t value, std::vector<SDKCapBitC> caps = {kImageAddress}) {
    return RuleState{.values = {{"IACounterWidth1", 5}, {"IACounterWidth2", 0}, {"IAEnable", value}},
                     .caps = std::move(caps)};
  };
  // The indexing state reports multiple sheets as well, because mode 2 must be among the choices
  // for the stored 2 to be read. Image address stays reported, so the mode alone hides the tags.
  const RuleState ia = mode(4), indexing = mode(2, {kImageAddress, kMultiplePage});
  std::vector<RuleTableCase> cases;
  for (const char* name : {"IACounterLevel1", "IACounterLevel2", "IACounterLevel3", "IACounterWidth1",
                           "IACounterWidth2", "IACounterWidth3", "IADisplayFormat", "IAFieldALevel", "IAFieldAWidth",
                           "IAFieldBLevel", "IAFieldBWidth", "IAFieldCLevel", "IAFieldCWidth", "IAFieldDLevel",
                           "IAFieldDWidth", "IALevelToFollow1", "IALevelToFollow2", "IALevelToFollow3"}) {
    cases.push_back({"image address", name, ia, kAny, 1, 0});
    cases.push_back({"indexing", name, indexing, kAny, 0, 0});
  }
  // The document-index tags are the opposite group: the mode that shows the address tags hides
  // these. Only visibility is asked, since applicability and the disabled state follow rules of
  // their own that other tests cover.
  for (const char* name : {"DocIndex1", "DocIndex7", "IndexDocCounter", "IndexModeMsg", "IndexPageCounter"}) {
    cases.push_back({"image address", name, ia, kAny, 0, kAny});
  }
  // IACheckDigit separates the two questions. Its capability decides whether it applies, so it
  // applies in mode 2 as well, but it is shown only when the mode is image address and the
  // capability is there.
  cases.insert(cases.end(), {
      {"image address", "IADisplayFormat", ia, 1, 1, 0},
      {"image address", "IAPreset", ia, 1, 1, 0},
      {"image address", "ImageAddressExample", ia, 1, 1, 0},
      {"no check digit", "IACheckDigit", ia, 0, 0, 0},
      {"check digit", "IACheckDigit", mode(4, {kImageAddress, SDKCap::kIaCheckDigit}), 1, 1, 0},
      {"check digit, indexing", "IACheckDigit", mode(2, {kImageAddress, SDKCap::kIaCheckDigit, kMultiplePage}), 1,
       0, 0},
      {"IA mode", "IAFormat", ia, 1, 1, 0},
      {"never disabled", "IAStartingStringA", {.caps = {kImageAddress}, .window = 1}, kAny, kAny, 0},
      {"never disabled", "IAPatchList", {.caps = {kImageAddress}, .window = 1}, kAny, kAny, 0},
  });
  Check(cases);
}

TEST_F(Rules, CounterLevelsFollowTheirWidths) {
  // The format counts the levels whose widths are not 0 (a level the format
  // counts has a width of at least 1).
  auto widths = [](int32_t w1, int32_t w2, int32_t w3) {
    // The index into this list is a sum of bits: 1 for the first width, 2 for the second and 4 for
    // the third. Widths 5, 0, 5 give 4 + 1 = 5, which picks the format with levels 3 and 1; widths
    // 5, 4, 0 give 2 + 1 = 3, the one with levels 2 and 1. The order of the eight strings must not
    // change.
    static const char* const kFormats[] = {"Address",         "Address%1L",      "Address%2L",
                                           "Address%2L%1L",   "Address%3L",      "Address%3L%1L",
                                           "Address%3L%2L",   "Address%3L%2L%1L"};
    return RuleState{.values = {{"IAEnable", 4}, {"IACounterWidth1", w1}, {"IACounterWidth2", w2},
                                {"IACounterWidth3", w3}, {"IACounterLevel1", 7}, {"IALevelToFollow1", 3}},
                     .caps = {kImageAddress},
                     .texts = {{"IAFormat", kFormats[(w3 ? 4 : 0) | (w2 ? 2 : 0) | (w1 ? 1 : 0)]}}};
  };
  // IALevelToFollow1 holds 3 in all of these states. It reads 3 with widths 5, 4, 4, since level 3
  // is counted, and 1 with widths 5, 4, 0, since 3 is then no choice. With widths 0, 4, 0 it does
  // not apply and answers its stored 3 again. A level instead reads 0 when its own width is 0,
  // whatever it holds.
  Check({
      {"widths 5 5", "IACounterLevel3", widths(5, 5, 5), 1, 1, 0},
      {"third width 0", "IACounterLevel3", widths(5, 5, 0), 0, 1, 0, 0},
      // Without the second width the third does not apply and reads 0,
      // whatever it holds.
      {"second width 0", "IACounterWidth3", widths(5, 0, 5), 0, 1, 0, 0},
      {"second width 0", "IACounterLevel3", widths(5, 0, 5), 0, 1, 0, 0},
      {"second width 0", "IALevelToFollow3", widths(5, 0, 5), 0, 1, 0},
      {"widths 5 5", "IALevelToFollow3", widths(5, 5, 5), 1, 1, 0},
      {"second width 4", "IACounterLevel2", widths(5, 4, 0), 1, 1, 0},
      {"first width 0", "IACounterLevel1", widths(0, 4, 0), 0, 1, 0, 0},
      {"first width 0", "IALevelToFollow1", widths(0, 4, 0), 0, 1, 0, 3},
      {"first width 5", "IACounterLevel1", widths(5, 4, 0), 1, 1, 0, 7},
      {"first width 5", "IALevelToFollow1", widths(5, 4, 4), 1, 1, 0, 3},
      // Level 3 is not counted: the level to follow is the first offered.
      {"first width 5, third 0", "IALevelToFollow1", widths(5, 4, 0), 1, 1, 0, 1},
  });
}

TEST_F(Rules, IndexPageCounterOnlyForMultipleSheets) {
  std::vector<RuleTableCase> cases;
  for (int32_t mode = 0; mode <= 4; ++mode) {
    // One condition drives all four expectations: in mode 2 the counter applies, is shown, is
    // enabled and reads the stored 12, and in the other modes each of these turns round and it
    // reads 0.
    const bool multiple = mode == 2;
    cases.push_back({"mode", "IndexPageCounter",
                     {.values = {{"IndexPageCounter", 12}, {"IAEnable", mode}}, .caps = {kImageAddress, kMultiplePage}},
                     multiple, multiple, !multiple, multiple ? 12 : 0});
  }
  Check(cases);
}

TEST_F(Rules, IndexTagsFollowTheIndexingFlag) {
  // The mode is written last, so the print switch and the patch flag are already in place when
  // IAEnable is set. Modes 1 and 3 are used for the patch rows because mode 2 changes some patch
  // flags itself.
  auto indexing = [](int32_t mode, int32_t printOnPatch, int32_t pagePatch3) {
    return RuleState{.values = {{"PrintOnPatch", printOnPatch}, {"PagePatch3", pagePatch3}, {"IAEnable", mode}},
                     .caps = kEveryIndexingMode};
  };
  // DocIndex3 is hidden in one combination while indexing is active: its own patch flag is set and
  // no index is printed on the patch sheet. DocIndex2 stays shown with PagePatch3 set, which
  // proves that each index looks at the flag with its own digit. Outside indexing DocIndex3 still
  // applies but is hidden, whereas IndexDocCounter stops applying too.
  Check({
      {"indexing, no print on patch, patch 3 set", "DocIndex3", indexing(1, 0, 1), 1, 0, 0},
      {"indexing, no print on patch, patch 3 0", "DocIndex3", indexing(1, 0, 0), 1, 1, 0},
      {"indexing, print on patch, patch 3 set", "DocIndex3", indexing(3, 1, 1), 1, 1, 0},
      {"indexing, patch 3 set", "DocIndex2", indexing(1, 0, 1), 1, 1, 0},
      {"no indexing", "DocIndex3", indexing(0, 1, 0), 1, 0, 0},
      {"image address", "DocIndex3", indexing(4, 1, 0), 1, 0, 0},
      {"window 1", "DocIndex3", {.values = {{"IAEnable", 1}}, .caps = kEveryIndexingMode, .window = 1}, kAny, kAny, 0},
      {"indexing", "IndexDocCounter", indexing(2, 0, 0), 1, 1, 0},
      {"no indexing", "IndexDocCounter", indexing(0, 0, 0), 0, 0, 0, 0},
      {"image address", "IndexDocCounter", indexing(4, 0, 0), 0, 0, 0, 0},
      {"mode 1", "IndexModeMsg", indexing(1, 0, 0), 1, 1, 0},
      {"mode 3", "IndexModeMsg", indexing(3, 0, 0), 1, 1, 0},
      {"mode 0", "IndexModeMsg", indexing(0, 0, 0), 0, 0, 0},
      {"mode 4", "IndexModeMsg", indexing(4, 0, 0), 0, 0, 0},
  });
}

// --- Imprinter and stamp offsets -------------------------------------------------

const SDKCapBitC kImprinterBit = SDKCap::kImprinter, kPrintOnImageBit = SDKCap::kPrintOnImage,
                 kStampBit = SDKCap::kStamp;

// The printing switches, after ImprinterIndex 0 (the imprinter tags' cell).
std::vector<std::pair<const char*, int32_t>> Printing(int32_t enable, int32_t front = 0, int32_t rear = 0) {
  // The index comes first because the switch after it is stored for the selected printer. The two
  // print-on-image switches take part in the same question as ImprinterEnable: rules that ask
  // whether anything prints accept any of the three.
  return {{"ImprinterIndex", 0}, {"ImprinterEnable", enable}, {"PrintOnImageFront", front},
          {"PrintOnImageRear", rear}};
}
std::vector<std::pair<const char*, int32_t>> Printing(int32_t enable,
                                                      std::vector<std::pair<const char*, int32_t>> more) {
  // The extra pairs go behind the three switches, so a value is stored in the state that the case
  // tests. This overload leaves both print-on-image switches at 0; a case that needs one of them
  // calls the overload with three numbers.
  std::vector<std::pair<const char*, int32_t>> values = Printing(enable);
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

// Three groups of tags are told apart by their numbers. Printing or a stamp gives most imprinter
// tags a number, ImprinterFont and ImpType need printing, and ImprinterXOffset gets one from the
// stamp but not from printing on the image.
TEST_F(Rules, ImprinterNumbersFollowPrintAndStamp) {
  const std::vector<const char*> printOrStamp = {"ImprinterCounterDigits", "ImprinterDateFormat", "ImprinterEnable",
                                                 "ImprinterLeadingZeroes", "ImprinterOrientation",
                                                 "ImprinterStringTag", "ImprinterTimeFormat", "ImprinterYOffset"};
  // Neither print nor stamp.
  Apply({});
  for (const char* name : printOrStamp) CheckNumbers({{name, 0}});
  CheckNumbers({{"ImprinterFont", 0}, {"ImpSide", 0}, {"ImpType", 0}, {"ImpVersion", 5872}, {"ImprinterXOffset", 0},
                {"ImprinterDateDelim", 0}});
  // The help identifier 0x152C, which is 5420, is answered here although the tag has no number in
  // this state. Help therefore keeps working on a control whose tag the scanner does not support.
  EXPECT_EQ(d.m_ImprinterCounterDigits.GetHelpId(), 0x152Cu);
  // Stamps only.
  Apply({.caps = {kStampBit}});
  CheckNumbers({{"ImprinterXOffset", 5052}, {"ImprinterFont", 0}, {"ImprinterEnable", 4204}, {"ImpSide", 0},
                {"ImprinterDateDelim", 0}});
  // Prints on the image only.
  Apply({.caps = {kPrintOnImageBit}});
  CheckNumbers({{"ImprinterXOffset", 0}, {"ImprinterFont", 4200}, {"ImprinterYOffset", 1413}, {"ImpType", 1142},
                {"ImprinterDateDelim", 0}});
}

TEST_F(Rules, ImprinterTagsFollowPrinting) {
  const std::vector<SDKCapBitC> imprinter = {kImprinterBit};
  // Printing counts as on when ImprinterEnable or one of the image switches reads 1. An image
  // switch reads 1 only with the print-on-image capability, so the row with the front switch set
  // on a plain imprinter expects ImpCounterIncrement not to apply. In the offset rows, 127 tenths
  // of a millimetre are 12.7 mm or half an inch, and so 600 pixels at 1200 to the inch.
  Check({
      {"printing off", "ImprinterDateDelim", {.values = Printing(0, {{"ImprinterDateDelim", 3}}), .caps = imprinter},
       0, 1, 0, 0},
      {"printing on", "ImprinterDateDelim", {.values = Printing(1, {{"ImprinterDateDelim", 3}}), .caps = imprinter},
       1, 1, 0, 3},
      {"printing off", "ImprinterDateFormat", {.values = Printing(0), .caps = imprinter}, 0, kAny, 0, 2},
      {"printing off", "ImprinterTimeFormat", {.values = Printing(0), .caps = imprinter}, 0, kAny, 0, 0},
      {"printing off", "ImprinterExample", {.values = Printing(0), .caps = imprinter}, 0, kAny, 0, kAny, ""},
      {"printing off", "ImprinterFormat", {.values = Printing(0), .caps = imprinter}, 0, kAny, 0, kAny, ""},
      {"printing on", "ImprinterFormat", {.values = Printing(1), .caps = imprinter}, 1, kAny, 0},
      {"printing off", "ImpCounterIncrement", {.values = Printing(0), .caps = imprinter}, 0, kAny, 0},
      {"front on image", "ImpCounterIncrement", {.values = Printing(0, 1, 0), .caps = {kPrintOnImageBit}}, 1, kAny,
       0},
      {"front without print on image", "ImpCounterIncrement", {.values = Printing(0, 1, 0), .caps = imprinter}, 0,
       kAny, 0},
      {"rear on image", "ImprinterLeadingZeroes", {.values = Printing(0, 0, 1), .caps = {kPrintOnImageBit}}, 1, kAny,
       0},
      {"printing off", "ImprinterLeadingZeroes", {.values = Printing(0), .caps = imprinter}, 0, kAny, 1, 0},
      {"printing off", "ImprinterFont", {.values = Printing(0), .caps = imprinter}, 1, kAny, 1},
      {"printing on", "ImprinterFont", {.values = Printing(1), .caps = imprinter}, 1, kAny, 0},
      {"printing off", "ImprinterOrientation", {.values = Printing(0), .caps = imprinter}, 1, kAny, 1},
      {"printing on", "ImprinterOrientation", {.values = Printing(1), .caps = imprinter}, 1, kAny, 0},
      // While printing is off ImpCounterReset reads 0, so the reset value
      // does not apply either.
      {"printing off", "ImpCounterReset", {.values = Printing(0, {{"ImpCounterReset", 1}}), .caps = imprinter}, 0,
       kAny, 0, 0},
      {"printing off", "ImpCounterResetValue",
       {.values = Printing(0, {{"ImpCounterReset", 1}, {"ImpCounterResetValue", 9}}), .caps = imprinter}, 0, kAny, 0,
       0},
      // The scanner resets the counter on a transfer patch (ImpCounterReset 1).
      {"printing on, reset", "ImpCounterResetValue",
       {.values = Printing(1, {{"ImpCounterReset", 1}, {"ImpCounterResetValue", 9}}),
        .caps = {kImprinterBit, SDKCap::kPrinterIndexResetPatchTransfer}},
       1, kAny, 0, 9},
      {"printing on, no reset", "ImpCounterResetValue",
       {.values = Printing(1, {{"ImpCounterReset", 0}, {"ImpCounterResetValue", 9}}), .caps = imprinter}, 0, kAny, 0,
       0},
      // The offset is a view of ImprinterYOffsetPixel in tenths of a
      // millimetre: 127 is 600 pixels, which read back as 127.
      {"enable 0", "ImprinterYOffset", {.values = Printing(0, {{"ImprinterYOffset", 127}}), .caps = imprinter}, 0,
       kAny, 1, 0},
      {"enable 1", "ImprinterYOffset", {.values = Printing(1, {{"ImprinterYOffset", 127}}), .caps = imprinter}, 1,
       kAny, 0, 127},
      {"enable 0", "ImprinterYOffsetInch", {.values = Printing(0), .caps = imprinter}, 0, kAny, 0},
      {"enable 1", "ImprinterYOffsetInch", {.values = Printing(1), .caps = imprinter}, 1, kAny, 0},
      {"window 1", "ImprinterYOffsetPixel", {.values = Printing(0), .caps = imprinter, .window = 1}, kAny, kAny, 0},
      {"window 1", "ImprinterXOffset", {.values = Printing(0), .caps = imprinter, .window = 1}, kAny, kAny, 0},
      {"window 1", "ImprinterStringTag", {.values = Printing(0), .caps = imprinter, .window = 1}, kAny, kAny, 0},
      {"window 1", "ImprinterHelpButton", {.values = Printing(0), .caps = imprinter, .window = 1}, kAny, kAny, 0},
      {"stamp", "DigitalStampXOffsetInch", {.caps = {kStampBit}}, 1, kAny, 0},
      {"no stamp", "DigitalStampXOffsetPixel", {.values = {{"DigitalStampXOffsetPixel", 30}}, .caps = imprinter}, 0,
       kAny, 0, 0},
  });
  // ImprinterYOffsetInch reads 0/1 while it does not apply.
  Apply({.values = Printing(0, {{"ImprinterYOffsetInch", 2}}), .caps = imprinter});
  // The stored 2 must not come through: a rational tag that does not apply answers zero over one,
  // and both parts are compared because the table's value column holds whole numbers only.
  const SDKRatC inch = d.m_ImprinterYOffsetInch.GetRational(0);
  EXPECT_EQ(inch.num, 0);
  EXPECT_EQ(inch.den, 1);
}

// The printer a scanner reports: the imprinter before imaging on the front.
const std::vector<SDKCapBitC> kFrontImprinter = {kImprinterBit, SDKCap::kPrinterPreImageFront};

// A format tag is disabled while its mask has the bit of ImprinterMethod's
// value (0 while a printer is selected, 1 while the stamp is);
// ImprinterCounterDigits ignores its mask.
TEST_F(Rules, TheMethodMaskDisablesTheFormatTags) {
  // Each row pairs a printer set-up with one mask bit. The method picks the bit that counts, so a
  // printer with method 0 answers to mask 1 and the stamp with method 1 to mask 2. The rows with
  // other bits, up to bit 31, show that the rest of the mask is ignored.
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> caps;
    int32_t method;  // what ImprinterMethod reads with ImprinterIndex 0
    int bit;
    bool disabled;
  } const cases[] = {
      {"printer, bit 0", kFrontImprinter, 0, 0, true},  {"printer, bit 1", kFrontImprinter, 0, 1, false},
      {"stamp, bit 1", {kStampBit}, 1, 1, true},        {"stamp, bit 0", {kStampBit}, 1, 0, false},
      {"stamp, bit 3", {kStampBit}, 1, 3, false},       {"printer, bit 31", kFrontImprinter, 0, 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Apply({.values = Printing(1), .caps = c.caps});
    // The whole case rests on this value. Were the method different from what the row says, the
    // expected bit would be the wrong one and the checks below would report a misleading failure,
    // so the test stops here.
    ASSERT_EQ(d.m_ImprinterMethod.GetValue(), c.method);
    // The shift is done on an unsigned one because the table goes up to bit 31, which a signed int
    // cannot hold as a positive value.
    d.m_ImprinterDateFormat.m_DisabledMask.Assign(1u << c.bit);
    d.m_ImprinterTimeFormat.m_DisabledMask.Assign(1u << c.bit);
    d.m_ImprinterDateDelim.m_DisabledMask.Assign(1u << c.bit);
    d.m_ImprinterCounterDigits.m_DisabledMask.Assign(1u << c.bit);
    EXPECT_EQ(d.m_ImprinterDateFormat.IsDisabled(), c.disabled);
    EXPECT_EQ(d.m_ImprinterTimeFormat.IsDisabled(), c.disabled);
    EXPECT_EQ(d.m_ImprinterDateDelim.IsDisabled(), c.disabled);
    EXPECT_FALSE(d.m_ImprinterCounterDigits.IsDisabled());
    // Only the mask changes between this check and the one above, so a tag that was disabled and
    // is now enabled shows that the mask alone was the reason. The other masks are written again
    // at the start of the next case.
    d.m_ImprinterDateFormat.m_DisabledMask.Assign(0);
    EXPECT_FALSE(d.m_ImprinterDateFormat.IsDisabled());
  }
  // With printing off the counter digits are disabled, whatever the mask.
  Apply({.values = Printing(0), .caps = kFrontImprinter});
  // The mask is emptied first, so the disabled answer below can come only from printing being off.
  d.m_ImprinterCounterDigits.m_DisabledMask.Assign(0);
  EXPECT_TRUE(d.m_ImprinterCounterDigits.IsDisabled());
}

TEST_F(Rules, ImprinterEnableShownByThePageItIsOn) {
  // The active page chooses which capability is asked. On the imprinter page the tag is shown with
  // an imprinter, on the stamp text page with a stamp, and with no page open it is shown even if
  // the scanner reports nothing. With both pages active the imprinter page wins, so an imprinter
  // alone is enough.
  Check({
      {"imprinter page, imprinter", "ImprinterEnable", {.caps = {kImprinterBit}, .imprinterPage = true}, kAny, 1, 0},
      {"imprinter page, stamp only", "ImprinterEnable", {.caps = {kStampBit}, .imprinterPage = true}, kAny, 0, 0},
      // The imprinter page is asked first.
      {"both pages, imprinter", "ImprinterEnable",
       {.caps = {kImprinterBit}, .imprinterPage = true, .stampTextPage = true}, kAny, 1, kAny},
      {"stamp text page, stamp", "ImprinterEnable", {.caps = {kStampBit}, .stampTextPage = true}, kAny, 1, kAny},
      {"stamp text page, imprinter only", "ImprinterEnable", {.caps = {kImprinterBit}, .stampTextPage = true}, kAny,
       0, kAny},
      {"no page, nothing reported", "ImprinterEnable", {}, kAny, 1, kAny},
      {"window 1", "ImprinterEnable", {.caps = {kImprinterBit}, .window = 1}, kAny, kAny, 0},
  });
}

// The selected printer gives the method: the stamp 1, a paper printer 0.
TEST_F(Rules, ImprinterIndexByMethod) {
  auto index = [](int32_t i, std::vector<SDKCapBitC> caps) {
    return RuleState{.values = {{"ImprinterIndex", i}}, .caps = std::move(caps)};
  };
  const std::vector<SDKCapBitC> imprinterAndStamp = {kImprinterBit, SDKCap::kPrinterPreImageFront, kStampBit};
  // With a printer and a stamp the printers take the first places and the stamp the next, so the
  // stamp is index 1 there but index 0 when it is alone. A scanner that prints on the image only
  // has no printer to select: the tag does not apply and the stored 1 reads 0.
  Check({
      {"the stamp of a printer and a stamp", "ImprinterIndex", index(1, imprinterAndStamp), 1, kAny, kAny, 1},
      {"the printer of a printer and a stamp", "ImprinterIndex", index(0, imprinterAndStamp), 1, kAny, kAny, 0},
      {"the stamp alone", "ImprinterIndex", index(0, {kStampBit}), 1, kAny, kAny, 0},
      {"a printer, no stamp", "ImprinterIndex", index(0, kFrontImprinter), 1, kAny, kAny, 0},
      {"print on image alone", "ImprinterIndex", index(1, {kPrintOnImageBit}), 0, kAny, kAny, 0},
      // The kit disabled rule stands.
      {"window 1", "ImprinterIndex", {.values = {{"ImprinterIndex", 0}}, .window = 1}, kAny, kAny, 1},
  });
}

TEST_F(Rules, ImprinterLevelWithImageAddressAndPrinting) {
  // The mode first: switching it turns the imprinter on or off with the
  // imprinter text, and the printing switches follow. A format written
  // outside a dialog switches the image address on, so the indexing mode
  // keeps the format it has.
  auto level = [](int32_t mode, const char* format, std::vector<std::pair<const char*, int32_t>> printing,
                  std::vector<SDKCapBitC> caps = {kImageAddress, kImprinterBit}) {
    // The mode is put in front of the printing switches here so that callers can go on using
    // Printing unchanged. Behind them, it would overwrite the switches that the case has just set.
    printing.insert(printing.begin(), {"IAEnable", mode});
    RuleState s{.values = std::move(printing), .caps = std::move(caps)};
    // A null format writes no text at all, which the indexing row needs: writing any format
    // outside a dialog would switch its mode to image address.
    if (format) s.texts = {{"IAFormat", format}};
    return s;
  };
  // Three conditions must meet for the tag to apply: the image-address mode, a format, and
  // something that prints. The stamp-only row applies but is hidden, so showing asks for more than
  // applying does.
  Check({
      {"image address, format, imprinter on", "ImprinterLevel", level(4, "%L1", Printing(1)), 1, 1, 0},
      {"printing off", "ImprinterLevel", level(4, "%L1", Printing(0)), 0, 1, 0, 0},
      {"indexing", "ImprinterLevel", level(2, nullptr, Printing(1), {kImageAddress, kMultiplePage, kImprinterBit}),
       0, 0, 0, 0},
      {"rear on image", "ImprinterLevel",
       level(4, "%L1", Printing(0, 0, 1), {kImageAddress, kPrintOnImageBit}), 1, 1, 0},
      {"stamp only", "ImprinterLevel", level(4, "%L1", Printing(1), {kImageAddress, kStampBit}), 1, 0, 0},
      {"window 1", "ImprinterLevel", {.caps = {kImageAddress}, .window = 1}, kAny, kAny, 0},
  });
  // The format cleared on the page of a dialog (outside a dialog the empty
  // format would switch the image address off).
  Apply(level(4, "%L1", Printing(1)));
  // The dialog is opened only after Apply, with the format already stored, and the empty text is
  // then written through the page's field. The two assertions that follow make sure that the
  // format is empty while the mode is still 4; otherwise the mode could be what stops the tag from
  // applying.
  SetDialog(true);
  d.m_UIAFormat = "";
  ASSERT_STREQ(d.m_IAFormat.GetValue(), "");
  ASSERT_EQ(d.m_IAEnable.GetValue(), 4);
  EXPECT_FALSE(d.m_ImprinterLevel.IsApplicable()) << "empty format";
  EXPECT_TRUE(d.m_ImprinterLevel.IsVisible()) << "empty format";
  EXPECT_EQ(d.m_ImprinterLevel.GetLong(0), 0) << "empty format";
  // Closes the dialog that was opened by hand above, so that nothing after this point runs under
  // dialog rules.
  SetDialog(false);
}

TEST_F(Rules, GraphicSelectedWhileADialogHasAGraphic) {
  auto graphic = [](bool dialog, int32_t graphics) {
    return RuleState{.values = {{"StampGraphic", 1}},
                     .caps = {kStampBit},
                     .dialog = dialog,
                     .texts = {{"StampGraphicFilename", "graphic1.png"}},
                     .graphics = graphics};
  };
  // The graphic is switched on and named in all three rows, so what differs is only the dialog and
  // the number of graphics held. Both are needed: an open dialog without a graphic and a graphic
  // without a dialog each leave the tag not applying.
  Check({
      {"dialog, graphic", "GraphicSelected", graphic(true, 1), 1, kAny, 0},
      {"no dialog", "GraphicSelected", graphic(false, 1), 0, kAny, 0},
      {"dialog, no graphics loaded", "GraphicSelected", graphic(true, 0), 0, kAny, 0},
  });
}

// --- Print on image --------------------------------------------------------------

TEST_F(Rules, PrintOnImageTags) {
  const std::vector<SDKCapBitC> onImage = {kPrintOnImageBit};
  // The inch positions look at the two image switches alone: with ImprinterEnable 1 and both
  // switches 0 they are disabled, because paper printing has no place on the image.
  // PrinterFontResize accepts any of the three switches, so an imprinter alone enables it.
  Check({
      {"no support", "PrintOnImageFront", {.values = Printing(0, 1, 1), .caps = {kImprinterBit}}, 0, 0, 0, 0},
      {"no support", "PrintOnImageRear", {.values = Printing(0, 1, 1), .caps = {kImprinterBit}}, 0, 0, 0, 0},
      {"support", "PrintOnImageFront", {.values = Printing(0, 1, 0), .caps = onImage}, 1, 1, 0, 1},
      {"support", "PrintOnImageRear", {.values = Printing(0, 0, 1), .caps = onImage}, 1, 1, 0, 1},
      {"both 0", "PrintOnImageLeftInch", {.values = Printing(1, 0, 0), .caps = onImage}, kAny, kAny, 1},
      {"both 0", "PrintOnImageTopInch", {.values = Printing(1, 0, 0), .caps = onImage}, kAny, kAny, 1},
      {"front", "PrintOnImageLeftInch", {.values = Printing(0, 1, 0), .caps = onImage}, kAny, kAny, 0},
      {"rear", "PrintOnImageTopInch", {.values = Printing(0, 0, 1), .caps = onImage}, kAny, kAny, 0},
      // Without support the switches read 0 through their gates.
      {"no support, both set", "PrintOnImageTopInch", {.values = Printing(0, 1, 1), .caps = {kImprinterBit}}, kAny,
       kAny, 1},
      {"both 0, window 1", "PrintOnImageLeft", {.values = Printing(0), .caps = onImage, .window = 1}, kAny, kAny, 0},
      {"both 0, window 1", "PrintOnImageTop", {.values = Printing(0), .caps = onImage, .window = 1}, kAny, kAny, 0},
      {"imprinter alone", "PrinterFontResize", {.values = Printing(1), .caps = {kImprinterBit}}, 1, kAny, 0},
      {"printing off", "PrinterFontResize", {.values = Printing(0, {{"PrinterFontResize", 1}}), .caps = onImage}, 0,
       kAny, 1, 0},
      {"front on image", "PrinterFontResize", {.values = Printing(0, 1, 0), .caps = onImage}, 1, kAny, 0},
      {"window 1", "SequentialCounter", {.window = 1}, 1, kAny, 0},
      {"window 1", "SequentialCounterStr", {.window = 1}, 1, kAny, 0},
  });
  // Both tags apply in the states above, so a read through the gate would not show what they
  // answer when they do not. The disabled values are therefore asked for directly.
  EXPECT_EQ(d.m_SequentialCounter.GetDisabledValue(), 1);
  EXPECT_STREQ(d.m_SequentialCounterStr.GetDisabledValue(), "");
}

// No operation sets a bit in the masks of the print-on-image switches, so
// they stay enabled whatever the method.
TEST_F(Rules, PrintOnImageFrontIsNeverMasked) {
  // Method 0 (print on image alone) and 1 (with the stamp, which is then
  // the selected printer).
  for (const std::vector<SDKCapBitC>& caps : {std::vector<SDKCapBitC>{kPrintOnImageBit},
                                              std::vector<SDKCapBitC>{kPrintOnImageBit, kStampBit}}) {
    Apply({.values = Printing(0), .caps = caps});
    const int32_t method = d.m_ImprinterMethod.GetValue();
    // The method follows from the capabilities: the set with two entries includes the stamp and
    // gives 1, the other gives 0. Checking it here shows that the loop has covered both mask bits.
    EXPECT_EQ(method, caps.size() == 2 ? 1 : 0);
    EXPECT_FALSE(d.m_PrintOnImageFront.IsDisabled()) << method;
    EXPECT_FALSE(d.m_PrintOnImageRear.IsDisabled()) << method;
  }
  // A bit set by hand is honoured at the method's bit.
  Apply({.values = Printing(0), .caps = {kPrintOnImageBit, kStampBit}});
  // Bit 1 matches method 1 of the stamp state just applied. The rear switch stays enabled, so each
  // of the two tags has a mask of its own.
  d.m_PrintOnImageFront.m_DisabledMask.Assign(1u << 1);
  EXPECT_TRUE(d.m_PrintOnImageFront.IsDisabled());
  EXPECT_FALSE(d.m_PrintOnImageRear.IsDisabled());
  d.m_PrintOnImageFront.m_DisabledMask.Assign(0);
}

// --- Digital stamp ---------------------------------------------------------------

TEST_F(Rules, StampNumbersNeedStampOrPrinting) {
  const std::vector<std::pair<const char*, uint16_t>> stamp = {
      {"StampBorder", 1844},      {"StampBorderColor", 1839}, {"StampBorderThickness", 1831},
      {"StampFirstPage", 1837},   {"StampGraphic", 1823},     {"StampGraphicAlignment", 1822},
      {"StampGraphicFilename", 1821}, {"StampLayoutSide", 1830}, {"StampOpacity", 1838},
      {"StampText", 1829},        {"StampTextColor", 1828},   {"StampTextSize", 1841}};
  const std::vector<std::pair<const char*, uint16_t>> dateTime = {
      {"StampSpecificDateActive", 1833}, {"StampSpecificDate", 1834}, {"StampSpecificTimeActive", 1835},
      {"StampSpecificTime", 1836}};
  // The list of stamp tags needs the stamp itself, but the specific date and time tags are used by
  // printed text as well. That is why there are two lists, and why the second one is checked again
  // for each way of printing below.
  Apply({.caps = {kStampBit}});
  CheckNumbers(stamp);
  CheckNumbers(dateTime);
  CheckNumbers({{"StampGraphicEnabled", 0}, {"StampOrientation", 0}, {"StampProperties", 0}});
  // Without stamp support: the date and time tags keep their numbers while
  // the scanner prints, on paper or on the image.
  for (const SDKCapBitC& print : {kImprinterBit, kPrintOnImageBit}) {
    Apply({.caps = {print}});
    for (const auto& tag : stamp) CheckNumbers({{tag.first, 0}});
    CheckNumbers(dateTime);
  }
  Apply({});
  for (const auto& tag : dateTime) CheckNumbers({{tag.first, 0}});
}

TEST_F(Rules, StampGraphicTags) {
  auto graphic = [](int32_t on, std::vector<SDKCapBitC> caps, int32_t graphics) {
    return RuleState{.values = {{"StampGraphic", on}},
                     .caps = std::move(caps),
                     .texts = {{"StampGraphicFilename", "graphic1.png"}},
                     .graphics = graphics};
  };
  // The graphic tags ask for different things. All of them need the stamp, the alignment also
  // needs the graphic switch, and the file name needs the switch and at least one loaded graphic.
  // StampGraphicEnabled still applies with no graphic loaded, and the file name reads as empty
  // text whenever it does not apply.
  Check({
      {"no stamp", "StampGraphic", graphic(1, {kImprinterBit}, 1), 0, kAny, 0, 0},
      {"no stamp", "StampGraphicAlignment", graphic(1, {kImprinterBit}, 1), 0, kAny, 0},
      {"no stamp", "StampGraphicEnabled", graphic(1, {kImprinterBit}, 1), 0, kAny, 0},
      {"no stamp", "StampGraphicFilename", graphic(1, {kImprinterBit}, 1), 0, kAny, 0, kAny, ""},
      {"stamp, graphic on", "StampGraphic", graphic(1, {kStampBit}, 1), 1, kAny, 0, 1},
      {"stamp, graphic on", "StampGraphicAlignment", graphic(1, {kStampBit}, 1), 1, kAny, 0},
      {"stamp, graphic on", "StampGraphicEnabled", graphic(1, {kStampBit}, 0), 1, kAny, 0},
      {"stamp, graphic on", "StampGraphicFilename", graphic(1, {kStampBit}, 2), 1, kAny, 0, kAny, "graphic1.png"},
      {"no graphics loaded", "StampGraphicFilename", graphic(1, {kStampBit}, 0), 0, kAny, 0, kAny, ""},
      {"graphic off", "StampGraphicFilename", graphic(0, {kStampBit}, 1), 0, kAny, 0, kAny, ""},
      {"graphic off", "StampGraphicAlignment", graphic(0, {kStampBit}, 1), 0, kAny, 0},
  });
}

// A driver without a stamp-graphic manager (before its start-up made one)
// has no graphics.
TEST_F(Rules, NoStampGraphicsWithoutAManager) {
  Apply({.values = {{"StampGraphic", 1}}, .caps = {kStampBit}, .graphics = 1});
  // Checked first so that the later false can be put down to the manager alone: capability, switch
  // and graphic are in place at this point.
  EXPECT_TRUE(d.m_StampGraphicFilename.IsApplicable());
  // A shared pointer that has been moved from is null by the rules of the standard library, so the
  // driver is really without a manager from here on while the object itself stays alive in this
  // local variable.
  std::shared_ptr<StampGraphicManager> manager = std::move(d.m_pStampGraphics);
  EXPECT_FALSE(d.HasStampGraphics());
  EXPECT_FALSE(d.m_StampGraphicFilename.IsApplicable());
  // Hands the manager back, so that the driver leaves the test with the object it came with.
  d.m_pStampGraphics = std::move(manager);
}

TEST_F(Rules, StampTextAndBorderTags) {
  const std::vector<SDKCapBitC> stamp = {kStampBit};
  auto active = [](int32_t enable, int32_t date, int32_t time) {
    return Printing(enable, {{"StampSpecificDateActive", date}, {"StampSpecificTimeActive", time}});
  };
  // The date and time fields have two conditions, printing and a switch of their own, and each row
  // breaks just one of them. The two switches themselves, the text colour and the text size depend
  // on printing alone. Printing on the rear of the image counts too, provided that the capability
  // for it is reported.
  Check({
      {"border 0", "StampBorderColor", {.values = {{"StampBorder", 0}}, .caps = stamp}, kAny, kAny, 1},
      {"border 0", "StampBorderThickness", {.values = {{"StampBorder", 0}}, .caps = stamp}, kAny, kAny, 1},
      {"border 1", "StampBorderColor", {.values = {{"StampBorder", 1}}, .caps = stamp}, kAny, kAny, 0},
      {"border 1", "StampBorderThickness", {.values = {{"StampBorder", 1}}, .caps = stamp}, kAny, kAny, 0},
      {"window 1", "StampBorder", {.caps = stamp, .window = 1}, kAny, kAny, 0},
      {"window 1", "StampOpacity", {.caps = stamp, .window = 1}, kAny, kAny, 0},
      {"stamp", "StampText", {.caps = stamp}, 1, 1, 0},
      {"no stamp", "StampText", {.values = {{"StampText", 1}}, .caps = {kImprinterBit}}, 0, 0, 0, 0},
      {"stamp", "StampProperties", {.caps = stamp}, kAny, 1, 0},
      {"no stamp", "StampProperties", {.caps = {kImprinterBit}}, kAny, 0, 0},
      {"properties 0", "StampProperties", {.values = {{"UseProperties", 0}}, .caps = stamp, .simplifiedUI = true},
       kAny, 0, 0},
      // All three printing switches at 0.
      {"printing off", "StampSpecificDate", {.values = active(0, 1, 1), .caps = stamp}, kAny, kAny, 1},
      {"printing off", "StampSpecificDateActive", {.values = active(0, 1, 1), .caps = stamp}, kAny, kAny, 1},
      {"printing off", "StampSpecificTime", {.values = active(0, 1, 1), .caps = stamp}, kAny, kAny, 1},
      {"printing off", "StampSpecificTimeActive", {.values = active(0, 1, 1), .caps = stamp}, kAny, kAny, 1},
      {"printing off", "StampTextColor", {.values = active(0, 1, 1), .caps = stamp}, kAny, kAny, 1},
      {"printing off", "StampTextSize", {.values = active(0, 1, 1), .caps = stamp}, kAny, kAny, 1},
      {"printing on", "StampSpecificDate", {.values = active(1, 1, 0), .caps = stamp}, kAny, kAny, 0},
      {"printing on, date off", "StampSpecificDate", {.values = active(1, 0, 1), .caps = stamp}, kAny, kAny, 1},
      {"printing on", "StampSpecificTime", {.values = active(1, 0, 1), .caps = stamp}, kAny, kAny, 0},
      {"printing on, time off", "StampSpecificTime", {.values = active(1, 1, 0), .caps = stamp}, kAny, kAny, 1},
      {"printing on", "StampSpecificDateActive", {.values = active(1, 0, 0), .caps = stamp}, kAny, kAny, 0},
      {"rear on image", "StampSpecificDateActive",
       {.values = {{"ImprinterIndex", 0}, {"ImprinterEnable", 0}, {"PrintOnImageFront", 0}, {"PrintOnImageRear", 1}},
        .caps = {kStampBit, kPrintOnImageBit}},
       kAny, kAny, 0},
      {"printing on", "StampSpecificTimeActive", {.values = active(1, 0, 0), .caps = stamp}, kAny, kAny, 0},
      {"printing on", "StampTextColor", {.values = active(1, 0, 0), .caps = stamp}, kAny, kAny, 0},
      {"printing on", "StampTextSize", {.values = active(1, 0, 0), .caps = stamp}, kAny, kAny, 0},
  });
}

// --- Image edge and merge ---------------------------------------------------------

// A scanner whose edge fill offers every mode: automatic cropping with
// deskewing, and the four sides' ranges (0 to 12.21 in across, 0 to 400 in
// along, in steps of 1/100 in).
std::vector<std::pair<int, uint32_t>> EdgeFillRangeWords() {
  std::vector<std::pair<int, uint32_t>> words;
  // Each side takes three words in a row: smallest, largest and step. The unit is 1/1200 inch, so
  // 14652 is 12.21 inches, 480000 is 400 inches and a step of 12 is 1/100 inch. The groups
  // starting at words 21 and 27 get the across limit, and those at 24 and 30 the along limit.
  for (int word : {21, 24, 27, 30}) {
    words.push_back({word, 0});
    words.push_back({word + 1, word == 21 || word == 27 ? 14652u : 480000u});
    words.push_back({word + 2, 12});
  }
  return words;
}

TEST_F(Rules, EdgeFillModesAgainstTheSidesAndTheFrame) {
  const char* sides[] = {"ImageEdgeFillBottom", "ImageEdgeFillLeft", "ImageEdgeFillRight", "ImageEdgeFillTop"};
  struct Mode {
    int32_t fill;
    // The three columns do not move together, which is the reason for a table: mode 3 lets the
    // sides apply like modes 1 and 2, yet it hides the frame, and only mode 0 disables the frame.
    bool sidesApply, frameShown, frameDisabled;
  } const modes[] = {{0, false, false, true}, {1, true, true, false}, {2, true, true, false}, {3, true, false, false}};
  std::vector<RuleTableCase> cases;
  for (const Mode& m : modes) {
    // The fill mode is written last, after cropping and deskewing have made every mode available
    // and after the four widths are stored.
    RuleState s{.values = {{"Cropping", 0}, {"AutoDeskew", 1}, {"ImageEdgeFillBottom", 5}, {"ImageEdgeFillLeft", 6},
                           {"ImageEdgeFillRight", 7}, {"ImageEdgeFillTop", 8}, {"ImageEdgeFill", m.fill}},
                .caps = {SDKCap::kCroppingAutomatic},
                .window = 1,
                .words = EdgeFillRangeWords()};
    // The widths 5 to 8 do not lie on the step of 12, so what an applying side reads is left open
    // here. A side that does not apply must read 0. The last check of this test uses 24, two whole
    // steps, to compare an exact value.
    for (const char* side : sides) cases.push_back({"fill mode", side, s, m.sidesApply, 1, 0, m.sidesApply ? kAny : 0});
    cases.push_back({"fill mode", "ImageEdgeFrame", s, 1, m.frameShown, m.frameDisabled});
    cases.push_back({"fill mode", "ImageEdgeFill", s, 1, 1, 0, m.fill});
  }
  Check(cases);
  // Applying, a side reads its own value.
  // (a width on the range's step, which a read keeps as it is).
  Apply({.values = {{"ImageEdgeFillTop", 24}, {"ImageEdgeFill", 1}}, .words = EdgeFillRangeWords()});
  EXPECT_EQ(d.m_ImageEdgeFillTop.GetValue(), 24);
}

TEST_F(Rules, ImageMergeNeedsAPlainScanOfOneWindowASide) {
  OfferEveryScanType();
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> values;  // over a plain scan
    // The mode numbers are related: 264 is the grey mode and 776 the colour mode, and adding
    // 0x40000, which is 262144, gives 262408 and 262920, the same modes with automatic detection.
    // Detection is what stops the merge, since plain grey and plain colour both allow it.
    int32_t uiMode;
    bool applies;
  } const cases[] = {
      {"plain scan", {}, 776, true},
      {"scan type 0", {{"ScanType", 0}}, 776, true},
      // 1 (transparencies) is never offered: both sides and the back stand for
      // the other scan types.
      {"scan type 4", {{"ScanType", 4}}, 776, false},
      {"scan type 6", {{"ScanType", 6}}, 776, false},
      {"scan type 2", {{"ScanType", 2}}, 776, false},
      {"grey", {}, 264, true},
      {"grey detection", {}, 262408, false},
      {"colour detection", {}, 262920, false},
      {"two front windows", {{"WindowCountFront", 2}}, 776, false},
      {"two back windows", {{"WindowCountBack", 2}}, 776, false},
      {"two front windows, detection", {{"WindowCountFront", 2}}, 262920, false},
      {"patch toggling", {{"TogglePatch", 1}}, 776, false},
      {"carrier sheet 4", {{"CarrierSheet", 4}}, 776, false},
      {"carrier sheet 1", {{"CarrierSheet", 1}}, 776, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ScanType 3, one window a side, no patch toggling, no carrier sheet.
    std::vector<std::pair<const char*, int32_t>> values = {{"ImageMerge", 2},      {"ScanType", 3},
                                                           {"WindowCountFront", 1}, {"WindowCountBack", 1},
                                                           {"TogglePatch", 0},     {"CarrierSheet", 0}};
    // The case's pairs are appended to a complete plain scan, so a pair for the same tag is
    // written second and wins. The row with ScanType 4 first stores 3 and then 4. Each case thus
    // differs from a scan that can be merged in one respect only.
    values.insert(values.end(), c.values.begin(), c.values.end());
    // Window 1 (the front main image), whose UIMode offers every mode.
    // The flatbed and the rear camera offer every scan type; the carrier
    // sheets offer theirs.
    Apply({.values = values,
           .caps = {SDKCap::kPatchToggleSameSide, SDKCap::kSleeveDocumentNone, SDKCap::kPaperSourceFlatbed,
                    SDKCap::kCameraTypeRear, SDKCap::kSleeveDocumentOneSidedFront, SDKCap::kSleeveDocumentFolded},
           .window = 1});
    // The stored mode (its setter's mode and resolution steps left out).
    d.m_UIMode.SDKTagLongC::SetLong(0, c.uiMode);
    // Makes sure that the stored mode is one the window offers. Were it not, the read would answer
    // another mode and the expectation below would be judged against the wrong state.
    ASSERT_EQ(d.m_UIMode.GetValue(), c.uiMode);
    EXPECT_EQ(d.m_ImageMerge.IsApplicable(), c.applies);
    // The stored 2 stays in place in every case, so the 0 read in the refused ones comes from the
    // gate. The tag remains shown even then.
    EXPECT_EQ(d.m_ImageMerge.GetValue(), c.applies ? 2 : 0);
    EXPECT_TRUE(d.m_ImageMerge.IsVisible());
  }
  Apply({.window = 1});
  EXPECT_FALSE(d.m_ImageMerge.IsDisabled());
}

// --- Document indexing and patch codes ---------------------------------------------

TEST_F(Rules, IndexingModesAgainstThePageIndexAndPatchTags) {
  const std::vector<SDKCapBitC> indexing = {kImageAddress, SDKCap::kIndexingSinglePage, kMultiplePage,
                                            SDKCap::kIndexingBatesStamp};
  std::vector<RuleTableCase> cases;
  for (int32_t mode = 0; mode <= 4; ++mode) {
    // Window 1 is selected so that a 0 in the disabled column says something, as the kit's rule
    // would disable the tag there. PrintOnPatch is stored as 1 before the mode, so that its value
    // can be seen to read 0 in mode 0.
    const RuleState s{.values = {{"PrintOnPatch", 1}, {"IAEnable", mode}}, .caps = indexing, .window = 1};
    for (const char* name : {"PageIndex1", "PageIndex2", "PageIndex3", "PageIndex4", "PageIndex5", "PageIndex6",
                             "PageIndex7"}) {
      // The three groups overlap only in part: the page indexes are shown in modes 1 and 2, the
      // page patches in 1 to 3, PrintOnPatch in 2 and 3, and NewJob in 3 alone. All but
      // PrintOnPatch apply in every mode, so for them the mode affects visibility and nothing
      // else.
      cases.push_back({"mode", name, s, 1, mode == 1 || mode == 2, 0});
    }
    for (const char* name : {"PagePatch1", "PagePatch2", "PagePatch3", "PagePatch4", "PagePatch5", "PagePatch6",
                             "PagePatch7"}) {
      cases.push_back({"mode", name, s, 1, mode >= 1 && mode <= 3, 0});
    }
    cases.push_back({"mode", "PrintOnPatch", s, mode > 0, mode == 2 || mode == 3, 0, mode > 0 ? 1 : 0});
    cases.push_back({"mode", "NewJob", s, 1, mode == 3, 0});
  }
  // In multiple-sheet mode a page index is hidden while its patch is set
  // and no index is printed on the patch sheet.
  // The mode first: the multiple-sheet mode sets the patch flags 6, 3 and 1.
  auto patch3 = [&](int32_t mode, int32_t pagePatch3, int32_t printOnPatch) {
    return RuleState{.values = {{"IAEnable", mode}, {"PagePatch3", pagePatch3}, {"PrintOnPatch", printOnPatch}},
                     .caps = indexing};
  };
  // PageIndex3 disappears in just one combination: multiple sheets, its patch flag set, and no
  // printing on the patch sheet. Each of the following rows changes one of these conditions, or
  // asks about the neighbouring index, and expects the field to be shown again.
  cases.insert(cases.end(), {
      {"multiple sheets, patch 3 set", "PageIndex3", patch3(2, 1, 0), kAny, 0, kAny},
      {"multiple sheets, patch 3 set", "PageIndex2", patch3(2, 1, 0), kAny, 1, kAny},
      {"multiple sheets, patch 3 set, print on patch", "PageIndex3", patch3(2, 1, 1), kAny, 1, kAny},
      {"multiple sheets, patch 3 0", "PageIndex3", patch3(2, 0, 0), kAny, 1, kAny},
      {"single sheets, patch 3 set", "PageIndex3", patch3(1, 1, 0), kAny, 1, kAny},
      // PrintOnPatch applies, hidden, in the image-address mode.
      {"image address", "PrintOnPatch", patch3(4, 0, 1), 1, 0, 0, 1},
  });
  Check(cases);
}

TEST_F(Rules, PatchReadersApplyWithPatchCodesAndShowInImageAddressMode) {
  // UIPatchCode reads whether the bar-code list of a scanner that reads bar
  // codes holds a patch type: the list is emptied after the mode (whose
  // image address may add patch types) and given patch type 24 for the
  // patch codes.
  auto readers = [](int32_t mode, int32_t patchCode) {
    return RuleState{.values = {{"IAEnable", mode}, {"PatchReader1", 1}, {"BarCodeType", patchCode}},
                     .caps = {kImageAddress, kMultiplePage, SDKCap::kBarcodes},
                     .window = 1};
  };
  std::vector<RuleTableCase> cases;
  for (const char* name : {"PatchReader1", "PatchReader2", "PatchReader3", "PatchReader4"}) {
    // The mode and the patch codes answer different questions. Patch codes in the list make the
    // readers apply in any mode, and mode 4 shows them whether they apply or not, so the second
    // row is shown but reads 0.
    cases.push_back({"image address, patch codes", name, readers(4, 24), 1, 1, 0});
    cases.push_back({"image address, no patch codes", name, readers(4, 0), 0, 1, 0, 0});
    cases.push_back({"indexing, patch codes", name, readers(2, 24), 1, 0, 0});
    cases.push_back({"no indexing", name, readers(0, 24), 1, 0, 0});
  }
  Check(cases, [this](const RuleTableCase&) {
    // The list holds the first cell as the state set it, and nothing else.
    SDKBypassScopeC bypass(&d);
    // The first cell is read before the list is reset, since the reset would take the value of the
    // case with it. It is then written back as the only entry, so whether a patch type is present
    // depends on the case alone.
    const int32_t first = d.m_BarCodeType.UserGetLong(0);
    d.m_BarCodeType.SetDefault();
    d.m_BarCodeType.SetLong(0, first);
  });
}

TEST_F(Rules, EachPatchTypeByItsOwnBit) {
  const std::pair<const char*, SDKCapBitC> types[] = {
      {"Patch10", SDKCap::kPatchType10}, {"Patch11", SDKCap::kPatchType11}, {"Patch12", SDKCap::kPatchType12},
      {"Patch13", SDKCap::kPatchType13}, {"Patch14", SDKCap::kPatchType14}, {"Patch15", SDKCap::kPatchType15}};
  std::vector<RuleTableCase> cases;
  for (const auto& [name, bit] : types) {
    // Every one of the six tags is tried against a scanner that reports type 12 only. Five of them
    // must refuse the stored 2 and read 0, which would not happen if two types shared a bit.
    const RuleState only12{.values = {{name, 2}}, .caps = {SDKCap::kPatchType12}, .window = 1};
    const bool is12 = std::string(name) == "Patch12";
    cases.push_back({"only type 12 reported", name, only12, is12, is12, 0, is12 ? 2 : 0});
    cases.push_back({"its own type reported", name, {.values = {{name, 3}}, .caps = {bit}}, 1, 1, 0, 3});
  }
  Check(cases);
  // The sorting value of a type sets the same bit as the dual-stacking
  // capability: a reply reporting only sortpatchtype patchtype12 shows Patch12.
  EXPECT_EQ(SDKCap::kPatchType12.word, 66);
  EXPECT_EQ(SDKCap::kPatchType12.bit, 16);
}

TEST_F(Rules, PatchNumbersFollowImageAddressAndPatchToggle) {
  // The three states separate two sources of numbers: image address gives PatchReader and the
  // transfer definition theirs, patch toggling gives PatchCodeBell its own, and neither reaches
  // over to the other group.
  Apply({});
  CheckNumbers({{"PatchReader", 0}, {"PatchCodeTransferDefinition", 0}, {"PatchCodeBell", 0}});
  Apply({.caps = {kImageAddress}});
  CheckNumbers({{"PatchReader", 4928}, {"PatchCodeTransferDefinition", 5050}, {"PatchCodeBell", 0}});
  Apply({.caps = {SDKCap::kPatchToggleBothSides}});
  CheckNumbers({{"PatchReader", 0}, {"PatchCodeTransferDefinition", 0}, {"PatchCodeBell", 5715}});
  // The patch settings are never greyed, whichever window is selected.
  std::vector<RuleTableCase> cases;
  for (const char* name : {"PatchCode1", "PatchCode2", "PatchCode3", "PatchCode4", "PatchCode6", "PatchCodeBell",
                           "PatchCode", "PatchCodeT", "PatchCodeTransferDefinition", "PatchList", "PatchTLevel2",
                           "PatchTLevel3"}) {
    cases.push_back({"window 1", name, {.caps = {kImageAddress}, .window = 1}, 1, 1, 0});
  }
  Check(cases);
}

// A list view standing in for a sorting page's rule list.
class RuleListWindow {
 public:
  RuleListWindow() {
    // Registers the list view class. Without this the creation of the list below would fail, and
    // the test checks for that with its assertions on Get.
    InitCommonControls();
    m_hParent = CreateWindowExA(0, "STATIC", "Sorting", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    m_hList = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 380, 200, m_hParent,
                              nullptr, nullptr, nullptr);
  }
  // Destroying the parent is enough, since Windows destroys child windows along with it.
  ~RuleListWindow() { DestroyWindow(m_hParent); }
  HWND Get() const { return m_hList; }
  // Rows until the list holds count.
  void Fill(int32_t count) {
    // Rows are only added, never removed, so the counts asked for must not go down during a test.
    // Each new row gets the current count as its index, which puts it at the end.
    while (SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0) < count) {
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));
      // The structure has a plain char pointer because it is also used to receive text. For an
      // insertion the control only reads the string, so the cast does not lead to a write.
      item.pszText = const_cast<char*>("rule");
      SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
  }

 private:
  HWND m_hParent = nullptr;
  HWND m_hList = nullptr;
};

TEST_F(Rules, AddButtonsStopAtTheRuleLimits) {
  RuleListWindow sizes, patches;
  ASSERT_NE(sizes.Get(), nullptr);
  ASSERT_NE(patches.Get(), nullptr);
  // Each page's switch on, so that its rule list applies.
  struct Case {
    const char* tag;
    const char* pageSwitch;
    // A pointer to a driver member lets one loop serve both buttons, although each page keeps its
    // list in a field of its own.
    HWND SDK_DRIVERC::*list;
    RuleListWindow* window;
    int32_t limit;
  } const buttons[] = {{"GeneralRuleAddButtonEnabled", "SortingSizeOn", &SDK_DRIVERC::m_hSizeRuleList, &sizes, 2},
                       {"PatchRuleAddButtonEnabled", "SortingPatchOn", &SDK_DRIVERC::m_hPatchRuleList, &patches, 8}};
  for (const Case& c : buttons) {
    SCOPED_TRACE(c.tag);
    Apply({.values = {{c.tag, 1}, {c.pageSwitch, 1}}, .window = 1});
    SDKTagBaseC* tag = d.GetTagByName(c.tag);
    ASSERT_NE(tag, nullptr);
    EXPECT_FALSE(tag->IsDisabled());
    // No page open: no rules.
    EXPECT_TRUE(tag->IsApplicable());
    EXPECT_EQ(tag->GetLong(0), 1);
    d.*c.list = c.window->Get();
    // The loop includes the limit itself. For sizes it goes through 0, 1 and 2 rows, and the
    // button applies for 0 and 1; for patches it applies up to 7 and stops at 8. The stored 1
    // reads 0 as soon as the list is full.
    for (int32_t rows = 0; rows <= c.limit; ++rows) {
      c.window->Fill(rows);
      EXPECT_EQ(tag->IsApplicable(), rows < c.limit) << rows;
      EXPECT_EQ(tag->GetLong(0), rows < c.limit ? 1 : 0) << rows;
    }
    // The driver's field is cleared while the window still exists. This keeps a handle of this
    // test from outliving its window, and shows that a closed page counts as having no rules.
    d.*c.list = nullptr;
    EXPECT_TRUE(tag->IsApplicable());
  }
}

// --- Bar codes and batch codes -------------------------------------------------------

const char* const kSymbologies[] = {"Barcode128",   "Barcode25", "Barcode39",  "BarcodeCodabar", "BarcodeEan13",
                                    "BarcodeEan8",  "BarcodePDF417", "BarcodeQR", "BarcodeUpcA", "BarcodeUpcE"};

TEST_F(Rules, BarCodesFollowTheBarCodeBitAndBarcodeEnabled) {
  auto barcodes = [](bool reported, int32_t enabled, int32_t area) {
    std::vector<SDKCapBitC> caps;
    if (reported) caps.push_back(SDKCap::kBarcodes);
    std::vector<std::pair<const char*, int32_t>> values = {{"BarcodeEnabled", enabled}, {"BCArea", area}};
    // Every symbology is stored as 1, so the 0 read in the refused cases can be told from a value
    // that was never set.
    for (const char* name : kSymbologies) values.emplace_back(name, 1);
    return RuleState{.values = values, .caps = caps, .window = 1};
  };
  // Without the bar-code bit BarcodeEnabled reads 0, and BCArea with it.
  const RuleState none = barcodes(false, 1, 1), off = barcodes(true, 0, 1), on = barcodes(true, 1, 1),
                  entire = barcodes(true, 1, 0);
  std::vector<RuleTableCase> cases = {
      {"not reported", "BarcodeEnabled", none, 0, 1, 0, 0},
      {"not reported", "BarCodeType", none, 0, 1, 0},
      {"reported", "BarcodeEnabled", on, 1, 1, 0, 1},
      {"reported", "BarCodeType", on, 1, 1, 0},
  };
  for (const char* name : {"BCArea", "BCCount", "BCOrientation"}) {
    cases.push_back({"not reported", name, none, 0, 1, 0, 0});
    cases.push_back({"switched off", name, off, 0, 1, 0, 0});
    cases.push_back({"switched on", name, on, 1, 1, 0});
  }
  for (const char* name : kSymbologies) {
    cases.push_back({"not reported", name, none, 0, 1, 0, 0});
    cases.push_back({"switched off", name, off, 0, 1, 0, 0});
    cases.push_back({"switched on", name, on, 1, 1, 0, 1});
  }
  // The position fields stand at the end of a chain: without the capability BarcodeEnabled reads
  // 0, so BCArea reads 0, and 0 stands for the whole document, which has no position to set. The
  // same result is reached with the switch off, or with BCArea stored as 0. In each case the
  // fields stay shown.
  for (const char* name : {"BCXPositionInch", "BCYPositionInch", "BCWidthInch", "BCLengthInch"}) {
    cases.push_back({"not reported: BCArea reads 0", name, none, 0, 1, 0});
    cases.push_back({"switched off: BCArea reads 0", name, off, 0, 1, 0});
    cases.push_back({"part of the document", name, on, 1, 1, 0});
    cases.push_back({"entire document", name, entire, 0, 1, 0});
  }
  Check(cases);
  Apply(none);
  // BarCodeType keeps its number without the capability, although it does not apply then.
  // BarcodeEnabled loses its number, so an application cannot reach the switch by number on such a
  // scanner.
  CheckNumbers({{"BarcodeEnabled", 0}, {"BarCodeType", 1692}, {"BCArea", 5338}});
  Apply(on);
  CheckNumbers({{"BarcodeEnabled", 1691}});
  // An area tag not applying reads 0/1.
  Apply(entire);
  const SDKRatC width = d.m_BCWidthInch.GetRational(0);
  EXPECT_EQ(width.num, 0);
  EXPECT_EQ(width.den, 1);
}

TEST_F(Rules, BarcodeImageEnhancementByItsCapability) {
  Check({
      {"not reported", "BarcodeImageEnhancement", {.values = {{"BarcodeImageEnhancement", 1}}}, 0, 0, 0, 0},
      {"reported", "BarcodeImageEnhancement",
       {.values = {{"BarcodeImageEnhancement", 1}}, .caps = {SDKCap::kBarcodeEnhancement}}, 1, 1, 0, 1},
      // Indexed by Window: the kit's rule never greys it.
      {"reported, window 1", "BarcodeImageEnhancement", {.caps = {SDKCap::kBarcodeEnhancement}, .window = 1}, 1, 1,
       0},
  });
}

TEST_F(Rules, BatchCodesFollowBatchCodeEnableAndShowInImageAddressMode) {
  const std::vector<SDKCapBitC> indexing = {kImageAddress, kMultiplePage, SDKCap::kIndexingSinglePage,
                                            SDKCap::kIndexingBatesStamp};
  std::vector<RuleTableCase> cases;
  // BatchCodeEnable applies and keeps its 1 in each mode; only its visibility follows the mode. An
  // application can therefore switch batch codes on outside the image-address mode, where the
  // control is hidden.
  for (int32_t mode = 0; mode <= 4; ++mode) {
    const RuleState s{.values = {{"BatchCodeEnable", 1}, {"IAEnable", mode}}, .caps = indexing, .window = 1};
    cases.push_back({"mode", "BatchCodeEnable", s, 1, mode == 4, 0, 1});
    cases.push_back({"mode", "BatchCodePageCount", s, 1, mode == 4, 0});
  }
  for (const char* name : {"BatchCodeAtEnd", "BatchCodeAtStart", "BatchCodeLevel", "BatchCodePageCount"}) {
    // Without image address the numbered ones answer 0 and still apply.
    cases.push_back({"enabled, no image address", name, {.values = {{"BatchCodeEnable", 1}}, .window = 1}, 1, kAny,
                     0});
    // With the switch at 0 the tags stop applying even though image address is reported, so the
    // switch decides and not the capability.
    cases.push_back({"disabled", name, {.values = {{"BatchCodeEnable", 0}}, .caps = {kImageAddress}}, 0, kAny, 0, 0});
  }
  Check(cases);
  Apply({.values = {{"BatchCodeEnable", 1}}});
  CheckNumbers({{"BatchCodeAtEnd", 0}, {"BatchCodeAtStart", 0}, {"BatchCodeLevel", 0}, {"BatchCodeEnable", 0}});
  Apply({.values = {{"BatchCodeEnable", 1}}, .caps = {kImageAddress}});
  CheckNumbers({{"BatchCodeAtEnd", 5704}, {"BatchCodeAtStart", 5703}, {"BatchCodeLevel", 5702}});
}

// The guard of a symbology answers only a nested call of the same driver on
// the same thread; other threads and other drivers read BarcodeEnabled.
TEST_F(Rules, TheSymbologyGuardIsPerThreadAndPerDriver) {
  constexpr int32_t kCode3of9 = 856;  // Barcode39's symbology
  // The starting point is a refusal: BarcodeEnabled is 0, so Barcode39 does not apply. Every true
  // answer that follows until the switch is raised must come from a guard.
  Apply({.values = {{"BarcodeEnabled", 0}, {"Barcode39", 1}}, .caps = {SDKCap::kBarcodes}});
  // Barcode39 reads whether the list holds Code 39 (3).
  SetBypass(true);
  d.m_BarCodeType.SetLong(0, 3);
  SetBypass(false);
  ASSERT_FALSE(d.m_Barcode39.IsApplicable());
  {
    // Inside Barcode39's evaluation: the nested call answers true, reading
    // nothing, and so the tag reads its value (the list holds its code).
    SDK_DRIVERC::SymbologyGuardC evaluating(&d, kCode3of9);
    // The first guard for this driver, symbology and thread is not nested; it marks the evaluation
    // as running. Only a later one finds that mark and reports itself as nested.
    ASSERT_FALSE(evaluating.Nested());
    EXPECT_TRUE(d.m_Barcode39.IsApplicable());
    EXPECT_EQ(d.m_Barcode39.GetValue(), 1);
    // Another symbology of the same driver evaluates.
    EXPECT_FALSE(d.m_Barcode128.IsApplicable());
    // So does the same symbology on another thread.
    bool other = true;
    // The thread asks while the guard above is still held. The variable starts as true, so the
    // expected false can only have been written by the thread, and joining before the check makes
    // the read well ordered.
    std::thread thread([&] { other = d.m_Barcode39.IsApplicable(); });
    thread.join();
    EXPECT_FALSE(other);
    // A nested guard leaves the outer one held when it ends.
    { SDK_DRIVERC::SymbologyGuardC nested(&d, kCode3of9); EXPECT_TRUE(nested.Nested()); }
    EXPECT_TRUE(d.m_Barcode39.IsApplicable());
  }
  // Once the evaluation is over, the next call reads BarcodeEnabled again.
  EXPECT_FALSE(d.m_Barcode39.IsApplicable());
  EXPECT_EQ(d.m_Barcode39.GetValue(), 0);
  // The guard of another driver object does not answer for this one.
  auto other = std::make_unique<SDK_DRIVERC>();
  {
    // The guard is held on this same thread and for the same symbology, so the only difference is
    // the driver it belongs to.
    SDK_DRIVERC::SymbologyGuardC evaluating(other.get(), kCode3of9);
    EXPECT_FALSE(d.m_Barcode39.IsApplicable());
  }
  // Nor a guard held on another thread.
  std::mutex m;
  std::condition_variable cv;
  bool held = false, done = false;
  // The holder takes its guard before it announces itself, and then waits with the guard still
  // held. From here to the join only EXPECT checks are used: an ASSERT would leave the function
  // and destroy a thread that is still joinable, which ends the process.
  std::thread holder([&] {
    SDK_DRIVERC::SymbologyGuardC evaluating(&d, kCode3of9);
    std::unique_lock<std::mutex> lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    // Waiting with a condition covers both orders: if the holder has already set the flag, the
    // wait returns at once, and a wake-up without a reason does not end it early.
    cv.wait(lock, [&] { return held; });
  }
  EXPECT_FALSE(d.m_Barcode39.IsApplicable());
  SetBypass(true);
  // With the switch on, the rule answers true by its normal route. This shows that the guard on
  // the other thread neither forces an answer here nor blocks one.
  d.m_BarcodeEnabled.SetLong(0, 1);
  SetBypass(false);
  EXPECT_TRUE(d.m_Barcode39.IsApplicable());
  {
    std::lock_guard<std::mutex> lock(m);
    // The flag is changed under the mutex, so the holder cannot miss it between testing its
    // condition and going to sleep. The lock is released before the notification, and the join
    // below keeps the mutex and the condition variable alive until the thread has finished with
    // them.
    done = true;
  }
  cv.notify_all();
  holder.join();
}

// --- Transport, power and image processing ----------------------------------------------

TEST_F(Rules, TransportAndPowerTags) {
  OfferEveryScanType();
  const SDKCapBitC flatbed = SDKCap::kPaperSourceFlatbed, mudl = SDKCap::kFlatbedMultiDocLocateOff,
                   separation = SDKCap::kAdfSeparationOn, lowPower = SDKCap::kLowPowerRange;
  // FlatbedMUDL needs both the flatbed and the locate capability, so each is tried alone first.
  // EnhancedSeparation divides its rule: the scan type decides whether it applies and the
  // capability whether it is shown, so with ScanType 4 and no capability it applies and is hidden.
  Check({
      {"no flatbed", "DuplexAutomatic", {.values = {{"DuplexAutomatic", 1}}}, 0, 1, 1, 0},
      {"flatbed", "DuplexAutomatic", {.values = {{"DuplexAutomatic", 1}}, .caps = {flatbed}}, 1, 1, 0, 1},
      {"locate off alone", "FlatbedMUDL", {.values = {{"FlatbedMUDL", 1}}, .caps = {mudl}}, 0, 0, 0, 0},
      {"flatbed alone", "FlatbedMUDL", {.values = {{"FlatbedMUDL", 1}}, .caps = {flatbed}}, 0, 0, 0, 0},
      {"both", "FlatbedMUDL", {.values = {{"FlatbedMUDL", 1}}, .caps = {mudl, flatbed}, .window = 1}, 1, 1, 0, 1},
      {"no range", "EnergySaver", {}, 0, 0, 0, 0},
      {"range", "EnergySaver", {.caps = {lowPower}, .window = 1}, 1, 1, 0},
      {"flatbed scan", "EnhancedSeparation", {.values = {{"EnhancedSeparation", 1}, {"ScanType", 2}}, .caps = {separation, flatbed}},
       0, 1, 0, 0},
      {"no separation", "EnhancedSeparation", {.values = {{"ScanType", 4}}}, 1, 0, 0},
      {"flatbed scan", "DocumentProtection", {.values = {{"DocumentProtection", 2}, {"ScanType", 2}}, .caps = {flatbed}}, 0, kAny, 0, 0},
      {"duplex scan", "DocumentProtection", {.values = {{"DocumentProtection", 2}, {"ScanType", 4}}, .window = 1}, 1,
       kAny, 0, 2},
  });
  for (const char* name : {"DocumentHandling", "EasyStacking", "IPList", "QorbADFTimeout", "QorbDFThickness",
                           "QorbLampTimeout", "FeedOrientation"}) {
    Check({{"window 1", name, {.window = 1}, kAny, kAny, 0}});
  }
  Apply({});
  CheckNumbers({{"DuplexAutomatic", 0}, {"FlatbedMUDL", 0}, {"EnergySaver", 0}, {"EnhancedSeparation", 0}});
  // The number of FlatbedMUDL follows the locate capability alone, although the tag needs the
  // flatbed as well before it applies. A number is therefore no sign that the tag can be used.
  Apply({.caps = {mudl, lowPower}});
  CheckNumbers({{"DuplexAutomatic", 0}, {"FlatbedMUDL", 1815}, {"EnergySaver", 5426}});
  Apply({.caps = {flatbed, separation}});
  CheckNumbers({{"DuplexAutomatic", 1840}, {"FlatbedMUDL", 0}, {"EnergySaver", 0}, {"EnhancedSeparation", 1814}});
}

TEST_F(Rules, EnableAreaByCroppingAndTheDialogFlags) {
  for (int32_t cropping : {0, 1, 2}) {
    Apply({.values = {{"Cropping", cropping}}, .caps = kAutomaticCropping});
    EXPECT_EQ(d.m_EnableArea.IsApplicable(), cropping == 2) << cropping;
  }
  // Bit 2 alone decides: flags 2 and 6 contain it and show the tag, 0 and 4 do not. The cropping
  // left by the last turn of the loop above plays no part in visibility.
  for (int32_t flags : {0, 2, 4, 6}) {
    SetDialog(true, flags);
    EXPECT_EQ(d.m_EnableArea.IsVisible(), (flags & 2) != 0) << flags;
  }
  SetDialog(false);
}

TEST_F(Rules, ForegroundBoldness) {
  struct Case {
    const char* what;
    bool dialog;
    int32_t uiMode;
    ImageClass image;
    bool applies;
  } const cases[] = {
      {"dialog, mode 260", true, 260, kGreyImage, false},  {"dialog, grey mode", true, 264, kBitonalImage, true},
      {"dialog, black and white", true, 257, kGreyImage, false}, {"no dialog, 8 bits", false, 257, kGreyImage, true},
      {"no dialog, 1 bit", false, 776, kBitonalImage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Apply({.image = c.image, .window = 1, .dialog = c.dialog});
    d.m_UIMode.SDKTagLongC::SetLong(0, c.uiMode);
    EXPECT_EQ(d.m_ForegroundBoldnessMode.IsApplicable(), c.applies);
  }
  // The aggressiveness applies and shows for mode 2.
  for (int32_t mode : {0, 1, 2, 3}) {
    Apply({.values = {{"ForegroundBoldnessMode", mode}}, .image = kGreyImage, .window = 1});
    // The value is read back instead of being taken from the loop, so the expectation stays right
    // if a stored mode should be read as another one. The read after the loop then makes sure that
    // 2 itself is kept, or the loop might never have seen a true case.
    const bool two = d.m_ForegroundBoldnessMode.GetValue() == 2;
    EXPECT_EQ(d.m_ForegroundBoldnessAggressiveness.IsApplicable(), two) << mode;
    EXPECT_EQ(d.m_ForegroundBoldnessAggressiveness.IsVisible(), two) << mode;
  }
  Apply({.values = {{"ForegroundBoldnessMode", 2}}, .image = kGreyImage, .window = 1});
  EXPECT_EQ(d.m_ForegroundBoldnessMode.GetValue(), 2);
}

// At the fixture's resolution (200 dots per inch, below 400). UIRotation
// follows TotalOrientation (1 is rotation 1, 4 rotation 2).
TEST_F(Rules, HalftoneRemovalForBitonalImages) {
  struct Case {
    int32_t binarization, orientation, rotation;
    ImageClass image;
    bool applies;
  } const cases[] = {{0, 1, 1, kBitonalImage, true},
                     {1, 1, 1, kBitonalImage, true},
                     {-2, 1, 1, kBitonalImage, true},
                     {0, 4, 2, kBitonalImage, false},
                     {0, 1, 1, kGreyImage, false}};
  // Has to come before the cases: without it TotalOrientation would not apply, and the rotation
  // that follows from it would not reach 2.
  SetFeedOrientation(true);  // TotalOrientation applies
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.binarization) + " " + std::to_string(c.rotation));
    Apply({.values = {{"Binarization", c.binarization}, {"TotalOrientation", c.orientation}, {"HalftoneRemoval", 1}},
           .image = c.image});
    ASSERT_LT(d.m_XResolution.GetLongValue(), 400);
    // Rotation 2 is the only thing wrong in the fourth case, so the test confirms that the
    // orientation 4 was really turned into it before it judges the refusal.
    ASSERT_EQ(d.m_UIRotation.GetValue(), c.rotation);
    EXPECT_EQ(d.m_HalftoneRemoval.IsApplicable(), c.applies);
    EXPECT_EQ(d.m_HalftoneRemoval.GetValue(), c.applies ? 1 : 0);
  }
}

// The resolution counts as a whole number: up to 399 and a fraction the
// removal applies, from 400 on it does not.
TEST_F(Rules, HalftoneRemovalBelow400DotsPerInch) {
  struct Case {
    // The fractions sit just above the whole numbers on either side of the limit. 799/2 is 399.5
    // and counts as 399, so the removal applies; 801/2 is 400.5 and counts as 400, so it does not.
    int32_t num, den;
    bool applies;
  } const cases[] = {{399, 1, true}, {799, 2, true}, {400, 1, false}, {801, 2, false}, {600, 1, false}};
  // The resolutions offered, so that the reads through the gate keep them.
  d.m_XResolution.m_Table.clear();
  for (const Case& c : cases) d.m_XResolution.m_Table.push_back(SDKRatC(c.num, c.den));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    Apply({.values = {{"Binarization", 0}, {"UIRotation", 1}, {"HalftoneRemoval", 1}}});
    // Set after Apply, which leaves the window at 0 here, so the resolution is stored for both
    // sides.
    d.m_XResolution.SetRational(0, c.num, c.den);  // both sides
    const SDKRatC stored = d.m_XResolution.GetRational(0);
    ASSERT_TRUE(stored.Same(SDKRatC(c.num, c.den))) << stored.num << "/" << stored.den;
    EXPECT_EQ(d.m_HalftoneRemoval.IsApplicable(), c.applies);
    EXPECT_EQ(d.m_HalftoneRemoval.GetValue(), c.applies ? 1 : 0);
  }
}

TEST_F(Rules, FrontStreamSecondaryWithTwoFrontWindowCounts) {
  Apply({});
  // The rule looks at what the window count offers and not at its value, so the test first makes
  // sure that both counts are there.
  ASSERT_EQ(Longs(ChoicesOf(d.m_WindowCountFront).get()), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(d.m_FrontStreamSecondary.IsApplicable());
  // Taking 2 out of the choices leaves a single count, and the second stream loses its ground
  // without any value having been set. Putting the choice back restores it, so the answer is
  // worked out anew on each call.
  d.m_WindowCountFront.ExcludeChoice(2);
  EXPECT_EQ(ChoicesOf(d.m_WindowCountFront)->GetCount(), 1);
  EXPECT_FALSE(d.m_FrontStreamSecondary.IsApplicable());
  d.m_WindowCountFront.ClearExcludedChoices();
  EXPECT_TRUE(d.m_FrontStreamSecondary.IsApplicable());
}

TEST_F(Rules, GreenBrightnessByColourBalance) {
  Check({
      {"manual, colour", "GreenBrightness", {.values = {{"ColorBalanceMode", 1}}, .image = kColourImage}, 1, 1, kAny},
      {"manual, grey", "GreenBrightness", {.values = {{"ColorBalanceMode", 1}}, .image = kGreyImage}, 0, 1, kAny},
      {"automatic, colour", "GreenBrightness", {.values = {{"ColorBalanceMode", 2}}, .image = kColourImage}, 0, 1,
       kAny},
      {"advanced, colour", "GreenBrightness", {.values = {{"ColorBalanceMode", 3}}, .image = kColourImage}, 0, 0,
       kAny},
  });
}

// --- Tone, image format and blank page ----------------------------------------

// The tone tags of bitonal images: none applies with grey or colour
// settings, and Brightness then reports -3.
TEST_F(Rules, ToneTagsNeedBitonalImages) {
  std::vector<RuleTableCase> cases;
  // Binarization is stored as 1, a thresholding method, because the contrast tags need one as
  // well. The image is then the only reason left for them to refuse.
  const std::vector<std::pair<const char*, int32_t>> bitonalTone = {{"Binarization", 1}};
  for (ImageClass image : {kGreyImage, kColourImage}) {
    for (const char* name : {"ATP", "Binarization", "Contrast", "ContrastAuto", "ContrastManual"}) {
      cases.push_back({"grey or colour", name, {.values = bitonalTone, .image = image}, 0});
    }
    cases.push_back({"grey or colour", "Brightness", {.values = {{"Brightness", 40}}, .image = image}, 0, kAny, kAny, -3});
  }
  cases.insert(cases.end(), {
      {"bitonal", "ATP", {.image = kBitonalImage}, 1},
      {"bitonal", "Binarization", {.image = kBitonalImage}, 1},
      {"bitonal, dither None", "Brightness", {.values = {{"Brightness", 40}}, .image = kBitonalImage, .texts = {{"Dither", "None"}}},
       1},
      // Another capitalisation is another text.
      {"bitonal, dither none", "Brightness", {.values = {{"Brightness", 40}}, .image = kBitonalImage, .texts = {{"Dither", "none"}}},
       0, kAny, kAny, -3},
      {"bitonal, dither Diffusion", "Brightness", {.image = kBitonalImage, .texts = {{"Dither", "Diffusion"}}}, 0},
  });
  // The dithers must be in place before the table runs, since a text that is not offered would not
  // be kept. Both spellings of the first name are listed as separate entries, so the refusal of
  // the second comes from the comparison and not from a text that could not be stored.
  d.m_Dithers = {{"None", 1, 0}, {"none", 2, 0}, {"Diffusion", 3, 0}};
  Check(cases);
  // Applying, it reads a brightness of its own.
  Apply({.values = {{"Brightness", 40}}, .image = kBitonalImage, .texts = {{"Dither", "None"}}});
  EXPECT_NE(d.m_Brightness.GetValue(), -3);
}

// Contrast and its two companions apply with bitonal settings while
// Binarization thresholds (1, -1 or -2). Binarization reads what its coupled
// tags hold: 1 with ATP, 0 with a brightness of its own, else the stored -1
// or -2 (-2 for anything else stored, as a stored 2).
TEST_F(Rules, ContrastFollowsTheThresholding) {
  // Each pair holds what is stored and what is read. The last one stores 2, which is not offered
  // and reads as -2, so the contrast tags apply in that case. The expectations below use the
  // second number for this reason.
  const std::pair<int32_t, int32_t> stored[] = {{1, 1}, {-1, -1}, {-2, -2}, {0, 0}, {2, -2}};
  std::vector<RuleTableCase> cases;
  for (const auto& [binarization, reads] : stored) {
    const RuleState s{.values = {{"Binarization", binarization}}, .image = kBitonalImage};
    cases.push_back({"read", "Binarization", s, 1, kAny, kAny, reads});
    for (const char* name : {"Contrast", "ContrastAuto", "ContrastManual"}) {
      cases.push_back({"binarization", name, s, reads != 0});
    }
  }
  Check(cases);
}

TEST_F(Rules, BlankPageTags) {
  // One number serves all three class switches, so that the loop can test each threshold against
  // its own switch with the same state.
  auto blank = [](int32_t detection, int32_t on) {
    return RuleState{.values = {{"BlankDetection", detection}, {"BlankBitonalOn", on}, {"BlankGrayOn", on},
                                {"BlankColorOn", on}}};
  };
  std::vector<RuleTableCase> cases;
  const std::pair<const char*, const char*> thresholds[] = {
      {"BlankBitonal", "BlankBitonalOn"}, {"BlankGrayscale", "BlankGrayOn"}, {"BlankColor", "BlankColorOn"}};
  for (const auto& [threshold, on] : thresholds) {
    cases.push_back({"switch 0", threshold, blank(1, 0), kAny, kAny, 1});
    cases.push_back({"switch 1", threshold, blank(1, 1), kAny, kAny, 0});
    // With BlankDetection 0 a switch that holds 1 does not apply and reads 0. The threshold behind
    // it looks at that read, so it becomes disabled although its switch was stored as on.
    cases.push_back({"detection 0", on, blank(0, 1), 0, kAny, 0, 0});
    cases.push_back({"detection 2, window 1", on, [&] {
                       // The state is copied and given a window in place, so the helper needs no
                       // parameter for a single row.
                       RuleState s = blank(2, 1);
                       s.window = 1;
                       return s;
                     }(), 1, kAny, 0, 1});
  }
  // A switch that does not apply reads 0, so its threshold is disabled.
  cases.push_back({"detection 0", "BlankBitonal", blank(0, 1), kAny, kAny, 1});
  for (int32_t detection : {0, 1, 2}) {
    // Learning needs content detection, value 2, while the basic blank-page tag is satisfied with
    // either kind of detection.
    cases.push_back({"detection", "BlankLearnEnabled", blank(detection, 0), detection == 2, kAny, 0});
    cases.push_back({"detection", "BasicBlank", blank(detection, 0), detection != 0, kAny, 0});
  }
  cases.push_back({"window 1", "BlankDetection", {.window = 1}, kAny, kAny, 0});
  cases.push_back({"window 1", "CurrentBinaryRes", {.window = 1}, kAny, kAny, 0});
  cases.push_back({"window 1", "CurrentColorRes", {.window = 1}, kAny, kAny, 0});
  Check(cases);
  // Help on the per-class blank-page controls opens one context, not the
  // tag numbers; the detection mode keeps its number.
  for (const char* name : {"BlankBitonal", "BlankBitonalOn", "BlankColor", "BlankColorOn", "BlankGrayOn",
                           "BlankGrayscale"}) {
    EXPECT_EQ(d.GetTagByName(name)->GetHelpId(), 0xFFFF04D8u) << name;
  }
  EXPECT_EQ(d.m_BlankBitonal.GetTagId(), 4923);
  EXPECT_EQ(d.m_BlankDetection.GetHelpId(), 4929u);
}

// --- Transport, multifeed and driver frame ----------------------------------------

TEST_F(Rules, TransportTags) {
  const SDKCapBitC gentle = SDKCap::kAdfActiveFeedGentle, sleeve = SDKCap::kSleeveDocumentNone,
                   flatbed = SDKCap::kPaperSourceFlatbed;
  // The ScanType row is there for the one after it: it proves that the flatbed is really selected,
  // so that the refusal of ActiveFeed can be put down to it. Gentle feeding is still reported in
  // that row, so the tag stays shown.
  Check({
      {"no gentle feed", "ActiveFeed", {.values = {{"ActiveFeed", 1}}}, 0, 0, 0, 0},
      {"gentle feed", "ActiveFeed", {.values = {{"ActiveFeed", 1}}, .caps = {gentle}}, 1, 1, 0, 1},
      {"flatbed", "ScanType", {.values = {{"ScanType", 2}}, .caps = {gentle, flatbed}}, kAny, kAny, kAny, 2},
      {"gentle feed, flatbed", "ActiveFeed", {.values = {{"ScanType", 2}}, .caps = {gentle, flatbed}}, 0, 1, 0},
      {"no sleeves", "CarrierSheet", {}, kAny, 0, 0},
      {"sleeves", "CarrierSheet", {.caps = {sleeve}, .window = 1}, kAny, 1, 0},
      {"window 1", "CalMode", {.window = 1}, 1, kAny, 0},
      {"window 1", "CopyrightInfo", {.window = 1}, kAny, kAny, 0},
  });
  Apply({});
  CheckNumbers({{"ActiveFeed", 0}, {"CarrierSheet", 0}});
  Apply({.caps = {gentle, sleeve}});
  CheckNumbers({{"ActiveFeed", 1813}, {"CarrierSheet", 5979}});
}

// CalMode offers only 2, so CalModeMsg applies whatever CalMode stores; its
// disabled value is the fixed text.
TEST_F(Rules, CalModeMsgFollowsCalMode) {
  std::vector<RuleTableCase> cases;
  // The stored 2 comes last, and the other three values must read the same as it does. With one
  // choice, whatever is stored becomes that choice when read.
  for (int32_t mode : {1, 0, -1, 2}) {
    cases.push_back({"stored", "CalMode", {.values = {{"CalMode", mode}}}, 1, kAny, 0, 2});
    cases.push_back({"stored", "CalModeMsg", {.values = {{"CalMode", mode}}, .window = 1}, 1, kAny, 0});
  }
  Check(cases);
  EXPECT_STREQ(d.m_CalModeMsg.GetDisabledValue(), "Calibration mode has not been selected.");
}

TEST_F(Rules, PropertyPageSwitches) {
  Check({
      // Without the simplified UI, UseProperties does not apply and reads 1.
      {"no simplified UI", "AdvancedProperties", {.values = {{"UseProperties", 0}}, .window = 1}, kAny, 1, 0},
      {"no simplified UI", "BasicProperties", {.values = {{"UseProperties", 0}}}, kAny, 0, 0},
      {"simplified UI, properties 0", "BasicProperties", {.values = {{"UseProperties", 0}}, .simplifiedUI = true},
       kAny, 1, 0},
      {"simplified UI, properties 1", "BasicProperties", {.values = {{"UseProperties", 1}}, .simplifiedUI = true},
       kAny, 0, 0},
      {"simplified UI, properties 0", "AdvancedProperties",
       {.values = {{"UseProperties", 0}}, .simplifiedUI = true}, kAny, 0, 0},
  });
}

TEST_F(Rules, MultifeedTags) {
  auto feed = [](int32_t thickness, int32_t length, int32_t autoSet = 0) {
    // The feeder page's box first: it sets DFLength, which sets
    // DFLengthAutoSet outside a dialog.
    return RuleState{.values = {{"UIDFLength", 1}, {"DFThicknessEnable", thickness}, {"DFLength", length},
                                {"DFLengthAutoSet", autoSet}, {"UIPaperSource", 0}}};
  };
  // DFAction has 1 as its disabled value, not 0, so a scan without multifeed detection still
  // reports an action. The two length fields differ on purpose: the automatic setting disables the
  // inch field, whereas the millimetre field stays enabled and just applies with the length
  // detection.
  Check({
      {"neither", "DFAction", feed(0, 0), 0, kAny, 0, 1},
      {"thickness", "DFAction", feed(1, 0), 1, kAny, 0},
      {"length", "DFAction", feed(0, 1), 1, kAny, 0},
      {"length 0", "DFMaxLenInch", feed(0, 0), 0, kAny, 0},
      {"length 0", "DFMaxLenMM", feed(0, 0), 0, kAny, 0},
      {"length, auto set 0", "DFMaxLenInch", feed(0, 1, 0), 1, kAny, 0},
      {"length, auto set", "DFMaxLenInch", feed(0, 1, 1), 1, kAny, 1},
      {"length, auto set", "DFMaxLenMM", feed(0, 1, 1), 1, kAny, 0},
      {"window 1", "DFAlarmEnable", {.window = 1}, 1, kAny, 1},
      {"window 1", "DFAlarm", {.window = 1}, kAny, kAny, 0},
      {"window 1", "DFLength", {.window = 1}, kAny, kAny, 0},
  });
}

// DFLengthAutoSet applies while the length detection is asked for and the
// page is not the scanner's maximum.
TEST_F(Rules, DFLengthAutoSetNeedsAPageSize) {
  const std::vector<SDKCapBitC> cropping = kAutomaticCropping;
  // Cropping defaults to 2 here because PageSize is enabled only with that value. The page size is
  // a text and is written after the numbers, so the automatic setting is already stored when the
  // size arrives.
  auto page = [&](int32_t uiLength, const char* size, int32_t cropMode = 2) {
    return RuleState{.values = {{"Cropping", cropMode}, {"UIDFLength", uiLength}, {"DFLengthAutoSet", 1}},
                     .caps = cropping,
                     .texts = {{"PageSize", size}}};
  };
  // The two PageSize rows confirm that each size was accepted before the rule is judged by it. The
  // maximum size refuses the automatic length both with and without detection, since no definite
  // page length stands behind it.
  Check({
      {"letter", "PageSize", page(1, "Letter - 8.5 x 11 in"), kAny, kAny, kAny, kAny, "Letter - 8.5 x 11 in"},
      {"letter", "DFLengthAutoSet", page(1, "Letter - 8.5 x 11 in"), 1, kAny, 0, 1},
      {"letter, no length detection", "DFLengthAutoSet", page(0, "Letter - 8.5 x 11 in"), 0, kAny, 0, 0},
      {"maximum", "PageSize", page(1, "Scanner's Maximum"), kAny, kAny, kAny, kAny, "Scanner's Maximum"},
      {"maximum", "DFLengthAutoSet", page(1, "Scanner's Maximum"), 0, kAny, 0, 0},
      {"maximum, no length detection", "DFLengthAutoSet", page(0, "Scanner's Maximum"), 0, kAny, 0, 0},
  });
}

// DFThicknessEnable follows the paper source last asked for, not the value
// UIPaperSource holds now.
TEST_F(Rules, DFThicknessEnableFollowsTheLastPaperSource) {
  const std::vector<SDKCapBitC> flatbed = {SDKCap::kPaperSourceFlatbed};
  // The flatbed is reported so that source 2 can be chosen at all. The last row asks for source 0
  // while the scan type is already 2, which shows that a flatbed scan is refused even when the
  // last source asked for was not the flatbed.
  Check({
      {"automatic", "DFThicknessEnable", {.values = {{"DFThicknessEnable", 1}, {"UIPaperSource", 0}}, .caps = flatbed},
       1, kAny, 0, 1},
      {"feeder", "DFThicknessEnable", {.values = {{"UIPaperSource", 1}}, .caps = flatbed}, 1, kAny, 0},
      {"flatbed", "DFThicknessEnable", {.values = {{"DFThicknessEnable", 1}, {"UIPaperSource", 2}}, .caps = flatbed},
       0, kAny, 0, 0},
      {"scan type 2", "DFThicknessEnable", {.values = {{"ScanType", 2}, {"UIPaperSource", 0}}, .caps = flatbed}, 0},
  });
  // Set to 2, then restored to 0 past its setter.
  Apply({.values = {{"ScanType", 0}, {"UIPaperSource", 0}}, .caps = flatbed});
  // The value is saved, changed through the setter and restored past it. Afterwards the tag reads
  // 0 again but the remembered last value is still 2, so DFThicknessEnable goes on refusing. Only
  // a new call of the setter brings the two together.
  d.m_UIPaperSource.SaveValue();
  d.m_UIPaperSource.SetLong(0, 2);
  EXPECT_EQ(d.m_UIPaperSource.m_iLastValue, 2);
  d.m_UIPaperSource.RestoreValue();
  EXPECT_EQ(d.m_UIPaperSource.GetValue(), 0);
  EXPECT_FALSE(d.m_DFThicknessEnable.IsApplicable());
  // Set to 0 again through its setter.
  d.m_UIPaperSource.SetLong(0, 0);
  EXPECT_EQ(d.m_UIPaperSource.m_iLastValue, 0);
  EXPECT_EQ(d.m_ScanType.GetValue(), 0);
  EXPECT_TRUE(d.m_DFThicknessEnable.IsApplicable());
}

// --- Colour detection and colour adjustment --------------------------------------

const SDKCapBitC kSessionBit = SDKCap::kSession;

// The example of the catalogue framework: ACDAmount applies while
// DetectPageType is on and is disabled in a dialog unless the detection is
// custom (UIDetectPageType 1, which in a dialog applies while UIMode
// detects automatically).
TEST_F(Rules, AcdAmountAppliesWhileColourDetectionIsOn) {
  auto acd = [](int32_t detect, int32_t uiDetect, bool dialog, int32_t window = 0, int32_t uiMode = 0) {
    // The dialog's level first (a dialog left open by the previous case
    // passes it on), then DetectPageType, whose level sets its preset, then
    // the sensitivity.
    return RuleState{.values = {{"UIDetectPageType", uiDetect}, {"DetectPageType", detect}, {"ACDAmount", 50},
                                {"ACDThreshold", 60}},
                     .caps = {kSessionBit},
                     .window = window,
                     .dialog = dialog,
                     .uiMode = uiMode};
  };
  // The sensitivities store 50 and 60 but read 9 and 20 while detection is off, so their disabled
  // values are the defaults and not 0. In a dialog the mode matters too: 0x40308 has the
  // automatic-detection bit 0x40000 and 0x308 does not, which turns the same custom setting from
  // enabled into disabled.
  Check({
      {"detection off", "ACDAmount", acd(0, 1, false), 0, 1, 0, 9},
      {"detection off", "ACDThreshold", acd(0, 1, false), 0, 1, 0, 20},
      {"detection high", "ACDAmount", acd(-3, 1, false), 1, 1, 0, 50},
      {"detection custom", "ACDThreshold", acd(1, 1, false), 1, 1, 0, 60},
      {"dialog, custom", "ACDAmount", acd(1, 1, true, 1, 0x40308), 1, 1, 0},
      {"dialog, custom without automatic detection", "ACDAmount", acd(1, 1, true, 1, 0x308), 1, 1, 1},
      {"dialog, not custom", "ACDAmount", acd(1, 0, true), 1, 1, 1},
      {"dialog, not custom", "ACDThreshold", acd(-2, -2, true), 1, 1, 1},
      // Outside a dialog never disabled, a window selected or not.
      {"no dialog, not custom, window 1", "ACDAmount", acd(1, 0, false, 1), 1, 1, 0},
      {"no dialog, not custom, window 1", "ACDThreshold", acd(1, 0, false, 1), 1, 1, 0},
  });
  // Before the session's start-up queries are done, DetectPageType does
  // not apply and reads 0, and so the sensitivity reports its defaults.
  Check({
      {"before the session", "DetectPageType", {.values = {{"DetectPageType", -3}}}, 0, kAny, kAny, 0},
      {"before the session", "ACDAmount", {.values = {{"ACDAmount", 50}, {"DetectPageType", -3}}}, 0, kAny, kAny, 9},
      {"before the session", "ACDThreshold", {.values = {{"ACDThreshold", 60}, {"DetectPageType", -3}}}, 0, kAny,
       kAny, 20},
      {"session", "DetectPageType", {.values = {{"DetectPageType", -3}}, .caps = {kSessionBit}}, 1, kAny, kAny, -3},
  });
}

TEST_F(Rules, ColourDetectionTags) {
  // DetectPageType is disabled while UIMode lacks automatic detection. The
  // mode is stored past UIMode's setter, whose resolution step needs the
  // scanner's resolutions.
  for (int32_t mode : {0, 257, 264, 776, 262408, 262920}) {
    SCOPED_TRACE(mode);
    // Window 1, whose UIMode offers every mode.
    Apply({.caps = {kSessionBit}, .window = 1});
    d.m_UIMode.SDKTagLongC::SetLong(0, mode);
    // 0 is no mode: read through the gate it snaps to black and white.
    if (mode != 0) {
      ASSERT_EQ(d.m_UIMode.GetValue(), mode);
    }
    EXPECT_TRUE(d.m_DetectPageType.IsApplicable());
    // Bit 0x40000 marks the modes with automatic detection: 262408 and 262920 have it, while 257,
    // 264 and 776 do not. Mode 0 expects a disabled tag as well, since black and white, which it
    // reads as, lacks the bit.
    EXPECT_EQ(d.m_DetectPageType.IsDisabled(), (mode & 0x40000) == 0);
  }
  std::vector<RuleTableCase> cases;
  cases.insert(cases.end(), {
      {"custom", "ACDLearnModeEnabled", {.values = {{"UIDetectPageType", 1}}, .caps = {kSessionBit}, .window = 1}, 1,
       kAny, 0},
      {"medium", "ACDLearnModeEnabled", {.values = {{"ACDLearnModeEnabled", 1}, {"UIDetectPageType", -2}}}, 0, kAny,
       0, 0},
      {"window 1", "ColorTable", {.window = 1}, kAny, kAny, 0},
      {"window 1", "ColorCalibrate", {.window = 1}, 1, kAny, 0},
  });
  Check(cases);
}

// ControlSheet applies while DetectPageType is off for both sides: a value
// set at Window 0 is kept for both sides, one set at a front or back
// window for that side only.
TEST_F(Rules, ControlSheetFollowsTheDetectionSides) {
  Apply({.caps = {kSessionBit}});
  CheckNumbers({{"ControlSheet", 0}});
  Apply({.caps = {kSessionBit, SDKCap::kPatchToggleSameSide}});
  CheckNumbers({{"ControlSheet", 4192}});
  EXPECT_TRUE(d.m_DetectPageType.IsOff());
  EXPECT_TRUE(d.m_ControlSheet.IsApplicable());
  struct Step {
    int32_t window, value;
    uint16_t mask;
  } const steps[] = {{0, -2, 3}, {1, 0, 2}, {-1, 0, 0}, {-1, 1, 2}, {1, -1, 3}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.window) + " " + std::to_string(step.value));
    d.m_Window.SetLong(0, step.window);
    ASSERT_EQ(d.m_Window.GetValue(), step.window);
    // The setter is called with the normal gates and the window just selected, because it is this
    // call that updates the side mask. A value stored past it would leave the mask as it was.
    d.m_DetectPageType.SetLong(0, step.value);
    EXPECT_EQ(d.m_DetectPageType.m_wSideMask, step.mask);
    EXPECT_EQ(d.m_DetectPageType.IsOff(), step.mask == 0);
    EXPECT_EQ(d.m_ControlSheet.IsApplicable(), step.mask == 0);
    EXPECT_FALSE(d.m_ControlSheet.IsDisabled());
  }
}

// The two-way rules: the dialog's UIMode while a dialog is open, the image
// settings otherwise.
TEST_F(Rules, ColourAdjustmentModes) {
  auto inDialog = [](int32_t mode, ImageClass image) {
    // The image class is set after UIMode, which sets the mode of its own.
    return RuleState{.values = {{"UIMode", mode}, {"SamplesPerPixel", image.samples},
                                {"BitsPerSample", image.bits}},
                     .image = image,
                     .dialog = true};
  };
  std::vector<RuleTableCase> cases;
  // In the first two rows the mode and the image contradict each other, so the result shows which
  // of them was asked. The colour row uses a bitonal image for the same reason.
  for (const char* name : {"BackgroundAdjustMode", "ColorBrightnessMode", "ColorBalanceMode"}) {
    cases.push_back({"dialog, bitonal mode, grey image", name, inDialog(257, kGreyImage), 0});
    cases.push_back({"dialog, grey mode, bitonal image", name, inDialog(264, kBitonalImage), 1});
    cases.push_back({"dialog, colour mode", name, inDialog(776, kBitonalImage), 1});
  }
  cases.insert(cases.end(), {
      {"bitonal", "BackgroundAdjustMode", {.image = kBitonalImage}, 0},
      {"grey", "BackgroundAdjustMode", {.image = kGreyImage}, 1},
      {"colour", "BackgroundAdjustMode", {.image = kColourImage}, 1},
      {"bitonal", "ColorBrightnessMode", {.image = kBitonalImage}, 0, kAny, 1},
      {"grey", "ColorBrightnessMode", {.image = kGreyImage}, 1, kAny, 0},
      {"grey", "ColorBalanceMode", {.image = kGreyImage}, 0, kAny, 1},
      {"colour", "ColorBalanceMode", {.image = kColourImage}, 1, kAny, 0},
  });
  Check(cases);
}

// In a dialog the two-way rules compare UIMode with 260, not the image
// class: a second window offers the modes of the scanner's list, here 260
// and 261 beside grey.
TEST_F(Rules, ColourAdjustmentModesInADialogStartAbove260) {
  const int32_t modes[] = {257, 260, 261, 264};
  // The count must match the number of copied entries, since it tells the driver how much of its
  // fixed array is in use.
  std::copy(std::begin(modes), std::end(modes), d.m_lModes);
  d.m_lModesCount = 4;
  for (int32_t mode : {260, 261, 264}) {
    SCOPED_TRACE(mode);
    // Bitonal settings, so that window 2 offers the scanner's list; the
    // mode stored past UIMode's setter, which would set the image class.
    Apply({.window = 2, .dialog = true});
    d.m_UIMode.SDKTagLongC::SetLong(0, mode);
    ASSERT_EQ(d.m_UIMode.GetValue(), mode);
    for (SDKTagBaseC* tag : std::initializer_list<SDKTagBaseC*>{&d.m_BackgroundAdjustMode, &d.m_ColorBrightnessMode,
                                                                 &d.m_ColorBalanceMode})
      EXPECT_EQ(tag->IsApplicable(), mode > 260) << tag->GetName();
  }
}

TEST_F(Rules, ColourAdjustmentValues) {
  auto balance = [](int32_t mode, ImageClass image) {
    return RuleState{.values = {{"ColorBalanceMode", mode}}, .image = image};
  };
  auto brightness = [](int32_t mode, ImageClass image) {
    return RuleState{.values = {{"ColorBrightness", 20}, {"ColorBrightnessMode", mode}}, .image = image};
  };
  auto background = [](int32_t mode) {
    return RuleState{.values = {{"BackgroundAdjustMode", mode}}, .image = kGreyImage};
  };
  // Mode 3 turns the manual brightness off and hides it, and shows the aggressiveness in its
  // place. The aggressiveness applies throughout, even for a grey image, where it is disabled
  // instead. For the background, modes 2 and 3 open the aggressiveness but only 3 opens
  // BackgroundAdjustApply.
  Check({
      {"balance 1, colour", "BlueBrightness", balance(1, kColourImage), 1, 1, kAny},
      {"balance 2, colour", "BlueBrightness", balance(2, kColourImage), 0, 1, kAny},
      {"balance 3, colour", "BlueBrightness", balance(3, kColourImage), 0, 0, kAny},
      {"balance 1, grey", "BlueBrightness", balance(1, kGreyImage), 0, 1, kAny},
      {"balance 3, colour", "ColorBalanceAggressiveness", balance(3, kColourImage), 1, 1, 0},
      {"balance 2, colour", "ColorBalanceAggressiveness", balance(2, kColourImage), 1, 0, 0},
      {"grey", "ColorBalanceAggressiveness", balance(3, kGreyImage), 1, kAny, 1},
      {"brightness 1, grey", "ColorBrightness", brightness(1, kGreyImage), 1, kAny, kAny, 20},
      {"brightness 1, colour", "ColorContrast", brightness(1, kColourImage), 1},
      {"brightness 2, grey", "ColorBrightness", brightness(2, kGreyImage), 0, kAny, kAny, 0},
      {"brightness 2, grey", "ColorContrast", brightness(2, kGreyImage), 0},
      // Bitonal: the mode does not apply and reads 0.
      {"brightness 1, bitonal", "ColorBrightness", brightness(1, kBitonalImage), 0},
      {"background 1", "BackgroundAdjustAggressiveness", background(1), 0, 0},
      {"background 2", "BackgroundAdjustAggressiveness", background(2), 1, 1},
      {"background 3", "BackgroundAdjustAggressiveness", background(3), 1, 1},
      {"background 2", "BackgroundAdjustApply", background(2), 0, 0},
      {"background 3", "BackgroundAdjustApply", background(3), 1, 1},
  });
}

// A colour-dropout entry offered at one bit depth.
void DropoutEntry(SDK_DRIVERC& d, int32_t id, const std::string& name, uint32_t mask = 1) {
  auto* node = new ColorDropoutNode{mask, id, nullptr, nullptr};
  // The empty parentheses fill the array with zeros. The copy below takes the characters without a
  // terminator, so the three spare bytes are what ends the text, also for the entry with an empty
  // name.
  node->text = new char[name.size() + 3]();
  std::memcpy(node->text, name.c_str(), name.size());
  // Nothing here releases the node or its text: with this call both become part of the driver's
  // list.
  d.AddColorDropoutNode(node);
}

TEST_F(Rules, ColourDropoutTags) {
  // The list is emptied first, so the entries below are the only ones and an id that is not among
  // them, such as 0, has no entry.
  d.FreeColorDropoutList();
  DropoutEntry(d, 4, "Multiple");
  DropoutEntry(d, 5, "Predominant Multiple");
  DropoutEntry(d, 6, "");
  DropoutEntry(d, 7, "PredominantMultiple");
  DropoutEntry(d, 8, "Predominant");
  DropoutEntry(d, 9, "multiple");
  DropoutEntry(d, 10, "Multiple", 8);  // offered for 8 bits only
  const SDKCapBitC choices = SDKCap::kColorDropoutChoices, original = SDKCap::kEcdoIncludeNonDropped;
  auto dropout = [&](int32_t id, ImageClass image = kBitonalImage) {
    return RuleState{.values = {{"ColorDropout", id}}, .caps = {choices}, .image = image};
  };
  // The names are compared exactly. "Multiple" applies, while "multiple" and "Predominant
  // Multiple" do not, and near misses such as "PredominantMultiple" or an empty name are treated
  // like an ordinary colour. Id 10 has a mask for 8 bits, so the same stored value applies with a
  // grey image and reads 0 with a bitonal one.
  Check({
      {"read", "ColorDropout", dropout(4), 1, kAny, kAny, 4},
      {"Multiple", "ColorDropoutAggressiveness", dropout(4), 1, 1},
      {"Predominant Multiple", "ColorDropoutAggressiveness", dropout(5), 0, 1},
      {"empty name", "ColorDropoutAggressiveness", dropout(6), 1},
      {"PredominantMultiple", "ColorDropoutAggressiveness", dropout(7), 1},
      {"Predominant", "ColorDropoutAggressiveness", dropout(8), 1},
      {"multiple", "ColorDropoutAggressiveness", dropout(9), 0},
      {"no entry", "ColorDropoutAggressiveness", dropout(0), 0},
      // Not offered at one bit: ColorDropout reads 0, for which no entry is.
      {"8-bit entry, bitonal", "ColorDropout", dropout(10), 1, kAny, kAny, 0},
      {"8-bit entry, bitonal", "ColorDropoutAggressiveness", dropout(10), 0},
      {"8-bit entry, grey", "ColorDropoutAggressiveness", dropout(10, kGreyImage), 1},
      {"fewer choices", "ColorDropoutAggressiveness", {.values = {{"ColorDropout", 4}}}, 1, 0},
      {"colour", "ColorDropout", dropout(4, kColourImage), 0, kAny, kAny, 0},
      {"colour, bypass", "ColorDropout", {.values = {{"ColorDropout", 4}}, .image = kColourImage, .bypass = true}, 1},
      {"colour", "ColorDropoutAggressiveness", dropout(4, kColourImage), 0},
      {"dropout", "ColorDropoutFormData", dropout(4), 1, 0},
      {"no dropout", "ColorDropoutFormData", dropout(0), 0, 0},
      {"no include report", "ColorDropoutIncludeOriginal", dropout(4), 0, 0, 0, 0},
      {"include report", "ColorDropoutIncludeOriginal",
       {.values = {{"ColorDropout", 4}, {"ColorDropoutIncludeOriginal", 1}}, .caps = {original}}, 1, 1, 0, 1},
      {"include report, no dropout", "ColorDropoutIncludeOriginal",
       {.values = {{"ColorDropout", 0}, {"ColorDropoutIncludeOriginal", 1}}, .caps = {original}, .window = 1}, 0, 1,
       0, 0},
  });
}

// --- Cropping, rotation and image streams ----------------------------------------

TEST_F(Rules, CroppingTags) {
  // Each of the five cropping values has to be offered before it can be read back, and the "read"
  // row of every turn checks this before the dependent tags are judged.
  const std::vector<SDKCapBitC> crops = {SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive,
                                         SDKCap::kCroppingRelative, SDKCap::kCroppingLongPaper};
  std::vector<RuleTableCase> cases;
  for (int32_t cropping : {0, 1, 2, 3, 6}) {
    const RuleState s{.values = {{"AddBorder", 1}, {"AutoDeskew", 0}, {"Cropping", cropping}}, .caps = crops};
    const bool deskew = cropping == 0;
    cases.push_back({"read", "Cropping", s, 1, kAny, kAny, cropping});
    cases.push_back({"cropping", "AddBorder", s, cropping == 0 || cropping == 2, kAny, 0,
                     cropping == 0 || cropping == 2 ? 1 : 0});
    // AutoDeskew stores 0 and applies only with cropping 0. Otherwise its disabled value depends
    // on the cropping: 0 for the values 2 and 6, and 1 for 1 and 3, where it is reported as on
    // although 0 is stored.
    cases.push_back({"cropping", "AutoDeskew", s, deskew, kAny, 0, deskew ? 0 : (cropping == 2 || cropping == 6 ? 0 : 1)});
  }
  cases.insert(cases.end(), {
      {"window 1", "AggressiveCropping", {.caps = crops, .window = 1}, 1, kAny, 0},
      {"window 1", "DetectPageSize", {.caps = crops, .window = 1}, 1, kAny, 0},
      {"detection on", "CroppingType", {.values = {{"DetectPageSize", 1}}, .caps = crops}, 0, kAny, 0, 0},
      {"detection off", "CroppingType", {.values = {{"CroppingType", 1}, {"DetectPageSize", 0}}, .caps = crops}, 1,
       kAny, 0, 1},
      {"detection on, bypass", "CroppingType",
       {.values = {{"CroppingType", 1}, {"DetectPageSize", 1}}, .caps = crops, .bypass = true}, 1, kAny, 0, 1},
  });
  Check(cases);
}

// CanScanArea is a page of the set-up dialog: hidden and not applying while
// the page list is built for the more dialog.
TEST_F(Rules, CanScanAreaFollowsTheDialogAndThePageList) {
  const std::vector<SDKCapBitC> crops = kAutomaticCropping;
  auto area = [&](int32_t cropping, int32_t flags, bool more) {
    return RuleState{.values = {{"Cropping", cropping}}, .caps = crops, .dialogFlags = flags, .morePages = more};
  };
  // Bit 0x2 of the flags shows the page and cropping 2 makes it apply, independently of each
  // other. The flags 0x4 and 0x1 together give 5, which lacks the bit. In the third row 0x6 has
  // the bit and the cropping is right, so the refusal comes from the list of the more dialog.
  Check({
      {"fixed, area flag", "CanScanArea", area(2, 0x2, false), 1, 1, 0},
      {"fixed, other flags", "CanScanArea", area(2, 0x4 | 0x1, false), 1, 0, 0},
      {"fixed, area flag, more pages", "CanScanArea", area(2, 0x6, true), 0, 0, 0},
      {"automatic", "CanScanArea", area(0, 0x2, false), 0, 1, 0},
      {"aggressive", "CanScanArea", area(1, 0x2, false), 0, 1, 0},
  });
}

TEST_F(Rules, RotationTags) {
  // All seven rotations are reported so that each angle from 1 to 7 is offered. With fewer, the
  // loop would read some angles back as others.
  const std::vector<SDKCapBitC> rotations = {
      SDKCap::kImageRotateOrthogonalAuto,    SDKCap::kImageRotateOrthogonalAuto90,
      SDKCap::kImageRotateOrthogonalAuto180, SDKCap::kImageRotateOrthogonalAuto270,
      SDKCap::kImageRotateOrthogonal90,      SDKCap::kImageRotateOrthogonal180,
      SDKCap::kImageRotateOrthogonal270};
  const SDKCapBitC latin{SDKCap::kCharsetWord, 3};
  auto charsets = [&](int32_t angle, int32_t rotation = 1, bool withCharsets = true) {
    RuleState s{.values = {{"CharacterSet", 5}, {"AutoRotation", rotation}, {"AutoRotationAngle", angle}},
                .caps = rotations};
    if (withCharsets) s.caps.push_back(latin);
    return s;
  };
  std::vector<RuleTableCase> cases;
  // The angle's choices hold 1 to 7 (never 0).
  for (int32_t angle = 1; angle <= 7; ++angle) {
    // The angles 1 to 4 let a character set be chosen and 5 to 7 do not. A character set that does
    // not apply reads 31, whereas the stored 5 shows up again for the smaller angles.
    const bool applies = angle <= 4;
    cases.push_back({"angle", "AutoRotationAngle", charsets(angle), 1, 1, 0, angle});
    cases.push_back({"angle", "CharacterSet", charsets(angle), applies, 1, 0, applies ? 5 : 31});
  }
  cases.insert(cases.end(), {
      {"rotation off", "CharacterSet", charsets(2, 0), 0, 1, 0, 31},
      {"no charsets", "CharacterSet", charsets(2, 1, false), 0, 0, 0, 31},
      {"no orthogonal auto", "AutoRotation", {.values = {{"AutoRotation", 1}}}, 0, 0, 0, 0},
      {"no orthogonal auto", "AutoRotationAngle", {.values = {{"AutoRotation", 1}}}, 0, 0, 0},
      {"orthogonal auto", "AutoRotation", {.values = {{"AutoRotation", 1}}, .caps = rotations}, 1, 1, 0, 1},
      {"rotation off", "AutoRotationAngle", charsets(2, 0), 0, 1, 0},
      {"rotation off", "DataOrientation", charsets(2, 0), 1, kAny, 0},
      {"rotation on", "DataOrientation", charsets(2, 1), 0, kAny, 0, 1},
      {"window 1", "BasicRotation", {.window = 1}, kAny, kAny, 0},
  });
  Check(cases);
  // The disabled value is the member the choice set reads as well.
  d.m_CharacterSet.m_lDisabledValue = 12;
  EXPECT_EQ(d.m_CharacterSet.GetDisabledValue(), 12);
  // Puts back the value that the rows above have read, after the change made to show where the
  // disabled value comes from.
  d.m_CharacterSet.m_lDisabledValue = 31;
}

TEST_F(Rules, BackStreamSecondaryNeedsASecondBackWindow) {
  const SDKCapBitC rear = SDKCap::kCameraTypeRear;
  auto back = [&](int32_t count, std::vector<SDKCapBitC> caps) {
    return RuleState{.values = {{"WindowCountBack", count}}, .caps = std::move(caps)};
  };
  // The last row stores one back window and still expects the second stream to apply, because two
  // are on offer. The rule follows the choices, which the part after the table confirms by taking
  // 2 away.
  Check({
      {"no rear camera", "BackStreamPrimary", back(2, {}), 0, 0},
      {"no rear camera", "BackStreamSecondary", back(2, {}), 0, 0},
      {"rear camera", "BackStreamPrimary", back(1, {rear}), 1, 1},
      {"two back windows", "WindowCountBack", back(2, {rear}), kAny, kAny, kAny, 2},
      {"two back windows", "BackStreamSecondary", back(2, {rear}), 1, 1},
      {"one back window of two", "BackStreamSecondary", back(1, {rear}), 1, 1},
  });
  // One back window while the choices hold 1 alone.
  Apply(back(1, {rear}));
  d.m_WindowCountBack.ExcludeChoice(2);
  EXPECT_EQ(Longs(ChoicesOf(d.m_WindowCountBack).get()), (std::vector<int32_t>{1}));
  EXPECT_FALSE(d.m_BackStreamSecondary.IsApplicable());
  // Showing depends on the rear camera alone, so the control stays in place when only the number
  // of windows rules it out.
  EXPECT_TRUE(d.m_BackStreamSecondary.IsVisible());
  d.m_WindowCountBack.ClearExcludedChoices();
  EXPECT_TRUE(d.m_BackStreamSecondary.IsApplicable());
}

// CameraMode applies while no second stream was last set on: the last value
// set on each stream decides, not the value the stream holds now.
TEST_F(Rules, CameraModeFollowsTheLastStreamsSet) {
  const SDKCapBitC rear = SDKCap::kCameraTypeRear;
  auto streams = [&](int32_t front2, int32_t back1, int32_t back2) {
    return RuleState{.values = {{"WindowCountBack", 2}, {"FrontStreamSecondary", front2},
                                {"BackStreamPrimary", back1}, {"BackStreamSecondary", back2}},
                     .caps = {rear}};
  };
  Check({
      {"none", "CameraMode", streams(0, 0, 0), 1, kAny, 0},
      {"front second", "CameraMode", streams(1, 0, 0), 0, kAny, 0},
      {"back first", "CameraMode", streams(0, 1, 0), 0, kAny, 0},
      {"back second", "CameraMode", streams(0, 0, 1), 0, kAny, 0},
  });
  Apply(streams(0, 0, 0));
  // Saving and restoring goes past the setter that remembers the last value. After the restore the
  // stream reads 0, yet CameraMode still refuses because the last value set was 1. Setting 0
  // through the setter is what frees it.
  d.m_BackStreamPrimary.SaveValue();
  d.m_BackStreamPrimary.SetLong(0, 1);
  EXPECT_TRUE(d.m_BackStreamPrimary.IsOn());
  EXPECT_FALSE(d.m_CameraMode.IsApplicable());
  d.m_BackStreamPrimary.RestoreValue();
  EXPECT_EQ(d.m_BackStreamPrimary.GetValue(), 0);
  EXPECT_FALSE(d.m_CameraMode.IsApplicable());
  d.m_BackStreamPrimary.SetLong(0, 0);
  EXPECT_FALSE(d.m_BackStreamPrimary.IsOn());
  EXPECT_TRUE(d.m_CameraMode.IsApplicable());
}

// --- Page report and log tags ------------------------------------------------------------

// TurnOnLogging is stored past its setter (which would start the session's
// trace and write the settings file).
TEST_F(Rules, LogImageTagsFollowTurnOnLogging) {
  for (int32_t logging : {0, 1}) {
    SCOPED_TRACE(logging);
    Apply({.window = 1});
    // The bypass is raised by hand because these three stores take place after Apply has closed
    // it, and it is lowered again before the rules are asked.
    SetBypass(true);
    d.m_LogImageFromScanner.SDKTagLongC::SetLong(0, 1);
    d.m_LogImageToApp.SDKTagLongC::SetLong(0, 1);
    d.m_TurnOnLogging.SDKTagLongC::SetLong(0, logging);
    SetBypass(false);
    ASSERT_EQ(d.m_TurnOnLogging.GetValue(), logging);
    for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&d.m_LogImageFromScanner), static_cast<SDKTagBaseC*>(&d.m_LogImageToApp)}) {
      SCOPED_TRACE(tag->GetName());
      EXPECT_EQ(tag->IsApplicable(), logging != 0);
      // Both image tags hold 1, and their disabled value is 0, so what they read equals the
      // logging switch in either turn.
      EXPECT_EQ(tag->GetLong(0), logging);
      EXPECT_TRUE(tag->IsVisible());
      EXPECT_FALSE(tag->IsDisabled());
    }
  }
}

// The log settings stay enabled whichever window is selected; the page
// reports keep the kit's rule.
TEST_F(Rules, LogTagsAreNeverGreyedReportTagsKeepTheKitRule) {
  std::vector<RuleTableCase> cases;
  for (const char* name :
       {"LogDescription", "LogFileNameStr", "LogImageFromScanner", "LogImageToApp", "LogSaveImages", "LogType"}) {
    cases.push_back({"window 1", name, {.window = 1}, kAny, 1, 0});
  }
  for (const char* name : {"LastPageACDAmount", "LastPageACDStatus", "LastPageACDThreshold", "LastPageEndorser",
                           "LastPageID", "LastPageLevel", "LastPageSide", "LastPageSize", "LastPage_IAFieldA",
                           "LastPage_IAFixed", "SkewDetected"}) {
    // The same tags are asked at both windows, so the answer is seen to change with the window
    // alone. For the log settings above, window 1 is enough, as it is the one that could disable
    // them.
    cases.push_back({"window 1", name, {.window = 1}, 1, 1, 1});
    cases.push_back({"window 0", name, {.window = 0}, 1, 1, 0});
  }
  Check(cases);
}

// --- Sorting ---------------------------------------------------------------------------------

const char* const kSortingTags[] = {
    "SorterProperties",           "SortingDeletePatchImage",   "SortingDeletePatchImageUI",
    "SortingDestination",         "SortingGeneralRulesEnabled", "SortingMultifeedDestination",
    "SortingMultifeedEnable",     "SortingPatchDestination",   "SortingPatchDestinationUI",
    "SortingPatchHelpButton",     "SortingPatchOn",            "SortingPatchRulesIndex",
    "SortingPatchSheets",         "SortingPatchSheetsDestination", "SortingPatchSheetsDestinationUI",
    "SortingPatchSheetsNumber",   "SortingPatchSheetsNumberUI", "SortingPatchSheetsUI",
    "SortingPatchType",           "SortingPatchTypeUI",        "SortingPatchlRulesEnabled",
    "SortingSizeDestination",     "SortingSizeDestinationUI",  "SortingSizeHelpButton",
    "SortingSizeLength1",         "SortingSizeLength1UI",      "SortingSizeLength2",
    "SortingSizeLength2UI",       "SortingSizeOn",             "SortingSizeOperation",
    "SortingSizeOperationUI",     "SortingSizeRulesCount"};

TEST_F(Rules, SortingNumbersFollowTheSortingElements) {
  const std::pair<const char*, uint16_t> sizeRules[] = {{"SortingSizeOperation", 6005}, {"SortingSizeRulesCount", 6006},
                                                        {"SortingSizeDestination", 6007}, {"SortingSizeLength1", 6008},
                                                        {"SortingSizeLength2", 6009}};
  const std::pair<const char*, uint16_t> patchRules[] = {
      {"SortingPatchType", 5992},      {"SortingPatchRulesIndex", 5993},   {"SortingDeletePatchImage", 5994},
      {"SortingPatchDestination", 5995}, {"SortingPatchSheets", 5996},     {"SortingPatchSheetsNumber", 5997},
      {"SortingPatchSheetsDestination", 5998}};
  // Nothing reported: the three switches alone have numbers, the rest are
  // found by name only.
  Apply({});
  // Every sorting tag is looked up by both functions, and each must return the tag even where its
  // number is 0. Only three switches have a number while nothing is reported, so the expected
  // number is picked by name.
  for (const char* name : kSortingTags) {
    const std::string n = name;
    const uint16_t expected = n == "SortingSizeOn" ? 1847 : n == "SortingMultifeedEnable" ? 1848
                              : n == "SortingPatchOn"  ? 1849
                                                       : 0;
    EXPECT_EQ(d.GetTagByName(name)->GetTagId(), expected) << name;
    EXPECT_EQ(d.FindTagByName(name)->GetTagId(), expected) << name;
  }
  // Size sorting alone: the size rules, not the patch rules.
  Apply({.caps = {SDKCap::kSortSize}});
  for (const auto& [name, number] : sizeRules) EXPECT_EQ(d.GetTagByName(name)->GetTagId(), number) << name;
  // Each kind of sorting is checked against the list of the other kind as well, so that a number
  // tied to the wrong capability is noticed.
  for (const auto& [name, number] : patchRules) EXPECT_EQ(d.GetTagByName(name)->GetTagId(), 0) << name;
  CheckNumbers({{"SortingMultifeedDestination", 0}, {"SortingDestination", 6033}});
  Apply({.caps = {SDKCap::kSortPatch}});
  for (const auto& [name, number] : patchRules) EXPECT_EQ(d.GetTagByName(name)->GetTagId(), number) << name;
  for (const auto& [name, number] : sizeRules) EXPECT_EQ(d.GetTagByName(name)->GetTagId(), 0) << name;
  Apply({.caps = {SDKCap::kSortMultifeed}});
  CheckNumbers({{"SortingMultifeedDestination", 5999}});
  // SortingDestination with any sorting element, or the "sorting" trait.
  for (const SDKCapBitC& element :
       {SDKCap::kSortMultifeed, SDKCap::kSortSize, SDKCap::kSortPatch, SDKCap::kSortBarcode}) {
    Apply({.caps = {element}});
    CheckNumbers({{"SortingDestination", 6033}});
  }
  Apply({});
  // The trait is changed directly in the driver, without another Apply, and the number follows at
  // once. It is set back to 0 by hand because Apply does not touch it.
  d.m_bSortingTrait = 1;
  CheckNumbers({{"SortingDestination", 6033}});
  d.m_bSortingTrait = 0;
  CheckNumbers({{"SortingDestination", 0}});
}

TEST_F(Rules, SortingSwitchesAndRuleFields) {
  // The sorter's features and its three destinations.
  const std::vector<SDKCapBitC> sorting = {SDKCap::kSortMultifeed, SDKCap::kSortSize, SDKCap::kSortPatch,
                                           SDKCap::kPaperDestinationLowerTray, SDKCap::kPaperDestinationUpperTray,
                                           SDKCap::kPaperDestinationRearExit};
  // The destinations are reported along with the sorting features, since a stored destination such
  // as 2 can be read back only if it is on offer. Window 1 is selected so that the disabled column
  // separates the tags with a rule of their own from those that keep the kit's.
  auto with = [&](std::vector<std::pair<const char*, int32_t>> values, bool help = true) {
    return RuleState{.values = std::move(values), .caps = sorting, .window = 1, .help = help};
  };
  std::vector<RuleTableCase> cases = {
      {"enable 0", "SortingMultifeedDestination",
       with({{"SortingMultifeedDestination", 2}, {"SortingMultifeedEnable", 0}}), 0, 1, 0, 0},
      {"enable 1", "SortingMultifeedDestination",
       with({{"SortingMultifeedDestination", 2}, {"SortingMultifeedEnable", 1}}), 1, 1, 0, 2},
      {"size sorting off", "SortingGeneralRulesEnabled", with({{"SortingSizeOn", 0}}), 0, 1, 0, 0},
      {"size sorting on", "SortingGeneralRulesEnabled", with({{"SortingSizeOn", 1}}), 1, 1, 0, 1},
      {"patch sorting off", "SortingPatchlRulesEnabled", with({{"SortingPatchOn", 0}}), 0, 1, 0, 0},
      {"patch sorting on", "SortingPatchlRulesEnabled", with({{"SortingPatchOn", 1}}), 1, 1, 0, 1},
      {"help off", "SortingPatchHelpButton", with({}, false), 1, 0, 0},
      {"help on", "SortingPatchHelpButton", with({}, true), 1, 1, 0},
      {"help off", "SortingSizeHelpButton", with({}, false), 1, 0, 0},
      {"help on", "SortingSizeHelpButton", with({}, true), 1, 1, 0},
      // The rule fields keep the kit's rule: greyed while a window is selected.
      {"window 1", "SortingPatchSheetsUI", with({{"SortingPatchTypeUI", 1}}), 1, 1, 1},
      {"window 1", "SortingPatchSheetsNumberUI", with({}), 1, kAny, 1},
      {"window 1", "SortingPatchSheetsDestinationUI", with({}), 1, kAny, 1},
      {"window 1", "SortingSizeLength2UI", with({}), 1, kAny, 1},
  };
  // The second length belongs to an operation with two limits: it is shown for operation 2 and
  // hidden for 1 and 3, while it applies in any case.
  for (int32_t operation = 1; operation <= 3; ++operation) {
    cases.push_back({"size operation", "SortingSizeLength2UI", with({{"SortingSizeOperationUI", operation}}), kAny,
                     operation == 2, kAny});
  }
  // The patch type offers 1 to 13 while no rule uses one: every type but 13
  // lets the sheets after the patch be chosen.
  for (int32_t type = 1; type <= 13; ++type) {
    cases.push_back({"patch type", "SortingPatchSheetsUI",
                     with({{"SortingPatchSheetsUI", 2}, {"SortingPatchTypeUI", type}}), type != 13, 1, kAny,
                     type != 13 ? 2 : 0});
  }
  // The patch type is written first and set to 1, so that the sheets field applies and its stored
  // number is really read. The count of sheets is then shown for choice 1 only, and the
  // destination for any choice but 0.
  for (int32_t sheets = 0; sheets <= 3; ++sheets) {
    const RuleState s = with({{"SortingPatchTypeUI", 1}, {"SortingPatchSheetsUI", sheets}});
    cases.push_back({"sheets after the patch", "SortingPatchSheetsNumberUI", s, kAny, sheets == 1, kAny});
    cases.push_back({"sheets after the patch", "SortingPatchSheetsDestinationUI", s, kAny, sheets != 0, kAny});
  }
  for (const char* name : {"SorterProperties", "SortingDeletePatchImageUI", "SortingDestination",
                           "SortingMultifeedEnable", "SortingPatchOn", "SortingPatchRulesIndex", "SortingSizeOn",
                           "SortingSizeRulesCount"}) {
    cases.push_back({"never greyed", name, with({}), 1, kAny, 0});
  }
  Check(cases);
  // A patch type stored as 0 is no choice of the type list: it reads as the
  // list's default 13, and so the sheets field does not apply.
  Apply(with({{"SortingPatchTypeUI", 0}}));
  // The stored 0 must come back as 13, the one type after which no sheets can be chosen. Checking
  // the read first ties the refusal below to that default.
  EXPECT_EQ(d.m_SortingPatchTypeUI.GetValue(), 13);
  EXPECT_FALSE(d.m_SortingPatchSheetsUI.IsApplicable());
}

// --- Feeding, multifeed and split documents ------------------------------------------------------

// The carrier sheets a scanner takes, so that CarrierSheet offers 0, 1 and 4.
const std::vector<SDKCapBitC> kCarrierSheets = {SDKCap::kSleeveDocumentNone, SDKCap::kSleeveDocumentOneSidedFront,
                                               SDKCap::kSleeveDocumentFolded};

TEST_F(Rules, SplitDocumentTags) {
  const char* const split[] = {"SplitDocumentMode", "SplitDocumentLengthMode", "SplitDocumentLengthMin",
                               "SplitDocumentLengthMax", "SplitDocumentAndLabel"};
  auto state = [](bool reported, int32_t carrier, int32_t mode, int32_t lengthMode) {
    // The carrier sheets are reported in every state, since without them the stored 4 could not be
    // read. Only the split capabilities depend on the case.
    std::vector<SDKCapBitC> caps = kCarrierSheets;
    // The split feature, splitting into two and into three images.
    if (reported) caps.insert(caps.end(), {SDKCap::kSplitDocumentCountNone, SDKCap::kSplitDocumentCountTwo,
                                           SDKCap::kSplitDocumentCountThree});
    return RuleState{.values = {{"CarrierSheet", carrier},
                                {"SplitDocumentMode", mode},
                                {"SplitDocumentLengthMode", lengthMode},
                                {"SplitDocumentLengthMin", 6000},
                                {"SplitDocumentLengthMax", 9000}},
                     .caps = caps,
                     .window = 1};
  };
  // Every case has one of these for each of the five tags, in the order of the names above. The
  // loop further down pairs them by index, so the names, the fields and the list of pointers must
  // keep the same order.
  struct Expected {
    int applies, shown;
    int32_t value;
  };
  struct Case {
    const char* what;
    RuleState state;
    Expected mode, lengthMode, min, max, label;
  };
  // The disabled value of the lengths, the scanner's minimum (word 34),
  // is 0 here: Apply clears the capability record.
  const Case cases[] = {
      // A scanner without the split feature splits nothing: the mode reads 0.
      {"not reported", state(false, 0, 2, 3), {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, kAny}},
      // "Off" is no length mode while documents are split: a stored 0 reads
      // 1 (less than), so only the upper length applies.
      {"length off while splitting", state(true, 0, 2, 0), {1, 1, 2}, {1, 1, 1}, {0, 0, 0}, {1, 1, 9000},
       {0, 0, kAny}},
      {"less than", state(true, 0, 2, 1), {1, 1, 2}, {1, 1, 1}, {0, 0, 0}, {1, 1, 9000}, {0, 0, kAny}},
      {"greater than", state(true, 0, 3, 2), {1, 1, 3}, {1, 1, 2}, {1, 1, 6000}, {0, 0, 0}, {0, 0, kAny}},
      {"between", state(true, 0, 2, 3), {1, 1, 2}, {1, 1, 3}, {1, 1, 6000}, {1, 1, 9000}, {1, 1, kAny}},
      // No split: the length mode reads 0, and nothing depends on it.
      {"no split", state(true, 0, 0, 3), {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, kAny}},
      {"carrier sheet 1", state(true, 1, 2, 3), {1, 1, 2}, {1, 1, 3}, {1, 1, 6000}, {1, 1, 9000}, {1, 1, kAny}},
      // A folded carrier sheet: none applies, and the length mode reads 0.
      {"carrier sheet 4", state(true, 4, 2, 3), {0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, kAny}},
  };
  std::vector<RuleTableCase> table;
  for (const Case& c : cases) {
    const Expected* expected[] = {&c.mode, &c.lengthMode, &c.min, &c.max, &c.label};
    for (int i = 0; i < 5; ++i) {
      // Flattens the cases into the shared table. The length mode decides which limits apply: 1
      // uses the upper one (9000), 2 the lower one (6000), and 3 both, together with the label
      // between them.
      table.push_back({c.what, split[i], c.state, expected[i]->applies, expected[i]->shown, 0, expected[i]->value});
    }
  }
  Check(table);
  // The folded carrier sheet leaves the lengths at the scanner's minimum.
  Apply(state(true, 4, 2, 3));
  // The word is written after Apply, which would have cleared it. Both limits then read 3600 in
  // place of the stored 6000 and 9000, so the upper limit also falls back to the minimum.
  SetCapabilityWord(SDKCap::kSplitDocumentLengthMinWord, 3600);
  EXPECT_EQ(d.m_SplitDocumentLengthMin.GetValue(), 3600);
  EXPECT_EQ(d.m_SplitDocumentLengthMax.GetValue(), 3600);
  EXPECT_EQ(d.m_SplitDocumentMode.GetValue(), 0);
  EXPECT_EQ(d.m_SplitDocumentLengthMode.GetValue(), 0);
  // Numbers only with the split feature.
  Apply(state(false, 0, 2, 3));
  CheckNumbers({{"SplitDocumentMode", 0}, {"SplitDocumentLengthMode", 0}, {"SplitDocumentLengthMin", 0},
                {"SplitDocumentLengthMax", 0}, {"SplitDocumentAndLabel", 0}});
  Apply(state(true, 0, 2, 3));
  CheckNumbers({{"SplitDocumentMode", 1817}, {"SplitDocumentLengthMode", 1818}, {"SplitDocumentLengthMin", 1819},
                {"SplitDocumentLengthMax", 1820}, {"SplitDocumentAndLabel", 0}});
}

// Merged images are not split.
TEST_F(Rules, SplitDocumentModeWhileTheImagesAreMerged) {
  OfferEveryScanType();
  for (int32_t merge : {0, 2}) {
    SCOPED_TRACE(merge);
    // Two is among the split counts, and the scan is one that can be merged, so both features
    // would be possible. The merge then decides, and the assertion on ImageMerge makes sure that
    // it is really in force.
    Apply({.values = {{"ImageMerge", merge}, {"ScanType", 3}, {"SplitDocumentMode", 2}},
           .caps = {SDKCap::kSplitDocumentCountNone, SDKCap::kSplitDocumentCountTwo, SDKCap::kPaperSourceFlatbed,
                    SDKCap::kCameraTypeRear},
           .window = 1});
    d.m_UIMode.SDKTagLongC::SetLong(0, 776);
    ASSERT_EQ(d.m_ImageMerge.GetValue(), merge);
    EXPECT_EQ(d.m_SplitDocumentMode.IsApplicable(), merge == 0);
    EXPECT_EQ(d.m_SplitDocumentMode.GetValue(), merge == 0 ? 2 : 0);
  }
}

// The toggle patch applies with patch toggling, DetectPageType off on both
// sides, a scan type other than 2, one window on the current side and a
// cropping other than 6.
TEST_F(Rules, TogglePatchNeedsOneWindowOnTheCurrentSide) {
  OfferEveryScanType();
  struct Case {
    const char* what;
    bool toggle;
    int32_t window, scanType, front, back, detect, cropping;
    bool applies;
  } const cases[] = {
      {"front, one window", true, 0, 4, 1, 2, 0, 2, true},
      {"front window 1, one window", true, 1, 4, 1, 2, 0, 2, true},
      {"front, two windows", true, 0, 4, 2, 1, 0, 2, false},
      {"back, two windows", true, -1, 4, 1, 2, 0, 2, false},
      {"back, one window", true, -1, 4, 2, 1, 0, 2, true},
      {"no patch toggling", false, 0, 4, 1, 1, 0, 2, false},
      {"page type detection", true, 0, 4, 1, 1, 1, 2, false},
      {"scan type 2", true, 0, 2, 1, 1, 0, 2, false},
      {"cropping 6", true, 0, 4, 1, 1, 0, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SDKCapBitC> caps = {SDKCap::kPaperSourceFlatbed, SDKCap::kCameraTypeRear,
                                    SDKCap::kCroppingLongPaper, SDKCap::kSession};
    if (c.toggle) caps.push_back(SDKCap::kPatchToggleSameSide);
    Apply({.values = {{"ScanType", c.scanType}, {"WindowCountFront", c.front}, {"WindowCountBack", c.back},
                      {"DetectPageType", c.detect}, {"Cropping", c.cropping}, {"TogglePatch", 1}},
           .caps = caps,
           .window = c.window});
    // The assertions confirm each condition as the driver reads it, so that a refusal can be
    // traced to the one that the case has broken. The window count is confirmed for the current
    // side only, as it is the only one the rule uses.
    ASSERT_EQ(d.m_Window.GetValue(), c.window);
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
    ASSERT_EQ(d.m_Cropping.GetValue(), c.cropping);
    ASSERT_EQ(d.m_DetectPageType.IsOff(), c.detect == 0);
    if (c.window >= 0) {
      ASSERT_EQ(d.m_WindowCountFront.GetValue(), c.front);
    } else {
      ASSERT_EQ(d.m_WindowCountBack.GetValue(), c.back);
    }
    EXPECT_EQ(d.m_TogglePatch.IsApplicable(), c.applies);
    EXPECT_EQ(d.m_TogglePatch.GetValue(), c.applies ? 1 : 0);
    // Visibility depends on the capability alone: the tag stays shown in the cases where another
    // condition stops it from applying.
    EXPECT_EQ(d.m_TogglePatch.IsVisible(), c.toggle);
    EXPECT_FALSE(d.m_TogglePatch.IsDisabled());
  }
}

TEST_F(Rules, UltrasonicSensorsFollowDoubleFeedDetection) {
  const char* const sensors[] = {"USMXSensorLeft", "USMXSensorCenterLeft", "USMXSensorCenter", "USMXSensorCenterRight",
                                 "USMXSensorRight"};
  std::vector<RuleTableCase> cases;
  for (int32_t enable : {0, 1}) {
    std::vector<std::pair<const char*, int32_t>> values = {{"USMXIgnoreZone", 300}, {"UltrasonicSensitivity", 2}};
    for (const char* name : sensors) values.emplace_back(name, 2);
    // The detection switch goes last, after all the sensor values. They are stored past the gates,
    // so they are in place even in the turn where the switch is 0 and must read 0.
    values.emplace_back("DFThicknessEnable", enable);
    const RuleState s{.values = values, .window = 1};
    for (const char* name : sensors) cases.push_back({"detection", name, s, enable, 1, 0, enable ? 2 : 0});
    cases.push_back({"detection", "USMXIgnoreZone", s, enable, 1, 0, enable ? 300 : 0});
    cases.push_back({"detection", "UltrasonicSensitivity", s, enable, 1, 0, enable ? 2 : 0});
    for (const char* name : {"UltrasonicSensor", "UltrasonicSensorLeft", "UltrasonicSensorMiddle",
                             "UltrasonicSensorRight"}) {
      cases.push_back({"detection", name, s, enable, 1, 0, enable ? kAny : 0});
    }
  }
  Check(cases);
}

// The ignore zone in inches is enabled with the thickness detection on and
// a sensor ignoring (2); a sensor that is merely on (1) does not count.
TEST_F(Rules, IgnoreZoneInchNeedsThicknessAndAnIgnoringSensor) {
  const char* const sensors[] = {"USMXSensorLeft", "USMXSensorCenterLeft", "USMXSensorCenter", "USMXSensorCenterRight",
                                 "USMXSensorRight"};
  auto state = [&](int32_t thickness, const char* ignoring, int32_t others) {
    std::vector<std::pair<const char*, int32_t>> values = {{"DFThicknessEnable", 1}, {"QorbDFThickness", thickness}};
    // The names are compared as strings and not as pointers. Without an ignoring sensor every
    // sensor gets the common value, so one helper makes the states with none, one and all of them
    // ignoring.
    for (const char* name : sensors) values.emplace_back(name, ignoring && std::string(name) == ignoring ? 2 : others);
    return RuleState{.values = values};
  };
  std::vector<RuleTableCase> cases = {
      {"no thickness, all ignoring", "USMXIgnoreZoneInch", state(0, nullptr, 2), 1, 1, 1},
      {"thickness, none ignoring", "USMXIgnoreZoneInch", state(1, nullptr, 0), 1, 1, 1},
      {"thickness, all on", "USMXIgnoreZoneInch", state(3, nullptr, 1), 1, 1, 1},
  };
  for (const char* name : sensors) {
    // Each sensor is tried as the only one that ignores, which shows that any single one of the
    // five is enough. The row after it keeps the same sensor but takes the thickness away, and the
    // field is disabled again.
    cases.push_back({name, "USMXIgnoreZoneInch", state(2, name, 1), 1, 1, 0});
    cases.push_back({name, "USMXIgnoreZoneInch", state(0, name, 0), 1, 1, 1});
  }
  Check(cases);
}

TEST_F(Rules, TransportStapleAndCalibrationTags) {
  // USMXCalibrate refuses in both of its rows, but the bypass lets the stored 1 through, so the
  // gate and the rule are seen to be separate. The time-out tags are shown whether the switch is
  // on or off, and read 0 while it is off.
  Check({
      {"stored 1", "USMXCalibrate", {.values = {{"USMXCalibrate", 1}}}, 0, 0, 0, 0},
      {"bypass", "USMXCalibrate", {.values = {{"USMXCalibrate", 1}}, .bypass = true}, 0, 0, 0, 1},
      {"not reported", "StapleDetection", {.values = {{"StapleDetection", 1}}}, 0, 0, 0, 0},
      {"reported", "StapleDetection", {.values = {{"StapleDetection", 1}}, .caps = {SDKCap::kStapleDetection}, .window = 1},
       1, 1, 0, 1},
      {"window 1", "TransportStartStop", {.window = 1}, 1, 1, 0},
      {"time-out off", "TransportTimeout", {.values = {{"TransportTimeoutEnable", 0}}}, 0, 1, 0, 0},
      {"time-out on", "TransportTimeout", {.values = {{"TransportTimeoutEnable", 1}}, .window = 1}, 1, 1, 0},
      {"time-out off", "TransportTimeoutResponse", {.values = {{"TransportTimeoutResponse", 1}, {"TransportTimeoutEnable", 0}}},
       0, 1, 0, 0},
      {"time-out on", "TransportTimeoutResponse", {.values = {{"TransportTimeoutEnable", 1}}, .window = 1}, 1, 1, 0},
      {"window 1", "TransportTimeoutEnable", {.window = 1}, 1, 1, 0},
      {"window 1", "TogglePatchEffect", {.window = 1}, 1, 1, 0},
      {"window 1", "SoundFile", {.window = 1}, 1, 1, 0},
      {"window 1", "SoundFileButton", {.window = 1}, 1, 1, 0},
  });
  // TransportStartStop is shown whatever the scanner reports.
  SetCapabilities(0xFFFFFFFFu);
  // The capability record has every bit set here and none at the next check. The same answer at
  // both extremes means that no single capability takes part in it.
  EXPECT_TRUE(d.m_TransportStartStop.IsVisible());
  SetCapabilities(0);
  EXPECT_TRUE(d.m_TransportStartStop.IsVisible());
}

// SoundFile looks for "ding.wav" in the Windows folder's "media" folder when
// it is built.
TEST_F(Rules, SoundFileStartsWithDingWhereTheMediaFolderHasIt) {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string media = std::string(windows) + "\\media", ding = media + "\\ding.wav";
  // A file left in the folder would spoil the first half, which expects no sound. The result is
  // not checked, since the file is usually not there and the call then fails.
  DeleteFileA(ding.c_str());
  {
    // A new driver is needed for each half because the search takes place once, during
    // construction. The braces end the first driver before the file is created.
    auto driver = std::make_unique<SDK_DRIVERC>();
    EXPECT_STREQ(driver->m_SoundFile.m_szSoundFile, "");
  }
  // The folder may exist already, and that is as good as having created it, so this one error is
  // accepted.
  ASSERT_TRUE(CreateDirectoryA(media.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  HANDLE file = CreateFileA(ding.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The file was opened without sharing, so it has to be closed before the driver is built, or
  // another opening of it would be refused.
  CloseHandle(file);
  {
    auto driver = std::make_unique<SDK_DRIVERC>();
    EXPECT_EQ(std::string(driver->m_SoundFile.m_szSoundFile), ding);
    EXPECT_EQ(std::string(driver->m_SoundFile.m_szWork), ding);
  }
  // Drivers built later in this process find no sound file of this test.
  EXPECT_TRUE(DeleteFileA(ding.c_str()));
}

// --- User-interface tags ------------------------------------------------------------------------

const char* const kUserInterfaceTags[] = {
    "UIACDCustomEnabled",  "UIAFormat",         "UIBlankLearnContent", "UIContrast",         "UIDFLength",
    "UIDetectPageType",    "UIDither",          "UIImageEdgeFillBottom", "UIImageEdgeFillLeft", "UIImageEdgeFillRight",
    "UIImageEdgeFillTop",  "UIImageMerge",      "UIMode",              "UIPageOrientation",  "UIPaperSource",
    "UIPatchCode",         "UIPlaySound",       "UIRotation",          "UITotalOrientation"};

TEST_F(Rules, UserInterfaceTagsHaveNoNumber) {
  // The two extremes are enough: with no capability and with all of them these tags answer 0, so
  // they are reached by name only.
  for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
    SetCapabilities(fill);
    d.FixupTagIds();
    for (const char* name : kUserInterfaceTags) EXPECT_EQ(d.GetTagByName(name)->GetTagId(), 0) << name << " " << fill;
  }
  SetCapabilities(0);
}

TEST_F(Rules, EdgeFillTagsOfTheUserInterface) {
  const char* const sides[] = {"UIImageEdgeFillLeft", "UIImageEdgeFillRight", "UIImageEdgeFillTop",
                               "UIImageEdgeFillBottom"};
  struct Mode {
    int32_t fill, frame;
    bool apply, leftShown, othersShown;
  } const modes[] = {{0, 0, false, false, false}, {1, 0, true, true, true},  {2, 0, true, true, true},
                     {1, 1, true, true, false},   {2, 1, true, true, false}, {3, 0, true, false, false}};
  std::vector<RuleTableCase> cases;
  for (const Mode& m : modes) {
    const RuleState s{.values = {{"Cropping", 0}, {"AutoDeskew", 1}, {"ImageEdgeFill", m.fill}, {"ImageEdgeFrame", m.frame}},
                      .caps = {SDKCap::kCroppingAutomatic},
                      .window = 1,
                      .words = EdgeFillRangeWords()};
    for (const char* side : sides) {
      // The left field serves for all sides once the frame switch is on, so it stays shown in
      // modes 1 and 2 when the other three are hidden. Mode 3 hides all four although they apply.
      const bool left = std::string(side) == "UIImageEdgeFillLeft";
      cases.push_back({"fill and frame", side, s, m.apply, left ? m.leftShown : m.othersShown, 0});
    }
  }
  Check(cases);
}

TEST_F(Rules, UIDFLengthFollowsTheLastPaperSourceSet) {
  OfferEveryScanType();
  const RuleState s{.values = {{"UIDFLength", 1}, {"ScanType", 4}},
                    .caps = {SDKCap::kPaperSourceFlatbed, SDKCap::kCameraTypeRear}};
  Apply(s);
  d.m_UIPaperSource.SetLong(0, 1);
  EXPECT_TRUE(d.m_UIDFLength.IsApplicable());
  EXPECT_EQ(d.m_UIDFLength.GetValue(), 1);
  // The flatbed set last: whatever the stored value then says.
  d.m_UIPaperSource.SetLong(0, 2);
  // The setter has just recorded 2, and this store goes past it, so the value and the remembered
  // source now disagree. The refusal that follows shows that the remembered one counts.
  d.m_UIPaperSource.SDKTagLongC::SetLong(0, 1);
  ASSERT_EQ(d.m_UIPaperSource.m_iLastValue, 2);
  EXPECT_FALSE(d.m_UIDFLength.IsApplicable());
  EXPECT_EQ(d.m_UIDFLength.GetValue(), 0);
  d.m_UIPaperSource.SetLong(0, 0);
  EXPECT_TRUE(d.m_UIDFLength.IsApplicable());
  // A flatbed scan.
  Apply({.values = {{"UIDFLength", 1}, {"ScanType", 2}}, .caps = s.caps});
  ASSERT_EQ(d.m_ScanType.GetValue(), 2);
  EXPECT_FALSE(d.m_UIDFLength.IsApplicable());
  // Window 1 is used because the kit's rule would disable the tag there.
  Apply({.window = 1});
  EXPECT_FALSE(d.m_UIDFLength.IsDisabled());
}

// Outside a dialog UIDither never applies and reads the localised "None";
// in one it applies for bitonal images with Binarization 2, which the
// method never reads (its derived read is -2 to 1).
TEST_F(Rules, UIDitherAndUIImageMergeOutsideADialog) {
  Apply({.values = {{"CameraMode", 0}}});
  EXPECT_FALSE(d.m_UIDither.IsApplicable());
  // The first comparison is with the translated text, looked up for the same driver, and the
  // second pins that text to the English word.
  EXPECT_STREQ(d.m_UIDither.GetAscii(), SDKLocalisedText("None", &d));
  EXPECT_STREQ(d.m_UIDither.GetAscii(), "None");
  EXPECT_TRUE(d.m_UIImageMerge.IsApplicable());
  EXPECT_FALSE(d.m_UIImageMerge.IsVisible());
  // All four methods that Binarization can read are tried under the best conditions, a bitonal
  // image in a dialog, and none of them lets the dither apply.
  for (int32_t binarization : {-2, -1, 0, 1}) {
    Apply({.values = {{"Binarization", binarization}}, .image = kBitonalImage, .dialog = true});
    EXPECT_FALSE(d.m_UIDither.IsApplicable()) << binarization;
  }
  // In a dialog UIImageMerge applies with the camera mode merged.
  for (int32_t mode : {0, 1}) {
    Apply({.values = {{"CameraMode", mode}}, .window = 1, .dialog = true});
    ASSERT_EQ(d.m_CameraMode.GetValue(), mode);
    // In a dialog the camera mode decides both applying and showing. Once the dialog is closed the
    // tag applies whatever the camera mode is, which the last check of each turn confirms.
    EXPECT_EQ(d.m_UIImageMerge.IsApplicable(), mode == 1);
    EXPECT_EQ(d.m_UIImageMerge.IsVisible(), mode == 1);
    EXPECT_FALSE(d.m_UIImageMerge.IsDisabled());
    SetDialog(false);
    EXPECT_TRUE(d.m_UIImageMerge.IsApplicable());
  }
}

// UIDetectPageType: in a dialog UIMode must detect automatically; the
// session must have started; the toggle patch must be off.
TEST_F(Rules, UIDetectPageTypeAfterTheSessionStart) {
  OfferEveryScanType();
  struct Case {
    const char* what;
    bool dialog, session, toggle;
    int32_t uiMode;
    bool applies;
  } const cases[] = {
      {"no session", false, false, false, 776, false},
      {"session", false, true, false, 776, true},
      {"session, toggle patch", false, true, true, 776, false},
      {"dialog, automatic colour", true, true, false, 0x40308, true},
      {"dialog, colour", true, true, false, 776, false},
      {"dialog, automatic colour, no session", true, false, false, 0x40308, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SDKCapBitC> caps = {SDKCap::kPatchToggleSameSide, SDKCap::kPaperSourceFlatbed,
                                    SDKCap::kCameraTypeRear};
    if (c.session) caps.push_back(SDKCap::kSession);
    // Scan type 3 and a single front window are set so that the toggle patch can apply. Otherwise
    // a stored 1 would read 0 and the toggle case would test nothing, which the assertion below
    // guards against.
    Apply({.values = {{"ScanType", 3}, {"WindowCountFront", 1}, {"TogglePatch", c.toggle ? 1 : 0}},
           .caps = caps,
           .window = 1,
           .dialog = c.dialog});
    // The mode is stored after Apply has selected window 1 and past the setter, so that it does
    // not change the image settings. 0x40308 is the colour mode 776 with the automatic-detection
    // bit added.
    d.m_UIMode.SDKTagLongC::SetLong(0, c.uiMode);
    ASSERT_EQ(d.m_TogglePatch.GetValue(), c.toggle ? 1 : 0);
    EXPECT_EQ(d.m_UIDetectPageType.IsApplicable(), c.applies);
    EXPECT_FALSE(d.m_UIDetectPageType.IsDisabled());
  }
}

// UIContrast applies to bitonal images while the method thresholds (1, -1,
// -2).
TEST_F(Rules, UIContrastForThresholdingMethods) {
  for (int32_t binarization : {1, -1, -2, 0}) {
    for (ImageClass image : {kBitonalImage, kGreyImage}) {
      SCOPED_TRACE(std::to_string(binarization) + " " + std::to_string(image.bits));
      Apply({.values = {{"Binarization", binarization}, {"UIContrast", 20}}, .image = image});
      const bool bitonal = image.bits == 1;
      if (bitonal) {
        // The method is confirmed for bitonal images only, since Binarization does not apply to
        // grey ones and would not read the stored value there.
        ASSERT_EQ(d.m_Binarization.GetValue(), binarization);
      }
      const bool applies = bitonal && binarization != 0;
      EXPECT_EQ(d.m_UIContrast.IsApplicable(), applies);
      EXPECT_EQ(d.m_UIContrast.GetValue(), applies ? 20 : 0);
    }
  }
}

TEST_F(Rules, UserInterfaceTagsFollowTheirSettings) {
  const std::vector<SDKCapBitC> session = {SDKCap::kSession};
  // The sound is allowed by either kind of multifeed detection. In the last two rows the length
  // detection is off and the thickness detection on, so the sensitivity decides: 2 allows the
  // sound and 0 does not.
  std::vector<RuleTableCase> cases = {
      {"detect page type 1", "UIACDCustomEnabled", {.values = {{"DetectPageType", 1}}, .caps = session}, 1, 1, 0},
      {"detect page type 0", "UIACDCustomEnabled", {.values = {{"DetectPageType", 0}}, .caps = session}, 0, 1, 0, 0},
      {"blank content", "UIBlankLearnContent", {.values = {{"BlankDetection", 2}, {"UIBlankLearnContent", 5}}}, 1, 1,
       0, 5},
      {"blank size", "UIBlankLearnContent", {.values = {{"BlankDetection", 1}, {"UIBlankLearnContent", 5}}}, 0, 1, 0,
       0},
      {"length detection", "UIPlaySound", {.values = {{"DFLength", 1}, {"UIPlaySound", 1}}}, 1, 1, 0, 1},
      {"sensitivity", "UIPlaySound",
       {.values = {{"DFLength", 0}, {"DFThicknessEnable", 1}, {"UltrasonicSensitivity", 2}, {"UIPlaySound", 1}}}, 1,
       1, 0, 1},
      {"neither", "UIPlaySound",
       {.values = {{"DFLength", 0}, {"DFThicknessEnable", 1}, {"UltrasonicSensitivity", 0}, {"UIPlaySound", 1}}}, 0,
       1, 0, 0},
  };
  for (int32_t mode = 0; mode <= 4; ++mode) {
    const RuleState s{.values = {{"IAEnable", mode}},
                      .caps = {kImageAddress, kMultiplePage, SDKCap::kIndexingSinglePage, SDKCap::kIndexingBatesStamp},
                      .window = 1};
    // The first row of each turn shows that the mode was accepted, so the two rows after it are
    // judged in the mode they name. UIAFormat applies and is shown in mode 4 only, whereas
    // UIPatchCode applies in every mode and is merely hidden in the others.
    cases.push_back({"indexing mode", "IAEnable", s, 1, kAny, kAny, mode});
    cases.push_back({"indexing mode", "UIAFormat", s, mode == 4, mode == 4, 0});
    cases.push_back({"indexing mode", "UIPatchCode", s, 1, mode == 4, 0});
  }
  for (const char* name : {"UIACDCustomEnabled", "UIAFormat", "UIDFLength", "UIImageMerge", "UIPageOrientation",
                           "UIPaperSource", "UIPatchCode", "UIPlaySound", "UITotalOrientation"}) {
    cases.push_back({"never greyed", name, {.window = 1}, kAny, kAny, 0});
  }
  Check(cases);
}

}  // namespace
