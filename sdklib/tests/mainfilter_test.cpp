// The main filter thread on a driver of this program: the filter chain a
// page needs, the state machine of FilterPages run over queues of the test
// (pages through page memory and the bridge, held tags, batch separators,
// its failures) and ForwardPageMemoryPage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/ipmanager.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "sdklib/fixup.h"
#include "modulefolder.h"
#include "testtags.h"
#include "thrfake.h"
#include "win32/com.h"
#include "win32/module.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A driver with the tags that decide the filter chain, all plain tags.
class ChainDriverC : public SDKDriverBaseC {
 public:
  // The tag members enter themselves in m_Tags, which the loops then walk. Rules are bypassed
  // while the tags get their first values, and the ids are read only after each tag is
  // initialised. Orientations and compression start at 1, upright and uncompressed, so a fresh
  // driver needs no filter.
  ChainDriverC()
      : filterEnabled(this, "FilterEnabled", 5409),
        barcodeEnabled(this, "BarcodeEnabled", 0),
        deskew(this, "Deskew", 0),
        scanOrientation(this, "ScanOrientation", 275),
        dataOrientation(this, "DataOrientation", 276),
        compression(this, "Compression", 259) {
    m_bBypassRules = 1;
    for (SDKTagEntryC& e : m_Tags) e.tag->Initialize();
    for (SDKTagEntryC& e : m_Tags) e.id = e.tag->GetTagId();
    for (SDKTagBaseC* t : {&scanOrientation, &dataOrientation, &compression}) t->SetLong(0, 1);
    m_bBypassRules = 0;
    m_pIPManager = new CIPManager(this);
  }
  // The bypass lasts for this one call, so a test can set a value without the tag's rules stepping
  // in.
  void Store(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(this);
    tag.SetLong(0, value);
  }
  std::string Chain() {
    char chain[64];
    // Filled with a visible letter so that a buffer left untouched does not pass for an empty
    // chain.
    std::memset(chain, 'x', sizeof chain);
    GetFilterChain(chain, sizeof chain);
    return chain;
  }
  // Runs the main filter's body on this thread over the given queues.
  void RunMain(SDKQueueC& input, SDKQueueC& output) {
    // The queues are only borrowed and the pointers are cleared again, so the driver keeps no
    // reference to queues on the test's stack. Everything runs on this thread: the input has to be
    // complete before the call, because nobody can add to it while the filter waits.
    m_pMainGetQ = &input;
    m_pMainPutQ = &output;
    RunFilterPages();
    m_pMainGetQ = nullptr;
    m_pMainPutQ = nullptr;
  }

  SDKTestLongTagC filterEnabled, barcodeEnabled, deskew, scanOrientation, dataOrientation, compression;
};

// What left a queue: a line per message (data joined into one line per run of
// data messages), the data bytes, and the values of the long and rational
// tags seen last.
struct Output {
  std::vector<std::string> lines;
  Bytes data;
  std::map<uint16_t, int32_t> longs;
  std::map<uint16_t, std::pair<int32_t, int32_t>> rats;
  int32_t emptyData = 0;
};

// Empties the queue and deletes each message, so a queue can be collected once. Adjacent data
// messages share one "data" line, because how the bytes are split is not under test; any other
// message between them starts a new line. For a tag sent twice the maps keep the later value.
Output Collect(SDKQueueC& queue) {
  Output out;
  bool inData = false;
  while (!queue.IsEmpty()) {
    // A wait of -1 is harmless here, since the loop has just seen that the queue holds a message.
    SDKMsgC* m = queue.GetBuffer(-1, nullptr, 0);
    const int32_t kind = m->GetType();
    std::string line;
    switch (kind) {
      case SDK_MSG_WINDOW_START: line = "start"; break;
      case SDK_MSG_WINDOW_DONE: line = "done"; break;
      case SDK_MSG_NEXTPAGE: line = "next"; break;
      case SDK_MSG_SCAN_DONE: line = "scan done"; break;
      case SDK_MSG_ERROR: line = "error " + std::to_string(static_cast<SDKMsgErrorC*>(m)->m_lError); break;
      case SDK_MSG_TAG_LONG: {
        auto* t = static_cast<SDKMsgTagLongC*>(m);
        out.longs[t->m_wTag] = static_cast<int32_t>(t->m_lValue);
        line = "long " + std::to_string(t->m_wTag) + "=" + std::to_string(t->m_lValue);
        break;
      }
      case SDK_MSG_TAG_RAT: {
        auto* t = static_cast<SDKMsgTagRatC*>(m);
        out.rats[t->m_wTag] = {t->m_lNum, t->m_lDen};
        line = "rat " + std::to_string(t->m_wTag);
        break;
      }
      case SDK_MSG_TAG_ASCII: line = std::string("ascii ") + static_cast<SDKMsgTagAsciiC*>(m)->GetText(); break;
      case SDK_MSG_DATA: {
        auto* d = static_cast<SDKMsgDataBaseC*>(m);
        out.data.insert(out.data.end(), d->GetData(), d->GetData() + d->m_lLength);
        // Counted apart, because an empty message leaves no trace in the bytes and may be merged
        // into a neighbouring "data" line.
        if (d->m_lLength == 0) out.emptyData++;
        line = "data";
        break;
      }
      default: line = "kind " + std::to_string(kind); break;
    }
    delete m;
    if (line == "data" && inData) continue;
    inData = line == "data";
    out.lines.push_back(line);
  }
  return out;
}

