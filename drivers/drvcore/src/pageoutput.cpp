// The page road on the scanner: whether paper is loaded, the wait for the
// next page and its output reply, the image read in chunks into data
// messages, the end of the page; with a driver-extension process, each
// page's TIFF file copied into a temporary file of its own.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "drvcore/commands.h"
#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "drvcore/logs.h"
#include "drvcore/pageoutput.h"
#include "drvcore/readmonitor.h"
#include "drvcore/replies.h"
#include "sdklib/debug.h"
#include "sdklib/message.h"
#include "sdkxml/cch.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/keys.h"
#include "win32/msgbox.h"
#include "win32/path.h"

namespace {

constexpr uint32_t kPageChunk = 0x40000;

// A page's image comes in chunks of 256 KiB, several a page, each freed as
// soon as the application has taken it. The heap hands memory of that size
// back to the system once it lies free, so each new chunk would fault in
// fresh pages that the system first clears, only for the read to fill them:
// the storage of a few freed chunks is kept here and handed out again.
// (Not under AddressSanitizer, which watches each chunk's own storage.)
class PageChunkMsg : public SDKMsgDataC<kPageChunk> {
 public:
  using SDKMsgDataC::SDKMsgDataC;
  // The message's bytes are aligned to a cache line (its type is
  // over-aligned), so its storage is too.
  static void* operator new(size_t size, std::align_val_t alignment);
  static void operator delete(void* storage, size_t size, std::align_val_t alignment);
};

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kKeptChunks = 0;
#else
constexpr size_t kKeptChunks = 8;
#endif

struct ChunkStore {
  std::mutex lock;
  void* kept[kKeptChunks + 1] = {};
  size_t count = 0;
  ~ChunkStore() {
    for (size_t i = 0; i < count; ++i) ::operator delete(kept[i], std::align_val_t{alignof(PageChunkMsg)});
  }
};

ChunkStore& Chunks() {
  static ChunkStore store;
  return store;
}

void* PageChunkMsg::operator new(size_t size, std::align_val_t alignment) {
  ChunkStore& store = Chunks();
  {
    std::lock_guard<std::mutex> held(store.lock);
    if (size == sizeof(PageChunkMsg) && alignment == std::align_val_t{alignof(PageChunkMsg)} && store.count > 0)
      return store.kept[--store.count];
  }
  return ::operator new(size, alignment);
}

void PageChunkMsg::operator delete(void* storage, size_t size, std::align_val_t alignment) {
  if (!storage) return;
  ChunkStore& store = Chunks();
  {
    std::lock_guard<std::mutex> held(store.lock);
    if (size == sizeof(PageChunkMsg) && alignment == std::align_val_t{alignof(PageChunkMsg)} &&
        store.count < kKeptChunks) {
      store.kept[store.count++] = storage;
      return;
    }
  }
  ::operator delete(storage, alignment);
}

constexpr int32_t kPageNoDevice = -4405;
constexpr int32_t kPageUsbGone = -4815;
constexpr int32_t kPageJam = -4426;
constexpr int32_t kPageMultifeed = -4765;
constexpr int32_t kPageEndOfSheet = -4816;
constexpr int32_t kPageCancel = -4526;
// The page's driver-extension file could not be named, created or written
// in full: the page cannot be handed on.
constexpr int32_t kPageDemFileFailed = -4512;

constexpr int32_t kKeyPaperDetected = 562;
constexpr int32_t kKeyReportEnum = 97;
constexpr uint32_t kImageNameSize = 1024;

bool IsOpenFile(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

}  // namespace

// --- The output reply ------------------------------------------------------------------

CWmqPageReplyHandler::CWmqPageReplyHandler(SDKXmlDeviceC* device, int32_t capacity)
    : CWmqTalvixReportImageHandler(device), m_Name(static_cast<size_t>(capacity > 0 ? capacity : 1), 0) {}

int CWmqPageReplyHandler::OnElementEnd(const char* name) {
  // The element's text as it came: the report's handler clears it.
  const std::string text = GetText();
  CWmqTalvixReportImageHandler::OnElementEnd(name);
  constexpr int32_t kImageFileName = 170;
  if (GetElementKey() == kImageFileName) cch::strcpy(m_Name.data(), static_cast<int32_t>(m_Name.size()), text.c_str());
  return sdk::kSAXContinue;
}

// --- Paper loaded ----------------------------------------------------------------------

bool SDK_DRIVERC::ScanPageLoaded(uint32_t flags) {
  SDKDebugScopeC scope("SDK_DRIVERC::ScanPageLoaded");
  if (GetSimulate()) return SDKSimulateDriverBaseC::ScanPageLoaded(flags);
  if (!IsConnected()) {
    SDKDebugPrint(SDKDBG_IO_CMD | SDKDebugLevel(6), "ScanPageLoaded: called when the device is offline. returning false.");
    return false;
  }
  if (m_ScanType.GetValue() == 2) {
    SDKDebugTrace("TAG_SCANTYPE == TAG_SCANTYPE_FLATBED. returning true.");
    return true;
  }
  if (m_TransportTimeoutResponse.GetValue() != 0 && TestCapBit(20, 1)) {
    SDKDebugTrace("User has chosen to wait for paper. returning true.");
    return true;
  }
  try {
    CmdGetId get;
    get.Set_e_id(kKeyPaperDetected);
    Send(get, 0);
    const char* reply = GetReply();
    LogRequest(reply);
    CWmqReportHandler handler(this, kKeyReportEnum);
    handler.ParseString(reply ? reply : "");
    // The comparison is exact: "True" is no paper.
    return handler.m_pValue && std::strcmp(handler.m_pValue.get(), "true") == 0;
  } catch (int32_t e) {
    if (e == kPageUsbGone || e == kPageNoDevice) throw kPageNoDevice;
    return false;
  }
}

// --- Page start ------------------------------------------------------------------------

void SDK_DRIVERC::ScanPageStart(uint32_t flags) {
  if (!IsConnected()) throw kPageNoDevice;
  if (IsDemActive()) {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    // The name buffer holds any name the system makes (MAX_PATH).
    char path[MAX_PATH] = {};
    if (GetTempFileNameA(folder, "dem", 0, path) == 0) {
      // Nothing is queued for a name that was never made: the page ends.
      SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "no temporary file in %s (0x%x)", folder,
                            static_cast<unsigned>(GetLastError()));
      ImageFileName.clear();
      throw kPageDemFileFailed;
    }
    SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "adding %s to the DEM queue", path);
    DemFileQueue.push_back(path);
    SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "added.");
  } else {
    SDKDebugTrace("DEM is not active.");
  }
  if (IsFlatbedFallbackPage()) return;

  if (GetSimulate()) {
    // A tester holds keys down to make the simulated feeder fail.
    s_pSleep(500);
    if ((m_DFLength.GetValue() != 0 || m_DFThicknessEnable.GetValue() != 0) && GetAsyncKeyState(VK_END) != 0) {
      MessageBeep(0);
      const int32_t action = m_DFAction.GetValue();
      if (action == 1 || action == 2) throw kPageMultifeed;
    }
    if (GetAsyncKeyState(VK_CONTROL) & 0x8001) {
      MessageBeep(0);
      throw static_cast<int32_t>(VYX_ERR_NOPAGE);
    }
    if (GetAsyncKeyState(VK_SHIFT) & 0x8001) throw kPageJam;
    SDKSimulateDriverBaseC::ScanPageStart(flags);
    return;
  }

  CReadImageHeaderMonitor monitor;
  CmdGetOutput getOutput;
  ImageFileName.clear();
  // The output reply is read once: for its status as the task's reply, and
  // there also for the image file name and the image report the page tags
  // take (ScanForwardTags).
  m_pPageReport.reset();
  auto handler = std::make_shared<CWmqPageReplyHandler>(this, static_cast<int32_t>(kImageNameSize));
  ReplyReaderScope reader(*handler);
  bool stopWanted = false, stopSent = false;
  if (!HasWaitedForImage() && m_bNotUsingCitrix) WaitForAvailableImage(-1);
  for (;;) {
    if (m_bScanCancel) {
      EndScanJob();
      break;
    }
    int32_t error = 0;
    try {
      if (stopWanted && !stopSent) {
        Send(CmdScanRequestStop(), 0);
        stopSent = true;
      }
      OutputReplyStream.Clear();
      Send(getOutput, 0);
      const char* reply = GetReply();
      if (!reply) reply = "";
      OutputReplyStream.Write(reply, static_cast<uint32_t>(std::strlen(reply) + 1));
      LogRequest(reply);
      HRESULT read = S_OK;
      if (!reader.Read(reply, read)) read = handler->ParseString(reply);
      ImageFileName = handler->GetImageFileName();
      m_pPageReport = handler;
      m_PageReportText = reply;
      m_hPageReportRead = read;
      break;
    } catch (int32_t e) {
      error = e;
    }
    if (error == VYX_ERR_NOPAGE || error == kPageCancel) throw static_cast<int32_t>(VYX_ERR_NOPAGE);
    if (error == VYX_ERR_NOIMAGE) {
      if (CReadImageHeaderMonitor::StopRequested()) stopWanted = true;
      s_pSleep(10);
    } else if (error != kPageEndOfSheet) {
      if (IsDeviceOnline()) throw error;
      throw kPageNoDevice;
    }
    const bool again = m_NotUsingCitrix.GetValue() == 0 || IsNetworkClient() || HasWaitedForImage();
    if (!again) break;
  }
}

