// The digital-stamp set-up of the batch start on S1 as a T6310 (pre-image
// front and post-image rear printers and the digital stamp, the third
// printer position): the requests it sends, read from the XML-stream trace,
// the stamp text that the token parser makes of the stamp's template, and
// the tags it puts back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "fixedparser.h"
#include "jobfixture.h"
#include "win32/com.h"
#include "win32/path.h"

namespace {

// The digital stamp's place among the T6310's printers.
constexpr int32_t kStampPosition = 2;

// Each test takes the driver from Ready(), changes the tags it is about, calls Run() and then asks
// Sent() or SentIds() what went out. Those two read text_, which each Run() replaces, so the
// checks on one run must stand before the next one.
class StampConfigTest : public T6310JobTest {
 protected:
  // The T6310 with the stamp text on at the stamp's printer position and a
  // template of three tokens, the stamp's position selected.
  SDK_DRIVERC& Ready() {
    SDK_DRIVERC& d = T6310();
    d.SetCapability(SDKCap::kImprinter, true);
    // The checks in here are EXPECT and not ASSERT, because gtest's ASSERT macros return without a
    // value and so need a void function. A failure here points at the set-up and not at the
    // request under test.
    EXPECT_TRUE(d.CanStamp());
    EXPECT_TRUE(d.HasCapability(SDKCap::kStampCount));
    EXPECT_EQ(d.StampCountIndex(0x10), kStampPosition);
    // The position is selected first: the enable and template tags written next belong to the
    // position selected at that moment, as the test with different settings at positions 0 and 2
    // relies on.
    d.m_ImprinterIndex = kStampPosition;
    d.m_ImprinterEnable = 1;
    d.m_ImprinterStringTag = "%Y%S%T";
    EXPECT_EQ(d.m_ImprinterIndex.GetValue(), kStampPosition);
    EXPECT_EQ(d.m_ImprinterEnable.GetValue(), 1);
    return d;
  }
  // Runs the set-up: its error (0 for none); the trace's text in text_.
  int32_t Run() {
    // The trace covers just this one run, and its text is copied into text_ before the object goes
    // out of scope.
    TraceFile trace;
    int32_t error = 0;
    try {
      driver_->SendStampConfig();
    } catch (int32_t e) {
      // The set-up reports a failure by throwing the error code as an int32_t. An exception of
      // another type is not caught here and fails the test.
      error = e;
    }
    text_ = trace.text();
    return error;
  }
  // Value() gives "-" for a field that was not sent and an empty string for one sent without
  // content. The tests depend on that difference: an inactive date is sent as "", a border colour
  // with the border off is "-".
  std::string Sent(const std::string& id) const { return Value(SetsOf(text_), id); }
  // The ids keep the order of sending and any repeats, so a comparison with a list checks order
  // and completeness at once.
  std::vector<std::string> SentIds() const {
    std::vector<std::string> ids;
    for (const auto& s : SetsOf(text_)) ids.push_back(s.first);
    return ids;
  }
  std::string text_;
};

// --- Stamp units --------------------------------------------------------------------------

TEST(StampUnits, InchesToStampUnits) {
  // The units are whole 1/1200 inch, rounded up to a multiple of 12 and held between 0 and 144000
  // (120 inches). 1/3 inch is 400, which becomes 408; 13/1200 becomes 24. The fraction is cut off
  // before the rounding up, so 1/INT32_MAX stays 0 and does not become 12. A zero denominator
  // counts as 1: 7/0 gives 7 x 1200 = 8400.
  struct Case {
    int32_t num, den;
    uint32_t units;
  } cases[] = {
      {1, 4, 300},       {1, 3, 408},        {13, 1200, 24}, {0, 0, 0},         {200, 1, 144000},
      {12, 1200, 12},    {7, 0, 8400},     {1, 1200, 12},  {-1, 4, 0},        {-200, 1, 0},
      {INT32_MAX, 1, 144000}, {INT32_MIN, 1, 0}, {120, 1, 144000}, {119, 1, 142800}, {1, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    EXPECT_EQ(SDK_DRIVERC::InchesToStampUnits(SDKRatC::Raw(c.num, c.den)), c.units);
  }
}

// --- The fields ---------------------------------------------------------------------------

TEST_F(StampConfigTest, ColoursGoAsRedGreenBlue) {
  SDK_DRIVERC& d = Ready();
  // The border colour is sent only while the border is on, so without this line the second check
  // of each case would find "-".
  d.m_StampBorder = 1;
  struct Case {
    // The tag holds red in the lowest byte, the text starts with red: 255 is 0x0000FF and goes as
    // "ff0000", 0x00123456 goes as "563412". The top byte is dropped, which the 0x7F in the last
    // case shows.
    int32_t colour;
    const char* sent;
  } cases[] = {{255, "ff0000"}, {16711680, "0000ff"}, {0, "000000"}, {0x00123456, "563412"}, {0x7F00FF00, "00ff00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    d.m_StampTextColor = c.colour;
    d.m_StampBorderColor = c.colour;
    // The tag keeps the whole number, top byte included, so the byte is lost in the sending and
    // not in the tag.
    ASSERT_EQ(d.m_StampTextColor.GetValue(), c.colour);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("stamptextcolorhex"), c.sent);
    EXPECT_EQ(Sent("stampbordercolorhex"), c.sent);
  }
}

TEST_F(StampConfigTest, TheStampTextFillsTheTemplateWithZ) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "%Y%S%T";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stamptext"), "on");
  // The field has a fixed width of 40 characters: three token letters and 37 of filling.
  EXPECT_EQ(Sent("stamptexttemplate"), "YST" + Z(37));
  EXPECT_NE(text_.find("<processedtokens"), std::string::npos) << "the token XML is traced";
  // Whatever the parser converts it to, a template with "%E" leaves the
  // field all "Z"; a converted text longer than the field keeps its first
  // 40 characters; an empty template converts nothing.
  const std::string longText = "0123456789ABCDEFGHIJ0123456789abcdefghij+-*/=";
  struct Case {
    const char* templ;
    std::string converted, sent;
  } cases[] = {
      {"%S", "ABC", "ABC" + Z(37)},
      {"%S%E", "ABC", Z(40)},
      {"%S", longText, longText.substr(0, 40)},
      {"", "ABC", Z(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.templ) + " as " + c.converted);
    // The parser is replaced so that the converted text is known in advance. Only the template
    // then decides between the same "ABC" being sent, as for "%S", and being dropped, as for
    // "%S%E" and the empty template.
    d.m_pTokenParser = std::make_shared<FixedParser>(c.converted);
    d.m_ImprinterStringTag = c.templ;
    d.m_ImprinterEnable = 1;  // an empty template set outside a dialog turned it off
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("stamptexttemplate"), c.sent);
  }
  // Without a parser the field is all "Z".
  d.m_pTokenParser.reset();
  // A template that is not empty, so that the filling can only come from the missing parser.
  d.m_ImprinterStringTag = "%S";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stamptexttemplate"), Z(40));
}

