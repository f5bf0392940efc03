// The imprinter and stamp texts: what each token writes and which settings
// it takes from the template, the text form of the stamp's date and time,
// the message texts of the token XML, the example text through the tools
// library's parser, and the texts of the token errors. The time zone is UTC
// and the locale the classic one; the date and time are the stamp's specific
// ones (15 March 2024, 14:05:09).
#include <gtest/gtest.h>

#include "win32/msgbox.h"

#include <cstdlib>
#include <ctime>
#include <locale>
#include <sstream>
#include <string>

#include "drvcore/tokens.h"
#include "jobfixture.h"
#include "templatepage.h"
#include "win32/oleauto.h"

// The window system's headers, which a neighbour may include first, rename
// GetMessage to GetMessageA: the message handler's GetMessage is meant here.
#pragma push_macro("GetMessage")
#undef GetMessage

namespace {

constexpr const char* kMarch15 = "2024.3.15.5.14.5.9.0";

class TokensTest : public ModuleJobTest {
 protected:
  void SetUp() override {
    ModuleJobTest::SetUp();
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    savedLocale_ = std::locale::global(std::locale::classic());
    SDK_DRIVERC& d = Simulated();
    // A paper imprinter before imaging on the front, and the stamp: the
    // imprinter index mask as the session begin builds it.
    d.SetCapability(SDKCap::kImprinter, true);
    d.SetCapability(SDKCap::kPrinterPreImageFront, true);
    d.SetCapability(SDKCap::kStamp, true);
    d._capabilitydata[67] = (d._capabilitydata[67] & 0xFFFF0000u) | 0x11u;
    // The printer's and the stamp's settings, each in its own cell.
    for (int32_t method : {1, 0}) {
      UseMethod(method);
      d.m_ImprinterEnable = 1;
      d.m_StampSpecificDateActive = 1;
      d.m_StampSpecificDate = kMarch15;
      d.m_StampSpecificTimeActive = 1;
      d.m_StampSpecificTime = kMarch15;
    }
    d.m_SequentialCounter = 42;
  }
  // The method follows the selected printer: the paper imprinter (0) or the
  // stamp (1).
  void UseMethod(int32_t method) {
    SDK_DRIVERC& d = *driver_;
    d.m_ImprinterIndex = d.StampCountIndex(method == 1 ? 0x10 : 0x1);
    ASSERT_EQ(d.m_ImprinterMethod.GetValue(), method);
  }
  void TearDown() override {
    std::locale::global(savedLocale_);
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    ModuleJobTest::TearDown();
  }
  SDK_DRIVERC& D() { return *driver_; }

