// The engine's classes and interfaces: creation by class id, the interfaces
// each object answers, the positions of the operations, creation without COM
// and with the class made to read as not installed.
#include <cstring>
#include <thread>

#include "engine_fixture.h"

namespace {

using namespace ipetest;

// Adds nothing to Engine beyond a suite name for the tests below. Their bodies create objects
// without calling CoInitialize, so COM must already be initialised on the test's thread when a
// body starts; the last test starts a second thread to get one where it is not.
class Objects : public Engine {};

// One row of the class table. It holds the addresses of the id constants rather than copies, so a
// row can be recognised later by comparing its pointer with the address of a constant.
struct ClassCase {
  const char* name;
  const CLSID* clsid;
  const IID* iid;
};

// Each row pairs a class id with the interface that class must answer itself. The first test takes
// its cases from here, so a new row is enough to have a class created, queried and checked for
// refusing a foreign interface.
const ClassCase kClasses[] = {
    {"pipeline", &CLSID_IPPipeline, &IID_IIPPipeline},
    {"image holder", &CLSID_IPImageHolder, &IID_IIPImageHolder},
    {"bar code", &CLSID_IPBarcode, &IID_IIPBarcode},
    {"older bar code", &CLSID_IPBarcode1, &IID_IIPBarcode1},
    {"border removal", &CLSID_IPBorderRemoval, &IID_IIPBorderRemoval},
    {"dilation", &CLSID_IPDilation, &IID_IIPDilation},
    {"erosion", &CLSID_IPErosion, &IID_IIPErosion},
    {"halftone removal", &CLSID_IPHalftoneRemoval, &IID_IIPHalftoneRemoval},
    {"hole removal", &CLSID_IPHoleRemoval, &IID_IIPHoleRemoval},
    {"line removal", &CLSID_IPLineRemoval, &IID_IIPLineRemoval},
    {"noise removal", &CLSID_IPNoiseRemoval, &IID_IIPNoiseRemoval},
    {"patch code", &CLSID_IPPatchcode, &IID_IIPPatchcode},
    {"skeleton", &CLSID_IPSkeleton, &IID_IIPSkeleton},
    {"smoothing", &CLSID_IPSmoothing, &IID_IIPSmoothing},
    {"deskew", &CLSID_IPDeskew, &IID_IIPDeskew},
    {"black-border removal", &CLSID_IPBlackBorderRemoval, &IID_IIPBlackBorderRemoval},
};

// Works in two parts: a loop that puts each row through creation and two queries, then single
// checks for the interfaces that do not fit the one-interface-per-class table.
TEST_F(Objects, EveryClassIsCreatedAndAnswersItsInterface) {
  for (const ClassCase& c : kClasses) {
    SCOPED_TRACE(c.name);
    // As the kit does: IUnknown, OleRun, then the interface.
    ComPtr<IUnknown> unknown;
    // An assertion rather than an expectation, because the pointer is dereferenced right after and
    // a failed creation would leave nothing to call.
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                                      CLSCTX_REMOTE_SERVER,
                               IID_IUnknown, unknown.outVoid()),
              S_OK);
    EXPECT_EQ(OleRun(unknown.get()), S_OK);
    // The holder is typed IUnknown although another interface is asked for. That works for every
    // row because each COM interface begins with the IUnknown operations, and only the release is
    // needed here.
    ComPtr<IUnknown> asked;
    EXPECT_EQ(unknown->QueryInterface(*c.iid, asked.outVoid()), S_OK);
    // The status alone does not show that a pointer was handed out, so the holder is checked as
    // well.
    EXPECT_TRUE(asked);
    // Another class's interface is refused.
    ComPtr<IUnknown> other;
    // Every row asks for the pipeline interface as the foreign one, except the pipeline's own row,
    // which asks for the result list instead. Without that exception the pipeline would be asked
    // for an interface it does have, and the refusal expected below would not come. The comparison
    // is of addresses, which works because the table stores the address of this same constant.
    const IID& foreign = c.iid == &IID_IIPPipeline ? IID_IIPResultList : IID_IIPPipeline;
    EXPECT_EQ(unknown->QueryInterface(foreign, other.outVoid()), E_NOINTERFACE);
  }
  // The holder also answers the image of its page; the patch operation its
  // parameter interface, which the other operations do not have.
  ComPtr<IIPImageHolder> holder(create<IIPImageHolder>(CLSID_IPImageHolder, IID_IIPImageHolder));
  ComPtr<IIPImage> image;
  EXPECT_EQ(holder->QueryInterface(IID_IIPImage, image.outVoid()), S_OK);
  ComPtr<IIPOperation> patch(create<IIPOperation>(CLSID_IPPatchcode, IID_IIPPatchcode));
  ComPtr<IIPPatchParameters> parameters;
  EXPECT_EQ(patch->QueryInterface(IID_IIPPatchParameters, parameters.outVoid()), S_OK);
  ComPtr<IIPOperation> skeleton(create<IIPOperation>(CLSID_IPSkeleton, IID_IIPSkeleton));
  // The counterpart of the patch query: the skeleton is handled through the same IIPOperation
  // type, so the refusal shows that the parameter interface belongs to the patch class and not to
  // operations in general.
  EXPECT_EQ(skeleton->QueryInterface(IID_IIPPatchParameters, parameters.outVoid()), E_NOINTERFACE);
}

