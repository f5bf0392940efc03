// drvcore's own page filters, which its AddCustomFilters puts into the kit's
// filter manager at every page start: the inversion of bilevel uncompressed
// data (the scanner delivers 1 for white; the pages leave with 0 for white)
// and the page image of the driver-extension path, which replaces a page's
// scanner data with the temporary file the scan thread copied it into.
// Each runs on a thread of its own in the kit's filter chain.
#pragma once

#include <cstdint>

#include "qorb/vyx.h"
#include "sdklib/filtermanager.h"
#include "sdkxml/dictionary.h"
#include "sdkxml/memstream.h"
#include "win32/ui/gdi.h"

class SDK_DRIVERC;

#pragma push_macro("GetMessage")
#undef GetMessage

// The image format a driver filter keeps from the tag messages that pass;
// every field is 0 until its tag passes. ScannerBitsPerPixel,
// ScannerResolution and pStream have no tag and stay 0.
struct CommonFilterFormat {
  int32_t Tag30588 = 0;
  int32_t BitsPerSample = 0;    // 258
  int32_t SamplesPerPixel = 0;  // 277
  int32_t XPosition = 0;        // 286
  int32_t YPosition = 0;        // 287
  int32_t ImageWidth = 0;       // 256
  int32_t ImageLength = 0;      // 257
  int32_t XResolution = 0;      // 282, as a whole number
  int32_t Window = 0;           // 1690
  int32_t Photometric = 0;      // 262
  int32_t Planar = 0;           // 284
  int32_t Compression = 0;      // 259
  int32_t ScannerBitsPerPixel = 0;
  int32_t ScannerResolution = 0;
  int32_t ScanType = 0;  // 1300
  int32_t pStream = 0;
};

// What a driver filter throws inside its handlers, as three distinct kinds so
// that the catch of each is unambiguous: a plain int (a code of the driver,
// such as -4500 for a message that cannot be had), a page-memory store that
// failed (its negative result), and a read error of a runtime module's
// output (the high 16 bits of the module's result).
struct FilterPageStoreError {
  int32_t code;
};
struct FilterModuleReadError {
  uint16_t high;
};

// The base of the driver's filters that need more than the kit's CFilter:
// the page's format in a block of its own, a window counter, a stopped
// flag, a trace line for every message it puts on, and an orderly stop of
// the scan on failure. The error that stops the scan is kept in the filter
// manager's user value, which every driver filter reads: while it is set,
// a window done tells the scan queue that the window is finished, since the
// application never takes it.
class CFilterEx : public CFilter {
 public:
  explicit CFilterEx(SDK_DRIVERC* driver);
  // Deletes whatever still waits in the put queue.
  ~CFilterEx() override;

  void PutMessage(SDKMsgC* message) override;
  int32_t LongTagMessage(SDKMsgC* message) override;
  int32_t RatTagMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  int32_t WindowDoneMessage(SDKMsgC* message) override;
  int32_t ScanDoneMessage(SDKMsgC* message) override;
  int32_t ErrorMessage(SDKMsgC* message) override;

  // One block of the output of a runtime module this filter opened
  // (rtdispatch's stream read: the count and the flags go as 16-bit
  // values): the bytes read, or the end of the data (VYX_ERR_ENDZONE, plain
  // or composed) unchanged. Any other error closes the stream and throws
  // FilterModuleReadError.
  virtual int32_t ReadModuleData(int32_t handle, void* buffer, int32_t count, int32_t flags);
  // Writes the format block to the trace as a "CommonFilterData" record.
  virtual void DumpCommonFilterData();
  // The name the traces of this class use, whatever the subclass.
  virtual const char* GetBaseName() { return "CFilterEx"; }
  // Every concrete filter says what stopping means for it.
  virtual void MarkStopped() = 0;

  // The common failure exit: traces the code, deletes the message (when
  // one is given), keeps the code in the filter manager, asks the driver to
  // stop scanning, marks the filter stopped and puts an error message with
  // the code downstream.
  void RaiseError(int32_t code, SDKMsgC* message);
  // One trace line for a message about to go on, by kind; caller names the
  // operation.
  void TraceMessage(const char* caller, SDKMsgC* message);

  const CommonFilterFormat& GetCommonFormat() const { return m_Common; }
  int32_t GetWindowCounter() const { return m_lWindowCounter; }
  bool IsStopped() const { return m_bStopped; }

 protected:
  // The error the filter manager holds (0: none).
  int32_t ManagerError();

  SDK_DRIVERC* m_pDriver;
  CommonFilterFormat m_Common;
  int32_t m_lWindowCounter = 0;
  bool m_bStopped = false;
  bool m_bConvert = true;
  bool m_bFirstDataSeen = false;
};

// A Win32 critical section with traces of its entries and leaves under the
// caller's trace code (the thread id in each).
class CCriticalSection {
 public:
  CCriticalSection();
  virtual ~CCriticalSection();
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  virtual void Enter(uint32_t code);
  virtual void Leave(uint32_t code);

