// The image-processing filters on the engine stand-in: names and defaults,
// the setters' refusals, the options each kind sends (read from the engine's
// record of the pipelines run), the findings put as messages, an engine that
// is not installed, a failure at each engine call, and the groups on their
// threads.
#include "sdklib/ipfilters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipfake.h"
#include "testfiles.h"
#include "qorb/rtpagemem.h"
#include "sdklib/driverbase.h"
#include "sdklib/ipobjects.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "win32/com.h"
#include "win32/utf.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// Adds nothing to its base: the fixture holds one by value for the filters to point at, and
// CreateDriverObject at the end of the file allocates another kind of instance, on the heap.
class IPFilterDriverC : public SDKDriverBaseC {};

// A 1-bit page of 64 x 8 pixels, uncompressed, at 300 dpi: a black top row
// and left column.
Bytes StoredPage() {
  // 64 pixels at 1 bit each make 8 bytes a row, and 8 rows make the 64 bytes that the size checks
  // further down expect.
  Bytes data(8 * 8, 0);
  for (int x = 0; x < 8; ++x) data[x] = 0xFF;
  // y * 8 is the first byte of row y and 0x80 its leftmost pixel. The OR matters for row 0, which
  // must stay 0xFF. Set bits are black because the page is sent with photometric value 0.
  for (int y = 0; y < 8; ++y) data[y * 8] |= 0x80;
  return data;
}

// Puts one whole window: start, tags, pixels, done. It does not end the scan, so each caller adds
// its own SDKMsgScanDoneC behind it.
void PutFramePage(SDKQueueC& q) {
  q.PutBuffer(new SDKMsgWindowStartC(1), 0);
  // TIFF tag numbers: one sample per pixel, one bit per sample, white is zero, no compression, 64
  // wide, 8 long. Width and length have to agree with the bytes StoredPage builds.
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{
           {277, 1}, {258, 1}, {262, 0}, {259, 1}, {256, 64}, {257, 8}})
    q.PutBuffer(new SDKMsgTagLongC(tag, value), 0);
  q.PutBuffer(new SDKMsgTagRatC(282, 300, 1), 0);
  q.PutBuffer(new SDKMsgTagRatC(283, 300, 1), 0);
  const Bytes page = StoredPage();
  // The template argument and page.size() are both 64. The copy below checks no bounds, so a
  // different page size means changing both together.
  auto* m = new SDKMsgDataC<64>;
  std::memcpy(m->GetData(), page.data(), page.size());
  // The receiver goes by this length, as Take does when it collects the bytes, so it has to be set
  // before the message is queued.
  m->m_lLength = static_cast<int32_t>(page.size());
  q.PutBuffer(m, 0);
  q.PutBuffer(new SDKMsgWindowDoneC, 0);
}

// What left a filter: one line per message but the data, the bar-code and
// patch-code messages in full; the data bytes; the last long tags.
struct Seen {
  Lines lines;
  Bytes data;
  // Keyed by tag, so a tag sent twice keeps its later value. The image tags are recorded here
  // although they give no line of their own.
  std::map<uint16_t, int32_t> longs;
};

// Drains the queue on the calling thread and deletes each message it takes out. It stops as soon
// as the queue is empty and does not wait for more, so the filter must have finished before this
// is called.
Seen Take(SDKQueueC& q) {
  Seen s;
  while (!q.IsEmpty()) {
    SDKMsgC* m = q.GetBuffer(-1, nullptr, 0);
    std::string line;
    switch (m->GetType()) {
      case SDK_MSG_WINDOW_START: line = "start"; break;
      case SDK_MSG_WINDOW_DONE: line = "done"; break;
      case SDK_MSG_SCAN_DONE: line = "scan done"; break;
      case SDK_MSG_BARDATAREADY: line = "bardata"; break;
      // Errors get a line with their code, so an unexpected one breaks the comparison with the
      // expected lines instead of going unnoticed.
      case SDK_MSG_ERROR: line = "error " + std::to_string(static_cast<SDKMsgErrorC*>(m)->m_lError); break;
      case SDK_MSG_TAG_LONG: {
        auto* t = static_cast<SDKMsgTagLongC*>(m);
        s.longs[t->m_wTag] = static_cast<int32_t>(t->m_lValue);
        // Tags 1730 to 1735 carry the findings and become lines such as 1731=5. Other long tags
        // leave the line empty, so the expected lists need not repeat the image format.
        if (t->m_wTag >= 1730 && t->m_wTag <= 1735)
          line = std::to_string(t->m_wTag) + "=" + std::to_string(t->m_lValue);
        break;
      }
      case SDK_MSG_TAG_ASCII: {
        auto* t = static_cast<SDKMsgTagAsciiC*>(m);
        line = std::to_string(t->m_wTag) + "=\"" + t->GetText() + "\"";
        break;
      }
      case SDK_MSG_DATA: {
        auto* d = static_cast<SDKMsgDataBaseC*>(m);
        // Appended, so a page that arrives in several data messages can still be compared with
        // StoredPage as one block.
        s.data.insert(s.data.end(), d->GetData(), d->GetData() + d->m_lLength);
        line = "data";
        break;
      }
      // Types not named above, the resolution tags among them, leave the line empty and are
      // dropped below.
      default: break;
    }
    delete m;
    // Neighbouring data messages fold into a single "data" line, because how a filter splits its
    // output is not under test. Data after some other line starts a new one.
    if (line.empty() || (line == "data" && !s.lines.empty() && s.lines.back() == "data")) continue;
    s.lines.push_back(line);
  }
  return s;
}

