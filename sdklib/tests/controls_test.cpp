// The custom-control base on its own, on a driver of this process: the
// window-text grammar, the properties text, colour texts, legacy elements,
// allowed values, the control list walks, module versions, the class
// records and the common-controls library.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/choicectrls.h"
#include "sdklib/editctrls.h"
#include "sdklib/linkctrls.h"
#include "sdklib/listctrls.h"
#include "sdklib/imagectrls.h"
#include "sdklib/pushctrls.h"
#include "sdklib/comctllib.h"
#include "sdklib/custctrl.h"
#include "taghelpers.h"
#include "testtags.h"
#include "win32/module.h"
#include "win32/msgbox.h"

namespace {

// The test tags, and a few choice sets the test driver module has no use
// for: rational ranges with whole steps, and a text tag with a range.
struct ControlDriver : SDKDriverBaseC {
  // Declared ahead of the tags below, so the standard test tags are constructed first; members are
  // built in the order they are declared.
  SDKTestTagSetC t{this};
  // The range's numbers read as fractions, numerator before denominator: 0/1 is the lowest value,
  // 10/1 the highest and 2/1 the step, so this tag spans 0 to 10 in steps of 2. AllowedValues
  // relies on these numbers.
  SDKTestRatTagC ratStep2{this, "RatStep2", 6101, [](SDKTestTagC<SDKTagRatC>* tag) {
                            return new SDKChoiceRangeC(0, 1, 10, 1, 2, 1, 0, 1, 1, tag->Restrictions());
                          }};
  SDKTestRatTagC ratStep1{this, "RatStep1", 6102, [](SDKTestTagC<SDKTagRatC>* tag) {
                            return new SDKChoiceRangeC(0, 1, 10, 1, 1, 1, 0, 1, 1, tag->Restrictions());
                          }};
  // The range runs from 1/2 to 3/2 with a step of 0/1. The fractional ends let AllowedValues
  // accept 1 and refuse 2/1 and 1/3.
  SDKTestRatTagC ratStep0{this, "RatStep0", 6103, [](SDKTestTagC<SDKTagRatC>* tag) {
                            return new SDKChoiceRangeC(1, 2, 3, 2, 0, 1, 1, 1, 1, tag->Restrictions());
                          }};
  // A numeric range on a text tag: AllowedValues expects even "1", which lies inside 0 to 10, to
  // be refused.
  SDKTestAsciiTagC textRange{this, "TextRange", 6104, [](SDKTestTagC<SDKTagAsciiC>* tag) {
                               return new SDKChoiceRangeC(0, 1, 10, 1, 1, 1, 0, 1, 1, tag->Restrictions());
                             }};
  // Member initialisers run before this body, so all the tags already exist when Start and
  // FixupTagIds work on the driver.
  ControlDriver() {
    SDKTestTagSetC::Start(this);
    FixupTagIds();
  }
};

// A control object without a window: the base operations on their own.
struct BareCtrlC : SDKCustCtrlC {
  // Does nothing, so a test sees just the effect of the base operation it calls and no refresh
  // needs a window.
  void Update() override {}
};

}  // namespace

// The kit's entry, linked into this program, creates this program's driver.
SDKDriverBaseC* CreateDriverObject() { return new ControlDriver; }

