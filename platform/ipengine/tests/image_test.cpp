// Images: the holder over a caller's page, the output image's page and its
// source module pumped into bridgeto, the refusals of a run, and the test
// settings as a caller's tests see them.
#include <thread>

#include "engine_fixture.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem2.h"

namespace {

using namespace ipetest;

// The fixture's TearDown calls testReset even when an ASSERT ends a test early, so forced
// failures, given results and kept pipelines don't leak into the next test.
class Images : public Engine {};

intptr_t addr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// The page rendered upright as 8-bit gray.
std::vector<uint8_t> grayOf(int32_t page, int32_t width, int32_t length) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * length);
  const RECT all{0, 0, width, length};
  // The render answers the number of lines it made, so the expected value is the page's upright
  // length. A turned page must be asked for with its width and length already exchanged.
  EXPECT_EQ(VyxpRender(page, 0, 0x8000, &all, out.data(), width, 0, 0x7000000), length);
  return out;
}

int32_t tag(int32_t page, int32_t t) {
  // Starts at -1 and the get's own result is ignored, so a get that writes nothing shows up as -1
  // in the caller's comparison.
  int32_t v = -1;
  VyxpPageGet(page, t, &v);
  return v;
}

struct PageCase {
  const char* name;
  int32_t bits, samples, photometric, orientation;
};

