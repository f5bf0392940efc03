// The standard orientation tags: the scan and the data orientation, which
// hold the state, and the page, feed and total orientation, which are views
// of it.
#include <memory>

#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/stdtags.h"

namespace {

// Turns two stored orientations into five settings. The feed is the data orientation minus the
// scan orientation, modulo 4, and the total numbers the pairs of page and feed, so reading a view
// computes it and writing one solves for the stored tags. Without rotation support the data
// orientation follows the scan orientation. Each GetChoice makes a new object that the caller has
// to delete. SetLong of either stored tag ends in UpdateInchGeometry.
SDKTagBaseC* Scan(SDKDriverBaseC* d) {
  return d->m_pScanOrientationTag ? d->m_pScanOrientationTag : d->GetTagByName("ScanOrientation");
}
SDKTagBaseC* Data(SDKDriverBaseC* d) {
  return d->m_pDataOrientationTag ? d->m_pDataOrientationTag : d->GetTagByName("DataOrientation");
}

// A gray image of two or three bits.
bool SmallGray(SDKDriverBaseC* d) {
  // The cached tag pointer is used when set, otherwise the tag is looked up by name. A missing tag
  // or more than one sample per pixel makes the answer false.
  SDKTagBaseC* samples = d->m_pSamplesPerPixelTag ? d->m_pSamplesPerPixelTag : d->FindTagByName("SamplesPerPixel");
  SDKTagBaseC* bits = d->m_pBitsPerSampleTag ? d->m_pBitsPerSampleTag : d->FindTagByName("BitsPerSample");
  if (!samples || !bits || samples->GetLong(0) != 1) return false;
  const int32_t b = bits->GetLong(0);
  return b == 2 || b == 3;
}

// The restrictions belong to SDKTagLongC, so a tag of another type, or a null one, gives null.
CBaseChoiceManager* RestrictionsOf(SDKTagBaseC* tag) {
  auto* typed = dynamic_cast<SDKTagLongC*>(tag);
  return typed ? typed->Restrictions() : nullptr;
}

constexpr int32_t kAll[] = {1, 2, 3, 4};
constexpr int32_t kHalfTurns[] = {1, 3};
constexpr int32_t kTwo[] = {1, 2};
constexpr int32_t kOne[] = {1};
// Totals are 4 * page + feed - 4. With scans of 1 and 3, page 1 allows feeds 1 and 3 (totals 1 and
// 3) and page 2 allows feeds 2 and 4 (totals 6 and 8).
constexpr int32_t kTotalTurned[] = {1, 3, 6, 8};
constexpr int32_t kTotalLong[] = {1, 5};

template <size_t N>
SDKChoiceBaseC* List(const int32_t (&values)[N], CBaseChoiceManager* holder) {
  return new SDKChoiceListLongC(static_cast<int32_t>(N), values, 1, holder);
}

// The text of an orientation value (1 to 4), localised; null for others.
const char* Text(SDKDriverBaseC* d, int32_t value, bool feed) {
  static const char* const kTurns[] = {"Portrait", "Landscape", "180-Degrees", "270-Degrees"};
  static const char* const kEdges[] = {"Top edge first", "Left edge first", "Bottom edge first", "Right edge first"};
  if (value < 1 || value > 4) return nullptr;
  SDKLocaleScopeC scope(d);
  return SDKLocalisedText((feed ? kEdges : kTurns)[value - 1]);
}

// The text of the value at a position of the tag's choices.
const char* ChoiceText(SDKTagLongC* tag, int32_t position, uint32_t mask, bool feed) {
  // The call names SDKTagLongC because a virtual call would come back here through the tag's own
  // GetChoiceText and never end.
  if (mask) return tag->SDKTagLongC::GetChoiceText(position, mask);
  int32_t value;
  {
    std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
    value = choice->GetLong(position);
  }
  const char* text = Text(tag->GetDriver(), value, feed);
  return text ? text : tag->SDKTagLongC::GetChoiceText(position, mask);
}

}  // namespace

