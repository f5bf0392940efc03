// The capability record's reply handler: the rules of its elements, every
// entry of the vocabulary file, and the session-begin reply of the
// simulated scanner.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "drvcore/capabilities.h"
#include "install.h"
#include "replyfixture.h"
#include "sdkxml/devicecommands.h"
#include "taghelpers.h"

namespace {

using replytest::E;
using replytest::Reply;
using Words = std::vector<std::pair<int, uint32_t>>;

std::string Id(const std::string& id) { return E("id", id); }
std::string Value(const std::string& value) { return E("value", value); }

class CapabilityTest : public ReplyTest {
 protected:
  // The record with these words, all others 0.
  static std::array<uint32_t, 68> RecordOf(const Words& words, uint32_t fill = 0) {
    std::array<uint32_t, 68> record;
    record.fill(fill);
    for (const auto& [word, value] : words) record[static_cast<size_t>(word)] = value;
    return record;
  }
  void ExpectRecord(const std::array<uint32_t, 68>& expected) {
    for (size_t w = 0; w < expected.size(); ++w) EXPECT_EQ(Record()[w], expected[w]) << "word " << w;
  }
};

// The rules of the handler, reply by reply over a record set beforehand.
TEST_F(CapabilityTest, RulesOfTheElements) {
  struct Case {
    const char* name;
    Words before;
    std::vector<std::string> replies;
    Words after;
    int32_t currentId;
  } cases[] = {
      {"a supported id sets its bit", {}, {Reply(E("supported", Id("paperdetectable")))}, {{65, 1u << 8}}, 22},
      {"the same id outside supported only becomes current", {},
       {Reply(E("reportenum", Id("paperdetectable")))}, {}, 22},
      {"an id inside an element inside supported is not supported", {},
       {Reply(E("supported", E("reportenum", Id("paperdetectable"))))}, {}, 22},
      {"paper sources", {},
       {Reply(E("reportenum", Id("papersource") + Value("adf") + Value("flatbed") + Value("elevator250flatbed")))},
       {{20, 1u << 0 | 1u << 12 | 1u << 5}}, 564},
      {"faceup of frontside", {}, {Reply(E("reportenum", Id("frontside") + Value("faceup")))}, {{0, 1u << 5}}, 6},
      {"faceup of printer is nothing", {}, {Reply(E("reportenum", Id("printer") + Value("faceup")))}, {}, 9},
      {"a Max model", {}, {Reply(E("string", Id("model") + Value("T6100 Max")))}, {{0, 1}}, 29},
      {"a later model without Max clears bit 0 only", {{0, 1u | 1u << 5}},
       {Reply(E("string", Id("model") + Value("T6100")))}, {{0, 1u << 5}}, 29},
      {"Max is compared with its case", {}, {Reply(E("string", Id("model") + Value("T6100 MAX")))}, {}, 29},
      {"a keyword as model value is no model name", {{0, 1}}, {Reply(E("string", Id("model") + Value("none")))},
       {{0, 1}}, 29},
      {"sheet height", {},
       {Reply(E("reportrange",
                E("range", Id("sheetheight") + E("rangemin", "600") + E("rangemax", "480000") + E("rangestep", "12"))))},
       {{10, 600}, {11, 480000}, {12, 12}}, 16},
      {"the halves of the patch rule count", {{40, 0x0000ABCD}, {41, 0x12340000}},
       {Reply(E("range", Id("sortpatchrulecount") + E("rangemin", "1") + E("rangemax", "10") + E("rangestep", "3")))},
       {{40, 0x0001ABCD}, {41, 0x1234000A}}, 1219},
      {"the flatbed width of the cropping region", {},
       {Reply(E("reportregion", Id("imagecroppingregion") + E("imageoffsetx", "0") + E("rangemax", "999") +
                                    E("imagewidth", "10200") + E("rangemin", "0") + E("rangemax", "14400") +
                                    E("imageheight", "0") + E("rangemax", "777")))},
       {{15, 14400}}, 521},
      {"imagewidth outside the cropping region changes no id", {},
       {Reply(Id("sheetwidth") + E("imagewidth", "1") + E("rangemax", "14652"))}, {{14, 14652}}, 17},
      {"a bit once set stays when a later reply omits it", {{20, 1u << 0}},
       {Reply(E("reportenum", Id("papersource") + Value("flatbed")))}, {{20, 1u << 0 | 1u << 12}}, 564},
      {"an error status does not stop the reading", {},
       {Reply(E("reportenum", Id("papersource") + Value("adf")), "busy")}, {{20, 1u << 0}}, 564},
      {"false of backgroundsidessame clears bit 22", {{16, 1u << 22 | 1u << 3}},
       {Reply(E("reportenum", Id("backgroundsidessame") + Value("false")))}, {{16, 1u << 3}}, 1150},
      {"true of backgroundsidessame sets it", {}, {Reply(E("reportenum", Id("backgroundsidessame") + Value("true")))},
       {{16, 1u << 22}}, 1150},
      {"minimum document protection sets bits 0 and 2", {},
       {Reply(E("reportenum", Id("orvexdocumentprotection") + Value("minimum")))}, {{61, 1u << 0 | 1u << 2}}, 828},
      {"a range text that is no number stores 0", {{10, 5}}, {Reply(Id("sheetheight") + E("rangemin", "many"))},
       {{10, 0}}, 16},
      {"a range of an id without an entry is ignored", {}, {Reply(Id("papersource") + E("rangemax", "5"))}, {}, 564},
      {"the current id carries over to the next reply", {},
       {Reply(E("reportenum", Id("papersource"))), Reply(Value("adf"))}, {{20, 1u << 0}}, 564},
      {"a reply that does not parse keeps what was read before the fault", {{20, 1u << 12}},
       {Reply(Id("papersource") + Value("adf")) + "<value>elevator100<"}, {{20, 1u << 0 | 1u << 12}}, 564},
      {"sorting elements", {}, {Reply("<sortsize/>" + E("sortbarcode", ""))}, {{39, 1u << 8 | 1u << 10}}, -1},
      {"the document element itself is no element", {}, {"<sortsize></sortsize>"}, {}, -1},
      {"a value before any id", {}, {Reply(Value("adf"))}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(Record(), 0, 68 * sizeof(uint32_t));
    for (const auto& [word, value] : c.before) Record()[word] = value;
    CWmqQuerySupportHandler handler(driver_.get());
    for (const std::string& reply : c.replies) handler.ParseString(reply.c_str());
    ExpectRecord(RecordOf(c.after));
    EXPECT_EQ(handler.GetCurrentId(), c.currentId);
  }
}

TEST_F(CapabilityTest, AnswersAndName) {
  CWmqQuerySupportHandler handler(driver_.get());
  EXPECT_STREQ(handler.GetName(), "CWmqQuerySupportHandler");
  handler.ParseString(Reply(Id("papersource") + Value("adf"), "busy").c_str());
  EXPECT_EQ(handler.GetStatus(), 256) << "the status of the reply";
  EXPECT_EQ(handler.OnElementEnd("value"), sdk::kSAXContinue);
  EXPECT_EQ(handler.OnElementEnd("status"), sdk::kSAXContinue) << "even the status element goes on";
  // Without a driver the handler reads and stores nothing.
  CWmqQuerySupportHandler alone(nullptr);
  alone.ParseString(Reply(E("supported", Id("stamp"))).c_str());
  EXPECT_EQ(alone.GetCurrentId(), 1100);
}

// --- The vocabulary file --------------------------------------------------------------

struct FileEntry {
  int line;
  std::string kind, id, keyword;
  int word;
  std::string place;
};

std::string TextOf(const std::string& cell) { return cell.substr(0, cell.find('=')); }

std::vector<FileEntry> ReadVocabulary() {
  std::vector<FileEntry> entries;
  std::ifstream in(DRVCORE_CAPABILITIES);
  EXPECT_TRUE(in) << DRVCORE_CAPABILITIES;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    FileEntry e{number, {}, {}, {}, 0, {}};
    if (!(fields >> e.kind) || e.kind[0] == '#') continue;
    fields >> e.id >> e.keyword >> e.word >> e.place;
    e.id = TextOf(e.id);
    e.keyword = TextOf(e.keyword);
    entries.push_back(e);
  }
  return entries;
}

// For every entry, a small reply that names its pair sets exactly what the
// entry names: its bit (all bits of its pair), or its word or half word.
TEST_F(CapabilityTest, EveryEntryOfTheVocabulary) {
  const std::vector<FileEntry> entries = ReadVocabulary();
  // The bits of each value pair (one pair may set more than one bit).
  std::map<std::string, uint32_t> pairBits;
  for (const FileEntry& e : entries)
    if (e.kind == "value" || e.kind == "clear") pairBits[e.id + " " + e.keyword] |= 1u << std::stoi(e.place);

  std::map<int, std::set<std::string>> perWord;
  size_t tableEntries = 0;
  for (const FileEntry& e : entries) {
    if (e.kind == "other") continue;
    SCOPED_TRACE("line " + std::to_string(e.line) + ": " + e.kind + " " + e.id + " " + e.keyword);
    perWord[e.word].insert(e.kind + " " + e.id + " " + e.keyword);
    std::string body;
    uint32_t fill = 0;
    std::array<uint32_t, 68> expected{};
    if (e.kind == "value" || e.kind == "clear") {
      body = E("reportenum", Id(e.id) + Value(e.keyword));
      const uint32_t bits = pairBits[e.id + " " + e.keyword];
      fill = e.kind == "clear" ? 0xFFFFFFFFu : 0;
      expected = RecordOf({{e.word, e.kind == "clear" ? ~bits : bits}}, fill);
    } else if (e.kind == "supported") {
      body = E("supported", Id(e.id));
      expected = RecordOf({{e.word, 1u << std::stoi(e.place)}});
    } else if (e.kind == "element") {
      body = "<" + e.id + "/>";
      expected = RecordOf({{e.word, 1u << std::stoi(e.place)}});
    } else {
      ASSERT_EQ(e.kind, "range");
      fill = 0xA5A5A5A5u;
      const uint32_t number = e.place == "word" ? 0x12345u : 0x1234u;
      body = Id(e.id) + E(e.keyword, std::to_string(number));
      const uint32_t stored = e.place == "word" ? number : e.place == "high" ? 0x1234A5A5u : 0xA5A51234u;
      expected = RecordOf({{e.word, stored}}, fill);
    }
    ++tableEntries;
    for (uint32_t& w : std::span(Record(), 68)) w = fill;
    CWmqQuerySupportHandler handler(driver_.get());
    handler.ParseString(Reply(body).c_str());
    ExpectRecord(expected);
  }
  EXPECT_EQ(tableEntries, 257u);
  // Two lines of one pair (the two bits of minimum document protection)
  // make one table entry.
  EXPECT_EQ(CapabilityEntryCount(), 256u);

  // The number of entries of each word, counted in the table of the record.
  const std::map<int, size_t> counts = {
      {0, 14},  {1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {6, 1},  {7, 1},  {8, 1},  {9, 13}, {10, 1},
      {11, 1},  {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 33}, {17, 25}, {18, 1}, {19, 1}, {20, 20}, {32, 16},
      {33, 2},  {34, 1}, {35, 1}, {36, 6}, {37, 1}, {38, 1}, {39, 11}, {40, 1}, {41, 1}, {42, 1}, {43, 1},
      {44, 1},  {45, 1}, {46, 1}, {47, 1}, {54, 9}, {61, 30}, {62, 1}, {63, 1}, {64, 1}, {65, 27}, {66, 18},
      {67, 1}};
  std::map<int, size_t> found;
  for (const auto& [word, names] : perWord) found[word] = names.size();
  EXPECT_EQ(found, counts);
}

// The names of the code come from the same file.
TEST(CapabilityNames, NamedBits) {
  struct Case {
    SDKCapBitC cap;
    int word, bit;
  } cases[] = {{SDKCap::kPaperSourceFlatbed, 20, 12}, {SDKCap::kSortBarcode, 39, 10}, {SDKCap::kStamp, 65, 28},
               {SDKCap::kSession, 65, 24},           {SDKCap::kStapleDetection, 66, 21}, {SDKCap::kCameraTypeRear, 0, 3},
               {SDKCap::kStampCount, 67, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.cap.word, c.word);
    EXPECT_EQ(c.cap.bit, c.bit);
  }
  EXPECT_EQ(SDKCap::kSplitDocumentLengthMinWord, 34u);
}

// --- The simulated scanner -------------------------------------------------------------

// The session-begin reply of the default model (t6100.model) read into an
// empty record.
TEST_F(CapabilityTest, SessionBeginOfTheSimulatedScanner) {
  scannertest::installScanner("t6100", "driver", "sheets = 2\n");
  ASSERT_TRUE(driver_->GetLink().Load("t6100", "driver.dll", "DriverEntry"));
  ASSERT_EQ(Thrown([&] {
              CmdInterfaceOpen open;
              std::memcpy(open.Place_callername(), "qorb", 5);
              driver_->Send(open, EXEC_CMD_INTERFACEOPEN);
              CmdSessionBegin begin;
              begin.Set_e_language(252);
              begin.Set_e_ui(391);
              begin.Set_b_compressionallowed(1);
              driver_->Send(begin, EXEC_CMD_SESSIONBEGIN);
            }),
            0);
  CWmqQuerySupportHandler handler(driver_.get());
  handler.ParseString(driver_->GetReply());
  EXPECT_TRUE(handler.IsSuccess());

  auto bits = [](std::initializer_list<int> list) {
    uint32_t word = 0;
    for (int b : list) word |= 1u << b;
    return word;
  };
  // What the model description lists, word by word.
  const Words promised = {
      // cameratype front rear; diagcleanmode; facedown faceup; bw gray_8
      // rgb_24; printer none; the model T6100 has no "Max".
      {0, bits({2, 3, 4, 5, 6, 7, 8, 9, 10})},
      // resolutionxoptical 600_dpi (no printer fonts).
      {9, bits({12})},
      {10, 600},
      {11, 480000},
      {12, 12},
      {13, 600},
      {14, 14652},
      // papersource adf; edgefill white black automatic automaticwithtear;
      // holefillenabled true; patchtogglemode none sameside bothsides.
      {20, bits({0, 13, 14, 15, 16, 17, 18, 19, 20})},
      // The edge-fill ranges are the session begin's own: not stored here.
      {21, 0},
      {22, 0},
      {31, 0},
      // colorbalancemode automaticbasic automatic; colorbrightnessmode
      // automaticbasic; splitdocumentcount none intotwoimages;
      // splitdocumentlengthmode between.
      {32, bits({16, 17, 18, 28, 29, 31})},
      {33, bits({0, 1})},
      {37, 1},
      {38, 16},
      // barcodesearchmode horizontal vertical horizontalandvertical;
      // elements sortmultifeed sortsize.
      {39, bits({0, 1, 2, 7, 8})},
      // The time-out ranges are the session begin's own too.
      {48, 0},
      {53, 0},
      {63, static_cast<uint32_t>(-2)},
      {64, 2},
      // supported barcodetype ecdoenum ecdoincludenondropped paperdetectable
      // patchenabled; patchtypeaction none endjob; indexingformat singlepage.
      {65, bits({4, 6, 7, 8, 14, 3, 0, 12})},
      // supported preview textenhancement snaptosize.
      {66, bits({0, 3, 8})},
  };
  for (const auto& [word, value] : promised) EXPECT_EQ(Record()[word], value) << "word " << word;
  EXPECT_TRUE(driver_->HasCapability(SDKCap::kSortSize));
  EXPECT_FALSE(driver_->HasCapability(SDKCap::kPaperSourceFlatbed));
}

}  // namespace