// A filter that notes its page-memory page before and after the engine's
// run: a processed page is a new page.
template <class F>
struct PageProbeC : F {
  using F::F;
  // Stands in for the filter's own DoIP during a run and calls it in between. The page member has
  // to be reached through this, since the base class depends on the template parameter.
  int32_t DoIP() override {
    before = this->m_lPage;
    F::DoIP();
    after = this->m_lPage;
    return 0;
  }
  // Both numbers start at 0, so a filter whose DoIP was never reached counts as not replaced, as
  // does one that had no page before or after the run.
  bool Replaced() const { return before != 0 && after != 0 && before != after; }
  int32_t before = 0, after = 0;
};

// One page through a filter run on this thread; what left it.
Seen RunPage(CBaseFilter& filter) {
  // Both queues are locals and the filter is given their addresses, so a filter needs new queues
  // before it can run again. Everything is queued beforehand and the output is read after
  // RunFilter has returned.
  SDKQueueC in, out;
  PutFramePage(in);
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  filter.SetGetQueue(&in);
  filter.SetPutQueue(&out);
  filter.RunFilter();
  return Take(out);
}

// The engine's settings reset around each test, and its record of the
// pipelines run kept.
class IPFilters : public ::testing::Test {
 protected:
  // Loops that run several filters repeat this call before each run and then expect exactly one
  // pipeline, so it also begins an empty record.
  void SetUp() override { ipengine::testKeepPipelines(true); }
  void TearDown() override {
    // Undoes injected failures and result lists. The COM creation failure is a separate setting,
    // and S_OK lifts it; otherwise the tests after the one with the uninstalled engine could
    // create no engine object.
    ipengine::testReset();
    win32::comFailCreation(S_OK);
  }
  // A member, so it outlives the filters that the test bodies create with its address.
  IPFilterDriverC driver;
};

// What Take reports for a page that passes without findings or errors. The scan's end comes last
// because RunPage queues it behind the page.
const Lines kPlainPage = {"start", "data", "done", "scan done"};

// The kit names the engine's classes and interfaces itself: they are the
// engine's.
TEST_F(IPFilters, TheKitsEngineIdsAreTheEngines) {
  const struct {
    const IPClassC& kit;
    const CLSID& clsid;
    const IID& iid;
  } classes[] = {
      {kIPPipeline, CLSID_IPPipeline, IID_IIPPipeline},
      {kIPImageHolder, CLSID_IPImageHolder, IID_IIPImageHolder},
      {kIPBarcode, CLSID_IPBarcode, IID_IIPBarcode},
      {kIPBarcode1, CLSID_IPBarcode1, IID_IIPBarcode1},
      {kIPBorderRemoval, CLSID_IPBorderRemoval, IID_IIPBorderRemoval},
      {kIPDilation, CLSID_IPDilation, IID_IIPDilation},
      {kIPErosion, CLSID_IPErosion, IID_IIPErosion},
      {kIPHalftoneRemoval, CLSID_IPHalftoneRemoval, IID_IIPHalftoneRemoval},
      {kIPHoleRemoval, CLSID_IPHoleRemoval, IID_IIPHoleRemoval},
      {kIPLineRemoval, CLSID_IPLineRemoval, IID_IIPLineRemoval},
      {kIPNoiseRemoval, CLSID_IPNoiseRemoval, IID_IIPNoiseRemoval},
      {kIPPatchcode, CLSID_IPPatchcode, IID_IIPPatchcode},
      {kIPSkeleton, CLSID_IPSkeleton, IID_IIPSkeleton},
      {kIPSmoothing, CLSID_IPSmoothing, IID_IIPSmoothing},
      {kIPDeskew, CLSID_IPDeskew, IID_IIPDeskew},
      {kIPBlackBorderRemoval, CLSID_IPBlackBorderRemoval, IID_IIPBlackBorderRemoval},
  };
  // COM must be up before IPCreate is called. The matching CoUninitialize comes after the last
  // object has been released, and keeps the initialisation count at the zero other tests expect.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  for (const auto& c : classes) {
    EXPECT_TRUE(c.kit.clsid == c.clsid) << std::hex << c.clsid.Data1;
    EXPECT_TRUE(c.kit.iid == c.iid) << std::hex << c.iid.Data1;
    void* object = nullptr;
    EXPECT_EQ(IPCreate(c.kit, &object), S_OK) << std::hex << c.clsid.Data1;
    // The check above does not stop the test when creation fails, so the pointer may still be null
    // here.
    if (object) static_cast<IUnknown*>(object)->Release();
  }
  // These three interfaces are compared by identifier alone, as they have no row in the class
  // table.
  EXPECT_TRUE(kIIDIPImage == IID_IIPImage);
  EXPECT_TRUE(kIIDIPBarcodeResult == IID_IIPBarcodeResult);
  EXPECT_TRUE(kIIDIPPatchParameters == IID_IIPPatchParameters);
  CoUninitialize();
}