namespace {

// The grammar is an optional %number% before the tag name, an optional %number after it, an
// optional hexadecimal mask after a bar, then two texts split by commas. A missing number is -1
// and a missing mask 0. The second text takes the rest, so ",A,B,C" gives "A" and "B,C". A per
// cent sign with no digits after the tag gives 0, not -1, and in "%7Tag" the unclosed 7 counts as
// the second number of an empty tag.
TEST(ControlText, WindowTextGrammar) {
  // With "Tag," in front the text has 300 characters. Of the 255 that are read, four go to "Tag,",
  // which leaves 251 for the first text. In the case of 260 letters T the cut comes before the
  // comma, so "On" is lost as well.
  const std::string longFirst(296, 'a');
  struct Case {
    std::string text;
    std::string tag;
    int32_t first, second;
    uint32_t mask;
    std::string text1, text2;
  } cases[] = {
      {"%1%Resolution%2|0x3,On,Caption", "Resolution", 1, 2, 3, "On", "Caption"},
      {"Mode|x10,A,B,C", "Mode", -1, -1, 0x10, "A", "B,C"},
      {"Mode,On", "Mode", -1, -1, 0, "On", ""},
      {"Mode", "Mode", -1, -1, 0, "", ""},
      {"%9600%XResolution%25", "XResolution", 9600, 25, 0, "", ""},
      {"", "", -1, -1, 0, "", ""},
      {",,No tag", "", -1, -1, 0, "", "No tag"},
      {"%-5%Tag%|,x", "Tag", -5, 0, 0, "x", ""},
      {"Tag|ff,1", "Tag", -1, -1, 0xff, "1", ""},
      {"%7Tag", "", -1, 7, 0, "", ""},
      // Only the first 255 characters are read.
      {"Tag," + longFirst, "Tag", -1, -1, 0, longFirst.substr(0, 251), ""},
      {std::string(260, 'T') + ",On", std::string(255, 'T'), -1, -1, 0, "", ""},
  };
  for (const Case& c : cases) {
    // A new control for each case keeps numbers and texts parsed from an earlier case from passing
    // as this one's result.
    BareCtrlC control;
    control.ParseWindowText(c.text.c_str(), 256);
    EXPECT_EQ(control.m_TagName, c.tag) << c.text;
    EXPECT_EQ(control.m_lFirstNumber, c.first) << c.text;
    EXPECT_EQ(control.m_lSecondNumber, c.second) << c.text;
    EXPECT_EQ(control.m_dwMask, c.mask) << c.text;
    EXPECT_EQ(control.m_FirstText, c.text1) << c.text;
    EXPECT_EQ(control.m_SecondText, c.text2) << c.text;
  }
}

// The pairs are read from left to right and kept up to the first one that is malformed or too
// long; what follows it is dropped. Nothing is kept if the xml marker is missing or the element
// isn't closed by "/>".
TEST(ControlText, PropertiesText) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // These sit at the length limits: a value of 1023 characters is kept, while a value of 1024 (the
  // same text plus "v") and a key of 1024 characters end the reading.
  const std::string longName(1024, 'n'), longestValue(1023, 'v');
  struct Case {
    std::string text;
    Pairs expected;
  } cases[] = {
      {"Tag,1<?xml version=\"1.0\"?><properties textcolor='blue' backcolor=\"COLOR_WINDOW\" />",
       {{"textcolor", "blue"}, {"backcolor", "COLOR_WINDOW"}}},
      // Either quote; the other kind belongs to the value; case of the markers.
      {"<?XML?><PROPERTIES a=\"it's\" b='say \"hi\"'/>", {{"a", "it's"}, {"b", "say \"hi\""}}},
      {"<?xml?><properties \n a = \"1\"\t b\r\n=\n'2 3' />", {{"a", "1"}, {"b", "2 3"}}},
      // An unquoted first value gives nothing, an unquoted second keeps the first.
      {"<?xml?><properties a=blue b=\"x\"/>", {}},
      {"<?xml?><properties a=\"1\" b=2/>", {{"a", "1"}}},
      // Not closed by "/>": nothing.
      {"<?xml?><properties a=\"1\" >", {}},
      {"<?xml?><properties a=\"1\"", {}},
      // A later key that a stored one begins with replaces its value.
      {"<?xml?><properties spinner=\"1\" spin=\"2\"/>", {{"spinner", "2"}}},
      {"<properties a=\"1\"/>", {}},
      {"<?xml?><properties =\"1\" b=\"2\"/>", {}},
      {"<?xml?><properties a==\"1\"/>", {}},
      {"<?xml?><properties a=\"1\" b'=\"2\"/>", {{"a", "1"}}},
      {"<?xml?><properties a=\"1\" " + longName + "=\"2\"/>", {{"a", "1"}}},
      {"<?xml?><properties a=\"" + longestValue + "\" b=\"" + longestValue + "v\"/>", {{"a", longestValue}}},
      {"<?xml?><properties a=\"1\" b=\"2/>", {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    SDKControlProperties properties;
    properties.Parse(c.text.c_str());
    Pairs got;
    // Follows the list in its stored order, so the expected pairs also fix that order, not just
    // their content.
    for (SDKControlProperty* p = properties.First(); p; p = p->next) got.push_back({p->key, p->value});
    // The message is cut to 80 characters because the cases at the length limit hold values of
    // over a thousand.
    EXPECT_EQ(got, c.expected) << c.text.substr(0, 80);
  }
  SDKControlProperties properties;
  // Storing "spin" finds the stored key "spinner", which begins with it, and overwrites its value.
  // The list then holds spinner=2 and textcolor=red, with no entry of its own for "spin".
  properties.Parse("<?xml?><properties spinner=\"1\" spin=\"2\" textcolor=\"red\"/>");
  ASSERT_NE(properties.Find("spin"), nullptr);
  // Find takes a beginning of a stored key in either case, so "spin" and "SPIN" reach "spinner".
  // The longer "spinners" isn't a beginning of it and finds nothing.
  EXPECT_EQ(properties.Find("spin")->key, "spinner");
  EXPECT_EQ(properties.Find("SPIN")->value, "2");
  EXPECT_EQ(properties.Find("spinners"), nullptr);
  EXPECT_EQ(properties.Find("TextColor")->value, "red");
}

// Colour names match by their beginning in either case, and where several fit, the order of the
// names decides: "Gr" gives green although gray begins the same way, and "COLOR_BTN" gives the
// button face. Numbers are hexadecimal after 0x and otherwise decimal up to the first character
// that isn't a digit, so "12abc" is 12. An unknown name gives 0.
TEST(ControlText, ColourTexts) {
  struct Case {
    const char* text;
    // A COLORREF holds red in its low byte, then green, then blue, so 0x0000FF is red and teal is
    // 0x808000.
    COLORREF colour;
  } cases[] = {
      {"Gr", 0x00FF00},          {"gray", 0x808080},  {"GRAY", 0x808080},    {"lightgray", 0xC0C0C0},
      {"l", 0xC0C0C0},           {"0x0000ff", 0xFF},  {"0X12ab", 0x12AB},    {"255", 0xFF},
      {"12abc", 12},             {"", 0x0000FF},      {"nothing", 0},        {"teal", 0x808000},
      {"COLOR_BTN", GetSysColor(COLOR_BTNFACE)},      {"color_window", GetSysColor(COLOR_WINDOW)},
      {"COLOR_3D", GetSysColor(COLOR_3DDKSHADOW)},    {"COLOR_WINDOWT", GetSysColor(COLOR_WINDOWTEXT)},
      {"COLOR_INACTIVECAPTIONTEXT", GetSysColor(COLOR_INACTIVECAPTIONTEXT)},
  };
  for (const Case& c : cases) EXPECT_EQ(SDKCustCtrlC::ParseColor(c.text), c.colour) << '"' << c.text << '"';

  // The base keys of the properties text set the control's colours.
  BareCtrlC control;
  EXPECT_EQ(control.m_TextColor, GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(control.m_BackColor, GetSysColor(COLOR_BTNFACE));
  // The tag name in front shows that the properties are found behind the ordinary window text.
  control.ParseProperties("Tag<?xml?><properties textcolor='blue' backcolor=\"COLOR_WINDOW\"/>");
  // Blue is the highest of the three colour bytes in a COLORREF, hence 0xFF0000 and not 0x0000FF.
  EXPECT_EQ(control.m_TextColor, 0xFF0000u);
  EXPECT_EQ(control.m_BackColor, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(control.GetTextColor(), 0xFF0000u) << "without a tag the control's own colour";
  // GetProperty accepts a shortened key in the same way as Find, so "back" reaches "backcolor". A
  // key that isn't there gives null and no empty text, so callers have to test the pointer.
  EXPECT_STREQ(control.GetProperty("back"), "COLOR_WINDOW");
  EXPECT_EQ(control.GetProperty("size"), nullptr);
  // The combo box starts on the window colour.
  SDKComboBoxC combo;
  EXPECT_EQ(combo.m_BackColor, GetSysColor(COLOR_WINDOW));
}

TEST(ControlText, LegacyElements) {
  // An element with 1100 characters of value is reported as not found; it isn't returned
  // shortened.
  const std::string tooLong = "Tag,1,<a:" + std::string(1100, 'x') + ">";
  struct Case {
    std::string text;
    const char* name;
    // The number of the field to search, from zero. "Tag<a:1>,1,Label<b:2>" holds "a" in field 0,
    // so a search in field 1 misses it.
    int32_t n;
    bool found;
    const char* value;
  } cases[] = {
      {"Tag,1,Label<min:5><max:10><flag>", "min", 2, true, "5"},
      {"Tag,1,Label<min:5><max:10><flag>", "max", 2, true, "10"},
      {"Tag,1,Label<min:5><max:10><flag>", "flag", 2, true, ""},
      {"Tag,1,Label<min:5><max:10><flag>", "Min", 2, false, ""},
      {"Tag,1,Label<min:5><max:10><flag>", "mi", 2, false, ""},
      {"Tag,1,Label<min:5><max:10><flag>", "min", 3, false, ""},
      {"Tag<a:1>,1,Label<b:2>", "a", 1, false, ""},
      {"Tag<a:1>,1,Label<b:2>", "a", 0, true, "1"},
      {"Tag,1,<url:http://x>", "url", 2, true, "http://x"},
      {"Tag,1,<open:5", "open", 2, false, ""},
      {tooLong, "a", 2, false, ""},
  };
  for (const Case& c : cases) {
    BareCtrlC control;
    std::string value = "unchanged";
    EXPECT_EQ(control.FindElement(c.text.c_str(), c.name, c.n, ',', &value), c.found) << c.text << " " << c.name;
    // A value is compared just for elements that were found; what a miss leaves in the text is not
    // settled by this test.
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.text << " " << c.name;
    }
  }
  BareCtrlC control;
  const char* text = "A|B|C<x>";
  // The pointer expected is offset 5, the '<' that follows C, and not C itself at offset 4. Fields
  // count from zero, so this text has fields 0 to 2 and asking for 3 gives null.
  EXPECT_EQ(control.FindField(text, 2, '|'), text + 5);
  EXPECT_EQ(control.FindField(text, 3, '|'), nullptr);
}

// Each test gets a new driver, so its control list and refresh flag carry nothing over. The driver
// outlives the controls a test body creates, as locals are destroyed before the fixture.
class ControlDriverTest : public ::testing::Test {
 protected:
  ControlDriver d;
};

// With mask 3 the choices 50, 72, 96, 150, 333 and 600 become 2, 0, 0, 2, 1 and 0, so "1" and "2"
// match and "3" doesn't. Gamma refuses 80 because 80 - 50 = 30 isn't a multiple of 25, and "75abc"
// counts as 75. A step of 0 leaves just the two limits. RatStep2 takes 9/2, whose whole part 4
// lies on a step, but not 5, and a zero denominator is refused.
TEST_F(ControlDriverTest, AllowedValues) {
  struct Case {
    const char* tag;
    uint32_t mask;
    const char* text;
    bool allowed;
  } cases[] = {
      // Lists and single values: the choice texts, exactly.
      {"PaperSource", 0, "Back", true},   {"PaperSource", 0, "back", false}, {"PaperSource", 0, "Left", false},
      {"Resolution", 0, "150", true},     {"Resolution", 0, "151", false},   {"Single", 0, "1", true},
      {"Single", 0, "2", false},          {"Color", 0, "Gray", true},        {"Color", 0, "1", false},
      // A bit mask compares the masked choice texts: 50 72 96 150 333 600 & 3.
      {"Resolution", 3, "1", true},       {"Resolution", 3, "2", true},      {"Resolution", 3, "3", false},
      // Long ranges: 0..100 step 10, 50..600 step 25, 0..255 step 0.
      {"Brightness", 0, "50", true},       {"Brightness", 0, "100", true},    {"Brightness", 0, "101", false},
      {"Brightness", 0, "-1", false},     {"Brightness", 0, "57", false},     {"Gamma", 0, "75", true},
      {"Gamma", 0, "80", false},          {"Gamma", 0, "600", true},         {"Gamma", 0, "625", false},
      {"Gamma", 0, "40", false},          {"Gamma", 0, "75abc", true},       {"Contrast", 0, "13", true},
      // Rational ranges: 1..2 step 1/4 (a step with no whole part tests no more),
      // 0..10 steps 2, 1 and 0.
      {"Scale", 0, "3/2", true},          {"Scale", 0, "5/4", true},         {"Scale", 0, "1/2", false},
      {"Scale", 0, "2", true},            {"Scale", 0, "7/3", false},        {"RatStep2", 0, "4", true},
      {"RatStep2", 0, "5", false},        {"RatStep2", 0, "9/2", true},      {"RatStep2", 0, "11", false},
      {"RatStep2", 0, "-2", false},       {"RatStep2", 0, "1/0", false},     {"RatStep1", 0, "7/3", true},
      {"RatStep0", 0, "1", true},         {"RatStep0", 0, "2/1", false},     {"RatStep0", 0, "1/3", false},
      // A text tag with a range takes nothing; any value takes everything.
      {"TextRange", 0, "1", false},       {"Levels", 0, "anything", true},   {"FileName", 0, "x.tif", true},
  };
  for (const Case& c : cases) {
    BareCtrlC control;
    // No window ties this control to a driver and a tag, so both pointers are set by hand before
    // the check that uses them.
    control.m_pDriver = &d;
    control.m_pTag = d.GetTagByName(c.tag);
    control.m_dwMask = c.mask;
    EXPECT_EQ(control.IsAllowedValue(c.text), c.allowed) << c.tag << " " << c.text << " mask " << c.mask;
  }
}

// A control that records its updates (with "!" while the refresh is forced)
// and may throw.
struct RecordingCtrlC : SDKCustCtrlC {
  // The log is held by reference, so the vector has to outlive the control; the test declares it
  // ahead of its controls.
  RecordingCtrlC(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
  void Update() override {
    // The entry is written before any throw, so a control that fails still shows in the log as
    // visited.
    log.push_back(name + (m_pDriver->m_bForcedRefresh ? "!" : ""));
    if (throws) throw throws;
  }
  // FindPreviewControl asks this; the two flags below let one control answer yes, no or with an
  // error.
  bool IsPreview() override {
    if (previewThrows) throw VYX_ERR_SOFTWARE;
    return preview;
  }
  std::vector<std::string>& log;
  std::string name;
  // The error code that Update throws as an int32_t; 0 means that it doesn't throw.
  int32_t throws = 0;
  bool preview = false;
  bool previewThrows = false;
};

TEST_F(ControlDriverTest, UpdateControlsWalksNewestFirst) {
  std::vector<std::string> log;
  auto a = std::make_unique<RecordingCtrlC>(log, "a");
  auto b = std::make_unique<RecordingCtrlC>(log, "b");
  auto c = std::make_unique<RecordingCtrlC>(log, "c");
  // Appending in the order a, b, c makes c the newest, and the walk is expected to start with it.
  for (RecordingCtrlC* control : {a.get(), b.get(), c.get()}) {
    control->m_pDriver = &d;
    d.m_Controls.Append(control);
  }
  // The argument sets the forced refresh for the length of the walk, which gives each entry its
  // "!". The flag must be back at 0 when the walk returns.
  d.UpdateControls(1);
  EXPECT_EQ(log, (std::vector<std::string>{"c!", "b!", "a!"}));
  EXPECT_EQ(d.m_bForcedRefresh, 0);

  // An error of one control ends the walk, clears the flag, reaches the caller.
  log.clear();
  b->throws = VYX_ERR_PARAM;
  EXPECT_EQ(Thrown([&] { d.UpdateControls(1); }), VYX_ERR_PARAM);
  // The older control a is missing because the walk stopped at b.
  EXPECT_EQ(log, (std::vector<std::string>{"c!", "b!"}));
  EXPECT_EQ(d.m_bForcedRefresh, 0);

  // A control that is gone is gone from the list.
  log.clear();
  // Destroying the control is the whole of the removal: no call takes it off the list, so its
  // destructor must do that or the next walk would reach a dead object.
  b.reset();
  d.UpdateControls(0);
  EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));

  // The preview host: the newest control that answers true; none when a
  // control throws on the way.
  EXPECT_EQ(d.FindPreviewControl(), nullptr);
  a->preview = true;
  EXPECT_EQ(d.FindPreviewControl(), a.get());
  // The walk meets c before a, so the error comes up before the control that would have answered
  // true. Unlike in UpdateControls the error stays inside, and the caller just gets null.
  c->previewThrows = true;
  EXPECT_EQ(d.FindPreviewControl(), nullptr);
  c.reset();
  a.reset();
  EXPECT_TRUE(d.m_Controls.IsEmpty());
}

// A control whose update meets an exception of the kind given.
struct ThrowingCtrlC : SDKCustCtrlC {
  void Update() override {
    // UpdateCommon has to catch what its callable throws, show it in a message box and return
    // normally; the test drives it with a code, a failed allocation and a foreign exception.
    UpdateCommon([this] {
      if (kind == 0) throw VYX_ERR_PARAM;
      if (kind == 1) throw std::bad_alloc();
      throw std::runtime_error("not a code");
      // Not reached, as each path above throws, but it gives the lambda its bool return type.
      return true;
    });
  }
  int kind = 0;
};

// Takes the place of a window procedure's body and fails for whatever message it gets.
LRESULT ThrowingBody(HWND, UINT, WPARAM, LPARAM) { throw std::runtime_error("not a code"); }

// Five boxes are expected in the order of the calls: three from the updates and two from the
// window procedure's guard.
TEST_F(ControlDriverTest, ErrorsOfEveryKindAreShownAndGoNoFurther) {
  // The transcript belongs to the process, so boxes from earlier tests would otherwise be counted
  // here.
  win32::resetMessageBoxes();
  ThrowingCtrlC control;
  control.m_pDriver = &d;
  control.m_pTag = d.GetTagByName("OnOff");
  for (int kind : {0, 1, 2}) {
    control.kind = kind;
    EXPECT_NO_THROW(control.Update()) << kind;
  }
  // A window procedure's guard: default processing, a failed creation.
  EXPECT_EQ(SDKControlGuard(nullptr, WM_CREATE, 0, 0, ThrowingBody), -1);
  EXPECT_NO_THROW(SDKControlGuard(nullptr, WM_COMMAND, 0, 0, ThrowingBody));
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 5u);
  // The thrown code shows as -4501 and the failed allocation as -4500. The foreign exception,
  // which carries no code, shows as -4433 in the update and in both guard calls.
  const char* numbers[] = {"(-4501)", "(-4500)", "(-4433)", "(-4433)", "(-4433)"};
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].caption, "Scanner Error") << i;
    EXPECT_NE(boxes[i].text.find(numbers[i]), std::string::npos) << boxes[i].text;
    EXPECT_EQ(boxes[i].type, MB_OK | MB_ICONINFORMATION) << i;
  }
}