  std::string savedTz_;
  bool hadTz_ = false;
  std::locale savedLocale_;
};

std::string Write(TokenCallbackEx& callback, const char* name, const char* first = "", const char* second = "",
                  const char* third = "") {
  std::ostringstream out;
  EXPECT_EQ(callback.WriteToken(name, first, second, third, out), 0);
  return out.str();
}

bool MarkOf(const SDKBitFlagsC& mask, uint32_t bit) { return mask.TestBit(bit); }

TEST_F(TokensTest, CounterDateAndTimeTokensWriteTheirValuesAndKeepTheTemplatesArguments) {
  SDK_DRIVERC& d = D();
  // The settings before each case; -1 in an expectation: not checked. A
  // mark is the tag's usage bit (the counter width's: printing on, bit 1;
  // the others': ImprinterMethod's value, here 1, the stamp's): 1 given, 0
  // the setting's.
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    int32_t zeroes, digits, dateFormat, dateDelim, timeFormat;  // the settings
    const char* out;
    int32_t wantZeroes, wantDigits, wantDateFormat, wantDateDelim, wantTimeFormat;
    int markZeroes, markDigits, markDateFormat, markDateDelim, markTimeFormat;
  } cases[] = {
      {"S", "6", "0", 0, 9, 0, 0, 0, "000042", 1, 6, -1, -1, -1, 1, 1, -1, -1, -1},
      {"S", "6", "/", 1, 9, 0, 0, 0, "42", 0, 6, -1, -1, -1, 1, 1, -1, -1, -1},
      {"S", "3", "1", 1, 9, 0, 0, 0, " 42", 0, 3, -1, -1, -1, 1, 1, -1, -1, -1},
      {"S", "", "", 0, 5, 0, 0, 0, "   42", 0, 5, -1, -1, -1, 0, 0, -1, -1, -1},
      {"S", "#", "", 1, 4, 0, 0, 0, "0042", 1, 4, -1, -1, -1, 0, 0, -1, -1, -1},
      {"S", "", "", 2, 7, 0, 0, 0, "42", 2, 7, -1, -1, -1, 0, 0, -1, -1, -1},
      {"S", "4", "7", 1, 7, 0, 0, 0, "42", 0, 4, -1, -1, -1, 1, 1, -1, -1, -1},
      {"Y", "6", "-", 0, 9, 0, 0, 0, "24-03-15", -1, -1, 5, 2, -1, -1, -1, 1, 1, -1},
      {"Y", "7", "", 0, 9, 0, 0, 0, "075", -1, -1, 6, 0, -1, -1, -1, 1, 0, -1},
      {"Y", "2", "_", 0, 9, 0, 0, 0, "03 15 24", -1, -1, 1, 4, -1, -1, -1, 1, 1, -1},
      {"Y", "1", "/", 0, 9, 0, 0, 0, "03/15/2024", -1, -1, 0, 1, -1, -1, -1, 1, 1, -1},
      {"Y", "", "", 0, 9, 2, 3, 0, "15.03.2024", -1, -1, 2, 3, -1, -1, -1, 0, 0, -1},
      {"Y", "", "", 0, 9, 4, 0, 0, "20240315", -1, -1, 4, 0, -1, -1, -1, 0, 0, -1},
      {"Y", "9", "", 0, 9, 0, 1, 0, "24/075", -1, -1, 8, 1, -1, -1, -1, 1, 0, -1},
      // A delimiter outside the list replaces the '/' but is not kept.
      {"Y", "3", ":", 0, 9, 0, 1, 0, "15:03:2024", -1, -1, 2, 1, -1, -1, -1, 1, -1, -1},
      // A date index outside the choices reads as the default, the stamp's 2.
      {"Y", "", "", 0, 9, 11, 0, 0, "15032024", -1, -1, 2, 0, -1, -1, -1, 0, 0, -1},
      {"T", "8", "", 0, 9, 0, 0, 0, "02:05:09 PM", -1, -1, -1, -1, 7, -1, -1, -1, -1, 1},
      {"T", "7", "", 0, 9, 0, 0, 0, "02:05 PM", -1, -1, -1, -1, 6, -1, -1, -1, -1, 1},
      {"T", "3", "", 0, 9, 0, 0, 0, "14:05:09.00", -1, -1, -1, -1, 2, -1, -1, -1, -1, 1},
      {"T", "", "", 0, 9, 0, 0, 1, "14:05:09", -1, -1, -1, -1, 1, -1, -1, -1, -1, 0},
      // A time index outside 0 to 8 reads as the default 0.
      {"T", "", "", 0, 9, 0, 0, 12, "14:05", -1, -1, -1, -1, 0, -1, -1, -1, -1, 0},
  };
  UseMethod(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.first + " " + c.second + " -> " + c.out);
    d.m_ImprinterLeadingZeroes = c.zeroes;
    d.m_ImprinterCounterDigits = c.digits;
    d.m_ImprinterDateFormat = c.dateFormat;
    d.m_ImprinterDateDelim = c.dateDelim;
    d.m_ImprinterTimeFormat = c.timeFormat;
    // Every mark the opposite of what the case expects, bit 0 always set.
    d.m_ImprinterLeadingZeroes.m_DisabledMask.Assign(c.markZeroes == 1 ? 1 : 0xFFFFFFFF);
    d.m_ImprinterCounterDigits.m_DisabledMask.Assign(c.markDigits == 1 ? 1 : 0xFFFFFFFF);
    d.m_ImprinterDateFormat.m_DisabledMask.Assign(c.markDateFormat == 1 ? 1 : 0xFFFFFFFF);
    d.m_ImprinterDateDelim.m_DisabledMask.Assign(c.markDateDelim == 1 ? 1 : 0xFFFFFFFF);
    d.m_ImprinterTimeFormat.m_DisabledMask.Assign(c.markTimeFormat == 1 ? 1 : 0xFFFFFFFF);
    TokenCallbackEx callback(&d);
    EXPECT_EQ(Write(callback, c.name, c.first, c.second), c.out);
    const struct {
      const char* what;
      SDKTagBaseC& tag;
      SDKBitFlagsC& mask;
      uint32_t bit;
      int32_t want;
      int mark;
    } checks[] = {
        {"ImprinterLeadingZeroes", d.m_ImprinterLeadingZeroes, d.m_ImprinterLeadingZeroes.m_DisabledMask, 1,
         c.wantZeroes, c.markZeroes},
        {"ImprinterCounterDigits", d.m_ImprinterCounterDigits, d.m_ImprinterCounterDigits.m_DisabledMask, 1,
         c.wantDigits, c.markDigits},
        {"ImprinterDateFormat", d.m_ImprinterDateFormat, d.m_ImprinterDateFormat.m_DisabledMask, 1, c.wantDateFormat,
         c.markDateFormat},
        {"ImprinterDateDelim", d.m_ImprinterDateDelim, d.m_ImprinterDateDelim.m_DisabledMask, 1, c.wantDateDelim,
         c.markDateDelim},
        {"ImprinterTimeFormat", d.m_ImprinterTimeFormat, d.m_ImprinterTimeFormat.m_DisabledMask, 1, c.wantTimeFormat,
         c.markTimeFormat},
    };
    for (const auto& check : checks) {
      SCOPED_TRACE(check.what);
      if (check.want != -1) {
        EXPECT_EQ(check.tag.GetLong(0), check.want);
      }
      if (check.mark != -1) {
        EXPECT_EQ(MarkOf(check.mask, check.bit), check.mark == 1);
        EXPECT_TRUE(MarkOf(check.mask, check.mark == 1 ? 0 : 2)) << "only the method's bit changes";
      }
    }
    EXPECT_EQ(callback.m_dwUsedTokens, 1u << callback.m_Tokens.at(c.name));
  }
}