// Literal text goes as messages: the stamp text holds their numbers, the
// message fields their texts; without literal text no message is sent.
TEST_F(StampConfigTest, MessagesOfTheTemplate) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterStringTag = "AB %S";
  ASSERT_EQ(Run(), 0);
  // "AB" becomes its message number 1, the space stays a space and "%S" becomes S. These three
  // characters and 37 of filling make up the 40 of the field.
  EXPECT_EQ(Sent("stamptexttemplate"), "1 S" + Z(37));
  EXPECT_EQ(Sent("stamptextmessage1"), "AB");
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(Sent("stamptextmessage" + std::to_string(i)), "-") << i;
  // The same driver runs again after a run that had a message, so this also shows that "AB" is not
  // carried over into the next set-up.
  d.m_ImprinterStringTag = "%S%Y";
  ASSERT_EQ(Run(), 0);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(Sent("stamptextmessage" + std::to_string(i)), "-") << i;
}

// The date and time tags hold year, month, day, weekday, hour, minute, second and millisecond,
// joined by dots. The date field takes the first three of the date tag, the time field takes hour
// and minute of the time tag, and both are padded to two digits: 9 and 7 go as "09:07".
TEST_F(StampConfigTest, DateTimeAndCounter) {
  SDK_DRIVERC& d = Ready();
  d.m_StampSpecificDate = "2024.3.15.5.14.5.0.0";
  d.m_StampSpecificTime = "2024.3.15.5.9.7.0.0";
  struct Case {
    int32_t date, time;
    const char *sentDate, *sentTime;
  } cases[] = {{0, 0, "", ""}, {1, 0, "2024/03/15", ""}, {0, 1, "", "09:07"}, {1, 1, "2024/03/15", "09:07"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + "/" + std::to_string(c.time));
    d.m_StampSpecificDateActive = c.date;
    d.m_StampSpecificTimeActive = c.time;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("stamptextdate"), c.sentDate);
    EXPECT_EQ(Sent("stamptexttime"), c.sentTime);
  }
  // The format tags hold numbers that the set-up turns into words: date format 5 is "yymmdd",
  // delimiter 2 "hyphen", time format 7 "hhmmsstt" and leading zeroes 2 "compressleadingzeros".
  d.m_ImprinterDateFormat = 5;
  d.m_ImprinterDateDelim = 2;
  d.m_ImprinterTimeFormat = 7;
  d.m_ImprinterLeadingZeroes = 2;
  d.m_ImprinterCounterDigits = 6;
  d.m_lPrinterIndex = 4711;
  ASSERT_EQ(d.m_ImprinterDateFormat.GetValue(), 5);
  ASSERT_EQ(d.m_ImprinterCounterDigits.GetValue(), 6);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stamptextdateformat"), "yymmdd");
  EXPECT_EQ(Sent("stamptextdatedelimiter"), "hyphen");
  EXPECT_EQ(Sent("stamptexttimeformat"), "hhmmsstt");
  EXPECT_EQ(Sent("stamptextindexformat"), "compressleadingzeros");
  EXPECT_EQ(Sent("stamptextindexdigits"), "6");
  // The counter only to a scanner with the stamp counter.
  EXPECT_EQ(Sent("stampcount"), "4711");
  // Without this capability only the counter value is left out. The number of its digits belongs
  // to the text format and is sent all the same.
  d.SetCapability(SDKCap::kStampCount, false);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stampcount"), "-");
  EXPECT_EQ(Sent("stamptextindexdigits"), "6");
}

