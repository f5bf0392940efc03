// The token parsers: formats into token XML (read here with libxml2), their
// errors and positions, format strings and templates back from the XML, and
// expansion through callbacks.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <ostream>
#include <set>

#include "support.h"

using namespace utilkittest;

namespace {

// The token XML in short: "messages: 1:5:Batch | tokens: message{Batch} blank
// counter[m=5,d=0]". "messages: -" when the document has no messages element.
std::string summary(const std::string& xml) {
  // Blank text nodes are dropped on reading, so indentation in the XML does not reach the summary.
  // The returned document belongs to this function and is released by xmlFreeDoc before the final
  // return.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "tokens.xml", nullptr, XML_PARSE_NOBLANKS);
  // A document that libxml2 cannot parse gives null. The text returned then can equal no expected
  // summary, and it carries the XML into the failure message.
  if (!doc) return "unreadable: " + xml;
  // The dash stands until a messages element is met, which keeps "no messages element" apart from
  // "a messages element with nothing in it".
  std::string messages = "-", tokens;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  std::string out = root ? reinterpret_cast<const char*>(root->name) : "";
  // xmlNodeGetContent hands over an allocated copy with entities already resolved, so "a&lt;b"
  // comes back as "a<b". The copy must be freed with xmlFree once it is in the std::string.
  auto text = [](xmlNodePtr n) {
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
  };
  // Returns presence and value separately, because an attribute that is there but empty must still
  // show up as "m=" or "d=", while a missing one shows nothing.
  auto attr = [](xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    bool has = v != nullptr;
    xmlFree(v);
    return std::make_pair(has, s);
  };
  for (xmlNodePtr list = root ? root->children : nullptr; list; list = list->next) {
    if (list->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(list->name);
    // The reference picks the string that this list's entries are appended to; a list with any
    // name other than "messages" is summarised as tokens.
    std::string& into = name == "messages" ? messages : tokens;
    if (name == "messages") into.clear();
    for (xmlNodePtr n = list->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (!into.empty()) into += ' ';
      if (name == "messages") {
        // The index and length are taken as the XML states them, not counted here, so a wrong
        // length attribute makes the comparison fail. Index 1, length 5 and the text Batch give
        // "1:5:Batch".
        into += attr(n, "index").second + ":" + attr(n, "length").second + ":" + text(n);
        continue;
      }
      into += reinterpret_cast<const char*>(n->name);
      auto m = attr(n, "modifier"), d = attr(n, "delimiter");
      // Brackets appear only when at least one attribute exists, modifier first. Modifier 5 with
      // delimiter 0 gives "[m=5,d=0]", a delimiter alone gives "[d=0]", and neither gives the bare
      // element name.
      if (m.first || d.first) {
        into += "[";
        if (m.first) into += "m=" + m.second;
        if (m.first && d.first) into += ",";
        if (d.first) into += "d=" + d.second;
        into += "]";
      }
      // An empty text gets no braces, which is why "%M" is expected as plain "message" in the
      // table below.
      const std::string t = text(n);
      if (!t.empty()) into += "{" + t + "}";
    }
  }
  xmlFreeDoc(doc);
  return out + " | messages: " + messages + " | tokens: " + tokens;
}

// What one parser call produced. Code 0 means it was accepted and xml holds the text; otherwise
// xml stays empty and code and value come from the exception. The value keeps -1 when nothing was
// thrown.
struct Outcome {
  std::string xml;
  int32_t code = 0;
  int32_t value = -1;
};

// Fixture holding one plain and one extended parser for each test. Calls that may be refused go
// through attempt, which turns the parser's exception into an Outcome, so a table loop can go on
// after a refusal.
class TokenTest : public UtilkitTest {
 protected:
  void SetUp() override {
    UtilkitTest::SetUp();
    // The Library helper does not bind the token parser factories, so they are looked up here by
    // name in the module it has already loaded.
    auto plain = reinterpret_cast<QorbTokenParserFactory_CreateFn*>(GetProcAddress(lib.module, "QorbTokenParserFactory_Create"));
    auto ex = reinterpret_cast<QorbTokenParserExFactory_CreateFn*>(GetProcAddress(lib.module, "QorbTokenParserExFactory_Create"));
    ASSERT_TRUE(plain && ex);
    parser = plain();
    parserEx = ex();
    ASSERT_TRUE(parser && parserEx);
  }
  // The parsers are given back while COM is still initialised and the module still loaded: the
  // base TearDown ends COM, and the Library member frees the module only when the fixture is
  // destroyed. Each parser goes to the destroy function of its own factory, which is expected to
  // answer null.
  void TearDown() override {
    auto destroy = reinterpret_cast<QorbFactory_DestroyFn*>(GetProcAddress(lib.module, "QorbTokenParserFactory_Destroy"));
    auto destroyEx = reinterpret_cast<QorbFactory_DestroyFn*>(GetProcAddress(lib.module, "QorbTokenParserExFactory_Destroy"));
    EXPECT_EQ(destroy(parser), nullptr);
    EXPECT_EQ(destroyEx(parserEx), nullptr);
    UtilkitTest::TearDown();
  }
  // Runs `f`; a refusal is kept as code and value, and the result text must
  // then be left as it was.
  static Outcome attempt(const std::function<int(std::string&)>& f) {
    Outcome o;
    // A marker value: if a refused call had cleared or partly filled the result, the comparison in
    // the handler would show it.
    std::string result = "untouched";
    try {
      int length = f(result);
      // The returned length must equal the size of the text, so each successful call made through
      // attempt checks this as well.
      EXPECT_EQ(length, static_cast<int>(result.size()));
      o.xml = result;
    } catch (const qorb_token_parser_exception& e) {
      // Only the parser's own exception is turned into an Outcome. Others, such as the _com_error
      // raised when COM is missing, pass through to the test.
      o.code = e.code;
      o.value = e.value;
      EXPECT_EQ(result, "untouched");
    }
    return o;
  }
  Outcome parse(const std::string& format) {
    return attempt([&](std::string& r) { return parser->ParseFormat(format.c_str(), r); });
  }
  // With the default null callback, ParseFormat keeps every token; a callback may leave tokens
  // out.
  Outcome parseEx(const std::string& format, QorbTokenParserExCallback* callback = nullptr) {
    return attempt([&](std::string& r) { return parserEx->ParseFormat(format.c_str(), r, callback); });
  }

  // Raw pointers made by the library's factories in SetUp. They must go back through the library
  // in TearDown and not be deleted here.
  QorbTokenParserInterface* parser = nullptr;
  QorbTokenParserExInterface* parserEx = nullptr;
};

// Allows the specifiers of `letters`; writes "<spec|mod|del|text>" per token
// and records every question it is asked.
class Callback : public QorbTokenParserExCallback {
 public:
  explicit Callback(std::string letters = "") : letters_(std::move(letters)) {}
  bool IsTokenAllowed(char s, char a, char b) override {
    // A question is noted as specifier, modifier and delimiter, with '0' written for a zero
    // character. "%1L" is noted as "L10" and a text as "M00", so a real '0' and an absent
    // character look the same in this record.
    asked.push_back(std::string(1, s) + (a ? a : '0') + (b ? b : '0'));
    // An empty letter list allows every token; otherwise the specifier must occur in the list.
    // Blanks are asked about as '_', so a list without '_' refuses them.
    return letters_.empty() || letters_.find(s) != std::string::npos;
  }
  int WriteToken(const std::string& s, const std::string& m, const std::string& d, const std::string& t,
                 std::ostream& out) override {
    out << '<' << s << '|' << m << '|' << d << '|' << t << '>';
    return 0;
  }
  std::vector<std::string> asked;

 private:
  std::string letters_;
};

// As the drivers' image-address callback: texts and level counters only,
// joined with '.'.
class AddressCallback : public QorbTokenParserExCallback {
 public:
  // Blanks, counters and dates are refused, so a template used with this callback may hold only
  // texts and levels; ProcessTemplate raises an error at any other token.
  bool IsTokenAllowed(char s, char, char) override { return s == 'M' || s == 'L'; }
  int WriteToken(const std::string& s, const std::string& m, const std::string&, const std::string& t,
                 std::ostream& out) override {
    // The count is zero only for the first token, so the dot goes between tokens and not in front.
    // It is not reset, so a second template written with the same object would begin with a dot.
    if (written++) out << '.';
    // The modifier digit is turned into an index: "2" gives '2' - '1' = 1 and so 42. An empty
    // modifier means level 1. The array has three entries, which fits because the parser refuses
    // "%0L" and "%4L" before they could index outside it.
    if (s == "M") out << t;
    else out << "L" << (m.empty() ? "1" : m) << "=" << levels[m.empty() ? 0 : m[0] - '1'];
    return 0;
  }
  int levels[3] = {7, 42, 3};
  int written = 0;
};

// Ten digits, a space and the 19 letters a to s make 30, which is over the 20 characters of one
// message piece and so forces a split. It must stay above kFormats, whose initialiser uses it.
const std::string kThirty = "0123456789 abcdefghijklmnopqrs";  // 30 characters, a space at index 10

}  // namespace

// Formats, their token XML in short ("" when refused) or their error code and position.
struct FormatCase {
  std::string format;
  // An empty summary selects the error check in the tests. No accepted format can have one, since
  // a summary starts with the root name and its fixed labels.
  std::string summary;
  int32_t code;
  // The value the exception carries, which is not always an index into the format. In "##%%#%Q"
  // the Q stands at index 6 but 5 is expected, and the 13-character "a#b#c#d#e#f#g" expects 18.
  // Both fit a count in which an escaped pair is one character and a lone '#' is two.
  int32_t position;
};
// Messages are listed as pieces of at most 20 characters, and equal pieces share one number. Eight
// texts "a" therefore need one piece, and "a#b#c#d#e#f#a" fits into six, while a seventh different
// piece is refused with code 32. A single space inside a text stays part of it; a double space, or
// a space before another token, gives blank tokens. The round-trip test below also reads this
// table, so a new accepted row must survive being rebuilt and parsed again.
const FormatCase kFormats[] = {
    {"", "processedtokens | messages: - | tokens: ", 0, 0},
    {"Batch %05S %2/Y",
     "processedtokens | messages: 1:5:Batch | tokens: message{Batch} blank counter[m=5,d=0] blank date[m=2,d=/]", 0, 0},
    // counters: fill flag and width
    {"%05S", "processedtokens | messages: - | tokens: counter[m=5,d=0]", 0, 0},
    {"%0S", "processedtokens | messages: - | tokens: counter[d=0]", 0, 0},
    {"%15S", "processedtokens | messages: - | tokens: counter[m=5,d=1]", 0, 0},
    {"%7S", "processedtokens | messages: - | tokens: counter[m=7]", 0, 0},
    {"#", "processedtokens | messages: - | tokens: counter[m=#]", 0, 0},
    {"%25S", "", 14, 1},
    {"%123S", "", 9, 3},
    {"%00S", "", 9, 2},
    {"%#S", "", 14, 0},
    {"%10S", "", 9, 2},
    // dates and times
    {"%1*/Y", "processedtokens | messages: - | tokens: date[m=1,d=*/]", 0, 0},
    {"%T%Y", "processedtokens | messages: - | tokens: time date", 0, 0},
    {"%12Y", "", 3, 2},
    {"%1/2Y", "", 3, 3},
    {"%1*Y", "", 2, 2},
    {"%0Y", "", 3, 1},
    {"%1-T", "", 5, 2},
    {"%0T", "", 6, 1},
    {"%22T", "", 6, 2},
    // newlines and blanks
    {"AB %N", "processedtokens | messages: 1:2:AB | tokens: message{AB} blank newline", 0, 0},
    {"%N%N", "processedtokens | messages: - | tokens: newline newline", 0, 0},
    {"%N%N%N", "", 23, 4},
    {"%1N", "", 24, 1},
    {"%-N", "", 24, 1},
    {"AB CD", "processedtokens | messages: 1:5:AB CD | tokens: message{AB CD}", 0, 0},
    {"AB  CD", "processedtokens | messages: 1:2:AB 2:2:CD | tokens: message{AB} blank blank message{CD}", 0, 0},
    {"AB ", "processedtokens | messages: 1:3:AB  | tokens: message{AB }", 0, 0},
    {" #", "processedtokens | messages: - | tokens: blank counter[m=#]", 0, 0},
    // escapes and lone characters
    {"100%%", "processedtokens | messages: 1:4:100% | tokens: message{100%}", 0, 0},
    {"%%50", "processedtokens | messages: 1:3:%50 | tokens: message{%50}", 0, 0},
    {"A##B", "processedtokens | messages: 1:3:A#B | tokens: message{A#B}", 0, 0},
    {"100%", "processedtokens | messages: 1:3:100 | tokens: message{100}", 0, 0},
    {"%", "processedtokens | messages: - | tokens: ", 0, 0},
    {"%12", "processedtokens | messages: - | tokens: ", 0, 0},
    {"A#", "processedtokens | messages: 1:1:A | tokens: message{A} counter[m=#]", 0, 0},
    {"A#B", "processedtokens | messages: 1:1:A 2:1:B | tokens: message{A} counter[m=#] message{B}", 0, 0},
    {"%M", "processedtokens | messages: 1:0: | tokens: message", 0, 0},
    {"a<b&c", "processedtokens | messages: 1:5:a<b&c | tokens: message{a<b&c}", 0, 0},
    // unknown specifiers, at their position
    {"%y", "", 26, 1},
    {"%B", "", 26, 1},
    {"ab%B", "", 26, 3},
    {"% Y", "", 26, 1},
    {"%\xc3\xa9", "", 26, 1},
    {"##%%#%Q", "", 26, 5},
    // message pieces
    {kThirty, "processedtokens | messages: 1:20: abcdefghijklmnopqrs 2:10:0123456789 | tokens: message{" + kThirty + "}", 0, 0},
    {"abcdefghijklmnopqrstuvwxy",
     "processedtokens | messages: 1:20:abcdefghijklmnopqrst 2:5:uvwxy | tokens: message{abcdefghijklmnopqrstuvwxy}", 0, 0},
    {"a#a#a#a#a#a#a#a", "processedtokens | messages: 1:1:a | tokens: message{a} counter[m=#] message{a} counter[m=#] "
     "message{a} counter[m=#] message{a} counter[m=#] message{a} counter[m=#] message{a} counter[m=#] "
     "message{a} counter[m=#] message{a}", 0, 0},
    {"a#b#c#d#e#f#g", "", 32, 18},
    {"a#b#c#d#e#f#a", "processedtokens | messages: 1:1:a 2:1:b 3:1:c 4:1:d 5:1:e 6:1:f | tokens: message{a} "
     "counter[m=#] message{b} counter[m=#] message{c} counter[m=#] message{d} counter[m=#] message{e} counter[m=#] "
     "message{f} counter[m=#] message{a}", 0, 0},
};

// A refused row is checked by code and position only. attempt has already checked that the result
// text was left alone.
TEST_F(TokenTest, FormatsIntoTokenXml) {
  for (const auto& c : kFormats) {
    const Outcome o = parse(c.format);
    if (c.summary.empty()) {
      EXPECT_EQ(o.code, c.code) << c.format;
      EXPECT_EQ(o.value, c.position) << c.format;
    } else {
      EXPECT_EQ(o.code, 0) << c.format << " refused at " << o.value;
      EXPECT_EQ(summary(o.xml), c.summary) << c.format;
    }
  }
}

// ParseTokenXml rebuilds the format string, while Convert writes a template in which message
// pieces become their numbers and other tokens their letter. "A#B" has the pieces A and B around a
// counter and gives "1S2". The 30-character text gives "21", because the part from the space on is
// piece 1 and the digits before it are piece 2.
TEST_F(TokenTest, FormatStringsAndTemplatesBack) {
  struct Case {
    std::string format;
    std::string back;      // ParseTokenXml
    std::string templ;     // Convert
  } cases[] = {
      {"Batch %05S %2/Y", "Batch %05S %2/Y", "1 S Y"},
      {"#", "#", "S"},
      {"%0S %7S %15S", "%0S %7S %15S", "S S S"},
      {"%T%1-.Y%N%9T", "%T%1-.Y%N%9T", "TYNT"},
      {"100%%", "100%%", "1"},
      {"A##B", "A##B", "1"},
      {"A#B", "A#B", "1S2"},
      {"AB  CD", "AB  CD", "1  2"},
      {"100%", "100", "1"},
      {kThirty, kThirty, "21"},
      // a piece never matches the letters of other tokens or numbers written before
      {"S %05S", "S %05S", "1 S"},
      {"Y%Y", "Y%Y", "1Y"},
      {"ab#1", "ab#1", "1S2"},
      {"AB A", "AB A", "1"},
  };
  for (const auto& c : cases) {
    const Outcome o = parse(c.format);
    // Fatal, because the two conversions below need the XML of an accepted format.
    ASSERT_EQ(o.code, 0) << c.format;
    std::string back, templ;
    {
      const int length = parser->ParseTokenXml(o.xml.c_str(), back);
      EXPECT_EQ(length, static_cast<int>(back.size()));
    }
    EXPECT_EQ(back, c.back) << c.format;
    {
      const int length = parser->Convert(o.xml.c_str(), templ);
      EXPECT_EQ(length, static_cast<int>(templ.size()));
    }
    EXPECT_EQ(templ, c.templ) << c.format;
  }
}

// Every valid format of the table (but '%M', whose empty text the reader
// cannot tell from the text before it) and a few more give the same tokens
// again when their rebuilt format string is parsed.
TEST_F(TokenTest, EveryValidFormatSurvivesTheRoundTrip) {
  // Extra formats that put escapes, lone '#' characters and newlines next to each other, where a
  // rebuilt string could easily be read differently.
  std::vector<std::string> formats = {"###x", "x##", "%%%%", "# #", "%1_Y%1Y%Y", "A##B%% #x %N"};
  // Refused rows have no XML to rebuild. The "%M" filter is a plain text search, so it would also
  // drop a row in which an escaped percent sign is followed by M.
  for (const auto& c : kFormats)
    if (!c.summary.empty() && c.format.find("%M") == std::string::npos) formats.push_back(c.format);
  for (const std::string& format : formats) {
    const char* f = format.c_str();
    const Outcome first = parse(f);
    ASSERT_EQ(first.code, 0) << f;
    std::string back;
    parser->ParseTokenXml(first.xml.c_str(), back);
    const Outcome again = parse(back);
    EXPECT_EQ(again.code, 0) << f << " -> " << back;
    // The summaries are compared and not the strings, since a rebuilt format may differ from its
    // source. "100%" comes back as "100", and both mean the single text "100".
    EXPECT_EQ(summary(again.xml), summary(first.xml)) << f << " -> " << back;
  }
}

// Feeds both readers with XML that need not come from ParseFormat: missing message lists, unknown
// elements, entities and broken documents. Without a messages list the template keeps the text as
// it stands. A percent sign is doubled only in the format string, so "50%" gives "50%%" there and
// "50%" in the template.
TEST_F(TokenTest, HandWrittenTokenXml) {
  struct Case {
    const char* xml;
    const char* back;
    const char* templ;
  } cases[] = {
      {"<processedtokens><tokens><counter modifier=\"5\" delimiter=\"0\"/></tokens></processedtokens>", "%05S", "S"},
      {"<processedtokens><tokens><message>50%</message></tokens></processedtokens>", "50%%", "50%"},
      {"<processedtokens><messages><message>AB</message><message>A</message></messages>"
       "<tokens><message>AB A</message></tokens></processedtokens>",
       "AB A", "1 2"},
      // an empty or blank message keeps the text before it
      {"<processedtokens><tokens><message>x</message><message>  </message></tokens></processedtokens>", "xx", "xx"},
      // ... which the format string clears at the start of any other known element
      {"<processedtokens><tokens><message>x</message><blank/><message>  </message></tokens></processedtokens>", "x ",
       "x x"},
      {"<processedtokens><tokens><zz/><message>x</message></tokens></processedtokens>", "x", "x"},
      // escaped characters: the text before them stays
      {"<processedtokens><tokens><message>a &lt; b</message></tokens></processedtokens>", "a < b", "a < b"},
      {"<processedtokens><tokens><message>R&amp;D &amp; 50&#37;</message></tokens></processedtokens>",
       "R&D & 50%%", "R&D & 50%"},
      {"<processedtokens><messages><message>&lt;x&gt;</message></messages>"
       "<tokens><message>a&lt;x&gt;b</message></tokens></processedtokens>",
       "a<x>b", "a1b"},
      // an error element empties the format string; the template ignores it
      {"<processedtokens><tokens><date/><error/></tokens></processedtokens>", "", "Y"},
      // an empty piece replaces nothing and keeps its number
      {"<processedtokens><messages><message/><message>b</message></messages>"
       "<tokens><message>ab</message></tokens></processedtokens>",
       "ab", "a2"},
      {"<processedtokens><tokens><date specifier=\"T\" modifier=\"2\"/></tokens></processedtokens>", "%2T", "Y"},
      {"not xml", "", ""},
      {"<processedtokens><tokens>", "", ""},
  };
  for (const auto& c : cases) {
    // Both results start with old content, so the rows expecting "" prove that even unreadable XML
    // replaces the text and does not leave it.
    std::string back = "old", templ = "old";
    const int length = parser->ParseTokenXml(c.xml, back);
    EXPECT_EQ(length, static_cast<int>(std::string(c.back).size())) << c.xml;
    EXPECT_EQ(back, c.back) << c.xml;
    parser->Convert(c.xml, templ);
    EXPECT_EQ(templ, c.templ) << c.xml;
  }
}

// ProcessTemplate skips the XML and passes each token straight to the callback: 'M' for a text,
// '_' for a blank, 'S' for a counter and 'N' for a newline. The text comes from whatever the
// callback writes to the stream.
TEST_F(TokenTest, ProcessTemplateCallsTheCallbackPerToken) {
  struct Writer : QorbTokenParserCallback {
    int WriteToken(const std::string& s, const std::string& m, const std::string& d, const std::string& t,
                   std::ostream& out) override {
      out << '<' << s << '|' << m << '|' << d << '|' << t << '>';
      ++calls;
      return 0;
    }
    int calls = 0;
  } writer;
  std::string result = "old";
  {
    // The 30 characters arrive in one call; the cut into 20-character pieces belongs to the token
    // XML only.
    const int length = parser->ProcessTemplate(kThirty.c_str(), result, &writer);
    EXPECT_EQ(length, static_cast<int>(result.size()));
  }
  EXPECT_EQ(result, "<M|||" + kThirty + ">");  // texts are passed whole
  {
    // The result still holds the previous output here, so the exact comparison also shows that the
    // call replaces the text and does not append to it. The lone '#' arrives as a counter whose
    // modifier is "#".
    const int length = parser->ProcessTemplate("AB %05S%N#", result, &writer);
    EXPECT_EQ(length, static_cast<int>(result.size()));
  }
  EXPECT_EQ(result, "<M|||AB><_|||><S|5|0|><N|||><S|#||>");
  // Reset so that the count covers only the empty format, which must not call the callback at all.
  writer.calls = 0;
  EXPECT_EQ(parser->ProcessTemplate("", result, &writer), 0);
  EXPECT_EQ(result, "");
  EXPECT_EQ(writer.calls, 0);
  // Without a callback nothing is read, not even a bad format.
  result = "old";
  EXPECT_EQ(parser->ProcessTemplate("%G", result, nullptr), 0);
  EXPECT_EQ(result, "");
  // With a callback the same specifier is refused. In "ok %G" the G is at index 4, and the text
  // "ok" in front of it must not reach the result.
  const Outcome o = attempt([&](std::string& r) { return parser->ProcessTemplate("ok %G", r, &writer); });
  EXPECT_EQ(o.code, 26);
  EXPECT_EQ(o.value, 4);
}

// Throw must raise an exception whose text depends on the code alone. Codes without a text of
// their own share one general message, among them 21 and 27, which the extended parser does raise.
TEST_F(TokenTest, ErrorTextsAndThrow) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {1, "Invalid date format."},
      {2, "Invalid date delimiter."},
      {3, "Invalid date modifier."},
      {4, "Invalid time format."},
      {5, "Invalid time delimiter."},
      {6, "Invalid time modifier."},
      {8, "Invalid counter value."},
      {9, "Imprinter counter width is out of range."},
      {14, "Error in format string."},
      {20, "Invalid delimiter."},
      {23, "Too many newline tokens."},
      {24, "Newline token cannot be formatted,"},
      {26, "Unknown format specifier."},
      {28, "Missing format specifier."},
      {29, "Missing the literal character following the '\\'."},
      {30, "Output string length exceeds maximum of 40 characters."},
      {31, "Message string length exceeds maximum of 20 characters."},
      {32, "Too many message defined in template."},
      {34, "Length of fixed field exceeds 9 characters."},
      {36, "Invalid modifier."},
      {37, "Modifier not allowed."},
      {7, "token parsing error occured"},
      {21, "token parsing error occured"},
      {27, "token parsing error occured"},
      {0, "token parsing error occured"},
  };
  for (const auto& c : cases) {
    // The first pass uses the plain parser and the second the extended one. They pass different
    // values, one of them negative, to show that the value is carried unchanged.
    for (int ex = 0; ex < 2; ++ex) {
      try {
        if (ex) parserEx->Throw(c.code, -5);
        else parser->Throw(c.code, 40);
        // Reached only if Throw comes back, which would otherwise let the case pass without a
        // single check.
        ADD_FAILURE() << "Throw returned";
      } catch (const qorb_token_parser_exception& e) {
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.value, ex ? -5 : 40);
        EXPECT_STREQ(e.what(), c.text);
      }
    }
  }
}