// The values an argument sets go to every element of the tag's cell.
TEST_F(TokensTest, ArgumentsSetEveryElementOfTheImprintersCell) {
  SDK_DRIVERC& d = D();
  ASSERT_GT(d.m_ImprinterCounterDigits.GetLength(), 0);
  d.m_ImprinterCounterDigits.SetLongAllElements(9);
  TokenCallbackEx callback(&d);
  EXPECT_EQ(Write(callback, "S", "6", "0"), "000042");
  for (int32_t i = 0; i < d.m_ImprinterCounterDigits.GetLength(); ++i) EXPECT_EQ(d.m_ImprinterCounterDigits.GetLong(i), 6);
  // The counter width's mark follows printing, not the method.
  d.m_ImprinterEnable = 0;
  d.m_ImprinterCounterDigits.m_DisabledMask.Assign(0);
  Write(callback, "S", "5", "0");
  EXPECT_EQ(d.m_ImprinterCounterDigits.m_DisabledMask.Get(), 1u);
}

TEST_F(TokensTest, OtherTokensWriteTheirTextsAndCounters) {
  SDK_DRIVERC& d = D();
  d.m_IAStartingStringA = "FIX";
  d.m_IAStartingStringB = "000123";
  d.m_IAStartingStringC = "0045";
  d.m_IAStartingStringD = "9";
  // The index counters apply while multiple-sheet documents are indexed.
  d.SetCapability(SDKCap::kIndexingMultiplePage, true);
  d.m_IAEnable = 2;
  d.m_IndexDocCounter = 17;
  d.m_IndexPageCounter = 3;
  struct Case {
    const char* name;
    const char* out;
  } cases[] = {{"_", " "}, {"L", "L"},      {"N", "\n"}, {"A", "FIX"}, {"B", "000123"},
               {"C", "0045"}, {"D", "9"}, {"E", "17"}, {"F", "3"},   {"Q", ""}};
  TokenCallbackEx callback(&d);
  uint32_t used = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Write(callback, c.name), c.out);
    if (callback.m_Tokens.count(c.name)) used |= 1u << callback.m_Tokens.at(c.name);
    EXPECT_EQ(callback.m_dwUsedTokens, used) << "a name not in the table records nothing";
  }
}

TEST_F(TokensTest, MessagesAreWrittenWholeAndCutIntoPiecesWithWrappingIds) {
  SDK_DRIVERC& d = D();
  TokenCallbackEx callback(&d);
  const std::string text = "ABCDEFGHIJKLMNOPQRST" "abcdefghijklmnopqrst" "12345";  // 45 characters
  EXPECT_EQ(Write(callback, "M", "", "", text.c_str()), text);
  EXPECT_EQ(callback.m_MessagePieces,
            (std::map<std::string, char>{{"ABCDEFGHIJKLMNOPQRST", '1'}, {"abcdefghijklmnopqrst", '2'}, {"12345", '3'}}));
  // A piece already known keeps its id; a text of exactly 20 gives one piece.
  Write(callback, "M", "", "", "12345");
  Write(callback, "M", "", "", "xxxxxxxxxxxxxxxxxxxx");
  Write(callback, "M", "", "", "five");
  Write(callback, "M", "", "", "six");
  EXPECT_EQ(callback.m_MessagePieces.at("xxxxxxxxxxxxxxxxxxxx"), '4');
  EXPECT_EQ(callback.m_MessagePieces.at("six"), '6');
  // The seventh distinct piece takes '1' again.
  Write(callback, "M", "", "", "seventh");
  EXPECT_EQ(callback.m_MessagePieces.at("seventh"), '1');
  EXPECT_EQ(callback.m_MessagePieces.size(), 7u);
  EXPECT_EQ(callback.m_cNextMessageId, '2');
}