 private:
  CRITICAL_SECTION m_Section;
};

// Serialises the hand-off of a page to the bridge among all compression
// filters of the process.
extern CCriticalSection CompressBridgeSection;

// Changes the compression of a page: the data of a window whose input
// compression (tag 259) differs from the output compression (tag 30600) is
// collected in a page-memory page, under the driver's page-memory lock from
// the first data message to the window done, and at the window done read
// back through the bridge module "BRIDGEFROM" in the output compression, in
// data messages of at most 8192 bytes. Tags 259, 30600 and 30588 stop here;
// the first data message of every window announces 259 = the output
// compression downstream. The driver as it is inserts this filter nowhere.
class CFilterCompress : public CFilterEx {
 public:
  static constexpr int32_t kBlockSize = 8192;
  // The quantisation a JPEG page gets by its quality factor (1 to 7; any
  // other factor is taken as 4).
  static constexpr int32_t kQuantization[8] = {0, 10, 7, 4, 0, -4, -7, -10};

  // Input and output compression 1; traces the process's affinity masks.
  explicit CFilterCompress(SDK_DRIVERC* driver);
  CFilterCompress(SDK_DRIVERC* driver, uint16_t inCompression, uint16_t outCompression);
  ~CFilterCompress() override;

  void RunFilter() override;
  const char* GetName() override { return "CFilterCompress"; }
  int32_t LongTagMessage(SDKMsgC* message) override;
  int32_t RatTagMessage(SDKMsgC* message) override { return CFilterEx::RatTagMessage(message); }
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  int32_t WindowDoneMessage(SDKMsgC* message) override;
  // The format block, then the filter's own settings as a
  // "CFilterCompressData" record.
  void DumpCommonFilterData() override;
  void MarkStopped() override { m_bStopped = true; }

  // The conversion code of the traces: the input compression's low byte
  // above the output compression's.
  uint16_t ConversionCode() const {
    return static_cast<uint16_t>(((m_lInCompression & 0xFF) << 8) | (m_lOutCompression & 0xFF));
  }
  int32_t GetInCompression() const { return m_lInCompression; }
  int32_t GetOutCompression() const { return m_lOutCompression; }
  int32_t GetQFactor() const { return m_lQFactor; }
  int32_t GetWindowCount() const { return m_lWindowCount; }
  int32_t GetPlanar() const { return m_lPlanar; }
  bool HoldsLock() const { return m_bLockHeld; }
  int32_t GetPage() const { return m_lPage; }

 protected:
  // The first data message of a converting window: the page with the
  // window's format, under the lock.
  void OpenPage();
  // The page through the bridge and out as data messages.
  void ConvertPage();
  // The format block to the bridge module's entry.
  void SendFormat(const VyxModuleStruct& module);
  void UnloadBridge(VyxModuleStruct& module);
  void FreePage();
  void ReleaseLock();
  // Traces an exception caught in a handler by its kind and raises the
  // matching error: an int or a page-store error with its code, anything
  // else with -4500. message: the handler's message when it was neither
  // put on nor deleted yet.
  void Failed(SDKMsgC* message);

  int32_t m_lWindowCount = 0;
  int32_t m_lQFactor = 0;
  int32_t m_lPlanar = 0;
  int32_t m_lInCompression = 1;
  int32_t m_lOutCompression = 1;
  int32_t m_lPage = 0;
  bool m_bLockHeld = false;
};

// Prints a line of text into uncompressed pages in software: the page's
// data is collected in a device-independent bitmap, the text of tag 5086 is
// drawn into it with GDI in an "Arial" font sized from the resolution (style
// 4200: "Large" or "Bold"), turned by the rotation code of tag 4199 and
// placed by the alignment (30626) and the vertical offset (1413), and the
// bitmap goes on as the page's data in messages of 8192 bytes. Windows whose
// number is beyond 1 either way, and pages of the side that the print-side
// selection (30625: 3 skips the front, 2 the back) leaves out, pass
// unprinted. The meaning of the other selections and alignments is left to
// whoever inserts the filter: only the rules above are applied.
//
// A page whose bitmap cannot be had (a size beyond 32 bits, or a section
// that cannot be created) passes unprinted with its data as it came,
// rather than losing the data.
class CFilterDigitalStamp : public CFilter {
 public:
  static constexpr uint32_t kBlockSize = 8192;
  static constexpr int32_t kFontStyleCapacity = 128;
  static constexpr int32_t kTextCapacity = 255;

  // The number is kept and has no further effect.
  explicit CFilterDigitalStamp(int32_t number);
  ~CFilterDigitalStamp() override;