// Each case goes through a run that should leave the pixels alone, then its output is read in two
// ways: as data pumped from the source module into a new page, and as the page handle the image
// itself holds. The first shows what a consumer receives, the second which tags survive and who
// owns the page.
TEST_F(Images, AnOutputImageSourceModulePumpedIntoBridgetoGivesItsPage) {
  const PageCase cases[] = {{"1-bit", 1, 1, 0, 1}, {"8-bit gray", 8, 1, 1, 1}, {"8-bit turned", 8, 1, 0, 6},
                            {"RGB", 8, 3, 2, 1}};
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A 37 x 23 page of a pattern, stored as the case says.
    const int32_t w = 37, h = 23;
    // Bytes in a stored line: one-bit lines are padded to whole bytes, (37 + 7) / 8 = 5, while
    // gray takes 37 and RGB 37 * 3 = 111. The width of 37 leaves the last one-bit byte partly
    // filled.
    const int32_t line = c.bits == 1 ? (w + 7) / 8 : w * c.samples;
    std::vector<uint8_t> data(static_cast<size_t>(line) * h);
    // i * 37 alone would repeat every 256 bytes; i / 7 shifts it, so lost or exchanged lines are
    // likely to show. For i = 7 the sum is 259 + 1 = 260, stored as 4.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + i / 7);
    int32_t page = 0;
    ASSERT_EQ(VyxpPageNew(&page), 0);
    // The two resolutions differ so that an exchange of axes can be seen, and 5413 carries a value
    // the test looks for again in the output page.
    const int32_t tags[][2] = {{256, w}, {257, h}, {258, c.bits}, {277, c.samples}, {262, c.photometric},
                               {259, 1}, {274, c.orientation}, {282, VyxpRational(200, 1, 1)},
                               {283, VyxpRational(300, 1, 1)}, {5413, 77}};
    for (const auto& t : tags) ASSERT_EQ(VyxpPageSet(page, t[0], t[1]), 0);
    ASSERT_EQ(VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size())), 0);
    ASSERT_EQ(VyxpPageEnd(page), 0);
    const bool turned = c.orientation == 6;
    // With orientation 6 the stored lines are columns of the upright page, so 37 x 23 as stored
    // becomes 23 wide and 37 high.
    const int32_t uw = turned ? h : w, uh = turned ? w : h;

    ComPtr<IIPImage> output;
    const auto results = runText(c.bits == 1 ? "Dilation Passes=0\n" : "Deskew Enable=0\n", page, &output);
    ASSERT_TRUE(output);
    EXPECT_TRUE(results.empty());
    // A second reference to the same output image; the page can only go once both this and output
    // are released.
    ComPtr<IIPImage> same;
    EXPECT_EQ(output->QueryInterface(IID_IIPImage, same.outVoid()), S_OK);

    // Looking through the output image's source module: a new page, the
    // input's pixels upright, its other tags kept.
    VyxModuleStruct source{};
    ASSERT_EQ(output->get_Source(&source), S_OK);
    int32_t copy = 0;
    ASSERT_EQ(VyxpPageNew(&copy), 0);
    // The bridge has to be started on the new page before the source is linked to it, because
    // pumping sends the data straight on to the next module.
    VyxModuleStruct bridge{};
    ASSERT_EQ(VyxdLoadModule(nullptr, "BRIDGETO", &bridge, 0), 0);
    ASSERT_EQ(VyxdStartModule(&bridge, 0, copy), 0);
    EXPECT_EQ(source.entry(source.value, VYX_DRV_SETNEXT, addr(&bridge), 0), 0);
    std::vector<uint8_t> buffer(8192);
    EXPECT_EQ(VyxdPump(&source, buffer.data(), 8192), 0);
    // Unlinked before either module is closed, so that the source doesn't hold the address of a
    // closed bridge.
    EXPECT_EQ(source.entry(source.value, VYX_DRV_SETNEXT, 0, 0), 0);
    EXPECT_EQ(VyxdCloseModule(&source), 0);
    EXPECT_EQ(VyxdCloseModule(&bridge), 0);

    EXPECT_EQ(tag(copy, 256), uw);
    EXPECT_EQ(tag(copy, 257), uh);
    EXPECT_EQ(tag(copy, 258), c.bits);
    EXPECT_EQ(tag(copy, 277), c.samples);
    // Compares rendered pixels, not stored bytes: in the turned case the input is stored 37 wide
    // and the copy 23 wide, and only the upright pictures can match.
    EXPECT_EQ(grayOf(copy, uw, uh), grayOf(page, uw, uh));
    EXPECT_EQ(VyxpPageFree(copy), 0);
    // Read as page memory holds it, the output page has the input's tags.
    VyxModuleStruct second{};
    ASSERT_EQ(output->get_Source(&second), S_OK);
    int32_t outPage = -1;
    EXPECT_EQ(second.entry(second.value, VYX_TAG_GET_LONG, VyxTagParam(1406), addr(&outPage)), 0);
    EXPECT_EQ(VyxdCloseModule(&second), 0);
    ASSERT_GT(outPage, 0);
    EXPECT_EQ(tag(outPage, 5413), 77);
    EXPECT_EQ(tag(outPage, 259), 1);
    EXPECT_EQ(tag(outPage, turned ? 283 : 282), VyxpRational(200, 1, 1));  // turned: the axes change places
    // Releasing the image frees its page; the input page stays.
    same.reset();
    output.reset();
    // runText has already let go of its pipeline and holder, so the image held the last claim on
    // this page. The handle is passed by value before the call could overwrite outPage.
    EXPECT_EQ(VyxpPageGet(outPage, 256, &outPage), VYXP_ERR_HANDLE);
    EXPECT_EQ(tag(page, 256), w);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST_F(Images, RunsRefuseAMissingPage) {
  Picture pic(40, 30);
  const int32_t gray = makePage(pic, 8, 200);
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  ComPtr<IIPImageHolder> holder(create<IIPImageHolder>(CLSID_IPImageHolder, IID_IIPImageHolder));
  ComPtr<IIPImage> input, output;
  // input is another interface of the holder itself, so each later Attach changes what the same
  // input pointer offers to Run.
  ASSERT_EQ(holder->QueryInterface(IID_IIPImage, input.outVoid()), S_OK);
  EXPECT_EQ(pipeline->Run(input.get(), output.out()), E_INVALIDARG);  // nothing attached
  EXPECT_EQ(holder->Attach(0), E_INVALIDARG);
  EXPECT_EQ(holder->Attach(123456), E_INVALIDARG);
  EXPECT_EQ(pipeline->Run(nullptr, output.out()), E_POINTER);
  ASSERT_EQ(holder->Attach(gray), S_OK);
  ASSERT_EQ(load(pipeline.get(), "Barcode\nPatchcode\nSkeleton\n"), S_OK);
  ASSERT_EQ(pipeline->Run(input.get(), output.out()), S_OK);
  EXPECT_TRUE(readResults(output.get()).empty());  // a page without codes
  // The caller owns the page and frees it while the holder is still attached to it; nothing may
  // run until the next Attach replaces it.
  EXPECT_EQ(VyxpPageFree(gray), 0);
  // A page of rtpagemem2, as the image-processing manager makes it.
  int32_t named = 0;
  ASSERT_EQ(VyxmPageNew(&named), 0);
  // Sets fewer tags than makePage does (no 259, 282 or 283), and the run must still succeed. A
  // line of 16 one-bit pixels takes 2 bytes, so the 2 lines need exactly the 4 bytes stored below.
  for (const auto& t : {std::pair{256, 16}, {257, 2}, {258, 1}, {277, 1}, {262, 0}})
    ASSERT_EQ(VyxmPageSet(named, t.first, t.second), 0);
  const uint8_t bits[4] = {0xF0, 0x0F, 0x00, 0xFF};
  ASSERT_EQ(VyxmPageStoreHuge(named, bits, 4), 0);
  ASSERT_EQ(VyxmPageEnd(named), 0);
  ASSERT_EQ(holder->Attach(named), S_OK);
  ASSERT_EQ(load(pipeline.get(), "Skeleton\n"), S_OK);
  ASSERT_EQ(pipeline->Run(input.get(), output.out()), S_OK);
  EXPECT_EQ(VyxmPageFree(named), 0);
}