TEST_F(TokensTest, WhichTokensATemplateMayHold) {
  SDK_DRIVERC& d = D();
  const std::string all = "SYTMN_LABCDEF";
  struct Case {
    bool imageAddress;
    int32_t method;
    const char* refused;
  } cases[] = {
      {true, 1, "ABCDEF"},
      {true, 0, ""},
      {false, 0, "LABCD"},
      {false, 1, "LABCDEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("image address ") + (c.imageAddress ? "on" : "off") + ", mode " + std::to_string(c.method));
    d.SetCapability(SDKCap::kIndexingImageAddress, c.imageAddress);
    UseMethod(c.method);
    TokenCallbackEx callback(&d);
    EXPECT_EQ(callback.m_lMode, c.method);
    for (char letter : all)
      EXPECT_EQ(callback.IsTokenAllowed(letter, 'z', 'z'), std::string(c.refused).find(letter) == std::string::npos)
          << letter;
  }
}

TEST_F(TokensTest, TheDateAndTimeTextForm) {
  const SYSTEMTIME march{2024, 3, 5, 15, 14, 30, 0, 0};  // year, month, day of week, day, ...
  EXPECT_EQ(DateTimeToText(march), "2024.3.15.5.14.30.0.0");
  struct Case {
    const char* text;
    SYSTEMTIME want;
    int64_t value;  // TimeValueFromText in UTC
  } cases[] = {
      {"2024.3.15.5.14.30.0.0", march, 1710513000},
      // Leading zeroes; the milliseconds are not part of the time value.
      {"2024.03.15.5.14.30.999.65535", {2024, 3, 5, 15, 14, 30, 999, 65535}, 1710513999},
      // Any one character between two numbers.
      {"2024/3-15 5:14,30x7;8", {2024, 3, 5, 15, 14, 30, 7, 8}, 1710513007},
      // A short text: the missing fields read 0.
      {"2024.3.15", {2024, 3, 0, 15, 0, 0, 0, 0}, 1710460800},
      {"", {0, 0, 0, 0, 0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SYSTEMTIME t{};
    DateTimeFromText(c.text, t);
    EXPECT_EQ(DateTimeToText(t), DateTimeToText(c.want));
    if (c.value != -1) {
      EXPECT_EQ(TimeValueFromText(c.text), c.value);
      EXPECT_EQ(DateTimeToTimeValue(t), c.value);
    } else {
      EXPECT_LE(TimeValueFromText(c.text), 0) << "no date";
    }
  }
  SYSTEMTIME back{};
  DateTimeFromText(DateTimeToText(march).c_str(), back);
  EXPECT_EQ(DateTimeToText(back), "2024.3.15.5.14.30.0.0");
  EXPECT_EQ(back.wDayOfWeek, 5);
  EXPECT_EQ(back.wDay, 15);
}

// A specific date or time that gives no time value prints nothing; the rest
// of the template still converts.
TEST_F(TokensTest, AnUnreadableSpecificDateOrTimePrintsNothing) {
  SDK_DRIVERC& d = D();
  d.m_StampSpecificDate = "not a date";
  d.m_StampSpecificTime = "";
  TokenCallbackEx callback(&d);
  TraceFile trace;
  EXPECT_EQ(Write(callback, "Y", "1"), "");
  EXPECT_EQ(Write(callback, "T", "1"), "");
  EXPECT_EQ(Write(callback, "S", "3", "0"), "042");
  EXPECT_NE(trace.text().find("dbg: StampSpecificDate: not a date, time_t: "), std::string::npos);
  // Without the specific switches: today, in the format's shape.
  d.m_StampSpecificDateActive = 0;
  d.m_StampSpecificTimeActive = 0;
  EXPECT_EQ(Write(callback, "Y", "5", "/").size(), 10u);
  EXPECT_EQ(Write(callback, "T", "2").size(), 8u);
}

TEST_F(TokensTest, TheMessageHandlerCollectsTheMessagesOnce) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  struct Case {
    const char* xml;
    std::vector<std::string> messages;
  } cases[] = {
      {"<processedtokens><messages><message index=\"1\">A</message><message>B</message><message>A</message>"
       "</messages><tokens/></processedtokens>",
       {"A", "B"}},
      {"<x><message>Z</message><messages><message>A</message></messages><message>Y</message></x>", {"A"}},
      {"<messages><message><![CDATA[fish & chips < 5]]></message></messages>", {"fish & chips < 5"}},
      {"<processedtokens><tokens><message>T</message></tokens></processedtokens>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    sdk::SAXParserC parser;
    MessageHandler handler(&parser);
    EXPECT_STREQ(handler.GetName(), "MessageHandler");
    handler.ParseString(c.xml);
    EXPECT_EQ(handler.m_Messages, c.messages);
    EXPECT_EQ(handler.GetMessageCount(), c.messages.size());
  }
  MessageHandler empty;
  EXPECT_EQ(empty.GetMessage(0), "");
  EXPECT_EQ(empty.OnElementEnd("messages"), 1);
  EXPECT_EQ(empty.OnElementEnd("message"), sdk::kSAXContinue);
  MessageHandler two;
  two.m_Messages = {"one", "two"};
  EXPECT_EQ(two.GetMessageOr(2, "333"), "333");
  EXPECT_EQ(two.GetMessageOr(1, "333"), "two");
  EXPECT_EQ(two.GetMessage(0), "one");
  CoUninitialize();
}

TEST_F(TokensTest, ReplacePercentN) {
  struct Case {
    const char* text;
    const char* replacement;
    int32_t count;
    const char* out;
  } cases[] = {
      {"a%Nb%N", " ", 2, "a b "},
      {"a%Nb%N", "%N", 0, "a%Nb%N"},
      // The search goes on one past the start of each replacement.
      {"%N%N%N", "", 2, "%N"},
      {"100%", "x", 0, "100%"},
      {"%%NN", "%", 1, "%%N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(SDK_DRIVERC::ReplacePercentN(text, c.replacement), c.count);
    EXPECT_EQ(text, c.out);
  }
}

TEST_F(TokensTest, PrintingIsEnabledByAnyOfItsThreeSwitches) {
  SDK_DRIVERC& d = D();
  struct Case {
    int32_t enable, front, rear;
    bool on;
  } cases[] = {{1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true}, {0, 0, 0, false}};
  // The print-on-image switches apply on a scanner that prints on the image.
  d.SetCapability(SDKCap::kPrintOnImage, true);
  for (const Case& c : cases) {
    d.m_ImprinterEnable = c.enable;
    d.m_PrintOnImageFront = c.front;
    d.m_PrintOnImageRear = c.rear;
    EXPECT_EQ(d.IsPrintingEnabled(), c.on) << c.enable << c.front << c.rear;
  }
}

TEST_F(TokensTest, TokenErrorsHaveTheDriversTexts) {
  struct Case {
    uint32_t code, id;
    const char* text;
  } cases[] = {
      {1, 526, "Invalid date format."},
      {2, 527, "Invalid date delimiter."},
      {3, 528, "Invalid date modifier."},
      {4, 529, "Invalid time format."},
      {5, 530, "Invalid time delimiter."},
      {8, 531, "Invalid counter value."},
      {9, 532, "Imprinter counter width is out of range."},
      {14, 539, "Error in format string."},
      {20, 535, "Invalid delimiter."},
      {26, 533, "Unknown format specifier."},
      {28, 534, "Missing format specifier."},
      {29, 536, "Missing the literal character following the '\\'."},
      {30, 525, "Imprinter string exceeds maximum length of %d characters."},
      {31, 540, "Length of imprinter message string exceeds 40 character maximum."},
      {32, 541, "Too many message defined in template."},
      {33, 4710, "Image address exceeds maximum length of 27 characters."},
      {34, 542, "Length of fixed field exceeds 9 characters."},
      {35, 4709, "Image Address - Duplicate counter definitions in format string."},
      {36, 537, "Invalid modifier."},
      {37, 538, "Modifier not allowed."},
      {0, 524, "Error in format string."},
      {6, 524, "Error in format string."},
      {27, 524, "Error in format string."},
      {38, 524, "Error in format string."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SDK_DRIVERC::TokenErrorStringId(c.code), c.id);
    char text[256] = {};
    ASSERT_GT(LoadStringA(module_, c.id, text, sizeof text), 0);
    EXPECT_STREQ(text, c.text);
  }
}

// --- The example text ---------------------------------------------------------------

class ImprinterExampleTest : public TokensTest {
 protected:
  void SetUp() override {
    TokensTest::SetUp();
    ASSERT_TRUE(D().m_pTokenParser) << "the tools library's parser";
  }
  std::string Example() { return D().m_ImprinterExample.GetValue(); }
  // The text the example holds, read past its gate (while printing is off
  // the example does not apply and reads the empty text).
  std::string Stored() { return D().m_ImprinterExample.UserGetAscii(); }
  uint32_t Error() { return D().m_ImprinterExample.m_dwError; }
};

TEST_F(ImprinterExampleTest, TheTemplateExpandedOrItsErrorUnderACaret) {
  SDK_DRIVERC& d = D();
  const std::string forty(40, 'x');
  struct Case {
    std::string format;
    std::string example;
    uint32_t error;
  } cases[] = {
      {"Batch %06S %7Y", "Batch 000042 075", 0},
      {forty, forty, 0},
      {forty + "y", forty + "y\n" + std::string(40, ' ') + "^\nOutput string length exceeds maximum of 40 characters.", 1},
      // Refused by the parser: the template, the caret under the error.
      {"AB %Q", "AB %Q\n    ^\nUnknown format specifier.", 1},
      {"%99S", "%99S\n ^\nError in format string.", 1},
      // An empty template empties the example and leaves its mark as it was.
      {"", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    d.m_ImprinterFormat = c.format.c_str();
    d.UpdateImprinterExample();
    EXPECT_EQ(Example(), c.example);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(d.m_ImprinterExample.GetTextColor(), c.error ? 255u : 0u);
  }
  // Other methods than 0 keep "%N" as the line token; line feeds do not
  // count in the length.
  UseMethod(1);
  d.m_ImprinterFormat = "A%NB";
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "A\nB");
  d.m_ImprinterFormat = ("%N" + forty).c_str();
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "\n" + forty);
  EXPECT_EQ(Error(), 0u);
  d.m_ImprinterFormat = "A%NB%NC%ND";
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "A%NB%NC%ND\n       ^\nToo many newline tokens.");
  EXPECT_EQ(Error(), 1u);
  // Method 0: "%N" stands for a blank.
  UseMethod(0);
  d.m_ImprinterFormat = "A%NB";
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "A B");
}

TEST_F(ImprinterExampleTest, TheStampTextPageRefusesTheImageAddressFieldsAndShowsTheStampColour) {
  SDK_DRIVERC& d = D();
  d.SetCapability(SDKCap::kIndexingImageAddress, true);
  d.SetCapability(SDKCap::kStamp, true);
  d.m_IAStartingStringA = "FIX";
  d.m_ImprinterLeadingZeroes = 2;  // no fill
  d.m_StampTextColor = 0x00FF00;
  d.m_ImprinterFormat = "%A-%S";
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "FIX-42");
  d.m_bStampTextPageActive = 1;
  d.UpdateImprinterExample();
  EXPECT_EQ(Error(), 1u);
  EXPECT_EQ(d.m_ImprinterExample.GetTextColor(), 255u);
  EXPECT_EQ(Example().substr(0, 6), "%A-%S\n");
  d.m_ImprinterFormat = "%S";
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "42");
  EXPECT_EQ(d.m_ImprinterExample.GetTextColor(), 0x00FF00u);
  d.m_bStampTextPageActive = 0;
}