// The bytes must fit the message's 64; the tests pass 4 at a time. The message belongs to whoever
// takes it from the queue.
SDKMsgC* Data(const Bytes& bytes) {
  auto* m = new SDKMsgDataC<64>;
  std::memcpy(m->GetData(), bytes.data(), bytes.size());
  m->m_lLength = static_cast<int32_t>(bytes.size());
  return m;
}

// A 1-bit page of 16 x 4 pixels at 300 dpi, in two data messages.
const Bytes kTop = {0xF0, 0x0F, 0xAA, 0x55}, kBottom = {0x01, 0x80, 0xFF, 0x00};

// The numbers are TIFF tags: one sample of one bit, uncompressed, 16 wide and 4 long, at 300 dpi
// both ways. A row takes 2 bytes and the page 8, which is kTop and kBottom together.
void PutHeader(SDKQueueC& q) {
  q.PutBuffer(new SDKMsgWindowStartC(1), 0);
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{
           {277, 1}, {258, 1}, {262, 0}, {259, 1}, {256, 16}, {257, 4}})
    q.PutBuffer(new SDKMsgTagLongC(tag, value), 0);
  q.PutBuffer(new SDKMsgTagRatC(282, 300, 1), 0);
  q.PutBuffer(new SDKMsgTagRatC(283, 300, 1), 0);
}

// Ends with the window; the message for the next page or the end of the scan is left to the
// caller.
void PutPage(SDKQueueC& q) {
  PutHeader(q);
  q.PutBuffer(Data(kTop), 0);
  q.PutBuffer(Data(kBottom), 0);
  q.PutBuffer(new SDKMsgWindowDoneC, 0);
}

Bytes WholePage() {
  Bytes all = kTop;
  all.insert(all.end(), kBottom.begin(), kBottom.end());
  return all;
}