// Covers the specifiers the extended parser adds. Levels take a modifier from 1 to 3 and no
// delimiter; the fields A to F take neither, giving code 27 for a modifier and 21 for a delimiter.
// The last rows repeat formats of the plain table and expect the same outcome.
TEST_F(TokenTest, ExtendedTokens) {
  struct Case {
    std::string format;
    std::string summary;
    int32_t code;
    int32_t position;
  } cases[] = {
      {"%2L", "processedtokens | messages: - | tokens: level[m=2]", 0, 0},
      {"%L", "processedtokens | messages: - | tokens: level", 0, 0},
      {"%4L", "", 9, 1},
      {"%0L", "", 9, 1},
      {"%2-L", "", 21, 2},
      {"%A%B%C%D%E%F", "processedtokens | messages: - | tokens: iafielda iafieldb iafieldc iafieldd iafielde iafieldf", 0, 0},
      {"%1A", "", 27, 1},
      {"%-A", "", 21, 1},
      {"%G", "", 26, 1},
      {"%a", "", 26, 1},
      {"%2/Y", "processedtokens | messages: - | tokens: date[m=2,d=/]", 0, 0},
      {"Batch %05S %2/Y",
       "processedtokens | messages: 1:5:Batch | tokens: message{Batch} blank counter[m=5,d=0] blank date[m=2,d=/]", 0, 0},
      {"%25S", "", 14, 1},
      {"a#b#c#d#e#f#g", "", 32, 18},
      {"%N%N%N", "", 23, 4},
  };
  // Allows everything, so the outcomes come from the parser's own rules. One object can serve all
  // rows because its record of questions is not read here.
  Callback all;
  for (const auto& c : cases) {
    const Outcome o = parseEx(c.format, &all);
    if (c.summary.empty()) {
      EXPECT_EQ(o.code, c.code) << c.format;
      EXPECT_EQ(o.value, c.position) << c.format;
    } else {
      EXPECT_EQ(o.code, 0) << c.format << " refused at " << o.value;
      EXPECT_EQ(summary(o.xml), c.summary) << c.format;
    }
  }
}

