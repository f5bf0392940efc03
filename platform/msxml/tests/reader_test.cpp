/*
 * Drives a SAX reader through COM and compares what its handlers receive with expected event
 * lines. The fixture creates the reader and registers one Recorder as both content and error
 * handler; a test then parses a string, file or stream and reads the record back, joined by
 * content() or merged(), or searched with saw(). The record and its answer function last for a
 * whole test, so lines are cleared wherever a later check must not see earlier events. The last
 * tests cover external entities, entity expansion and nesting depth.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


#include "support.h"

using namespace msxmltest;

namespace {

class ReaderTest : public ComTest {
 protected:
  void SetUp() override {
    // COM has to be running before the reader can be created, so the base set-up goes first.
    ComTest::SetUp();
    ASSERT_EQ(create(CLSID_SAXXMLReader60, IID_ISAXXMLReader, reader), S_OK);
    // The reader takes references on rec here; TearDown checks that they come back.
    ASSERT_EQ(reader->putContentHandler(&rec), S_OK);
    ASSERT_EQ(reader->putErrorHandler(&rec), S_OK);
  }
  void TearDown() override {
    // Resetting first makes the reader drop its handlers, so the count below is final. It also
    // releases the reader while COM is still initialised.
    reader.reset();
    EXPECT_EQ(rec.refs, 1);  // the reader gave back every reference it took
    ComTest::TearDown();
  }
  // Parses text given as UTF-8, passed to the reader as a BSTR. The result is saved before the
  // variant is cleared, because the BSTR belongs to this method and must outlive the call.
  HRESULT parse(const std::string& text) {
    VARIANT v = textVariant(text);
    HRESULT hr = reader->parse(v);
    VariantClear(&v);
    return hr;
  }
  // Total length of the character data delivered.
  size_t delivered() const {
    // Each text line is "chars |" (7 characters), the text and a closing bar, hence the 8 taken
    // off: "chars |abc|" has 11 characters and counts 3. The count is in UTF-8 bytes, which equals
    // characters only for ASCII text.
    size_t n = 0;
    for (const auto& l : rec.lines)
      if (l.rfind("chars |", 0) == 0) n += l.size() - 8;
    return n;
  }
  // Matches whole lines, so an element with attributes is found only when they are spelled out
  // too, as in "start a [b=1]".
  bool saw(const std::string& line) const {
    for (const auto& l : rec.lines)
      if (l == line) return true;
    return false;
  }

  Ptr<ISAXXMLReader> reader;
  // Lives inside the fixture, not on the heap: its Release only counts, so the reader cannot
  // destroy it.
  Recorder rec;
};

}  // namespace

TEST_F(ReaderTest, EventOrder) {
  struct Case {
    const char* doc;
    // The expected record as merged() builds it, without the document events. Adjacent text counts
    // as one item however it was delivered: "&e;!" with e as "hi" must read "chars |hi!|", even if
    // the entity and the "!" arrive separately.
    const char* events;
  } cases[] = {
      {"<a b=\"1\" c=\"2\"/>", "start a [b=1 c=2] / end a"},
      {"<a c=\"2\" b=\"1\"><b/></a>", "start a [c=2 b=1] / start b / end b / end a"},
      {"<a>x<b/>y</a>", "start a / chars |x| / start b / end b / chars |y| / end a"},
      {"<a>  \n </a>", "start a / chars |  \n | / end a"},
      {"<a>&lt;&amp;&#65;&#x42;&quot;</a>", "start a / chars |<&AB\"| / end a"},
      {"<a t=\"&lt;&#65;\"/>", "start a [t=<A] / end a"},
      {"<a><![CDATA[<x>&amp;]]></a>", "start a / chars |<x>&amp;| / end a"},
      {"<a><?t some data?></a>", "start a / pi t some data / end a"},
      {"<a><!-- note --></a>", "start a / end a"},
      {"<!DOCTYPE a [<!ENTITY e \"hi\">]><a>&e;!</a>", "start a / chars |hi!| / end a"},
      {"<!DOCTYPE a [<!ENTITY e \"<b k='&#49;'>x</b>\">]><a>&e;&e;</a>",
       "start a / start b [k=1] / chars |x| / end b / start b [k=1] / chars |x| / end b / end a"},
      {"<!DOCTYPE a [<!ELEMENT a (b)*><!ELEMENT b EMPTY>]><a> <b/>\n</a>",
       "start a / blank | | / start b / end b / blank |\n| / end a"},
      {"<p:a xmlns:p=\"urn:p\"><p:b p:c=\"1\"/></p:a>",
       "prefix p=urn:p / start p:a local=a uri=urn:p / start p:b local=b uri=urn:p [p:c=1] / end p:b / end p:a / "
       "endprefix p"},
      // Names after longer, prefixed or non-ASCII ones come out whole and
      // without the namespace of the element before.
      {"<p:a xmlns:p=\"urn:p\"><elementwithalongname><b/></elementwithalongname></p:a>",
       "prefix p=urn:p / start p:a local=a uri=urn:p / start elementwithalongname / start b / end b / "
       "end elementwithalongname / end p:a / endprefix p"},
      {"<\xC3\xA9t\xC3\xA9 k=\"\xE2\x82\xAC\"><t>\xC3\xA9</t>x</\xC3\xA9t\xC3\xA9>",
       "start \xC3\xA9t\xC3\xA9 [k=\xE2\x82\xAC] / start t / chars |\xC3\xA9| / end t / chars |x| / "
       "end \xC3\xA9t\xC3\xA9"},
      // Undeclared prefixes are read as written.
      {"<cfg:config><cfg:item cfg:k=\"v\"/></cfg:config>",
       "start cfg:config local=config / start cfg:item local=item [cfg:k=v] / end cfg:item / end cfg:config"},
      // The text is already decoded: the declared encoding does not matter.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9\xE2\x82\xAC</a>", "start a / chars |\xC3\xA9\xE2\x82\xAC| / end a"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>z</a>", "start a / chars |z| / end a"},
  };
  for (const auto& c : cases) {
    // One recorder serves all the cases; without this the events of the previous document would
    // come first.
    rec.lines.clear();
    EXPECT_EQ(parse(c.doc), S_OK) << c.doc;
    EXPECT_EQ(rec.merged(), c.events) << c.doc;
    // front() and back() are undefined on an empty vector, so the test has to stop here if nothing
    // was recorded.
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.front(), "startDocument") << c.doc;
    EXPECT_EQ(rec.lines.back(), "endDocument") << c.doc;
  }
}

TEST_F(ReaderTest, LongTextMayArriveInPiecesThatJoinUp) {
  std::string text;
  // Numbered words make a lost, repeated or swapped piece visible in the comparison. A line break
  // follows each number divisible by 7 and a space the others, so line ends fall inside the text
  // as well.
  for (int i = 0; i < 3000; ++i) text += "word" + std::to_string(i) + (i % 7 ? " " : "\n");
  ASSERT_EQ(parse("<a>" + text + "</a>"), S_OK);
  EXPECT_EQ(rec.merged(), "start a / chars |" + text + "| / end a");
}

TEST_F(ReaderTest, HandlerAnswers) {
  struct Case {
    const char* failOn;  // the event line that answers `answer`
    HRESULT answer;
    // What parse() itself returns. A failure code from the handler comes back unchanged, while
    // S_FALSE is a success code: parsing goes on and ends with S_OK.
    HRESULT result;
    const char* events;  // everything delivered, in order
  } cases[] = {
      {"start b", S_FALSE, S_OK, "start a / start b / chars |t| / end b / start c / end c / end a"},
      {"start b", E_FAIL, E_FAIL, "start a / start b"},
      {"start b", E_ABORT, E_ABORT, "start a / start b"},
      {"chars |t|", E_ABORT, E_ABORT, "start a / start b / chars |t|"},
      {"end b", E_FAIL, E_FAIL, "start a / start b / chars |t| / end b"},
      {"end a", E_ABORT, E_ABORT, "start a / start b / chars |t| / end b / start c / end c / end a"},
      {"startDocument", E_FAIL, E_FAIL, ""},
  };
  for (const auto& c : cases) {
    rec.lines.clear();
    std::string failOn = c.failOn;
    HRESULT answer = c.answer;
    // The lambda refers to this iteration's locals, so it is replaced on each turn. Every line
    // other than failOn is answered with S_OK.
    rec.answer = [&](const std::string& line) { return line == failOn ? answer : S_OK; };
    EXPECT_EQ(parse("<a><b>t</b><c/></a>"), c.result) << c.failOn;
    // content() leaves out the document events, which is why the "startDocument" case expects an
    // empty string although that line was recorded.
    EXPECT_EQ(rec.content(), c.events) << c.failOn;
    // endDocument must arrive exactly when the parse succeeds; after a handler's failure it is
    // withheld.
    EXPECT_EQ(saw("endDocument"), SUCCEEDED(c.result)) << c.failOn;
  }
}

TEST_F(ReaderTest, SyntaxErrorsReachFatalErrorWithTheirPosition) {
  struct Case {
    const char* doc;
    int line;
    int column;
  } cases[] = {
      {"<a>\n  <b>&</b></a>", 2, 7},
      {"<a>\n<b>\n</a>", 3, 5},  // just past the end tag that does not match
      {"<a x=1/>", 1, 6},
      {"<a></a><b/>", 1, 8},
  };
  for (const auto& c : cases) {
    rec.lines.clear();
    HRESULT hr = parse(c.doc);
    EXPECT_EQ(hr, XML_E_PARSEERROR) << c.doc;
    ASSERT_TRUE(saw("fatal")) << c.doc;
    // As the last line, "fatal" also shows that no endDocument follows a fatal error.
    EXPECT_EQ(rec.lines.back(), "fatal") << c.doc << ": one fatal error, nothing after it";
    EXPECT_EQ(rec.errorLine, c.line) << c.doc;
    EXPECT_EQ(rec.errorColumn, c.column) << c.doc;
  }
  rec.lines.clear();
  // Empty input is a syntax error as well, because a document needs a root element.
  EXPECT_EQ(parse(""), XML_E_PARSEERROR);
  EXPECT_TRUE(saw("fatal"));
}

TEST_F(ReaderTest, RecoverableErrorGoesOnUnlessTheHandlerFails) {
  const char* doc = "<a xmlns:p=\"\"><b/></a>";  // an empty namespace name for a prefix
  // rec.answer is still unset here, so the recorder answers the error with S_OK; the reader then
  // carries on and the whole parse succeeds.
  EXPECT_EQ(parse(doc), S_OK);
  EXPECT_TRUE(saw("error"));
  EXPECT_TRUE(saw("start b"));
  rec.lines.clear();
  // The same document again, but now the handler fails on the error: its code becomes the result
  // and the element after it is not delivered.
  rec.answer = [](const std::string& line) { return line == "error" ? E_ABORT : S_OK; };
  EXPECT_EQ(parse(doc), E_ABORT);
  EXPECT_FALSE(saw("start b"));
}

TEST_F(ReaderTest, WarningsGoToIgnorableWarning) {
  const char* doc = "<?xml version=\"1.1\"?>\n<a/>";  // a version this reader does not know
  EXPECT_EQ(parse(doc), S_OK);
  // The warning comes before the first element and, answered with S_OK, does not change the
  // result.
  EXPECT_EQ(rec.content(), "warning / start a / end a");
  EXPECT_EQ(rec.errorLine, 1);
  rec.lines.clear();
  // A warning stops the parse just as an error does when the handler answers it with a failure
  // code.
  rec.answer = [](const std::string& line) { return line == "warning" ? E_FAIL : S_OK; };
  EXPECT_EQ(parse(doc), E_FAIL);
  EXPECT_FALSE(saw("start a"));
}

TEST_F(ReaderTest, DtdDeclarationsReachTheDtdHandler) {
  // A handler on the stack. AddRef and Release return a constant, so references neither keep it
  // alive nor destroy it; the test itself must detach it in time.
  struct Dtd final : ISAXDTDHandler {
    std::vector<std::string> seen;
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT notationDecl(const WCHAR* n, int nl, const WCHAR* p, int pl, const WCHAR* s, int sl) override {
      // The fields are name, public id and system id, separated by single spaces. u8() would print
      // "(null)" for a null pointer, so the expected strings also require missing ids to arrive as
      // empty text.
      seen.push_back("notation " + u8(n, nl) + " " + u8(p, pl) + " " + u8(s, sl));
      return S_OK;
    }
    HRESULT unparsedEntityDecl(const WCHAR* n, int nl, const WCHAR* p, int pl, const WCHAR* s, int sl,
                               const WCHAR* t, int tl) override {
      seen.push_back("entity " + u8(n, nl) + " " + u8(p, pl) + " " + u8(s, sl) + " " + u8(t, tl));
      return S_OK;
    }
  } dtd;
  ASSERT_EQ(reader->putDTDHandler(&dtd), S_OK);
  ASSERT_EQ(parse("<!DOCTYPE a [<!NOTATION gif PUBLIC \"-//gif\"><!ENTITY pic SYSTEM \"p.gif\" NDATA gif>]><a/>"),
            S_OK);
  ASSERT_EQ(dtd.seen.size(), 2u);
  // The trailing space is the empty system id of a notation declared with a public id alone.
  EXPECT_EQ(dtd.seen[0], "notation gif -//gif ");
  // The two spaces after "pic" enclose the empty public id; the last field is the notation name.
  EXPECT_EQ(dtd.seen[1], "entity pic  p.gif gif");
  EXPECT_EQ(rec.content(), "start a / end a");
  // dtd goes out of scope at the end of this test, whereas the reader lives until TearDown, so the
  // pointer has to be taken back now.
  reader->putDTDHandler(nullptr);
}

TEST_F(ReaderTest, LocatorDuringEvents) {
  rec.answer = [&](const std::string&) {
    int line = 0;
    if (rec.locator) rec.locator->getLineNumber(&line);
    // The recorder appends a line before it asks for the answer, so back() is the event being
    // delivered. The position is thus read during the event: "start b" becomes "start b @2".
    rec.lines.back() += " @" + std::to_string(line);
    return S_OK;
  };
  ASSERT_EQ(parse("<a>\n<b/>\n\n<c/></a>"), S_OK);
  EXPECT_TRUE(saw("start b @2"));
  EXPECT_TRUE(saw("start c @4"));
}

TEST_F(ReaderTest, ReadsFilesInTheirDeclaredEncoding) {
  TempDir dir;
  std::string latin = dir.write("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>caf\xE9</a>");
  // The length is given because the text holds zero bytes: the two-byte mark FF FE and four
  // little-endian characters make 10 bytes. Without it the string would end at the first zero.
  std::string utf16 = dir.write("u16.xml", std::string("\xFF\xFE<\0b\0/\0>\0", 10));
  std::string systemId;
  rec.answer = [&](const std::string& line) {
    if (line == "startDocument") {
      const WCHAR* id = nullptr;
      // The locator must have been handed over before startDocument, or this would use a null
      // pointer. The id is copied into a string at once, as it is needed after the parse.
      rec.locator->getSystemId(&id);
      systemId = u8(id, static_cast<int>(win32::wideLength(id)));
    }
    return S_OK;
  };
  struct Case {
    std::string url;
    std::string events;
  } cases[] = {
      {latin, "start a / chars |caf\xC3\xA9| / end a"},
      {"file://" + latin, "start a / chars |caf\xC3\xA9| / end a"},
      {utf16, "start b / end b"},
  };
  for (const auto& c : cases) {
    rec.lines.clear();
    std::u16string url = win32::toUtf16(c.url);
    EXPECT_EQ(reader->parseURL(url.c_str()), S_OK) << c.url;
    EXPECT_EQ(rec.merged(), c.events) << c.url;
    EXPECT_EQ(systemId, c.url);
  }
  rec.lines.clear();
  std::u16string missing = win32::toUtf16((dir.path / "none.xml").string());
  // Win32 error 2 is "file not found". The file is opened before any event is sent, so not even
  // startDocument may be recorded.
  EXPECT_EQ(reader->parseURL(missing.c_str()), HRESULT_FROM_WIN32(2u));
  EXPECT_TRUE(rec.lines.empty());
  EXPECT_EQ(reader->parseURL(nullptr), E_INVALIDARG);
}

TEST_F(ReaderTest, ReadsStreamsInTheirDeclaredEncoding) {
  MemoryStream stream;
  stream.bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9t\xE9</a>";
  // The variant lends the stream without a reference of its own, so it is not cleared afterwards.
  ASSERT_EQ(reader->parse(unknownVariant(&stream)), S_OK);
  EXPECT_EQ(rec.merged(), "start a / chars |\xC3\xA9t\xC3\xA9| / end a");
  // The stream started at 1, so any reference the reader took for the parse must be gone again.
  EXPECT_EQ(stream.refs, 1);
  Ptr<IMXAttributes> notAStream;
  // A COM object that is no stream: an object variant alone is not enough for parse().
  ASSERT_EQ(create(CLSID_SAXAttributes60, IID_IMXAttributes, notAStream), S_OK);
  EXPECT_EQ(reader->parse(unknownVariant(notAStream.get())), E_INVALIDARG);
}

TEST_F(ReaderTest, OnlyStringsAreParsed) {
  // A number is neither text nor an object, and it is refused instead of being converted to a
  // string.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 3;
  EXPECT_EQ(reader->parse(v), E_INVALIDARG);
  ISAXContentHandler* h = nullptr;
  ASSERT_EQ(reader->getContentHandler(&h), S_OK);
  EXPECT_EQ(h, static_cast<ISAXContentHandler*>(&rec));
  // getContentHandler hands out a reference that the caller owns. Keeping it would leave rec.refs
  // above 1 in TearDown.
  h->Release();
  // Without handlers the text is still checked.
  reader->putContentHandler(nullptr);
  reader->putErrorHandler(nullptr);
  EXPECT_EQ(parse("<a><b></a>"), XML_E_PARSEERROR);
  EXPECT_EQ(parse("<a/>"), S_OK);
  // The malformed document was reported through the return value alone, since rec is no longer
  // registered.
  EXPECT_TRUE(rec.lines.empty());
}

// --- Hostile documents --------------------------------------------------------

namespace {

// A TCP listener on the loopback; it tells whether anyone connected.
struct Listener {
  // The kernel completes connections to a listening socket before accept() is called, so
  // contacted() can be asked once at the end and still learn of an earlier attempt.
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname() below tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Makes accept() return at once with an error when nobody has connected; otherwise contacted()
    // would wait forever in the passing case.
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  ~Listener() { close(fd); }
  bool contacted() {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return false;
    close(c);
    return true;
  }
};

// Builds a short document with huge content: each entity refers ten times to the one before. lol1
// is 10 times "lol", lol2 is 100 times, and lol9 is 10^9 times, about 3 billion characters.
std::string billionLaughs() {
  std::string d = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    d += "<!ENTITY lol" + std::to_string(i) + " \"";
    std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
    for (int k = 0; k < 10; ++k) d += "&" + prev + ";";
    d += "\">";
  }
  return d + "]><lolz>&lol9;</lolz>";
}

}  // namespace

TEST_F(ReaderTest, ExternalEntitiesAreNeverRead) {
  TempDir dir;
  std::string secret = dir.write("secret.txt", "TOPSECRET");
  std::string dtd = dir.write("evil.dtd", "<!ENTITY x \"TOPSECRET\">");
  Listener net;
  std::string http = "http://127.0.0.1:" + std::to_string(net.port) + "/x";
  struct Case {
    std::string doc;
    // True where the document refers to an external entity, which must end in XML_E_FORBIDDEN. For
    // the others the result is not compared, only the absence of the file's text.
    bool fails;
  } cases[] = {
      {"<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>", true},
      {"<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret + "\">]><a>&x;</a>", true},
      {"<!DOCTYPE a [<!ENTITY x PUBLIC \"-//x\" \"" + http + "\">]><a>&x;</a>", true},
      {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>", true},
      {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + http + "\"> %p;]><a/>", true},
      // An external DTD is not loaded, so its entity stays unknown.
      {"<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&x;</a>", false},
      {"<!DOCTYPE a SYSTEM \"" + http + "\"><a>&x;</a>", false},
  };
  for (const auto& c : cases) {
    rec.lines.clear();
    HRESULT hr = parse(c.doc);
    if (c.fails) {
      EXPECT_EQ(hr, XML_E_FORBIDDEN) << c.doc;
      EXPECT_TRUE(saw("fatal")) << c.doc;
    }
    // Checked for every case, because text delivered before a failure would count as read too.
    for (const auto& l : rec.lines) EXPECT_EQ(l.find("TOPSECRET"), std::string::npos) << c.doc;
  }
  std::u16string url = win32::toUtf16(http);
  // A network address is refused for the document itself as well, not just for entities.
  EXPECT_EQ(reader->parseURL(url.c_str()), E_ACCESSDENIED);
  // Comes last so that it covers every http address used above.
  EXPECT_FALSE(net.contacted());
}

TEST_F(ReaderTest, EntityExpansionIsBounded) {
  // One level of entities, but a large one: 5000 references to 50,000 characters make 250 million,
  // from an input of about 65,000. A limit on how deeply entities nest would not catch this.
  std::string big(50000, 'x');
  std::string quadratic = "<!DOCTYPE a [<!ENTITY e \"" + big + "\">]><a>";
  for (int i = 0; i < 5000; ++i) quadratic += "&e;";
  quadratic += "</a>";
  for (const std::string& doc : {billionLaughs(), quadratic}) {
    rec.lines.clear();
    HRESULT hr = parse(doc);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(saw("fatal"));
    EXPECT_FALSE(saw("endDocument"));
    // The bound is a fixed allowance plus a share for each input byte, so a larger document may
    // expand further. All the text here is ASCII, so the bytes counted by delivered() are
    // characters.
    EXPECT_LE(delivered(), msxml::kExpansionBase + msxml::kExpansionPerInputByte * doc.size());
  }
  // A modest expansion is fine.
  rec.lines.clear();
  std::string small = "<!DOCTYPE a [<!ENTITY e \"0123456789\">]><a>";
  // 100 references to 10 characters give the 1000 expected below.
  for (int i = 0; i < 100; ++i) small += "&e;";
  ASSERT_EQ(parse(small + "</a>"), S_OK);
  EXPECT_EQ(delivered(), 1000u);
}

TEST_F(ReaderTest, NestingDepthIsBounded) {
  // Opens and closes the same element: nested(2) is "<e><e></e></e>".
  auto nested = [](int depth) {
    std::string d;
    for (int i = 0; i < depth; ++i) d += "<e>";
    for (int i = 0; i < depth; ++i) d += "</e>";
    return d;
  };
  // Both sides of the limit: exactly kMaxDepth open elements pass, one more is forbidden.
  EXPECT_EQ(parse(nested(msxml::kMaxDepth)), S_OK);
  rec.lines.clear();
  EXPECT_EQ(parse(nested(msxml::kMaxDepth + 1)), XML_E_FORBIDDEN);
  EXPECT_TRUE(saw("fatal"));
  rec.lines.clear();
  // Far beyond any sensible depth; the reader must come back with a failure code, whichever it is.
  EXPECT_TRUE(FAILED(parse(nested(100000))));
}