TEST_F(IPFilters, NamesAndGroupsAsTheTraceShowsThem) {
  IPFilterDriverC* d = &driver;
  // Built by a lambda that is called at once, because a braced list would have to copy its
  // elements and unique_ptr cannot be copied.
  const std::vector<std::pair<std::unique_ptr<CBaseFilter>, const char*>> cases = [d] {
    std::vector<std::pair<std::unique_ptr<CBaseFilter>, const char*>> v;
    // The vector takes ownership of the filter or group passed in. The engine filter inside a
    // group is handed to that group and is not deleted here.
    auto add = [&v](CBaseFilter* f, const char* name) { v.emplace_back(f, name); };
    add(new CBinaryBarcodeDetectionV2Filter(d), "CBinaryBarcodeDetectionBaseFilter");
    add(new CBinaryBorderRemovalFilter(d), "CBinaryBorderRemovalFilter");
    add(new CBinaryDilationCustomFilter(d), "CBinaryDilationFilter");
    add(new CBinaryErosionCustomFilter(d), "CBinaryErosionFilter");
    add(new CBinaryHalftoneRemovalFilter(d), "CBinaryHalftoneRemovalFilter");
    add(new CBinaryHoleRemovalFilter(d), "CBinaryHoleRemovalFilter");
    add(new CBinaryLineRemovalCustomFilter(d), "CBinaryLineRemovalFilter");
    add(new CBinaryNoiseRemovalCustomFilter(d), "CBinaryNoiseRemovalFilter");
    add(new CBinaryPatchcodeDetectionFilter(d), "CBinaryPatchcodeDetectionFilter");
    add(new CBinarySkeletonFilter(d), "CBinarySkeletonFilter");
    add(new CBinarySmoothingCustomFilter(d), "CBinarySmoothingFilter");
    // The strings are compared exactly and need not match the class: this one answers with
    // CVyxmFilter, and the Custom classes answer without that word.
    add(new CBinaryDilationFilter(d), "CVyxmFilter");
    add(new CBinaryBarcodeDetectionV2FilterGroup(d, new CBinaryBarcodeDetectionV2Filter(d)),
        "CBinaryBarcodeDetectionV2FilterGroup");
    add(new CBinaryBorderRemovalFilterGroup(d, new CBinaryBorderRemovalFilter(d)), "BinaryBorderRemoval");
    add(new CBinaryDilationFilterGroup(d, new CBinaryDilationCustomFilter(d)), "CBinaryDialationFilterGroup");
    add(new CBinaryErosionFilterGroup(d, new CBinaryErosionCustomFilter(d)), "CBinaryErosionFilterGroup");
    add(new CBinaryHalftoneRemovalFilterGroup(d, new CBinaryHalftoneRemovalFilter(d)), "BinaryHalftoneRemoval");
    add(new CBinaryHoleRemovalFilterGroup(d, new CBinaryHoleRemovalFilter(d)), "BinaryHoleRemoval");
    add(new CBinaryNoiseRemovalFilterGroup(d, new CBinaryNoiseRemovalCustomFilter(d)),
        "CBinaryNoiseRemovalFilterGroup");
    add(new CBinaryPatchcodeDetectionFilterGroup(d, new CBinaryPatchcodeDetectionFilter(d)),
        "BinaryPatchcodeDetection");
    add(new CBinarySkeletonFilterGroup(d, new CBinarySkeletonFilter(d)), "BinarySkeleton");
    add(new CBinarySmoothingFilterGroup(d, new CBinarySmoothingCustomFilter(d)), "CBinarySmoothingFilterGroup");
    return v;
  }();
  for (const auto& [filter, name] : cases) EXPECT_STREQ(filter->GetName(), name);

  // A group: decompression, a 1-bit page, then the engine filter.
  struct Probe : CBinarySkeletonFilterGroup {
    using CBinarySkeletonFilterGroup::CBinarySkeletonFilterGroup;
    // Follows the group's linked list from its head, so the vector has the filters in the order a
    // page passes through them.
    std::vector<CBaseFilter*> Filters() {
      std::vector<CBaseFilter*> v;
      for (CFilterNode* n = m_pHead; n; n = n->m_pNext) v.push_back(n->m_pFilter);
      return v;
    }
  };
  auto* engine = new CBinarySkeletonFilter(d);
  Probe group(d, engine);
  const auto filters = group.Filters();
  // Stops the test on a wrong count, since the indices 0 to 2 are used below.
  ASSERT_EQ(filters.size(), 3u);
  auto* compression = dynamic_cast<CCompressionFilter*>(filters[0]);
  ASSERT_NE(compression, nullptr);
  EXPECT_EQ(compression->GetTarget().fields[FilterImageFormat::kCompression], 1);
  auto* bitonal = dynamic_cast<CVyxmFilter*>(filters[1]);
  ASSERT_NE(bitonal, nullptr);
  EXPECT_STREQ(bitonal->GetName(), "CVyxmFilter");
  const int32_t* t = bitonal->GetTarget().fields;
  EXPECT_EQ(t[FilterImageFormat::kSamplesPerPixel], 1);
  EXPECT_EQ(t[FilterImageFormat::kBitsPerSample], 1);
  EXPECT_EQ(t[FilterImageFormat::kPhotometric], 0);
  // The same pointer, so the group links the very filter it was given and not a copy. Options set
  // on that filter therefore apply inside the group.
  EXPECT_EQ(filters[2], engine);
}

