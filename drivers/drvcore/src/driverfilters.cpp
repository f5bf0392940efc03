// drvcore's page filters and the choice of them at each page start.
#include "drvcore/driverfilters.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/logs.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/message.h"
#include "sdklib/pagefilters.h"
#include "sdklib/settings.h"
#include "sdklib/tagvalues.h"
#include "sdkxml/cch.h"
#include "win32/file.h"
#include "win32/ui/user.h"

#pragma push_macro("GetMessage")
#undef GetMessage

// --- The filters of a page ----------------------------------------------------------

// Inversion always (the scanner's bilevel data has 1 for white), the kit's
// blank-page deletion when blank pages are to be found or an automatic
// duplex source may fall back to the flatbed, and the driver-extension page
// image while the scanner library runs a driver-extension process; no main
// filter.
void SDK_DRIVERC::AddCustomFilters() {
  SDKDebugTrace("SDK_DRIVERC::AddCustomFilters");
  // The list is rebuilt from nothing, so the filters chosen for an earlier page do not pile up or
  // run under settings that have changed since.
  m_FilterManager.RemoveAll();
  m_bMainFilterAdded = true;
  m_FilterManager.AddFilter(new CFilterInvert);
  if (m_BlankDetection.GetValue() != 0 || (m_ScanType.GetValue() == 4 && m_DuplexAutomatic.GetValue() != 0))
    m_FilterManager.AddFilter(new CDeleteBlankPageFilter(this));
  if (IsDemActive()) m_FilterManager.AddFilter(new CFilterDEMImage(this));
}

// --- CFilterEx -------------------------------------------------------------------------

CFilterEx::CFilterEx(SDK_DRIVERC* driver) : m_pDriver(driver) {}

// The queue holds plain pointers, so messages nobody has taken would leak. They are taken out and
// deleted here; the queue itself is left alone.
CFilterEx::~CFilterEx() {
  if (!m_pPutQueue) return;
  while (!m_pPutQueue->IsEmpty()) delete m_pPutQueue->GetBuffer(-1, nullptr, SDKDBG_FILT_THRD);
}

// The error lives in the driver's filter manager, not in the filter: what RaiseError stores in one
// filter is seen by the others of the same driver. A filter without a driver reads 0, which means
// no error.
int32_t CFilterEx::ManagerError() { return m_pDriver ? m_pDriver->m_FilterManager.GetUserValue() : 0; }

// The trace comes first because the message is given away by the base call and may be gone when
// that returns.
void CFilterEx::PutMessage(SDKMsgC* message) {
  TraceMessage("PutBuffer", message);
  CFilter::PutMessage(message);
}

// Keeps a copy of the format values in m_Common for the derived filters and then hands the message
// on, so later filters see the same tags. A tag that arrives twice leaves its last value.
int32_t CFilterEx::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  const auto value = static_cast<int32_t>(tag->m_lValue);
  SDKDebugTrace("%s got Long tag: %d == %d", GetBaseName(), tag->m_wTag, value);
  switch (tag->m_wTag) {
    case TAG_IMAGEWIDTH: m_Common.ImageWidth = value; break;
    case TAG_IMAGELENGTH: m_Common.ImageLength = value; break;
    case TAG_BITSPERSAMPLE: m_Common.BitsPerSample = value; break;
    case TAG_COMPRESSION: m_Common.Compression = value; break;
    case TAG_PHOTOMETRICINTERPRETATION: m_Common.Photometric = value; break;
    case TAG_SAMPLESPERPIXEL: m_Common.SamplesPerPixel = value; break;
    case TAG_PLANARCONFIGURATION: m_Common.Planar = value; break;
    case TAG_XPOSITION: m_Common.XPosition = value; break;
    case TAG_YPOSITION: m_Common.YPosition = value; break;
    case 1300: m_Common.ScanType = value; break;
    case 1690: m_Common.Window = value; break;
    case 30588: m_Common.Tag30588 = value; break;
    default: break;
  }
  return CFilter::LongTagMessage(message);
}

// The X resolution is kept as a whole number from the reduced fraction: 600/2 becomes 300/1 and is
// stored as 300. The message itself goes on with its original fraction.
int32_t CFilterEx::RatTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagRatC*>(message);
  SDKDebugTrace("%s got Rat tag : %d == %d/%d", GetBaseName(), tag->m_wTag, tag->m_lNum, tag->m_lDen);
  if (tag->m_wTag == TAG_XRESOLUTION) {
    SDKRatC reduced;
    reduced.AssignReduced(SDKRatC(tag->m_lNum, tag->m_lDen));
    m_Common.XResolution = reduced.AsLong();
  }
  return CFilter::RatTagMessage(message);
}

int32_t CFilterEx::WindowStartMessage(SDKMsgC* message) {
  m_bFirstDataSeen = false;
  SDKDebugTrace("%s got StartMessage", GetBaseName());
  ++m_lWindowCounter;
  return CFilter::WindowStartMessage(message);
}

int32_t CFilterEx::WindowDoneMessage(SDKMsgC* message) {
  SDKDebugTrace("%s got DoneMessage", GetBaseName());
  if (ManagerError() != 0 && m_pDriver) {
    // The application never takes this window: the scan-ahead count drops
    // here.
    SDKDebugTrace("%s calling FinishedWindow", GetBaseName());
    m_pDriver->m_ScanQ.FinishedWindow();
  }
  return Pass(message);
}

// The filter is marked as stopped before the message goes on, so it is already in that state when
// the base class handles the end of the scan.
int32_t CFilterEx::ScanDoneMessage(SDKMsgC* message) {
  MarkStopped();
  return CFilter::ScanDoneMessage(message);
}

int32_t CFilterEx::ErrorMessage(SDKMsgC* message) {
  SDKDebugTrace("%s got ErrorMessage (%d)", GetBaseName(), static_cast<SDKMsgErrorC*>(message)->m_lError);
  return CFilter::ErrorMessage(message);
}

