// The page tags of a page from the scanner: its image report (the output
// reply kept by the page start) read into a page record, then one tag
// message per page property posted into the scan queue after the kit's
// own page tags, so that the report's values win.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/logs.h"
#include "drvcore/pageoutput.h"
#include "qorb/tagnames.h"
#include "sdklib/debug.h"
#include "sdklib/message.h"
#include "sdkxml/mappedimage.h"

namespace {

// Keywords of the image report.
enum : int32_t {
  kRptDataFile = 53,
  kRptReportImage = 102,
  kRptAutoColorAmount = 135,
  kRptAutoColorDetected = 136,
  kRptAutoColorThreshold = 137,
  kRptBlankContent = 139,
  kRptCameraId = 146,
  kRptCameraType = 147,
  kRptCompressionMode = 151,
  kRptDataSize = 154,
  kRptDeskewStatus = 156,
  kRptDropoutStatus = 158,
  kRptFileName = 164,
  kRptIaLevel = 166,
  kRptChunkLast = 168,
  kRptChunkNumber = 169,
  kRptImageFormat = 171,
  kRptImageHeight = 172,
  kRptImageId = 173,
  kRptOffsetX = 174,
  kRptOffsetY = 175,
  kRptResolutionX = 176,
  kRptImageSize = 178,
  kRptSkewAngle = 179,
  kRptImageType = 181,
  kRptImageWidth = 182,
  kRptInvertColor = 183,
  kRptOutputImageCount = 194,
  kRptOutputSheetCount = 195,
  kRptOutputSheetImageCount = 196,
  kRptPatchDetected = 200,
  kRptPrintedString = 201,
  kRptPrinterIndex = 202,
  kRptWindowId = 232,
  kRptEndOfSheet = 760,
  kRptIaScanner = 835,
  kRptBarcode = 847,
  kRptBarcodeOrientation = 849,
  kRptBarcodeType = 850,
  kRptIndexingDocument = 939,
  kRptIndexingSheet = 940,
  kRptCompressionForeign = 1254,
  kRptImageFileExt = 1255,
};

// Keyword values the page tags look at.
enum : int32_t {
  kValFront = 343,
  kValGray8 = 367,
  kValGroup4 = 368,
  kValJpeg = 376,
  kValLevel1 = 379,
  kValLevel2 = 380,
  kValLevel3 = 381,
  kValNone = 391,
  kValRear = 409,
  kValRgb24 = 432,
  kValTrue = 448,
  kValLzw = 1256,
  kValTif = 1257,
};

// Tags the page tags post that are no settings of the driver.
enum : uint16_t {
  kTagBarOrientation = 1736,
  kTagDemCompression = 1761,
  kTagEndOfSheet = 1786,
  kTagIndexDocument = 6003,
  kTagIndexSheet = 6004,
  kTagBlankContent = 30586,
  kTagDemFileName = 30627,
};

constexpr uint32_t kTagLog = 0x20;

// A decimal number as the C library reads it (leading blanks, a sign, up to
// the first non-digit; none gives 0), held to 32 bits.
int32_t ReportInteger(const char* text) {
  errno = 0;
  const long long value = std::strtoll(text ? text : "", nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// An image-address level's counter: false for a text that starts with no
// digit (after blanks and a sign).
bool LevelCounter(const std::string& text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  value = ReportInteger(text.c_str());
  return true;
}

// A length in 1/1200 inch as pixels at the resolution (truncated).
int32_t ReportPixels(int32_t length, int32_t resolution) {
  const long long pixels = static_cast<long long>(length) * resolution / 1200;
  if (pixels > INT32_MAX) return INT32_MAX;
  if (pixels < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(pixels);
}

}  // namespace

int32_t BarcodeSymbologyTable(const std::string& name) {
  // Built once, on first use; a function-local static is made exactly once
  // even when two drivers of the process scan at the same moment.
  static const std::map<std::string, int32_t> table = {
      {"codabar", 12}, {"code128", 15}, {"code3of9", 3}, {"ean13", 2}, {"ean8", 1},
      {"interleaved2of5", 4}, {"pdf417", 31}, {"upca", 18}, {"upce", 13}, {"qrcode", 40},
  };
  const auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

// --- The report handler ----------------------------------------------------------------

CWmqTalvixReportImageHandler::CWmqTalvixReportImageHandler(SDKXmlDeviceC* device) : CWmqStatusHandler(device) {}

CWmqTalvixReportImageHandler::~CWmqTalvixReportImageHandler() = default;

int CWmqTalvixReportImageHandler::OnStartDocument() {
  m_nCameraSide = m_nColorDetected = m_nColorAmount = m_nColorThreshold = 0;
  m_nCompression = m_nFileCompression = 0;
  m_nDropoutStatus = -1;
  m_nBitsPerPixel = m_nOffsetX = m_nOffsetY = m_nWidth = m_nHeight = 0;
  m_nImageSize = m_nResolution = m_nSkewAngle = m_nFileExtension = m_nBlankContent = 0;
  m_PrintedText.clear();
  m_ImageAddress.clear();
  m_nDocumentIndex = m_nSheetIndex = m_nPrinterIndex = 0;
  m_bEndOfSheet = 0;
  m_bInBarcode = false;
  m_Current = BarcodeReport{};
  m_Barcodes.clear();
  return CWmqStatusHandler::OnStartDocument();
}

int CWmqTalvixReportImageHandler::OnElementStart(const char* name) {
  CWmqStatusHandler::OnElementStart(name);
  const int32_t key = KeyOf(name);
  if (key == kRptBarcode) {
    m_bInBarcode = true;
    m_Current = BarcodeReport{};
  }
  return sdk::kSAXContinue;
}

int CWmqTalvixReportImageHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  const char* text = GetText();
  auto keyword = [&] { return KeyOf(text); };
  auto integer = [&] { return ReportInteger(text); };
  switch (GetElementKey()) {
    case kRptCameraId: m_nCameraSide = keyword(); break;
    case kRptAutoColorDetected: m_nColorDetected = keyword(); break;
    case kRptAutoColorAmount: m_nColorAmount = integer(); break;
    case kRptAutoColorThreshold: m_nColorThreshold = integer(); break;
    case kRptCompressionMode: m_nCompression = keyword(); break;
    case kRptCompressionForeign: m_nFileCompression = keyword(); break;
    case kRptDropoutStatus: m_nDropoutStatus = integer(); break;
    case kRptImageFormat: {
      const int32_t format = keyword();
      m_nBitsPerPixel = format == kValGray8 ? 8 : format == kValRgb24 ? 24 : 1;
      break;
    }
    case kRptOffsetX: (m_bInBarcode ? m_Current.x : m_nOffsetX) = integer(); break;
    case kRptOffsetY: (m_bInBarcode ? m_Current.y : m_nOffsetY) = integer(); break;
    case kRptImageWidth:
      if (!m_bInBarcode) m_nWidth = integer();
      break;
    case kRptImageHeight:
      if (!m_bInBarcode) m_nHeight = integer();
      break;
    case kRptImageSize: m_nImageSize = integer(); break;
    case kRptResolutionX: m_nResolution = integer(); break;
    case kRptSkewAngle: m_nSkewAngle = integer(); break;
    case kRptImageFileExt: m_nFileExtension = keyword(); break;
    case kRptBlankContent: m_nBlankContent = integer(); break;
    case kRptPrintedString: m_PrintedText = text; break;
    case kRptIaScanner: m_ImageAddress = text; break;
    case kRptIaLevel: m_nAddressLevel = keyword(); break;
    case kRptIndexingDocument: m_nDocumentIndex = integer(); break;
    case kRptIndexingSheet: m_nSheetIndex = integer(); break;
    case kRptPrinterIndex: m_nPrinterIndex = integer(); break;
    case kRptEndOfSheet: m_bEndOfSheet = std::strcmp(text, "true") == 0 ? 1 : 0; break;
    case kRptFileName:
      if (m_bInBarcode) m_BarcodeFileName = text;
      break;
    case kRptDataSize:
      if (m_bInBarcode) m_nBarcodeDataSize = integer();
      break;
    case kRptBarcodeType:
      if (m_bInBarcode) m_Current.symbology = text;
      break;
    case kRptBarcodeOrientation:
      if (m_bInBarcode) m_Current.orientation = text;
      break;
    case kRptBarcode:
      if (m_bInBarcode) {
        m_Current.fileName = m_BarcodeFileName;
        m_Current.byteCount = m_nBarcodeDataSize;
        m_Barcodes.push_back(m_Current);
        m_bInBarcode = false;
      }
      break;
    case kRptCameraType:
    case kRptWindowId:
    case kRptImageId:
    case kRptDeskewStatus:
    case kRptInvertColor:
    case kRptChunkNumber:
    case kRptChunkLast:
    case kRptImageType:
    case kRptPatchDetected:
    case kRptOutputImageCount:
    case kRptOutputSheetCount:
    case kRptOutputSheetImageCount:
    case kRptReportImage:
    case kRptDataFile:
      break;
    default:
      SDKDebugTrace("%s:: unknown element [%s]", GetName(), name ? name : "");
      break;
  }
  OnCharacters("");
  return sdk::kSAXContinue;
}

// --- The page tags ---------------------------------------------------------------------

void SDK_DRIVERC::ScanForwardTags(uint32_t flags) {
  // A simulated device has no report: the kit's tags describe its page.
  if (GetSimulate()) {
    SDKBaseC::ScanForwardTags(flags);
    return;
  }
  // The report the page start read, when the kept reply is still the text
  // it read; else the kept reply is read here.
  const std::shared_ptr<CWmqTalvixReportImageHandler> read = std::move(m_pPageReport);
  std::optional<CWmqTalvixReportImageHandler> fresh;
  SDKBaseC::ScanForwardTags(flags);

  auto put = [&](uint16_t tag, int32_t value) { m_ScanQ.PutBuffer(new SDKMsgTagLongC(tag, value), kTagLog); };
  auto putText = [&](uint16_t tag, const char* text) {
    m_ScanQ.PutBuffer(new SDKMsgTagAsciiC(tag, text ? text : ""), kTagLog);
  };
  auto putRational = [&](uint16_t tag, int32_t num, int32_t den) {
    m_ScanQ.PutBuffer(new SDKMsgTagRatC(tag, num, den), kTagLog);
  };

  // The reply as it was kept, up to its NUL (a stream without one ends at
  // its size).
  const char* text = reinterpret_cast<const char*>(OutputReplyStream.GetBuffer());
  const std::string reply = text ? std::string(text, strnlen(text, OutputReplyStream.GetSize())) : std::string();
  const bool reuse = read && m_PageReportText == reply;
  CWmqTalvixReportImageHandler& report = reuse ? *read : fresh.emplace(this);
  const HRESULT parsed = reuse ? m_hPageReportRead : report.ParseString(reply.c_str());
  SDKDebugTrace("ScanForwardTags parse result [0x%08x]", static_cast<unsigned>(parsed));

  // The pixel format.
  const int32_t bpp = report.m_nBitsPerPixel;
  const uint16_t format = bpp == 8 ? 0x0108 : (bpp == 24 || bpp == 64 || bpp == 96) ? 0x0308 : 0x0101;
  if (m_ImageFormatInfo.flag)
    m_ImageFormatInfo.format = format;
  else
    m_ImageFormatInfo.Reset();
  put(1690, m_Window.GetValue());
  put(TAG_BITSPERSAMPLE, format & 0xFF);
  put(TAG_SAMPLESPERPIXEL, format >> 8);
  if (format == 0x0101) put(TAG_PHOTOMETRICINTERPRETATION, 0);
  if (format == 0x0308) put(TAG_PLANARCONFIGURATION, 1);

  // Size and resolution: the report's lengths are in 1/1200 inch.
  const int32_t resolution = report.m_nResolution;
  put(TAG_IMAGEWIDTH, ReportPixels(report.m_nWidth, resolution));
  put(TAG_IMAGELENGTH, ReportPixels(report.m_nHeight, resolution));
  putRational(TAG_XRESOLUTION, resolution, 1);
  putRational(TAG_YRESOLUTION, resolution, 1);

  // Compression; a TIFF file of the driver extension names its copy.
  int32_t compression = 1;
  DemTiffPage = 0;
  if (report.m_nCompression == kValGroup4) {
    compression = 4;
  } else if (report.m_nCompression == kValJpeg) {
    compression = 6;
  } else if (report.m_nCompression == kValNone && report.m_nFileExtension == kValTif) {
    DemTiffPage = 1;
    if (report.m_nFileCompression == kValLzw) {
      compression = 5;
      put(kTagDemCompression, 18);
    } else {
      put(kTagDemCompression, 17);
    }
    if (IsDemActive()) {
      SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "DEM is active.");
      if (DemFileQueue.empty()) {
        SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "There is no filename to process.");
      } else {
        SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "processing %s", DemFileQueue.front().c_str());
        putText(kTagDemFileName, DemFileQueue.front().c_str());
      }
    }
  }
  put(TAG_COMPRESSION, compression);