TEST_F(IPFilters, DefaultsAndTheLineRemovalSettersRefusals) {
  CBinaryBarcodeDetectionV2Filter barcode(&driver);
  EXPECT_EQ(barcode.GetOrientation(), 1);
  EXPECT_EQ(barcode.GetReserved(), 0);
  EXPECT_EQ(barcode.GetSymbologies(), ~uint64_t{0});
  EXPECT_EQ(barcode.GetDecodeSymbol(), 1);
  EXPECT_EQ(barcode.GetUseChecksum(), 0);
  EXPECT_EQ(barcode.GetEnhanced(), 0);
  // Bit 32 is set on purpose: a setter or field narrowed to 32 bits would give back 0x104.
  barcode.SetOptions(3, 0, 0x1'0000'0104ull);
  EXPECT_EQ(barcode.GetSymbologies(), 0x1'0000'0104ull);

  CBinaryErosionCustomFilter erosion(&driver);
  EXPECT_EQ(erosion.GetOptions().horizontal, 1);
  EXPECT_EQ(erosion.GetOptions().vertical, 1);
  EXPECT_EQ(erosion.GetOptions().diagonal, 0);
  EXPECT_EQ(erosion.GetOptions().passes, 1);
  CBinarySmoothingCustomFilter smoothing(&driver);
  EXPECT_EQ(smoothing.GetTrimFirst() + smoothing.GetCornerBlack() + smoothing.GetCornerWhite(), 3);

  CBinaryNoiseRemovalCustomFilter noise(&driver);
  EXPECT_EQ(noise.GetWidth().den, 100);
  EXPECT_EQ(noise.GetSeparation().den, 400);
  EXPECT_EQ(noise.GetMaxAreaPercent(), 100);
  noise.SetWidthText("0.02in");
  EXPECT_STREQ(noise.GetWidth().text, "0.02in");
  // 32 characters need 33 bytes with the terminator. The refusal does not keep the earlier
  // "0.02in" but leaves the text empty.
  noise.SetWidthText(std::string(32, '1').c_str());
  EXPECT_STREQ(noise.GetWidth().text, "") << "a text of 32 characters does not fit";

  CBinaryLineRemovalCustomFilter lines(&driver);
  EXPECT_EQ(lines.GetMode(), 6);
  EXPECT_EQ(lines.GetHorizontal().curvature, 33);
  EXPECT_EQ(lines.GetHorizontal().minLength.den, 2);
  EXPECT_EQ(lines.GetVertical().maxGap.den, 100);
  struct Case {
    const char* what;
    int32_t minNum, minDen, gapNum, gapDen, curvature;
    bool accepted;
  } cases[] = {
      {"curvature 99", 1, 4, 1, 50, 99, true},
      {"curvature 100", 1, 4, 1, 50, 100, false},
      {"minimum length 0", 0, 4, 1, 50, 33, false},
      {"minimum length negative through its denominator", 1, -4, 1, 50, 33, false},
      {"gap 0", 1, 4, 0, 50, 33, true},
      {"gap negative", 1, 4, -1, 50, 33, false},
  };
  for (const Case& c : cases) {
    // A new filter for each row, so a refused call can be checked against untouched defaults.
    CBinaryLineRemovalCustomFilter f(&driver);
    EXPECT_EQ(f.SetHorizontal(0, 0, c.minNum, c.minDen, c.gapNum, c.gapDen, c.curvature), c.accepted) << c.what;
    EXPECT_EQ(f.SetVertical(0, 0, c.minNum, c.minDen, c.gapNum, c.gapDen, c.curvature), c.accepted) << c.what;
    // The calls pass enable 0 and denominator 4 where the defaults are 1 and 2, which shows
    // whether anything was stored. With curvature 100 the call returns false and enable stays 1,
    // curvature 33 and the denominator 2: a refusal writes none of these fields, even those that
    // were valid.
    for (const auto* d : {&f.GetHorizontal(), &f.GetVertical()}) {
      EXPECT_EQ(d->enable, c.accepted ? 0 : 1) << c.what;
      EXPECT_EQ(d->curvature, c.accepted ? c.curvature : 33) << c.what;
      EXPECT_EQ(d->minLength.den, c.accepted ? 4 : 2) << c.what;
    }
  }
}

