// The XPath object: loading a file or a text, single-node and node-list
// queries, iteration over a node list, and loading one path twice.
#include "support.h"
#include "win32/path.h"
#include "win32/utf.h"

using namespace utilkittest;

namespace {

const char kLimits[] =
    "<qorb>\n"
    "  <driver name=\"d1\">\n"
    "    <model name=\"m1\"><choicelimit tag=\"Resolution\" max=\"600\"/></model>\n"
    "    <model name=\"m2\"><choicelimit tag=\"Resolution\" max=\"300\"/><choicelimit tag=\"Duplex\"/></model>\n"
    "  </driver>\n"
    "</qorb>\n";

class XPath : public UtilkitTest {
 protected:
  void SetUp() override {
    UtilkitTest::SetUp();
    xpath = lib.xpathCreate();
    ASSERT_NE(xpath, nullptr);
  }
  void TearDown() override {
    lib.destroy(xpath);
    UtilkitTest::TearDown();
  }
  QorbXmlXPathInterface* xpath = nullptr;
  TempDir dir;
};

struct QueryCase {
  const char* path;
  const char* single;
  const char* nodes;
};

TEST_F(XPath, QueriesOnALoadedFile) {
  ASSERT_EQ(xpath->Load(dir.write("qorb.xml", kLimits).c_str()), 0);
  const QueryCase cases[] = {
      {"//qorb/driver[@name='d1']/model[@name='m1']/choicelimit", "<choicelimit tag=\"Resolution\" max=\"600\"/>",
       "<choicelimit tag=\"Resolution\" max=\"600\"/>\n"},
      {"//model[@name='m2']/choicelimit", "<choicelimit tag=\"Resolution\" max=\"300\"/>",
       "<choicelimit tag=\"Resolution\" max=\"300\"/>\n<choicelimit tag=\"Duplex\"/>\n"},
      {"//choicelimit/@max", "max=\"600\"", "max=\"600\"\nmax=\"300\"\n"},
      {"//model[@name='none']", "", ""},
      {"//[", "", ""},  // rejected by the platform
  };
  for (const QueryCase& c : cases) {
    EXPECT_STREQ(xpath->SelectSingleNode(c.path), c.single) << c.path;
    EXPECT_STREQ(xpath->SelectNodes(c.path), c.nodes) << c.path;
  }
  // A miss right after a hit answers an empty text.
  EXPECT_STRNE(xpath->SelectSingleNode("//model"), "");
  EXPECT_STREQ(xpath->SelectSingleNode("//nothing"), "");
  EXPECT_STRNE(xpath->SelectNodes("//model"), "");
  EXPECT_STREQ(xpath->SelectNodes("//nothing"), "");
}

TEST_F(XPath, SelectedTextParsesBack) {
  ASSERT_EQ(xpath->LoadXml(kLimits), 0);
  QorbXmlParserInterface* parser = lib.parserCreate();
  Recorder r;
  EXPECT_EQ(parser->ParseString(xpath->SelectSingleNode("//model[@name='m1']"), &r, nullptr), S_OK);
  EXPECT_EQ(r.content(), "start model / attrs model / attr name=m1 / endattrs model / start choicelimit / "
                         "attrs choicelimit / attr tag=Resolution / attr max=600 / endattrs choicelimit / "
                         "end choicelimit / end model");
  lib.destroy(parser);
}

TEST_F(XPath, ForEachNode) {
  ASSERT_EQ(xpath->LoadXml(kLimits), 0);
  std::vector<std::string> names;
  int answer = xpath->ForEachNode("//model/@name", [&](IXMLDOMNodeList* list) {
    LONG length = 0;
    list->get_length(&length);
    for (;;) {
      IXMLDOMNode* node = nullptr;
      if (list->nextNode(&node) != S_OK || !node) break;
      BSTR text = nullptr;
      node->get_text(&text);
      names.push_back(win32::toUtf8(win32::wideView(text)));
      SysFreeString(text);
      node->Release();
    }
    return static_cast<int>(length) * 10;
  });
  EXPECT_EQ(answer, 20);
  EXPECT_EQ(names, (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(xpath->ForEachNode("//[", [](IXMLDOMNodeList*) { return 5; }), -1);
  // An empty function is an error only when a list was obtained.
  EXPECT_EQ(xpath->ForEachNode("//[", nullptr), -1);
  EXPECT_THROW(xpath->ForEachNode("//model", nullptr), std::bad_function_call);
}

TEST_F(XPath, LoadResults) {
  EXPECT_EQ(xpath->Load((dir.path / "missing.xml").c_str()), -1);
  EXPECT_EQ(xpath->Load(dir.write("bad.xml", "<a><b></a>").c_str()), -1);
  EXPECT_EQ(xpath->LoadXml("<a><b></a>"), -1);
  EXPECT_EQ(xpath->LoadXml(nullptr), -1);
  EXPECT_EQ(xpath->LoadXml("<a><b>1</b></a>"), 0);
  EXPECT_STREQ(xpath->SelectSingleNode("/a/b"), "<b>1</b>");
}

// A Windows name maps under the special-folder root, as the drivers give it.
TEST_F(XPath, LoadsAWindowsPath) {
  const std::string windows = "C:\\ProgramData\\QORB Drivers\\xpathtest.xml";
  const std::string host = win32::hostPath(windows);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host) << "<a><b>win</b></a>";
  EXPECT_EQ(xpath->Load(windows.c_str()), 0);
  EXPECT_STREQ(xpath->SelectSingleNode("/a/b"), "<b>win</b>");
  std::filesystem::remove(host);
}

// No document loaded: queries answer empty texts.
TEST_F(XPath, NothingLoaded) {
  EXPECT_STREQ(xpath->SelectSingleNode("/a"), "");
  EXPECT_STREQ(xpath->SelectNodes("//*"), "");
}

// The same path is not loaded twice: the second Load answers -1 and the
// document keeps what was loaded in between.
TEST_F(XPath, SamePathLoadedTwice) {
  std::string path = dir.write("one.xml", "<file/>");
  ASSERT_EQ(xpath->Load(path.c_str()), 0);
  EXPECT_STRNE(xpath->SelectSingleNode("/file"), "");
  ASSERT_EQ(xpath->LoadXml("<text/>"), 0);
  EXPECT_EQ(xpath->Load(path.c_str()), -1);
  EXPECT_STREQ(xpath->SelectSingleNode("/file"), "");
  EXPECT_STREQ(xpath->SelectSingleNode("/text"), "<text/>");
  // A failed load leaves the last path as it was.
  EXPECT_EQ(xpath->Load((dir.path / "missing.xml").c_str()), -1);
  EXPECT_EQ(xpath->Load(path.c_str()), -1);
  std::string other = dir.write("two.xml", "<file2/>");
  EXPECT_EQ(xpath->Load(other.c_str()), 0);
  EXPECT_EQ(xpath->Load(path.c_str()), 0);
  EXPECT_STREQ(xpath->SelectSingleNode("/file"), "<file/>");
}

}  // namespace