  put(5424, report.m_nSkewAngle);
  put(5850, m_HoleRemoval.GetValue());
  m_lPrinterIndex = report.m_nPrinterIndex;

  if (!report.m_PrintedText.empty()) {
    putText(5086, report.m_PrintedText.c_str());
    put(4199, m_ImprinterOrientation.GetValue());
    put(1413, m_ImprinterYOffset.GetValue());
    putText(4200, m_ImprinterFont.GetAscii());
  }
  if (m_Compression.GetValue() != 1 && format == 0x0308) put(TAG_PHOTOMETRICINTERPRETATION, 2);
  if (report.m_nDropoutStatus >= 0) put(1410, report.m_nDropoutStatus == 0 ? m_ColorDropout.GetValue() : 0);

  put(1791, report.m_nCameraSide == kValRear ? 1 : 0);
  put(1763, m_lPrinterIndex);
  put(5795, report.m_nColorDetected == kValTrue ? 1 : 0);
  put(5796, report.m_nColorAmount);
  put(5797, report.m_nColorThreshold);
  if (m_ContentLearning.m_bLearning) put(kTagBlankContent, report.m_nBlankContent);

  if (m_bImageAddressMode && !report.m_ImageAddress.empty()) {
    PostImageAddress(report.m_ImageAddress, report.m_nAddressLevel);
  } else if (m_bIndexingMode) {
    put(kTagIndexDocument, report.m_nDocumentIndex);
    put(kTagIndexSheet, report.m_nSheetIndex);
  }