// The pipeline text each kind's options give (the engine's export of the
// pipeline that ran).
TEST_F(IPFilters, EachKindSendsItsOptions) {
  struct Case {
    const char* what;
    std::function<CGenericIPFilter*(SDKDriverBaseC*)> make;
    std::string pipeline;
  };
  // Three flags pack into one number, the first as 1, the second as 2, the third as 4. Dilation
  // with 1, 0, 1 gives 1 + 4 = 5, erosion's defaults 1, 1, 0 give 1 + 2 = 3, and smoothing with 1,
  // 0, 1 gives 5.
  const std::vector<Case> cases = {
      {"dilation 1, 0, 1 sends the direction word 5",
       [](SDKDriverBaseC* d) {
         auto* f = new CBinaryDilationCustomFilter(d);
         f->SetOptions(1, 0, 1, 2);
         return f;
       },
       "Dilation Direction=5 Passes=2\n"},
      {"erosion's defaults", [](SDKDriverBaseC* d) { return new CBinaryErosionCustomFilter(d); },
       "Erosion Direction=3 Passes=1\n"},
      {"smoothing", [](SDKDriverBaseC* d) {
         auto* f = new CBinarySmoothingCustomFilter(d);
         f->SetOptions(1, 0, 1);
         return f;
       },
       "Smoothing Corners=5\n"},
      {"noise: a text as it is, an absent one as num/denin",
       [](SDKDriverBaseC* d) {
         // The width has both a ratio, 1/50, and a text, and the text wins: 0.02in is sent. Height
         // and separation have no text and go out as 3/100in and 1/400in.
         auto* f = new CBinaryNoiseRemovalCustomFilter(d);
         f->SetOptions(SDKRatC(1, 50), SDKRatC(3, 100), SDKRatC(1, 400), 55);
         f->SetWidthText("0.02in");
         return f;
       },
       "NoiseRemoval MaxWidth=0.02in MaxHeight=3/100in MinSeparation=1/400in MaxAreaPercent=55\n"},
      {"line removal without mode bits sends no mode",
       [](SDKDriverBaseC* d) {
         // With mode 0 the Mode field is missing from the exported text altogether, where the
         // default would be 6. The vertical gap of 0/1 is accepted and sent as it stands.
         auto* f = new CBinaryLineRemovalCustomFilter(d);
         f->SetMode(0);
         f->SetHorizontal(1, 0, 1, 4, 1, 50, 10);
         f->SetVertical(0, 1, 1, 2, 0, 1, 10);
         return f;
       },
       "LineRemoval HEnable=1 VEnable=0 HStraightLine=0 VStraightLine=1 HMinLength=1/4in VMinLength=1/2in "
       "HMaxGap=1/50in VMaxGap=0/1in\n"},
      {"line removal's mode bits, one call each", [](SDKDriverBaseC* d) {
         // 9 is the bits 8 and 1, which the export shows joined as Mode=9. Nothing else is set, so
         // the rest of the text shows the defaults.
         auto* f = new CBinaryLineRemovalCustomFilter(d);
         f->SetMode(9);
         return f;
       },
       "LineRemoval Mode=9 HEnable=1 VEnable=1 HStraightLine=1 VStraightLine=1 HMinLength=1/2in VMinLength=1/2in "
       "HMaxGap=1/100in VMaxGap=1/100in\n"},
      {"bar codes", [](SDKDriverBaseC* d) {
         // 0x104 appears in decimal as 260 and the first argument, 3, as the orientation; the
         // second has no field in the export. The last decode option, 1, appears as Mode=2.
         auto* f = new CBinaryBarcodeDetectionV2Filter(d);
         f->SetOptions(3, 0, 0x104);
         f->SetDecodeOptions(0, 1, 1);
         return f;
       },
       "Barcode Symbologies=260 Orientation=3 DecodeSymbol=0 UseChecksum=1 Mode=2\n"},
      {"border removal", [](SDKDriverBaseC* d) { return new CBinaryBorderRemovalFilter(d); }, "BorderRemoval\n"},
      {"halftone removal", [](SDKDriverBaseC* d) { return new CBinaryHalftoneRemovalFilter(d); },
       "HalftoneRemoval\n"},
      {"hole removal", [](SDKDriverBaseC* d) { return new CBinaryHoleRemovalFilter(d); }, "HoleRemoval\n"},
      {"skeleton", [](SDKDriverBaseC* d) { return new CBinarySkeletonFilter(d); }, "Skeleton\n"},
      {"patch codes", [](SDKDriverBaseC* d) { return new CBinaryPatchcodeDetectionFilter(d); }, "Patchcode Types=12346T\n"},
  };
  for (const Case& c : cases) {
    ipengine::testKeepPipelines(true);
    std::unique_ptr<CGenericIPFilter> filter(c.make(&driver));
    const Seen seen = RunPage(*filter);
    // Comparing with a list of one also proves that a single page runs a single pipeline.
    EXPECT_EQ(ipengine::testPipelines(), Lines{c.pipeline}) << c.what;
    EXPECT_EQ(seen.lines, kPlainPage) << c.what;
    // Only the size is compared, as the operations may change pixels but must keep the format of
    // 64 by 8 at one bit.
    EXPECT_EQ(seen.data.size(), 64u) << c.what;
    EXPECT_EQ(win32::comInitCount(), 0u) << c.what << ": COM uninitialised after the run";
  }
}