// The rows show how the steps depend on each other. Group 4 data are unpacked by G4TORUN|RUNTORAS
// before VYXIP, but not when PAGEROTATE comes first. The ",1" after PAGEROTATE appears when the
// data are uncompressed or VYXIP follows. Axis mode 0 drops the rotation, and filter mode 2
// replaces the whole chain, but only if image processing is wanted.
TEST(MainFilterChain, FourStepsAsATable) {
  struct Case {
    const char* what;
    int32_t filterEnabled, deskew, filterMode, axisMode, data, scan, compression;
    const char* chain;
  } cases[] = {
      {"nothing to do", 0, 0, 1, 1, 1, 1, 1, ""},
      {"a turned feed, uncompressed", 0, 0, 1, 1, 2, 1, 1, "PAGEROTATE,1"},
      {"a turned feed, Group 4", 0, 0, 1, 1, 4, 2, 4, "PAGEROTATE"},
      {"a half turn the other way round", 0, 0, 1, 1, 1, 3, 1, "PAGEROTATE,1"},
      {"the scanner turns the page itself (axis mode 0)", 0, 0, 1, 0, 2, 1, 1, ""},
      {"image processing", 1, 0, 1, 1, 1, 1, 1, "VYXIP"},
      {"image processing of Group 4 data", 1, 0, 1, 1, 1, 1, 4, "G4TORUN|RUNTORAS|VYXIP"},
      {"image processing on a turned feed", 0, 1, 1, 1, 2, 1, 4, "PAGEROTATE,1|VYXIP"},
      {"image processing, axis mode 0", 1, 0, 1, 0, 2, 1, 1, "VYXIP"},
      {"image processing, filter mode 2", 1, 0, 2, 1, 2, 1, 1, "fake pipe"},
      {"filter mode 2 without image processing", 0, 0, 2, 1, 1, 1, 1, ""},
  };
  for (const Case& c : cases) {
    // A new driver for each row, so that no tag value carries over from the row before.
    ChainDriverC d;
    d.Store(d.filterEnabled, c.filterEnabled);
    d.Store(d.deskew, c.deskew);
    d.Store(d.dataOrientation, c.data);
    d.Store(d.scanOrientation, c.scan);
    d.Store(d.compression, c.compression);
    d.m_lFilterMode = c.filterMode;
    d.m_lAxisMode = c.axisMode;
    EXPECT_EQ(d.Chain(), c.chain) << c.what;
  }
  // The text is cut to the caller's buffer.
  ChainDriverC d;
  d.Store(d.dataOrientation, 2);
  // Room for five characters and the terminator, so "PAGEROTATE,1" is cut to "PAGER".
  char small[6];
  d.GetFilterChain(small, sizeof small);
  EXPECT_STREQ(small, "PAGER");
}

TEST(MainFilterChain, ImageProcessingTagsFoundByName) {
  ChainDriverC d;
  EXPECT_FALSE(d.IsImageProcessingEnabled());
  for (SDKTestLongTagC* tag : {&d.filterEnabled, &d.barcodeEnabled, &d.deskew}) {
    d.Store(*tag, 1);
    EXPECT_TRUE(d.IsImageProcessingEnabled()) << tag->GetName();
    // Switched off again so that each tag has to turn image processing on by itself.
    d.Store(*tag, 0);
  }
  EXPECT_FALSE(d.IsImageProcessingEnabled());
}

// The selected bar-code types reach the manager without 0 and 8; a driver
// without the list leaves the manager's types as they are.
TEST(MainFilterPages, ReloadBarcodeTypesSkipsZeroAndEight) {
  struct TypesDriverC : ChainDriverC {
    // The base constructor has already run its loops when this tag is added, so the tag is
    // initialised here and the ids are read once more. The length is set before the values, which
    // are stored by index.
    TypesDriverC() : types(this, "BarCodeType", 1692) {
      SDKBypassScopeC bypass(this);
      types.Initialize();
      for (SDKTagEntryC& e : m_Tags) e.id = e.tag->GetTagId();
      types.SetLength(4);
      const int32_t values[] = {3, 8, 0, 12};
      for (int32_t i = 0; i < 4; ++i) types.SetLong(i, values[i]);
    }
    SDKTestLongTagC types;
  };
  TypesDriverC d;
  // A type from before the reload. It must be gone afterwards, which shows that the list is
  // replaced and not extended.
  d.GetIPManager()->AddBarcodeType(99);
  d.ReloadBarcodeTypes();
  CIPManager* ipm = d.GetIPManager();
  ASSERT_EQ(ipm->GetBarcodeTypeCount(), 2);
  EXPECT_EQ(ipm->GetBarcodeTypes()[0], 3);
  EXPECT_EQ(ipm->GetBarcodeTypes()[1], 12);
  ChainDriverC without;
  without.GetIPManager()->AddBarcodeType(99);
  without.ReloadBarcodeTypes();
  EXPECT_EQ(without.GetIPManager()->GetBarcodeTypeCount(), 1);
}