TEST_F(StampConfigTest, TheLayout) {
  SDK_DRIVERC& d = Ready();
  d.m_StampBorder = 1;
  // The thickness is multiplied by 12 on its way out, so 10 is sent as 120.
  d.m_StampBorderThickness = 10;
  d.m_StampOpacity = 60;
  d.m_StampFirstPage = 1;
  ASSERT_EQ(d.m_StampBorderThickness.GetValue(), 10);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stampborder"), "on");
  EXPECT_EQ(Sent("stampborderthickness"), "120");
  EXPECT_EQ(Sent("stampopacity"), "60");
  EXPECT_EQ(Sent("stampfirstpageonly"), "on");
  const char* const kSides[] = {"front", "rear", "bothsides"};
  for (int32_t side = 0; side <= 2; ++side) {
    d.m_StampLayoutSide = side;
    ASSERT_EQ(d.m_StampLayoutSide.GetValue(), side);
    // The set-up runs again for each value, because Sent() would otherwise still read the trace of
    // the value before.
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("stampside"), kSides[side]) << side;
  }
  const char* const kOrientations[] = {"0_degrees", "90_degrees", "180_degrees", "270_degrees"};
  // The orientation tag counts from 1, the table from 0: value 1 is "0_degrees" and value 4 is
  // "270_degrees", hence the o - 1 below. The side above counts from 0 and needs no shift.
  for (int32_t o = 1; o <= 4; ++o) {
    d.m_StampOrientation = o;
    ASSERT_EQ(d.m_StampOrientation.GetValue(), o);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("stamporientation"), kOrientations[o - 1]) << o;
  }
  // Border off: neither its colour nor its thickness.
  d.m_StampBorder = 0;
  d.m_StampFirstPage = 0;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stampborder"), "off");
  EXPECT_EQ(Sent("stampbordercolorhex"), "-");
  EXPECT_EQ(Sent("stampborderthickness"), "-");
  EXPECT_EQ(Sent("stampfirstpageonly"), "off");
}