  void RunFilter() override;
  const char* GetName() override { return "CFilterDigitalStamp"; }
  int32_t LongTagMessage(SDKMsgC* message) override;
  int32_t RatTagMessage(SDKMsgC* message) override;
  int32_t AsciiTagMessage(SDKMsgC* message) override;
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  int32_t WindowDoneMessage(SDKMsgC* message) override;

  // The bitmap's header and palette.
  struct BitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD palette[256];
  };
  const BitmapInfo& GetBitmapInfo() const { return m_Info; }
  uint32_t GetStride() const { return m_dwStride; }
  HDC GetDeviceContext() const { return m_hDC; }
  HFONT GetFont() const { return m_hFont; }
  int32_t GetNumber() const { return m_lNumber; }
  // The rectangle the text was last drawn into.
  const RECT& GetTextRect() const { return m_TextRect; }
  // The colour value of the last text drawn.
  int32_t GetTextValue() const { return m_lTextValue; }

 protected:
  // The page's bitmap, selected into the device context and attached to
  // the stream; false when it cannot be had.
  bool CreateBitmap();
  void DeleteBitmap();
  void DrawStamp();

  int32_t m_lNumber;
  bool m_bSkip = false;
  int32_t m_lBitsPerSample = 0;
  int32_t m_lSamplesPerPixel = 0;
  int32_t m_lXResolution = 0;
  int32_t m_lImageWidth = 0;
  int32_t m_lImageLength = 0;
  int32_t m_lXPosition = 0;
  int32_t m_lYOffset = 0;
  int32_t m_lPhotometric = 0;
  int32_t m_lRotation = 0;
  int32_t m_lWindow = 0;
  int32_t m_lOutCompression = 0;
  int32_t m_lPrintSide = 0;
  int32_t m_lPageSide = 0;
  int32_t m_lAlignment = 0;
  char m_szFontStyle[kFontStyleCapacity] = {};
  char m_szText[kTextCapacity] = {};
  bool m_bBitmapReady = false;
  // The page's bitmap could not be had: its data passes as it came.
  bool m_bUnprintable = false;
  BitmapInfo m_Info{};
  void* m_pBits = nullptr;
  HBITMAP m_hBitmap = nullptr;
  HGDIOBJ m_hOldBitmap = nullptr;
  uint32_t m_dwStride = 0;
  HFONT m_hFont = nullptr;
  HGDIOBJ m_hOldFont = nullptr;
  HDC m_hDC = nullptr;
  RECT m_TextRect{};
  int32_t m_lTextValue = 0;
  CDataStream m_Stream{kBlockSize};
};

// Complements the data of bilevel uncompressed pages (1 bit, 1 sample,
// compression 1) and passes every other page unchanged. The decision is
// taken once per window, at its first data message, from the tags seen
// since the window start.
class CFilterInvert : public CFilter {
 public:
  CFilterInvert() { Reset(); }
  const char* GetName() override { return "CFilterInvert"; }
  int32_t LongTagMessage(SDKMsgC* message) override;
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;

  enum Mode : int32_t { kUndecided = 0, kInvert = 1, kPass = 2 };
  int32_t GetMode() const { return m_lMode; }

  // Complements count bytes in place: the bytes after the last whole 32-bit
  // word first, from the end, then the words from the last to the first.
  static void Complement(uint8_t* data, int32_t count);

 protected:
  void Reset();

  int32_t m_lMode = kUndecided;
  int32_t m_lBitsPerSample = 1;
  int32_t m_lCompression = 1;
  int32_t m_lSamplesPerPixel = 1;
};

// The page image of the driver-extension path. The page tags name the
// temporary file that holds the page (text tag 30627, which stops here) and
// its size (1764). While a file is named, the scanner's data of the window
// is dropped; at the window done the file is delivered in data messages of
// at most 8192 bytes, image-size bytes in all (the whole file when the image
// size is 0: the page's image report was missing or did not parse), and then
// deleted unless the setting "DEM.DeleteTempImage" of section "drvcore" is 0
// or below.
class CFilterDEMImage : public CFilterEx {
 public:
  static constexpr int32_t kFileNameCapacity = 260;
  static constexpr uint32_t kBlockSize = 8192;

  explicit CFilterDEMImage(SDK_DRIVERC* driver);
  const char* GetName() override { return "CFilterDEMImage"; }
  int32_t LongTagMessage(SDKMsgC* message) override;
  int32_t AsciiTagMessage(SDKMsgC* message) override;
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  int32_t WindowDoneMessage(SDKMsgC* message) override;
  void MarkStopped() override { m_bStopped = true; }

  bool DeletesTempImage() const { return m_bDeleteTempImage; }

 protected:
  // Delivers the named file downstream, then deletes it when the setting
  // allows.
  void DeliverFile();

  int32_t m_lImageSize = 0;
  cch::managed_string m_FileName{kFileNameCapacity};
  bool m_bHasFile = false;
  bool m_bDeleteTempImage;
};

#pragma pop_macro("GetMessage")