TEST_F(ImprinterExampleTest, PrintingOffOrNoParserLeavesTheExampleAlone) {
  SDK_DRIVERC& d = D();
  d.SetCapability(SDKCap::kPrintOnImage, true);
  d.m_ImprinterExample = "kept";
  d.m_ImprinterFormat = "new";
  d.m_ImprinterEnable = 0;
  d.m_PrintOnImageFront = 0;
  d.m_PrintOnImageRear = 0;
  d.UpdateImprinterExample();
  EXPECT_EQ(Stored(), "kept");
  EXPECT_EQ(Example(), "");
  d.m_PrintOnImageRear = 1;
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "new");
  auto parser = std::move(d.m_pTokenParser);
  d.m_ImprinterFormat = "newer";
  d.UpdateImprinterExample();
  EXPECT_EQ(Example(), "new");
  d.m_pTokenParser = std::move(parser);
}

TEST_F(ImprinterExampleTest, TheUsageMarksOfWhatTheTemplateDoesNotUseAreCleared) {
  SDK_DRIVERC& d = D();
  UseMethod(1);
  struct Case {
    const char* format;
    bool digits, date, time;  // the marks after the example
  } cases[] = {
      {"%06S %7Y %2T", true, true, true},
      {"%7Y", false, true, false},
      {"%2T", false, false, true},
      {"%S %Y %T", false, false, false},  // used, the settings' values: marked 0 by the tokens
      {"plain", false, false, false},
      {"", false, false, false},
      {"%7Y %Q", false, false, false},  // the parser's error: all three cleared
      {"%7Y xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false, true, false},  // too long: the tokens met
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    for (SDKBitFlagsC* mask : {&d.m_ImprinterCounterDigits.m_DisabledMask, &d.m_ImprinterDateFormat.m_DisabledMask,
                               &d.m_ImprinterTimeFormat.m_DisabledMask})
      mask->Assign(0xFFFFFFFF);
    d.m_ImprinterFormat = c.format;
    d.UpdateImprinterExample();
    EXPECT_EQ(d.m_ImprinterCounterDigits.m_DisabledMask.TestBit(1), c.digits);
    EXPECT_EQ(d.m_ImprinterDateFormat.m_DisabledMask.TestBit(1), c.date);
    EXPECT_EQ(d.m_ImprinterTimeFormat.m_DisabledMask.TestBit(1), c.time);
    // Other methods' bits stay.
    EXPECT_TRUE(d.m_ImprinterDateFormat.m_DisabledMask.TestBit(0));
    EXPECT_TRUE(d.m_ImprinterCounterDigits.m_DisabledMask.TestBit(0));
    EXPECT_TRUE(d.m_ImprinterTimeFormat.m_DisabledMask.TestBit(2));
  }
}

TEST_F(ImprinterExampleTest, PrepareScanRefreshesItWhileTheImprinterOrStampTextPageIsShown) {
  SDK_DRIVERC& d = D();
  d.m_ImprinterFormat = "No. %04S";
  d.m_ImprinterExample = "";
  d.PrepareScan();
  EXPECT_EQ(Example(), "") << "neither page shown";
  d.m_bStampTextPageActive = 1;
  d.PrepareScan();
  EXPECT_EQ(Example(), "No. 0042");
  d.m_bStampTextPageActive = 0;
  d.m_SequentialCounter = 7;
  d.m_bIAPending[0] = 1;
  d.PrepareScan();
  EXPECT_EQ(Example(), "No. 0007");
  d.m_bIAPending[0] = 0;
}

// --- The pages' template checks -----------------------------------------------------------------

TEST_F(ImprinterExampleTest, TheImprinterPageKeepsTheUserOnATemplateTooLongToPrint) {
  SDK_DRIVERC& d = D();
  win32::resetMessageBoxes();
  d.m_bDialogStateFlag = 0;
  d.m_ImprinterFormat = "Batch %06S";
  EXPECT_EQ(PPG_IMPRINTER_killactive(&d, nullptr), 0);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  d.m_ImprinterFormat = std::string(41, 'x').c_str();
  EXPECT_EQ(PPG_IMPRINTER_killactive(&d, nullptr), -4526);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Configuration Error");
  EXPECT_EQ(boxes[0].text, "Imprinter string exceeds maximum length of 40 characters.");
  EXPECT_EQ(d.m_bDialogStateFlag, 1);
  // Nothing is checked while nothing prints.
  win32::resetMessageBoxes();
  d.m_ImprinterEnable = 0;
  EXPECT_EQ(PPG_IMPRINTER_killactive(&d, nullptr), 0);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
}

// The imprinter page made from the module's template: leaving it moves the
// focus out of the template's edit, and a template too long to print keeps
// the page shown (its flag raised) until one that prints is typed.
TEST_F(ImprinterExampleTest, LeavingTheImprinterPageTakesTheFocusFromTheTemplate) {
  SDK_DRIVERC& d = D();
  TemplatePage page("PPG_IMPRINTER");
  ASSERT_NE(page.Page(), nullptr);
  win32::resetMessageBoxes();
  EXPECT_EQ(PPG_IMPRINTER_start(&d, page.Page()), 0);
  EXPECT_EQ(PPG_IMPRINTER_activate(&d, page.Page()), 0);
  EXPECT_EQ(d.m_bIAPending[0], 1) << "the page flag";
  d.m_ImprinterFormat = std::string(41, 'x').c_str();
  SetFocus(GetDlgItem(page.Page(), 1259));
  ASSERT_EQ(GetFocus(), GetDlgItem(page.Page(), 1259));
  EXPECT_EQ(PPG_IMPRINTER_killactive(&d, page.Page()), -4526);
  EXPECT_EQ(GetFocus(), GetDlgItem(page.Page(), 1316)) << "on the paper box";
  ASSERT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(win32::messageBoxTranscript()[0].caption, "Configuration Error");
  EXPECT_EQ(win32::messageBoxTranscript()[0].owner, page.Page());
  EXPECT_EQ(d.m_bIAPending[0], 1) << "still on the page";
  d.m_ImprinterFormat = "Batch %06S";
  EXPECT_EQ(PPG_IMPRINTER_killactive(&d, page.Page()), 0);
  EXPECT_EQ(d.m_bIAPending[0], 0) << "left";
  EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(PPG_IMPRINTER_exit(&d, page.Page()), 0);
  EXPECT_EQ(PPG_IMPRINTER_exitcancel(&d, page.Page()), 0);
}

// The imprinter page shows the application's text (ImprinterStringTag) as
// its template whether or not the paper imprinter is on, every level's
// when the scanner prints levels, and its rows where the template has them
// under the level row, or moved up into that row's place without it.
TEST_F(ImprinterExampleTest, TheImprinterPageLaysOutItsRowsByTheLevelRow) {
  SDK_DRIVERC& d = D();
  d.m_lUILanguage = 1033;
  const int rows[] = {1145, 1591, 1149, 1594, 1595, 1012, 1148, 1129, 1601, 1607, 1155, 1121};
  struct Row {
    const char* what;
    bool levels;
  } cases[] = {{"without_level", false}, {"with_level", true}};
  for (const Row& c : cases) {
    SCOPED_TRACE(c.what);
    d.SetCapability(SDKCap::kIndexingImageAddress, c.levels);
    {
      SDKBypassScopeC bypass(&d);
      d.m_IAEnable.SetLong(0, c.levels ? 4 : 0);
      d.m_IAFormat.SetAscii("A.B");
      d.m_ImprinterIndex.SetLong(0, 0);
      d.m_ImprinterEnable.SetLong(0, 0);
      // The application's text of each level, and level 2 chosen.
      for (int32_t level = 0; level < 4; ++level) {
        d.m_ImprinterLevel.SetLong(0, level);
        d.m_ImprinterStringTag.SetAscii(("Level " + std::to_string(level) + " %06S").c_str());
        d.m_ImprinterFormat.SetAscii("old");
      }
      d.m_ImprinterLevel.SetLong(0, 2);
    }
    d.m_bIAPending[0] = 1;
    ASSERT_EQ(d.m_ImprinterLevel.IsVisible(), c.levels);
    d.m_bIAPending[0] = 0;
    TemplatePage page("PPG_IMPRINTER");
    ASSERT_NE(page.Page(), nullptr);
    const RECT level = page.At(1131), date = page.At(1145);
    RECT before[std::size(rows)];
    for (size_t i = 0; i < std::size(rows); ++i) before[i] = page.At(rows[i]);
    EXPECT_EQ(PPG_IMPRINTER_start(&d, page.Page()), 0);
    EXPECT_EQ(PPG_IMPRINTER_activate(&d, page.Page()), 0);
    if (!c.levels)
      for (int id : {1131, 1128}) ShowWindow(GetDlgItem(page.Page(), id), SW_HIDE);
    page.Picture(c.what);
    const int dy = c.levels ? 0 : level.top - date.top;
    for (size_t i = 0; i < std::size(rows); ++i) {
      EXPECT_EQ(page.At(rows[i]).top, before[i].top + dy) << rows[i];
      EXPECT_EQ(page.At(rows[i]).left, before[i].left) << rows[i];
      EXPECT_EQ(page.At(rows[i]).bottom - page.At(rows[i]).top, before[i].bottom - before[i].top) << rows[i];
    }
    // Shown again: the rows stay where the layout put them.
    EXPECT_EQ(PPG_IMPRINTER_activate(&d, page.Page()), 0);
    EXPECT_EQ(page.At(1145).top, date.top + dy);
    // The template of each level loaded (without levels, of the level in
    // effect: the first), the paper imprinter off again and the level kept.
    SDKBypassScopeC bypass(&d);
    EXPECT_EQ(d.m_ImprinterEnable.UserGetLong(0), 0);
    EXPECT_EQ(d.m_ImprinterLevel.UserGetLong(0), 2);
    for (int32_t level = 0; level < 4; ++level) {
      d.m_ImprinterLevel.SetLong(0, level);
      EXPECT_EQ(std::string(d.m_ImprinterFormat.UserGetAscii()),
                c.levels || level == 0 ? "Level " + std::to_string(level) + " %06S" : "old")
          << level;
    }
    d.m_ImprinterLevel.SetLong(0, 2);
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(GetDlgItem(page.Page(), 1121), WM_GETFONT, 0, 0)),
              reinterpret_cast<HGDIOBJ>(d.m_hFixedFont))
        << "the example in the driver's font";
    d.m_bIAPending[0] = 0;
  }
}

