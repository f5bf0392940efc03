// The reader of tag descriptions on its own: fields and separators, values,
// the limits of a text and of the pair table, and when a text is loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tagtexts/tagparse.h"

namespace {

using tagtexts::TagInfoState;

// The texts the fake string table holds, and the loads it answered.
std::map<uint16_t, std::string> g_parseTexts;
// Holds one entry per call in order, so tests can check both which texts were loaded and how
// often.
std::vector<uint16_t> g_parseLoads;

// Like a string table, it cuts a text to size - 1 characters and terminates it. For an unknown
// number it answers 0 and leaves the buffer untouched, so the reader has to empty the buffer
// itself.
int FakeLoad(uint16_t number, char* buffer, int size) {
  g_parseLoads.push_back(number);
  auto it = g_parseTexts.find(number);
  if (it == g_parseTexts.end()) return 0;
  const int length = std::min<int>(static_cast<int>(it->second.size()), size - 1);
  std::memcpy(buffer, it->second.data(), length);
  buffer[length] = 0;
  return length;
}

// Joins the pairs as "0=Zero;1=One", in table order, so that one comparison covers values, names
// and count.
std::string PairsOf(const TagInfoState& s) {
  std::string out;
  for (int32_t i = 0; i < s.count; ++i) {
    if (i) out += ';';
    out += std::to_string(s.pairs[i].value) + "=" + s.pairs[i].name;
  }
  return out;
}

// Every test gets a new state, whose last tag is 0 and whose names are null, along with an empty
// fake table and load list.
class TagParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_parseTexts.clear();
    g_parseLoads.clear();
    state_ = std::make_unique<TagInfoState>();
  }
  TagInfoState& Read(int32_t tag) {
    tagtexts::ReadTagInfo(*state_, tag, FakeLoad);
    return *state_;
  }
  std::unique_ptr<TagInfoState> state_;
};

// In the row with "\n\tTwo" the newline after One is followed at once by a tab. The value field
// there is empty, so parsing stops and the pair 3=Three is not reached.
TEST_F(TagParseTest, FieldsAreSeparatedByTabsNewlinesOrBoth) {
  struct Case {
    const char* text;
    const char* constName;
    const char* display;
    uint16_t type, interp;
    const char* pairs;
  } cases[] = {
      {"TAG_A\nA\nLONG\nENUM\n0\tZero\n1\tOne", "TAG_A", "A", 4, 1, "0=Zero;1=One"},
      {"TAG_A\tA\tASCII\tNUM\t0\tZero\t1\tOne", "TAG_A", "A", 2, 0, "0=Zero;1=One"},
      {"TAG_A\nA\tRATIONAL\nUNKNOWN\t0\nZero\t1\nOne", "TAG_A", "A", 5, 0, "0=Zero;1=One"},
      // Only the first four fields: no pairs.
      {"TAG_A\nA\nCallback\nCALLBACK", "TAG_A", "A", 0, 0, ""},
      // Fewer fields: the rest are empty.
      {"TAG_A", "TAG_A", "", 0, 0, ""},
      {"", "", "", 0, 0, ""},
      // A value without its name, at the end.
      {"TAG_A\nA\nLONG\nENUM\n7", "TAG_A", "A", 4, 1, "7="},
      // An empty value field ends the pairs.
      {"TAG_A\nA\nLONG\nENUM\n1\tOne\n\tTwo\n3\tThree", "TAG_A", "A", 4, 1, "1=One"},
      {"TAG_A\nA\nLONG\nENUM\n1\tOne\n", "TAG_A", "A", 4, 1, "1=One"},
      // Words are compared exactly.
      {"TAG_A\nA\nlong\nenum\n1\tOne", "TAG_A", "A", 0, 0, "1=One"},
  };
  // Each case needs its own number, from 101 up, because a repeated tag would be answered from the
  // state without reading the new text.
  uint16_t tag = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_parseTexts[++tag] = c.text;
    const TagInfoState& s = Read(tag);
    EXPECT_STREQ(s.constName, c.constName);
    EXPECT_STREQ(s.displayName, c.display);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.interp, c.interp);
    EXPECT_EQ(PairsOf(s), c.pairs);
  }
}