// Answers a byte count, or a negative value at the end of the data. The two failures differ in who
// closes the stream: at the end it stays open for the caller to close, while on another error it
// is closed here before the throw, so a caller must not close it again.
int32_t CFilterEx::ReadModuleData(int32_t handle, void* buffer, int32_t count, int32_t flags) {
  // Count and flags are narrowed to 16 bits, so a request must not exceed 65535 bytes.
  const int32_t result = VyxdStreamRead(handle, buffer, static_cast<uint16_t>(count), static_cast<uint16_t>(flags));
  if (result >= 0) return result;
  // The end of the data comes plain (-4522) or composed with the module's
  // error base (0xEE56 in the high 16 bits).
  if (VyxPlainError(result) == VYX_ERR_ENDZONE) return result;
  VyxdStreamClose(handle);
  // The exception carries the upper half of the result: 0xEE560003 is thrown as 0xEE56.
  throw FilterModuleReadError{static_cast<uint16_t>(static_cast<uint32_t>(result) >> 16)};
}

// The signed fields are stored as their 32-bit patterns, so window -1 goes into the record as
// 0xFFFFFFFF.
void CFilterEx::DumpCommonFilterData() {
  CommonFilterData record;
  const CommonFilterFormat& f = m_Common;
  record.Set_BitsPerSample(static_cast<uint32_t>(f.BitsPerSample));
  record.Set_SamplesPerPixel(static_cast<uint32_t>(f.SamplesPerPixel));
  record.Set_XPosition(static_cast<uint32_t>(f.XPosition));
  record.Set_YPosition(static_cast<uint32_t>(f.YPosition));
  record.Set_ImageWidth(static_cast<uint32_t>(f.ImageWidth));
  record.Set_ImageLength(static_cast<uint32_t>(f.ImageLength));
  record.Set_XResolution(static_cast<uint32_t>(f.XResolution));
  record.Set_Window(static_cast<uint32_t>(f.Window));
  record.Set_Photometric(static_cast<uint32_t>(f.Photometric));
  record.Set_Compression(static_cast<uint32_t>(f.Compression));
  record.Set_ScannerBitsPerPixel(static_cast<uint32_t>(f.ScannerBitsPerPixel));
  record.Set_ScannerResolution(static_cast<uint32_t>(f.ScannerResolution));
  record.Set_pStream(static_cast<uint32_t>(f.pStream));
  SDKDebugTrace("Common Filter Data for %s", GetBaseName());
  record.Dump(64);
}

// Takes over the message and deletes it, and null is allowed for a caller that holds none. Only
// the new error message goes on in its place.
void CFilterEx::RaiseError(int32_t code, SDKMsgC* message) {
  SDKDebugTrace("%s::RaiseError( iError = %d )\n", GetBaseName(), code);
  delete message;
  if (m_pDriver) {
    // The code is stored before the scan is stopped, so filters that ask ManagerError while the
    // stop is under way already see the failure and stop working on their data.
    m_pDriver->m_FilterManager.SetUserValue(code);
    m_pDriver->ScanStop(0xFFFFFFFFu);
  }
  MarkStopped();
  PutMessage(new SDKMsgErrorC(code));
}

// The message type decides which class the pointer is cast to, so a new case must name the class
// that belongs to its type. Types without a case leave no trace.
void CFilterEx::TraceMessage(const char* caller, SDKMsgC* message) {
  if (!message) return;
  const char* base = GetBaseName();
  switch (message->GetType()) {
    case SDK_MSG_WINDOW_START: SDKDebugTrace("%s::%s::SDK_MSG_WINDOW_START", base, caller); break;
    case SDK_MSG_WINDOW_DONE: SDKDebugTrace("%s::%s::SDK_MSG_WINDOW_DONE", base, caller); break;
    case SDK_MSG_TAG_LONG: {
      auto* tag = static_cast<SDKMsgTagLongC*>(message);
      SDKDebugTrace("%s::%s::SDK_MSG_TAG_LONG - tag(0x%x), value(%d)", base, caller, tag->m_wTag,
                    static_cast<int32_t>(tag->m_lValue));
      break;
    }
    case SDK_MSG_DATA:
      SDKDebugTrace("%s::%s::SDK_MSG_DATA - size(%d)", base, caller, static_cast<SDKMsgDataBaseC*>(message)->m_lLength);
      break;
    case SDK_MSG_ERROR: {
      const int32_t code = static_cast<SDKMsgErrorC*>(message)->m_lError;
      SDKDebugTrace("%s::%s::SDK_MSG_ERROR - 0x%x (%d)", base, caller, static_cast<uint32_t>(code), code);
      break;
    }
    case SDK_MSG_SCAN_DONE: SDKDebugTrace("%s::%s::SDK_MSG_SCAN_DONE", base, caller); break;
    case SDK_MSG_TAG_ASCII: {
      auto* tag = static_cast<SDKMsgTagAsciiC*>(message);
      SDKDebugTrace("%s::%s::SDK_MSG_TAG_ASCII - tag(0x%x), value(%s)", base, caller, tag->m_wTag, tag->GetText());
      break;
    }
    case SDK_MSG_TAG_RAT: {
      auto* tag = static_cast<SDKMsgTagRatC*>(message);
      SDKDebugTrace("%s::%s::SDK_MSG_TAG_RAT - tag(0x%x), value(%d/%d)", base, caller, tag->m_wTag, tag->m_lNum,
                    tag->m_lDen);
      break;
    }
    case SDK_MSG_BARDATAREADY: SDKDebugTrace("%s::%s::SDK_MSG_BARDATAREADY", base, caller); break;
    case SDK_MSG_NEXTPAGE: SDKDebugTrace("%s::%s::SDK_MSG_NEXTPAGE", base, caller); break;
    default: break;
  }
}

// --- CCriticalSection and the bridge's section -------------------------------------------

CCriticalSection CompressBridgeSection;

CCriticalSection::CCriticalSection() { InitializeCriticalSection(&m_Section); }

CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_Section); }

// The code serves the trace and has no part in the locking. With one line before the wait and one
// after it, an "Entering" with no "Enter" behind it shows a thread still waiting for the section.
void CCriticalSection::Enter(uint32_t code) {
  SDKDebugPrint(code, "CCriticalSection::Entering...");
  EnterCriticalSection(&m_Section);
  SDKDebugPrint(code, "CCriticalSection::Enter(t%-5x)", static_cast<uint32_t>(GetCurrentThreadId()));
}

// The trace follows the release, so writing it does not keep other threads waiting.
void CCriticalSection::Leave(uint32_t code) {
  LeaveCriticalSection(&m_Section);
  SDKDebugPrint(code, "CCriticalSection::Leave(t%-5x)", static_cast<uint32_t>(GetCurrentThreadId()));
}

// --- CFilterCompress ----------------------------------------------------------------------