// In ParseFormat a refused token is left out without an error. For "AB %1L" with the letters "ML"
// the parser asks about the text, the blank and the level in format order; the blank is refused,
// so the level follows the text directly.
TEST_F(TokenTest, ExtendedParseFormatLeavesRefusedTokensOut) {
  struct Case {
    std::string format;
    std::string letters;  // "" allows every token
    std::string summary;
    std::vector<std::string> asked;
  } cases[] = {
      {"AB %1L", "ML", "processedtokens | messages: 1:2:AB | tokens: message{AB} level[m=1]", {"M00", "_00", "L10"}},
      {"%05S %2/Y", "", "processedtokens | messages: - | tokens: counter[m=5,d=0] blank date[m=2,d=/]",
       {"S50", "_00", "Y2/"}},
      // refused texts still give their message pieces
      {"AB#CD", "S", "processedtokens | messages: 1:2:AB 2:2:CD | tokens: counter[m=#]", {"M00", "S#0", "M00"}},
  };
  for (const auto& c : cases) {
    // A new callback for each case, because the questions pile up in the object and are compared
    // as a whole list.
    Callback callback(c.letters);
    const Outcome o = parseEx(c.format, &callback);
    ASSERT_EQ(o.code, 0) << c.format;
    EXPECT_EQ(summary(o.xml), c.summary) << c.format;
    EXPECT_EQ(callback.asked, c.asked) << c.format;
  }
  // Without a callback every token is allowed.
  EXPECT_EQ(summary(parseEx("AB %1L").xml), "processedtokens | messages: 1:2:AB | tokens: message{AB} blank level[m=1]");
}

