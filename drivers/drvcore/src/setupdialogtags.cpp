// Tag assignments and list operations that the scanner set-up dialog's reply
// uses: the window tags, the scan type, the imprinter orientation, and the
// removal of codes from the BarCodeType list.
#include "drvcore/driver.h"

// Each sets the tag's current value cell (every element) to the value; the
// window-indexed ones land in the current window.
SDK_DRIVERC::ScanTypeC& SDK_DRIVERC::ScanTypeC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}
SDK_DRIVERC::ImprinterOrientationC& SDK_DRIVERC::ImprinterOrientationC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}
SDK_DRIVERC::WindowCountFrontC& SDK_DRIVERC::WindowCountFrontC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}
SDK_DRIVERC::WindowCountBackC& SDK_DRIVERC::WindowCountBackC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}
SDK_DRIVERC::SamplesPerPixelC& SDK_DRIVERC::SamplesPerPixelC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}
SDK_DRIVERC::BitsPerSampleC& SDK_DRIVERC::BitsPerSampleC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}

// The ten bar-code symbologies, in the order in which they are added to and
// removed from the list; the patch codes are not among them.
namespace {
const int32_t kBarcodeSymbologies[] = {1, 2, 3, 4, 12, 13, 15, 18, 31, 40};
}  // namespace

// Removes the first element holding the code: the later elements move down
// one place and the last becomes 0; the length stays. Elements are read and
// written through the tag's gate.
void SDK_DRIVERC::BarCodeTypeC::Remove(int32_t code) {
  if (code == 0) return;
  const int32_t length = GetLength();
  int32_t at = 0;
  while (at < length && GetLong(at) != code) ++at;
  if (at >= length) return;
  for (; at < length - 1; ++at) SetLong(at, GetLong(at + 1));
  SetLong(length - 1, 0);
}

void SDK_DRIVERC::BarCodeTypeC::RemoveBarcodes() {
  for (const int32_t code : kBarcodeSymbologies) Remove(code);
}