// --- ScanOrientation ------------------------------------------------------------------

SDKChoiceBaseC* SDKTagScanOrientationC::GetChoice() {
  const bool longPage = m_pDriver->IsLongPage();
  if (m_pDriver->m_bRotationSupported) return longPage ? List(kAll, Restrictions()) : List(kHalfTurns, Restrictions());
  return longPage ? List(kTwo, Restrictions()) : List(kOne, Restrictions());
}

void SDKTagScanOrientationC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  m_pDriver->UpdateInchGeometry();
}

const char* SDKTagScanOrientationC::GetChoiceText(int32_t position, uint32_t mask) {
  return ChoiceText(this, position, mask, false);
}

// --- DataOrientation ---------------------------------------------------------------------

SDKChoiceBaseC* SDKTagDataOrientationC::GetChoice() {
  // Without rotation, or for a small gray image, the one choice is the scan orientation's present
  // value.
  if (m_pDriver->m_bRotationSupported && !SmallGray(m_pDriver)) return List(kTwo, Restrictions());
  return new SDKChoiceOneLongC(Scan(m_pDriver)->GetLong(0));
}

int32_t SDKTagDataOrientationC::GetLong(int32_t element) {
  if (m_pDriver->m_bRotationSupported) return SDKTagLongC::GetLong(element);
  return Scan(m_pDriver)->GetLong(0);
}

void SDKTagDataOrientationC::SetLong(int32_t element, int32_t value) {
  if (!m_pDriver->m_bRotationSupported) {
    SDKTagBaseC* scan = Scan(m_pDriver);
    // Without rotation the scan orientation is the value that GetLong reports, so it is written
    // too, but only if it differs.
    if (value != scan->GetLong(element)) scan->SetLong(element, value);
  }
  SDKTagLongC::SetLong(element, value);
  m_pDriver->UpdateInchGeometry();
}

const char* SDKTagDataOrientationC::GetChoiceText(int32_t position, uint32_t mask) {
  return ChoiceText(this, position, mask, false);
}

// --- PageOrientation ------------------------------------------------------------------------

SDKChoiceBaseC* SDKTagPageOrientationC::GetChoice() {
  CBaseChoiceManager* holder = RestrictionsOf(Data(m_pDriver));
  if (m_pDriver->m_bRotationSupported || m_pDriver->IsLongPage()) return List(kTwo, holder);
  return List(kOne, holder);
}

int32_t SDKTagPageOrientationC::GetLong(int32_t element) { return Data(m_pDriver)->GetLong(element); }

// Both stored tags get the same turn, which puts the feed orientation back to 1: for value 2, data
// and scan become 2 and the feed is ((2 - 2) & 3) + 1 = 1.
void SDKTagPageOrientationC::SetLong(int32_t element, int32_t value) {
  Data(m_pDriver)->SetLong(element, value);
  Scan(m_pDriver)->SetLong(0, ((value - 1) & 3) + 1);
}

void SDKTagPageOrientationC::SetDefault() { Data(m_pDriver)->SetDefault(); }
void SDKTagPageOrientationC::SaveValue() { Data(m_pDriver)->SaveValue(); }
void SDKTagPageOrientationC::RestoreValue() { Data(m_pDriver)->RestoreValue(); }
void SDKTagPageOrientationC::FlushValue() { Data(m_pDriver)->FlushValue(); }

const char* SDKTagPageOrientationC::GetChoiceText(int32_t position, uint32_t mask) {
  return ChoiceText(this, position, mask, false);
}

// --- FeedOrientation ------------------------------------------------------------------------

