// The kit's SAX parser, error handler, attribute list and writer, in both
// flavours, against the platform reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "sdklib/sax.h"

using namespace sdk;

namespace {

// Records every event as a line; answers are set per event kind.
class Recorder : public SAXContentHandlerC {
 public:
  using SAXContentHandlerC::SAXContentHandlerC;
  const char* GetName() override { return "Recorder"; }
  // Leaves no line in the log, so the expected event strings begin with the first element.
  int OnStartDocument() override { return startDoc; }
  int OnElementStart(const char* name) override {
    log.push_back(std::string("start ") + name);
    // The line is logged before the answer is chosen, so a refused element still shows its own
    // "start". With refuse left empty nothing is refused, since no element has an empty name.
    return std::string(name) == refuse ? 0 : kSAXContinue;
  }
  int OnCharacters(const char* text) override {
    log.push_back(std::string("chars |") + text + "|");
    return kSAXContinue;
  }
  int OnElementEnd(const char* name) override {
    log.push_back(std::string("end ") + name);
    return std::string(name) == refuseEnd ? 0 : kSAXContinue;
  }
  int OnAttribute(const char* name, const char* value) override {
    log.push_back(std::string("attr ") + name + "=" + value);
    return kSAXContinue;
  }
  std::string joined() const {
    std::string s;
    for (const auto& l : log) s += (s.empty() ? "" : " / ") + l;
    return s;
  }
  // Grows across parses on the same recorder; a test that parses twice clears it in between, or
  // the old events would come first in joined().
  std::vector<std::string> log;
  std::string refuse, refuseEnd;
  int startDoc = kSAXContinue;
};

// Gives each test an initialised COM on its own thread. SUCCEEDED also accepts S_FALSE, the answer
// when COM was already initialised, and that too must be balanced by the CoUninitialize in
// TearDown.
class SaxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace

// Each row is one document with its flavour, the element to refuse, and the exact events and
// result. In the row refusing "a", the log has "start a" but neither "attr x=1" nor the text "t",
// while the inner b still reports its "u" and "end a" still comes with S_OK. In the tools row
// refusing "b", nothing follows "start b", not even its end tag, and the parse gives E_ABORT.
TEST_F(SaxTest, EventsInBothFlavours) {
  struct Case {
    SAXFlavour flavour;
    const char* doc;
    const char* refuse;
    const char* events;
    HRESULT result;
  } cases[] = {
      {SAXFlavour::Kit, "<a b=\"1\" c=\"2\"/>", "", "start a / attr b=1 / attr c=2 / end a", S_OK},
      {SAXFlavour::Kit, "<k:item xmlns:k=\"urn:x\"/>", "", "start item / end item", S_OK},
      {SAXFlavour::Kit, "<a>  abc </a>", "", "start a / chars |abc | / end a", S_OK},
      {SAXFlavour::Kit, "<a> \n  </a>", "", "start a / end a", S_OK},
      {SAXFlavour::Kit, "<a>x<b/>y</a>", "", "start a / chars |x| / start b / end b / end a", S_OK},
      // A refused tag only silences its own text in the kit.
      {SAXFlavour::Kit, "<a x=\"1\">t<b>u</b></a>", "a", "start a / start b / chars |u| / end b / end a", S_OK},
      // The tools flavour keeps leading blanks and stops at a refused tag.
      {SAXFlavour::Tools, "<a>  abc </a>", "", "start a / chars |  abc | / end a", S_OK},
      {SAXFlavour::Tools, "<a><b>u</b><c/></a>", "b", "start a / start b", E_ABORT},
  };
  for (const auto& c : cases) {
    SAXParserC parser(c.flavour);
    // Built on the parser, so that ParseString on the recorder runs that parser; declared after
    // it, the recorder is also destroyed first.
    Recorder rec(&parser);
    rec.refuse = c.refuse;
    EXPECT_EQ(rec.ParseString(c.doc), c.result) << c.doc;
    EXPECT_EQ(rec.joined(), c.events) << c.doc;
  }
}

// Both flavours log "end b", as the recorder notes it before refusing. The kit ignores the refusal
// and goes on to c; the tools flavour aborts there, so c never starts.
TEST_F(SaxTest, RefusedEndTag) {
  for (auto flavour : {SAXFlavour::Kit, SAXFlavour::Tools}) {
    SAXParserC parser(flavour);
    Recorder rec(&parser);
    rec.refuseEnd = "b";
    HRESULT hr = rec.ParseString("<a><b/><c/></a>");
    if (flavour == SAXFlavour::Kit) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(rec.joined(), "start a / start b / end b / start c / end c / end a");
    } else {
      EXPECT_EQ(hr, E_ABORT);
      EXPECT_EQ(rec.joined(), "start a / start b / end b");
    }
  }
}