// --- Image data ------------------------------------------------------------------------

void SDK_DRIVERC::ScanReadFirstData(SDKMsgC** message, uint32_t flags) {
  if (IsFlatbedFallbackPage()) throw static_cast<int32_t>(VYX_ERR_ENDZONE);
  if (GetSimulate()) {
    SDKSimulateDriverBaseC::ScanReadData(message, flags);
    return;
  }
  if (!IsConnected()) throw kPageNoDevice;
  CmdSetImageFileName map;
  map.Set_e_opcode(7);
  WriteData(map, ImageFileName.c_str(), static_cast<uint32_t>(ImageFileName.size() + 1));
  if (IsDemActive() && !DemFileQueue.empty()) {
    CloseDemRawFile();
    const std::string& path = DemFileQueue.front();
    DemRawFile = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "CreatedFile(\"%s\") returned 0x%llx", path.c_str(),
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(DemRawFile)));
    // A TIFF page of the driver extension reaches the application only
    // through its file: without one the page cannot be handed on.
    if (!IsOpenFile(DemRawFile) && DemTiffPage) {
      DropDemFront();
      throw kPageDemFileFailed;
    }
  }
}

void SDK_DRIVERC::ScanReadData(SDKMsgC** message, uint32_t flags) {
  if (IsFlatbedFallbackPage()) return;
  if (GetSimulate()) {
    SDKSimulateDriverBaseC::ScanReadData(message, flags);
    return;
  }
  if (!IsConnected()) throw kPageNoDevice;
  CmdReadImageData read;
  read.Set_e_opcode(2);
  const uint32_t n = std::min(ImageBytesRemaining, kPageChunk);
  const bool copy = IsDemActive() && DemTiffPage && IsOpenFile(DemRawFile);
  if (n > 0) {
    // The read fills all n bytes (what the image lacks reads as zeros).
    auto data = std::make_unique<PageChunkMsg>(SDKMsgUnfilled);
    SDKReadDeviceData(read, *data, n);
    ImageBytesRemaining -= n;
    if (copy) {
      DWORD written = 0;
      const BOOL wrote = WriteFile(DemRawFile, data->GetData(), n, &written, nullptr);
      SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "Wrote %ld bytes to raw file", static_cast<long>(written));
      // A cut copy would reach the application as a whole page.
      if (!wrote || written != n) {
        DropDemFront();
        throw kPageDemFileFailed;
      }
    }
    data->m_lLength = static_cast<int32_t>(n);
    *message = data.release();
  }
  if (n < kPageChunk) {
    if (copy) {
      CloseDemRawFile();
      SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "Closed temp dem file.");
    }
    throw static_cast<int32_t>(VYX_ERR_ENDZONE);
  }
}