// The pages of a scan through FilterPages: what reaches the output queue.
TEST(MainFilterPages, PagesHeldTagsAndSeparators) {
  struct Case {
    const char* what;
    // A function rather than a list, so that the messages are made only when the case runs; the
    // input queue then takes them over.
    std::vector<SDKMsgC*> (*input)();
    std::vector<std::string> lines;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"a page, its next page and the scan's end; tags outside page memory are held until the page is out",
       [] {
         // Both tags come before the window start. Tag 5000 is expected behind the data, just
         // before the window is done, while text 1735, sent after the window, keeps its place
         // there.
         SDKQueueC q;
         std::vector<SDKMsgC*> v{new SDKMsgTagLongC(1300, 3), new SDKMsgTagLongC(5000, 7)};
         PutPage(q);
         while (!q.IsEmpty()) v.push_back(q.GetBuffer(-1, nullptr, 0));
         v.insert(v.end(), {new SDKMsgTagAsciiC(1735, "after"), new SDKMsgNextPageC, new SDKMsgScanDoneC});
         return v;
       },
       {"start", "data", "long 5000=7", "done", "ascii after", "next", "scan done"},
       WholePage()},
      {"width and length in the data are page memory's own",
       [] {
         SDKQueueC q;
         PutHeader(q);
         q.PutBuffer(Data(kTop), 0);
         // If these were passed on, the maps would hold 999 at the end; the check for 16 and 4
         // below would then fail. Tag 5001 in the same place does come through, after the data.
         q.PutBuffer(new SDKMsgTagLongC(256, 999), 0);
         q.PutBuffer(new SDKMsgTagLongC(257, 999), 0);
         q.PutBuffer(new SDKMsgTagLongC(5001, 1), 0);
         q.PutBuffer(Data(kBottom), 0);
         q.PutBuffer(new SDKMsgWindowDoneC, 0);
         q.PutBuffer(new SDKMsgScanDoneC, 0);
         std::vector<SDKMsgC*> v;
         while (!q.IsEmpty()) v.push_back(q.GetBuffer(-1, nullptr, 0));
         return v;
       },
       {"start", "data", "long 5001=1", "done", "scan done"},
       WholePage()},
      {"a batch separator before any data",
       [] {
         SDKQueueC q;
         PutHeader(q);
         q.PutBuffer(new SDKMsgTagLongC(5000, 7), 0);
         // Sent as 0 but expected as 1: the filter reports the separator in this tag itself, just
         // before the error. The window gets no "done" although the input has one, and the page
         // after it passes as usual.
         q.PutBuffer(new SDKMsgTagLongC(1448, 0), 0);
         q.PutBuffer(new SDKMsgErrorC(VYX_ERR_BATCHSEP), 0);
         q.PutBuffer(new SDKMsgWindowDoneC, 0);
         PutPage(q);
         q.PutBuffer(new SDKMsgScanDoneC, 0);
         std::vector<SDKMsgC*> v;
         while (!q.IsEmpty()) v.push_back(q.GetBuffer(-1, nullptr, 0));
         return v;
       },
       {"start", "long 5000=7", "long 1448=1", "error -4464", "start", "data", "done", "scan done"},
       WholePage()},
      {"a batch separator after data",
       [] {
         SDKQueueC q;
         PutHeader(q);
         // These bytes had reached the filter but are not passed on. The output has an empty data
         // message in their place, then the held tag, the separator's tag and its error.
         q.PutBuffer(Data(kTop), 0);
         q.PutBuffer(new SDKMsgTagLongC(5000, 7), 0);
         q.PutBuffer(new SDKMsgErrorC(VYX_ERR_BATCHSEP), 0);
         q.PutBuffer(new SDKMsgScanDoneC, 0);
         std::vector<SDKMsgC*> v;
         while (!q.IsEmpty()) v.push_back(q.GetBuffer(-1, nullptr, 0));
         return v;
       },
       {"start", "long 30785=0", "data", "long 5000=7", "long 1448=1", "error -4464", "scan done"},
       {}},
      {"an error in the data ends the scan with it",
       [] {
         SDKQueueC q;
         PutHeader(q);
         q.PutBuffer(Data(kTop), 0);
         // The header and the bytes before the error are dropped, so the error is all that comes
         // out. The input has no scan end after it, so the filter must not go on reading.
         q.PutBuffer(new SDKMsgErrorC(VYX_ERR_PAPERJAM), 0);
         std::vector<SDKMsgC*> v;
         while (!q.IsEmpty()) v.push_back(q.GetBuffer(-1, nullptr, 0));
         return v;
       },
       {"error " + std::to_string(VYX_ERR_PAPERJAM)},
       {}},
      {"a window done before any window start is unexpected",
       [] { return std::vector<SDKMsgC*>{new SDKMsgWindowDoneC, new SDKMsgScanDoneC}; },
       {"error -4433"},
       {}},
      {"a second window start among the tags is unexpected; the rest of the scan is dropped",
       [] {
         SDKQueueC q;
         PutHeader(q);
         q.PutBuffer(new SDKMsgWindowStartC(1), 0);
         // A complete page that must not come out: after the unexpected message the filter reads
         // on to the scan's end and discards what it finds.
         PutPage(q);
         q.PutBuffer(new SDKMsgScanDoneC, 0);
         std::vector<SDKMsgC*> v;
         while (!q.IsEmpty()) v.push_back(q.GetBuffer(-1, nullptr, 0));
         return v;
       },
       {"error -4433"},
       {}},
  };
  for (const Case& c : cases) {
    // Driver and queues are new for each case, since an error in one could leave state behind for
    // the next.
    ChainDriverC d;
    SDKQueueC input, output;
    for (SDKMsgC* m : c.input()) input.PutBuffer(m, 0);
    d.RunMain(input, output);
    EXPECT_TRUE(input.IsEmpty()) << c.what << ": the scan is read to its end";
    EXPECT_FALSE(d.m_bMainRunning);
    Output out = Collect(output);
    // The bridge announces the page's format after the window start; only
    // the tags of the test are compared.
    std::vector<std::string> lines;
    // Keeps the long tags whose number starts with 5, and also 1448 and 30785. So "long 5000=7"
    // stays, while "long 256=16" and tag 1300 of the first case fall out; a new tag for these
    // cases needs a number that passes here.
    for (const std::string& l : out.lines)
      if (l.rfind("rat ", 0) != 0 && (l.rfind("long ", 0) != 0 || l.rfind("long 5", 0) == 0 ||
                                      l.rfind("long 1448", 0) == 0 || l.rfind("long 30785", 0) == 0))
        lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(out.data, c.data) << c.what;
    // Without page bytes there is no page whose format could be compared.
    if (c.data.empty()) continue;
    // The page comes back with its format and resolution as scanned.
    for (auto [tag, value] : std::map<uint16_t, int32_t>{{256, 16}, {257, 4}, {258, 1}, {277, 1}, {262, 0}})
      EXPECT_EQ(out.longs[tag], value) << c.what << " tag " << tag;
    EXPECT_EQ(out.rats[282], std::make_pair(300, 1)) << c.what;
    EXPECT_EQ(out.rats[283], std::make_pair(300, 1)) << c.what;
  }
}