// The position of a virtual operation in its interface (the Itanium C++ ABI
// keeps a virtual member pointer as 1 + its byte offset in the table).
template <class F>
size_t position(F member) {
  // Under this ABI a member pointer is two words, the second being an adjustment of the object
  // pointer. Where member pointers have another size the build stops here instead of producing
  // wrong positions.
  static_assert(sizeof member == 2 * sizeof(ptrdiff_t));
  ptrdiff_t raw[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  std::memcpy(raw, &member, sizeof raw);
  // With 8-byte pointers, the operation at position 10 lies 80 bytes into the table and is kept as
  // 81; (81 - 1) / 8 gives 10 again. This holds for virtual members only, since for others the
  // first word is a code address.
  return static_cast<size_t>(raw[0] - 1) / sizeof(void*);
}

// A caller built separately reaches an operation by its index in the table, not by its name, so
// these numbers are part of the interface. Positions count from 0 and include inherited
// operations. Adding, removing or reordering a virtual operation in an interface or its base
// shifts those behind it, and this test then fails.
TEST_F(Objects, OperationsSitAtTheirPositions) {
  const struct {
    const char* name;
    size_t at, expected;
  } cases[] = {
      {"pipeline count", position(&IIPPipeline::get_Count), 10},
      {"pipeline insert", position(&IIPPipeline::Insert), 11},
      {"pipeline export", position(&IIPPipeline::Export), 16},
      {"pipeline load", position(&IIPPipeline::Load), 17},
      {"pipeline run", position(&IIPPipeline::Run), 18},
      {"holder attach", position(&IIPImageHolder::Attach), 7},
      {"image source", position(&IIPImage::get_Source), 14},
      {"image results", position(&IIPImage::get_Results), 15},
      {"list item", position(&IIPResultList::get_Item), 8},
      {"list count", position(&IIPResultList::get_Count), 9},
      {"item name", position(&IIPResultItem::get_Name), 7},
      {"item value", position(&IIPResultItem::get_Value), 9},
      {"bar-code text", position(&IIPBarcodeResult::get_Text), 7},
      {"bar-code flags", position(&IIPBarcodeResult::get_Flags), 8},
      {"bar-code x", position(&IIPBarcodeResult::get_X), 9},
      {"bar-code y", position(&IIPBarcodeResult::get_Y), 10},
      {"bar-code width", position(&IIPBarcodeResult::get_Width), 11},
      {"bar-code length", position(&IIPBarcodeResult::get_Length), 12},
      {"patch parameters", position(&IIPPatchParameters::get_Text), 9},
      {"parameter text", position(&IIPOperation::put_ParameterText), 10},
      {"bar-code symbologies", position(&IIPBarcodeOperation::put_Symbologies), 20},
      {"bar-code orientation", position(&IIPBarcodeOperation::put_Orientation), 22},
      {"bar-code decode", position(&IIPBarcodeOperation::put_DecodeSymbol), 24},
      {"bar-code checksum", position(&IIPBarcodeOperation::put_UseChecksum), 26},
      {"bar-code mode", position(&IIPBarcodeOperation::put_Mode), 31},
      {"direction", position(&IIPMorphology::put_Direction), 20},
      {"passes", position(&IIPMorphology::put_Passes), 22},
      {"corners", position(&IIPSmoothing::put_Corners), 20},
      {"noise width", position(&IIPNoiseRemoval::put_MaxWidth), 20},
      {"noise height", position(&IIPNoiseRemoval::put_MaxHeight), 22},
      {"noise separation", position(&IIPNoiseRemoval::put_MinSeparation), 24},
      {"noise area", position(&IIPNoiseRemoval::put_MaxAreaPercent), 26},
      {"line mode", position(&IIPLineRemoval::put_Mode), 20},
      {"line h enable", position(&IIPLineRemoval::put_HEnable), 22},
      {"line v enable", position(&IIPLineRemoval::put_VEnable), 24},
      {"line h straight", position(&IIPLineRemoval::put_HStraightLine), 26},
      {"line v straight", position(&IIPLineRemoval::put_VStraightLine), 28},
      {"line h length", position(&IIPLineRemoval::put_HMinLength), 30},
      {"line v length", position(&IIPLineRemoval::put_VMinLength), 32},
      {"line h gap", position(&IIPLineRemoval::put_HMaxGap), 34},
      {"line v gap", position(&IIPLineRemoval::put_VMaxGap), 36},
      {"deskew enable", position(&IIPDeskew::put_Enable), 22},
      {"deskew fill", position(&IIPDeskew::put_FillColor), 27},
      {"deskew direction", position(&IIPDeskew::put_Direction), 29},
      {"border mode", position(&IIPBlackBorderRemoval::put_Mode), 23},
      {"border colour threshold", position(&IIPBlackBorderRemoval::put_ColorThreshold), 25},
      {"border grey threshold", position(&IIPBlackBorderRemoval::put_GreyThreshold), 27},
      {"border colour contrast", position(&IIPBlackBorderRemoval::put_ColorContrast), 29},
      {"border grey contrast", position(&IIPBlackBorderRemoval::put_GreyContrast), 31},
  };
  // An expectation, so one run names every operation that has moved instead of stopping at the
  // first.
  for (const auto& c : cases) EXPECT_EQ(c.at, c.expected) << c.name;
}

TEST_F(Objects, CreationNeedsComAndFailsWhileTheClassReadsAsNotInstalled) {
  // Starts as success so that the check after the join can only pass if the thread really stored
  // the failure.
  HRESULT without = S_OK;
  // COM is initialised per thread, and this new one never does so. Joining at once keeps the
  // captured result alive and makes it readable without a race.
  std::thread([&] {
    // A non-null start value, so that the null check below proves the failed creation cleared the
    // output.
    void* p = reinterpret_cast<void*>(1);
    without = CoCreateInstance(CLSID_IPPipeline, nullptr, CLSCTX_ALL, IID_IIPPipeline, &p);
    EXPECT_EQ(p, nullptr);
  }).join();
  EXPECT_EQ(without, CO_E_NOTINITIALIZED);

  // With a class id given, only that class reads as missing; the call further down without an id
  // makes the pipeline class fail too. The setting stays in force until the next call changes it.
  win32::comFailCreation(REGDB_E_CLASSNOTREG, &CLSID_IPPatchcode);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_IPPatchcode, nullptr, CLSCTX_ALL, IID_IIPPatchcode, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  EXPECT_TRUE(pipeline);  // only the named class is missing
  win32::comFailCreation(REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_IPPipeline, nullptr, CLSCTX_ALL, IID_IIPPipeline, &p), REGDB_E_CLASSNOTREG);
  // Success lifts the simulated failure; without this the creation below would fail as well.
  win32::comFailCreation(S_OK);
  ComPtr<IIPPipeline> again(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  EXPECT_TRUE(again);
}

}  // namespace
