// The orientation and rotation settings: how their values bind together and
// what they offer.
//
// The kit's standard tags hold the state (ScanOrientation, DataOrientation)
// and views of it (PageOrientation, FeedOrientation, TotalOrientation). The
// dialogs' tags add to them: UIPageOrientation (3 for automatic rotation),
// UITotalOrientation (TotalOrientation, moved by 8 while AutoRotation is on)
// and UIRotation (the feed edge as a quarter turn). A write to any of them
// brings its partner along; each of the pairs PageOrientation /
// UIPageOrientation and TotalOrientation / UITotalOrientation raises its own
// m_bInSet while its write runs, so that the partner does not write back.
//
// Every choice set is built on each call over values of its own (the kit's
// list copies them), so a set still held keeps its values whatever later
// calls build.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "sdklib/choice.h"

namespace {

// Raises a write's guard flag for as long as the write runs, and lowers it
// also when the write throws, so the next write finds it down.
class OrientationInSetC {
 public:
  explicit OrientationInSetC(bool& flag) : m_Flag(flag) { m_Flag = true; }
  ~OrientationInSetC() { m_Flag = false; }
  OrientationInSetC(const OrientationInSetC&) = delete;
  OrientationInSetC& operator=(const OrientationInSetC&) = delete;

 private:
  bool& m_Flag;
};

bool AutoRotationOn(SDK_DRIVERC& d) { return d.m_AutoRotation.GetValue() != 0; }

// ScanOrientation and DataOrientation through the driver's cached pointers
// (their gates and checked reads).
SDKTagBaseC& ScanTag(SDK_DRIVERC& d) {
  return d.m_pScanOrientationTag ? *d.m_pScanOrientationTag : static_cast<SDKTagBaseC&>(d.m_ScanOrientation);
}
SDKTagBaseC& DataTag(SDK_DRIVERC& d) {
  return d.m_pDataOrientationTag ? *d.m_pDataOrientationTag : static_cast<SDKTagBaseC&>(d.m_DataOrientation);
}

}  // namespace

const char* AutoRotationAngleText(int32_t value) {
  static const char* const kTexts[] = {"",
                                       "Automatic",
                                       "Automatic - default to 90",
                                       "Automatic - default to 180",
                                       "Automatic - default to 270",
                                       "90",
                                       "180",
                                       "270"};
  return TableText(kTexts, 0, value, "");
}

const char* BasicRotationText(int32_t value) {
  static const char* const kTexts[] = {"0 degrees",
                                       "90 degrees",
                                       "180 degrees",
                                       "270 degrees",
                                       "Automatic",
                                       "Automatic - default to 90",
                                       "Automatic - default to 180",
                                       "Automatic - default to 270"};
  return TableText(kTexts, 0, value, "unknown value");
}

// --- Value bindings -------------------------------------------------------------------------

// The kit's write updates the inch geometry; the overscan image size follows.
void SDK_DRIVERC::ScanOrientationC::SetLong(int32_t element, int32_t value) {
  SDKTagScanOrientationC::SetLong(element, value);
  m_pOwner->ApplyOverscanImageSize();
}

void SDK_DRIVERC::PageOrientationC::SetLong(int32_t element, int32_t value) {
  OrientationInSetC inSet(m_bInSet);
  SDKTagPageOrientationC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.m_UIPageOrientation.m_bInSet) d.m_UIPageOrientation = value;
}

// 3 stands for automatic rotation while AutoRotation is on.
int32_t SDK_DRIVERC::UIPageOrientationC::GetLong(int32_t element) {
  return AutoRotationOn(*m_pOwner) ? 3 : SDKTagLongC::GetLong(element);
}

void SDK_DRIVERC::UIPageOrientationC::SetLong(int32_t element, int32_t value) {
  OrientationInSetC inSet(m_bInSet);
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (value == 3)
    d.m_AutoRotation = 1;
  else if (!d.m_PageOrientation.m_bInSet)
    d.m_PageOrientation = value;
}

void SDK_DRIVERC::TotalOrientationC::SetLong(int32_t element, int32_t value) {
  OrientationInSetC inSet(m_bInSet);
  SDKTagTotalOrientationC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.m_UITotalOrientation.m_bInSet) d.m_UITotalOrientation.SetLong(0, value + 8);
}

int32_t SDK_DRIVERC::UITotalOrientationC::GetLong(int32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  return d.m_TotalOrientation.GetValue() + (AutoRotationOn(d) ? 8 : 0);
}

// Outside a driver dialog the value stays in the tag's own store, which its
// reads do not return.
void SDK_DRIVERC::UITotalOrientationC::SetLong(int32_t element, int32_t value) {
  OrientationInSetC inSet(m_bInSet);
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (d.IsDialogActive() && !d.m_TotalOrientation.m_bInSet) d.m_TotalOrientation = value;
}

// The feed edge of TotalOrientation as a quarter turn (1 0 degrees, 2 90,
// 3 180, 4 270): top edge first 1, left 4, bottom 3, right 2; other values
// as they are.
int32_t SDK_DRIVERC::UIRotationC::GetLong(int32_t) {
  const int32_t total = m_pOwner->m_TotalOrientation.GetValue();
  static constexpr int32_t kByEdge[] = {1, 4, 3, 2};
  return total >= 1 && total <= 8 ? kByEdge[(total - 1) % 4] : total;
}

// --- Choices --------------------------------------------------------------------------------