TEST_F(IPFilters, TheProcessedPageReplacesThePageWithItsTags) {
  // Bar-code detection hands the page on as it is: the new page holds the
  // same pixels.
  PageProbeC<CBinaryBarcodeDetectionV2Filter> filter(&driver);
  const Seen seen = RunPage(filter);
  // The pixels come back equal, so comparing bytes could not tell a new page from the old one; the
  // change of page number does.
  EXPECT_TRUE(filter.Replaced());
  EXPECT_EQ(seen.data, StoredPage());
  // The tags must survive the exchange of pages. A lost one makes at() throw, which fails the
  // test.
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{
           {277, 1}, {258, 1}, {262, 0}, {259, 1}, {256, 64}, {257, 8}})
    EXPECT_EQ(seen.longs.at(tag), value) << tag;
}

TEST_F(IPFilters, FindingsBecomeMessagesBeforeThePage) {
  // A QR Code is given no symbology flag, hence the 0; its messages then start with the text and
  // have no 1730 line.
  const LONG kQr = 0, kCode128 = kBarcodeCode128, kEan13 = kBarcodeEan13;
  struct Case {
    const char* what;
    bool patches;
    // A deep copy is made whenever the case is copied or the vector grows, because ItemsC frees
    // its values in its destructor and two owners of one value would free it twice.
    iptest::ItemsC items;
    Lines lines;
  };
  std::vector<Case> cases;
  cases.push_back({"no findings", false, {}, kPlainPage});
  cases.push_back({"a QR Code: no symbology row, no 1730", false, {}, {}});
  cases.back().items.Barcode(u"Qr text", kQr, 1, 2, 3, 4);
  cases.back().lines = {"start", "1735=\"Qr text\"", "1731=1", "1732=2", "1733=3", "1734=4", "bardata",
                        "data",  "done",             "scan done"};
  cases.push_back({"two bar codes, two series; other items and a patch ignored", false, {}, {}});
  // Code 128 alone gives 1730=15. The last item has the EAN-13 and Code 128 flags together and
  // reports 2, so EAN-13 takes precedence. The item named in lower case is skipped, so the name
  // match is case-sensitive here.
  cases.back()
      .items.Barcode(u"ABC-128", kCode128, 5, 6, 7, 8)
      .Patch(u"2")
      .Barcode(u"x", kCode128, 0, 0, 0, 0, u"barcode")
      .Barcode(u"4006381333931", kEan13 | kCode128, 9, 10, 11, 12);
  cases.back().lines = {"start",   "1730=15", "1735=\"ABC-128\"",       "1731=5",  "1732=6",  "1733=7", "1734=8",
                        "bardata", "1730=2",  "1735=\"4006381333931\"", "1731=9",  "1732=10", "1733=11",
                        "1734=12", "bardata", "data",                   "done",    "scan done"};
  cases.push_back({"patch codes: 2, 3, T, then 4 and t give nothing; PATCHCODE accepted", true, {}, {}});
  // The first character decides: "T-sheet" counts as T, while "4", "t" and the empty text give
  // nothing. Findings keep the order of the items, and patch codes carry no position tags, just
  // 1730 and 1735 before bardata.
  cases.back()
      .items.Patch(u"4")
      .Patch(u"2")
      .Patch(u"t")
      .Patch(u"3", u"PATCHCODE")
      .Patch(u"")
      .Barcode(u"B", kCode128)
      .Patch(u"T-sheet");
  cases.back().lines = {"start",  "1730=9", "1735=\"PATCH2\"", "bardata", "1730=10", "1735=\"PATCH3\"", "bardata",
                        "1730=11", "1735=\"PATCHT\"", "bardata", "data",  "done",    "scan done"};
  for (Case& c : cases) {
    // The engine goes on answering with the last list it was given, so each case hands over its
    // own, the empty one included.
    c.items.Answer();
    std::unique_ptr<CGenericIPFilter> filter;
    if (c.patches)
      filter = std::make_unique<CBinaryPatchcodeDetectionFilter>(&driver);
    else
      filter = std::make_unique<CBinaryBarcodeDetectionV2Filter>(&driver);
    EXPECT_EQ(RunPage(*filter).lines, c.lines) << c.what;
  }
}

