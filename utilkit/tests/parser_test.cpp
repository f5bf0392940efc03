// The XML parser: the order of the events its content handler receives, the
// stops a handler can ask for, the handler stack and the error handler.
#include <cstring>

#include "support.h"

using namespace utilkittest;

namespace {

// Each test gets its own parser. State that outlives a parse, such as the error handler and the
// handler stack, can therefore only carry over between parses inside one test.
class Parser : public UtilkitTest {
 protected:
  void SetUp() override {
    UtilkitTest::SetUp();
    parser = lib.parserCreate();
    // A fatal failure here keeps the test body from running, so the tests use parser without
    // checking it again.
    ASSERT_NE(parser, nullptr);
  }
  void TearDown() override {
    // The parser is handed back through lib before the base class tears down, the reverse of the
    // order in SetUp.
    lib.destroy(parser);
    UtilkitTest::TearDown();
  }
  QorbXmlParserInterface* parser = nullptr;
};

// Counts the errors it receives and answers S_OK (go on as far as possible).
class Errors : public IQorbXmlErrorHandler {
 public:
  // One word per call in order of arrival, so the size is also the number of errors reported.
  std::vector<std::string> seen;
  HRESULT Error(ISAXLocator*, const WCHAR*, HRESULT) override { return add("error"); }
  HRESULT FatalError(ISAXLocator*, const WCHAR*, HRESULT) override { return add("fatal"); }
  HRESULT IgnorableWarning(ISAXLocator*, const WCHAR*, HRESULT) override { return add("warning"); }
  HRESULT add(const char* s) {
    seen.push_back(s);
    return S_OK;
  }
};

struct EventCase {
  const char* xml;
  // The lines of Recorder::content() joined by " / ". The document start and end are not among
  // them, so the loop checks those through own.
  const char* events;
};

TEST_F(Parser, EventOrder) {
  // The rows fix these rules: "attrs" comes only when there is an attribute to report, names
  // arrive without their prefix, and an xmlns declaration is not reported. Leading white space of
  // a text is dropped but trailing white space stays, and a text of white space alone gives no
  // event. Text after a child element, the y in the sixth row, is not delivered, and neither are
  // processing instructions and comments.
  const EventCase cases[] = {
      {"<a b=\"1\" c=\"2\"/>", "start a / attrs a / attr b=1 / attr c=2 / endattrs a / end a"},
      {"<a/>", "start a / endattrs a / end a"},
      {"<p:item xmlns:p=\"urn:x\" p:k=\"v\"/>",
       "start item / attrs item / attr k=v / endattrs item / end item"},
      {"<a>  text  </a>", "start a / endattrs a / chars |text  | / end a"},
      {"<a>   </a>", "start a / endattrs a / end a"},
      {"<a>x<b/>y</a>", "start a / endattrs a / chars |x| / start b / endattrs b / end b / end a"},
      {"<a><b>in</b></a>", "start a / endattrs a / start b / endattrs b / chars |in| / end b / end a"},
      {"<a>\xc3\xa9t\xc3\xa9</a>", "start a / endattrs a / chars |\xc3\xa9t\xc3\xa9| / end a"},
      {"<?pi data?><!-- c --><a/>", "start a / endattrs a / end a"},
  };
  for (const EventCase& c : cases) {
    Recorder r;
    EXPECT_EQ(parser->ParseString(c.xml, &r, nullptr), S_OK) << c.xml;
    EXPECT_EQ(r.content(), c.events) << c.xml;
    // This has to be fatal, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(r.own.empty());
    EXPECT_EQ(r.own.front(), "startDocument") << c.xml;
    EXPECT_EQ(r.own.back(), "endDocument") << c.xml;
  }
}

// Names and values longer than any fixed buffer arrive whole.
TEST_F(Parser, LongNamesAndValuesArriveWhole) {
  // Element and attribute share the 5000 character name, so with the value the document is 19007
  // characters long.
  const std::string name(5000, 'n'), value(9000, 'v');
  const std::string xml = "<" + name + " " + name + "=\"" + value + "\"/>";
  Recorder r;
  ASSERT_EQ(parser->ParseString(xml.c_str(), &r, nullptr), S_OK);
  EXPECT_EQ(r.content(), "start " + name + " / attrs " + name + " / attr " + name + "=" + value + " / endattrs " +
                             name + " / end " + name);
}

struct StopCase {
  const char* xml;
  // Compared with the whole recorded line, so "attr x=1" does not also match "attr y=2".
  const char* stopAt;  // the line that answers 1
  const char* events;  // what was delivered
  bool fails;
};

TEST_F(Parser, HandlerStops) {
  // A stop at "start a" ends delivery at once, without even the attributes. A stop at the last
  // attribute still lets "endattrs a" through and takes effect before the child. The answer to a
  // chars event is ignored, so the last row runs to its end and succeeds.
  const StopCase cases[] = {
      {"<a x=\"1\"><b/></a>", "start a", "start a", true},
      {"<a x=\"1\" y=\"2\"><b/></a>", "attr y=2", "start a / attrs a / attr x=1 / attr y=2 / endattrs a", true},
      // Only the last attribute's answer counts.
      {"<a x=\"1\" y=\"2\"><b/></a>", "attr x=1",
       "start a / attrs a / attr x=1 / attr y=2 / endattrs a / start b / endattrs b / end b / end a", false},
      {"<a><b/><c/></a>", "end b", "start a / endattrs a / start b / endattrs b / end b", true},
      {"<a>t</a>", "chars |t|", "start a / endattrs a / chars |t| / end a", false},
  };
  for (const StopCase& c : cases) {
    Recorder r;
    // As an HRESULT, 1 is a success code (S_FALSE), yet the rows marked as failing expect
    // ParseString to turn it into a failure.
    r.answer = [&](const std::string& line) { return line == c.stopAt ? 1 : 0; };
    HRESULT hr = parser->ParseString(c.xml, &r, nullptr);
    EXPECT_EQ(FAILED(hr), c.fails) << c.xml << " stop at " << c.stopAt << " hr " << std::hex << hr;
    EXPECT_EQ(r.content(), c.events) << c.xml << " stop at " << c.stopAt;
  }
}

TEST_F(Parser, StartDocumentStops) {
  Recorder r;
  r.answer = [](const std::string& line) { return line == "startDocument" ? 1 : 0; };
  EXPECT_TRUE(FAILED(parser->ParseString("<a/>", &r, nullptr)));
  // content() leaves out the startDocument line itself, so empty means that no element event
  // followed it.
  EXPECT_EQ(r.content(), "");
}

TEST_F(Parser, BufferReadsOnlyTheGivenPrefix) {
  // The first element ends after 12 bytes: 3 for <a>, 5 digits and 4 for </a>. A length of 12
  // therefore hides the second root and the garbage, while a length of 5 cuts the document off
  // after "<a>12".
  const char text[] = "<a>12345</a><b/>garbage";
  struct {
    uint32_t length;
    HRESULT ok;
    // Compared only for the row that succeeds; the failing rows leave it empty and may have
    // delivered events before the error.
    const char* events;
  } cases[] = {
      {12, S_OK, "start a / endattrs a / chars |12345| / end a"},
      {static_cast<uint32_t>(std::strlen(text)), E_FAIL, ""},  // trailing content: not well-formed
      {5, E_FAIL, ""},
  };
  for (const auto& c : cases) {
    Recorder r;
    HRESULT hr = parser->ParseBuffer(text, c.length, &r, nullptr);
    if (c.ok == S_OK) {
      EXPECT_EQ(hr, S_OK) << c.length;
      EXPECT_EQ(r.content(), c.events) << c.length;
    } else {
      EXPECT_TRUE(FAILED(hr)) << c.length;
    }
  }
}

TEST_F(Parser, FileParse) {
  TempDir dir;
  std::string path = dir.write("doc.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root k=\"v\"><t>hi</t></root>");
  Recorder r;
  EXPECT_EQ(parser->ParseFile(path.c_str(), &r, nullptr), S_OK);
  EXPECT_EQ(r.content(), "start root / attrs root / attr k=v / endattrs root / start t / endattrs t / chars |hi| / "
                         "end t / end root");

  // A long path is converted per call, not cut to a fixed buffer.
  std::filesystem::path deep = dir.path;
  // Twelve folders named with 100 letters each, a to l, add 1212 characters with their separators.
  // The length is spread over many folders because file systems limit the length of a single name.
  for (int i = 0; i < 12; ++i) deep /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::string longPath = (deep / "doc.xml").string();
  ASSERT_GT(longPath.size(), 1000u);
  // The temporary stream closes at the end of this statement, so the content is on disk before
  // ParseFile opens it.
  std::ofstream(longPath) << "<deep/>";
  Recorder r2;
  EXPECT_EQ(parser->ParseFile(longPath.c_str(), &r2, nullptr), S_OK);
  EXPECT_EQ(r2.content(), "start deep / endattrs deep / end deep");

  // With a missing file the handler is still given its controller, but it sees no event, not even
  // startDocument.
  Recorder r3;
  EXPECT_TRUE(FAILED(parser->ParseFile((dir.path / "missing.xml").c_str(), &r3, nullptr)));
  EXPECT_TRUE(r3.own.empty());
  EXPECT_NE(r3.controller, nullptr);
}

TEST_F(Parser, ErrorHandlerKeptUntilAnotherIsGiven) {
  Errors first, second;
  Recorder r;
  // The handler's S_OK does not rescue the parse: a mismatched end tag is reported once as fatal
  // and ParseString still fails.
  EXPECT_TRUE(FAILED(parser->ParseString("<a><b></a>", &r, &first)));
  EXPECT_EQ(first.seen, std::vector<std::string>{"fatal"});
  // A null error handler means "keep the current one", so the count of first goes from 1 to 2. It
  // must still be alive at this point.
  EXPECT_TRUE(FAILED(parser->ParseString("<a>", &r, nullptr)));
  EXPECT_EQ(first.seen.size(), 2u);
  // Passing second replaces first, whose count stays at 2.
  EXPECT_TRUE(FAILED(parser->ParseString("<<", &r, &second)));
  EXPECT_EQ(first.seen.size(), 2u);
  EXPECT_EQ(second.seen.size(), 1u);
}

TEST_F(Parser, PushHandsASubtreeToAnotherHandler) {
  std::vector<std::string> log;
  Recorder outer("outer: "), inner("inner: ");
  // Both handlers write to one log, so the order between them can be checked and not just the
  // order within each.
  outer.log = inner.log = &log;
  int pushAnswer = 0;
  outer.then = [&](const std::string& line) {
    // Pushing at this point leaves the start of sub with outer; inner receives the children of sub
    // and also its end tag.
    if (line == "endattrs sub") {
      EXPECT_EQ(outer.controller->Current(), &outer);
      pushAnswer = outer.controller->Push(&inner);
    }
  };
  inner.then = [&](const std::string& line) {
    // Popping inside "end sub" gives the next event, "start y", back to outer. If inner waited
    // longer, it would receive the siblings of sub too.
    if (line == "end sub") inner.controller->Pop();
  };
  ASSERT_EQ(parser->ParseString("<a><sub><x/></sub><y/></a>", &outer, nullptr), S_OK);
  EXPECT_EQ(pushAnswer, 7);  // the pushed handler's SetController answer
  std::vector<std::string> expected = {
      "outer: startDocument", "outer: start a",     "outer: endattrs a", "outer: start sub",
      "outer: endattrs sub",  "inner: start x",     "inner: endattrs x", "inner: end x",
      "inner: end sub",       "outer: start y",     "outer: endattrs y", "outer: end y",
      "outer: end a",         "outer: endDocument",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(Parser, PopOfTheOnlyHandlerStopsDelivery) {
  Recorder r;
  // The Pop during "start b" empties the stack, but "endattrs b" still reaches the handler. After
  // that "end b", all of c and "end a" are dropped, and the parse still counts as a success.
  r.then = [&](const std::string& line) {
    if (line == "start b") r.controller->Pop();
  };
  EXPECT_EQ(parser->ParseString("<a><b/><c/></a>", &r, nullptr), S_OK);
  EXPECT_EQ(r.content(), "start a / endattrs a / start b / endattrs b");
}

// A handler pushed and never popped does not outlive its parse: the next
// parse delivers to its own handler only.
TEST_F(Parser, HandlerStackDepthRestoredAfterEveryParse) {
  {
    auto forgotten = std::make_unique<Recorder>("gone: ");
    Recorder first;
    // Nothing pops this handler, so it also receives "end a", although the start of a went to
    // first.
    first.then = [&](const std::string& line) {
      if (line == "endattrs a") first.controller->Push(forgotten.get());
    };
    EXPECT_EQ(parser->ParseString("<a><b/></a>", &first, nullptr), S_OK);
    EXPECT_EQ(forgotten->content(), "gone: start b / gone: endattrs b / gone: end b / gone: end a");
    // Also after a parse that fails half-way.
    EXPECT_TRUE(FAILED(parser->ParseString("<a><b></a>", &first, nullptr)));
  }  // the pushed handler is destroyed here
  Recorder second;
  EXPECT_EQ(parser->ParseString("<c/>", &second, nullptr), S_OK);
  EXPECT_EQ(second.content(), "start c / endattrs c / end c");
  // After a parse the stack is empty again, so not even the handler of that parse is left on it.
  EXPECT_EQ(second.controller->Current(), nullptr);
}

}  // namespace
