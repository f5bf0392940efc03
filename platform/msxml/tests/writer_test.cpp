/*
 * Feeds SAX events to an XML writer and compares the text or bytes that come out. Tests describe
 * their events as lists of steps; play() turns each step into a call on the writer's content or
 * lexical handler, and output() fetches the resulting string. All three interface pointers in the
 * fixture belong to one writer object, so properties set through one shape what the events sent
 * through the others produce. One test feeds the written text back into the reader, and the last
 * exercises the attribute collection on its own.
 */
#include "support.h"

using namespace msxmltest;

namespace {

// One writer event: 'D' start document, 'd' end document, 'S' start element
// (name, then attribute name/value pairs), 'E' end element, 'C' characters,
// '[' and ']' CDATA, 'P' processing instruction (target, data).
struct Step {
  char op;
  std::vector<std::string> args;
};

class WriterTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    makeWriter();
  }

  // A new writer, created as the callers do: as IUnknown, run, then asked for IMXWriter.
  void makeWriter() {
    // Drops all three pointers, since each of them holds the old writer alive.
    writer.reset();
    content.reset();
    lexical.reset();
    Ptr<IUnknown> unknown;
    ASSERT_EQ(create(CLSID_MXXMLWriter60, IID_IUnknown, unknown), S_OK);
    ASSERT_EQ(OleRun(unknown.get()), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IMXWriter, reinterpret_cast<void**>(writer.out())), S_OK);
    // Asked from the writer itself and not created anew, so that events sent here end up in this
    // writer's output.
    ASSERT_EQ(writer->QueryInterface(IID_ISAXContentHandler, reinterpret_cast<void**>(content.out())), S_OK);
    ASSERT_EQ(writer->QueryInterface(IID_ISAXLexicalHandler, reinterpret_cast<void**>(lexical.out())), S_OK);
  }

  void play(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      // Keeps the converted strings alive for the whole step, because at() hands out pointers into
      // them. The lengths from len() are UTF-16 units, not the UTF-8 bytes of the step.
      std::vector<std::u16string> w;
      for (const auto& a : s.args) w.push_back(win32::toUtf16(a));
      auto at = [&](size_t i) { return w[i].c_str(); };
      auto len = [&](size_t i) { return static_cast<int>(w[i].size()); };
      switch (s.op) {
        case 'D': ASSERT_EQ(content->startDocument(), S_OK); break;
        case 'd': ASSERT_EQ(content->endDocument(), S_OK); break;
        case 'S': {
          Ptr<IMXAttributes> attrs;
          ASSERT_EQ(create(CLSID_SAXAttributes60, IID_IMXAttributes, attrs), S_OK);
          // args[0] is the element name and the pairs follow: for {"y", "k", "v"} the loop runs
          // once with i = 1, giving k="v". With a name alone it does not run, and the collection
          // is passed on empty.
          for (size_t i = 1; i + 1 < s.args.size(); i += 2) {
            Bstr empty(""), name(s.args[i]), value(s.args[i + 1]);
            ASSERT_EQ(attrs->addAttribute(empty, empty, name, empty, value), S_OK);
          }
          Ptr<ISAXAttributes> sax;
          ASSERT_EQ(attrs->QueryInterface(IID_ISAXAttributes, reinterpret_cast<void**>(sax.out())), S_OK);
          // Namespace and local name are empty, so the writer has only the qualified name to go
          // by.
          ASSERT_EQ(content->startElement(u"", 0, u"", 0, at(0), len(0), sax.get()), S_OK);
          break;
        }
        case 'E': ASSERT_EQ(content->endElement(u"", 0, u"", 0, at(0), len(0)), S_OK); break;
        case 'C': ASSERT_EQ(content->characters(at(0), len(0)), S_OK); break;
        case '[': ASSERT_EQ(lexical->startCDATA(), S_OK); break;
        case ']': ASSERT_EQ(lexical->endCDATA(), S_OK); break;
        case 'P': ASSERT_EQ(content->processingInstruction(at(0), len(0), at(1), len(1)), S_OK); break;
      }
    }
  }

  // For writers whose destination is a string. The checks are EXPECT and not ASSERT because an
  // ASSERT returns without a value, which a function returning a string cannot do.
  std::string output() {
    VARIANT v;
    EXPECT_EQ(writer->get_output(&v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    std::string s = u8(v.bstrVal);
    // The variant owns the BSTR; the text was copied above, so it can be freed now.
    VariantClear(&v);
    return s;
  }

  Ptr<IMXWriter> writer;
  Ptr<ISAXContentHandler> content;
  Ptr<ISAXLexicalHandler> lexical;
};

// The smallest document that shows a declaration, nesting and text together.
const std::vector<Step> kSmall = {{'D', {}}, {'S', {"a"}}, {'S', {"b"}}, {'C', {"-5"}}, {'E', {"b"}}, {'E', {"a"}}, {'d', {}}};

}  // namespace

