// The reply handlers of the page road: the page's image report, read by the
// page-tag hook (SDK_DRIVERC::ScanForwardTags), and the output reply of
// "getoutput" as the page start reads it (the image name of the next page
// and that report at once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdkxml/wmqhandlers.h"

// One bar code of a page's report.
struct BarcodeReport {
  int32_t x = 0;
  int32_t y = 0;
  std::string symbology;
  std::string orientation;
  // The data file the scanner wrote the bar code's data into, and the byte
  // count it reported.
  std::string fileName;
  int32_t byteCount = 0;
};

// The bar-code type code of a symbology name ("code128" 15, ...); 0 for a
// name outside the table. The table is built once per process.
int32_t BarcodeSymbologyTable(const std::string& name);

// The image report of one page ("reportimage" of the output reply).
//
// Texts are kept whole, however long the scanner makes them (the printed
// text, the image address and the bar-code file name have no length limit
// of their own here).
class CWmqTalvixReportImageHandler : public CWmqStatusHandler {
 public:
  explicit CWmqTalvixReportImageHandler(SDKXmlDeviceC* device);
  ~CWmqTalvixReportImageHandler() override;
  const char* GetName() override { return "CWmqTalvixReportImageHandler"; }
  int OnStartDocument() override;
  int OnElementStart(const char* name) override;
  int OnElementEnd(const char* name) override;

  // The page record: keywords are dictionary indexes, lengths 1/1200 inch.
  int32_t m_nCameraSide = 0;
  int32_t m_nColorDetected = 0;
  int32_t m_nColorAmount = 0;
  int32_t m_nColorThreshold = 0;
  int32_t m_nCompression = 0;
  int32_t m_nFileCompression = 0;
  int32_t m_nDropoutStatus = -1;
  int32_t m_nBitsPerPixel = 0;
  int32_t m_nOffsetX = 0;
  int32_t m_nOffsetY = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nImageSize = 0;
  int32_t m_nResolution = 0;
  int32_t m_nSkewAngle = 0;
  int32_t m_nFileExtension = 0;
  int32_t m_nBlankContent = 0;
  std::string m_PrintedText;
  std::string m_ImageAddress;
  int32_t m_nAddressLevel = 0;  // not reset by a new document
  int32_t m_nDocumentIndex = 0;
  int32_t m_nSheetIndex = 0;
  int32_t m_nPrinterIndex = 0;
  uint8_t m_bEndOfSheet = 0;
  bool m_bInBarcode = false;
  std::string m_BarcodeFileName;  // not reset
  int32_t m_nBarcodeDataSize = 0;  // not reset
  BarcodeReport m_Current;
  std::vector<BarcodeReport> m_Barcodes;
};

// The output reply as the page start reads it: its status, the image file
// name and the image report, read once for all three (its trace lines name
// the report's handler).
class CWmqPageReplyHandler : public CWmqTalvixReportImageHandler {
 public:
  // The name is kept in `capacity` bytes, its NUL included (a longer one
  // leaves it empty); it stays from one reply to the next that names one.
  CWmqPageReplyHandler(SDKXmlDeviceC* device, int32_t capacity);
  int OnElementEnd(const char* name) override;
  const char* GetImageFileName() const { return m_Name.data(); }

 private:
  std::vector<char> m_Name;
};