SDKChoiceBaseC* SDKTagFeedOrientationC::GetChoice() {
  if (SmallGray(m_pDriver)) return new SDKChoiceOneLongC(1);
  const int32_t data = Data(m_pDriver)->GetLong(0);
  bool marked[4] = {};
  {
    std::unique_ptr<SDKChoiceBaseC> scans(Scan(m_pDriver)->GetChoice());
    // Each scan orientation on offer gives one feed. With data 1 and scans 1 and 2, the marks are
    // (1 - 1) & 3 = 0 and (1 - 2) & 3 = 3, so the feeds are 1 and 4.
    for (int32_t i = 0; i < scans->GetCount(); ++i) marked[(data - scans->GetLong(i)) & 3] = true;
  }
  // The feed values in the order 1, 2, 4, 3.
  int32_t count = 0;
  for (int32_t mark : {0, 1, 3, 2})
    if (marked[mark]) m_Feeds[count++] = mark + 1;
  return new SDKChoiceListLongC(count, m_Feeds, m_Feeds[0], Restrictions());
}

int32_t SDKTagFeedOrientationC::GetLong(int32_t) {
  // The & 3 wraps negative differences too: data 1 and scan 2 give (-1 & 3) + 1 = 4.
  return ((Data(m_pDriver)->GetLong(0) - Scan(m_pDriver)->GetLong(0)) & 3) + 1;
}

void SDKTagFeedOrientationC::SetLong(int32_t, int32_t value) {
  // The inverse of GetLong with the data orientation left alone: data 1 and feed 4 give (-3 & 3) +
  // 1 = 2 for the scan.
  Scan(m_pDriver)->SetLong(0, ((Data(m_pDriver)->GetLong(0) - value) & 3) + 1);
}

void SDKTagFeedOrientationC::SetDefault() { Scan(m_pDriver)->SetDefault(); }
void SDKTagFeedOrientationC::SaveValue() { Scan(m_pDriver)->SaveValue(); }
void SDKTagFeedOrientationC::RestoreValue() { Scan(m_pDriver)->RestoreValue(); }
void SDKTagFeedOrientationC::FlushValue() { Scan(m_pDriver)->FlushValue(); }

const char* SDKTagFeedOrientationC::GetChoiceText(int32_t position, uint32_t mask) {
  return ChoiceText(this, position, mask, true);
}

// --- TotalOrientation -------------------------------------------------------------------------

SDKChoiceBaseC* SDKTagTotalOrientationC::GetChoice() {
  const bool longPage = m_pDriver->IsLongPage();
  if (m_pDriver->m_bRotationSupported && !SmallGray(m_pDriver)) {
    if (longPage) return new SDKChoiceRangeC(1, 1, 8, 1, 1, 1, 1, 1, 1, Restrictions());
    return List(kTotalTurned, Restrictions());
  }
  return longPage ? List(kTotalLong, Restrictions()) : List(kOne, Restrictions());
}

int32_t SDKTagTotalOrientationC::GetLong(int32_t) {
  return m_pDriver->GetTagByName("FeedOrientation")->GetLong(0) +
         4 * m_pDriver->GetTagByName("PageOrientation")->GetLong(0) - 4;
}

void SDKTagTotalOrientationC::SetLong(int32_t, int32_t value) {
  // The page goes first, because setting it overwrites the scan, and the feed is then solved
  // against the new data orientation. Total 7 gives page 10 / 4 = 2 and feed 10 % 4 + 1 = 3.
  m_pDriver->GetTagByName("PageOrientation")->SetLong(0, (value + 3) / 4);
  m_pDriver->GetTagByName("FeedOrientation")->SetLong(0, ((value + 3) % 4) + 1);
}

// The total depends on both stored tags, so this and the three calls below act on both.
void SDKTagTotalOrientationC::SetDefault() {
  Data(m_pDriver)->SetDefault();
  Scan(m_pDriver)->SetDefault();
}
void SDKTagTotalOrientationC::SaveValue() {
  Data(m_pDriver)->SaveValue();
  Scan(m_pDriver)->SaveValue();
}
void SDKTagTotalOrientationC::RestoreValue() {
  Data(m_pDriver)->RestoreValue();
  Scan(m_pDriver)->RestoreValue();
}
void SDKTagTotalOrientationC::FlushValue() {
  Data(m_pDriver)->FlushValue();
  Scan(m_pDriver)->FlushValue();
}