TEST_F(SaxTest, StartDocumentRefusalStops) {
  SAXParserC parser;
  Recorder rec(&parser);
  rec.startDoc = 0;
  EXPECT_TRUE(FAILED(rec.ParseString("<a/>")));
  EXPECT_TRUE(rec.log.empty());
}

TEST_F(SaxTest, ParseCountReadsOnlyTheGivenLength) {
  SAXParserC parser;
  Recorder rec(&parser);
  char text[] = "<a>hello</a><b/>";
  // "<a>hello</a>" is 3 + 5 + 4 = 12 characters, so the count ends just before "<b/>". Reading on
  // would meet a second root element, which is not well-formed XML.
  EXPECT_EQ(rec.ParseCount(text, 12), S_OK);
  EXPECT_EQ(rec.joined(), "start a / chars |hello| / end a");
  EXPECT_STREQ(text, "<a>hello</a><b/>");  // the caller's text is left as it was

  // A buffer of exactly the given length, without a terminator: nothing is
  // read or written past its end (the address sanitizer watches the heap block).
  const std::string doc = "<c>x</c>";
  std::unique_ptr<char[]> exact(new char[doc.size()]);
  std::memcpy(exact.get(), doc.data(), doc.size());
  rec.log.clear();
  EXPECT_EQ(rec.ParseCount(exact.get(), static_cast<uint32_t>(doc.size())), S_OK);
  EXPECT_EQ(rec.joined(), "start c / chars |x| / end c");
  EXPECT_EQ(std::string(exact.get(), doc.size()), doc);
}