// Saturation works on the magnitude before the sign is applied: "-99999999999" is held at
// 2147483648 and then negated to INT32_MIN. A sign without digits and a word without digits both
// give 0.
TEST_F(TagParseTest, Values) {
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12},       {" 12", 12},           {"  -3", -3},         {"+7", 7},
      {"7x", 7},        {"120 BGR", 120},      {"abc", 0},           {"-", 0},
      {"2147483647", INT32_MAX}, {"99999999999", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN}, {"00012", 12},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(tagtexts::ParseTagValue(text), value) << text;
}

// Words outside the two short lists give 0, which is also the answer for an empty field, so a code
// of 0 does not tell an unknown word from a missing one.
TEST_F(TagParseTest, TypeAndInterpretationWords) {
  const std::pair<const char*, uint16_t> types[] = {
      {"LONG", 4}, {"ASCII", 2}, {"RATIONAL", 5}, {"UNKNOWN", 0}, {"Callback", 0}, {"VYXDRVHANDLE", 0}, {"", 0}};
  for (const auto& [word, code] : types) EXPECT_EQ(tagtexts::TagTypeCode(word), code) << word;
  const std::pair<const char*, uint16_t> interps[] = {
      {"ENUM", 1}, {"MOUSESTATE", 5120}, {"BOOL", 5121}, {"NUMWNAMES", 0}, {"UNKNOWN", 0}, {"COLOR", 0}, {"", 0}};
  for (const auto& [word, code] : interps) EXPECT_EQ(tagtexts::TagInterpCode(word), code) << word;
}

TEST_F(TagParseTest, ATextOf2047CharactersIsReadWhole) {
  std::string text = "TAG_LONG\nLong\nLONG\nENUM\n1\t";
  // The head with "1\t" takes 26 characters, which leaves 2020 times 'n' and a closing 'Z', 2021
  // in the name. The 'Z' shows whether the last character survived.
  text += std::string(2047 - text.size() - 1, 'n') + "Z";
  ASSERT_EQ(text.size(), 2047u);
  g_parseTexts[7] = text;
  const TagInfoState& s = Read(7);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(std::strlen(s.pairs[0].name), 2047 - std::strlen("TAG_LONG\nLong\nLONG\nENUM\n1\t"));
  EXPECT_EQ(s.pairs[0].name[std::strlen(s.pairs[0].name) - 1], 'Z');
  // A longer text is cut to a buffer's 2047 characters.
  g_parseTexts[8] = text + "more";
  // The text has 2051 characters now and loses "more", so 'Z' is last again. s and t refer to the
  // same state, which is why the checks on s come before this read.
  const TagInfoState& t = Read(8);
  ASSERT_EQ(t.count, 1);
  EXPECT_EQ(t.pairs[0].name[std::strlen(t.pairs[0].name) - 1], 'Z');
}

TEST_F(TagParseTest, AtMost255PairsAreKept) {
  // 255 fills the table exactly and 300 would run past it. The number also serves as the tag, so
  // the second round is read afresh.
  for (int n : {255, 300}) {
    SCOPED_TRACE(n);
    std::string text = "TAG_MANY\nMany\nLONG\nENUM";
    // One-digit names keep 300 pairs within one buffer, at 1713 characters in all. The pair limit
    // is then what ends the list, not a cut text.
    for (int i = 0; i < n; ++i) text += "\n" + std::to_string(i) + "\t" + std::to_string(i % 10);
    ASSERT_LE(text.size(), 2047u);
    g_parseTexts[static_cast<uint16_t>(n)] = text;
    const TagInfoState& s = Read(n);
    ASSERT_EQ(s.count, 255);
    // The last slot holds the pair numbered 254, named 254 % 10 = 4; pairs 255 and up are dropped
    // from the end.
    EXPECT_EQ(s.pairs[254].value, 254);
    EXPECT_STREQ(s.pairs[254].name, "4");
  }
}

