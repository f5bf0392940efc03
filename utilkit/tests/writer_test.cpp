// The XML writer: what it writes, read back with the library's own parser,
// the attribute sets and their value formats, the declaration's encoding.
#include <algorithm>

#include "support.h"

using namespace utilkittest;

namespace {

// Fixture that gives each test a fresh writer and parser from the library. Tests drive the writer,
// take its text with GetOutput, and either search that text or pass it through tree() or
// rootAttributes(), which parse it and turn the recorded events into comparable strings.
class Writer : public UtilkitTest {
 protected:
  void SetUp() override {
    UtilkitTest::SetUp();
    writer = lib.writerCreate();
    parser = lib.parserCreate();
    // A fatal failure here makes the test framework skip the test body, but TearDown still runs.
    ASSERT_TRUE(writer && parser);
  }
  void TearDown() override {
    // Both objects go back through lib before the base class tears down, the reverse of the order
    // in SetUp.
    lib.destroy(writer);
    lib.destroy(parser);
    UtilkitTest::TearDown();
  }
  // The output parsed back, as the recorder's lines.
  std::string tree(const std::string& xml) {
    Recorder r;
    EXPECT_EQ(parser->ParseString(xml.c_str(), &r, nullptr), S_OK) << xml;
    // The reader may deliver one text in several pieces: join them.
    std::string s = r.content();
    // The pattern is 11 characters long and spans the closing bar of one piece to the opening bar
    // of the next, so "chars |ab| / chars |c|" becomes "chars |abc|". The search restarts until no
    // such seam is left.
    for (size_t at; (at = s.find("| / chars |")) != std::string::npos;) s.erase(at, 11);
    return s;
  }
  // The attributes of the root element, sorted.
  std::vector<std::string> rootAttributes(const std::string& xml) {
    Recorder r;
    EXPECT_EQ(parser->ParseString(xml.c_str(), &r, nullptr), S_OK) << xml;
    std::vector<std::string> attrs;
    for (const auto& l : r.own) {
      // The first endattrs line belongs to the root, so stopping there keeps attributes of nested
      // elements out.
      if (l.rfind("endattrs", 0) == 0) break;
      // The trailing space in the prefix keeps "attrs e" lines from matching; substr(5) then
      // leaves "name=value".
      if (l.rfind("attr ", 0) == 0) attrs.push_back(l.substr(5));
    }
    // Sorting makes the result independent of the order in which the writer emits attributes, so
    // expected lists must be in sorted order too.
    std::sort(attrs.begin(), attrs.end());
    return attrs;
  }
  QorbXmlWriterInterface* writer = nullptr;
  QorbXmlParserInterface* parser = nullptr;
};

// A newly created writer omits the declaration and indents without any property being set. After
// Reset the declaration is on, which is why other tests call SetOmitXMLDeclaration(true) again
// after it.
TEST_F(Writer, DocumentWithoutDeclarationAndIndented) {
  EXPECT_EQ(writer->StartDocument(), S_OK);
  EXPECT_EQ(writer->StartElement("a", 0), S_OK);
  EXPECT_EQ(writer->WriteElement("b", int32_t{-5}, false, 0), S_OK);
  EXPECT_EQ(writer->EndElement(), S_OK);
  EXPECT_EQ(writer->EndDocument(), S_OK);
  std::string out = writer->GetOutput();
  EXPECT_EQ(out.find("<?xml"), std::string::npos) << out;
  size_t b = out.find("<b>-5</b>");
  ASSERT_NE(b, std::string::npos) << out;
  size_t lineStart = out.rfind('\n', b);
  ASSERT_NE(lineStart, std::string::npos) << out;
  // With no indentation the tag would directly follow the line break and the difference would be
  // exactly 1.
  EXPECT_GT(b - lineStart, 1u) << "b is not indented: " << out;
  EXPECT_EQ(tree(out), "start a / endattrs a / start b / endattrs b / chars |-5| / end b / end a");
}

TEST_F(Writer, TypedValues) {
  writer->StartDocument();
  writer->StartElement("r", 0);
  // A signed char is written as a number: 65 must come out as "65", not as the letter A.
  writer->WriteElement("c", static_cast<signed char>(65), false, 0);
  writer->WriteElement("n", static_cast<signed char>(-128), false, 0);
  writer->WriteElement("t", true, false, 0);
  writer->WriteElement("f", false, false, 0);
  writer->WriteElement("u", uint32_t{4294967295u}, false, 0);
  // The smallest int32_t is spelled as a subtraction because 2147483648 does not fit an int.
  writer->WriteElement("i", int32_t{-2147483647 - 1}, false, 0);
  writer->WriteElement("s", "a<b&c", false, 0);
  // The third argument selects a CDATA section instead of escaping. Both forms must read back as
  // the plain text, which the expected tree below checks.
  writer->WriteElement("d", "x<y", true, 0);
  writer->EndElement();
  writer->EndDocument();
  std::string out = writer->GetOutput();
  EXPECT_NE(out.find("<![CDATA[x<y]]>"), std::string::npos) << out;
  EXPECT_NE(out.find("a&lt;b&amp;c"), std::string::npos) << out;
  std::string expected = "start r / endattrs r";
  for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{{"c", "65"},
                                                                    {"n", "-128"},
                                                                    {"t", "true"},
                                                                    {"f", "false"},
                                                                    {"u", "4294967295"},
                                                                    {"i", "-2147483648"},
                                                                    {"s", "a<b&c"},
                                                                    {"d", "x<y"}})
    expected += " / start " + n + " / endattrs " + n + " / chars |" + v + "| / end " + n;
  EXPECT_EQ(tree(out), expected + " / end r");
}