TEST_F(SaxTest, ParseWideAndFile) {
  SAXParserC parser;
  Recorder rec(&parser);
  // The wide text reaches the handler as UTF-8: U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(rec.ParseWide(u"<w>\u00e9t\u00e9</w>"), S_OK);
  EXPECT_EQ(rec.joined(), "start w / chars |\xc3\xa9t\xc3\xa9| / end w");

  // A writable array, because mkdtemp replaces the X's in place.
  char dir[] = "/tmp/saxtestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/f.xml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ParseFile opens it.
  std::ofstream(path) << "<f g=\"h\"/>";
  rec.log.clear();
  EXPECT_EQ(rec.ParseFile(path.c_str()), S_OK);
  EXPECT_EQ(rec.joined(), "start f / attr g=h / end f");
  rec.log.clear();
  EXPECT_TRUE(FAILED(rec.ParseURL((std::string(dir) + "/missing.xml").c_str())));
  EXPECT_TRUE(rec.log.empty());
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(SaxTest, ErrorsKeptByOwnHandlerOrGivenOne) {
  SAXParserC parser;
  Recorder rec(&parser);
  // The end tag of a arrives while b is still open, which is a fatal error for the reader.
  EXPECT_TRUE(FAILED(rec.ParseString("<a><b></a>")));
  EXPECT_TRUE(FAILED(rec.Errors().GetResultCode()));
  ASSERT_NE(rec.Errors().GetMessage(), nullptr);
  EXPECT_GT(rec.Errors().GetLine(), 0);

  // A given handler gets the errors, and stays for later parses that name none.
  struct Counting : SAXErrorHandlerC {
    int fatal = 0;
    // Counts the call and hands back the code it was given, so the parse results checked below
    // remain failures.
    HRESULT OnFatalError(ISAXLocator*, const WCHAR*, HRESULT code) override {
      ++fatal;
      return code;
    }
  } counting;
  // "<x" ends inside its tag, so each of these two parses brings exactly one fatal error, and the
  // count shows which handler received it.
  EXPECT_TRUE(FAILED(parser.Parse("<x", &rec, &counting)));
  EXPECT_EQ(counting.fatal, 1);
  EXPECT_TRUE(FAILED(parser.Parse("<y", &rec, nullptr)));
  EXPECT_EQ(counting.fatal, 2);
}

TEST_F(SaxTest, ReaderUnavailable) {
  // From here creating this reader class fails, until the call with S_OK below. Both flavours must
  // then report failure from Init and E_FAIL from a parse, without any event.
  win32::comFailCreation(REGDB_E_CLASSNOTREG, &CLSID_SAXXMLReader60);
  for (auto flavour : {SAXFlavour::Kit, SAXFlavour::Tools}) {
    SAXParserC parser(flavour);
    Recorder rec(&parser);
    EXPECT_TRUE(FAILED(parser.Init()));
    EXPECT_EQ(rec.ParseString("<a/>"), E_FAIL);
    EXPECT_TRUE(rec.log.empty());
  }
  win32::comFailCreation(S_OK);
  SAXParserC parser(SAXFlavour::Kit);
  Recorder rec(&parser);
  EXPECT_EQ(rec.ParseString("<a/>"), S_OK);
}

// A plain TEST rather than the SaxTest fixture, whose SetUp would initialise COM and hide the
// difference between the flavours. The inner block ends the kit parser's life, so the count can be
// seen to rise by one and fall back.
TEST(SaxNoCom, KitInitialisesComOnce) {
  const unsigned before = win32::comInitCount();
  {
    SAXParserC parser(SAXFlavour::Kit);
    Recorder rec(&parser);
    EXPECT_EQ(rec.ParseString("<a/>"), S_OK);
    EXPECT_EQ(rec.joined(), "start a / end a");
    EXPECT_EQ(win32::comInitCount(), before + 1);
  }
  EXPECT_EQ(win32::comInitCount(), before);
  // The tools flavour never initialises COM: without it there is no reader.
  SAXParserC tools(SAXFlavour::Tools);
  Recorder rec(&tools);
  EXPECT_EQ(rec.ParseString("<a/>"), E_FAIL);
  EXPECT_EQ(win32::comInitCount(), before);
}

// The second "a" is dropped rather than replacing "1", so three additions leave two pairs, in the
// order they were first added.
TEST(SaxAttribute, FirstValueStays) {
  SAXAttributeC list;
  list.AddAttribute("a", "1");
  list.AddAttribute("b", "2");
  list.AddAttribute("a", "3");
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Pairs()[0], (std::pair<std::string, std::string>("a", "1")));
  EXPECT_EQ(list.Pairs()[1], (std::pair<std::string, std::string>("b", "2")));
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(SaxTest, WriterDocuments) {
  SAXWriterC writer;
  EXPECT_TRUE(writer.GetOmitXMLDeclaration());
  EXPECT_TRUE(writer.GetIndent());
  EXPECT_EQ(writer.GetEncoding(), u"utf-8");
  // Without this the output could hold line breaks and blanks, and the exact comparison below
  // would fail.
  writer.SetIndent(false);
  SAXAttributeC attrs;
  attrs.AddAttribute("n", "1 & 2");
  // The name given here becomes the prefix of every element written: x comes out as k:x.
  ASSERT_EQ(writer.StartDocument("k"), S_OK);
  ASSERT_EQ(writer.StartElement("x", &attrs), S_OK);
  // The third argument chooses the form of the text: false escapes it, so "a<b" becomes "a&lt;b";
  // true wraps it unescaped in a CDATA section.
  ASSERT_EQ(writer.WriteElement("y", "a<b", false, nullptr), S_OK);
  ASSERT_EQ(writer.WriteElement("z", "c]d", true, nullptr), S_OK);
  // A null name closes the innermost open element. WriteElement has already closed y and z, so
  // that is x.
  ASSERT_EQ(writer.EndElement(nullptr), S_OK);
  EXPECT_EQ(writer.EndElement(nullptr), S_OK);  // nothing left open
  writer.EndDocument();
  std::string out;
  ASSERT_EQ(writer.GetOutput(out), S_OK);
  EXPECT_EQ(out, "<k:x n=\"1 &amp; 2\"><k:y>a&lt;b</k:y><k:z><![CDATA[c]d]]></k:z></k:x>");

  // The text reads back through the kit parser (the reader hands the escaped
  // character over as a piece of its own).
  SAXParserC parser;
  Recorder rec(&parser);
  EXPECT_EQ(rec.ParseString(out.c_str()), S_OK);
  // Names come back without their prefix, and the CDATA text arrives as ordinary characters.
  EXPECT_EQ(rec.joined(), "start x / attr n=1 & 2 / start y / chars |a| / chars |<| / chars |b| / end y / start z / chars |c]d| / end z / end x");
}

TEST_F(SaxTest, WriterDeclarationNamesItsEncoding) {
  SAXWriterC writer;
  // The declaration is omitted by default, so it must be switched on for the encoding to appear at
  // all.
  writer.SetOmitXMLDeclaration(false);
  writer.SetIndent(false);
  writer.SetEncoding(u"ISO-8859-1");
  writer.StartDocument(nullptr);
  writer.WriteElement("a", "", false, nullptr);
  writer.EndDocument();
  std::string out;
  ASSERT_EQ(writer.GetOutput(out), S_OK);
  EXPECT_NE(out.find("encoding=\"ISO-8859-1\""), std::string::npos) << out;
  // Only the opening is searched for, which matches an empty element written either as one tag or
  // as a pair.
  EXPECT_NE(out.find("<a"), std::string::npos) << out;
}

TEST_F(SaxTest, WriterWithoutPlatformObjectRaisesPointerError) {
  // Creation fails only while the writer is constructed. The constructor itself raises nothing;
  // the missing object shows at the first use, as a _com_error with E_POINTER, even though
  // creation would work again by then.
  win32::comFailCreation(REGDB_E_CLASSNOTREG, &CLSID_MXXMLWriter60);
  SAXWriterC writer;
  win32::comFailCreation(S_OK);
  try {
    writer.StartDocument(nullptr);
    FAIL() << "no error raised";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}