TEST_F(TagParseTest, ATextIsLoadedOnlyForAnotherTag) {
  g_parseTexts[1300] = "TAG_SCANTYPE\nScanType\nLONG\nENUM\n0\tAuto";
  // The first read compares with 0: tag 0 loads nothing.
  EXPECT_EQ(Read(0).constName, nullptr);
  // The count is still the initial 0, not the result of a parse.
  EXPECT_EQ(Read(0).count, 0);
  EXPECT_TRUE(g_parseLoads.empty());
  Read(1300);
  Read(1300);
  // 66836 has the low 16 bits 1300, so it is the same tag and loads nothing.
  Read(1300 + 65536);
  EXPECT_EQ(g_parseLoads, std::vector<uint16_t>{1300});
  // A tag without a text: empty names.
  Read(5);
  // Empty rather than null, unlike the state before the first read.
  EXPECT_STREQ(state_->constName, "");
  EXPECT_EQ(state_->count, 0);
  EXPECT_EQ(g_parseLoads, (std::vector<uint16_t>{1300, 5}));
  // Tag 0 after another tag is read like any other.
  Read(0);
  EXPECT_STREQ(state_->constName, "");
  EXPECT_EQ(g_parseLoads, (std::vector<uint16_t>{1300, 5, 0}));
}

TEST_F(TagParseTest, MouseStatesAndSwitchesTakeTheirInterpretationsValues) {
  // The two interpretation texts are themselves ENUM, so reading one of them does not lead to a
  // further text.
  g_parseTexts[5120] = "TAG_INTERP_MOUSESTATE\nInterpMouseState\nLONG\nENUM\n64\tNone\n0\tLeft Click";
  g_parseTexts[5121] = "TAG_INTERP_BOOL\nInterpBool\nLONG\nENUM\n0\tOff\n1\tOn";
  g_parseTexts[28784] = "TAG_ONE_ACTION_DEFINEREG\nOneActionDefinereg\nLONG\nMOUSESTATE\n9\tIgnored";
  g_parseTexts[1280] = "TAG_DITHER\nDither\nLONG\nBOOL";
  // s refers to the state and not to a copy, so the checks after later reads see the new
  // description through it.
  const TagInfoState& s = Read(28784);
  EXPECT_EQ(s.interp, 5120);
  EXPECT_STREQ(s.constName, "TAG_ONE_ACTION_DEFINEREG");
  EXPECT_EQ(PairsOf(s), "64=None;0=Left Click") << "the tag's own pairs are not used";
  // The tag's own text comes first, since its fourth field decides whether the second load is
  // needed.
  EXPECT_EQ(g_parseLoads, (std::vector<uint16_t>{28784, 5120}));
  // The names live in the other buffer than the tag's own fields.
  const char* ownBuffer = s.constName;
  // If both texts shared a buffer, loading the second would destroy the constant name.
  EXPECT_FALSE(s.pairs[0].name >= ownBuffer && s.pairs[0].name < ownBuffer + tagtexts::kTextBufferSize);
  Read(1280);
  EXPECT_EQ(s.interp, 5121);
  EXPECT_EQ(PairsOf(s), "0=Off;1=On");
  // The pseudo-tags themselves are plain lists.
  Read(5121);
  EXPECT_EQ(s.interp, 1);
  EXPECT_EQ(PairsOf(s), "0=Off;1=On");
}

TEST_F(TagParseTest, DescriptionsAlternateBetweenTheTwoBuffers) {
  // NUM has no code, so neither tag loads a second text, which would overwrite the other buffer.
  g_parseTexts[1] = "TAG_ONE\nOne\nLONG\nNUM";
  g_parseTexts[2] = "TAG_TWO\nTwo\nLONG\nNUM";
  const char* one = Read(1).constName;
  const char* two = Read(2).constName;
  EXPECT_NE(one, two);
  EXPECT_STREQ(one, "TAG_ONE") << "the previous description stays in its buffer";
  // The third read goes back to the first buffer. The text is loaded again, but the name starts at
  // the same address.
  EXPECT_EQ(Read(1).constName, one);
}

}  // namespace