TEST_F(WriterTest, DefaultsAndProperties) {
  VARIANT_BOOL b;
  Bstr text;
  struct Flag {
    // Pointers to the getter and setter let one loop check all the flags in the same way.
    HRESULT (IMXWriter::*get)(VARIANT_BOOL*);
    HRESULT (IMXWriter::*put)(VARIANT_BOOL);
    VARIANT_BOOL initial;
  } flags[] = {
      {&IMXWriter::get_omitXMLDeclaration, &IMXWriter::put_omitXMLDeclaration, VARIANT_FALSE},
      {&IMXWriter::get_byteOrderMark, &IMXWriter::put_byteOrderMark, VARIANT_TRUE},
      {&IMXWriter::get_indent, &IMXWriter::put_indent, VARIANT_FALSE},
      {&IMXWriter::get_standalone, &IMXWriter::put_standalone, VARIANT_FALSE},
      {&IMXWriter::get_disableOutputEscaping, &IMXWriter::put_disableOutputEscaping, VARIANT_FALSE},
  };
  for (const auto& f : flags) {
    ASSERT_EQ((writer.get()->*f.get)(&b), S_OK);
    EXPECT_EQ(b, f.initial);
    // VARIANT_TRUE is -1, not 1, so the opposite is chosen by name; the comparison below expects
    // exactly that value back.
    VARIANT_BOOL flipped = f.initial == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE;
    ASSERT_EQ((writer.get()->*f.put)(flipped), S_OK);
    ASSERT_EQ((writer.get()->*f.get)(&b), S_OK);
    EXPECT_EQ(b, flipped);
  }
  ASSERT_EQ(writer->get_encoding(text.out()), S_OK);
  EXPECT_EQ(text.str(), "UTF-16");
  ASSERT_EQ(writer->put_encoding(Bstr("utf-8")), S_OK);
  ASSERT_EQ(writer->get_encoding(text.out()), S_OK);
  // The name comes back in the spelling in which it was set, not as "UTF-8".
  EXPECT_EQ(text.str(), "utf-8");
  EXPECT_EQ(writer->put_encoding(nullptr), E_INVALIDARG);
  ASSERT_EQ(writer->get_version(text.out()), S_OK);
  EXPECT_EQ(text.str(), "1.0");
  EXPECT_EQ(writer->get_indent(nullptr), E_POINTER);
  VARIANT bad;
  VariantInit(&bad);
  // A number is neither a stream nor the empty variant that selects string output.
  bad.vt = VT_I4;
  EXPECT_EQ(writer->put_output(bad), E_INVALIDARG);
  // Flushing a writer that has received no events is not an error.
  EXPECT_EQ(writer->flush(), S_OK);
}