namespace {

// The trace prints 32 bits of an address.
uint32_t compressLow32(const void* address) {
  // The cast keeps the lower half: 0x00007FF612345678 prints as 0x12345678, good for telling
  // addresses apart but not for finding them.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// A data message for one block of the bridge's output; one that cannot be
// had is the driver's -4500.
SDKMsgDataC<CFilterCompress::kBlockSize>* compressBlock() {
  try {
    return new SDKMsgDataC<CFilterCompress::kBlockSize>;
  } catch (const std::bad_alloc&) {
    // Thrown as an int so that the int handler in Failed takes it and raises this very code.
    throw static_cast<int>(VYX_ERR_NOMEMORY);
  }
}

void compressSendLong(const VyxModuleStruct& module, uint16_t tag, int32_t value) {
  module.entry(module.value, VYX_TAG_SET_LONG, tag, value);
}

void compressSendRational(const VyxModuleStruct& module, uint16_t tag, int32_t numerator, int32_t denominator) {
  // The pair lives on this stack frame, and the module gets its address; it is valid for the
  // length of the call.
  const int32_t pair[2] = {numerator, denominator};
  module.entry(module.value, VYX_TAG_SET_RATIONAL, tag, reinterpret_cast<intptr_t>(pair));
}

}  // namespace

// Leaves both compressions to the tags that arrive later. The affinity masks are read for the
// trace alone, and the handle of the current process is a pseudo handle that needs no closing.
CFilterCompress::CFilterCompress(SDK_DRIVERC* driver) : CFilterEx(driver) {
  DWORD_PTR processMask = 0, systemMask = 0;
  HANDLE process = GetCurrentProcess();
  GetProcessAffinityMask(process, &processMask, &systemMask);
  SDKDebugTrace("GetProcessAffinityMask(p: 0x%x, pm: 0x%x, sm:0x%x)", compressLow32(process),
                static_cast<uint32_t>(processMask), static_cast<uint32_t>(systemMask));
}

// These compressions hold until a tag replaces them, since the start of a window does not reset
// them.
CFilterCompress::CFilterCompress(SDK_DRIVERC* driver, uint16_t inCompression, uint16_t outCompression)
    : CFilterEx(driver), m_lInCompression(inCompression), m_lOutCompression(outCompression) {}

// Both calls do nothing when there is no page and no lock, so it does not matter whether RunFilter
// has already cleaned up.
CFilterCompress::~CFilterCompress() {
  FreePage();
  ReleaseLock();
}

// Pages exist between VyxpStart and VyxpStop, which is why one left over is freed before the stop
// and not left to the destructor.
void CFilterCompress::RunFilter() {
  VyxpStart();
  m_bLockHeld = false;
  CFilter::RunFilter();
  // A loop that ends in the middle of a converting window lets go of its
  // page and the lock.
  FreePage();
  ReleaseLock();
  VyxpStop();
}

// The flag pairs the unlock with the lock taken in OpenPage. Several ends of a window call this,
// and a second call finds the flag down and leaves the lock alone.
void CFilterCompress::ReleaseLock() {
  if (!m_bLockHeld) return;
  if (m_pDriver) m_pDriver->m_LockManager.Unlock();
  m_bLockHeld = false;
}

// A page number of 0 stands for no page. It is put back after the free, so a repeated call cannot
// free the same page twice.
void CFilterCompress::FreePage() {
  if (m_lPage == 0) return;
  VyxpPageFree(m_lPage);
  m_lPage = 0;
}

// The tags of the incoming and the wanted compression stop here: later filters get one compression
// tag, sent by DataMessage with the value the data will really have. As the incoming one does not
// reach CFilterEx either, m_Common.Compression is not set by it. Tag 30588 is dropped too, and the
// rest goes on.
int32_t CFilterCompress::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  const auto value = static_cast<int32_t>(tag->m_lValue);
  SDKDebugPrint(64, "%s [0x%04x] got Long tag: %d == %d", GetName(), ConversionCode(), tag->m_wTag, value);
  switch (tag->m_wTag) {
    case TAG_COMPRESSION:
      m_lInCompression = value;
      delete message;
      return 0;
    case 30600:
      m_lOutCompression = value;
      delete message;
      return 0;
    case 30588: delete message; return 0;
    case TAG_PLANARCONFIGURATION: m_lPlanar = value; break;
    // Both numbers feed one field, so the later of the two counts.
    case 1707:
    case 1708: m_lWindowCount = value; break;
    case 5002: m_lQFactor = value; break;
    default: break;
  }
  return CFilterEx::LongTagMessage(message);
}

// Clears what belongs to a single window. The two compressions stay as they were, so a window that
// brings no compression tags is handled with the previous ones.
int32_t CFilterCompress::WindowStartMessage(SDKMsgC* message) {
  SDKDebugPrint(64, "%s [0x%04x] WindowStartMessage", GetName(), ConversionCode());
  m_lWindowCount = 0;
  m_lQFactor = 0;
  m_lPlanar = 0;
  m_bFirstDataSeen = false;
  m_bConvert = false;
  return CFilterEx::WindowStartMessage(message);
}

// Opens the page that collects a window's data for the conversion. The page and the driver's lock
// are then held together until WindowDoneMessage, or the end of RunFilter, gives them back.
void CFilterCompress::OpenPage() {
  DumpCommonFilterData();
  if (m_pDriver) m_pDriver->m_LockManager.Lock();
  // Raised before the page is created, so that a failure just below still has its lock released at
  // the end of the window. It is set without a driver too, and ReleaseLock then has nothing to
  // unlock.
  m_bLockHeld = true;
  // A local number, so that a failed creation leaves m_lPage at 0 and WindowDoneMessage neither
  // converts nor frees a page.
  int32_t page = 0;
  const int32_t created = VyxpPageNew(&page);
  // Without its page the window's data would go nowhere: the store's error.
  if (created < 0) throw FilterPageStoreError{created};
  m_lPage = page;
  const CommonFilterFormat& f = m_Common;
  VyxpPageSet(m_lPage, TAG_SAMPLESPERPIXEL, f.SamplesPerPixel);
  VyxpPageSet(m_lPage, TAG_BITSPERSAMPLE, f.BitsPerSample);
  VyxpPageSet(m_lPage, TAG_PLANARCONFIGURATION, m_lPlanar);
  VyxpPageSet(m_lPage, TAG_COMPRESSION, m_lInCompression);
  VyxpPageSet(m_lPage, 1280, 0);
  // The X resolution is the one the base class records, so it stands for both directions here and
  // in SendFormat.
  VyxpPageSet(m_lPage, TAG_XRESOLUTION, VyxpRational(f.XResolution, 1, 1));
  VyxpPageSet(m_lPage, TAG_YRESOLUTION, VyxpRational(f.XResolution, 1, 1));
  VyxpPageSet(m_lPage, TAG_IMAGEWIDTH, f.ImageWidth);
  VyxpPageSet(m_lPage, TAG_IMAGELENGTH, f.ImageLength);
  // Three samples per pixel give 2, which is RGB in TIFF terms. One 8-bit sample with output
  // compression 6 gives 1, black as zero; 1-bit data, or 8-bit data for another output, keeps 0,
  // white as zero.
  int32_t photometric = 0;
  if (f.SamplesPerPixel == 3)
    photometric = 2;
  else if (f.BitsPerSample * f.SamplesPerPixel == 8 && m_lOutCompression == 6)
    photometric = 1;
  VyxpPageSet(m_lPage, TAG_PHOTOMETRICINTERPRETATION, photometric);
}