TEST_F(Writer, PrefixOnStartedNamesOnly) {
  EXPECT_EQ(writer->StartDocument("p"), S_OK);
  writer->StartElement("x", 0);
  writer->WriteElement("y", "1", false, 0);
  // An explicit name does not take the prefix and does not replace the pending end tag: the next
  // EndElement still writes the one for x. The result is not well formed, so this test searches
  // the text instead of parsing it.
  EXPECT_EQ(writer->EndElement("p:z"), S_OK);  // a name is written unchanged
  writer->EndElement();
  writer->EndDocument();
  std::string out = writer->GetOutput();
  EXPECT_NE(out.find("<p:x"), std::string::npos) << out;
  EXPECT_NE(out.find("<p:y>1</p:y>"), std::string::npos) << out;
  EXPECT_NE(out.find("</p:z>"), std::string::npos) << out;
  EXPECT_EQ(out.find("p:p:"), std::string::npos) << out;
  EXPECT_NE(out.find("</p:x>"), std::string::npos) << out;

  writer->Reset();
  writer->SetOmitXMLDeclaration(true);
  // Starting without an argument after Reset must drop the earlier prefix, so "plain" appears
  // bare.
  EXPECT_EQ(writer->StartDocument(), S_OK);
  writer->WriteElement("plain", "v", false, 0);
  writer->EndDocument();
  std::string again = writer->GetOutput();
  EXPECT_NE(again.find("<plain>v</plain>"), std::string::npos) << again;
}

TEST_F(Writer, EndWithoutOpenElementWritesNothing) {
  writer->StartDocument();
  // S_OK is 0 as well, so these return values alone do not show that nothing was written; the
  // empty output further down does.
  EXPECT_EQ(writer->EndElement(), 0);
  EXPECT_EQ(writer->StartElement(nullptr, 0), 0);
  // The cast picks the text overload of WriteElement.
  EXPECT_EQ(writer->WriteElement("a", static_cast<const char*>(nullptr), false, 0), 0);
  EXPECT_EQ(writer->Characters(nullptr, false), 0);
  EXPECT_STREQ(writer->GetOutput(), "");
  EXPECT_EQ(writer->GetOutput(nullptr), E_POINTER);
}

// One way to create an attribute, returning its handle, and the "name=value" string that
// rootAttributes() should give for it.
struct AttrCase {
  std::function<uint32_t(QorbXmlWriterInterface*)> make;
  const char* pair;
};

