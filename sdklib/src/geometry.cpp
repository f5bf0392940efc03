// Scan-area geometry: the window the application sees in image pixels and
// the window sent to the scanner, from the inch geometry tags, the
// resolutions, the orientations and the scanner's limits and steps.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "sdklib/capabilities.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "kitshared.h"

namespace {

using sdkkit::CeilDiv;

int32_t Orientation(SDKTagBaseC* tag) { return tag ? tag->GetLong(0) : 1; }

SDKRatC Rational(SDKTagBaseC* tag) { return tag ? tag->GetRational(0) : SDKRatC(0, 1); }

}  // namespace

int32_t SDKDriverBaseC::GetScanOrientation() { return Orientation(m_pScanOrientationTag); }
int32_t SDKDriverBaseC::GetDataOrientation() { return Orientation(m_pDataOrientationTag); }

SDKRatC* SDKDriverBaseC::GetMinimumWidth(SDKRatC* width) {
  *width = m_ratMinWidth;
  return width;
}

SDKRatC* SDKDriverBaseC::GetMinimumLength(SDKRatC* length) {
  *length = m_ratMinLength;
  return length;
}

// True when the selected page's length is at most 105 % of the scanner's maximum width. With a
// maximum of 8.5 inches the bound is 8.925, so a length of 8.5 gives true and 11 gives false.
bool SDKDriverBaseC::IsLongPage() {
  if (!m_pPageSizeTag || !m_pPageSizeTag->IsApplicable()) return false;
  intptr_t packedLength = 0;
  {
    ChoiceSetOwner choice;
    const char* text = SDKGetAsciiWithChoice(m_pPageSizeTag, choice);
    choice->FindAscii(text, &packedLength);
  }
  const SDKRatC length = SDKUnpackSize(static_cast<int32_t>(packedLength));
  const SDKRatC turned = m_ratMaxWidth * SDKRatC(105, 100);
  return length <= turned;
}

int32_t SDKDriverBaseC::GetRoundedBitsPerSample() {
  const int32_t bits = m_pBitsPerSampleTag ? m_pBitsPerSampleTag->GetLong(0) : 1;
  if (bits == 3) return 4;
  if (bits >= 5 && bits <= 8) return 8;
  if (bits >= 9) return 16;
  return bits;
}

int32_t SDKDriverBaseC::GetBytesPerLine() {
  const int64_t width = m_pImageWidthTag ? m_pImageWidthTag->GetLong(0) : 0;
  return static_cast<int32_t>((GetRoundedBitsPerSample() * width + 7) / 8);
}

// A step of 0 would make every rounding divide by zero: it counts as 1. A
// step in bytes at a depth below one bit counts the bytes as pixels.
static int32_t Step(int32_t value, int32_t bitsPerSample) {
  if (value > 0) return value;
  if (value == 0) return 1;
  // A step of -2 bytes is 16 bits, which is 4 pixels at 4 bits. At 16 bits a step of -1 comes to 0
  // pixels, and the clamp raises it to 1.
  const int64_t pixels = -static_cast<int64_t>(value) * 8 / std::max(bitsPerSample, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(pixels, 1, 0x7FFFFFFF));
}

int32_t SDKDriverBaseC::GetOffsetStep(int32_t kind) {
  const int32_t value = m_lOffsetStep[kind ? 1 : 0];
  return Step(value, value < 0 ? GetRoundedBitsPerSample() : 1);
}

int32_t SDKDriverBaseC::GetSizeStep(int32_t kind) {
  const int32_t value = m_lSizeStep[kind ? 1 : 0];
  return Step(value, value < 0 ? GetRoundedBitsPerSample() : 1);
}

void SDKDriverBaseC::GetSizeLimits(int32_t axis, SDKRatC* minimum, SDKRatC* maximum) {
  const int32_t scan = GetScanOrientation(), data = GetDataOrientation();
  // True selects the scanner's width limits, false its length limits. Axis 1 (the width) gets the
  // width limits while the two orientations have equal parity; with scan 1 and data 2 it is held
  // to the length limits instead.
  const bool swap = ((axis ^ scan ^ data) & 1) != 0;
  SDKRatC low = swap ? SDKRatC::Divide(SDKRatC(m_lMinWidthPixels, 1), Rational(m_pXResolutionTag))
                     : SDKRatC::Divide(SDKRatC(m_lMinLengthPixels, 1), Rational(m_pYResolutionTag));
  const SDKRatC& scannerMin = swap ? m_ratMinWidth : m_ratMinLength;
  if (scannerMin > low) low = scannerMin;

  // The page size in the frame of the image, cut to the scanner's maximum.
  int32_t packedWidth = 0;
  intptr_t packedLength = 0;
  if (m_pPageSizeTag) {
    ChoiceSetOwner choice;
    const char* text = SDKGetAsciiWithChoice(m_pPageSizeTag, choice);
    packedWidth = choice->FindAscii(text, &packedLength);
  }
  // Only the data orientation turns the page here: with data 2, axis 1 takes the page's length.
  // The scanner's maximum below also depends on the scan orientation.
  SDKRatC high = SDKUnpackSize(((axis ^ data) & 1) == 0 ? packedWidth : static_cast<int32_t>(packedLength));
  const SDKRatC& scannerMax = swap ? m_ratMaxWidth : m_ratMaxLength;
  if (scannerMax > SDKRatC(0, 1) && high > scannerMax) high = scannerMax;

  // A page smaller than the minimum lowers the minimum, so callers do not get an inverted range.
  if (low > high) low = high;
  *minimum = low;
  *maximum = high;
}