// The major number decides before the minor one: 5.82 isn't at least 6.0, although 82 is more than
// 0.
TEST(ControlVersion, OneVersionPairForTheProcess) {
  BareCtrlC control;
  uint32_t major = 0, minor = 0;
  ASSERT_TRUE(control.GetModuleVersion("comctl32.dll", &major, &minor));
  EXPECT_EQ(major, 5u);
  EXPECT_EQ(minor, 82u);
  EXPECT_TRUE(control.IsVersionAtLeast("comctl32.dll", 4, 71));
  EXPECT_TRUE(control.IsVersionAtLeast("comctl32.dll", 5, 82));
  EXPECT_FALSE(control.IsVersionAtLeast("comctl32.dll", 5, 83));
  EXPECT_FALSE(control.IsVersionAtLeast("comctl32.dll", 6, 0));
  // A second file answers the first file's pair.
  major = minor = 0;
  // The call succeeds even for a file that doesn't exist, because the pair read first is kept. A
  // test that asked for another file earlier in the same process would change the numbers expected
  // here.
  EXPECT_TRUE(control.GetModuleVersion("nosuchmodule.dll", &major, &minor));
  EXPECT_EQ(major, 5u);
  EXPECT_EQ(minor, 82u);
}

// The classes exist as long as the registration object does: absent before the block, present
// inside it, gone after it. Class names ignore case, which is why the row "sdkcombobox" finds its
// class.
TEST(ControlClasses, RegistrationSetRegistersTheFilledClasses) {
  struct Row {
    const char* name;
    WNDPROC proc;
    // Windows takes a small number in place of a brush as a system colour index plus one, so 6 is
    // COLOR_WINDOW and 16 is COLOR_BTNFACE.
    uintptr_t brush;
  } rows[] = {{"SDKCheckBox", SDKCheckBoxC::WndProc, 5},
              {"sdkcombobox", SDKComboBoxC::WndProc, 6},
              {"SDKRadio", SDKRadioC::WndProc, 5},
              {"SDKEdit", SDKEditC::WndProc, 6},
              {"SDKEditSlider", SDKEditSliderC::WndProc, 16},
              {"SDKHScroll", SDKHScrollC::WndProc, 5},
              {"SDKVScroll", SDKVScrollC::WndProc, 5},
              {"SDKHSlider", SDKHSliderC::WndProc, 16},
              {"SDKPushButton", SDKPushButtonC::WndProc, 6},
              {"SDKPushProperties", SDKPushPropertiesC::WndProc, 16},
              {"SDKPushFunc", SDKPushFuncC::WndProc, 6},
              {"SDKListBox", SDKListBoxC::WndProc, 16},
              {"SDKHotLink", SDKHotLinkC::WndProc, 5},
              {"SDKOwnerDrawListBox", SDKOwnerDrawListBoxC::WndProc, 16},
              {"SDKStaticPushFunc", SDKStaticPushFuncC::WndProc, 6},
              {"SDKCustomColor", SDKCustomColorC::WndProc, 16},
              {"SDKDateTimePicker", SDKDateTimePickerC::WndProc, 16},
              {"SDKMultiListBox", SDKMultiListBoxC::WndProc, 16},
              {"SDKImageList", SDKImageListC::WndProc, 16},
              {"SDKCheckList", SDKCheckListC::WndProc, 5}};
  WNDCLASSA wc{};
  for (const Row& r : rows) EXPECT_FALSE(GetClassInfoA(nullptr, r.name, &wc)) << r.name;
  {
    // The constructor registers the classes and the end of the block unregisters them, so the
    // checks on a registered class belong inside.
    SDKControlClassesC classes;
    for (const Row& r : rows) {
      // Cleared for each row, so fields filled for the previous class can't satisfy the checks.
      wc = WNDCLASSA{};
      ASSERT_TRUE(GetClassInfoA(nullptr, r.name, &wc)) << r.name;
      EXPECT_EQ(wc.lpfnWndProc, r.proc) << r.name;
      EXPECT_EQ(wc.style, 0u) << r.name;
      EXPECT_EQ(wc.hCursor, nullptr) << r.name;
      EXPECT_EQ(wc.cbWndExtra, 0) << r.name;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(wc.hbrBackground), r.brush) << r.name;
    }
    // A name without a record registers nothing.
    EXPECT_EQ(SDKControlClassProc("SDKNoSuchControl"), nullptr);
    // The lookup ignores case: "SDKCheckbox" finds the record of "SDKCheckBox".
    EXPECT_EQ(SDKControlClassProc("SDKCheckbox"), SDKCheckBoxC::WndProc);
  }
  for (const Row& r : rows) EXPECT_FALSE(GetClassInfoA(nullptr, r.name, &wc)) << r.name;
}