  for (const BarcodeReport& barcode : report.m_Barcodes) {
    CMappedImageFile file;
    if (!file.Create(barcode.fileName.c_str())) continue;
    SDKDebugTrace("xdn::Reading Barcode from: [%s]", barcode.fileName.c_str());
    // At most the file's bytes (a negative count reads nothing), with a NUL
    // kept after them.
    const uint32_t wanted =
        barcode.byteCount <= 0 ? 0 : std::min(static_cast<uint32_t>(barcode.byteCount), file.GetSize());
    std::vector<char> data(static_cast<size_t>(wanted) + 1, 0);
    uint32_t count = 0;
    if (wanted > 0) file.Read(data.data(), wanted, &count);
    putText(1735, data.data());
    file.Release();
    put(1730, BarcodeSymbologyTable(barcode.symbology));
    put(kTagBarOrientation, barcode.orientation == "vertical" ? 2 : 1);
    put(1731, barcode.x);
    put(1732, barcode.y);
    m_ScanQ.PutBuffer(new SDKMsgBardataReadyC, kTagLog);
  }
  report.m_Barcodes.clear();

  ImageBytesRemaining = static_cast<uint32_t>(report.m_nImageSize);
  put(1764, report.m_nImageSize);
  put(kTagEndOfSheet, report.m_bEndOfSheet ? 1 : 0);
}