// Stores the window's data in the page and passes none of it on while a conversion is due; the
// converted data goes out in WindowDoneMessage. With equal compressions the messages pass through
// as they come.
int32_t CFilterCompress::DataMessage(SDKMsgC* message) {
  auto* data = static_cast<SDKMsgDataBaseC*>(message);
  SDKDebugPrint(64, "%s [0x%04x] DataMessage size(%d)", GetName(), ConversionCode(), data->m_lLength);
  // After an error in one of the driver's filters the data goes on untouched, and no page or lock
  // is taken for it.
  if (ManagerError() != 0) return Pass(message);
  // The message until it is put on or deleted.
  SDKMsgC* held = message;
  try {
    // The first data settles the matter for the window. The format tags must have come by then,
    // because a compression tag that follows no longer changes whether data is converted.
    if (!m_bFirstDataSeen) {
      m_bFirstDataSeen = true;
      m_bConvert = m_lInCompression != m_lOutCompression;
      // The compression the page will have.
      PutMessage(new SDKMsgTagLongC(TAG_COMPRESSION, m_lOutCompression));
      if (m_bConvert) OpenPage();
    }
    if (m_bStopped || !m_bConvert) return Pass(message);
    SDKDebugPrint(64, "%s calling VyxmPageStoreHuge(0x%x, 0x%08x, %d);", GetName(), static_cast<uint32_t>(m_lPage),
                  compressLow32(data->GetData()), data->m_lLength);
    // A negative length counts as 0 here; cast directly, -1 would ask for 4294967295 bytes.
    const int32_t stored =
        VyxpPageStoreHuge(m_lPage, data->GetData(), static_cast<uint32_t>(std::max<int32_t>(data->m_lLength, 0)));
    SDKDebugPrint(64, "%s VyxmPageStoreHuge returned 0x%x (%d)", GetName(), static_cast<uint32_t>(stored), stored);
    delete message;
    // Cleared before the check below throws. Otherwise Failed would pass the deleted message to
    // RaiseError, which would delete it a second time.
    held = nullptr;
    if (stored < 0) throw FilterPageStoreError{stored};
  } catch (...) {
    Failed(held);
  }
  return 0;
}

// Turns the exception being handled into an error code for RaiseError. It may be called from
// inside a catch block and nowhere else, because the bare throw ends the program when no exception
// is active.
void CFilterCompress::Failed(SDKMsgC* message) {
  // The code for an exception that is neither an int nor a page store error.
  int32_t code = VYX_ERR_NOMEMORY;
  try {
    throw;
  } catch (int error) {
    SDKDebugTrace("%s::Exception of type int raised::(%d)", "CFilterCompress", error);
    code = error;
  } catch (const FilterPageStoreError& error) {
    SDKDebugTrace("%s::Exception of type INT32 raised::(%d)", "CFilterCompress", error.code);
    code = error.code;
  } catch (...) {
    SDKDebugTrace("%s::Exception of unknown type raised", "CFilterCompress");
  }
  RaiseError(code, message);
}

// Tells the bridge the format in which the data is to come out. Size, resolution and sample layout
// match what OpenPage set for the stored page; the compression is where the two differ.
void CFilterCompress::SendFormat(const VyxModuleStruct& module) {
  const CommonFilterFormat& f = m_Common;
  compressSendLong(module, TAG_SAMPLESPERPIXEL, f.SamplesPerPixel);
  compressSendLong(module, TAG_BITSPERSAMPLE, f.BitsPerSample);
  compressSendLong(module, TAG_PHOTOMETRICINTERPRETATION, f.Photometric);
  compressSendLong(module, TAG_PLANARCONFIGURATION, m_lPlanar);
  if (m_lOutCompression == 6) {
    // The factor is used as an index into the table below, so it must lie in 1 to 7. A window
    // without tag 5002 still has the 0 from its start and gets 4; a 9 becomes 4 as well, while 7
    // stays.
    if (m_lQFactor < 1 || m_lQFactor > 7) m_lQFactor = 4;
    compressSendLong(module, TAG_COMPRESSION, 6);
    compressSendLong(module, 4992, kQuantization[m_lQFactor]);
  } else {
    // Compression 4 is asked for as it is; a wanted compression other than 4 and 6 becomes 1.
    compressSendLong(module, TAG_COMPRESSION, m_lOutCompression == 4 ? 4 : 1);
  }
  compressSendRational(module, TAG_XRESOLUTION, f.XResolution, 1);
  compressSendRational(module, TAG_YRESOLUTION, f.XResolution, 1);
  compressSendLong(module, TAG_XPOSITION, f.XPosition);
  compressSendLong(module, TAG_YPOSITION, f.YPosition);
  compressSendLong(module, TAG_IMAGEWIDTH, f.ImageWidth);
  compressSendLong(module, TAG_IMAGELENGTH, f.ImageLength);
  compressSendLong(module, TAG_ORIENTATION, 1);
}