// The table above joins data messages into one line, so the count is checked here: one empty
// message, and none of the four bytes that were read before the separator.
TEST(MainFilterPages, SeparatorAfterDataSendsOneEmptyDataMessage) {
  ChainDriverC d;
  SDKQueueC input, output;
  PutHeader(input);
  input.PutBuffer(Data(kTop), 0);
  input.PutBuffer(new SDKMsgErrorC(VYX_ERR_BATCHSEP), 0);
  input.PutBuffer(new SDKMsgScanDoneC, 0);
  d.RunMain(input, output);
  const Output out = Collect(output);
  EXPECT_EQ(out.emptyData, 1);
  EXPECT_TRUE(out.data.empty());
}

// The ways the main filter ends early: the application receives the
// failure's code, and the rest of the scan is read off the input so that the
// scan thread is never left waiting.
TEST(MainFilterPages, FailuresEndWithTheirError) {
  {
    ChainDriverC d;
    // With the reduced engine there is no page memory, and the filter gives up with the same code
    // as for an unexpected message.
    d.GetIPManager()->SetReducedEngine(true);
    SDKQueueC input, output;
    PutPage(input);
    input.PutBuffer(new SDKMsgScanDoneC, 0);
    d.RunMain(input, output);
    EXPECT_EQ(Collect(output).lines, std::vector<std::string>{"error -4433"}) << "no page memory";
    EXPECT_TRUE(input.IsEmpty());
  }
  {
    ChainDriverC d;
    SDKQueueC input, output;
    PutPage(input);
    input.PutBuffer(new SDKMsgScanDoneC, 0);
    VyxpTestFailNext(10, VYXP_ERR_MEMORY);
    d.RunMain(input, output);
    // The failure is set for the whole process, so it is cleared before anything else can run into
    // it.
    VyxpTestFailNext(0, 0);
    EXPECT_EQ(Collect(output).lines, std::vector<std::string>{"error " + std::to_string(VYXP_ERR_MEMORY)})
        << "a page that cannot be created";
    EXPECT_TRUE(input.IsEmpty());
  }
  {
    // Bar codes wanted and the image-processing engine is not there: the
    // detection pipeline cannot be built and the scan ends.
    ChainDriverC d;
    d.Store(d.barcodeEnabled, 1);
    win32::comFailCreation(REGDB_E_CLASSNOTREG);
    SDKQueueC input, output;
    PutPage(input);
    input.PutBuffer(new SDKMsgScanDoneC, 0);
    d.RunMain(input, output);
    // Object creation works again from here on; otherwise later tests would inherit the failure.
    win32::comFailCreation(S_OK);
    EXPECT_EQ(Collect(output).lines, std::vector<std::string>{"error -4614"});
    EXPECT_TRUE(input.IsEmpty());
  }
}