TEST_F(Images, TestSettingsAnswerResultsFailCallsAndKeepThePipelinesRun) {
  Picture pic(40, 30);
  const int32_t page = makePage(pic, 1, 200);
  // Given items, whatever the operations find.
  VARIANT patch, number;
  VariantInit(&patch);
  patch.vt = VT_BSTR;
  patch.bstrVal = SysAllocString(u"T");
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 42;
  ipengine::testResults({{u"Patchcode", patch}, {u"Anything", number}});
  // Frees the string before any run, so the "T" read back below must come from a copy the engine
  // made. number holds a plain integer and needs no clearing, which lets it be used again further
  // down.
  VariantClear(&patch);
  ipengine::testKeepPipelines(true);
  auto results = runText("Barcode Symbologies=4\n", page);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].name, "Patchcode");
  EXPECT_EQ(results[0].text, "T");
  EXPECT_EQ(results[1].name, "Anything");
  // Runs on another thread are kept too, in order.
  std::thread([&] {
    // COM is initialised per thread, so the fixture's call doesn't cover this one. A failed ASSERT
    // here leaves only the lambda, not the test. The join that follows fixes the order of the kept
    // texts.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    runText("Skeleton\n", page);
    CoUninitialize();
  }).join();
  EXPECT_EQ(ipengine::testPipelines(), (std::vector<std::string>{"Barcode Symbologies=4\n", "Skeleton\n"}));
  ipengine::testResults({});
  EXPECT_TRUE(runText("Skeleton\n", page).empty());

  // Failing calls.
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  ComPtr<IIPImageHolder> holder(create<IIPImageHolder>(CLSID_IPImageHolder, IID_IIPImageHolder));
  ComPtr<IIPImage> input, output;
  ASSERT_EQ(holder->QueryInterface(IID_IIPImage, input.outVoid()), S_OK);
  ipengine::testFail(ipengine::TestCall::Attach, E_ACCESSDENIED);
  EXPECT_EQ(holder->Attach(page), E_ACCESSDENIED);
  // S_OK as the result lifts the forced failure of that one call; testReset below lifts them
  // without naming a call.
  ipengine::testFail(ipengine::TestCall::Attach, S_OK);
  EXPECT_EQ(holder->Attach(page), S_OK);
  ipengine::testFail(ipengine::TestCall::Load, E_FAIL);
  EXPECT_EQ(load(pipeline.get(), "Skeleton\n"), E_FAIL);
  ipengine::testFail(ipengine::TestCall::Run, E_ABORT);
  EXPECT_EQ(pipeline->Run(input.get(), output.out()), E_ABORT);
  ipengine::testReset();
  // The only Load on this pipeline was made to fail, so it runs here with no operations loaded and
  // still gives an output image for the next checks.
  ASSERT_EQ(pipeline->Run(input.get(), output.out()), S_OK);
  // From here to the next testReset, each step forces a failure just before making the very call
  // it names, so no check relies on an earlier setting still standing.
  ipengine::testFail(ipengine::TestCall::Results, E_OUTOFMEMORY);
  ComPtr<IIPResultList> list;
  EXPECT_EQ(output->get_Results(list.out()), E_OUTOFMEMORY);
  ipengine::testFail(ipengine::TestCall::Source, E_FAIL);
  VyxModuleStruct source{};
  EXPECT_EQ(output->get_Source(&source), E_FAIL);
  // A refused get_Source must leave the struct without an entry, which callers such as outputPage
  // test before using the module.
  EXPECT_EQ(source.entry, nullptr);
  ComPtr<IIPOperation> skeleton(create<IIPOperation>(CLSID_IPSkeleton, IID_IIPSkeleton));
  ipengine::testFail(ipengine::TestCall::Insert, E_UNEXPECTED);
  EXPECT_EQ(pipeline->Insert(skeleton.get(), 1), E_UNEXPECTED);
  ipengine::testFail(ipengine::TestCall::ParameterText, E_FAIL);
  EXPECT_EQ(skeleton->put_ParameterText(nullptr), E_FAIL);
  ComPtr<IIPMorphology> dilation(create<IIPMorphology>(CLSID_IPDilation, IID_IIPDilation));
  ipengine::testFail(ipengine::TestCall::Option, E_FAIL);
  EXPECT_EQ(dilation->put_Passes(2), E_FAIL);
  ipengine::testFail(ipengine::TestCall::Export, E_FAIL);
  BSTR text = nullptr;
  EXPECT_EQ(pipeline->Export(&text), E_FAIL);
  ipengine::testReset();
  ipengine::testResults({{u"Barcode", number}});
  ASSERT_EQ(pipeline->Run(input.get(), output.out()), S_OK);
  ipengine::testFail(ipengine::TestCall::Item, E_FAIL);
  ASSERT_EQ(output->get_Results(list.out()), S_OK);
  LONG count = 0;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  // The forced failure concerns fetching an item only: the list still counts 1.
  EXPECT_EQ(count, 1);
  ComPtr<IIPResultItem> item;
  EXPECT_EQ(list->get_Item(1, item.out()), E_FAIL);
  ipengine::testReset();
  // Items are numbered from 1, so with one item 2 is the first index out of range. The list
  // obtained before the reset goes on answering.
  EXPECT_EQ(list->get_Item(2, item.out()), E_INVALIDARG);
  ASSERT_EQ(list->get_Item(1, item.out()), S_OK);
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(item->get_Value(&v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);
  output.reset();  // the list keeps what it reads
  EXPECT_EQ(list->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

}  // namespace
