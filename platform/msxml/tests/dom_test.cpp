/*
 * Tests of the XML document object through its COM interfaces: loading, XPath selection, tree
 * walks, editing, saving and the refusal of outside content. Each test gets a new document from
 * the DomTest fixture, loads text or builds nodes, then compares queries and serialised XML with
 * expected strings. Small helpers wrap the calls that return strings or nodes, and the load
 * helpers also check that the result code and the success flag agree. Document settings take
 * effect at a later load, so tests set them first. The last test listens on a local socket to show
 * that loading makes no connection.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "support.h"

using namespace msxmltest;

namespace {

// Indented on purpose, because the default load drops the white space between elements. Two caps
// share the name "dpi" with different values, so filters and positions can be told apart.
const char* kReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<reply status=\"ok\">\n"
    "  <device model=\"T6100\" serial=\"A1\">\n"
    "    <cap name=\"duplex\" value=\"true\"/>\n"
    "    <cap name=\"dpi\" value=\"300\"/>\n"
    "    <cap name=\"dpi\" value=\"600\"/>\n"
    "  </device>\n"
    "  <message>Ready &amp; waiting</message>\n"
    "</reply>\n";

// Here and in the next two helpers a failed call is recorded without stopping the test, and the
// node must not be null.
std::string xmlOf(IXMLDOMNode* n) {
  Bstr b;
  EXPECT_EQ(n->get_xml(b.out()), S_OK);
  return b.str();
}

std::string textOf(IXMLDOMNode* n) {
  Bstr b;
  EXPECT_EQ(n->get_text(b.out()), S_OK);
  return b.str();
}

std::string nameOf(IXMLDOMNode* n) {
  Bstr b;
  EXPECT_EQ(n->get_nodeName(b.out()), S_OK);
  return b.str();
}

// Binary mode keeps carriage returns and UTF-16 bytes as they were written. A file that cannot be
// opened yields an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Owns the document under test and the shortcuts for loading, querying and creating nodes.
class DomTest : public ComTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the document is created and released
    // within its span.
    ComTest::SetUp();
    ASSERT_EQ(create(CLSID_DOMDocument60, IID_IXMLDOMDocument, doc), S_OK);
  }
  void TearDown() override {
    doc.reset();
    ComTest::TearDown();
  }
  // Malformed text is an ordinary outcome here: the call must answer S_FALSE, not an error code,
  // and the helper returns false.
  bool loadXml(const std::string& text) {
    // Starts as true so that a failing load which forgets to write the flag is caught by the check
    // below.
    VARIANT_BOOL ok = VARIANT_TRUE;
    HRESULT hr = doc->loadXML(Bstr(text), &ok);
    EXPECT_EQ(hr == S_OK, ok == VARIANT_TRUE) << text;
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << text;
    return ok == VARIANT_TRUE;
  }
  // Unlike loadXml, accepts any result other than S_OK as a failure, provided the flag says the
  // same.
  bool loadFile(const std::string& path) {
    VARIANT v = textVariant(path);
    VARIANT_BOOL ok = VARIANT_TRUE;
    HRESULT hr = doc->load(v, &ok);
    VariantClear(&v);
    EXPECT_EQ(hr == S_OK, ok == VARIANT_TRUE) << path;
    return ok == VARIANT_TRUE;
  }
  // Selects from `context` (the document when null); count of nodes, or -1 when the query fails.
  long count(const std::string& query, IXMLDOMNode* context = nullptr) {
    Ptr<IXMLDOMNodeList> list;
    IXMLDOMNode* on = context ? context : doc.get();
    // A query that matches nothing must still answer S_OK with an empty list, which gives 0; -1 is
    // left for queries that are refused.
    if (on->selectNodes(Bstr(query), list.out()) != S_OK) return -1;
    LONG n = 0;
    EXPECT_EQ(list->get_length(&n), S_OK);
    return n;
  }
  // Returns null both for no match and for a bad query; pass `result` to tell S_FALSE from an
  // error.
  Ptr<IXMLDOMNode> single(const std::string& query, HRESULT* result = nullptr, IXMLDOMNode* context = nullptr) {
    Ptr<IXMLDOMNode> n;
    IXMLDOMNode* on = context ? context : doc.get();
    HRESULT hr = on->selectSingleNode(Bstr(query), n.out());
    if (result) *result = hr;
    // AddRef gives the returned Ptr a reference of its own, since n drops its reference when the
    // method ends.
    return Ptr<IXMLDOMNode>(hr == S_OK ? [&] { n->AddRef(); return n.get(); }() : nullptr);
  }
  // Takes only valid names, because the new element is used without a null check; tests for
  // refused names call createElement directly.
  Ptr<IXMLDOMElement> element(const std::string& name) {
    Ptr<IXMLDOMElement> e;
    EXPECT_EQ(doc->createElement(Bstr(name), e.out()), S_OK);
    return Ptr<IXMLDOMElement>([&] { e->AddRef(); return e.get(); }());
  }
  Ptr<IXMLDOMText> text(const std::string& data) {
    Ptr<IXMLDOMText> t;
    EXPECT_EQ(doc->createTextNode(Bstr(data), t.out()), S_OK);
    return Ptr<IXMLDOMText>([&] { t->AddRef(); return t.get(); }());
  }

  // A test may reset this early to drop the document; TearDown copes with an empty pointer.
  Ptr<IXMLDOMDocument> doc;
};

}  // namespace

TEST_F(DomTest, DefaultsAndSettings) {
  VARIANT_BOOL v;
  // Pairs a getter and a setter as member pointers so that one loop can cover all four settings.
  struct Flag {
    HRESULT (IXMLDOMDocument::*get)(VARIANT_BOOL*);
    HRESULT (IXMLDOMDocument::*put)(VARIANT_BOOL);
    VARIANT_BOOL initial;
  } flags[] = {
      {&IXMLDOMDocument::get_validateOnParse, &IXMLDOMDocument::put_validateOnParse, VARIANT_FALSE},
      {&IXMLDOMDocument::get_resolveExternals, &IXMLDOMDocument::put_resolveExternals, VARIANT_FALSE},
      {&IXMLDOMDocument::get_preserveWhiteSpace, &IXMLDOMDocument::put_preserveWhiteSpace, VARIANT_FALSE},
      {&IXMLDOMDocument::get_async, &IXMLDOMDocument::put_async, VARIANT_TRUE},
  };
  for (const auto& f : flags) {
    // The inner parentheses are required, since a call binds more tightly than ->*.
    ASSERT_EQ((doc.get()->*f.get)(&v), S_OK);
    EXPECT_EQ(v, f.initial);
    // Writing the opposite of the default means that a setter which does nothing cannot pass.
    VARIANT_BOOL flipped = f.initial ? VARIANT_FALSE : VARIANT_TRUE;
    ASSERT_EQ((doc.get()->*f.put)(flipped), S_OK);
    ASSERT_EQ((doc.get()->*f.get)(&v), S_OK);
    EXPECT_EQ(v, flipped);
  }
  Ptr<IXMLDOMElement> root;
  // An empty document is not an error: the answer is S_FALSE with a null element.
  EXPECT_EQ(doc->get_documentElement(root.out()), S_FALSE);
  EXPECT_FALSE(root);
  // The MSXML 3 document is the same document.
  Ptr<IXMLDOMDocument> old;
  ASSERT_EQ(create(CLSID_DOMDocument30, IID_IXMLDOMDocument, old), S_OK);
  VARIANT_BOOL ok;
  ASSERT_EQ(old->loadXML(Bstr("<a/>"), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

TEST_F(DomTest, XPathOnAReply) {
  ASSERT_TRUE(loadXml(kReply));
  // Expected number of nodes and the XML of the first one, null when nothing matches. In
  // "//cap[@name='dpi'][2]" the position counts only caps that passed the first filter, so it
  // picks 600. In "cap[@value>400]" the value "true" is not a number and compares false, 300 is
  // too small, and 600 remains.
  struct Case {
    const char* query;
    long count;
    const char* first;  // XML of the first node selected
  } cases[] = {
      {"/reply/device/@model", 1, "model=\"T6100\""},
      {"//cap", 3, "<cap name=\"duplex\" value=\"true\"/>"},
      {"//cap[@name='dpi']", 2, "<cap name=\"dpi\" value=\"300\"/>"},
      {"//cap[@name='dpi'][2]/@value", 1, "value=\"600\""},
      {"//cap[last()]", 1, "<cap name=\"dpi\" value=\"600\"/>"},
      {"/reply[@status='ok']/message", 1, "<message>Ready &amp; waiting</message>"},
      {"reply/device/cap[@value>400]", 1, "<cap name=\"dpi\" value=\"600\"/>"},
      {"//device[count(cap)=3]/@serial", 1, "serial=\"A1\""},
      {"//message/text()", 1, "Ready &amp; waiting"},
      {"//cap[@name=\"none\"]", 0, nullptr},
      {"//nothing", 0, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count(c.query), c.count) << c.query;
    HRESULT hr;
    Ptr<IXMLDOMNode> n = single(c.query, &hr);
    if (c.first) {
      EXPECT_EQ(hr, S_OK) << c.query;
      // Stops here on a null node, because xmlOf would dereference it.
      ASSERT_TRUE(n) << c.query;
      EXPECT_EQ(xmlOf(n.get()), c.first) << c.query;
    } else {
      EXPECT_EQ(hr, S_FALSE) << c.query;
      EXPECT_FALSE(n) << c.query;
    }
  }
  // Expressions the DOM rejects: syntax errors and results that are no node set.
  for (const char* bad : {"//cap[", "count(//cap)", "//@", "reply/", "concat('a','b')"}) {
    EXPECT_EQ(count(bad), -1) << bad;
    HRESULT hr;
    single(bad, &hr);
    // Must be a real error, not the S_FALSE of a query without matches.
    EXPECT_TRUE(FAILED(hr)) << bad;
  }
  // Relative to a node.
  Ptr<IXMLDOMNode> device = single("//device");
  ASSERT_TRUE(device);
  // The node passed as context is the starting point: three caps lie below the device, and ".."
  // climbs to the reply to reach the message.
  EXPECT_EQ(count("cap", device.get()), 3);
  EXPECT_EQ(count("../message", device.get()), 1);
  // The text is unescaped, unlike the XML form in the table above. The temporary Ptr lives until
  // the end of the statement, so the raw pointer stays valid during the call.
  EXPECT_EQ(textOf(single("/reply/message").get()), "Ready & waiting");
}

TEST_F(DomTest, NodeListsAndWalks) {
  ASSERT_TRUE(loadXml(kReply));
  Ptr<IXMLDOMNodeList> list;
  ASSERT_EQ(doc->selectNodes(Bstr("//cap/@value"), list.out()), S_OK);
  std::string values;
  for (;;) {
    // Declared inside the loop so that every round starts empty; otherwise the null check at the
    // end of the list would see the previous node.
    Ptr<IXMLDOMNode> n;
    HRESULT hr = list->nextNode(n.out());
    if (hr == S_FALSE) {
      EXPECT_FALSE(n);
      break;
    }
    ASSERT_EQ(hr, S_OK);
    values += textOf(n.get()) + ";";
  }
  EXPECT_EQ(values, "true;300;600;");
  // Puts the list back before its first node, so the next call yields "true" again.
  ASSERT_EQ(list->reset(), S_OK);
  Ptr<IXMLDOMNode> again;
  ASSERT_EQ(list->nextNode(again.out()), S_OK);
  EXPECT_EQ(textOf(again.get()), "true");
  Ptr<IXMLDOMNode> item;
  // Indexes start at zero: 2 is the last of the three values and 3 is past the end, which is
  // S_FALSE rather than an error.
  EXPECT_EQ(list->get_item(2, item.out()), S_OK);
  EXPECT_EQ(textOf(item.get()), "600");
  EXPECT_EQ(list->get_item(3, item.out()), S_FALSE);

  // White space between elements is not kept by default: the walks see elements only.
  Ptr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.out()), S_OK);
  EXPECT_EQ(nameOf(root.get()), "reply");
  Ptr<IXMLDOMNode> device, message, back, up, none;
  ASSERT_EQ(root->get_firstChild(device.out()), S_OK);
  EXPECT_EQ(nameOf(device.get()), "device");
  ASSERT_EQ(device->get_nextSibling(message.out()), S_OK);
  EXPECT_EQ(nameOf(message.get()), "message");
  EXPECT_EQ(message->get_nextSibling(none.out()), S_FALSE);
  EXPECT_FALSE(none);
  ASSERT_EQ(message->get_previousSibling(back.out()), S_OK);
  // Compares interface pointers, not contents: reaching a node by another route must give the same
  // object.
  EXPECT_EQ(back.get(), device.get()) << "one object per node";
  ASSERT_EQ(device->get_parentNode(up.out()), S_OK);
  EXPECT_EQ(nameOf(up.get()), "reply");
  Ptr<IXMLDOMNode> last;
  ASSERT_EQ(root->get_lastChild(last.out()), S_OK);
  EXPECT_EQ(last.get(), message.get());
  Ptr<IXMLDOMNodeList> children;
  ASSERT_EQ(device->get_childNodes(children.out()), S_OK);
  LONG n = 0;
  children->get_length(&n);
  // Only the three caps count, since the line breaks around them were dropped at load.
  EXPECT_EQ(n, 3);

  Ptr<IXMLDOMNamedNodeMap> attrs;
  ASSERT_EQ(device->get_attributes(attrs.out()), S_OK);
  attrs->get_length(&n);
  EXPECT_EQ(n, 2);
  Ptr<IXMLDOMNode> serial;
  ASSERT_EQ(attrs->getNamedItem(Bstr("serial"), serial.out()), S_OK);
  EXPECT_EQ(textOf(serial.get()), "A1");
  EXPECT_EQ(attrs->getNamedItem(Bstr("colour"), serial.out()), S_FALSE);
  ASSERT_EQ(attrs->get_item(0, serial.out()), S_OK);
  // Index 0 is the attribute written first in the source.
  EXPECT_EQ(nameOf(serial.get()), "model");
  Ptr<IXMLDOMNamedNodeMap> noAttrs;
  Ptr<IXMLDOMNode> textNode;
  ASSERT_EQ(message->get_firstChild(textNode.out()), S_OK);
  // Only the element has an attribute map; its text node answers S_FALSE.
  EXPECT_EQ(textNode->get_attributes(noAttrs.out()), S_FALSE);
}

TEST_F(DomTest, NamesTypesAndPrefixes) {
  // Mixes a namespaced element and attribute, unprefixed ones, a CDATA section and a processing
  // instruction, so each row below meets a different kind of name.
  ASSERT_TRUE(loadXml("<?pi data?><p:root xmlns:p=\"urn:p\" p:k=\"1\" plain=\"2\"><child>t</child><![CDATA[c]]></p:root>"));
  // A null prefix or base means that the node has none and the getter must answer S_FALSE. XPath
  // treats CDATA as text, so "/p:root/text()" finds the section, while the "t" inside child is not
  // a direct child of the root.
  struct Case {
    const char* query;
    DOMNodeType type;
    const char* name;
    const char* prefix;  // null: none
    const char* base;
  } cases[] = {
      {"/p:root", NODE_ELEMENT, "p:root", "p", "root"},
      {"/p:root/@p:k", NODE_ATTRIBUTE, "p:k", "p", "k"},
      {"/p:root/@plain", NODE_ATTRIBUTE, "plain", nullptr, "plain"},
      {"//child", NODE_ELEMENT, "child", nullptr, "child"},
      {"//child/text()", NODE_TEXT, "#text", nullptr, nullptr},
      {"/p:root/text()", NODE_CDATA_SECTION, "#cdata-section", nullptr, nullptr},
      {"/processing-instruction()", NODE_PROCESSING_INSTRUCTION, "pi", nullptr, "pi"},
      {"/", NODE_DOCUMENT, "#document", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Ptr<IXMLDOMNode> n = single(c.query);
    ASSERT_TRUE(n) << c.query;
    DOMNodeType t;
    ASSERT_EQ(n->get_nodeType(&t), S_OK);
    EXPECT_EQ(t, c.type) << c.query;
    EXPECT_EQ(nameOf(n.get()), c.name) << c.query;
    Bstr prefix, base;
    EXPECT_EQ(n->get_prefix(prefix.out()), c.prefix ? S_OK : S_FALSE) << c.query;
    // Bstr shows a null string as "(null)", which keeps a missing name distinct from an empty one.
    EXPECT_EQ(prefix.str(), c.prefix ? c.prefix : "(null)") << c.query;
    EXPECT_EQ(n->get_baseName(base.out()), c.base ? S_OK : S_FALSE) << c.query;
    EXPECT_EQ(base.str(), c.base ? c.base : "(null)") << c.query;
  }
  // Interfaces follow the node type.
  Ptr<IXMLDOMNode> child = single("//child");
  Ptr<IXMLDOMElement> e;
  Ptr<IXMLDOMText> t;
  EXPECT_EQ(child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(e.out())), S_OK);
  // An element must refuse the text interface, so callers can use QueryInterface to find out what
  // a node is.
  EXPECT_EQ(child->QueryInterface(IID_IXMLDOMText, reinterpret_cast<void**>(t.out())), E_NOINTERFACE);
}

TEST_F(DomTest, PrefixedNamesWithoutDeclarationAreWrittenAndFoundAsWritten) {
  TempDir dir;
  // Build the settings document the way the device layer does.
  Ptr<IXMLDOMProcessingInstruction> decl;
  // The XML declaration is created as a processing instruction named "xml" and must be appended
  // before the root element to come first in the output.
  ASSERT_EQ(doc->createProcessingInstruction(Bstr("xml"), Bstr("version=\"1.0\" encoding=\"utf-8\""), decl.out()), S_OK);
  ASSERT_EQ(doc->appendChild(decl.get(), nullptr), S_OK);
  // The prefix is never bound to a namespace, yet it must be split off the name, written out and
  // matched in queries.
  Ptr<IXMLDOMElement> root = element("cfg:config");
  ASSERT_EQ(doc->appendChild(root.get(), nullptr), S_OK);
  Bstr prefix;
  ASSERT_EQ(root->get_prefix(prefix.out()), S_OK);
  EXPECT_EQ(prefix.str(), "cfg");
  Ptr<IXMLDOMElement> settings = element("cfg:settings");
  Ptr<IXMLDOMElement> logging = element("cfg:logging");
  // All indentation in the expected text comes from text nodes like this one; saving adds none of
  // its own.
  ASSERT_EQ(root->appendChild(text("\n  ").get(), nullptr), S_OK);
  ASSERT_EQ(root->appendChild(settings.get(), nullptr), S_OK);
  ASSERT_EQ(settings->appendChild(text("\n    ").get(), nullptr), S_OK);
  ASSERT_EQ(settings->appendChild(logging.get(), nullptr), S_OK);
  VARIANT level;
  VariantInit(&level);
  level.vt = VT_I4;
  // A number is accepted as an attribute value and written as the text "3".
  level.lVal = 3;
  ASSERT_EQ(logging->setAttribute(Bstr("level"), level), S_OK);
  ASSERT_EQ(logging->put_text(Bstr("on & off")), S_OK);
  ASSERT_EQ(settings->appendChild(text("\n  ").get(), nullptr), S_OK);
  // Two text nodes side by side stay two nodes.
  ASSERT_EQ(root->appendChild(text("\n").get(), nullptr), S_OK);
  // The empty text node adds nothing to the output but still counts as a child.
  ASSERT_EQ(root->appendChild(text("").get(), nullptr), S_OK);

  // The line breaks after the declaration and after the root are CR LF, whereas those from the
  // text nodes stay plain LF. Both get_xml and the saved file must match this byte for byte.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<cfg:config>\n  <cfg:settings>\n    <cfg:logging level=\"3\">on &amp; off</cfg:logging>\n  </cfg:settings>\n"
      "</cfg:config>\r\n";
  EXPECT_EQ(xmlOf(doc.get()), expected);
  Ptr<IXMLDOMNodeList> rootChildren;
  ASSERT_EQ(root->get_childNodes(rootChildren.out()), S_OK);
  LONG n = 0;
  rootChildren->get_length(&n);
  // The children are a text node, cfg:settings, another text node and the empty one.
  EXPECT_EQ(n, 4);

  // The prefix is part of the match: a bare "logging" does not find cfg:logging, and an unknown
  // prefix finds nothing instead of raising an error.
  struct Query {
    const char* path;
    bool found;
  } queries[] = {
      {"//cfg:settings/cfg:logging", true},
      {"/cfg:config/cfg:settings/cfg:logging[@level='3']", true},
      {"//cfg:*", true},
      {"settings/logging", false},
      {"//logging", false},
      {"//other:logging", false},
  };
  // Runs the same queries on the tree as built and on the tree read back, so both must behave
  // alike; `when` names the round in failure messages.
  auto check = [&](const char* when) {
    for (const auto& q : queries) {
      HRESULT hr;
      Ptr<IXMLDOMNode> found = single(q.path, &hr);
      EXPECT_EQ(hr, q.found ? S_OK : S_FALSE) << q.path << " " << when;
      // "//cfg:*" is left out of the text check because its first match is the root, not the
      // logging element.
      if (q.found && found && std::string(q.path).find("logging") != std::string::npos) {
        EXPECT_EQ(textOf(found.get()), "on & off") << q.path << " " << when;
      }
    }
    // These are cfg:config, cfg:settings and cfg:logging.
    EXPECT_EQ(count("//cfg:*"), 3) << when;
  };
  check("as built");

  std::string path = (dir.path / "settings.xml").string();
  VARIANT target = textVariant(path);
  ASSERT_EQ(doc->save(target), S_OK);
  VariantClear(&target);
  EXPECT_EQ(readAll(path), expected);

  // Reuses the same document object, so the load replaces the tree that was built above.
  ASSERT_TRUE(loadFile(path));
  check("read back");
  Ptr<IXMLDOMElement> loaded;
  ASSERT_EQ(doc->get_documentElement(loaded.out()), S_OK);
  EXPECT_EQ(nameOf(loaded.get()), "cfg:config");
  ASSERT_EQ(loaded->get_prefix(prefix.out()), S_OK);
  EXPECT_EQ(prefix.str(), "cfg");
  // The nodes of the first document are still usable.
  EXPECT_EQ(nameOf(logging.get()), "cfg:logging");
  // Declared prefixes are found the same way.
  ASSERT_TRUE(loadXml("<p:a xmlns:p=\"urn:x\"><p:b/><b/></p:a>"));
  EXPECT_EQ(count("//p:b"), 1);
  EXPECT_EQ(count("/p:a/*"), 2);
  EXPECT_EQ(count("//p:*"), 2);
}

TEST_F(DomTest, EditingTheTree) {
  ASSERT_TRUE(loadXml("<a><b>old</b><c/></a>"));
  // These pointers are held through all the edits below, so the test also shows that node objects
  // stay valid while the tree changes around them.
  Ptr<IXMLDOMNode> a = single("/a"), b = single("/a/b"), c = single("/a/c"), oldText = single("/a/b/text()");
  ASSERT_TRUE(a && b && c && oldText);
  // insertBefore a reference child, and appending with an empty reference.
  Ptr<IXMLDOMElement> x = element("x");
  Ptr<IXMLDOMNode> inserted;
  // The inserted node is handed back as the same object that went in, not as a copy.
  ASSERT_EQ(a->insertBefore(x.get(), unknownVariant(c.get()), inserted.out()), S_OK);
  EXPECT_EQ(inserted.get(), static_cast<IXMLDOMNode*>(x.get()));
  VARIANT empty;
  VariantInit(&empty);
  // An empty variant as reference means "at the end", so "t" follows c.
  ASSERT_EQ(a->insertBefore(text("t").get(), empty, nullptr), S_OK);
  EXPECT_EQ(xmlOf(a.get()), "<a><b>old</b><x/><c/>t</a>");
  // Moving a node that is already in the tree.
  ASSERT_EQ(a->insertBefore(c.get(), unknownVariant(b.get()), nullptr), S_OK);
  // c appears once: inserting a node that already has a parent takes it out of its old place
  // first.
  EXPECT_EQ(xmlOf(a.get()), "<a><c/><b>old</b><x/>t</a>");
  // Refusals: a reference that is not a child, a node inside itself, a second document element.
  EXPECT_EQ(b->insertBefore(x.get(), unknownVariant(c.get()), nullptr), E_INVALIDARG);
  // b lies inside a, so accepting this would make a loop in the tree. Requests that break the
  // tree's structure answer E_FAIL; unusable arguments answer E_INVALIDARG.
  EXPECT_EQ(b->appendChild(a.get(), nullptr), E_FAIL);
  EXPECT_EQ(doc->appendChild(element("second").get(), nullptr), E_FAIL);
  EXPECT_EQ(a->appendChild(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(a->appendChild(doc.get(), nullptr), E_INVALIDARG);
  // put_text replaces the children; the old text node object stays usable.
  ASSERT_EQ(b->put_text(Bstr("new <text>")), S_OK);
  EXPECT_EQ(xmlOf(b.get()), "<b>new &lt;text&gt;</b>");
  // The old text node has left the tree, but the reference held here keeps it readable.
  EXPECT_EQ(textOf(oldText.get()), "old");
  // removeChild, attributes.
  Ptr<IXMLDOMNode> removed;
  ASSERT_EQ(a->removeChild(x.get(), removed.out()), S_OK);
  EXPECT_EQ(removed.get(), static_cast<IXMLDOMNode*>(x.get()));
  // After the first removal x is no longer a child of a, so a second attempt is refused.
  EXPECT_EQ(a->removeChild(x.get(), nullptr), E_INVALIDARG);
  Ptr<IXMLDOMElement> be;
  ASSERT_EQ(b->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(be.out())), S_OK);
  VARIANT v = textVariant("a\"<&");
  ASSERT_EQ(be->setAttribute(Bstr("k"), v), S_OK);
  VariantClear(&v);
  VARIANT flag;
  VariantInit(&flag);
  flag.vt = VT_BOOL;
  // A true boolean is stored as the text "-1", as in a VARIANT conversion without
  // VARIANT_ALPHABOOL.
  flag.boolVal = VARIANT_TRUE;
  ASSERT_EQ(be->setAttribute(Bstr("k"), flag), S_OK);  // replaces the value
  ASSERT_EQ(be->setAttribute(Bstr("cfg:n"), flag), S_OK);
  // An XML name cannot begin with a digit.
  EXPECT_EQ(be->setAttribute(Bstr("1bad"), flag), E_INVALIDARG);
  VARIANT got;
  ASSERT_EQ(be->getAttribute(Bstr("k"), &got), S_OK);
  EXPECT_EQ(u8(got.bstrVal), "-1");
  VariantClear(&got);
  EXPECT_EQ(be->getAttribute(Bstr("missing"), &got), S_FALSE);
  // A missing attribute is reported twice over, by S_FALSE and by VT_NULL, which differs from an
  // attribute with an empty value.
  EXPECT_EQ(got.vt, VT_NULL);
  EXPECT_EQ(xmlOf(b.get()), "<b k=\"-1\" cfg:n=\"-1\">new &lt;text&gt;</b>");
  ASSERT_EQ(be->removeAttribute(Bstr("k")), S_OK);
  // Removing an attribute that is not there is S_FALSE, not an error.
  EXPECT_EQ(be->removeAttribute(Bstr("k")), S_FALSE);
  EXPECT_EQ(xmlOf(b.get()), "<b cfg:n=\"-1\">new &lt;text&gt;</b>");
  Ptr<IXMLDOMElement> bad;
  EXPECT_EQ(doc->createElement(Bstr("a b"), bad.out()), E_INVALIDARG);
  EXPECT_EQ(doc->createElement(Bstr(""), bad.out()), E_INVALIDARG);
  // Nodes outlive their document.
  doc.reset();
  // b was still part of the tree and x had been detached from it, so both situations are covered.
  EXPECT_EQ(xmlOf(b.get()), "<b cfg:n=\"-1\">new &lt;text&gt;</b>");
  EXPECT_EQ(xmlOf(removed.get()), "<x/>");
}

TEST_F(DomTest, LoadingKeepsOrDropsWhiteSpaceAndChecksTheDtd) {
  ASSERT_TRUE(loadXml("<a>\n  <b/>\n  <c xml:space=\"preserve\"> </c>\n</a>"));
  // Only b and c remain, because the line breaks between them are dropped. xml:space="preserve"
  // keeps the single space inside c.
  EXPECT_EQ(count("/a/node()"), 2);
  EXPECT_EQ(count("/a/c/text()"), 1);
  ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
  ASSERT_TRUE(loadXml("<a>\n  <b/>\n</a>"));
  // With white space kept, the children are a line break, b and another line break.
  EXPECT_EQ(count("/a/node()"), 3);

  // The DTD allows exactly one b inside a, so c makes the document invalid although it is well
  // formed.
  const char* invalid = "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a><c/></a>";
  const char* valid = "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a><b/></a>";
  EXPECT_TRUE(loadXml(invalid));  // not validated by default
  ASSERT_EQ(doc->put_validateOnParse(VARIANT_TRUE), S_OK);
  EXPECT_FALSE(loadXml(invalid));
  HRESULT code;
  Bstr reason;
  // Parts of the error that are not wanted may be passed as null.
  ASSERT_EQ(doc->getParseError(&code, reason.out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(code, XML_E_VALIDATION);
  EXPECT_FALSE(reason.str().empty());
  EXPECT_TRUE(loadXml(valid));
  EXPECT_TRUE(loadXml("<a/>"));  // no DTD, nothing to check

  // Internal entities are expanded into the tree, markup included.
  ASSERT_EQ(doc->put_validateOnParse(VARIANT_FALSE), S_OK);
  ASSERT_TRUE(loadXml("<!DOCTYPE a [<!ENTITY e \"<b>x&amp;y</b>\">]><a>&e;-&e;</a>"));
  // Each &e; brings in its own b element, and the text reads "x&y", "-", "x&y".
  EXPECT_EQ(count("/a/b"), 2);
  EXPECT_EQ(textOf(doc.get()), "x&y-x&y");
}

TEST_F(DomTest, FailedLoads) {
  TempDir dir;
  // Starts from a good document, so an empty one after the failures shows that a failed load
  // discards the old tree.
  ASSERT_TRUE(loadXml("<keep/>"));
  struct Case {
    const char* text;
    HRESULT code;
    LONG line;
  } cases[] = {
      {"<a>\n<b></a>", XML_E_PARSEERROR, 2},
      {"", XML_E_PARSEERROR, 1},
      {"<a xmlns:p=\"\"/>", XML_E_PARSEERROR, 1},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(loadXml(c.text)) << c.text;
    HRESULT code;
    LONG line;
    ASSERT_EQ(doc->getParseError(&code, nullptr, &line, nullptr), S_OK);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    Ptr<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(root.out()), S_FALSE) << "a failed load leaves an empty document";
  }
  EXPECT_FALSE(loadFile((dir.path / "missing.xml").string()));
  EXPECT_FALSE(loadFile(dir.write("bad.xml", "<a>")));
  EXPECT_TRUE(loadFile(dir.write("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>")));
  // The single Latin-1 byte E9 is read through the declared encoding and comes back as the two
  // UTF-8 bytes C3 A9.
  EXPECT_EQ(textOf(doc.get()), "\xC3\xA9");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  VARIANT_BOOL ok;
  // A number names neither a file nor a stream, so this is an argument error rather than a failed
  // load with S_FALSE.
  EXPECT_EQ(doc->load(number, &ok), E_INVALIDARG);
}

TEST_F(DomTest, SavesInTheDeclaredEncodingToFilesAndStreams) {
  TempDir dir;
  ASSERT_TRUE(loadXml("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>"));
  std::string path = (dir.path / "u16.xml").string();
  VARIANT target = textVariant(path);
  ASSERT_EQ(doc->save(target), S_OK);
  VariantClear(&target);
  std::string bytes = readAll(path);
  ASSERT_GE(bytes.size(), 4u);
  // The byte order mark FF FE announces little-endian UTF-16, so "<" follows as 3C 00. The
  // explicit length is needed because the literal contains a zero byte.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  // What was saved loads again.
  ASSERT_TRUE(loadFile(path));
  EXPECT_EQ(textOf(doc.get()), "\xC3\xA9");

  // Streams both ways.
  MemoryStream stream;
  ASSERT_EQ(doc->save(unknownVariant(&stream)), S_OK);
  EXPECT_EQ(stream.bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  // Replaces the content first, so the accented text found afterwards can only have come from the
  // stream.
  ASSERT_TRUE(loadXml("<other/>"));
  VARIANT_BOOL ok;
  ASSERT_EQ(doc->load(unknownVariant(&stream), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(textOf(doc.get()), "\xC3\xA9");
  // Neither saving nor loading may keep a reference to the stream, which lives on the stack.
  EXPECT_EQ(stream.refs, 1);

  ASSERT_TRUE(loadXml("<a>x</a>"));
  VARIANT nowhere = textVariant((dir.path / "no" / "such" / "dir.xml").string());
  // The parent directories do not exist; any error code is accepted here.
  EXPECT_TRUE(FAILED(doc->save(nowhere)));
  VariantClear(&nowhere);
  VARIANT remote = textVariant("http://127.0.0.1:1/x.xml");
  // A web address is refused as a target with its own code.
  EXPECT_EQ(doc->save(remote), E_ACCESSDENIED);
  VariantClear(&remote);
}

// --- Hostile documents ----------------------------------------------------------

TEST_F(DomTest, ExternalEntitiesAndExpansionAreRefused) {
  TempDir dir;
  // The content is a marker that the loop below searches for in the document after every load.
  std::string secret = dir.write("secret.txt", "TOPSECRET");
  // A listening socket on the loopback address acts as the remote server. Any connection made
  // during the test would wait in its queue until accept collects it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  // The port was left at zero so that the system picks a free one; this reads the choice back for
  // the address below.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Without this the final accept would wait forever when, as expected, nobody has connected.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string http = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

  // Builds nested entities: l0 is "ha" and each level repeats the one below ten times, so l1 is
  // ten copies and l9 would be a thousand million. The source stays tiny, and the load must fail
  // rather than expand it.
  std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><l>&l9;</l>";

  // Both settings are switched on so that the refusals are tested under the most permissive
  // configuration.
  ASSERT_EQ(doc->put_resolveExternals(VARIANT_TRUE), S_OK);  // still nothing outside is read
  ASSERT_EQ(doc->put_validateOnParse(VARIANT_TRUE), S_OK);
  // In order: a general entity from a file, one from the network, a parameter entity from a file,
  // an external DTD, and the nested expansion.
  const std::string docs[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + http + "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]><a/>",
      "<!DOCTYPE a SYSTEM \"" + http + "\"><a/>",
      laughs,
  };
  for (const auto& d : docs) {
    EXPECT_FALSE(loadXml(d)) << d;
    Bstr all;
    ASSERT_EQ(doc->get_xml(all.out()), S_OK);
    // The failed load must not leave the file's content behind in the tree either.
    EXPECT_EQ(all.str().find("TOPSECRET"), std::string::npos);
  }
  VARIANT url = textVariant(http);
  VARIANT_BOOL ok;
  // Loading straight from a web address fails like a bad document, with S_FALSE.
  EXPECT_EQ(doc->load(url, &ok), S_FALSE);
  VariantClear(&url);
  // Checked last, after all loads, so it covers every document and the direct load together.
  EXPECT_LT(accept(fd, nullptr, nullptr), 0) << "nothing connected to the network";
  close(fd);
}