// Takes the record by reference because clearing it is the sign ConvertPage goes by: a record
// without an entry is not closed again after the try block.
void CFilterCompress::UnloadBridge(VyxModuleStruct& module) {
  SDKDebugTrace("%s unloading vyxm driver(0x%x), hData(0x%x)", GetName(), compressLow32(&module),
                static_cast<uint32_t>(module.value));
  VyxdCloseModule(&module);
  SDKDebugTrace("%s unloaded  vyxm driver(0x%x)", GetName(), compressLow32(&module));
  // Unloaded once: the record no longer names the module.
  module = VyxModuleStruct{};
}

// Runs the stored page through the bridge module and sends the result on in blocks. The steps
// depend on each other: the page is ended, the module loaded and started on it, the format set,
// and then the stream is opened and read. An exception on the way becomes an error message, and
// the module is unloaded either way.
void CFilterCompress::ConvertPage() {
  VyxModuleStruct module{};
  try {
    // The page takes no more data from here on; it has to be complete before the module reads it.
    VyxpPageEnd(m_lPage);
    if (VyxdLoadModule(nullptr, "BRIDGEFROM", &module, 0) == 0 && module.entry) {
      SDKDebugTrace("%s loaded vyxm driver   (0x%x), hData(0x%x)", GetName(), compressLow32(&module),
                    static_cast<uint32_t>(module.value));
      if (VyxdStartModule(&module, 0, m_lPage) == 0) {
        SendFormat(module);
        PutMessage(new SDKMsgTagLongC(TAG_IMAGEWIDTH, m_Common.ImageWidth));
        PutMessage(new SDKMsgTagLongC(TAG_IMAGELENGTH, m_Common.ImageLength));
        DumpCommonFilterData();
        int32_t handle = 0;
        const int32_t opened = VyxdStreamOpen(&module, &handle);
        // A stream that does not open reads as a module that fails.
        if (opened < 0) throw FilterModuleReadError{static_cast<uint16_t>(static_cast<uint32_t>(opened) >> 16)};
        unsigned char buffer[kBlockSize];
        for (;;) {
          // The end of the data comes as a negative count with the stream still open, hence the
          // close below. Other errors do not return here, as ReadModuleData closes the stream and
          // throws.
          const int32_t count = ReadModuleData(handle, buffer, kBlockSize, 42);
          if (count < 0) {
            VyxdStreamClose(handle);
            break;
          }
          auto* block = compressBlock();
          // Keeps the copy inside both buffers, even if the module reported more than was asked
          // for.
          const int32_t n = std::min<int32_t>(count, kBlockSize);
          std::memcpy(block->GetData(), buffer, static_cast<size_t>(n));
          block->m_lLength = n;
          PutMessage(block);
        }
      }
      UnloadBridge(module);
    }
  } catch (...) {
    // The source messages were deleted as they were stored, so there is none to hand over.
    Failed(nullptr);
  }
  // Only a module that an exception kept loaded is still named here.
  if (module.entry) UnloadBridge(module);
}

// Sends the converted data out ahead of the message that ends the window, so later filters have
// the whole page by then. A window that failed, was stopped or needed no conversion skips straight
// to the clean-up.
int32_t CFilterCompress::WindowDoneMessage(SDKMsgC* message) {
  SDKDebugPrint(64, "%s [0x%04x] WindowDoneMessage", GetName(), ConversionCode());
  if (ManagerError() == 0 && !m_bStopped && m_bConvert && m_lPage != 0) {
    // The section is a global shared by the filter objects, so one thread at a time has the bridge
    // loaded. ConvertPage deals with its own exceptions, and so the Leave below is reached after a
    // failed conversion too.
    CompressBridgeSection.Enter(1);
    ConvertPage();
    FreePage();
    CompressBridgeSection.Leave(1);
  }
  // The page of a window that failed goes with the lock.
  FreePage();
  ReleaseLock();
  return CFilterEx::WindowDoneMessage(message);
}

void CFilterCompress::DumpCommonFilterData() {
  CFilterEx::DumpCommonFilterData();
  CFilterCompressData record;
  record.Set_WindowCount(static_cast<uint32_t>(m_lWindowCount));
  record.Set_QFactor(static_cast<uint32_t>(m_lQFactor));
  record.Set_Planar(static_cast<uint32_t>(m_lPlanar));
  record.Set_InCompression(static_cast<uint32_t>(m_lInCompression));
  record.Set_OutCompression(static_cast<uint32_t>(m_lOutCompression));
  record.Dump(1);
}

// --- CFilterDigitalStamp ------------------------------------------------------------------

namespace {

// A result of 1 keeps the enumeration going. The fonts found are not recorded, so the walk through
// them is all the call does.
int stampFontFamily(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM) { return 1; }

}  // namespace

CFilterDigitalStamp::CFilterDigitalStamp(int32_t number) : m_lNumber(number) {}

// The stream works on the bitmap's memory, which it does not own; detaching keeps it from holding
// on to that memory.
CFilterDigitalStamp::~CFilterDigitalStamp() { m_Stream.Detach(); }

// Creates the memory device context before the messages are handled and takes it down afterwards.
// Bitmap and font are swapped out of the context before they are deleted, and the context goes
// last, since GDI does not delete an object properly while it is selected.
void CFilterDigitalStamp::RunFilter() {
  LOGFONTA font{};
  font.lfCharSet = DEFAULT_CHARSET;
  HWND desktop = GetDesktopWindow();
  HDC screen = ::GetDC(desktop);
  m_hDC = CreateCompatibleDC(screen);
  ReleaseDC(desktop, screen);
  if (m_hDC) EnumFontFamiliesExA(m_hDC, &font, stampFontFamily, 0, 0);
  CFilter::RunFilter();
  DeleteBitmap();
  if (m_hFont) {
    if (m_hDC) SelectObject(m_hDC, m_hOldFont);
    DeleteObject(m_hFont);
    m_hFont = nullptr;
    m_hOldFont = nullptr;
  }
  if (m_hDC) DeleteDC(m_hDC);
  m_hDC = nullptr;
}

