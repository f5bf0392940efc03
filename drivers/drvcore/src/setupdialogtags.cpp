// Tag assignments that the scanner set-up dialog's reply uses: the window
// tags, the scan type and the imprinter orientation (the removal of codes
// from the BarCodeType list is in barcodes.cpp).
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
