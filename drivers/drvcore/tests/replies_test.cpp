// The report handlers of the start-up: language, enumeration, range and
// range-with-default reports, one report element, the colour-dropout list
// and MultiStringAppend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "drvcore/replies.h"
#include "replyfixture.h"

namespace {

using replytest::E;
using replytest::Reply;

// Feeds hand-built scanner replies to the report handlers and checks what they leave behind. E
// builds an element and Reply wraps a body into a whole reply; the parse then calls the handler at
// each element's end. Results go to the driver (language, colour list), to a callback, or to the
// handler's own fields. Handlers keep some state between parses, such as the callback or the next
// custom number, so many checks start with a new one. Key gives the number by which handlers
// report a keyword.
int32_t Key(const char* keyword) { return CDictionary::GetKey(keyword); }

// A handler that writes down its answer at each element's end.
template <class Handler>
class Recorder : public Handler {
 public:
  using Handler::Handler;
  // The base handler runs first and its answer is passed on unchanged, so recording does not alter
  // the parse. Inner elements end before the one around them, so a range appears after its id and
  // limits.
  int OnElementEnd(const char* name) override {
    const int answer = Handler::OnElementEnd(name);
    answers += std::string(name) + ":" + std::to_string(answer) + " ";
    return answer;
  }
  // Not cleared between parses: a handler used twice holds the answers of both.
  std::string answers;
};

// --- Language ---------------------------------------------------------------------

TEST_F(ReplyTest, LanguageReply) {
  Recorder<CWmqLanguageHandler> handler(driver_.get());
  EXPECT_EQ(driver_->m_lScannerLanguage, 275) << "en_usa before any reply";
  // The plain value en_usa follows the current one, so a handler that took any value element would
  // end with the wrong language.
  handler.ParseString(
      Reply(E("reportenum", E("id", "language") + E("valuecurrent", "de_deu") + E("value", "en_usa"))).c_str());
  EXPECT_EQ(driver_->m_lScannerLanguage, Key("de_deu"));
  EXPECT_NE(handler.answers.find("valuecurrent:0 "), std::string::npos) << handler.answers;
  EXPECT_NE(handler.answers.find("id:3 "), std::string::npos) << handler.answers;
  EXPECT_STREQ(handler.GetName(), "CWmqLanguageHandler");

  // This reply has no id, and its valuecurrent is stored all the same. GetKey answers -1 for a
  // word it does not know.
  CWmqLanguageHandler again(driver_.get());
  again.ParseString(Reply(E("reportenum", E("valuecurrent", "klingon"))).c_str());
  EXPECT_EQ(driver_->m_lScannerLanguage, -1) << "a language that is no keyword";
  // Without a driver the reply is read and nothing is stored.
  CWmqLanguageHandler alone(nullptr);
  // Had this been stored, the field would hold the key of de_deu and no longer the -1 from the
  // parse before.
  alone.ParseString(Reply(E("valuecurrent", "de_deu")).c_str());
  EXPECT_EQ(driver_->m_lScannerLanguage, -1);
}

// --- Enumeration reports -------------------------------------------------------------

TEST_F(ReplyTest, EnumerationReport) {
  using Call = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;
  std::vector<Call> calls;
  Recorder<CWmqReportEnumHandler> handler(driver_.get());
  const std::string reply =
      Reply(E("value", "white") +
            E("reportenumdefault", E("id", "edgefill") + E("valuecurrent", "white") + E("value", "none") +
                                       E("value", "black")) +
            E("reportenum", E("id", "printer") + E("value", "preimagefront")));
  // The callback answers 0 on its second call and 1 otherwise. Two more calls follow the 0, so
  // that answer does not end the parse. It holds a reference to calls and stays in the handler, so
  // the vector has to outlive the later parse too.
  handler.ParseWithCallback(reply.c_str(), [&](int32_t report, int32_t id, int32_t element, int32_t value,
                                               int32_t current) {
    calls.emplace_back(report, id, element, value, current);
    return calls.size() == 2 ? 0 : 1;
  });
  // Each row is report, id, element, value and current value. 98 is the key of reportenumdefault
  // and 97 of reportenum; 228 is the value element, 391 "none" and 630 "black".
  const std::vector<Call> expected = {
      // A value before any id, report or valuecurrent: their keys are -1.
      {-1, -1, 228, Key("white"), -1},
      {98, 497, 228, 391, Key("white")},
      {98, 497, 228, 630, Key("white")},
      // The valuecurrent key stays until another one comes.
      {97, 9, 228, 10, Key("white")},
  };
  EXPECT_EQ(calls, expected);
  // The 32 characters are the first three answers. The status elements come from the wrapper that
  // Reply puts before the body.
  EXPECT_EQ(handler.answers.substr(0, 32), "status:3 reportstatus:3 value:1 ");
  EXPECT_NE(handler.answers.find("value:0 value:1 "), std::string::npos) << "the callback answers for the handler";

  // The callback stays stored for the next parse.
  calls.clear();
  handler.ParseString(Reply(E("reportenum", E("id", "printer") + E("value", "none"))).c_str());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<3>(calls[0]), 391);