TEST_F(ImprinterExampleTest, TheImageAddressPageTakesItsTemplateOrShowsTheDriversTextOfTheError) {
  SDK_DRIVERC& d = D();
  d.SetCapability(SDKCap::kIndexingImageAddress, true);
  win32::resetMessageBoxes();
  SDKBypassScopeC bypass(&d);
  d.m_IAEnable.SetLong(0, 1);
  d.m_UIAFormat = "AB %Q";
  d.m_IAFormat = "kept";
  EXPECT_EQ(PPG_IMGADDWITHINDEX_killactive(&d, nullptr), -4526);
  ASSERT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(win32::messageBoxTranscript()[0].text, "Unknown format specifier.");
  EXPECT_EQ(win32::messageBoxTranscript()[0].caption, "Configuration Error");
  EXPECT_STREQ(d.m_IAFormat.GetValue(), "kept") << "a refused template is not taken";
  // An empty template ends the addressing the page alone turned on: the
  // image address on, then its template cleared on the page.
  d.m_IAEnable.SetLong(0, 4);
  d.m_UIAFormat = "";
  d.m_bImageAddressPageActive = 1;
  EXPECT_EQ(PPG_IMGADDWITHINDEX_killactive(&d, nullptr), 0);
  EXPECT_EQ(d.m_IAEnable.UserGetLong(0), 0);
  EXPECT_STREQ(d.m_IAFormat.GetValue(), "");
  EXPECT_EQ(d.m_bImageAddressPageActive, 0);
}

}  // namespace

#pragma pop_macro("GetMessage")