// The listed tags are noted and still passed on, since they describe the page for later filters
// too. The two that concern the stamp alone end here.
int32_t CFilterDigitalStamp::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  const auto value = static_cast<int32_t>(tag->m_lValue);
  SDKDebugTrace("%s got Long tag: %d == %d", GetName(), tag->m_wTag, value);
  int32_t* field = nullptr;
  switch (tag->m_wTag) {
    case TAG_IMAGEWIDTH: field = &m_lImageWidth; break;
    case TAG_IMAGELENGTH: field = &m_lImageLength; break;
    case TAG_BITSPERSAMPLE: field = &m_lBitsPerSample; break;
    case TAG_PHOTOMETRICINTERPRETATION: field = &m_lPhotometric; break;
    case TAG_SAMPLESPERPIXEL: field = &m_lSamplesPerPixel; break;
    case 1690: field = &m_lWindow; break;
    case 1791: field = &m_lPageSide; break;
    case 30600: field = &m_lOutCompression; break;
    case 30625: field = &m_lPrintSide; break;
    case 30626: field = &m_lAlignment; break;
    // The offset and the rotation are the filter's alone.
    case 1413:
      m_lYOffset = value;
      delete message;
      return 0;
    case 4199:
      m_lRotation = value;
      delete message;
      return 0;
    default: return Pass(message);
  }
  *field = value;
  return CFilter::LongTagMessage(message);
}

// Font style and stamp text are copied into fixed buffers, with the capacity given as the limit,
// and their messages end here. Other text tags go on.
int32_t CFilterDigitalStamp::AsciiTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagAsciiC*>(message);
  if (tag->m_wTag == 4200)
    cch::strcpy(m_szFontStyle, kFontStyleCapacity, tag->GetText());
  else if (tag->m_wTag == 5086)
    cch::strcpy(m_szText, kTextCapacity, tag->GetText());
  else
    return Pass(message);
  delete message;
  return 0;
}

int32_t CFilterDigitalStamp::RatTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagRatC*>(message);
  if (tag->m_wTag == TAG_XRESOLUTION) {
    SDKRatC reduced;
    reduced.AssignReduced(SDKRatC(tag->m_lNum, tag->m_lDen));
    m_lXResolution = reduced.AsLong();
  }
  return CFilter::RatTagMessage(message);
}

// Lets the next data message build a new bitmap. The old bitmap may still exist at this point;
// CreateBitmap removes it first. The text, the style and the format values stay until new tags
// come.
int32_t CFilterDigitalStamp::WindowStartMessage(SDKMsgC* message) {
  m_bSkip = false;
  m_bBitmapReady = false;
  m_bUnprintable = false;
  return CFilter::WindowStartMessage(message);
}

// The order matters: the stream lets go of the bits, the context gets its former bitmap back, and
// then the bitmap is deleted. m_pBits is cleared as well because that memory goes with the bitmap.
void CFilterDigitalStamp::DeleteBitmap() {
  m_Stream.Detach();
  if (!m_hBitmap) return;
  if (m_hDC) SelectObject(m_hDC, m_hOldBitmap);
  DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_hOldBitmap = nullptr;
  m_pBits = nullptr;
}

bool CFilterDigitalStamp::CreateBitmap() {
  DeleteBitmap();
  // Rows are rounded up to whole bytes and then to 4 bytes, as a DIB needs them. A width of 1001
  // at 1 bit gives 126 bytes and a stride of 128; at 24 bits it gives 3003 and 3004. DataMessage
  // copies rows without padding them, so the incoming ones must have this length already.
  const int64_t bitCount = int64_t{m_lBitsPerSample} * m_lSamplesPerPixel;
  // Sizes in 64 bits: a page beyond 32 bits has no bitmap.
  const int64_t stride = ((int64_t{m_lImageWidth} * bitCount + 7) / 8 + 3) / 4 * 4;
  const int64_t imageSize = stride * m_lImageLength;
  // Missing or negative sizes, pixels of more than 32 bits and images above INT32_MAX bytes are
  // refused before the narrowing casts below could cut them.
  if (!m_hDC || m_lImageWidth <= 0 || m_lImageLength <= 0 || bitCount <= 0 || bitCount > 32 ||
      imageSize > int64_t{INT32_MAX})
    return false;
  m_dwStride = static_cast<uint32_t>(stride);
  m_Info = BitmapInfo{};
  BITMAPINFOHEADER& h = m_Info.header;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = m_lImageWidth;
  h.biHeight = -m_lImageLength;  // rows from the top
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(imageSize);
  h.biXPelsPerMeter = 1000;
  h.biYPelsPerMeter = 1000;
  // A gray ramp for one sample of up to 8 bits (wider samples have no
  // palette in a bitmap).
  if (m_lSamplesPerPixel == 1 && m_lBitsPerSample >= 1 && m_lBitsPerSample <= 8) {
    const int32_t entries = 1 << m_lBitsPerSample;
    for (int32_t i = 0; i < entries; ++i) {
      // Spreads the entries evenly from black to white: 1 bit gives 0 and 255, and 4 bits give
      // steps of 17, so entry 15 is 255.
      const auto gray = static_cast<BYTE>(entries > 1 ? i * 255 / (entries - 1) : 0);
      m_Info.palette[i] = RGBQUAD{gray, gray, gray, 0};
    }
  }
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(m_hDC, reinterpret_cast<const BITMAPINFO*>(&m_Info), DIB_RGB_COLORS, &bits,
                                    nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return false;
  }
  m_hBitmap = bitmap;
  m_pBits = bits;
  // From here the stream writes straight into the pixels of the bitmap, without a copy in between.
  m_Stream.Attach(bits, static_cast<uint32_t>(imageSize), 0);
  // The previous bitmap is kept for DeleteBitmap to select back.
  m_hOldBitmap = SelectObject(m_hDC, m_hBitmap);
  SetGraphicsMode(m_hDC, GM_ADVANCED);
  // One logical unit is one pixel in this mode, so the positions in DrawStamp are plain pixel
  // counts.
  SetMapMode(m_hDC, MM_TEXT);
  return true;
}

