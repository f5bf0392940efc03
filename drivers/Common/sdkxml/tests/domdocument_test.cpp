// The DOM document writer and reader: indentation, the open stack, the
// root's prefix with the prefixed retry of a selection, loading and saving,
// and a platform without the DOM class.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ownroot.h"
#include "sdkxml/domdocument.h"
#include "trace.h"
#include "win32/com.h"
#include "win32/utf.h"

namespace {

// Drives SDKDOMDocument through its public calls and compares the XML it yields with exact
// strings, so white space counts as much as structure. The helpers turn a node's text or name into
// UTF-8 for these comparisons, and the fixture adds the temporary folder that loading and saving
// use. The usual path is CreateRoot first, then elements opened, filled and closed beneath it,
// then an indent before the root's end tag. The last case makes creation of the DOM class fail and
// checks how the calls report it.
std::string Xml(IXMLDOMNode* node) {
  BSTR text = nullptr;
  node->get_xml(&text);
  std::string out = text ? win32::toUtf8(win32::wideView(text)) : "";
  SysFreeString(text);
  return out;
}

// The name includes any prefix, as in "cfg:settings". The BSTR belongs to the caller, so it is
// copied before it is freed; a null text gives an empty string.
std::string Name(IXMLDOMNode* node) {
  BSTR text = nullptr;
  node->get_nodeName(&text);
  std::string out = text ? win32::toUtf8(win32::wideView(text)) : "";
  SysFreeString(text);
  return out;
}

class DomDocumentTest : public OwnRootTest {};

// Each level adds two spaces and the flag puts one line feed in front, so depth 200 with the flag
// gives 1 + 400 = 401 characters.
TEST_F(DomDocumentTest, IndentationText) {
  EXPECT_EQ(SDKDOMDocument::IndentText(0, true), "\n");
  EXPECT_EQ(SDKDOMDocument::IndentText(0, false), "");
  EXPECT_EQ(SDKDOMDocument::IndentText(2, true), "\n    ");
  EXPECT_EQ(SDKDOMDocument::IndentText(3, false), "      ");
  EXPECT_EQ(SDKDOMDocument::IndentText(200, true).size(), 401u) << "any depth";
}

TEST_F(DomDocumentTest, ElementsAreIndentedByTheirDepth) {
  TraceFile trace;
  SDKDOMDocument dom;
  EXPECT_EQ(dom.GetVersion(), 1);
  EXPECT_EQ(trace.count("SDKDOMDocument using MSXML3"), 1u);
  ASSERT_EQ(dom.CreateRoot("config", nullptr), S_OK);
  EXPECT_EQ(dom.CreateRoot("again", nullptr), E_FAIL) << "one root";
  IXMLDOMElement* root = dom.GetRoot();
  // The depth is the level of the element's own line, and the matching CloseElement gets the same
  // number: 1 for settings, 2 for inner.
  IXMLDOMElement* settings = dom.OpenElement("settings", root, 1, true);
  ASSERT_NE(settings, nullptr);
  IXMLDOMElement* inner = dom.OpenElement("inner", settings, 2, true);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(dom.AddTextElement("logging", "true", inner, 3, true), S_OK);
  EXPECT_EQ(dom.CloseElement(inner, 2), settings) << "the parent of the matching open";
  EXPECT_EQ(dom.CloseElement(settings, 1), root);
  // With the third argument true the indent goes at the end of the root's content. Depth 0 gives
  // the bare line feed that puts the end tag on its own line.
  EXPECT_EQ(dom.AddIndent(root, 0, true, nullptr, true), 0);
  EXPECT_EQ(Xml(root),
            "<config>\n  <settings>\n    <inner>\n      <logging>true</logging>\n    </inner>\n  </settings>\n"
            "</config>");
}

TEST_F(DomDocumentTest, AnIndentBeforeANodeGoesUnderTheRootByDefault) {
  SDKDOMDocument dom;
  ASSERT_EQ(dom.CreateRoot("r", nullptr), S_OK);
  // Depth 0 without a line feed adds no white space, so the indent checked below can come only
  // from AddIndent.
  IXMLDOMElement* a = dom.CreateChild("a", "x", dom.GetRoot(), 0, false);
  ASSERT_NE(a, nullptr);
  dom.AddIndent(a, 1, false, nullptr, true);
  EXPECT_EQ(Xml(dom.GetRoot()), "<r>\n  <a>x</a></r>");
  IXMLDOMElement* loose = dom.CreateChild("loose", nullptr, nullptr, 1, true);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(Xml(dom.GetRoot()), "<r>\n  <a>x</a></r>") << "without a parent nothing is attached";
  EXPECT_EQ(dom.SetAttribute(loose, "k", "v"), S_OK);
  EXPECT_EQ(Xml(loose), "<loose k=\"v\"/>");
  // What CreateChild and SelectNode hand out is released in these tests; what GetRoot and
  // OpenElement return is not.
  loose->Release();
  a->Release();
}

TEST_F(DomDocumentTest, ThePrefixOfTheRootIsGivenToEveryElementAndToSelections) {
  SDKDOMDocument dom;
  ASSERT_EQ(dom.CreateRoot("cfg:config", nullptr), S_OK);
  ASSERT_NE(dom.GetPrefix(), nullptr);
  EXPECT_STREQ(dom.GetPrefix(), "cfg");
  IXMLDOMElement* settings = dom.OpenElement("settings", dom.GetRoot(), 1, false);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(Name(settings), "cfg:settings");
  dom.AddTextElement("logging", "false", settings, 2, false);
  dom.CloseElement(settings, 1);

  // The elements are all named "cfg:...", so the plain path matches nothing by itself and the hit
  // has to come from the retry.
  IXMLDOMNode* found = dom.SelectNode("settings/logging", nullptr);
  ASSERT_NE(found, nullptr) << "found by //cfg:settings/cfg:logging";
  EXPECT_EQ(Name(found), "cfg:logging");
  // The node found is the live one: the second selection sees the new text in place of "false".
  dom.SetText(found, "true");
  found->Release();
  found = dom.SelectNode("//cfg:settings/cfg:logging", nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(Xml(found), "<cfg:logging>true</cfg:logging>");
  found->Release();
  EXPECT_EQ(dom.SelectNode("settings/missing", nullptr), nullptr);
  EXPECT_EQ(dom.SelectNode("///", nullptr), nullptr);
}

TEST_F(DomDocumentTest, WithoutAPrefixNothingIsRetried) {
  SDKDOMDocument dom;
  ASSERT_EQ(dom.CreateRoot("config", nullptr), S_OK);
  EXPECT_EQ(dom.GetPrefix(), nullptr);
  dom.AddTextElement("logging", "x", dom.GetRoot(), 1, true);
  EXPECT_EQ(dom.SelectNode("logging", nullptr), nullptr) << "a relative path from the document";
  IXMLDOMNode* found = dom.SelectNode("//logging", nullptr);
  ASSERT_NE(found, nullptr);
  found->Release();
}

TEST_F(DomDocumentTest, SaveAndLoad) {
  const std::string path = root_ + "/doc.xml";
  {
    SDKDOMDocument dom;
    // Added before the root, so that the declaration comes first in the file.
    EXPECT_EQ(dom.AddProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""), S_OK);
    ASSERT_EQ(dom.CreateRoot("config", nullptr), S_OK);
    dom.AddTextElement("logging", "true", dom.GetRoot(), 1, true);
    dom.AddIndent(dom.GetRoot(), 0, true, nullptr, true);
    EXPECT_EQ(dom.Save(path.c_str()), S_OK);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_NE(bytes.str().find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos) << bytes.str();
  EXPECT_NE(bytes.str().find("<config>\n  <logging>true</logging>\n</config>"), std::string::npos) << bytes.str();

  SDKDOMDocument loaded;
  EXPECT_EQ(loaded.Load(path.c_str()), S_OK);
  ASSERT_NE(loaded.GetRoot(), nullptr);
  EXPECT_EQ(Name(loaded.GetRoot()), "config");
  IXMLDOMNode* logging = loaded.SelectNode("//config/logging", nullptr);
  ASSERT_NE(logging, nullptr);
  logging->Release();

  SDKDOMDocument missing;
  EXPECT_NE(missing.Load((root_ + "/none.xml").c_str()), S_OK);
  EXPECT_EQ(missing.GetRoot(), nullptr);
}

TEST_F(DomDocumentTest, WithoutTheDomClassEverythingFails) {
  TraceFile trace;
  win32::comFailCreation(REGDB_E_CLASSNOTREG);
  {
    SDKDOMDocument dom;
    // Lifted right after the constructor, so the failures below come from the document having no
    // DOM and not from creation still being refused.
    win32::comFailCreation(S_OK);
    EXPECT_EQ(dom.GetVersion(), 0);
    EXPECT_EQ(trace.count("SDKDOMDocument using None"), 1u);
    EXPECT_EQ(dom.GetDocument(), nullptr);
    EXPECT_EQ(dom.CreateRoot("config", nullptr), E_FAIL);
    EXPECT_EQ(dom.AddProcessingInstruction("xml", "version=\"1.0\""), E_FAIL);
    EXPECT_EQ(dom.CreateElement("a"), nullptr);
    EXPECT_EQ(dom.CreateChild("a", "b", nullptr, 0, true), nullptr);
    EXPECT_EQ(dom.AddTextElement("a", "b", nullptr, 0, true), E_FAIL);
    EXPECT_EQ(dom.SelectNode("//a", nullptr), nullptr);
    EXPECT_EQ(dom.Load((root_ + "/x.xml").c_str()), E_FAIL);
    EXPECT_EQ(dom.Save((root_ + "/x.xml").c_str()), E_FAIL);
  }
  win32::comFailCreation(S_OK);
  // The block above has already destroyed the document. A count of 0 shows that its COM
  // initialisation is balanced even when creating the DOM failed.
  EXPECT_EQ(win32::comInitCount(), 0u) << "the document undid its COM initialisation";
}

}  // namespace