TEST_F(IPFilters, AnEngineNotInstalledLeavesThePageWithoutATrace) {
  // Creating any engine object now fails as for an unregistered class. The filter passes the page
  // on silently, unlike a call that fails later, which is traced.
  win32::comFailCreation(REGDB_E_CLASSNOTREG);
  PageProbeC<CBinaryDilationCustomFilter> filter(&driver);
  Seen seen;
  const std::string trace = TraceOf([&] { seen = RunPage(filter); });
  EXPECT_EQ(seen.lines, kPlainPage);
  EXPECT_EQ(seen.data, StoredPage());
  EXPECT_FALSE(filter.Replaced());
  EXPECT_EQ(trace.find("DoIP"), std::string::npos) << trace;
  EXPECT_TRUE(ipengine::testPipelines().empty());
}

// A failure at each engine call: the run ends with its trace line, the page
// goes on as it was before the failing step, findings read before it stay.
TEST_F(IPFilters, AFailureAtEachEngineCall) {
  using C = ipengine::TestCall;
  struct Case {
    const char* what;
    C call;
    bool barcodes;   // the bar-code kind (its option answers are not looked at)
    bool traced;     // "DoIP threw error."
    bool findings;   // the bar-code messages put
    bool processed;  // the engine's page replaced the page
  } cases[] = {
      {"insert", C::Insert, false, true, false, false},
      {"an option", C::Option, false, true, false, false},
      {"a bar-code option, not looked at", C::Option, true, false, true, true},
      {"export", C::Export, false, true, false, false},
      {"attach", C::Attach, false, true, false, false},
      {"load", C::Load, false, true, false, false},
      {"run", C::Run, false, true, false, false},
      {"the result list", C::Results, true, true, false, false},
      {"an item, skipped", C::Item, true, false, false, true},
      {"the source module, after the findings", C::Source, true, true, true, false},
  };
  // The bar-code rows show how far a run got. A failing result list leaves neither findings nor a
  // new page; a failing item loses that finding but the page is still replaced; a failing source
  // module comes after the findings were put, so they stay although the old page goes on.
  for (const Case& c : cases) {
    iptest::ItemsC items;
    items.Barcode(u"ABC", kBarcodeCode39, 1, 2, 3, 4);
    items.Answer();
    ipengine::testFail(c.call, E_FAIL);
    PageProbeC<CBinaryBarcodeDetectionV2Filter> barcode(&driver);
    PageProbeC<CBinaryDilationCustomFilter> dilation(&driver);
    // Both probes exist in each round but one is run. The call through the base reference still
    // reaches the probe's DoIP, and the Replaced check below has to ask that same probe.
    CGenericIPFilter& filter = c.barcodes ? static_cast<CGenericIPFilter&>(barcode) : dilation;
    Seen seen;
    const std::string trace = TraceOf([&] { seen = RunPage(filter); });
    // Lifted straight after the run, so the failure does not carry over into the next row's call.
    ipengine::testFail(c.call, S_OK);
    EXPECT_EQ(trace.find("DoIP threw error.") != std::string::npos, c.traced) << c.what << "\n" << trace;
    Lines expected = kPlainPage;
    if (c.findings)
      expected.insert(expected.begin() + 1, {"1730=3", "1735=\"ABC\"", "1731=1", "1732=2", "1733=3", "1734=4",
                                             "bardata"});
    EXPECT_EQ(seen.lines, expected) << c.what;
    EXPECT_EQ(c.barcodes ? barcode.Replaced() : dilation.Replaced(), c.processed) << c.what;
    if (!c.processed) {
      EXPECT_EQ(seen.data, StoredPage()) << c.what;
    }
    EXPECT_EQ(seen.data.size(), 64u) << c.what;
    EXPECT_EQ(win32::comInitCount(), 0u) << c.what;
  }
}

