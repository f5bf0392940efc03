// The page tags of a page's image report: reports written by the test are
// kept as the page start keeps the output reply, and the tag messages the
// page-tag hook posts are read back from the scan queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drvcore/pageoutput.h"
#include "pagefixture.h"
#include "trace.h"

namespace {

// Feeds hand-written XML replies to the driver's page-tag step and checks which tag messages come
// out, without scanning a page. OnScanner gives a test its driver object; Forward puts a reply in
// OutputReplyStream, runs ScanForwardTags and drains the posted messages into a ScannedPage, whose
// maps and order list the tests then read. Settings made on the driver object stay in force from
// one Forward to the next within a test, so loops set again what they depend on. The symbology
// check at the end calls its function directly and needs no driver.
class PageTagsTest : public PageTest {
 protected:
  // The page tags of a reply holding body after its status.
  static ScannedPage Forward(SDK_DRIVERC& d, const std::string& body) {
    // The success status comes first, so that what a test sees depends on its body alone. The body
    // is pasted in unescaped, which lets a test pass broken XML.
    const std::string reply = "<task><reportstatus><status>success</status></reportstatus>" + body + "</task>";
    d.OutputReplyStream.Clear();
    // The extra byte is the terminating NUL, so the stream holds a complete C string.
    d.OutputReplyStream.Write(reply.c_str(), static_cast<uint32_t>(reply.size() + 1));
    ScannedPage page;
    d.ScanForwardTags(0);
    Drain(d, page);
    return page;
  }
  // Fields of the page go inside this element; Forward adds the task and status around it.
  static std::string Report(const std::string& inner) { return "<reportimage>" + inner + "</reportimage>"; }
  // A file of the test's folder holding bytes.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = root_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is returned. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The size is written as given and need not match the file, so that cases can state one that is
  // too small, negative or far too large. The path sits in CDATA, so a character such as an
  // ampersand in it does not break the XML.
  static std::string Barcode(const std::string& file, int32_t size, const char* type = "code128",
                             const char* orientation = "horizontal") {
    return "<barcode><imageoffsetx>120</imageoffsetx><imageoffsety>340</imageoffsety><barcodetype>" +
           std::string(type) + "</barcodetype><barcodeorientation>" + orientation +
           "</barcodeorientation><filename><![CDATA[" + file + "]]></filename><datasize>" +
           std::to_string(size) + "</datasize></barcode>";
  }
};

TEST_F(PageTagsTest, AColourReportGivesItsFormatSizeAndResolution) {
  SDK_DRIVERC& d = OnScanner();
  for (int32_t compression : {6, 1}) {
    SCOPED_TRACE(compression);
    d.m_Window = 1;
    d.m_SamplesPerPixel = 3;
    d.m_BitsPerSample = 8;
    d.m_Compression = compression;
    // The number of PhotoMetric messages checked below depends on this setting, so the test stops
    // here if the value was not taken.
    ASSERT_EQ(d.m_Compression.GetValue(), compression);
    // Width and height are in 1/1200 inch and become pixels at the reported resolution: 10200 *
    // 300 / 1200 = 2550 and 13200 * 300 / 1200 = 3300. Only the x resolution is given, and both
    // 282 and 283 are expected from it. The size is 2550 * 3300 * 3 = 25245000 bytes.
    const ScannedPage p = Forward(d, Report("<imageformat>rgb_24</imageformat><imagewidth>10200</imagewidth>"
                                            "<imageheight>13200</imageheight><imageresolutionx>300</imageresolutionx>"
                                            "<imagesize>25245000</imagesize><cameraid>rear</cameraid>"));
    EXPECT_EQ(p.Long(258), 8);
    EXPECT_EQ(p.Long(277), 3);
    EXPECT_EQ(p.Long(284), 1);
    EXPECT_EQ(p.Long(256), 2550);
    EXPECT_EQ(p.Long(257), 3300);
    EXPECT_EQ(p.rationals.at(282), std::make_pair(300, 1));
    EXPECT_EQ(p.rationals.at(283), std::make_pair(300, 1));
    // The kit posts PhotoMetric once; the report adds 2 for a compressed
    // colour page.
    EXPECT_EQ(std::count(p.order.begin(), p.order.end(), 262), compression != 1 ? 2 : 1);
    if (compression != 1) {
      EXPECT_EQ(p.Long(262), 2);
    }
    EXPECT_EQ(p.Long(1764), 25245000);
    EXPECT_EQ(p.Long(1791), 1);
    // The reported size also becomes the driver's count of image bytes still to come, besides
    // being posted as 1764.
    EXPECT_EQ(d.ImageBytesRemaining, 25245000u);
  }
}

TEST_F(PageTagsTest, CompressionOfTheReport) {
  SDK_DRIVERC& d = OnScanner();
  ASSERT_FALSE(d.IsDemActive());
  // The value -999999 in dem means that tag 1761 was not posted. The foreign compression counts
  // only when the mode is none and the extension is tif: none with lzw gives 259 = 5 and 1761 =
  // 18, while lzw with lzw gives 259 = 1 and no 1761.
  struct Case {
    const char* compression;
    const char* extension;
    const char* foreign;
    int64_t value, dem;
  } cases[] = {{"group4", "", "", 4, -999999},
               {"jpeg", "", "", 6, -999999},
               {"none", "", "", 1, -999999},
               {"none", "tif", "none", 1, 17},
               {"none", "tif", "lzw", 5, 18},
               {"lzw", "tif", "lzw", 1, -999999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + " " + c.extension + " " + c.foreign);
    std::string inner = std::string("<compressionmode>") + c.compression + "</compressionmode>";
    // An empty string leaves the element out altogether instead of writing an empty one.
    if (*c.extension) inner += std::string("<imagefileext>") + c.extension + "</imagefileext>";
    if (*c.foreign) inner += std::string("<compressionmodeforeign>") + c.foreign + "</compressionmodeforeign>";
    const ScannedPage p = Forward(d, Report(inner));
    EXPECT_EQ(p.Long(259), c.value);
    EXPECT_EQ(p.Long(1761), c.dem);
    EXPECT_EQ(p.texts.count(30627), 0u) << "no driver extension: no file name";
    // The last case follows two that set the flag to 1 on the same driver object, so it also shows
    // that the flag goes back to 0.
    EXPECT_EQ(d.DemTiffPage, c.dem > 0 ? 1 : 0);
  }
}

// The report the page start read is taken while the kept reply is still
// the text it read (a value changed in it after the read shows that it was
// not read again), and only once; a kept reply of another text is read.
TEST_F(PageTagsTest, TheReportThePageStartReadIsTakenWhileTheKeptReplyIsItsText) {
  SDK_DRIVERC& d = OnScanner();
  const std::string started = "<task><reportstatus><status>success</status></reportstatus>" +
                              Report("<imagewidth>10200</imagewidth><imageresolutionx>300</imageresolutionx>") +
                              "</task>";
  // Sets up what a page start leaves behind: the parsed report, the text it came from and the read
  // result. The width is changed after parsing, so the posted width tells which source was used:
  // 2400 * 300 / 1200 = 600 from the kept report, 10200 * 300 / 1200 = 2550 from the text.
  auto readAtStart = [&] {
    auto report = std::make_shared<CWmqPageReplyHandler>(&d, 64);
    report->ParseString(started.c_str());
    EXPECT_EQ(report->m_nWidth, 10200);
    report->m_nWidth = 2400;  // 600 pixels
    d.m_pPageReport = report;
    d.m_PageReportText = started;
    d.m_hPageReportRead = S_OK;
  };
  readAtStart();
  d.OutputReplyStream.Clear();
  d.OutputReplyStream.Write(started.c_str(), static_cast<uint32_t>(started.size() + 1));
  ScannedPage taken;
  d.ScanForwardTags(0);
  Drain(d, taken);
  EXPECT_EQ(taken.Long(256), 600) << "the page start's report";
  EXPECT_EQ(d.m_pPageReport, nullptr);
  ScannedPage again;
  // The stream has not been rewritten and still holds the same text; only the kept report is gone,
  // so the reply has to be parsed this time.
  d.ScanForwardTags(0);
  Drain(d, again);
  EXPECT_EQ(again.Long(256), 2550) << "read again: it was taken once";

  readAtStart();
  // The kept report is in place again, but the stream now holds a different text: 4800 * 300 /
  // 1200 = 1200, not 600. The report that was passed over is dropped as well, so it cannot turn up
  // on a later page.
  const ScannedPage other = Forward(d, Report("<imagewidth>4800</imagewidth><imageresolutionx>300</imageresolutionx>"));
  EXPECT_EQ(other.Long(256), 1200) << "another text is read";
  EXPECT_EQ(d.m_pPageReport, nullptr);
}

TEST_F(PageTagsTest, AReplyThatDoesNotParsePostsTheResetValues) {
  SDK_DRIVERC& d = OnScanner();
  // The closing tag is cut off after a complete width value. The width is still expected as 0, so
  // values read before the parse error do not reach the tags.
  const ScannedPage p = Forward(d, "<reportimage><imagewidth>10200</imagewidth");
  EXPECT_EQ(p.Long(256), 0);
  EXPECT_EQ(p.Long(259), 1);
  EXPECT_EQ(p.Long(1764), 0);
  EXPECT_EQ(p.rationals.at(282), std::make_pair(0, 1));
}

TEST_F(PageTagsTest, EndOfSheetIsExactlyTrue) {
  SDK_DRIVERC& d = OnScanner();
  // The comparison is case-sensitive, and a text other than true still posts the tag, with 0.
  for (const auto& [text, value] : std::vector<std::pair<std::string, int64_t>>{{"true", 1}, {"TRUE", 0}, {"false", 0}}) {
    const ScannedPage p = Forward(d, Report("<endofsheet>" + text + "</endofsheet>"));
    EXPECT_EQ(p.Long(1786), value) << text;
  }
}

TEST_F(PageTagsTest, TheReportsOtherValues) {
  SDK_DRIVERC& d = OnScanner();
  d.m_Window = 1;
  d.m_HoleRemoval = 1;
  d.m_ColorDropout = 0;
  // Created before the report is read, so that the lines written during parsing are in the trace.
  TraceFile trace;
  const ScannedPage p = Forward(
      d, Report("<imageskewangle>-3</imageskewangle><printerindex>41</printerindex>"
                "<autocolordetected>true</autocolordetected><autocoloramount>12</autocoloramount>"
                "<autocolorthreshold>20</autocolorthreshold><dropoutstatus>1</dropoutstatus>"
                "<imageid>7</imageid><mystery>1</mystery><cameraid>front</cameraid>"));
  EXPECT_EQ(p.Long(5424), -3);
  // The report has no element for this tag; its value comes from the driver's setting.
  EXPECT_EQ(p.Long(5850), d.m_HoleRemoval.GetValue());
  EXPECT_EQ(d.m_lPrinterIndex, 41);
  EXPECT_EQ(p.Long(1763), 41);
  EXPECT_EQ(p.Long(5795), 1);
  EXPECT_EQ(p.Long(5796), 12);
  EXPECT_EQ(p.Long(5797), 20);
  EXPECT_EQ(p.Long(1410), 0) << "a dropout status above 0 posts 0";
  EXPECT_EQ(p.Long(1791), 0);
  EXPECT_EQ(p.Long(1690), 1);
  // Without an image format in the report, 258, 277 and 262 come out as 1, 1 and 0, a bilevel
  // page.
  EXPECT_EQ(p.Long(258), 1);
  EXPECT_EQ(p.Long(277), 1);
  EXPECT_EQ(p.Long(262), 0);
  EXPECT_EQ(p.longs.count(30586), 0u) << "no content learning";
  EXPECT_EQ(p.longs.count(6003), 0u);
  const std::string text = trace.text();
  EXPECT_NE(text.find("CWmqTalvixReportImageHandler:: unknown element [mystery]"), std::string::npos);
  // The element is known to the parser, so unlike mystery it leaves no such line in the trace.
  EXPECT_EQ(text.find("unknown element [imageid]"), std::string::npos);
  EXPECT_NE(text.find("ScanForwardTags parse result [0x00000000]"), std::string::npos);

  // Content learning and the indexing mode.
  d.m_ContentLearning.m_bLearning = 1;
  d.m_bIndexingMode = 1;
  const ScannedPage q = Forward(d, Report("<blankimagecontent>35</blankimagecontent><indexingdocument>4</indexingdocument>"
                                          "<indexingsheet>9</indexingsheet>"));
  EXPECT_EQ(q.Long(30586), 35);
  EXPECT_EQ(q.Long(6003), 4);
  EXPECT_EQ(q.Long(6004), 9);
  EXPECT_EQ(q.longs.count(1410), 0u) << "no dropout status";
}

TEST_F(PageTagsTest, ThePrintedTextAndItsImprinterTags) {
  SDK_DRIVERC& d = OnScanner();
  // Long enough to show a cut if the text passed through a shorter fixed buffer on its way.
  const std::string longText(700, 'x');
  const ScannedPage p = Forward(d, Report("<printedstring>" + longText + "</printedstring>"));
  EXPECT_EQ(p.texts.at(5086), longText) << "kept whole";
  // The imprinter tags go with the printed text: they are posted here and 4199 is missing below,
  // where the report has no text. Only their presence is checked, not their values.
  EXPECT_EQ(p.longs.count(4199), 1u);
  EXPECT_EQ(p.longs.count(1413), 1u);
  EXPECT_EQ(p.texts.count(4200), 1u);
  const ScannedPage q = Forward(d, Report(""));
  EXPECT_EQ(q.texts.count(5086), 0u);
  EXPECT_EQ(q.longs.count(4199), 0u);
}

// The image-address text split into its fixed part and levels.
TEST_F(PageTagsTest, ImageAddressLevels) {
  SDK_DRIVERC& d = OnScanner();
  d.m_bImageAddressMode = 1;
  // Blanks are removed and empty parts skipped, so "A 12.003.4" gives A12, 003 and 4. Counters are
  // filled from the last level upwards: 4 goes to 1770 and 3 to 1771, or one tag higher each when
  // level3 is set. A leading dot means no fixed part, so 1769 is missing and the levels start at
  // 5698. With more than three levels after the fixed part only that part is posted.
  struct Case {
    const char* text;
    bool level3;
    std::map<uint16_t, std::string> texts;
    std::map<uint16_t, int64_t> counters;
  } cases[] = {
      {"A 12.003.4", false, {{1769, "A12"}, {5698, "A12"}, {5699, "003"}, {5700, "4"}}, {{1771, 3}, {1770, 4}}},
      {"A 12.003.4", true, {{1769, "A12"}, {5698, "A12"}, {5699, "003"}, {5700, "4"}}, {{1772, 3}, {1771, 4}}},
      {"1..2", false, {{1769, "1"}, {5698, "1"}, {5699, "2"}}, {{1770, 2}}},
      {".7.8.9", false, {{5698, "7"}, {5699, "8"}, {5700, "9"}}, {{1772, 7}, {1771, 8}, {1770, 9}}},
      {"F.1.2.3", false, {{1769, "F"}, {5698, "F"}, {5699, "1"}, {5700, "2"}, {5701, "3"}}, {{1772, 1}, {1771, 2}, {1770, 3}}},
      {"F.1.2.3.4", false, {{1769, "F"}, {5698, "F"}}, {}},
      // A level that is no number posts its text and no counter; the hook
      // goes on to the tags after it.
      {"B.x7.5", false, {{1769, "B"}, {5698, "B"}, {5699, "x7"}, {5700, "5"}}, {{1770, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.level3 ? " level 3" : ""));
    // Both flags are set for each case, because the driver object keeps them from the case before.
    d.m_IAFormat.m_bLevel3Used = c.level3;
    d.m_IAFormat.m_bLevel2Used = false;
    const ScannedPage p = Forward(d, Report(std::string("<iascanner>") + c.text + "</iascanner><ialevel>level2</ialevel>"
                                            "<imagesize>77</imagesize>"));
    for (uint16_t tag : {1769, 5698, 5699, 5700, 5701}) {
      auto it = c.texts.find(tag);
      if (it == c.texts.end())
        EXPECT_EQ(p.texts.count(tag), 0u) << tag;
      else
        EXPECT_EQ(p.texts.count(tag) ? p.texts.at(tag) : "<none>", it->second) << tag;
    }
    for (uint16_t tag : {1770, 1771, 1772}) {
      auto it = c.counters.find(tag);
      // Long gives -999999 for a tag that was not posted, so a counter not listed in the case has
      // to be absent.
      EXPECT_EQ(p.Long(tag), it == c.counters.end() ? -999999 : it->second) << tag;
    }
    EXPECT_EQ(p.Long(1766), 2);
    EXPECT_EQ(d.m_LastPageLevel.GetValue(), 2);
    EXPECT_EQ(p.Long(1764), 77) << "the steps after the address still run";
  }
  // One level: level 2 when the format uses a level-2 token.
  d.m_IAFormat.m_bLevel2Used = true;
  // The level-3 flag is still false from the last case above, so the level-2 flag alone moves the
  // counter from 1770 to 1771.
  EXPECT_EQ(Forward(d, Report("<iascanner>Q.6</iascanner>")).Long(1771), 6);
  d.m_IAFormat.m_bLevel2Used = false;
  EXPECT_EQ(Forward(d, Report("<iascanner>Q.6</iascanner>")).Long(1770), 6);
  // The address takes the place of the indexing tags; an empty text posts
  // nothing of the address.
  d.m_bIndexingMode = 1;
  const ScannedPage empty = Forward(d, Report("<iascanner></iascanner><indexingdocument>3</indexingdocument>"));
  EXPECT_EQ(empty.texts.count(5698), 0u);
  EXPECT_EQ(empty.Long(6003), 3);
  EXPECT_EQ(Forward(d, Report("<iascanner>Z.1</iascanner><indexingdocument>3</indexingdocument>")).longs.count(6003), 0u);
}

TEST_F(PageTagsTest, BarcodesAreReadFromTheirFiles) {
  SDK_DRIVERC& d = OnScanner();
  // The length is passed because the literal holds a NUL; without it the string would end after
  // AB.
  const std::string withNul = File("nul.dat", std::string("AB\0CD", 5));
  const std::string plain = File("plain.dat", "00000042");
  // The text stops at the first NUL and at the stated size: size 3 gives 000, -5 gives an empty
  // text, and 2000000000 gives just the eight bytes the file has. Only the exact lower-case word
  // vertical gives 2 for the orientation; Vertical and an empty text give 1. A type without a
  // code, here datamatrix, is posted as 0.
  struct Case {
    std::string file;
    int32_t size;
    const char* type;
    const char* orientation;
    std::string text;
    int64_t code, turned;
  } cases[] = {
      {withNul, 5, "code128", "horizontal", "AB", 15, 1},
      {plain, 8, "interleaved2of5", "vertical", "00000042", 4, 2},
      {plain, 3, "qrcode", "Vertical", "000", 40, 1},
      {plain, -5, "datamatrix", "", "", 0, 1},
      {plain, 2000000000, "ean8", "horizontal", "00000042", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.size));
    TraceFile trace;
    const ScannedPage p = Forward(d, Report(Barcode(c.file, c.size, c.type, c.orientation) + "<imagesize>9</imagesize>"));
    EXPECT_EQ(p.texts.count(1735) ? p.texts.at(1735) : "<none>", c.text);
    EXPECT_EQ(p.Long(1730), c.code);
    EXPECT_EQ(p.Long(1736), c.turned);
    EXPECT_EQ(p.Long(1731), 120);
    EXPECT_EQ(p.Long(1732), 340);
    EXPECT_EQ(p.barDataReady, 1);
    EXPECT_NE(trace.text().find("xdn::Reading Barcode from: [" + c.file + "]"), std::string::npos);
    EXPECT_EQ(p.Long(256), 0) << "a bar code's offsets and sizes are its own";
  }
  // Two bar codes: each followed by its bar-data-ready message; a file
  // that does not open skips its bar code.
  const ScannedPage two = Forward(d, Report(Barcode(plain, 8) + Barcode(root_ + "/missing.dat", 4) +
                                           Barcode(withNul, 5, "upca")));
  EXPECT_EQ(two.barDataReady, 2);
  // An entry of 0 in order marks a bar-data-ready message. The tag before it has to be 1732 both
  // times, so a bar code's offsets are out before its message, and the file that does not open
  // leaves no message of its own.
  std::vector<uint16_t> around;
  for (size_t i = 0; i < two.order.size(); ++i)
    if (two.order[i] == 0) around.push_back(two.order[i - 1]);
  EXPECT_EQ(around, (std::vector<uint16_t>{1732, 1732}));
  EXPECT_EQ(two.Long(1730), 18) << "the last bar code's type";
}

TEST_F(PageTagsTest, TheSymbologyTable) {
  // Names match by exact case: qrcode is 40 and QRCODE is 0. Unknown and empty names also give 0.
  const std::pair<const char*, int32_t> table[] = {{"codabar", 12}, {"code128", 15}, {"code3of9", 3}, {"ean13", 2},
                                                   {"ean8", 1},     {"interleaved2of5", 4}, {"pdf417", 31},
                                                   {"upca", 18},    {"upce", 13},    {"qrcode", 40},
                                                   {"QRCODE", 0},   {"aztec", 0},    {"", 0}};
  for (const auto& [name, code] : table) EXPECT_EQ(BarcodeSymbologyTable(name), code) << name;
}

}  // namespace