// Positions in 1/1200 inch, multiples of 12; the 16-bit fields carry at most
// 65532.
TEST_F(StampConfigTest, Positions) {
  SDK_DRIVERC& d = Ready();
  struct Case {
    // 54 inches are 64800 and fit. 55 inches are 66000 and become 65532, which is 5461 x 12, the
    // largest multiple of 12 that 16 bits hold. 200 inches meet this limit too, although
    // InchesToStampUnits alone would give 144000. A negative offset goes as 0.
    SDKRatC x, y;
    const char *sentX, *sentY;
  } cases[] = {
      {SDKRatC(1, 4), SDKRatC(1, 3), "300", "408"},
      {SDKRatC(13, 1200), SDKRatC(0, 1), "24", "0"},
      {SDKRatC(54, 1), SDKRatC(55, 1), "64800", "65532"},
      {SDKRatC(200, 1), SDKRatC(-1, 2), "65532", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sentX) + " " + c.sentY);
    d.m_ImprinterXOffsetInch = c.x;
    d.m_ImprinterYOffsetInch = c.y;
    // The tag gives back the offset unchanged, even 200 or -1/2 inches, so the limits are applied
    // while sending and not when the tag is set.
    ASSERT_EQ(RatText(d.m_ImprinterXOffsetInch.GetValue()), RatText(c.x));
    ASSERT_EQ(RatText(d.m_ImprinterYOffsetInch.GetValue()), RatText(c.y));
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Sent("stamppositionx"), c.sentX);
    EXPECT_EQ(Sent("stamppositiony"), c.sentY);
  }
}

// --- Text and graphic switched off ---------------------------------------------------------

TEST_F(StampConfigTest, TheGraphicWithAndWithoutAFile) {
  SDK_DRIVERC& d = Ready();
  // With the text off, the graphic alone has to keep the side and the other layout fields in the
  // request.
  d.m_ImprinterEnable = 0;
  d.m_StampGraphic = 1;
  d.m_StampGraphicFilename = "";
  ASSERT_EQ(d.m_StampGraphic.GetValue(), 1);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stamptext"), "off");
  EXPECT_EQ(Sent("stampgraphic"), "on");
  EXPECT_EQ(Sent("stampgraphicfilename"), "-") << "no file name";
  EXPECT_EQ(Sent("stampgraphicalignment"), "leftoftext");
  EXPECT_EQ(Sent("stampside"), "front") << "the layout goes with the graphic";
  // A chosen graphic goes with the stamps folder.
  const std::string folder = StampGraphicsFolder();
  ASSERT_FALSE(folder.empty());
  d.m_pStampGraphics->Load(folder);
  // The name is added to the list directly, since this test writes no such picture into the
  // folder. The set-up sends the name without needing the file.
  d.m_pStampGraphics->Add("logo.png");
  d.m_StampGraphicFilename = "logo.png";
  d.m_StampGraphicAlignment = 1;
  ASSERT_STREQ(d.m_StampGraphicFilename.GetValue(), "logo.png");
  ASSERT_EQ(Run(), 0);
  // The folder text already ends in its separator, so the name is appended as it is. The whole
  // path is then converted, which is why no backslash may be left in what is sent.
  EXPECT_EQ(Sent("stampgraphicfilename"), win32::hostPath(folder + "logo.png"));
  EXPECT_EQ(Sent("stampgraphicfilename").find('\\'), std::string::npos) << "the host's form of the name";
  EXPECT_EQ(Sent("stampgraphicalignment"), "rightoftext");
}