// The groups on their threads: each takes a page of any format to a 1-bit
// uncompressed page through its engine filter.
TEST_F(IPFilters, EveryGroupProcessesAPageOnItsThreads) {
  IPFilterDriverC* d = &driver;
  // Raw pointers, since the braced list copies its pairs. Each group is deleted at the end of its
  // round, while the queues it was given still exist.
  std::vector<std::pair<CFilterGrouper*, std::string>> groups = {
      {new CBinaryBarcodeDetectionV2FilterGroup(d, new CBinaryBarcodeDetectionV2Filter(d)), "Barcode"},
      {new CBinaryBorderRemovalFilterGroup(d, new CBinaryBorderRemovalFilter(d)), "BorderRemoval"},
      {new CBinaryDilationFilterGroup(d, new CBinaryDilationCustomFilter(d)), "Dilation"},
      {new CBinaryErosionFilterGroup(d, new CBinaryErosionCustomFilter(d)), "Erosion"},
      {new CBinaryHalftoneRemovalFilterGroup(d, new CBinaryHalftoneRemovalFilter(d)), "HalftoneRemoval"},
      {new CBinaryHoleRemovalFilterGroup(d, new CBinaryHoleRemovalFilter(d)), "HoleRemoval"},
      {new CBinaryNoiseRemovalFilterGroup(d, new CBinaryNoiseRemovalCustomFilter(d)), "NoiseRemoval"},
      {new CBinaryPatchcodeDetectionFilterGroup(d, new CBinaryPatchcodeDetectionFilter(d)), "Patchcode"},
      {new CBinarySkeletonFilterGroup(d, new CBinarySkeletonFilter(d)), "Skeleton"},
      {new CBinarySmoothingFilterGroup(d, new CBinarySmoothingCustomFilter(d)), "Smoothing"},
  };
  for (auto& [group, operation] : groups) {
    ipengine::testKeepPipelines(true);
    SDKQueueC in, out;
    PutFramePage(in);
    in.PutBuffer(new SDKMsgScanDoneC, 0);
    group->SetGetQueue(&in);
    group->SetPutQueue(&out);
    group->Start();
    // Take does not wait, so the test relies on Stop returning after the queued page has passed
    // through all the group's threads.
    group->Stop();
    const Seen seen = Take(out);
    EXPECT_EQ(seen.lines, kPlainPage) << operation;
    EXPECT_EQ(seen.data.size(), 64u) << operation;
    const Lines pipelines = ipengine::testPipelines();
    // Stops the test unless there is exactly one entry, because the next check reads the first.
    ASSERT_EQ(pipelines.size(), 1u) << operation;
    // A search from position 0 that must also match there is a prefix test: the operation's name
    // has to open the text, and whatever options follow are ignored.
    EXPECT_EQ(pipelines[0].rfind(operation, 0), 0u) << pipelines[0];
    delete group;
  }
}

}  // namespace

// Defined outside the unnamed namespace so that it can be linked from elsewhere. Each call returns
// a new driver, and nothing here keeps or deletes it.
SDKDriverBaseC* CreateDriverObject() { return new IPFilterDriverC; }