// The module folder without the bridge: the page cannot be read back.
TEST(MainFilterPages, MissingBridgeEndsWithTheLoadError) {
  // Stands before the first load and stays in scope to the end, so that each step below finds the
  // folder without the bridge.
  SDKModuleFolderWithout folder("bridgefrom");
  VyxModuleStruct probe{};
  // The loader is asked directly for its error, so the test compares with that code instead of
  // fixing a number of its own.
  const int32_t loadError = VyxdLoadModule(nullptr, "BRIDGEFROM", &probe, 0);
  ChainDriverC d;
  SDKQueueC input, output;
  PutPage(input);
  input.PutBuffer(new SDKMsgScanDoneC, 0);
  d.RunMain(input, output);
  SDKQueueC forwarded;
  d.GetIPManager()->Control(3);
  ASSERT_EQ(d.GetIPManager()->NewPage(), 0);
  const int32_t forward = d.ForwardPageMemoryPage(d.GetIPManager()->GetPage(), &forwarded);
  d.GetIPManager()->FreePage();
  // A code of 0 or more would mean that the bridge was found after all, and the comparisons below
  // would prove nothing. The check waits until the page is freed, because a failed assertion
  // leaves the test at once.
  ASSERT_LT(loadError, 0);
  EXPECT_EQ(Collect(output).lines, std::vector<std::string>{"error " + std::to_string(loadError)});
  EXPECT_TRUE(input.IsEmpty());
  EXPECT_EQ(forward, loadError);
  EXPECT_TRUE(forwarded.IsEmpty());
}

TEST(MainFilterForward, APageMemoryPageIntoAQueue) {
  ChainDriverC d;
  SDKQueueC queue;
  // Page 0 is refused before anything is put into the queue.
  EXPECT_EQ(d.ForwardPageMemoryPage(0, &queue), VYX_ERR_NOPAGE);
  EXPECT_TRUE(queue.IsEmpty());

  CIPManager& pages = *d.GetIPManager();
  pages.Control(3);
  ASSERT_EQ(pages.NewPage(), 0);
  // The two resolutions differ, 200 and 100, so that a mix-up of the directions would show.
  for (auto [tag, value] : std::vector<std::pair<int32_t, int32_t>>{
           {277, 1}, {258, 1}, {262, 0}, {259, 1}, {256, 16}, {257, 4},
           {282, VyxpRational(200, 1, 1)}, {283, VyxpRational(100, 1, 1)}})
    pages.SetPageTag(tag, value);
  const Bytes all = WholePage();
  ASSERT_GE(pages.StorePageData(all.data(), static_cast<uint32_t>(all.size())), 0);
  ASSERT_EQ(pages.EndPage(), 0);
  EXPECT_EQ(d.ForwardPageMemoryPage(pages.GetPage(), &queue), 0);
  // The page is given back before the queue is read, so the messages must carry their own copy of
  // the bytes.
  pages.FreePage();
  Output out = Collect(queue);
  // Makes sure that stepping four lines back from the end stays inside the list.
  ASSERT_GE(out.lines.size(), 5u);
  // The bridge's reset of adjustments (1894) announces the page's format,
  // then the zone starts.
  EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), "start"), 1);
  // Here the input holds no such messages: the forwarding itself adds the next page and the end of
  // the scan behind the window.
  EXPECT_EQ(std::vector<std::string>(out.lines.end() - 4, out.lines.end()),
            (std::vector<std::string>{"data", "done", "next", "scan done"}));
  EXPECT_EQ(out.data, all);
  EXPECT_EQ(out.longs[256], 16);
  EXPECT_EQ(out.longs[257], 4);
  EXPECT_EQ(out.rats[282], std::make_pair(200, 1));
  EXPECT_EQ(out.rats[283], std::make_pair(100, 1));
}