// Gathers the page in the bitmap and holds its data back until WindowDoneMessage has drawn the
// text. Pages that get no stamp pass straight through.
int32_t CFilterDigitalStamp::DataMessage(SDKMsgC* message) {
  // Print side 3 leaves out page side 0, and print side 2 leaves out page side 1; other values
  // print on both.
  m_bSkip = (m_lPageSide == 0 && m_lPrintSide == 3) || (m_lPageSide == 1 && m_lPrintSide == 2);
  if (m_lWindow > 1 || m_lWindow < -1 || m_bSkip) return Pass(message);
  // The bitmap waits for the first data because its size comes from the tags before it. The flag
  // goes up before the attempt, so a failure is not tried again for each further message of the
  // window.
  if (!m_bBitmapReady) {
    m_bBitmapReady = true;
    m_bUnprintable = !CreateBitmap();
    if (m_bUnprintable)
      SDKDebugTrace("%s: no bitmap of %d x %d, %d x %d bits; the page passes unprinted", GetName(), m_lImageWidth,
                    m_lImageLength, m_lSamplesPerPixel, m_lBitsPerSample);
  }
  if (m_bUnprintable) return Pass(message);
  // The rows fill the bitmap in order; what goes beyond it is lost, what
  // fits of the same message is kept.
  auto* data = static_cast<SDKMsgDataBaseC*>(message);
  const uint32_t length = data->m_lLength > 0 ? static_cast<uint32_t>(data->m_lLength) : 0;
  // The position is capped at the capacity so that the unsigned subtraction cannot wrap. With a
  // capacity of 1000 and the position at 900 there is room for 100; of a message of 300 bytes, 100
  // go into the first write and 200 into the second.
  const uint32_t room = m_Stream.GetCapacity() - std::min(m_Stream.GetPosition(), m_Stream.GetCapacity());
  const uint32_t fits = std::min(length, room);
  try {
    m_Stream.Write(data->GetData(), fits);
    m_Stream.Write(data->GetData() + fits, length - fits);
  } catch (int error) {
    SDKDebugTrace("Exception raised by MemStream::Write (%d)", error);
  }
  delete message;
  return 0;
}

void CFilterDigitalStamp::DrawStamp() {
  // The text value depends on the sample layout: 1 for three samples per pixel, otherwise 255. One
  // case departs from that, 8 bits per pixel with output compression 6, which gets 1 as well.
  int32_t value = m_lSamplesPerPixel == 3 ? 1 : 255;
  if (m_lBitsPerSample * m_lSamplesPerPixel == 8 && m_lOutCompression == 6) value = 1;
  m_lTextValue = value;
  SetTextColor(m_hDC, RGB(value, value, value));
  SetBkMode(m_hDC, TRANSPARENT);
  int32_t escapement = 0;
  // GDI counts escapement in tenths of a degree, counterclockwise, so 2700 is 270 degrees. A
  // rotation without a case stays level.
  switch (m_lRotation) {
    case 2: escapement = 2700; break;
    case 3: escapement = 900; break;
    case 4: escapement = 1800; break;
    default: break;
  }
  // The text size follows the resolution: 300 gives a height of 90 and a width of 30 pixels, and
  // "Large" raises these to 108 and 39.
  auto height = static_cast<int32_t>(m_lXResolution * 0.3);
  auto width = static_cast<int32_t>(m_lXResolution * 0.1);
  if (std::strcmp(m_szFontStyle, "Large") == 0) {
    height = static_cast<int32_t>(height + height * 0.2);
    width = static_cast<int32_t>(width + width * 0.3);
  }
  const int32_t weight = std::strcmp(m_szFontStyle, "Bold") == 0 ? 700 : 400;
  // The font is created once and kept until RunFilter ends, so later windows draw with the size,
  // style and rotation it was made with.
  if (!m_hFont) {
    m_hFont = CreateFontA(height, width, escapement, escapement, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0x20, "Arial");
    if (m_hFont) m_hOldFont = SelectObject(m_hDC, m_hFont);
  }
  RECT measure{0, 0, 0, 0};
  // With DT_CALCRECT this call draws nothing; it sets the rectangle to the size the text needs.
  DrawTextA(m_hDC, m_szText, -1, &measure, DT_CALCRECT | DT_CENTER);
  const int32_t w = measure.right - measure.left;
  const int32_t h = measure.bottom - measure.top;
  switch (m_lAlignment) {
    case 1: m_lXPosition = static_cast<int32_t>(m_lImageWidth * 0.5); break;
    case 2:
      // The start lies one text height from the right edge, or further left if the text would run
      // over it. With a width of 2550, a height of 90 and a text 600 wide, 2460 becomes 1950.
      m_lXPosition = m_lImageWidth - height;
      if (m_lXPosition + w > m_lImageWidth) m_lXPosition = m_lImageWidth - w;
      break;
    default: m_lXPosition = 0; break;
  }
  RECT rect;
  if (m_lRotation == 1 || m_lRotation == 3) {
    // Text that would run off the bottom is moved up to end at the last row: with a length of
    // 3300, a text height of 90 and an offset of 3280 the stamp starts at 3210.
    if (m_lYOffset + h > m_lImageLength) m_lYOffset = m_lImageLength - h;
    SetRect(&rect, m_lXPosition, m_lYOffset, m_lXPosition + w, m_lYOffset + h);
  } else {
    if (m_lYOffset + w > m_lImageLength) m_lYOffset = m_lImageLength - w;
    SetRect(&rect, m_lXPosition + h, m_lYOffset, m_lXPosition, m_lYOffset + w);
  }
  m_TextRect = rect;
  DrawTextA(m_hDC, m_szText, -1, &rect, DT_SINGLELINE);
  // The bits are read from memory next.
  GdiFlush();
}

// Draws the stamp and sends the whole page on before the message that ends the window. The test
// repeats the conditions of DataMessage, so a page that was already passed through is not sent a
// second time.
int32_t CFilterDigitalStamp::WindowDoneMessage(SDKMsgC* message) {
  const bool printed = m_lWindow >= -1 && m_lWindow <= 1 && !m_bSkip;
  if (printed && m_bBitmapReady && !m_bUnprintable && m_hBitmap) {
    DrawStamp();
    // Writing left the position behind the last row, so reading has to start over from the first.
    m_Stream.Seek(0, 0);
    for (;;) {
      auto* block = new SDKMsgDataC<kBlockSize>;
      const uint32_t read = m_Stream.Read(block->GetData(), kBlockSize);
      // Reached when the size is an exact multiple of the block size: the last full block does not
      // end the loop, and the next read finds nothing. The unused block was not handed on, so it
      // is deleted here.
      if (read == 0) {
        delete block;
        break;
      }
      block->m_lLength = static_cast<int32_t>(read);
      PutMessage(block);
      if (read < kBlockSize) break;
    }
    m_Stream.Detach();
  }
  return CFilter::WindowDoneMessage(message);
}

// --- CFilterInvert ----------------------------------------------------------------------

void CFilterInvert::Reset() {
  // The defaults describe uncompressed bilevel data, so a window that sends none of the three tags
  // is inverted.
  m_lMode = kUndecided;
  m_lBitsPerSample = 1;
  m_lCompression = 1;
  m_lSamplesPerPixel = 1;
}