// --- Page finish -----------------------------------------------------------------------

void SDK_DRIVERC::ScanPageFinish(uint32_t flags) {
  if (IsFlatbedFallbackPage()) return;
  // A simulated page was made by the kit: there is no image to end.
  if (GetSimulate()) {
    SDKSimulateDriverBaseC::ScanPageFinish(flags);
    return;
  }
  if (!IsConnected()) throw kPageNoDevice;
  // The copy of a page that was no driver-extension TIFF page was never
  // written: it is closed here (and deleted below).
  CloseDemRawFile();
  {
    // The image is let go whether or not the scanner takes the end.
    struct ReleaseImage {
      SDK_DRIVERC* driver;
      ~ReleaseImage() { driver->GetMappedImage().Release(); }
    } release{this};
    CmdImageEnd end;
    unsigned char* place = end.Place_cdata_imagefilename();
    std::memset(place, 0, kImageNameSize);
    cch::strcpy(reinterpret_cast<char*>(place), kImageNameSize, ImageFileName.c_str());
    Send(end, 0);
  }
  if (IsDemActive() && !DemFileQueue.empty()) {
    const std::string front = DemFileQueue.front();
    SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "Done with %s. Popping from queue.", front.c_str());
    if (!DemTiffPage) DeleteFileA(front.c_str());
    DemFileQueue.pop_front();
    const size_t n = DemFileQueue.size();
    SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "There %s %d %s remaining in the queue", n == 1 ? "is" : "are",
                          static_cast<int>(n), n == 1 ? "filename" : "filenames");
  }
}

// --- Driver-extension files ------------------------------------------------------------

void SDK_DRIVERC::CloseDemRawFile() {
  if (IsOpenFile(DemRawFile)) CloseHandle(DemRawFile);
  DemRawFile = INVALID_HANDLE_VALUE;
}

void SDK_DRIVERC::DropDemFront() {
  CloseDemRawFile();
  if (DemFileQueue.empty()) return;
  const char* path = DemFileQueue.front().c_str();
  SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "dropping %s", path);
  // A file made read-only is dropped all the same.
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path);
  DemFileQueue.pop_front();
}

void SDK_DRIVERC::DropDemFiles() {
  CloseDemRawFile();
  for (const std::string& path : DemFileQueue) DeleteFileA(path.c_str());
  DemFileQueue.clear();
}