TEST_F(StampConfigTest, TextAndGraphicOffSendOnlyTheSwitches) {
  SDK_DRIVERC& d = Ready();
  // Date and border are switched on so that their absence from the request can only come from text
  // and graphic being off. The border switch is even sent as "off" while its tag is 1.
  d.m_StampSpecificDateActive = 1;
  d.m_StampBorder = 1;
  struct Case {
    const char* what;
    bool noStampPrinter;
  } cases[] = {{"stamp text off", false}, {"no stamp printer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.noStampPrinter) {
      // The case before turned the text off. It is turned on again here, so that the missing
      // printer alone has to bring the switch to "off".
      d.m_ImprinterEnable = 1;
      d.SetCapability(SDKCapBitC{67, 4}, false);  // the stamp's printer bit
      ASSERT_EQ(d.StampCountIndex(0x10), -1);
    } else {
      d.m_ImprinterEnable = 0;
    }
    d.m_StampGraphic = 0;
    ASSERT_EQ(Run(), 0);
    // The exact list, in order: no template, date, layout or counter field may slip in between the
    // three switches.
    EXPECT_EQ(SentIds(), (std::vector<std::string>{"stamptext", "stampgraphic", "stampborder"}));
    EXPECT_EQ(Sent("stamptext"), "off");
    EXPECT_EQ(Sent("stampgraphic"), "off");
    EXPECT_EQ(Sent("stampborder"), "off");
  }
}

// --- Refusals and send errors ----------------------------------------------------------------

TEST_F(StampConfigTest, ARefusedTemplateSendsNothingAndPutsEverythingBack) {
  SDK_DRIVERC& d = Ready();
  // The set-up may change the units and the selected position for its own reading. Both get known
  // values here, so that the checks after Run() can tell whether they were put back when it ended
  // in an error.
  d.m_Units = 2;
  ASSERT_EQ(d.m_Units.GetValue(), 2);
  // Unknown; the image-address tokens, refused on the stamp; a display of
  // 41 characters.
  const std::string templates[] = {"%G", "%A", "%E", std::string(41, 'x')};
  for (const std::string& templ : templates) {
    SCOPED_TRACE(templ);
    d.m_ImprinterIndex = kStampPosition;
    d.m_ImprinterStringTag = templ.c_str();
    // The template has to be stored at the stamp's position, but the user's selection is then
    // moved away from it. Otherwise a set-up that left its own position selected would go
    // unnoticed.
    d.m_ImprinterIndex = 0;
    ASSERT_EQ(d.m_ImprinterIndex.GetValue(), 0);
    // Taken before the run and compared after it: the count must be balanced on the path that
    // throws as well as on the one that succeeds.
    const unsigned com = win32::comInitCount();
    EXPECT_EQ(Run(), -4814);
    EXPECT_TRUE(Tasks(text_).empty()) << "nothing is sent";
    EXPECT_EQ(win32::comInitCount(), com) << "COM released";
    EXPECT_EQ(d.m_ImprinterIndex.GetValue(), 0);
    EXPECT_EQ(d.m_Units.GetValue(), 2);
  }
  // The same display with 40 characters goes out.
  d.m_ImprinterIndex = kStampPosition;
  d.m_ImprinterStringTag = std::string(40, 'x').c_str();
  d.m_ImprinterIndex = 0;
  const unsigned com = win32::comInitCount();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(win32::comInitCount(), com);
  EXPECT_NE(Sent("stamptexttemplate"), "-");
  // The 40 characters do not go as one message: the first message field takes 20 of them.
  EXPECT_EQ(Sent("stamptextmessage1"), std::string(20, 'x'));
  EXPECT_EQ(d.m_ImprinterIndex.GetValue(), 0);
  EXPECT_EQ(d.m_Units.GetValue(), 2);
}

TEST_F(StampConfigTest, TheStampsSettingsAreReadAtItsPositionAndTheUsersPutBack) {
  SDK_DRIVERC& d = Ready();
  // Position 0 gets the opposite settings, text off and another template. Reading the wrong
  // position would therefore show up as "off" or as a template without Y and S.
  d.m_ImprinterIndex = 0;
  d.m_ImprinterEnable = 0;
  d.m_ImprinterStringTag = "%T";
  d.m_ImprinterIndex = kStampPosition;
  d.m_ImprinterXOffsetInch = SDKRatC(1, 2);
  // The selection is left at a third position, neither the stamp's 2 nor the 0 written above, so
  // finding 1 afterwards proves that the user's own choice was put back.
  d.m_ImprinterIndex = 1;
  d.m_Units = 0;
  ASSERT_EQ(d.m_ImprinterIndex.GetValue(), 1);
  ASSERT_EQ(d.m_Units.GetValue(), 0);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent("stamptext"), "on");
  EXPECT_EQ(Sent("stamptexttemplate"), "YST" + Z(37)) << "the stamp's template";
  // Half an inch is 600 units of 1/1200 inch, whatever the user's units tag says.
  EXPECT_EQ(Sent("stamppositionx"), "600");
  EXPECT_EQ(d.m_ImprinterIndex.GetValue(), 1);
  EXPECT_EQ(d.m_Units.GetValue(), 0);
}

