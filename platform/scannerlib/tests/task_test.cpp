// The request reader and the reply writer.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>

#include "install.h"
#include "task.h"

using scannerlib::parseRequest;
using scannerlib::ReplyWriter;
using scannerlib::Request;

namespace {

// Lets libxml2 judge the writer's output independently of the project's own reader. The parser
// returns no document when the text is not well-formed, and the options keep it from printing its
// complaints.
bool wellFormed(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "reply.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  xmlFreeDoc(doc);
  return true;
}

// The parsed body is the request element itself, here "set", not the surrounding task, whose id is
// kept apart in the request.
TEST(TaskRequest, ReadsTheDriversFraming) {
  std::string text = scannertest::frameTask(
      7, "<set>\n\t<id>windowenabledlist</id>\n\t<list>\n\t\t<value>frontbitonal_00</value>\n"
         "\t\t<value>rearbitonal_00</value>\n\t</list>\n</set>\n");
  Request r;
  ASSERT_TRUE(parseRequest(text, r));
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(r.body.name, "set");
  EXPECT_EQ(r.body.childText("id"), "windowenabledlist");
  const auto* list = r.body.child("list");
  ASSERT_NE(list, nullptr);
  // An element that holds other elements is not a leaf: its content is found in children, while a
  // leaf carries its content in text.
  EXPECT_FALSE(list->leaf);
  ASSERT_EQ(list->children.size(), 2u);
  EXPECT_EQ(list->children[1].text, "rearbitonal_00");
}

// Requests are not XML: ampersands and angle brackets arrive unescaped. A plain leaf therefore
// ends at the last closing tag on its line, and a CDATA text may run over several lines and even
// contain the closing tag.
TEST(TaskRequest, KeepsTextsAsTheyStand) {
  struct Case {
    const char* line;
    const char* text;
    bool cdata;
  } cases[] = {
      {"\t<text>a & b < c</text>\n", "a & b < c", false},
      {"\t<text><![CDATA[C:\\Scans & <More>]]></text>\n", "C:\\Scans & <More>", true},
      {"\t<text><![CDATA[]]></text>\n", "", true},
      {"\t<text></text>\n", "", false},
      {"\t<text><![CDATA[two\nlines</text>\n]]></text>\n", "two\nlines</text>\n", true},
      {"\t<text>ends in </text> and </text>\n", "ends in </text> and ", false},
      {"\t<text>raw <b>xml</b></text>\n", "raw <b>xml</b>", false},
  };
  for (const auto& c : cases) {
    Request r;
    ASSERT_TRUE(parseRequest(scannertest::frameTask(1, std::string("<export>\n") + c.line + "</export>\n"), r))
        << c.line;
    const auto* t = r.body.child("text");
    ASSERT_NE(t, nullptr) << c.line;
    EXPECT_EQ(t->text, c.text) << c.line;
    // The flag tells apart two empty texts that would otherwise look alike, one written as CDATA
    // and one written plainly.
    EXPECT_EQ(t->cdata, c.cdata) << c.line;
  }
}

// Each text breaks the framing in a way of its own, and the reader must refuse it as a whole.
TEST(TaskRequest, RefusesTextWithoutTheFraming) {
  const std::string header = "<task bytes='00000000000000000100' id='00000000000000000001' reply='00000000000000000000'>\n";
  const char* cases[] = {
      "",
      "hello",
      "<get>\n\t<id>eventlist</id>\n</get>\n",                       // no header
      "<task>\n<get>\n\t<id>x</id>\n</get>\n",                          // no </task>
      "<task>\n</task>\n",                                              // no body
      "<task>\n<get>\n\t<id>x</id>\n</task>\n",                         // get not closed
      "<task>\n<get>\n\t<id>x</id>\n</set>\n</task>\n",                 // wrong end tag
      "<task>\n<get>\n\t<id>x\n</get>\n</task>\n",                      // leaf not closed
      "<task>\n<get>\n</get>\n<set>\n</set>\n</task>\n",                // two top elements
      "<task>\nplain words\n</task>\n",                                 // no element
      "<task>\n<>\n</task>\n",                                          // no name
      "<task>\n<a b\n</task>\n",                                        // tag not closed
      "<taskforce>\n<get>\n</get>\n</task>\n",
  };
  for (const char* text : cases) {
    Request r;
    EXPECT_FALSE(parseRequest(text, r)) << text;
  }
  Request r;
  // The counterpart that is accepted. Its header announces 100 bytes although the text has 124, so
  // the reader does not insist on a matching length.
  EXPECT_TRUE(parseRequest(header + "<get>\n\t<id>x</id>\n</get>\n</task>\n", r));
}

// The body is written first, yet finish puts the header and the status block in front of it.
TEST(TaskReply, StatusFirstEscapedAndWellFormed) {
  ReplyWriter w;
  w.open("reportstring");
  w.leaf("id", "a & <b>");
  w.cdata("filename", "/tmp/x & y.txt");
  // CDATA cannot contain its own end mark, so such a text has to be written as an escaped plain
  // text instead.
  w.cdata("filename", "odd ]]> name");
  w.close();
  std::string reply = w.finish(42, "success");
  EXPECT_TRUE(wellFormed(reply)) << reply;
  // The header has a fixed length because its three numbers are padded to 20 digits: 13 + 20 + 6 +
  // 20 + 9 + 20 + 3 = 91. The byte count can thus include the header that holds it.
  EXPECT_EQ(reply.substr(0, 91),
            "<task bytes='" + std::string(20 - std::to_string(reply.size()).size(), '0') + std::to_string(reply.size()) +
                "' id='00000000000000000042' reply='00000000000000000042'>\n");
  // The status block follows directly, with lines of 16, 27 and 17 bytes, 60 together. A longer
  // status word than "success" would change that length.
  EXPECT_EQ(reply.substr(91, 60), "\t<reportstatus>\n\t\t<status>success</status>\n\t</reportstatus>\n");
  EXPECT_NE(reply.find("\n\t</reportstatus>\n"), std::string::npos);
  EXPECT_NE(reply.find("<id>a &amp; &lt;b&gt;</id>"), std::string::npos);
  EXPECT_NE(reply.find("<filename><![CDATA[/tmp/x & y.txt]]></filename>"), std::string::npos);
  EXPECT_NE(reply.find("odd ]]&gt; name"), std::string::npos);
}

}  // namespace