int32_t CFilterInvert::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  const auto value = static_cast<int32_t>(tag->m_lValue);
  switch (tag->m_wTag) {
    case TAG_BITSPERSAMPLE: m_lBitsPerSample = value; break;
    case TAG_COMPRESSION: m_lCompression = value; break;
    case TAG_SAMPLESPERPIXEL: m_lSamplesPerPixel = value; break;
    default: break;
  }
  return CFilter::LongTagMessage(message);
}

int32_t CFilterInvert::WindowStartMessage(SDKMsgC* message) {
  Reset();
  return CFilter::WindowStartMessage(message);
}

// The first data fixes the mode for the rest of the window, so later blocks are treated alike even
// if another format tag arrives in between. The bytes are changed inside the message, which then
// goes on without a copy.
int32_t CFilterInvert::DataMessage(SDKMsgC* message) {
  if (m_lMode == kUndecided)
    m_lMode = m_lBitsPerSample == 1 && m_lSamplesPerPixel == 1 && m_lCompression == 1 ? kInvert : kPass;
  if (m_lMode == kInvert) {
    auto* data = static_cast<SDKMsgDataBaseC*>(message);
    if (data->m_lLength > 0) Complement(data->GetData(), data->m_lLength);
  }
  return Pass(message);
}

namespace {

// The complement of n bytes in place; on x86-64 built twice, for processors
// with 32-byte vectors and for the rest, and picked once when the module
// loads.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void ComplementBytes(uint8_t* data, size_t n) {
  // The operator works on an int, so 0x0F first becomes 0xFFFFFFF0, and the cast brings it back to
  // the byte 0xF0.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(~data[i]);
}

}  // namespace

void CFilterInvert::Complement(uint8_t* data, int32_t count) {
  if (!data || count <= 0) return;
  ComplementBytes(data, static_cast<size_t>(count));
}

// --- CFilterDEMImage -------------------------------------------------------------------

CFilterDEMImage::CFilterDEMImage(SDK_DRIVERC* driver)
    : CFilterEx(driver), m_bDeleteTempImage(SDKGetSettingInt("drvcore", "DEM.DeleteTempImage", 1) > 0) {}

int32_t CFilterDEMImage::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  // The size is noted for DeliverFile, which uses it as the number of bytes to send, and the tag
  // still goes on.
  if (tag->m_wTag == 1764) m_lImageSize = static_cast<int32_t>(tag->m_lValue);
  return CFilterEx::LongTagMessage(message);
}

// Takes the name of the image file and ends the message here. The name has to come before the
// page's data, because DataMessage drops the scanner's blocks from the moment a file is known and
// passes those that came earlier.
int32_t CFilterDEMImage::AsciiTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagAsciiC*>(message);
  if (tag->m_wTag != 30627) return Pass(message);
  // A name that does not fit leaves the name empty: the page then keeps the
  // scanner's data.
  char* name = m_FileName.get();
  if (name) {
    cch::strcpy(name, kFileNameCapacity, tag->GetText());
    m_bHasFile = name[0] != 0;
  }
  delete message;
  return 0;
}

// Forgets the name and size of the previous window, so a page without a file of its own does not
// deliver the last one again.
int32_t CFilterDEMImage::WindowStartMessage(SDKMsgC* message) {
  m_lImageSize = 0;
  if (char* name = m_FileName.get()) name[0] = 0;
  m_bHasFile = false;
  return CFilterEx::WindowStartMessage(message);
}

int32_t CFilterDEMImage::DataMessage(SDKMsgC* message) {
  if (!m_bHasFile) return Pass(message);
  // The page's data comes from the file.
  delete message;
  return 0;
}

int32_t CFilterDEMImage::WindowDoneMessage(SDKMsgC* message) {
  // The file's blocks have to go out before the message that ends the window, or they would fall
  // outside the page.
  if (m_bHasFile) DeliverFile();
  return CFilterEx::WindowDoneMessage(message);
}

// Sends the image file on in blocks in place of the scanner's data, then closes it and, if the
// setting allows, deletes it.
void CFilterDEMImage::DeliverFile() {
  const char* name = m_FileName.get();
  // The scan thread may still hold the file open for writing.
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // A failed size query comes back as 0xFFFFFFFF and so turns into -1; if no image size was
  // reported either, the loop below does not run.
  const auto size = static_cast<int32_t>(GetFileSize(file, nullptr));
  if (size != m_lImageSize)
    SDKDebugPrintCategory(DrvcoreDebugCategory::DEM,
                          "WARNING: The filesize(%d) does not match the <reportimage> image size(%d)", size,
                          m_lImageSize);
  // An image size of 0 means the page's image report gave none (it is reset
  // at every window start and when the report does not parse): the whole
  // file is the page then, rather than a page without data whose file is
  // deleted all the same.
  int32_t remaining = m_lImageSize == 0 ? size : m_lImageSize;
  while (remaining > 0) {
    auto* block = new SDKMsgDataC<kBlockSize>;
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<int32_t>(remaining, kBlockSize));
    // A read at the end of the file succeeds with 0 bytes. Asking for more than 0 as well keeps a
    // file shorter than the reported size from looping forever; a longer file is cut at the
    // reported size.
    if (ReadFile(file, block->GetData(), wanted, &read, nullptr) && read > 0) {
      block->m_lLength = static_cast<int32_t>(read);
      PutMessage(block);
      remaining -= static_cast<int32_t>(read);
      SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "Read %d bytes; %d remaining", static_cast<int32_t>(read),
                            remaining);
      continue;
    }
    delete block;
    FormatLastError([&](uint32_t code, const char* text) {
      SDKDebugPrintCategory(DrvcoreDebugCategory::DEM,
                            "Error reading file(%d): bytesRead(%d), bytesRemaining(%d), msg(%s)",
                            static_cast<int32_t>(code), static_cast<int32_t>(read), remaining, text);
    });
    break;
  }
  // The handle was opened without delete sharing, so the deletion below would fail while it is
  // open.
  CloseHandle(file);
  SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "Deleting dem file %s", name);
  if (!m_bDeleteTempImage) return;
  if (DeleteFileA(name)) {
    SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "...deleted.");
  } else {
    FormatLastError([](uint32_t, const char* text) {
      SDKDebugPrintCategory(DrvcoreDebugCategory::DEM, "...failed: %s", text);
    });
  }
}

#pragma pop_macro("GetMessage")