TEST(CommonControls, BoundByNameWithFailureValuesWhenAbsent) {
  SDKCommonControlsLibrary library;
  ASSERT_NE(library.GetHandle(), nullptr);
  HIMAGELIST list = library.ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1);
  ASSERT_NE(list, nullptr);
  // The two ones passed to ImageList_Create are room to start with and to grow by, not images, so
  // a new list counts 0.
  EXPECT_EQ(library.ImageList_GetImageCount(list), 0);
  EXPECT_TRUE(library.ImageList_Destroy(list));
  // The two forms of loading a bitmap strip.
  HMODULE glyphs = LoadLibraryExA("glyphlib.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(glyphs, nullptr);
  // Both lists are loaded before the loop starts, one with an explicit mask colour and one
  // without; each pass then destroys its own list.
  for (HIMAGELIST loaded : {library.ImageList_LoadImageA(glyphs, "ZQ_IDC_IMG_CHECKLIST", 16, 1, CLR_DEFAULT),
                            library.ImageList_LoadImageA(glyphs, "ZQ_IDC_IMG_CHECKLIST", 16, 1)}) {
    ASSERT_NE(loaded, nullptr);
    EXPECT_GT(library.ImageList_GetImageCount(loaded), 0);
    EXPECT_TRUE(library.ImageList_Destroy(loaded));
  }
  EXPECT_EQ(library.ImageList_LoadImageA(glyphs, "NO_SUCH_BITMAP", 16, 1), nullptr);
  FreeLibrary(glyphs);

  // Without the library every operation answers its failure value.
  library.Release();
  EXPECT_EQ(library.GetHandle(), nullptr);
  EXPECT_EQ(library.ImageList_Create(16, 16, ILC_COLOR24, 1, 1), nullptr);
  // The add operations answer an image index, where 0 would be a valid result, so their failure
  // value is -1.
  EXPECT_EQ(library.ImageList_Add(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(library.ImageList_AddMasked(nullptr, nullptr, 0), -1);
  EXPECT_FALSE(library.ImageList_Destroy(nullptr));
  EXPECT_FALSE(library.ImageList_Draw(nullptr, 0, nullptr, 0, 0, ILD_NORMAL));
  EXPECT_EQ(library.ImageList_GetImageCount(nullptr), 0);
  IMAGEINFO info{};
  EXPECT_FALSE(library.ImageList_GetImageInfo(nullptr, 0, &info));
  // The failure value is -1 turned into a COLORREF, with all bits set, as 0 would be the colour
  // black.
  EXPECT_EQ(library.ImageList_SetBkColor(nullptr, 0), static_cast<COLORREF>(-1));
  EXPECT_EQ(library.ImageList_LoadImageA(nullptr, "X", 16, 1, 0), nullptr);
  EXPECT_EQ(library.ImageList_LoadImageA(nullptr, "X", 16, 1), nullptr);
}

}  // namespace