  // Without a callback every value answers 3.
  Recorder<CWmqReportEnumHandler> plain(driver_.get());
  plain.ParseString(reply.c_str());
  EXPECT_EQ(plain.answers.find("value:0"), std::string::npos);
  EXPECT_NE(plain.answers.find("value:3 value:3"), std::string::npos);
  EXPECT_STREQ(plain.GetName(), "CWmqReportEnumHandler");
}

// --- Range reports -------------------------------------------------------------------

TEST_F(ReplyTest, RangeReport) {
  using Call = std::tuple<int32_t, int32_t, int32_t, int32_t>;
  std::vector<Call> calls;
  auto record = [&](int32_t id, int32_t minimum, int32_t maximum, int32_t step) {
    calls.emplace_back(id, minimum, maximum, step);
    return 1;
  };
  // The second range of the first case has no rangestep, yet reports 12: the step read for the
  // range before it is still in place. With no step read at all, as in the next case, it is 1. In
  // the last case the id "x" is no keyword and gives -1, and "none" as a maximum gives 0.
  struct Case {
    const char* name;
    std::string body;
    std::vector<Call> calls;
  } cases[] = {
      {"two ranges, each with the values read since the last id",
       E("reportrange", E("range", E("id", "edgefillleft") + E("rangemin", "0") + E("rangemax", "14652") +
                                       E("rangestep", "12")) +
                            E("range", E("id", "edgefilltop") + E("rangemax", "480000"))),
       {{500, 0, 14652, 12}, {502, 0, 480000, 12}}},
      {"a range before its id", E("reportrange", E("range", E("rangemax", "9"))), {{-1, 0, 9, 1}}},
      {"a range outside a range report", E("range", E("id", "edgefillleft") + E("rangemax", "9")), {}},
      {"after the report has ended", E("reportrange", "") + E("range", E("id", "edgefillleft")), {}},
      {"numbers as atol reads them", E("reportrange", E("range", E("id", "x") + E("rangemin", "-12abc") +
                                                                E("rangemax", "none") + E("rangestep", " 7"))),
       {{-1, -12, 0, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // A new handler for each case, so no value read in one can show up in the next.
    CWmqReportRangeHandler handler(driver_.get());
    handler.ParseWithCallback(Reply(c.body).c_str(), record);
    EXPECT_EQ(calls, c.calls);
  }
  // The callback's answer is the handler's; none stored reads without effect.
  Recorder<CWmqReportRangeHandler> stopping(driver_.get());
  stopping.ParseWithCallback(Reply(cases[0].body).c_str(), [](int32_t, int32_t, int32_t, int32_t) { return 0; });
  EXPECT_NE(stopping.answers.find("range:0 "), std::string::npos) << stopping.answers;
  Recorder<CWmqReportRangeHandler> silent(driver_.get());
  silent.ParseString(Reply(cases[0].body).c_str());
  // Without a callback a range's end answers 3 like the other elements, and both ranges are still
  // read to the end.
  EXPECT_NE(silent.answers.find("rangestep:3 range:3 id:3 rangemax:3 range:3 "), std::string::npos) << silent.answers;
  EXPECT_STREQ(silent.GetName(), "CWmqReportRangeHandler");
}

// --- One report element ------------------------------------------------------------------

TEST_F(ReplyTest, ReportHandler) {
  // 97 is the key of reportenum, the element whose contents this handler collects.
  Recorder<CWmqReportHandler> handler(driver_.get(), 97);
  EXPECT_STREQ(handler.GetName(), "CWmqReportHandler");
  EXPECT_EQ(handler.m_pValue, nullptr);
  // The values "before" and "after" lie outside the report and are passed over, and so is the
  // later readonly "false": the flag stays true.
  handler.ParseString(Reply(E("valuecurrent", "before") +
                            E("reportenum", E("id", "ialeveltofollow1") + E("readonly", "true") +
                                                E("stringmaxlength", "64") + E("valuecurrent", "level3")) +
                            E("valuecurrent", "after") + E("readonly", "false"))
                          .c_str());
  ASSERT_NE(handler.m_pValue, nullptr);
  EXPECT_STREQ(handler.m_pValue.get(), "level3");
  EXPECT_TRUE(handler.m_bReadOnly);
  EXPECT_EQ(handler.m_nStringMaxLength, 64);
  EXPECT_FALSE(handler.m_bInReport);
  EXPECT_EQ(handler.answers.find(":0"), std::string::npos) << "always 3, the status element too: " << handler.answers;

  // The kept text is freed at the next document start; "True" is not "true".
  handler.ParseString(Reply(E("reportenum", E("readonly", "True"))).c_str());
  EXPECT_EQ(handler.m_pValue, nullptr);
  EXPECT_FALSE(handler.m_bReadOnly);
  EXPECT_EQ(handler.m_nStringMaxLength, 64) << "kept";
}

TEST_F(ReplyTest, RangeDefaultReport) {
  // The key of lowpowermodetimeout. The handler takes values only once this key has been seen
  // inside the report, as the text of an id or as an element's own name.
  const int32_t lowPower = 538;
  struct Case {
    const char* name;
    std::string body;
    int16_t minimum, maximum, step, value;
  } cases[] = {
      {"the wanted id",
       E("reportrangedefault", E("id", "lowpowermodetimeout") + E("rangemin", "1") + E("rangemax", "240") +
                                   E("rangestep", "1") + E("valuecurrent", "15")),
       1, 240, 1, 15},
      {"another id leaves 0, 0, 1, 0",
       E("reportrangedefault", E("id", "powerofftimeout") + E("rangemin", "1") + E("rangemax", "240") +
                                   E("rangestep", "5") + E("valuecurrent", "60")),
       0, 0, 1, 0},
      {"an element named by the wanted keyword", E("reportrangedefault", E("lowpowermodetimeout", "") +
                                                                             E("rangemax", "30")),
       0, 30, 1, 0},
      {"values outside the report", E("id", "lowpowermodetimeout") + E("rangemax", "30"), 0, 0, 1, 0},
      {"16 bits kept", E("reportrangedefault", E("id", "lowpowermodetimeout") + E("rangemax", "70000") +
                                                   E("rangemin", "-3")),
       -3, 4464, 1, 0},
  };
  // The fields are 16 bits wide: a maximum of 70000 is kept as 70000 - 65536 = 4464. What is not
  // read stays at its start value, 0 for the limits and the default and 1 for the step.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWmqReportRangeDefaultHandler handler(driver_.get(), lowPower);
    handler.ParseString(Reply(c.body).c_str());
    EXPECT_EQ(handler.GetMinimum(), c.minimum);
    EXPECT_EQ(handler.GetMaximum(), c.maximum);
    EXPECT_EQ(handler.GetStep(), c.step);
    EXPECT_EQ(handler.GetDefault(), c.value);
    EXPECT_STREQ(handler.GetName(), "CWmqReportHandler");
  }
  // The report handler's own fields are kept on the way.
  CWmqReportRangeDefaultHandler handler(driver_.get(), lowPower);
  // The current value is kept twice, as the text "15" here and as the number from GetDefault.
  handler.ParseString(Reply(cases[0].body).c_str());
  ASSERT_NE(handler.m_pValue, nullptr);
  EXPECT_STREQ(handler.m_pValue.get(), "15");
}

// --- Colour dropout ---------------------------------------------------------------------

struct Node {
  // One bit for each context the entry was seen in: 8 for "$color", 1 for "bitonal" or for no
  // context given, 9 for both.
  uint32_t mask;
  // 0 for none, 1 red, 2 green, 3 blue; other colours are numbered from 4.
  int32_t id;
  std::string block;  // the text block up to its closing NUL, NULs included
};

class ColorDropoutTest : public ReplyTest {
 protected:
  // Copies the driver's linked list in its order, so the result stays valid after the list is
  // freed.
  std::vector<Node> List() {
    std::vector<Node> nodes;
    for (const ColorDropoutNode* n = driver_->m_pColorDropoutList; n; n = n->next) {
      const size_t first = std::strlen(n->text);
      const size_t second = std::strlen(n->text + first + 1);
      // The 3 covers the NUL after each text and the closing one: "Red" and "RedDefault" give 3 +
      // 10 + 3 = 16 characters, as Block builds them.
      nodes.push_back({n->mask, n->id, std::string(n->text, first + second + 3)});
    }
    return nodes;
  }
  // An empty context leaves the element out altogether, so the handler goes on with the context it
  // already has.
  static std::string Entry(const std::string& context, const std::string& value, const std::string& text) {
    return (context.empty() ? "" : E("context", context)) + E("value", value) + E("text", text);
  }
  static std::string Enum(const std::string& entries) {
    return Reply(E("reportenum", E("id", "ecdoenum") + entries));
  }
};

bool operator==(const Node& a, const Node& b) { return a.mask == b.mask && a.id == b.id && a.block == b.block; }
// googletest calls this to print a node when a comparison fails. The NULs inside the block are
// written as \0, since they would not be visible otherwise.
void PrintTo(const Node& n, std::ostream* out) {
  *out << "{mask " << n.mask << ", id " << n.id << ", \"";
  for (char c : n.block) *out << (c ? std::string(1, c) : std::string("\\0"));
  *out << "\"}";
}

std::string Block(const std::string& text, const std::string& value) {
  return text + std::string(1, '\0') + value + std::string(2, '\0');
}

TEST_F(ColorDropoutTest, ListOfTheReplies) {
  const std::string red = Entry("$color", "RedDefault", "Red");
  // Entries are matched by number. Custom numbers restart at 4 in each reply, so Mauve in the
  // second reply meets Orange, also 4: the mask becomes 8 + 1 = 9 and the text stays Orange. In
  // the same way "bluedefault" adds no node after "1", as both are colour 3. A text of 127
  // characters is kept, one of 128 leaves its field empty.
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    uint32_t language;
    std::vector<Node> list;
  } cases[] = {
      {"a colour entry", {Enum(red)}, 275, {{8, 1, Block("Red", "RedDefault")}}},
      {"the same entry in another context", {Enum(red), Enum(Entry("bitonal", "RedDefault", "Red"))}, 275,
       {{9, 1, Block("Red", "RedDefault")}}},
      {"custom entries from 4 in each reply",
       {Enum(Entry("$color", "OrangeCustom", "Orange") + Entry("$color", "Teal", "Teal")),
        Enum(Entry("bitonal", "Mauve", "Mauve"))},
       275,
       {{9, 4, Block("Orange", "OrangeCustom")}, {8, 5, Block("Teal", "Teal")}}},
      {"numbers and names of the default colours, without regard to case",
       {Enum(Entry("", "(NONE)", "(none)") + Entry("", "0", "Red") + Entry("", "1", "Blue") + Entry("", "2", "Green") +
             Entry("", "bluedefault", "Blue") + Entry("", "GREENDEFAULT", "Green"))},
       275,
       // The context before any "context" element is the ordinary one.
       {{1, 0, Block("(none)", "(NONE)")}, {1, 1, Block("Red", "0")}, {1, 3, Block("Blue", "1")},
        {1, 2, Block("Green", "2")}}},
      {"another language adds nothing", {Enum(red)}, 0, {}},
      {"a text outside the enumeration", {Reply(red)}, 275, {}},
      {"the value of an ecdo element", {Enum(E("ecdo", "RedDefault") + E("text", "Rouge"))}, 275,
       {{1, 1, Block("Rouge", "RedDefault")}}},
      {"texts of 128 characters leave the field empty",
       {Enum(Entry("", std::string(128, 'v'), "Long value") + Entry("", "Short", std::string(128, 't')) +
             Entry("", std::string(127, 'w'), std::string(127, 'u')))},
       275,
       {{1, 4, Block("Long value", "")}, {1, 5, Block("", "Short")}, {1, 6, Block(std::string(127, 'u'), std::string(127, 'w'))}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one driver and the list grows across replies, so it is emptied before each
    // case.
    driver_->FreeColorDropoutList();
    // 0 in the table stands for a language other than the scanner's 275; its key is looked up
    // here.
    if (c.language == 0) c.language = static_cast<uint32_t>(Key("fr_fra"));
    for (const std::string& reply : c.replies) driver_->ParseEcdoList(reply.c_str(), c.language);
    EXPECT_EQ(List(), c.list);
  }
}

TEST_F(ColorDropoutTest, HandlerOnItsOwn) {
  Recorder<CWmqECDOListHandler> handler(driver_.get());
  EXPECT_STREQ(handler.GetName(), "CWmqECDOListHandler");
  handler.ParseString(Enum(Entry("$color", "RedDefault", "Red") + Entry("$color", "Cyan", "Cyan")).c_str());
  // Lime gets 5 because Cyan took 4 in the parse before. The count belongs to the handler, whereas
  // ParseEcdoList above starts again at 4 on each call.
  handler.ParseString(Enum(Entry("$color", "Lime", "Lime")).c_str());
  EXPECT_EQ(handler.answers.find(":0"), std::string::npos) << handler.answers;
  // One handler numbers its custom entries on across parses.
  const std::vector<Node> expected = {
      {8, 1, Block("Red", "RedDefault")}, {8, 4, Block("Cyan", "Cyan")}, {8, 5, Block("Lime", "Lime")}};
  EXPECT_EQ(List(), expected);
  // A handler without a driver keeps no list.
  CWmqECDOListHandler alone(nullptr);
  // The list still has its three nodes afterwards: Pink has no driver to go to.
  alone.ParseString(Enum(Entry("$color", "Pink", "Pink")).c_str());
  EXPECT_EQ(List().size(), 3u);
  // A new driver start clears the list.
  driver_->NewDriver();
  EXPECT_EQ(driver_->m_pColorDropoutList, nullptr);
  EXPECT_EQ(driver_->m_lScannerLanguage, 275);
}

// --- MultiStringAppend -------------------------------------------------------------------

TEST(MultiStringAppend, Buffers) {
  char buffer[8];
  // Filled with a letter so that the NULs compared below must have been written by the calls.
  std::memset(buffer, 'x', sizeof buffer);
  int32_t position = 0;
  // The answer is the new position, just after the text's own NUL: 3 + 1 = 4, then 4 + 2 + 1 = 7.
  // The closing NUL lies at the position and is not counted, so the next text overwrites it. An
  // append needs the position, the text and 2 more bytes to fit: 4 + 2 + 2 = 8 just does.
  EXPECT_EQ(MultiStringAppend(buffer, 8, &position, "abc"), 4);
  EXPECT_EQ(MultiStringAppend(buffer, 8, &position, "de"), 7);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(std::string(buffer, 8), std::string("abc\0de\0\0", 8));

  // In 6 bytes the second text has no room for its NUL.
  char small[6];
  position = 0;
  EXPECT_EQ(MultiStringAppend(small, 6, &position, "abc"), 4);
  EXPECT_EQ(MultiStringAppend(small, 6, &position, "de"), -1);
  // A refused append leaves the position where it was.
  EXPECT_EQ(position, 4);
  // Room for the text and its NUL but not for the closing NUL.
  char seven[7];
  position = 0;
  EXPECT_EQ(MultiStringAppend(seven, 7, &position, "abc"), 4);
  // One byte short of the 8 needed. The refusal also clears the first byte, so the "abc" already
  // stored no longer reads as a list.
  EXPECT_EQ(MultiStringAppend(seven, 7, &position, "de"), -1);
  EXPECT_EQ(seven[0], 0) << "the buffer's first byte is cleared";

  struct Case {
    const char* name;
    bool buffer;
    int32_t size;
    bool position;
    const char* text;
  } refused[] = {
      {"no buffer", false, 8, true, "a"},    {"no text", true, 8, true, nullptr},
      {"no position", true, 8, false, "a"},  {"negative size", true, -1, true, "a"},
      {"size too large", true, 0x7FFFFFFF, true, "a"}, {"text longer than the buffer", true, 3, true, "abcd"},
  };
  // Each row breaks one condition and expects -1. Where a buffer is given its first byte is
  // cleared, even with a negative size or no position, so the caller finds an empty list there.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    char b[8] = "zzzzzzz";
    int32_t p = 0;
    EXPECT_EQ(MultiStringAppend(c.buffer ? b : nullptr, c.size, c.position ? &p : nullptr, c.text), -1);
    if (c.buffer) {
      EXPECT_EQ(b[0], 0);
    }
  }
}

}  // namespace