// Here a refused token raises code 27, where ParseFormat would leave it out. For "%2/Y %05S" with
// the letters "Y_" the date and the blank pass and the counter is refused at 8, the index of its
// S.
TEST_F(TokenTest, ExtendedProcessTemplate) {
  struct Case {
    std::string format;
    std::string letters;
    std::string output;  // "" when refused
    int32_t code;
    int32_t position;
  } cases[] = {
      {"AB %1L", "", "<M|||AB><_|||><L|1||>", 0, 0},
      {"AB %1L", "ML", "", 27, 2},
      {"%A.%B", "", "<A|||><M|||.><B|||>", 0, 0},
      {"%2/Y %05S", "YS_", "<Y|2|/|><_|||><S|5|0|>", 0, 0},
      {"%2/Y %05S", "Y_", "", 27, 8},
      {"%1A", "", "", 27, 1},
      {"%G", "", "", 26, 1},
      {"%G", "M", "", 27, 1},  // the callback is asked before any other rule
  };
  for (const auto& c : cases) {
    Callback callback(c.letters);
    const Outcome o =
        attempt([&](std::string& r) { return parserEx->ProcessTemplate(c.format.c_str(), r, &callback); });
    if (c.output.empty()) {
      EXPECT_EQ(o.code, c.code) << c.format;
      EXPECT_EQ(o.value, c.position) << c.format;
    } else {
      EXPECT_EQ(o.code, 0) << c.format;
      EXPECT_EQ(o.xml, c.output) << c.format;
    }
    // ProcessTemplate asks with the letter z in place of both modifier and delimiter, so a
    // callback can decide there by the specifier only.
    for (const auto& q : callback.asked) EXPECT_EQ(q.substr(1), "zz") << c.format;
  }

  AddressCallback address;
  std::string result;
  {
    // "Box" is written without a dot, then the modifiers 1, 2 and 3 pick 7, 42 and 3 from the
    // callback's levels, each behind a dot.
    const int length = parserEx->ProcessTemplate("Box%1L%2L%3L", result, &address);
    EXPECT_EQ(length, static_cast<int>(result.size()));
  }
  EXPECT_EQ(result, "Box.L1=7.L2=42.L3=3");

  // Without a callback: the empty text, even for a format with errors.
  result = "old";
  // Both specifiers would be refused if the format were read, so the 0 shows that a null callback
  // ends the call before any scan.
  EXPECT_EQ(parserEx->ProcessTemplate("%G%4L", result, nullptr), 0);
  EXPECT_EQ(result, "");

  // An exception raised inside the callback leaves unchanged.
  struct Limit : Callback {
    // Lets the callback raise the error through the parser that is calling it; it must be set
    // before the template is processed.
    QorbTokenParserExInterface* parser = nullptr;
    int WriteToken(const std::string&, const std::string&, const std::string&, const std::string&,
                   std::ostream&) override {
      parser->Throw(30, 40);
      return 0;
    }
  } limit;
  limit.parser = parserEx;
  // attempt checks here too that the result stays as it was when the exception comes from the
  // callback and not from the scan.
  const Outcome o = attempt([&](std::string& r) { return parserEx->ProcessTemplate("AB", r, &limit); });
  EXPECT_EQ(o.code, 30);
  EXPECT_EQ(o.value, 40);
}