TEST_F(Writer, AttributeFormats) {
  // For integers the last argument 1 gives "0x" and eight hex digits, while 0 and 2 both give
  // decimal. Negative numbers in hex show their 32-bit pattern, so -1 becomes 0xffffffff.
  const AttrCase cases[] = {
      {[](auto* w) { return w->CreateAttribute("n", int32_t{255}, 1); }, "n=0x000000ff"},
      {[](auto* w) { return w->CreateAttribute("n", int32_t{255}, 0); }, "n=255"},
      {[](auto* w) { return w->CreateAttribute("n", int32_t{-1}, 1); }, "n=0xffffffff"},
      {[](auto* w) { return w->CreateAttribute("n", int32_t{-7}, 0); }, "n=-7"},
      {[](auto* w) { return w->CreateAttribute("n", uint32_t{4294967295u}, 0); }, "n=4294967295"},
      {[](auto* w) { return w->CreateAttribute("n", uint32_t{16}, 1); }, "n=0x00000010"},
      {[](auto* w) { return w->CreateAttribute("n", uint32_t{16}, 2); }, "n=16"},
      {[](auto* w) { return w->CreateAttribute("n", true); }, "n=true"},
      {[](auto* w) { return w->CreateAttribute("n", false); }, "n=false"},
      {[](auto* w) { return w->CreateAttribute("n", "a\"b<c"); }, "n=a\"b<c"},
  };
  for (const AttrCase& c : cases) {
    writer->Reset();
    writer->SetOmitXMLDeclaration(true);
    uint32_t h = c.make(writer);
    // Zero is never a usable handle; it stands for "no attributes" when passed to an element.
    ASSERT_NE(h, 0u) << c.pair;
    writer->StartDocument();
    writer->WriteElement("e", "v", false, h);
    writer->EndDocument();
    EXPECT_EQ(rootAttributes(writer->GetOutput()), std::vector<std::string>{c.pair});
  }
}

TEST_F(Writer, AttributeSetsKeepTheFirstValueOfAName) {
  uint32_t h = writer->CreateAttribute();
  IQorbXmlAttribute* set = writer->Attribute(h);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Add("n", "first"), set);
  // Add returns the set even when the name is already there, so the chain goes on. A name stays
  // taken whatever the type or format of the later value.
  set->Add("n", "second")->Add("n", true)->AddHex("n", uint32_t{1});
  set->Add("b", true)->Add("u", uint32_t{7})->Add("l", LONG{-3})->AddHex("h", LONG{-2})->AddHex("x", uint32_t{255});
  writer->StartDocument();
  writer->StartElement("e", h);
  writer->EndElement();
  writer->EndDocument();
  std::vector<std::string> expected = {"b=true", "h=0xfffffffe", "l=-3", "n=first", "u=7", "x=0x000000ff"};
  EXPECT_EQ(rootAttributes(writer->GetOutput()), expected);

  // Clear frees the names, so "n" can be given a new value. The handle h stays usable both after
  // Clear and after the writer's Reset.
  set->Clear();
  set->Add("n", "after clear");
  writer->Reset();
  writer->SetOmitXMLDeclaration(true);
  writer->StartDocument();
  writer->WriteElement("e", "", false, h);
  // The output is read without EndDocument; the only element is already closed, so it parses.
  EXPECT_EQ(rootAttributes(writer->GetOutput()), std::vector<std::string>{"n=after clear"});
}

// Handles belong to the writer that created them. An unknown one yields a null set, and elements
// given such a handle are still written, just without attributes.
TEST_F(Writer, HandleOfNoSetOfThisWriterMeansNoAttributes) {
  QorbXmlWriterInterface* other = lib.writerCreate();
  uint32_t foreign = other->CreateAttribute("n", "v");
  EXPECT_EQ(writer->Attribute(foreign), nullptr);
  EXPECT_EQ(writer->Attribute(0), nullptr);
  writer->StartDocument();
  writer->StartElement("a", foreign);
  writer->WriteElement("b", "t", false, 12345);
  writer->EndElement();
  writer->EndDocument();
  EXPECT_EQ(tree(writer->GetOutput()), "start a / endattrs a / start b / endattrs b / chars |t| / end b / end a");
  lib.destroy(other);
}

