// Localised texts of the driver: display texts in the thread's rotating
// buffers, translated or as written, cut at a character boundary when too
// long, and format strings whose translation is used only with the English
// format's conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdklib/driverbase.h"
#include "sdklib/stdtags.h"
#include "tagfixture.h"

namespace {

using Locale = DrvcoreTagFixture;

// Texts as the driver's tags quote them: with no translation each comes
// back byte for byte, in or out of the driver's localisation scope.
TEST_F(Locale, WithoutTranslationTextsComeBackAsWritten) {
  const char* const texts[] = {"None", "[Default]", "Black and White", "%ld pix", "%.2f in", "", "Über 100 %"};
  for (const char* text : texts) {
    EXPECT_STREQ(SDKLocalisedText(text), text);
    EXPECT_STREQ(SDKLocalisedText(text, &d), text);
  }
  char format[32];
  EXPECT_STREQ(SDKLocalisedFormat("%0.3g in", format, &d), "%0.3g in");
  EXPECT_EQ(SDKLocalisedFormat("%0.3g in", format, &d), format);
  // The generated disabled value of a text tag: UIDither's own value is
  // read past its rule (it applies only in a dialog), else it reads "None".
  SetBypass(true);
  EXPECT_STREQ(d.GetTagByName("UIDither")->GetAscii(), "64-level 45 degree clustered dot screen");
  SetBypass(false);
  EXPECT_STREQ(d.GetTagByName("UIDither")->GetAscii(), "None");
  EXPECT_STREQ(static_cast<SDKTagAsciiC*>(d.GetTagByName("UIDither"))->GetDisabledValue(), "None");
}

TEST_F(Locale, TranslationsAnsweredInsideTheDriversScope) {
  ASSERT_EQ(SetTranslations({{"None", "Keine"}, {"Black and White", "Schwarzweiß"}}), 0);
  EXPECT_STREQ(SDKLocalisedText("None", &d), "Keine");
  EXPECT_STREQ(SDKLocalisedText("Black and White", &d), "Schwarzweiß");
  EXPECT_STREQ(SDKLocalisedText("Gray", &d), "Gray");
  // Outside the driver's scope no localisation is selected.
  EXPECT_STREQ(SDKLocalisedText("None"), "None");
  // The generated disabled value opens the driver's scope itself.
  EXPECT_STREQ(static_cast<SDKTagAsciiC*>(d.GetTagByName("UIDither"))->GetDisabledValue(), "Keine");
}

TEST_F(Locale, FifthTextOfAThreadOverwritesTheFirst) {
  ASSERT_EQ(SetTranslations({{"one", "eins"}}), 0);
  const char* first = SDKLocalisedText("one", &d);
  const char* second = SDKLocalisedText("two", &d);
  const char* third = SDKLocalisedText("three", &d);
  const char* fourth = SDKLocalisedText("four", &d);
  EXPECT_STREQ(first, "eins");
  // Another thread's texts land in buffers of its own.
  std::vector<std::string> other;
  std::thread([&] {
    for (const char* text : {"a", "b", "c", "d", "e", "f"}) other.push_back(SDKLocalisedText(text, &d));
  }).join();
  EXPECT_EQ(other, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_STREQ(first, "eins");
  EXPECT_STREQ(second, "two");
  EXPECT_STREQ(third, "three");
  EXPECT_STREQ(fourth, "four");
  const char* fifth = SDKLocalisedText("five", &d);
  EXPECT_EQ(fifth, first);
  EXPECT_STREQ(first, "five");
  EXPECT_STREQ(second, "two");
  EXPECT_STREQ(fourth, "four");
}

std::string Repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// A translation longer than a text buffer: cut to at most 1023 bytes, never
// inside a character.
TEST_F(Locale, OverLongTranslationIsCutAtACharacterBoundary) {
  struct Case {
    const char* english;
    std::string translation;
    size_t length;  // of the answer
  } const cases[] = {
      {"two-byte", Repeat("ä", 600), 1022},            // the lead byte of the 512th character is byte 1022
      {"three-byte", "a" + Repeat("€", 400), 1021},    // 'a' and 340 characters
      {"three-byte exact", Repeat("€", 341), 1023},    // fits exactly
      {"four-byte", "ab" + Repeat("𝄞", 300), 1022},    // 'ab' and 255 characters
      {"ascii", std::string(1500, 'x'), 1023},
      {"fits", std::string(1023, 'y'), 1023},
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Case& c : cases) pairs.emplace_back(c.english, c.translation);
  ASSERT_EQ(SetTranslations(pairs), 0);
  for (const Case& c : cases) {
    const std::string answer = SDKLocalisedText(c.english, &d);
    EXPECT_EQ(answer.size(), c.length) << c.english;
    EXPECT_EQ(c.translation.compare(0, answer.size(), answer), 0) << c.english;
  }
  // An English text without translation is cut the same way.
  const std::string english = Repeat("é", 700);
  EXPECT_EQ(std::string(SDKLocalisedText(english.c_str(), &d)), english.substr(0, 1022));
}

// The format form: a translation with the English format's conversions is
// used, one with other conversions is not.
TEST_F(Locale, FormatTranslationUsedOnlyWithTheSameConversions) {
  struct Case {
    const char* english;
    const char* translation;
    bool used;
  } const cases[] = {
      {"%ld pix", "%ld Pixel", true},
      {"%.2f in", "%s in", false},
      {"%g cm", "%5.1g Zentimeter", true},
      {"%.2f", "%.3f", true},
      {"%0.3g in", "%0.3lg Zoll", false},
      {"%d %%", "%d %% Prozent", true},
      {"%d-level Gray", "%d Graustufen %s", false},
      {"%d-bit Color", "Farbe", false},
      {"%*d items", "%d Einträge", false},
      {"%*d rows", "%*d Zeilen", true},
      {"%d-Bit Color -> %d-Bit Palette", "%2$d-Bit-Palette aus %1$d-Bit-Farbe", false},
      {"%d-Bit Color into %d-Bit Palette", "%d-Bit-Farbe in %d-Bit-Palette", true},
      {"%ld dots", "%ld Punkte %", false},
      {"%ld marks", "%ld Marken %n", false},
      {"%x code", "%d Code", false},
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Case& c : cases) pairs.emplace_back(c.english, c.translation);
  ASSERT_EQ(SetTranslations(pairs), 0);
  for (const Case& c : cases) {
    char format[64];
    EXPECT_STREQ(SDKLocalisedFormat(c.english, format, &d), c.used ? c.translation : c.english) << c.english;
  }
  // Formatting with the answer reads the arguments as the English format
  // gives them.
  char format[64];
  char text[64];
  std::snprintf(text, sizeof text, SDKLocalisedFormat("%.2f in", format, &d), 1.5);
  EXPECT_STREQ(text, "1.50 in");
  std::snprintf(text, sizeof text, SDKLocalisedFormat("%ld pix", format, &d), 66L);
  EXPECT_STREQ(text, "66 Pixel");
}

// A caller's buffer too small for the translation takes the English format;
// too small for that too, the English format is cut before the conversion
// the cut would split.
TEST_F(Locale, FormatInASmallBuffer) {
  ASSERT_EQ(SetTranslations({{"%ld pix", "%ld Bildpunkte"}}), 0);
  char eight[8];
  EXPECT_STREQ(SDKLocalisedFormat("%ld pix", eight, &d), "%ld pix");
  char five[5];
  EXPECT_STREQ(SDKLocalisedFormat("ab%ld pix", five, &d), "ab");
  EXPECT_STREQ(SDKLocalisedFormat("%d%%", five, &d), "%d%%");
  char four[4];
  EXPECT_STREQ(SDKLocalisedFormat("%d%%", four, &d), "%d");
  EXPECT_STREQ(SDKLocalisedFormat(nullptr, four, &d), "");
}

// The colour modes' texts format their depths through the format form.
TEST_F(Locale, ModeTextsFormatWithTranslatedFormats) {
  ASSERT_EQ(SetTranslations({{"%d-level Gray", "%d Graustufen"}, {"%d-bit Color", "%s Farbe"}}), 0);
  SDKTagBaseC* mode = d.GetTagByName("Mode");
  ASSERT_NE(mode, nullptr);
  std::unique_ptr<SDKChoiceBaseC> choices(mode->GetChoice());
  ASSERT_TRUE(choices);
  bool gray = false, colour = false;
  for (int32_t i = 0; i < choices->GetCount(); ++i) {
    const uint32_t v = static_cast<uint32_t>(choices->GetLong(i));
    const std::string text = mode->GetChoiceText(i, 0);
    if (v == 0x108) {
      gray = true;
      EXPECT_EQ(text, "256 Graustufen");
    } else if (v == 0x308) {
      colour = true;
      EXPECT_EQ(text, "24-bit Color");
    }
  }
  EXPECT_TRUE(gray && colour) << "the mode's choices hold no 8-bit gray or 24-bit colour";
}

}  // namespace