// The same two conversions on the extended parser. The 30-character text gives "2 1" here, where
// the plain parser gives "21": piece 1 is matched without its leading space, so that space stays
// in the template between the two numbers.
TEST_F(TokenTest, ExtendedXmlBack) {
  struct Case {
    std::string format;
    std::string back;
    std::string templ;
  } cases[] = {
      {"%2/Y", "%2/Y", "Y"},
      {"%A%B%C%D%E%F", "%A%B%C%D%E%F", "ABCDEF"},
      {"Batch %05S %2/Y", "Batch %05S %2/Y", "1 S Y"},
      {"%2L#", "%2L#", "S"},  // levels are written back to the format, not to the template
      // the second piece reaches the reader without its leading space
      {kThirty, kThirty, "2 1"},
      {"S %05S", "S %05S", "1 S"},
      {"A##B%%", "A##B%%", "1"},
  };
  Callback all;
  for (const auto& c : cases) {
    const Outcome o = parseEx(c.format, &all);
    ASSERT_EQ(o.code, 0) << c.format;
    std::string back, templ;
    {
      const int length = parserEx->ParseTokenXml(o.xml.c_str(), back, nullptr);
      EXPECT_EQ(length, static_cast<int>(back.size()));
    }
    EXPECT_EQ(back, c.back) << c.format;
    {
      const int length = parserEx->Convert(o.xml.c_str(), templ, nullptr);
      EXPECT_EQ(length, static_cast<int>(templ.size()));
    }
    EXPECT_EQ(templ, c.templ) << c.format;
  }
  std::string text = "old";
  // A single field without a messages list: the format string needs the percent sign, the template
  // has only the letter.
  const char* field = "<processedtokens><tokens><iafielda/></tokens></processedtokens>";
  parserEx->ParseTokenXml(field, text, nullptr);
  EXPECT_EQ(text, "%A");
  parserEx->Convert(field, text, nullptr);
  EXPECT_EQ(text, "A");
  // The error element wipes what the time element had already added to the format string, while
  // the template keeps its "T".
  const char* error = "<processedtokens><tokens><time/><error/></tokens></processedtokens>";
  parserEx->ParseTokenXml(error, text, nullptr);
  EXPECT_EQ(text, "");
  parserEx->Convert(error, text, nullptr);
  EXPECT_EQ(text, "T");
  EXPECT_EQ(parserEx->Convert("<processedtokens", text, nullptr), 0);
  EXPECT_EQ(text, "");
}