// With automatic rotation the scanner turns by a quarter only where the
// page may be long or is cropped automatically.
SDKChoiceBaseC* SDK_DRIVERC::ScanOrientationC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (AutoRotationOn(d)) {
    if (d.IsLongPage() || d.m_Cropping.GetValue() == 0) return LongList({1, 4}, 1);
    return new SDKChoiceOneLongC(1);
  }
  return SDKTagScanOrientationC::GetChoice();
}

SDKChoiceBaseC* SDK_DRIVERC::DataOrientationC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_bRotationSupported) return LongList({1, 2}, 1);
  return new SDKChoiceOneLongC(ScanTag(d).GetLong(0));
}

// The feed edges that ScanOrientation's choices give for the current data
// orientation, listed top, left, right, bottom.
SDKChoiceBaseC* SDK_DRIVERC::FeedOrientationC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.GetBypassRules()) return SDKTagFeedOrientationC::GetChoice();
  if (!d.m_bRotationSupported) return new SDKChoiceOneLongC(1);
  const bool longPage = d.IsLongPage();
  if (AutoRotationOn(d)) return longPage ? LongList({1, 2}, 1) : LongList({1}, 1);
  const int32_t data = DataTag(d).GetLong(0);
  if (data == 2 && !longPage) return LongList({2, 4}, 2);
  bool marked[4] = {};
  {
    ChoiceSetOwner scans(ScanTag(d).GetChoice());
    for (int32_t i = 0; i < scans->GetCount(); ++i) marked[(data - scans->GetLong(i)) & 3] = true;
  }
  std::vector<int32_t> edges;
  for (const int32_t edge : {1, 2, 4, 3})
    if (marked[edge - 1]) edges.push_back(edge);
  return LongList(edges, edges.empty() ? 1 : edges.front());
}

// The whole turns of a landscape page only, where the data is turned and the
// page cannot be long; 9 and 10 always.
SDKChoiceBaseC* SDK_DRIVERC::TotalOrientationC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  std::vector<int32_t> values;
  if (DataTag(d).GetLong(0) == 2 && !d.IsLongPage())
    values = {6, 8};
  else
    values = {1, 2, 3, 4, 5, 6, 7, 8};
  values.push_back(9);
  values.push_back(10);
  return LongList(values, values.front());
}

SDKChoiceBaseC* SDK_DRIVERC::UIPageOrientationC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.GetBypassRules()) return LongList({1, 2, 3}, 1);
  if (AutoRotationOn(d)) return new SDKChoiceOneLongC(3);
  return d.m_PageOrientation.GetChoice();
}

// TotalOrientation's choices; with automatic rotation only its first two,
// moved by 8.
SDKChoiceBaseC* SDK_DRIVERC::UITotalOrientationC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  ChoiceSetOwner totals(d.m_TotalOrientation.GetChoice());
  if (d.GetBypassRules()) return new SDKChoiceRangeC(1, 1, 10, 1, 1, 1, 1, 1, 1, nullptr);
  int32_t count = totals->GetCount(), offset = 0;
  if (AutoRotationOn(d)) {
    count = std::min(count, 2);
    offset = 8;
  }
  std::vector<int32_t> values;
  for (int32_t i = 0; i < count; ++i) values.push_back(totals->GetLong(i) + offset);
  return LongList(values, values.empty() ? 0 : values.front());
}

// The rotations automatic rotation may use, as the scanner reports them;
// the default is 1 whether or not it is offered.
SDKChoiceBaseC* SDK_DRIVERC::AutoRotationAngleC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.GetBypassRules()) return LongList({1, 2, 3, 4, 5, 6, 7}, 1);
  static constexpr SDKCapBitC kBits[] = {
      SDKCap::kImageRotateOrthogonalAuto,    SDKCap::kImageRotateOrthogonalAuto90,
      SDKCap::kImageRotateOrthogonalAuto180, SDKCap::kImageRotateOrthogonalAuto270,
      SDKCap::kImageRotateOrthogonal90,      SDKCap::kImageRotateOrthogonal180,
      SDKCap::kImageRotateOrthogonal270};
  std::vector<int32_t> values;
  for (int32_t i = 0; i < 7; ++i)
    if (d.HasCapability(kBits[i])) values.push_back(i + 1);
  return LongList(values, 1);
}

const char* SDK_DRIVERC::AutoRotationAngleC::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, AutoRotationAngleText);
}

// No rotation always, then the fixed and automatic rotations the scanner
// reports; automatic rotation is the default where it is offered.
SDKChoiceBaseC* SDK_DRIVERC::BasicRotationC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  static constexpr SDKCapBitC kBits[] = {
      SDKCap::kImageRotateOrthogonal90,     SDKCap::kImageRotateOrthogonal180,
      SDKCap::kImageRotateOrthogonal270,    SDKCap::kImageRotateOrthogonalAuto,
      SDKCap::kImageRotateOrthogonalAuto90, SDKCap::kImageRotateOrthogonalAuto180,
      SDKCap::kImageRotateOrthogonalAuto270};
  std::vector<int32_t> values{0};
  int32_t defaultValue = 0;
  for (int32_t i = 0; i < 7; ++i) {
    if (!d.HasCapability(kBits[i])) continue;
    values.push_back(i + 1);
    if (i + 1 == 4) defaultValue = 4;
  }
  return LongList(values, defaultValue);
}

const char* SDK_DRIVERC::BasicRotationC::GetChoiceText(int32_t position, uint32_t) {
  return ChoiceText(*this, m_pDriver, position, BasicRotationText);
}