TEST_F(StampConfigTest, NoImageReadyIsPassedOverAndOtherErrorsReachTheCaller) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterIndex = 1;
  struct Case {
    const char* fault;
    // 0 means that Run() must end without an error. The -1 is only a marker for any negative code
    // except -4802; the exact code is not compared.
    int32_t error;
  } cases[] = {{"fault = noimageready set 1", 0}, {"fault = invalidstate set 1", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Faults left by the case before are cleared first, so each case starts with its own fault
    // alone.
    ASSERT_EQ(Control("faults = none"), "ok");
    ASSERT_EQ(Control(c.fault), "ok");
    const int32_t error = Run();
    if (c.error == 0) {
      EXPECT_EQ(error, 0);
    } else {
      EXPECT_LT(error, 0);
      EXPECT_NE(error, -4802);
    }
    // One task in both cases: the error that is passed over also ends the set-up, and the
    // remaining fields are not sent. Only what the caller hears of it differs.
    EXPECT_EQ(Tasks(text_).size(), 1u) << "the first set failed";
    EXPECT_EQ(d.m_ImprinterIndex.GetValue(), 1);
  }
  // No fault may stay armed for the requests of the fixture's tear-down.
  ASSERT_EQ(Control("faults = none"), "ok");
}

// A scanner that takes set-many requests gets the whole command as one, its
// fields in their order.
TEST_F(StampConfigTest, AsOneSetMany) {
  SDK_DRIVERC& d = Ready();
  d.SetUseSetMany(true);
  d.m_StampTextColor = 255;
  ASSERT_EQ(Run(), 0);
  const std::vector<std::string> tasks = Tasks(text_);
  ASSERT_EQ(tasks.size(), 1u);
  // The task is named after the first field of the command, as a single set would be, but with
  // "setmany" in front.
  EXPECT_EQ(tasks[0], "setmany.stamptext");
  const Sets sets = SetsOf(TaskText(text_, tasks[0]));
  // An ASSERT, because back() further down must not be called on an empty list.
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(Value(sets, "stamptextcolorhex"), "ff0000");
  EXPECT_EQ(Value(sets, "stamptexttemplate"), "YST" + Z(37));
  EXPECT_EQ(Value(sets, "stamptextdate"), "") << "the empty marker";
  EXPECT_EQ(sets.back().first, "stampcount");
}

// --- The batch start --------------------------------------------------------------------------

TEST_F(StampConfigTest, TheBatchStartSendsItAfterSnapToSizeAndBeforeTheBegin) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 3;
  d.m_WindowCountFront = 1;
  TraceFile trace;
  d.ScanBatchStart(0);
  // The tasks are read before the batch is finished, so the list holds those of the start only.
  const std::vector<std::string> tasks = Tasks(trace.text());
  d.ScanBatchFinish(0);
  // Gives the position of the first task of that name, or tasks.size() if there is none. That is
  // why the presence of "set.stamptext" is asserted before its position is compared with the
  // others.
  auto at = [&](const std::string& name) {
    return static_cast<size_t>(std::find(tasks.begin(), tasks.end(), name) - tasks.begin());
  };
  ASSERT_LT(at("set.stamptext"), tasks.size());
  EXPECT_LT(at("set.printerenabled"), at("set.stamptext"));
  EXPECT_LT(at("set.stamptext"), at("scanbegin"));
  // A scanner without the stamp gets none of it.
  d.SetCapability(SDKCap::kStamp, false);
  TraceFile again;
  d.ScanBatchStart(0);
  d.ScanBatchFinish(0);
  EXPECT_EQ(CountTasks(again.text(), "set.stamptext"), 0u);
}

}  // namespace