void SDKDriverBaseC::GetImageGeometry(int32_t axis, int32_t* minimum, int32_t* maximum, int32_t* sizeStep,
                                      int32_t* offsetStep) {
  const SDKRatC resolution = Rational(axis ? m_pXResolutionTag : m_pYResolutionTag);
  SDKRatC minInches, maxInches;
  GetSizeLimits(axis, &minInches, &maxInches);
  const SDKRatC low = minInches * resolution, high = maxInches * resolution;
  int32_t minPix = low.den > 0 ? CeilDiv(low.num, low.den) : low.num;
  if (minPix < 1) minPix = 1;
  int32_t maxPix = high.AsLong();

  // across picks the width entry of the pixel limits and steps. Mode 0 follows the axis, mode 1
  // exchanges the axes when the orientations differ in parity, and another mode uses the length
  // entries for both axes.
  bool across;
  if (m_lAxisMode == 0)
    across = axis != 0;
  else if (m_lAxisMode == 1)
    across = ((GetDataOrientation() ^ GetScanOrientation() ^ axis) & 1) != 0;
  else
    across = false;
  const int32_t kind = across ? 0 : 1;
  const int32_t minLimit = across ? m_lMinWidthPixels : m_lMinLengthPixels;
  const int32_t maxLimit = across ? m_lMaxWidthPixels : m_lMaxLengthPixels;
  minPix = std::max(minLimit, minPix);
  if (maxLimit != 0 && maxLimit < maxPix) maxPix = maxLimit;
  const int32_t offset = offsetStep ? std::max(GetOffsetStep(kind), 1) : 0;
  const int32_t step = std::max(GetSizeStep(kind), 1);

  // Both ends become multiples of the step without leaving the limits: 100 to 1003 with a step of
  // 16 becomes 112 to 992. If no multiple lies between them, the minimum drops to the rounded
  // maximum.
  const int32_t roundedMin = CeilDiv(minPix, step) * step;
  const int32_t roundedMax = (maxPix / step) * step;
  if (minimum) *minimum = std::min(roundedMin, roundedMax);
  if (maximum) *maximum = roundedMax;
  if (sizeStep) *sizeStep = step;
  if (offsetStep) *offsetStep = offset;
}

int32_t SDKDriverBaseC::GetWindowPixels(int32_t axis, bool size) {
  SDKTagBaseC* extentTag = axis ? m_pImageWidthInchTag : m_pImageLengthInchTag;
  SDKTagBaseC* positionTag = axis ? m_pXPositionInchTag : m_pYPositionInchTag;
  const SDKRatC resolution = Rational(axis ? m_pXResolutionTag : m_pYResolutionTag);
  const int32_t posPix = (Rational(positionTag) * resolution).AsLong();
  const int32_t sizePix = (Rational(extentTag) * resolution).AsLong();
  int32_t minPix = 0, maxPix = 0, step = 1, offsetStep = 1;
  GetImageGeometry(axis, &minPix, &maxPix, &step, &offsetStep);
  if (!size) return (posPix / offsetStep) * offsetStep;
  return SDKWindowPixelsWithin(posPix, sizePix, minPix, maxPix, step, offsetStep, maxPix);
}

int32_t SDKWindowPixelsWithin(int32_t position, int32_t size, int32_t minimum, int32_t maximum, int32_t sizeStep,
                              int32_t offsetStep, int64_t limit) {
  // With position 150, size 1000, offset step 8 and size step 16, the offset is 144 and the size
  // grows by 6 to 1006, then rounds up to 1008. If maximum and limit are 1100, the end at 1152 is
  // too far and the size becomes (1100 - 144) / 16 * 16 = 944.
  const int64_t step = std::max(sizeStep, 1), alignment = std::max(offsetStep, 1);
  const int64_t offset = (position / alignment) * alignment;
  // The part of the position the alignment dropped is added to the size,
  // so the far edge stays where it was.
  int64_t extent = static_cast<int64_t>(size) + (position - offset);
  extent = std::max<int64_t>(extent, minimum);
  extent = static_cast<int64_t>(CeilDiv(extent, step)) * step;
  if (offset + extent > limit) return static_cast<int32_t>(((maximum - offset) / step) * step);
  return static_cast<int32_t>(extent);
}

int32_t SDKDriverBaseC::GetDeviceWindowPixels(int32_t axis, bool size) {
  if (m_lDeviceAxisMode == 1) return GetWindowPixels(axis, size);
  const int32_t b = GetScanOrientation(), c = GetDataOrientation();
  const int32_t p = (c ^ b ^ axis) & 1;
  int32_t d = b - c;
  // Applies to data 1 with an even scan orientation and data 2 with an odd one. With scan 2 and
  // data 1, d goes from 1 to 3, which moves the mirroring from axis 1 to axis 0.
  if (m_bAltQuarterTurn && (b % 2) == c - 1) d = ((b + 1) % 4) - c + 1;
  const int32_t e = axis == 0 ? d : -d;
  // The sign change in e is what lets a quarter turn mirror one axis and a half turn both: scan 3
  // with data 1 gives 2 and -2, scan 2 with data 1 gives 1 and -1.
  const bool mirrored = e == -2 || e == -1 || e == 2 || e == 3;
  if (size) return GetWindowPixels(p, true);
  const int32_t offset = GetWindowPixels(p, false);
  if (!mirrored) return offset;
  // The offset measured from the opposite edge.
  const int32_t extent = GetWindowPixels(p, true);
  int32_t maxPix = 0, offsetStep = 1;
  GetImageGeometry(p, nullptr, &maxPix, nullptr, &offsetStep);
  // With a maximum of 2000, an offset of 144 and a size of 1008, 848 pixels remain on the other
  // side.
  return ((maxPix - offset - extent) / offsetStep) * offsetStep;
}