TEST_F(WriterTest, ExactText) {
  struct Case {
    // The flags say what is wanted in the output. Two of the writer's properties mean the
    // opposite, so declaration and escaping are inverted when they are set below.
    bool declaration, indent, escaping, standalone;
    std::vector<Step> steps;
    // Indentation is a CRLF and one tab per open element, and it is left out next to text:
    // "<b>-5</b>" stays on one line. Turning escaping off affects character data only; in that
    // case the attribute value is still written as "&lt;&amp;".
    const char* text;
  } cases[] = {
      {false, false, true, false, kSmall, "<a><b>-5</b></a>"},
      {true, false, true, false, kSmall,
       "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>\r\n<a><b>-5</b></a>"},
      {true, false, true, true, kSmall,
       "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n<a><b>-5</b></a>"},
      {false, true, true, false, kSmall, "<a>\r\n\t<b>-5</b>\r\n</a>"},
      {true, true, true, false, kSmall,
       "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>\r\n<a>\r\n\t<b>-5</b>\r\n</a>"},
      {false, true, true, false,
       {{'S', {"r"}}, {'S', {"x"}}, {'S', {"y", "k", "v"}}, {'E', {"y"}}, {'E', {"x"}}, {'S', {"z"}}, {'E', {"z"}}, {'E', {"r"}}},
       "<r>\r\n\t<x>\r\n\t\t<y k=\"v\"/>\r\n\t</x>\r\n\t<z/>\r\n</r>"},
      // Text inside an element keeps its neighbours on its line.
      {false, true, true, false,
       {{'S', {"a"}}, {'C', {"x"}}, {'S', {"b"}}, {'E', {"b"}}, {'C', {"y"}}, {'E', {"a"}}},
       "<a>x<b/>y</a>"},
      {false, false, true, false,
       {{'S', {"a", "q", "\"<&>'"}}, {'C', {"1 < 2 & 3 > 2 \"'"}}, {'E', {"a"}}},
       "<a q=\"&quot;&lt;&amp;&gt;'\">1 &lt; 2 &amp; 3 &gt; 2 \"'</a>"},
      {false, false, false, false,
       {{'S', {"a", "q", "<&"}}, {'C', {"<b>&amp;</b>"}}, {'E', {"a"}}},
       "<a q=\"&lt;&amp;\"><b>&amp;</b></a>"},
      {false, false, true, false,
       {{'S', {"a"}}, {'[', {}}, {'C', {"x < y & z"}}, {']', {}}, {'E', {"a"}}},
       "<a><![CDATA[x < y & z]]></a>"},
      {false, true, true, false,
       {{'P', {"xml-stylesheet", "href=\"s.xsl\""}}, {'S', {"k:a"}}, {'S', {"k:b"}}, {'E', {"k:b"}}, {'E', {"k:a"}}},
       "<?xml-stylesheet href=\"s.xsl\"?>\r\n<k:a>\r\n\t<k:b/>\r\n</k:a>"},
      {false, false, true, false, {{'S', {"a"}}, {'C', {"caf\xC3\xA9 \xE2\x82\xAC"}}, {'E', {"a"}}},
       "<a>caf\xC3\xA9 \xE2\x82\xAC</a>"},
  };
  for (const auto& c : cases) {
    // Output and properties belong to the writer, so each case needs a new one to start with empty
    // text.
    makeWriter();
    ASSERT_EQ(writer->put_omitXMLDeclaration(c.declaration ? VARIANT_FALSE : VARIANT_TRUE), S_OK);
    ASSERT_EQ(writer->put_indent(c.indent ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    ASSERT_EQ(writer->put_disableOutputEscaping(c.escaping ? VARIANT_FALSE : VARIANT_TRUE), S_OK);
    ASSERT_EQ(writer->put_standalone(c.standalone ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    play(c.steps);
    EXPECT_EQ(output(), c.text);
  }
}

TEST_F(WriterTest, StreamOutputIsEncoded) {
  struct Case {
    const char* encoding;
    bool bom;
    std::string bytes;
  } cases[] = {
      {"UTF-8", true,
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<a>\xC3\xA9</a>"},
      {"utf-8", false, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<a>\xC3\xA9</a>"},
  };
  for (const auto& c : cases) {
    MemoryStream stream;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    // Lent without a reference, as the stream lives on the stack of this iteration.
    v.punkVal = &stream;
    ASSERT_EQ(writer->put_output(v), S_OK);
    ASSERT_EQ(writer->put_encoding(Bstr(c.encoding)), S_OK);
    ASSERT_EQ(writer->put_byteOrderMark(c.bom ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    // Everything but the end of the document, so that the content is complete while still waiting
    // inside the writer.
    play({{'D', {}}, {'S', {"a"}}, {'C', {"\xC3\xA9"}}, {'E', {"a"}}});
    EXPECT_EQ(stream.bytes, "") << "nothing reaches the stream before a flush";
    // endDocument passes the waiting text on; no explicit flush is needed.
    play({{'d', {}}});
    // The é is given as text and must come out as the two UTF-8 bytes C3 A9. The declaration
    // repeats the encoding name as it was set, and the byte order mark stands before it.
    EXPECT_EQ(stream.bytes, c.bytes);
    VARIANT out;
    ASSERT_EQ(writer->get_output(&out), S_OK);
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&stream));
    // get_output returned the stream with a reference, which is given back here; otherwise the
    // count below would not be 1.
    VariantClear(&out);
    // Now an empty variant, which selects string output. The writer outlives this iteration's
    // stream, so it must let go of it before the next turn.
    VariantInit(&v);
    ASSERT_EQ(writer->put_output(v), S_OK);  // back to a string; the stream is let go
    EXPECT_EQ(stream.refs, 1);
  }
  // UTF-16 bytes, little-endian with their mark.
  MemoryStream stream;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &stream;
  ASSERT_EQ(writer->put_output(v), S_OK);
  ASSERT_EQ(writer->put_encoding(Bstr("UTF-16")), S_OK);
  ASSERT_EQ(writer->put_byteOrderMark(VARIANT_TRUE), S_OK);
  ASSERT_EQ(writer->put_omitXMLDeclaration(VARIANT_TRUE), S_OK);
  play({{'S', {"z"}}, {'E', {"z"}}});
  ASSERT_EQ(writer->flush(), S_OK);
  // The mark and four characters at two bytes each; the length is given because of the zero bytes.
  // The text has no declaration and no endDocument, so it took the flush to send it.
  EXPECT_EQ(stream.bytes, std::string("\xFF\xFE<\0z\0/\0>\0", 10));
  // An unknown encoding name is accepted when it is set; the failure appears when text has to be
  // converted.
  ASSERT_EQ(writer->put_encoding(Bstr("EBCDIC-37")), S_OK);
  play({{'S', {"y"}}, {'E', {"y"}}});
  EXPECT_EQ(writer->flush(), XML_E_ENCODING);
  // Detaches the stream, which goes out of scope before the fixture releases the writer.
  VariantInit(&v);
  writer->put_output(v);
}

TEST_F(WriterTest, WrittenDocumentParsesBackToTheSameTree) {
  // Holds quotes, angle brackets, ampersands, a CDATA section and non-ASCII text, so that whatever
  // the writer escapes must be undone by the reader.
  std::vector<Step> steps = {
      {'D', {}},
      {'S', {"root", "version", "2", "note", "a \"quoted\" <value> & more"}},
      {'S', {"item", "id", "1"}}, {'C', {"first & < second"}}, {'E', {"item"}},
      {'S', {"item", "id", "2"}}, {'S', {"empty"}}, {'E', {"empty"}}, {'E', {"item"}},
      {'S', {"code"}}, {'[', {}}, {'C', {"if (a < b && c > d)"}}, {']', {}}, {'E', {"code"}},
      {'S', {"text"}}, {'C', {"caf\xC3\xA9 \xE2\x82\xAC"}}, {'E', {"text"}},
      {'E', {"root"}}, {'d', {}}};
  // CDATA comes back as plain text, since the recorder receives it through characters(). The
  // expected text must not contain " / ", because the events are split at that separator below.
  const char* expected =
      "start root [version=2 note=a \"quoted\" <value> & more] / start item [id=1] / chars |first & < second| / "
      "end item / start item [id=2] / start empty / end empty / end item / start code / "
      "chars |if (a < b && c > d)| / end code / start text / chars |caf\xC3\xA9 \xE2\x82\xAC| / end text / end root";
  for (VARIANT_BOOL indent : {VARIANT_FALSE, VARIANT_TRUE}) {
    makeWriter();
    writer->put_indent(indent);
    play(steps);
    VARIANT text;
    ASSERT_EQ(writer->get_output(&text), S_OK);
    Ptr<ISAXXMLReader> reader;
    ASSERT_EQ(create(CLSID_SAXXMLReader60, IID_ISAXXMLReader, reader), S_OK);
    Recorder rec;
    reader->putContentHandler(&rec);
    // The variant from the writer is passed on directly. It is UTF-16 text whose declaration also
    // says UTF-16.
    ASSERT_EQ(reader->parse(text), S_OK) << u8(text.bstrVal);
    VariantClear(&text);
    // Indentation adds white-space text between tags; leave it out.
    std::string all = rec.merged(), events;
    // Goes through the joined events one at a time. After the last one, end is all.size(), so the
    // 3 added for the separator takes at past the end and stops the loop.
    for (size_t at = 0; at <= all.size();) {
      size_t end = all.find(" / ", at);
      if (end == std::string::npos) end = all.size();
      std::string event = all.substr(at, end - at);
      // True when nothing but white space stands between the bars. For a CRLF and a tab the event
      // has 11 characters, and the first other character after position 7 is the closing bar at
      // 10, the last index.
      bool blank = event.rfind("chars |", 0) == 0 && event.find_first_not_of(" \t\r\n", 7) == event.size() - 1;
      if (!blank) events += (events.empty() ? "" : " / ") + event;
      at = end + 3;
    }
    EXPECT_EQ(events, expected) << "indent " << indent;
  }
}

TEST_F(WriterTest, EmptyNamesAreRefused) {
  // Refused calls must leave no trace: the output at the end holds just the element accepted
  // later.
  EXPECT_EQ(content->startElement(u"", 0, u"", 0, u"", 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(content->endElement(u"", 0, u"", 0, u"", 0), E_INVALIDARG);
  // Without a qualified name the local name serves.
  ASSERT_EQ(content->startElement(u"", 0, u"loc", 3, u"", 0, nullptr), S_OK);
  ASSERT_EQ(content->endElement(u"", 0, u"loc", 3, u"", 0), S_OK);
  // An element with no content is closed in its start tag. The null attribute pointer was accepted
  // as "no attributes".
  EXPECT_EQ(output(), "<loc/>");
}

TEST(Attributes, SetOperations) {
  msxml::registerClasses();
  // Runs without the fixture and asks for exactly S_OK, so COM must not already be initialised on
  // this thread.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    // The inner block releases both pointers before CoUninitialize is called below.
    Ptr<IMXAttributes> set;
    ASSERT_EQ(create(CLSID_SAXAttributes60, IID_IMXAttributes, set), S_OK);
    Ptr<ISAXAttributes> read;
    // Two views of one object: attributes are added and removed through set, and the effects are
    // read through read.
    ASSERT_EQ(set->QueryInterface(IID_ISAXAttributes, reinterpret_cast<void**>(read.out())), S_OK);
    Bstr uri("urn:x"), local("a"), q("p:a"), type(""), v1("1"), v2("two"), empty("");
    ASSERT_EQ(set->addAttribute(uri, local, q, type, v1), S_OK);
    ASSERT_EQ(set->addAttribute(empty, empty, Bstr("b"), Bstr("ID"), v2), S_OK);
    int n = 0;
    ASSERT_EQ(read->getLength(&n), S_OK);
    EXPECT_EQ(n, 2);
    const WCHAR* t;
    int tl;
    ASSERT_EQ(read->getURI(0, &t, &tl), S_OK);
    EXPECT_EQ(u8(t, tl), "urn:x");
    ASSERT_EQ(read->getLocalName(0, &t, &tl), S_OK);
    EXPECT_EQ(u8(t, tl), "a");
    ASSERT_EQ(read->getQName(0, &t, &tl), S_OK);
    EXPECT_EQ(u8(t, tl), "p:a");
    ASSERT_EQ(read->getType(0, &t, &tl), S_OK);
    // The attribute was added with an empty type, which reads back as CDATA, the default type in
    // XML; a type that is given, such as ID, is kept.
    EXPECT_EQ(u8(t, tl), "CDATA");
    ASSERT_EQ(read->getType(1, &t, &tl), S_OK);
    EXPECT_EQ(u8(t, tl), "ID");
    // A length of -1 is accepted for a null-terminated name.
    ASSERT_EQ(read->getValueFromQName(u"b", -1, &t, &tl), S_OK);
    EXPECT_EQ(u8(t, tl), "two");
    int index = 0;
    EXPECT_EQ(read->getIndexFromQName(u"nope", 4, &index), E_INVALIDARG);
    // A failed search also sets the index, to -1, so the 0 from before cannot be mistaken for a
    // match.
    EXPECT_EQ(index, -1);
    // With two attributes the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(read->getValue(2, &t, &tl), E_INVALIDARG);
    EXPECT_EQ(read->getValue(-1, &t, &tl), E_INVALIDARG);
    ASSERT_EQ(set->removeAttribute(0), S_OK);
    // Removal closes the gap: "b" moves from index 1 to 0, so indexes noted earlier no longer fit.
    ASSERT_EQ(read->getQName(0, &t, &tl), S_OK);
    EXPECT_EQ(u8(t, tl), "b");
    EXPECT_EQ(set->removeAttribute(5), E_INVALIDARG);
    ASSERT_EQ(set->clear(), S_OK);
    ASSERT_EQ(read->getLength(&n), S_OK);
    EXPECT_EQ(n, 0);
  }
  CoUninitialize();
}
