// Pipelines: insertion and counts, the options the operations keep, the
// pipeline and parameter texts with their round trips and refusals.
#include "engine_fixture.h"

namespace {

using namespace ipetest;

// Adds nothing to Engine beyond a suite name. The tests share a pattern: build a pipeline through
// its interfaces, then compare its exported text, which shows the order of the operations and the
// options they keep.
class Pipelines : public Engine {};

// Wraps a C string as a string VARIANT. The result owns the BSTR, so the caller must pass it to
// VariantClear exactly once after use.
VARIANT text(const char* t) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = bstr(t);
  return v;
}

// Passes the text as a temporary BSTR and frees it whether or not the operation accepts it. The
// operation therefore has to keep its own copy of whatever it needs for a later export.
HRESULT setText(IIPOperation* op, const std::string& parameters) {
  BSTR b = bstr(parameters);
  const HRESULT hr = op->put_ParameterText(b);
  SysFreeString(b);
  return hr;
}

// The interface type and the interface id are given separately and the compiler does not check
// them against each other, so callers must pass a matching pair. The tests put the returned
// pointer straight into a ComPtr.
template <class I>
I* operation(REFCLSID clsid, REFIID iid) {
  return create<I>(clsid, iid);
}

// Positions count from 1, and count + 1 appends. The accepted calls build Skeleton; then Skeleton,
// HoleRemoval; then BorderRemoval, Skeleton, HoleRemoval; and finally a second HoleRemoval at 3.
TEST_F(Pipelines, InsertsAtOneBasedPositionsUpToCountPlusOne) {
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  // Starts at a value no count can have, so the zero below must have been written by the call.
  LONG count = -1;
  EXPECT_EQ(pipeline->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  ComPtr<IIPOperation> skeleton(operation<IIPOperation>(CLSID_IPSkeleton, IID_IIPSkeleton));
  ComPtr<IIPOperation> hole(operation<IIPOperation>(CLSID_IPHoleRemoval, IID_IIPHoleRemoval));
  ComPtr<IIPOperation> border(operation<IIPOperation>(CLSID_IPBorderRemoval, IID_IIPBorderRemoval));
  EXPECT_EQ(pipeline->Insert(skeleton.get(), 2), E_INVALIDARG);  // past count + 1
  EXPECT_EQ(pipeline->Insert(skeleton.get(), 0), E_INVALIDARG);
  // Position 1 is valid for an empty pipeline, so only the null operation can be the cause of the
  // refusal.
  EXPECT_EQ(pipeline->Insert(nullptr, 1), E_POINTER);
  EXPECT_EQ(pipeline->Insert(skeleton.get(), 1), S_OK);
  EXPECT_EQ(pipeline->Insert(hole.get(), 2), S_OK);    // appends
  EXPECT_EQ(pipeline->Insert(border.get(), 1), S_OK);  // in front
  // Three operations are held here, so 4 would be the last valid position.
  EXPECT_EQ(pipeline->Insert(skeleton.get(), 5), E_INVALIDARG);
  // The same object goes in a second time: a pipeline accepts duplicates and counts each one.
  EXPECT_EQ(pipeline->Insert(hole.get(), 3), S_OK);    // between
  EXPECT_EQ(pipeline->get_Count(&count), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(exported(pipeline.get()), "BorderRemoval\nSkeleton\nHoleRemoval\nHoleRemoval\n");
}

// Every operation with options set through its positions and parameter
// text; the pipeline's text, loaded into a second pipeline, exports the same.
TEST_F(Pipelines, ExportThenLoadGivesTheSamePipeline) {
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  // Asks for the count anew on each call, because the end position moves with each insertion.
  auto append = [&](IIPOperation* op) {
    LONG count = 0;
    pipeline->get_Count(&count);
    EXPECT_EQ(pipeline->Insert(op, count + 1), S_OK);
  };
  // Both bar-code classes are driven through the same operation type, but each has its own
  // interface id, chosen here by the address of the class id.
  for (const CLSID* c : {&CLSID_IPBarcode, &CLSID_IPBarcode1}) {
    ComPtr<IIPBarcodeOperation> bar(operation<IIPBarcodeOperation>(*c, c == &CLSID_IPBarcode ? IID_IIPBarcode : IID_IIPBarcode1));
    // Orientation is set before Symbologies, yet the export below lists Symbologies first: the
    // text follows a fixed option order, not the order of the calls.
    EXPECT_EQ(bar->put_Orientation(3), S_OK);
    EXPECT_EQ(bar->put_Symbologies(-1), S_OK);
    EXPECT_EQ(bar->put_DecodeSymbol(1), S_OK);
    EXPECT_EQ(bar->put_UseChecksum(0), S_OK);
    EXPECT_EQ(bar->put_Mode(2), S_OK);
    append(bar.get());
  }
  ComPtr<IIPMorphology> dilation(operation<IIPMorphology>(CLSID_IPDilation, IID_IIPDilation));
  EXPECT_EQ(dilation->put_Direction(5), S_OK);
  EXPECT_EQ(dilation->put_Passes(2), S_OK);
  append(dilation.get());
  ComPtr<IIPMorphology> erosion(operation<IIPMorphology>(CLSID_IPErosion, IID_IIPErosion));
  // Hexadecimal is accepted on input only; the export writes this as Direction=3.
  EXPECT_EQ(setText(erosion.get(), "Direction=0x3 Passes=4"), S_OK);
  append(erosion.get());
  ComPtr<IIPSmoothing> smoothing(operation<IIPSmoothing>(CLSID_IPSmoothing, IID_IIPSmoothing));
  EXPECT_EQ(smoothing->put_Corners(7), S_OK);
  append(smoothing.get());
  ComPtr<IIPNoiseRemoval> noise(operation<IIPNoiseRemoval>(CLSID_IPNoiseRemoval, IID_IIPNoiseRemoval));
  // Only the first entry spells out std::pair. The list takes its element type from that one, so
  // the entries in bare braces must convert to the same pair of member pointer and C string.
  for (auto [set, t] : {std::pair{&IIPNoiseRemoval::put_MaxWidth, "0.02in"}, {&IIPNoiseRemoval::put_MaxHeight, "1/100in"},
                        {&IIPNoiseRemoval::put_MinSeparation, " 1/400 in"}}) {
    // These measures are kept as written, not converted: the unit, the fraction and even the
    // blanks come back in the export, where " 1/400 in" appears as %201/400%20in.
    VARIANT v = text(t);
    EXPECT_EQ((noise.get()->*set)(v), S_OK);
    VariantClear(&v);
  }
  EXPECT_EQ(noise->put_MaxAreaPercent(100), S_OK);
  append(noise.get());
  ComPtr<IIPLineRemoval> line(operation<IIPLineRemoval>(CLSID_IPLineRemoval, IID_IIPLineRemoval));
  EXPECT_EQ(line->put_Mode(2), S_OK);
  // The line mode gathers bits instead of replacing the value: 2 and then 4 export as Mode=6.
  EXPECT_EQ(line->put_Mode(4), S_OK);  // adds its bit
  EXPECT_EQ(line->put_HEnable(1), S_OK);
  // An option set to zero still counts as set and is exported as VEnable=0.
  EXPECT_EQ(line->put_VEnable(0), S_OK);
  EXPECT_EQ(line->put_HStraightLine(1), S_OK);
  EXPECT_EQ(line->put_VStraightLine(1), S_OK);
  for (auto set : {&IIPLineRemoval::put_HMinLength, &IIPLineRemoval::put_VMinLength, &IIPLineRemoval::put_HMaxGap,
                   &IIPLineRemoval::put_VMaxGap}) {
    VARIANT v = text("1/2in");
    EXPECT_EQ((line.get()->*set)(v), S_OK);
    VariantClear(&v);
  }
  append(line.get());
  ComPtr<IIPDeskew> deskew(operation<IIPDeskew>(CLSID_IPDeskew, IID_IIPDeskew));
  EXPECT_EQ(deskew->put_Enable(1), S_OK);
  EXPECT_EQ(deskew->put_FillColor(0xFFFFFF), S_OK);
  EXPECT_EQ(deskew->put_Direction(2), S_OK);
  append(deskew.get());
  ComPtr<IIPBlackBorderRemoval> black(operation<IIPBlackBorderRemoval>(CLSID_IPBlackBorderRemoval, IID_IIPBlackBorderRemoval));
  EXPECT_EQ(black->put_ColorThreshold(97), S_OK);
  EXPECT_EQ(black->put_GreyThreshold(70), S_OK);
  EXPECT_EQ(black->put_ColorContrast(100), S_OK);
  EXPECT_EQ(black->put_GreyContrast(100), S_OK);
  // Set last but exported first, and written out although it is zero.
  EXPECT_EQ(black->put_Mode(0), S_OK);
  append(black.get());
  ComPtr<IIPOperation> patch(operation<IIPOperation>(CLSID_IPPatchcode, IID_IIPPatchcode));
  // The value reads as "2 3=T%": %20 is a blank, %3D an equals sign and %25 the percent sign.
  // Unescaped, the blank would end the option, so the export has to escape it again.
  EXPECT_EQ(setText(patch.get(), "Types=2%203%3DT%25"), S_OK);  // escapes read
  append(patch.get());
  // These operations are appended with no options set, so each exports as its bare class name.
  for (const auto& [clsid, iid] : {std::pair{&CLSID_IPBorderRemoval, &IID_IIPBorderRemoval},
                                   {&CLSID_IPHalftoneRemoval, &IID_IIPHalftoneRemoval},
                                   {&CLSID_IPHoleRemoval, &IID_IIPHoleRemoval}, {&CLSID_IPSkeleton, &IID_IIPSkeleton}}) {
    ComPtr<IIPOperation> plain(operation<IIPOperation>(*clsid, *iid));
    append(plain.get());
  }

  // From here to the end of this test the name hides the helper function text, so a VARIANT can no
  // longer be made with it below this line.
  const std::string text = exported(pipeline.get());
  EXPECT_EQ(text,
            "Barcode Symbologies=-1 Orientation=3 DecodeSymbol=1 UseChecksum=0 Mode=2\n"
            "Barcode1 Symbologies=-1 Orientation=3 DecodeSymbol=1 UseChecksum=0 Mode=2\n"
            "Dilation Direction=5 Passes=2\n"
            "Erosion Direction=3 Passes=4\n"
            "Smoothing Corners=7\n"
            "NoiseRemoval MaxWidth=0.02in MaxHeight=1/100in MinSeparation=%201/400%20in MaxAreaPercent=100\n"
            "LineRemoval Mode=6 HEnable=1 VEnable=0 HStraightLine=1 VStraightLine=1 HMinLength=1/2in "
            "VMinLength=1/2in HMaxGap=1/2in VMaxGap=1/2in\n"
            "Deskew Enable=1 FillColor=16777215 Direction=2\n"
            "BlackBorderRemoval Mode=0 ColorThreshold=97 GreyThreshold=70 ColorContrast=100 GreyContrast=100\n"
            "Patchcode Types=2%203%3DT%25\n"
            "BorderRemoval\nHalftoneRemoval\nHoleRemoval\nSkeleton\n");
  ComPtr<IIPPipeline> second(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  ASSERT_EQ(load(second.get(), text), S_OK);
  EXPECT_EQ(exported(second.get()), text);
  LONG count = 0;
  EXPECT_EQ(second->get_Count(&count), S_OK);
  // Two bar-code operations, eight others with options and four without.
  EXPECT_EQ(count, 14);
}

TEST_F(Pipelines, LoadReplacesAndAcceptsCommentsBlankLinesAndHexNumbers) {
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  ASSERT_EQ(load(pipeline.get(), "Skeleton\n"), S_OK);
  // One text with many liberties: a comment, CRLF and LF endings, a blank line, leading and
  // trailing blanks, a tab between options and an explicit plus sign. 0x104 is exported as 260,
  // and Enable= with nothing after it leaves the option unset, so Deskew stands alone.
  ASSERT_EQ(load(pipeline.get(), "# written by hand\r\n\n  Barcode  Symbologies=0x104\tOrientation=+1 \r\nDeskew Enable=\n"), S_OK);
  EXPECT_EQ(exported(pipeline.get()), "Barcode Symbologies=260 Orientation=1\nDeskew\n");
  // An empty text is valid and empties the pipeline.
  ASSERT_EQ(load(pipeline.get(), ""), S_OK);
  EXPECT_EQ(exported(pipeline.get()), "");
  // Hexadecimal may use all 32 bits and is read as a bit pattern, so 0xFFFFFFFF becomes -1. The
  // second number is the lowest signed 32-bit value, and the last line needs no line end.
  ASSERT_EQ(load(pipeline.get(), "Barcode Symbologies=0xFFFFFFFF\nBarcode Symbologies=-2147483648"), S_OK);
  EXPECT_EQ(exported(pipeline.get()), "Barcode Symbologies=-1\nBarcode Symbologies=-2147483648\n");
}

// A load takes effect as a whole or not at all. The entry whose second line fails shows this best:
// its valid Skeleton line must not reach the pipeline.
TEST_F(Pipelines, MalformedTextsAreRefusedAndLeaveThePipelineAsItWas) {
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  const std::string held = "Dilation Direction=1 Passes=1\nPatchcode\n";
  ASSERT_EQ(load(pipeline.get(), held), S_OK);
  const char* const bad[] = {
      "Unknown\n",
      "barcode\n",                             // class names are exact
      "Dilation Colour=1\n",                   // no such option
      "Dilation Direction=1 Direction=2\n",    // an option twice
      "Dilation Direction\n",                  // no '='
      "Dilation =1\n",                         // no key
      "Dilation Direction=one\n",              // not a number
      "Dilation Direction=0x\n",
      "Dilation Direction=4294967296\n",       // past 32 bits
      "Dilation Direction=-2147483649\n",
      "NoiseRemoval MaxWidth=1%2\n",           // a cut escape
      "NoiseRemoval MaxWidth=%zz\n",
      "Skeleton\nSmoothing Corners=1 Trim=1\n",  // a later line fails
      "Patchcode Types=1 Types=2\n",
  };
  // All the texts go to the same pipeline, so the export is compared after each one to tie a
  // change to the text that caused it.
  for (const char* t : bad) {
    EXPECT_EQ(load(pipeline.get(), t), E_INVALIDARG) << t;
    EXPECT_EQ(exported(pipeline.get()), held) << t;
  }
  // Too many operations, a line too long.
  std::string many;
  // 1025 valid lines: nothing but their number can be the reason for the refusal.
  for (int i = 0; i < 1025; ++i) many += "Skeleton\n";
  EXPECT_EQ(load(pipeline.get(), many), E_INVALIDARG);
  EXPECT_EQ(load(pipeline.get(), "NoiseRemoval MaxWidth=" + std::string(70000, 'x') + "\n"), E_INVALIDARG);
  EXPECT_EQ(exported(pipeline.get()), held);
}

TEST_F(Pipelines, ParameterTextsSetOptionsAndThePatchDefaultText) {
  ComPtr<IIPBarcodeOperation> bar(operation<IIPBarcodeOperation>(CLSID_IPBarcode, IID_IIPBarcode));
  EXPECT_EQ(setText(bar.get(), "Symbologies=0x4 Orientation=1"), S_OK);
  // Orientation=2 is valid by itself and comes before the unknown option, yet the export below
  // still shows 1, so a refused parameter text applies none of its options.
  EXPECT_EQ(setText(bar.get(), "Orientation=2 Colour=1"), E_INVALIDARG);  // changes nothing
  EXPECT_EQ(setText(bar.get(), "Orientation=2\nMode=1"), E_INVALIDARG);   // one line only
  EXPECT_EQ(bar->put_Mode(2), S_OK);
  // Options at positions the interface has no option at, or of the wrong kind.
  EXPECT_EQ(bar->SetOption(21, 1), E_INVALIDARG);
  VARIANT v = text("1");
  // Position 20 belongs to Symbologies, which takes a number, so setting it as text is refused.
  // Position 21, tried above, lies between the setters of Symbologies and Orientation.
  EXPECT_EQ(bar->SetOptionText(20, v), E_INVALIDARG);
  VariantClear(&v);
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  EXPECT_EQ(pipeline->Insert(bar.get(), 1), S_OK);
  EXPECT_EQ(exported(pipeline.get()), "Barcode Symbologies=4 Orientation=1 DecodeSymbol=1 Mode=2\n");

  // The patch operation's parameter interface answers the default text.
  ComPtr<IIPOperation> patch(operation<IIPOperation>(CLSID_IPPatchcode, IID_IIPPatchcode));
  // Asked of a patch operation that has had no text set, so what it answers is its default.
  ComPtr<IIPPatchParameters> parameters;
  ASSERT_EQ(patch->QueryInterface(IID_IIPPatchParameters, parameters.outVoid()), S_OK);
  BSTR t = nullptr;
  ASSERT_EQ(parameters->get_Text(&t), S_OK);
  EXPECT_EQ(win32::toUtf8(win32::wideView(t)), "Types=12346T");
  // The returned string belongs to the caller and is freed here once it has been compared.
  SysFreeString(t);
  // Given back, the default text is a valid parameter text.
  EXPECT_EQ(setText(patch.get(), "Types=12346T"), S_OK);
}

}  // namespace