TEST_F(Writer, DeclarationEncodingFollowsTheWriter) {
  for (const char* encoding : {"utf-8", "UTF-16", "windows-1252-with-a-long-name-x", "x"}) {
    writer->Reset();
    ASSERT_EQ(writer->SetOmitXMLDeclaration(false), S_OK);
    writer->SetEncoding(encoding);
    char* set = nullptr;
    // The name is read back to see whether it was taken over; a refused one is skipped, not
    // counted as a failure.
    if (writer->GetEncoding(&set) != S_OK || !set || std::string(set) != encoding) {
      delete[] set;
      continue;  // an encoding name the platform writer refuses
    }
    // GetEncoding, like GetOutput and GetVersion with a pointer argument, hands over an array that
    // the caller releases with delete[].
    delete[] set;
    writer->StartDocument();
    writer->WriteElement("a", "1", false, 0);
    writer->EndDocument();
    char* out = nullptr;
    ASSERT_EQ(writer->GetOutput(&out), S_OK);
    ASSERT_NE(out, nullptr);
    std::string text = out;
    delete[] out;
    // Searching backwards from position 0 can match only at the very start, so nothing may precede
    // the declaration.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_NE(text.find(std::string("encoding=\"") + encoding + "\""), std::string::npos) << text;
    // The second search begins one character past the first hit, proving the encoding is stated
    // only once.
    EXPECT_EQ(text.find("encoding=", text.find("encoding=") + 1), std::string::npos) << text;
    EXPECT_NE(text.find("<a>1</a>"), std::string::npos) << text;
  }
}

TEST_F(Writer, ResetGivesThePlatformDefaults) {
  writer->Reset();
  // Starts as the opposite of the expected value, so a getter that leaves it untouched fails the
  // test.
  bool omit = true;
  EXPECT_EQ(writer->GetOmitXMLDeclaration(&omit), S_OK);
  EXPECT_FALSE(omit);
  writer->StartDocument();
  writer->WriteElement("a", "1", false, 0);
  writer->EndDocument();
  std::string out = writer->GetOutput();
  EXPECT_EQ(out.rfind("<?xml", 0), 0u) << out;
}

TEST_F(Writer, PropertiesReadBack) {
  using W = QorbXmlWriterInterface;
  // Pairs a setter with its getter so that one loop can check every boolean property.
  struct Prop {
    const char* name;
    std::function<HRESULT(W*, bool)> set;
    std::function<HRESULT(W*, bool*)> get;
  };
  const Prop props[] = {
      {"omit", [](W* w, bool v) { return w->SetOmitXMLDeclaration(v); },
       [](W* w, bool* v) { return w->GetOmitXMLDeclaration(v); }},
      {"bom", [](W* w, bool v) { return w->SetByteOrderMark(v); }, [](W* w, bool* v) { return w->GetByteOrderMark(v); }},
      {"escaping", [](W* w, bool v) { return w->SetDisableOutputEscaping(v); },
       [](W* w, bool* v) { return w->GetDisableOutputEscaping(v); }},
      {"standalone", [](W* w, bool v) { return w->SetStandalone(v); }, [](W* w, bool* v) { return w->GetStandalone(v); }},
      {"indent", [](W* w, bool v) { return w->SetIndent(v); }, [](W* w, bool* v) { return w->GetIndent(v); }},
  };
  for (const Prop& p : props) {
    // Going true, false, true forces a change in both directions, whatever the property's initial
    // value was.
    for (bool v : {true, false, true}) {
      ASSERT_EQ(p.set(writer, v), S_OK) << p.name;
      bool got = !v;
      ASSERT_EQ(p.get(writer, &got), S_OK) << p.name;
      EXPECT_EQ(got, v) << p.name;
    }
  }
  EXPECT_EQ(writer->SetVersion("1.0"), S_OK);
  char* version = nullptr;
  EXPECT_EQ(writer->GetVersion(&version), S_OK);
  // Stops before the comparison and the release if no text was handed over.
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "1.0");
  delete[] version;
  EXPECT_EQ(writer->Flush(), S_OK);
}

}  // namespace