// Dual thresholding output makes two windows of one scanned grey window; the
// main filter passes both, and the application finishing both gives the
// scanner back the one slot it took.
TEST(MainFilterPages, DualThresholdingOutputReleasesOneScanAheadSlot) {
  ChainDriverC d;
  // Has to outlive the run, because its address travels through the queue as a tag value.
  ThrFixture f;
  // Lifts the byte limit, so that only the count of pages matters here.
  d.m_ScanQ.SetMaxBytes(0xFFFFFFFFu);
  d.m_ScanQ.SetScanAheadPages(2);
  Bytes line(800);
  // Every third sample is dark, at 10 against a later limit of 128. The period of 3 does not
  // divide the 8 bits of a byte, so a shifted or reversed bit order would show.
  for (size_t i = 0; i < line.size(); i++) line[i] = static_cast<unsigned char>(i % 3 == 0 ? 10 : 200);
  auto* grey = new SDKMsgDataC<1024>;
  std::memcpy(grey->GetData(), line.data(), line.size());
  grey->m_lLength = static_cast<int32_t>(line.size());
  for (SDKMsgC* m : std::vector<SDKMsgC*>{
           new SDKMsgWindowStartC(1), new SDKMsgTagLongC(TAG_PRIV_THRESHOLDER, f.Address()),
           new SDKMsgTagLongC(4165, 5), new SDKMsgTagLongC(TAG_PRIV_THRESHOLD_DUAL, 1),
           new SDKMsgTagLongC(TAG_PRIV_THRESHOLD_WINDOW, 0), new SDKMsgTagLongC(TAG_PRIV_THRESHOLD_PHOTOMETRIC, 0),
           new SDKMsgTagLongC(259, 1), new SDKMsgTagLongC(277, 1), new SDKMsgTagLongC(258, 8),
           new SDKMsgTagLongC(262, 0), new SDKMsgTagLongC(256, 800), new SDKMsgTagLongC(257, 1),
           new SDKMsgTagRatC(282, 300, 1), new SDKMsgTagRatC(283, 300, 1), grey, new SDKMsgWindowDoneC,
           new SDKMsgScanDoneC})
    d.m_ScanQ.PutBuffer(m, 0);
  EXPECT_EQ(d.m_ScanQ.GetPagesScannedAhead(), 1);
  SDKQueueC output;
  // The driver's own scan queue is the input, since it is the one that counts the pages scanned
  // ahead.
  d.RunMain(d.m_ScanQ, output);
  const Output out = Collect(output);
  EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), "start"), 2);
  EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), "next"), 1);
  EXPECT_EQ(out.lines.back(), "scan done");
  // The grey page, then its bits (set for the dark samples).
  ASSERT_EQ(out.data.size(), 800u + 100u);
  EXPECT_TRUE(std::equal(line.begin(), line.end(), out.data.begin()));
  // The first sample is the highest bit of its byte: sample 9 is bit 6 of the second byte after
  // the 800 grey ones, and as 9 is a multiple of 3 it is dark and set.
  for (size_t i = 0; i < line.size(); i++)
    ASSERT_EQ((out.data[800 + i / 8] >> (7 - i % 8)) & 1, line[i] < 128 ? 1 : 0) << i;
  // The application finishes each window it took.
  const auto done = std::count(out.lines.begin(), out.lines.end(), "done");
  ASSERT_EQ(done, 2);
  // One window went in and counted 1; the second window made from it raises the count to 2, so
  // that two finished windows bring it back to 0 and not below.
  EXPECT_EQ(d.m_ScanQ.GetPagesScannedAhead(), 2);
  for (int i = 0; i < done; i++) d.m_ScanQ.FinishedWindow();
  EXPECT_EQ(d.m_ScanQ.GetPagesScannedAhead(), 0);
}

}  // namespace

// Outside the unnamed namespace so that the linker can find it by name from other sources. Each
// call makes a new driver, which then belongs to the caller.
SDKDriverBaseC* CreateDriverObject() { return new ChainDriverC; }