TEST_F(TokenTest, WithoutComTheWriterIsMissing) {
  // Undoes the fixture's CoInitialize, so the parsers, which were created while COM was up, now
  // have to work without it.
  CoUninitialize();
  std::string result = "old";
  for (int ex = 0; ex < 2; ++ex) {
    try {
      if (ex) parserEx->ParseFormat("AB", result, nullptr);
      else parser->ParseFormat("AB", result);
      ADD_FAILURE() << "no error raised";
    } catch (const _com_error& e) {
      // ParseFormat reports the missing writer as a COM error and not as a parser exception, so
      // attempt could not be used for these calls.
      EXPECT_EQ(e.Error(), E_POINTER);
    }
    EXPECT_EQ(result, "old");
  }
  // Refused formats still fail at the scan, before any writer is needed.
  EXPECT_EQ(parse("%G").code, 26);
  // Reading XML without COM answers the empty text.
  EXPECT_EQ(parser->Convert("<processedtokens><tokens><date/></tokens></processedtokens>", result), 0);
  EXPECT_EQ(result, "");
  // Convert has just emptied the text, so it is filled again; otherwise the next check would pass
  // even if ParseTokenXml left the result alone.
  result = "old";
  EXPECT_EQ(parserEx->ParseTokenXml("<processedtokens><tokens><date/></tokens></processedtokens>", result, nullptr), 0);
  EXPECT_EQ(result, "");
  // Restores the state the fixture expects: TearDown calls CoUninitialize once more, and that call
  // needs a matching successful CoInitialize.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
}