void SDK_DRIVERC::PostImageAddress(const std::string& address, int32_t level) {
  auto put = [&](uint16_t tag, int32_t value) { m_ScanQ.PutBuffer(new SDKMsgTagLongC(tag, value), kTagLog); };
  auto putText = [&](uint16_t tag, const std::string& text) {
    m_ScanQ.PutBuffer(new SDKMsgTagAsciiC(tag, text.c_str()), kTagLog);
  };
  std::string text;
  for (char c : address)
    if (c != ' ') text += c;
  // The levels from the right, the last one first; empty parts are none.
  std::vector<std::string> levels;
  for (size_t dot = text.rfind('.'); dot != std::string::npos; dot = text.rfind('.')) {
    std::string part = text.substr(dot + 1);
    if (!part.empty()) levels.push_back(part);
    text.resize(dot);
  }
  const bool fixed = !text.empty();
  if (fixed) {
    putText(1769, text);
    putText(5698, text);
  }
  const size_t n = levels.size();
  if (n >= 1 && n <= 3) {
    // Text fields continue after the fixed part (A, B, C, D).
    const uint16_t first = fixed ? 5699 : 5698;
    for (size_t i = 0; i < n; ++i) putText(static_cast<uint16_t>(first + i), levels[n - 1 - i]);
    // Counter tags by level: 1770 level 1, 1771 level 2, 1772 level 3.
    uint16_t counters[3] = {};
    if (n == 3) {
      counters[2] = 1772, counters[1] = 1771, counters[0] = 1770;
    } else if (n == 2) {
      const bool three = m_IAFormat.UsesLevel3();
      counters[1] = three ? 1772 : 1771;
      counters[0] = three ? 1771 : 1770;
    } else {
      counters[0] = m_IAFormat.UsesLevel2() ? 1771 : 1770;
    }
    // A level that starts with no digit has no counter; the others still
    // post theirs.
    for (size_t i = n; i-- > 0;) {
      int32_t value = 0;
      if (LevelCounter(levels[i], value))
        put(counters[i], value);
      else
        SDKDebugTrace("image address level [%s] is no number", levels[i].c_str());
    }
  }
  const int32_t number = level == kValLevel1 ? 1 : level == kValLevel2 ? 2 : level == kValLevel3 ? 3 : 0;
  if (number != 0) {
    m_LastPageLevel.SetLongAllElements(number);
    put(1766, m_LastPageLevel.GetValue());
  }
}
