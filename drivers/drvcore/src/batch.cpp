// The batch around the kit's scan loop: the paper source of an automatic
// duplex scan, the batch start (the ScanBatch mutex, the checks, the batch
// set-up and "scanbegin"), the window-done step and the batch finish (the end
// of the scan job, the paper source, the next endorser start value).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "keydict/keywordnames.h"
#include "keywordkeys.h"
#include "keywordtable.h"
#include "tagkeeper.h"
#include "qorb/tagnames.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdkxml/cch.h"
#include "sdkxml/drivermutex.h"
#include "win32/com.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace {

// The window-tag keyword of an image kind (1 front bitonal, 2 back bitonal,
// 3 front colour or grey, 4 back colour or grey); not set for others.
uint32_t WindowTagKeyword(int32_t kind) {
  // The table is indexed by kind - 1, so its order is part of the contract: kind 3 reads the third
  // entry, the front colour tag. Reordering it would send every window under another window's tag.
  static constexpr uint32_t kTags[] = {KW_FRONTBITONAL_00, KW_REARBITONAL_00, KW_FRONTCOLOR_00, KW_REARCOLOR_00};
  return kind >= 1 && kind <= 4 ? kTags[kind - 1] : drvkeys::kNotSet;
}

constexpr int32_t kErrNoDevice = -4405;
constexpr int32_t kErrNoPage = -4401;
constexpr uint32_t kScanLog = 32;

}  // namespace

// Turns an automatic source (ScanType 4 with DuplexAutomatic on) into the feeder or the flatbed
// before the base class chooses. The decision is written back to ScanType, so that the base class
// and the later batch steps read the settled source.
bool SDK_DRIVERC::ChoosePaperSource(uint32_t flags, bool& tryFlatbed) {
  int32_t st = m_ScanType.GetValue();
  m_bFlatbedFallback = 0;
  if (st == 4 && m_DuplexAutomatic.GetValue() != 0) {
    bool loaded;
    try {
      // A kErrNoPage thrown by the check counts the same as the answer false; any other error
      // leaves the method before ScanType is touched.
      loaded = ScanPageLoaded(flags);
    } catch (int32_t e) {
      if (e != kErrNoPage) throw;
      loaded = false;
    }
    if (loaded) {
      SDKDebugPrint(kScanLog, "ScanPages() had automatic; but page loaded so switching to FEEDER\n");
    } else {
      // With flag 0x1000 an empty feeder is an error for the caller; without it the scan falls
      // back to the flatbed.
      if (flags & 0x1000) throw kErrNoPage;
      st = 2;
      SDKDebugPrint(kScanLog, "ScanPages() had automatic; no page loaded, so going to FLATBED\n");
      m_iNumberOfPages = 2;
      m_bFlatbedFallback = 1;
    }
    // Rounds the page count up to an even number: 3 becomes 4, and 4 stays 4 because (4 + 1) & ~1
    // is 4. The value -1 is kept out, since the same sum would turn it into 0.
    if (m_iNumberOfPages != -1) m_iNumberOfPages = (m_iNumberOfPages + 1) & ~1;
    TagSetLong(TAG_SCANTYPE, 0, st);
  }
  const bool result = SDKBaseC::ChoosePaperSource(flags, tryFlatbed);
  // Set once more after the base class call, so that a flatbed fallback ends with a count of 2
  // whatever that call left there.
  if (m_bFlatbedFallback) m_iNumberOfPages = 2;
  return result;
}

// Takes the batch mutex, checks device and paper, sends the whole set-up and only then
// "scanbegin". The order matters: the checks throw before anything is configured, and the scanner
// must hold its complete configuration when it starts to feed.
void SDK_DRIVERC::ScanBatchStart(uint32_t flags) {
  (void)flags;
  const std::string name = SDKDriverMutexName("ScanBatch", m_StartDriverKey);
  m_hScanBatchMutex = CreateMutexA(nullptr, TRUE, name.c_str());
  SDKDebugTrace("CreateMutex(%s) == 0x%llx", name.c_str(),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_hScanBatchMutex)));
  DropDemFiles();
  const int32_t st = m_ScanType.GetValue();
  const int32_t w = m_Window.GetValue();
  if (!IsConnected()) throw kErrNoDevice;
  // Only ScanType 3 and above need a page in the feeder; the lower types pass without the check.
  if (st >= 3 && !ScanPageLoaded(0)) throw kErrNoPage;
  m_bMergesImages = m_ImageMerge.GetValue() != 0;
  // Merging images is refused for ScanType 2, the flatbed, with the same error as a missing page.
  if (m_bMergesImages && st == 2) throw kErrNoPage;

  SDKDebugTrace("SDK_DRIVERC::ScanBatchStart(%d) - begin", static_cast<int>(m_Window.GetValue()));
  LongKeeper keeper(m_Window);  // Window as it was on every way out
  int32_t images = 0;
  // Counts the images one sheet yields: the front windows except for ScanType 6, the back windows
  // for 4 and 6, times the split mode when it is not 0. With ScanType 4, two front windows, one
  // back window and a split of 2 this gives (2 + 1) * 2 = 6.
  if (st != 6) images += m_WindowCountFront.GetValue();
  if (st == 4 || st == 6) images += m_WindowCountBack.GetValue();
  if (const int32_t split = m_SplitDocumentMode.GetValue()) images *= split;
  m_lImagesPerSheet = images;
  m_SheetOutput = SheetOutputC{images, 0, 0, 0};

  SendSetConfig(false);
  if (SupportsImageAddress() || SupportsDocumentIndexing()) SendImageAddressSetup(0);
  if (CanPrint() && st != 2) ScanImprinterConfigure(0);
  ConfigureScanBatch(false);
  SendSleeveConfig();
  SendMultiDocLocateConfig(st);
  SendSplitDocumentConfig();
  if (TestCapBit(66, 8)) SendSnapToSize(0);
  if (CanStamp()) SendStampConfig();
  if (SupportsSorting()) {
    SendSortMultifeedEnable(m_SortingMultifeedEnable.GetValue());
    SendSortMultifeedDestination(m_SortingMultifeedDestination.GetValue());
    SendSizeSortingRules();
    SendPatchSortingRules();
  }
  // ConfigureScanBatch leaves Window at the last window it configured, so the caller's window is
  // selected again before the batch begins and before the closing trace reads it.
  m_Window = w;
  // Stays 0 until "scanbegin" has been sent. If that send throws, ScanBatchFinish finds 0 and does
  // not try to end a job that did not start.
  m_bBatchStarted = 0;
  CmdScanBegin begin;
  m_dwScanBeginFlags = 0;
  // End-of-sheet reports are wanted in three cases: ScanType 4 with carrier sheet 4 or with a
  // time-out response the scanner supports, a multi-document setting of the sleeve or the flatbed,
  // or split documents.
  const bool endOfSheet =
      (st == 4 && (m_CarrierSheet.GetValue() == 4 || (TestCapBit(20, 1) && m_TransportTimeoutResponse.GetValue() != 0))) ||
      m_SleeveMUDL.GetValue() + m_FlatbedMUDL.GetValue() > 0 || m_SplitDocumentMode.GetValue() != 0;
  if (endOfSheet) {
    begin.Set_b_useendofsheet(1);
    // ScanWindowDone compares the flags with exactly 2 to recognise a batch begun with
    // end-of-sheet reports; another bit added here would break that comparison.
    m_dwScanBeginFlags |= 2;
  }
  // The image event is cleared before "scanbegin": a scanner that feeds
  // at once announces its first image while the begin is answered, and a
  // clear after it would lose that signal (the page start would then wait
  // for an image without end).
  if (HANDLE image = GetImageEvent()) ResetEvent(image);
  Send(begin, 0);
  m_bBatchStarted = 1;
  SetWaitedForImage(false);
  // The idle event is cleared for the length of the batch; ScanBatchFinish sets it again as one of
  // its last steps.
  if (m_hBatchIdle) ResetEvent(m_hBatchIdle);
  SDKDebugTrace("SDK_DRIVERC::ScanBatchStart(%d) - end", static_cast<int>(m_Window.GetValue()));
}

// Closes what ScanBatchStart opened: the base class finishes first, then the scan job is ended if
// it was started, the paper source is sent for ScanType 1 and 2, and the endorser counter moves on
// to the next start value.
void SDK_DRIVERC::ScanBatchFinish(uint32_t flags) {
  SDKBaseC::ScanBatchFinish(flags);
  if (!IsConnected()) throw kErrNoDevice;
  SetWaitedForImage(false);
  if (m_bBatchStarted) EndScanJob();
  if (m_ScanType.GetValue() <= 2) SetPaperSource(m_MaxPages.GetValue());
  SDKDebugTrace("dbg :: Setting next endorser start value");
  const uint32_t thread = m_dwDriverThreadId;
  // For the two counter writes the driver's thread id is made to differ from the calling thread's,
  // and m_bIAPending[0] is held at 1. Both get their earlier values back right after, so the
  // writes must stay between the two changes.
  m_dwDriverThreadId = GetCurrentThreadId() + 1;
  // The next batch starts one above the last printer index: after index 41 the text tag gets "42"
  // and the number tag 42, so that both forms of the counter agree.
  ++m_lPrinterIndex;
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(m_lPrinterIndex));
  const uint8_t pending = m_bIAPending[0];
  m_bIAPending[0] = 1;
  m_SequentialCounterStr = text;
  m_SequentialCounter = m_lPrinterIndex;
  m_bIAPending[0] = pending;
  m_dwDriverThreadId = thread;
  if (m_hBatchIdle) SetEvent(m_hBatchIdle);
  // Balances the CoInitialize that ConfigureScanBatch made at the start of the batch. COM counts
  // initialisations per thread, so both calls belong on the same thread.
  CoUninitialize();
}

void SDK_DRIVERC::ScanWindowDone(uint32_t flags) {
  ImageFormatInfo& info = m_ImageFormatInfo;
  // The flag is raised by SetWindowColourDropout when the undropped original is kept as well. The
  // trailer then alternates between 0 and 1, so the first call of a pair returns early and the
  // second does the page counting.
  if (info.flag && (info.format == 0x0101 || info.format == 0x0108)) {
    // The non-dropped image comes as a second image of the window: only
    // every second window-done goes on.
    if (info.trailer == 0) {
      info.trailer = 1;
      return;
    }
    info.trailer = 0;
  }
  const int32_t st = m_ScanType.GetValue();
  // Set before the base class runs, so that its step already works with -1. ChoosePaperSource
  // likewise treats -1 as a value that is not to be rounded.
  if (st == 2 && m_FlatbedMUDL.GetValue() != 0) m_iNumberOfPages = -1;
  SDKBaseC::ScanWindowDone(flags);
  // On the flatbed with split documents, a count that reached 0 is raised to 1 again, provided
  // "scanbegin" asked for end-of-sheet reports. The test must follow the base class call, which is
  // where the count may have changed.
  if (st == 2 && m_SplitDocumentMode.GetValue() != 0 && m_iNumberOfPages == 0 && m_dwScanBeginFlags == 2)
    m_iNumberOfPages = 1;
}

// --- The batch configuration ---------------------------------------------------------

void SDK_DRIVERC::ConfigureScanBatch(bool learning) {
  // Sends the complete window set-up of a batch, or of a learning scan, which is cut down to one
  // window. It works out two window orders, one for the tag list and the per-window settings and
  // one for the enabled list, then configures the windows one by one.
  CoInitialize(nullptr);
  m_bJobEnded = 0;
  m_lSimImageCount = 0;
  m_ContentLearning.m_lResult = 0;
  DemTiffPage = 0;
  // Must run before the windows are configured, because SetWindowColourDropout raises the flag of
  // this record for the batch that is being set up.
  m_ImageFormatInfo.Reset();
  // SideIndex and CarrierSheet are changed for a while below; an error of
  // any send must not leave the user's carrier sheet at 0.
  LongKeeper sideIndex(m_SideIndex);
  LongKeeper carrierSheet(m_CarrierSheet);

  const int32_t merge = m_ImageMerge.GetValue();
  const int32_t carrier = m_CarrierSheet.GetValue();
  // With merged images or carrier sheet 4 the two sides count as alike. SelectWindowOfKind applies
  // the same condition when it takes the back bitonal settings from a front window, so the two
  // must change together.
  SetValue(KW_SIDESDIFFERENT, merge != 0 || carrier == 4 ? KW_FALSE : KW_TRUE, 0);

  // Lengths go to the scanner in 1/1200 inch: a longest document of 14 inches becomes 16800.
  m_dwMaxScanLength = static_cast<uint32_t>((m_LongestDocument.GetValue() * SDKRatC(1200, 1)).AsLong());
  CmdSetSheetHeight sheet;
  sheet.Set_sheetheight(m_dwMaxScanLength);
  // A scanner that refuses the sheet height does not end the set-up. The value still matters
  // afterwards: it is passed on in the window job and caps the height of each cropping region.
  try {
    SendSetMany(sheet);
  } catch (int32_t) {
  }

  CmdListWindowEnabledList list;
  CmdSetWindowEnabledList enabled;
  enabled.Set_e_id(KW_WINDOWENABLEDLIST);
  enabled.Set_c_list(&list);

  const int32_t toggle = m_TogglePatch.GetValue();
  // DetectPageType is kept per side, so SideIndex is moved to 0 and 1 to read both values and then
  // put back to the user's side before other tags are read.
  m_SideIndex = 0;
  const int32_t d0 = m_DetectPageType.GetValue();
  m_SideIndex = 1;
  const int32_t d1 = m_DetectPageType.GetValue();
  m_SideIndex = sideIndex.Value();
  // More than two windows in all, a toggle patch or page-type detection on either side makes the
  // first order ask for all windows, as the image kind delivered may then change during the batch.
  const bool all =
      m_WindowCountFront.GetValue() + m_WindowCountBack.GetValue() > 2 || toggle != 0 || d0 != 0 || d1 != 0;
  // While page-type detection is on, both window orders are worked out as if no carrier sheet were
  // set. The saved value goes back right after the second order, before any window is configured.
  if (carrier != 0 && m_DetectPageType.GetValue() != 0) m_CarrierSheet = 0;
  uint8_t order[4] = {1, 2, 3, 4};
  int32_t count = ImageOrder(order, 4, true, all);
  // A learning scan configures just the first window of the order; the enabled list below is cut
  // to one entry in the same way.
  if (learning) count = 1;
  FixFourWindowOrder(count, order);
  SendWindowTagList(order, count);
  // The second order, asked for without the flag for all windows, decides only which windows are
  // enabled. A window can therefore be configured through the first order without being in this
  // list.
  uint8_t second[4] = {1, 2, 3, 4};
  int32_t n = ImageOrder(second, 4, false, false);
  m_CarrierSheet = carrier;
  if (learning) n = 1;
  for (int32_t i = 0; i < n && i < 4; ++i) {
    // A learning scan that would enable the rear colour window enables the front colour window
    // instead.
    const uint32_t keyword = learning && second[i] == 4 ? KW_FRONTCOLOR_00 : WindowTagKeyword(second[i]);
    switch (i) {
      case 0: list.Set_n_e_value_window0(keyword); break;
      case 1: list.Set_n_e_value_window1(keyword); break;
      case 2: list.Set_n_e_value_window2(keyword); break;
      default: list.Set_n_e_value_window3(keyword); break;
    }
  }
  Send(enabled, 0);

  // These three records are shared by all windows of the loop, so a field that one window leaves
  // alone still holds the previous window's value. That is why the SetWindow steps first set the
  // fields of the other image kinds to kNotSet.
  CmdWindowData data;
  CmdRegion region;
  CmdSetRegion setRegion;
  // The job carries the fixed facts of the set-up into each window and collects two results on the
  // way: the largest region height and whether a region was computed from the page size. Both are
  // read after the loop.
  WindowJobC job{learning, merge, carrier, d0, sheet.Get_sheetheight(), 0, false};
  for (int32_t i = 0; i < count; ++i) ConfigureWindow(job, order[i], data, region, setRegion);

  // Has to follow the loop, since the largest height is complete only after the last window. The
  // flatbed gets no multifeed set-up.
  if (m_ScanType.GetValue() != 2) SendMultifeedConfig(job.largest, job.computed, m_Cropping.GetValue(), learning);
  s_pSleep(250);
}

// With four windows, gives one side the same sequence of bitonal and colour as the other. The side
// rewritten is the one with a single window, else the front for ScanType 6 and the back otherwise.
// With one front and two back windows, {1, 3, 4, 2} becomes {3, 1, 4, 2}: the back starts with
// colour, so the front does too.
void SDK_DRIVERC::FixFourWindowOrder(int32_t count, uint8_t* order) {
  if (count != 4) return;
  const int32_t f = m_WindowCountFront.GetValue(), b = m_WindowCountBack.GetValue();
  int mode;
  if (f + b == 3)
    mode = f == 1 ? 1 : 2;
  else
    mode = m_ScanType.GetValue() == 6 ? 1 : 2;
  if (mode == 1) {
    const uint8_t d = order[2] == 4 ? 3 : 1;
    order[0] = d;
    order[1] = d == 1 ? 3 : 1;
  } else {
    const uint8_t d = order[0] == 3 ? 4 : 2;
    order[2] = d;
    order[3] = d == 2 ? 4 : 2;
  }
}

// Lists up to four window tags in the given order and makes the first one current. The first
// element of the order is read even for a count of 0, so it must exist.
void SDK_DRIVERC::SendWindowTagList(const uint8_t* order, int32_t count) {
  CmdEnum4 values;
  if (count > 0) values.Set_n_e_value_1(WindowTagKeyword(order[0]));
  if (count > 1) values.Set_n_e_value_2(WindowTagKeyword(order[1]));
  if (count > 2) values.Set_n_e_value_3(WindowTagKeyword(order[2]));
  if (count > 3) values.Set_n_e_value_4(WindowTagKeyword(order[3]));
  CmdSetEnum set;
  set.Set_e_id(KW_WINDOWTAG);
  set.Set_e_valuecurrent(WindowTagKeyword(order[0]));
  set.Set_c_enum(&values);
  Send(set, 0);
}

void SDK_DRIVERC::SendRotationCharset(bool learning) {
  (void)learning;
  if (SDKGetSettingInt("drvcore", "charset.bypass", 0) != 0) return;
  const int32_t angle = m_AutoRotationAngle.GetValue();
  // A character set is sent only for automatic rotation by the angles 1 to 4, which kAutoAngle
  // maps to the automatic turns; 5 to 7 are fixed turns.
  if (m_AutoRotation.GetValue() != 1 || angle < 1 || angle > 4) return;
  const int32_t cs = m_CharacterSet.GetValue();
  if (cs <= 0) return;
  CmdEnum5 values;
  CmdSetEnum set;
  set.Set_e_id(KW_IMAGEROTATEORTHOGONALCHARSET);
  // The bits are tested from the highest down, and each hit replaces the current value, so the
  // lowest set bit wins. A set of 0x6 lists Chinese/Japanese and Latin and leaves Latin current.
  if (cs & 0x10) set.Set_e_valuecurrent(values.Set_n_e_value_5(KW_ARABIC));
  if (cs & 0x8) set.Set_e_valuecurrent(values.Set_n_e_value_4(KW_KOREAN));
  if (cs & 0x4) set.Set_e_valuecurrent(values.Set_n_e_value_3(KW_CHINESE_JAPANESE));
  if (cs & 0x2) set.Set_e_valuecurrent(values.Set_n_e_value_2(KW_LATIN));
  if (cs & 0x1) set.Set_e_valuecurrent(values.Set_n_e_value_1(KW_NUMBERS));
  set.Set_c_enum(&values);
  Send(set, 0);
}

// Reads one side's edge fill and clamps it to the scanner's limits, which lie in two neighbouring
// capability words, lowest first. With limits 0 and 300 a setting of 450 is sent as 300. A side
// that is not bottom, left or right is taken as the top.
int32_t SDK_DRIVERC::GetEdgeFillValue(int32_t side) {
  SDKTagBaseC* tag;
  int word;
  switch (side) {
    case KW_EDGEFILLBOTTOM: tag = &m_ImageEdgeFillBottom; word = 30; break;
    case KW_EDGEFILLLEFT: tag = &m_ImageEdgeFillLeft; word = 21; break;
    case KW_EDGEFILLRIGHT: tag = &m_ImageEdgeFillRight; word = 27; break;
    default: tag = &m_ImageEdgeFillTop; word = 24; break;
  }
  int32_t v = tag->GetLong(0);
  const int32_t low = static_cast<int32_t>(_capabilitydata[word]), high = static_cast<int32_t>(_capabilitydata[word + 1]);
  if (v < low) v = low;
  if (v > high) v = high;
  return v;
}

// One of the bits 10 to 12 of the word is enough.
bool SDK_DRIVERC::SupportsDocumentIndexing() const { return (_capabilitydata[65] & 0x1C00) != 0; }

// --- The windows of the batch set-up ----------------------------------------------------

namespace {

using drvkeys::kNotSet;

// These tables translate tag values into scanner keywords through KeywordOf. The callers take an
// answer of 0 as no match and leave the field as it was, so a value missing from a table is not
// sent.
constexpr KeywordC kMediaType[] = {{0, KW_PLAINPAPER}, {1, KW_THINPAPER}, {2, KW_GLOSSYPAPER}, {3, KW_CARDSTOCK}, {4, KW_MAGAZINE}};
// Only these resolutions can be sent: a value between them, such as 350, has no keyword and leaves
// the resolution field untouched.
constexpr KeywordC kResolution[] = {{50, KW_50_DPI}, {75, KW_75_DPI},  {100, KW_100_DPI}, {150, KW_150_DPI}, {200, KW_200_DPI},
                                 {240, KW_240_DPI}, {250, KW_250_DPI}, {260, KW_260_DPI}, {300, KW_300_DPI}, {400, KW_400_DPI},
                                 {500, KW_500_DPI}, {600, KW_600_DPI}, {1200, KW_1200_DPI}};
constexpr KeywordC kNoiseFilter[] = {{0, KW_NONE}, {1, KW_LONEPIXEL}, {2, KW_MAJORITYRULE}, {3, KW_BACKGROUND}};
constexpr KeywordC kHalftone[] = {{0, KW_NONE}, {1, KW_HALFTONEREMOVAL}};
constexpr KeywordC kThreeModes[] = {{0, KW_NONE}, {1, KW_AUTOMATICBASIC}, {2, KW_AUTOMATIC}};
constexpr KeywordC kBackgroundAdjust[] = {{0, KW_NONE}, {1, KW_AUTOMATICBASIC}, {2, KW_AUTOMATIC}, {3, KW_CHANGETOWHITE}};
constexpr KeywordC kApplyTo[] = {{0, KW_PREDOMINATE}, {1, KW_NEUTRAL}, {2, KW_ALL}};
constexpr KeywordC kCropping[] = {{0, KW_AUTOMATIC}, {1, KW_AGGRESSIVE}, {2, KW_FIXED}, {3, KW_RELATIVE}, {4, KW_PHOTO}, {5, KW_PHOTOINROI}, {6, KW_LONGPAPER}};
constexpr KeywordC kAutoAngle[] = {{1, KW_AUTO}, {2, KW_AUTO_90_DEGREES}, {3, KW_AUTO_180_DEGREES}, {4, KW_AUTO_270_DEGREES}, {5, KW_90_DEGREES}, {6, KW_180_DEGREES}, {7, KW_270_DEGREES}};
constexpr KeywordC kCompression[] = {{1, KW_NONE}, {4, KW_GROUP4}, {6, KW_JPEG}};
constexpr KeywordC kJpegQuality[] = {{-2, KW_DRAFT}, {-1, KW_GOOD}, {0, KW_BETTER}, {1, KW_BEST}, {3, KW_SUPERIOR}};
constexpr KeywordC kDocumentType[] = {{0, KW_TEXT}, {1, KW_TEXTWITHGRAPHICS}, {2, KW_TEXTWITHPHOTO}, {3, KW_PHOTO}};
// There is no entry for 0, so with detection off the KW_NONE set beforehand in
// SetWindowColourDetection stays.
constexpr KeywordC kAutoColor[] = {{-3, KW_HIGH}, {-2, KW_MEDIUM}, {-1, KW_LOW}, {1, KW_CUSTOM}};
constexpr KeywordC kEdgeFillKeywords[] = {{1, KW_WHITE}, {2, KW_BLACK}, {3, KW_AUTOMATIC}, {4, KW_AUTOMATICWITHTEAR}};
constexpr KeywordC kMerge[] = {{1, KW_FRONTONTOP}, {2, KW_FRONTONBOTTOM}, {3, KW_FRONTONLEFT}, {4, KW_FRONTONRIGHT}};
constexpr KeywordC kSearchMode[] = {{0, KW_HORIZONTAL}, {1, KW_VERTICAL}, {2, KW_HORIZONTALANDVERTICAL}};
constexpr KeywordC kSearchArea[] = {{0, KW_ENTIREDOCUMENT}, {1, KW_PARTIALDOCUMENT}};

// Converts inches into the scanner's 1/1200 inch units: 17/2 inches become 10200.
int32_t Twelve(const SDKRatC& inches) { return (inches * SDKRatC(1200, 1)).AsLong(); }

}  // namespace

// Fills the shared records for one image kind and sends them. SelectWindowOfKind must come first,
// because it makes the window current whose tags the later steps read, and SendWindow must come
// last. The cropping region precedes the cropping mode, which needs its result.
void SDK_DRIVERC::ConfigureWindow(WindowJobC& job, int32_t kind, CmdWindowData& data, CmdRegion& region,
                                  CmdSetRegion& setRegion) {
  if (const uint32_t k = KeywordOf(kMerge, job.merge)) data.Set_e_imagemerge(k);
  const int32_t bits = SelectWindowOfKind(job, kind, data);
  SetWindowMedia(data);
  if (bits == 1)
    SetWindowBitonalProcessing(data);
  else
    SetWindowColourProcessing(data);
  SetWindowColourBalance(data, bits);
  const int32_t cropping = SetWindowCroppingRegion(job, region);
  SetWindowCroppingMode(data, cropping);
  SetWindowRotation(data);
  SetWindowCompression(data);
  SetWindowColourDropout(data, bits);
  SetWindowDocumentType(data);
  SetWindowColourDetection(data, job.learning);
  SetWindowBlankImage(data, bits);
  SetWindowEdgeFill(data, job.learning);
  SetWindowCleanup(data);
  SendWindow(data, region, setRegion, job.learning);
}

// The window of the kind (front or rear, first or second image) becomes
// current; its window tag and image format go into the data.
int32_t SDK_DRIVERC::SelectWindowOfKind(const WindowJobC& job, int32_t kind, CmdWindowData& data) {
  // Reading a window's mode means selecting it, so each probe changes Window; the assignment after
  // the switch settles the final choice.
  auto modeOf = [&](int32_t window) {
    m_Window = window;
    return m_Mode.GetValue();
  };
  int32_t w = 1;
  switch (kind) {
    // The first window of a side serves the kind that matches its mode, and the second window
    // serves the other kind. If window 1 is in colour, the front bitonal image takes its settings
    // from window 2.
    case 1: w = modeOf(1) == KW_BW ? 1 : 2; break;
    case 2:
      // With merged images or carrier sheet 4 the back bitonal image uses a front window: the
      // second one when page-type detection is on for the front, else the first.
      if (job.merge != 0 || job.carrier == 4)
        w = job.d0 != 0 ? 2 : 1;
      else
        w = modeOf(-1) == KW_BW ? -1 : -2;
      break;
    case 3: w = modeOf(1) == KW_BW ? 2 : 1; break;
    default:
      if (job.merge != 0)
        w = 1;
      else
        w = modeOf(-1) == KW_BW ? -2 : -1;
      break;
  }
  m_Window = w;
  // Read only after the window is selected. Three samples of 8 bits give 24 for colour, one sample
  // of 8 bits gives 8 for grey, and 1 stands for bitonal; the later steps choose their settings by
  // this number.
  const int32_t bits = m_SamplesPerPixel.GetValue() * m_BitsPerSample.GetValue();
  data.Set_e_windowtag(WindowTagKeyword(kind));
  data.Set_e_imageformat(kind <= 2 ? KW_BW : bits == 24 ? KW_RGB_24 : KW_GRAY_8);
  return bits;
}

// Background, media type, resolution; the adjustments of colour windows
// start unset.
void SDK_DRIVERC::SetWindowMedia(CmdWindowData& data) {
  if (m_WhiteBackground.IsVisible()) data.Set_e_background(m_WhiteBackground.GetValue() != 0 ? KW_WHITE : KW_BLACK);
  // Plain paper is set first, so that a media type without a keyword falls back to it instead of
  // keeping the previous window's type.
  data.Set_e_mediatype(KW_PLAINPAPER);
  if (const uint32_t k = KeywordOf(kMediaType, m_MediaType.GetValue())) data.Set_e_mediatype(k);
  if (const uint32_t k = KeywordOf(kResolution, m_XResolution.GetValue().AsLong())) data.Set_e_imageresolutionx(k);
  // Cleared for both image kinds; only SetWindowColourProcessing fills these fields again, so a
  // bitonal window sends them unset.
  data.Set_e_backgroundadjustmode(kNotSet);
  data.Set_e_backgroundadjustapplyto(kNotSet);
  data.Set_i_backgroundadjustaggressiveness(kNotSet);
  data.Set_e_foregroundboldnessmode(kNotSet);
  data.Set_i_foregroundboldnessaggressiveness(kNotSet);
}

// The image processing of a bitonal window: colour settings unset, noise
// and halftone filters, text enhancement, thickness, polarity and the
// binarisation with its threshold and contrast.
void SDK_DRIVERC::SetWindowBitonalProcessing(CmdWindowData& data) {
  // The record may still hold a colour window's values, so everything that applies only to colour
  // is cleared before the bitonal settings go in.
  data.Set_i_colorbrightness(kNotSet);
  data.Set_i_contrast(kNotSet);
  data.Set_e_colorbalancemode(kNotSet);
  data.Set_i_colorbalancered(kNotSet);
  data.Set_i_colorbalancegreen(kNotSet);
  data.Set_i_colorbalanceblue(kNotSet);
  data.Set_i_colorbalanceautomaticaggressiveness(kNotSet);
  data.Set_i_colorsharpen(kNotSet);
  data.Set_e_colorbrightnessmode(kNotSet);
  if (const uint32_t k = KeywordOf(kNoiseFilter, m_NoiseFilterType.GetValue())) data.Set_e_filternoise(k);
  if (const uint32_t k = KeywordOf(kHalftone, m_HalftoneRemoval.GetValue())) data.Set_e_filterimage(k);
  if (TestCapBit(66, 3)) data.Set_b_textenhancement(m_TextEnhancement.GetValue() != 0);
  if (m_ThicknessAmount.IsApplicable()) data.Set_thinthickenamount(static_cast<uint32_t>(m_ThicknessAmount.GetValue()));
  data.Set_b_invertcolor(m_Polarity.GetValue() == 1);
  const int32_t binarization = m_Binarization.GetValue();
  auto contrast = [&] {
    m_Contrast = m_Contrast.GetValue();
    data.Set_i_contrast(static_cast<uint32_t>(m_UIContrast.GetValue()));
  };
  // Each mode sends only the values it uses: -2 and -1 take the contrast without a threshold, 0
  // takes the threshold without a contrast, and 1 takes both.
  switch (binarization) {
    case -2:
    case -1:
      data.Set_e_binarizationmode(binarization == -2 ? KW_QELVANTING : KW_QELVANTINGBASIC);
      data.Set_binarizationthreshold(kNotSet);
      contrast();
      break;
    case 0:
      data.Set_e_binarizationmode(KW_FIXED);
      data.Set_binarizationthreshold(static_cast<uint32_t>(m_Threshold.GetValue()));
      data.Set_i_contrast(kNotSet);
      break;
    case 1:
      data.Set_e_binarizationmode(KW_ATP);
      data.Set_binarizationthreshold(static_cast<uint32_t>(m_Threshold.GetValue()));
      contrast();
      break;
    default:
      break;
  }
}

// The image processing of a grey or colour window: bitonal settings unset,
// brightness and contrast, background adjustment, foreground boldness and
// sharpening.
void SDK_DRIVERC::SetWindowColourProcessing(CmdWindowData& data) {
  data.Set_i_colorbrightness(kNotSet);
  data.Set_e_binarizationmode(kNotSet);
  data.Set_binarizationthreshold(kNotSet);
  data.Set_e_filternoise(kNotSet);
  data.Set_e_filterimage(kNotSet);
  data.Set_b_invertcolor(kNotSet);
  data.Set_thinthickenamount(kNotSet);
  data.Set_b_textenhancement(kNotSet);
  // Brightness and contrast are sent in manual mode only; the modes 0 and 2 send them unset.
  switch (m_ColorBrightnessMode.GetValue()) {
    case 0:
      data.Set_e_colorbrightnessmode(KW_NONE);
      data.Set_i_colorbrightness(kNotSet);
      data.Set_i_contrast(kNotSet);
      break;
    case 1:
      data.Set_e_colorbrightnessmode(KW_MANUAL);
      data.Set_i_colorbrightness(static_cast<uint32_t>(m_ColorBrightness.GetValue()));
      data.Set_i_contrast(static_cast<uint32_t>(m_ColorContrast.GetValue()));
      break;
    case 2:
      data.Set_e_colorbrightnessmode(KW_AUTOMATICBASIC);
      data.Set_i_colorbrightness(kNotSet);
      data.Set_i_contrast(kNotSet);
      break;
    default:
      break;
  }
  const uint32_t adjust = KeywordOf(kBackgroundAdjust, m_BackgroundAdjustMode.GetValue());
  if (adjust) data.Set_e_backgroundadjustmode(adjust);
  // The aggressiveness accompanies only the modes automatic and change-to-white, and the choice of
  // what to apply it to only the latter. Otherwise the fields keep the unset value from
  // SetWindowMedia.
  if (adjust == KW_AUTOMATIC || adjust == KW_CHANGETOWHITE)
    data.Set_i_backgroundadjustaggressiveness(static_cast<uint32_t>(m_BackgroundAdjustAggressiveness.GetValue()));
  if (adjust == KW_CHANGETOWHITE)
    if (const uint32_t k = KeywordOf(kApplyTo, m_BackgroundAdjustApply.GetValue())) data.Set_e_backgroundadjustapplyto(k);
  const uint32_t bold = KeywordOf(kThreeModes, m_ForegroundBoldnessMode.GetValue());
  if (bold) data.Set_e_foregroundboldnessmode(bold);
  if (bold == KW_AUTOMATIC)
    data.Set_i_foregroundboldnessaggressiveness(static_cast<uint32_t>(m_ForegroundBoldnessAggressiveness.GetValue()));
  data.Set_i_colorsharpen(static_cast<uint32_t>(m_SharpenImage.GetValue()));
}

// The colour balance: unset, and set by its mode for a 24-bit window.
void SDK_DRIVERC::SetWindowColourBalance(CmdWindowData& data, int32_t bits) {
  data.Set_e_colorbalancemode(kNotSet);
  data.Set_i_colorbalancered(kNotSet);
  data.Set_i_colorbalancegreen(kNotSet);
  data.Set_i_colorbalanceblue(kNotSet);
  data.Set_i_colorbalanceautomaticaggressiveness(kNotSet);
  // Grey and bitonal windows stop here with all balance fields unset.
  if (bits == 24) {
    switch (m_ColorBalanceMode.GetValue()) {
      case 0: data.Set_e_colorbalancemode(KW_NONE); break;
      case 1:
        data.Set_e_colorbalancemode(KW_MANUAL);
        data.Set_i_colorbalancered(static_cast<uint32_t>(m_RedBrightness.GetValue()));
        data.Set_i_colorbalancegreen(static_cast<uint32_t>(m_GreenBrightness.GetValue()));
        data.Set_i_colorbalanceblue(static_cast<uint32_t>(m_BlueBrightness.GetValue()));
        break;
      case 2: data.Set_e_colorbalancemode(KW_AUTOMATICBASIC); break;
      case 3:
        data.Set_e_colorbalancemode(KW_AUTOMATIC);
        data.Set_i_colorbalanceautomaticaggressiveness(static_cast<uint32_t>(m_ColorBalanceAggressiveness.GetValue()));
        break;
      default: break;
    }
  }
}

// Works out the window's cropping region in 1/1200 inch and returns the cropping setting for the
// mode step. Pixel sizes are converted through the resolution: 1700 pixels at 200 dpi are 1700 *
// 1200 / 200 = 10200.
int32_t SDK_DRIVERC::SetWindowCroppingRegion(WindowJobC& job, CmdRegion& region) {
  int32_t xo = Twelve(m_XPositionInch.GetValue()), yo = Twelve(m_YPositionInch.GetValue());
  int32_t W = static_cast<int32_t>(m_dwMaxScanWidth);
  const int32_t L = static_cast<int32_t>(m_dwMaxScanLength);
  // Kept at 1 or more, since the two conversions below divide by it.
  const int32_t res = std::max(m_XResolution.GetValue().AsLong(), 1);
  // The product is formed in 64 bits, because from 1789570 pixels on it no longer fits in 32; a
  // very long image at a high resolution can come near such sizes.
  const int32_t iw = static_cast<int32_t>(static_cast<int64_t>(m_ImageWidth.GetValue()) * 1200 / res);
  const int32_t il = static_cast<int32_t>(static_cast<int64_t>(m_ImageLength.GetValue()) * 1200 / res);
  const int32_t cropping = m_Cropping.GetValue();
  switch (cropping) {
    // The cropping modes 0 and 1 get the full scan width and the longest document, without an
    // offset; the position and size tags are not used.
    case 0:
    case 1:
      region.Set_imageoffsetx(0);
      region.Set_imageoffsety(0);
      region.Set_imagewidth(static_cast<uint32_t>(m_ScanType.GetValue() == 2 ? static_cast<int32_t>(m_dwFlatbedWidth) : W));
      region.Set_imageheight(static_cast<uint32_t>(L));
      break;
    // Here the position and size tags are passed on as they are, without centring or a limit to
    // the scan width.
    case 3:
    case 4:
      region.Set_imageoffsetx(static_cast<uint32_t>(xo));
      region.Set_imageoffsety(static_cast<uint32_t>(yo));
      region.Set_imagewidth(static_cast<uint32_t>(iw));
      region.Set_imageheight(static_cast<uint32_t>(il));
      break;
    case 2:
    case 5:
    case 6: {
      const int32_t detect = m_DetectPageSize.GetValue();
      SDKRatC pageWidth;
      m_PageSize.GetDimensions(&pageWidth, nullptr, false);
      const int32_t pw = Twelve(pageWidth);
      int32_t st = m_ScanType.GetValue();
      const int32_t rotation = m_UIRotation.GetValue();
      // For a sideways rotation the offsets change axes, and the new x is measured from the page's
      // other edge. With a page width of 10200, an image width of 4800, x 600 and y 1200, y
      // becomes 600 and x becomes 10200 - (4800 + 1200) = 4200.
      if (rotation == 2 || rotation == 4) {
        const int32_t t = yo;
        yo = xo;
        xo = std::max(pw - (iw + t), 0);
      }
      // Changes the local copy only: with more than 300 pages and a page of at most 9 inches, the
      // region is computed as for a feeder, so it is centred and keeps the feeder's width.
      if (m_MaxPages.GetValue() > 300 && pw <= 9 * 1200) st = 3;
      if (st == 2) W = static_cast<int32_t>(m_dwFlatbedWidth);
      // Half of the space beside the page, added to x for every source but the flatbed, centres
      // the page in the scan width: with a width of 14400 and a page of 10200 the shift is 2100.
      const int32_t c = std::max((W - pw) / 2, 0);
      if (st != 2) xo += c;
      // A region that would pass the right edge is moved back to the last multiple of 32 that
      // fits: 14400 - 10200 = 4200 becomes 131 * 32 = 4192. An image wider than the scan width
      // gives a negative offset here, which the limits below turn into 0.
      if (iw + xo > W) xo = ((W - iw) / 32) * 32;
      region.Set_imageoffsetx(static_cast<uint32_t>(std::max(xo, 0)));
      region.Set_imageoffsety(static_cast<uint32_t>(std::max(yo, 0)));
      region.Set_imagewidth(static_cast<uint32_t>(std::min(iw, W)));
      region.Set_imageheight(static_cast<uint32_t>(std::min(il, L)));
      m_DetectPageSize = detect;
      job.computed = true;
      break;
    }
    default:
      break;
  }
  // No region may be higher than the sheet height of this set-up. The largest height is taken
  // after this cut, so the multifeed set-up sees the heights that are really sent.
  if (region.Get_imageheight() > job.sheetHeight) region.Set_imageheight(job.sheetHeight);
  job.largest = std::max<int32_t>(job.largest, static_cast<int32_t>(region.Get_imageheight()));
  return cropping;
}

// The cropping mode (page on demand crops as 2), with the border and
// deskew it allows.
void SDK_DRIVERC::SetWindowCroppingMode(CmdWindowData& data, int32_t cropping) {
  // Because the mode counts as fixed here, such a window also takes the border setting below. The
  // region was already computed for the original cropping value.
  const int32_t mode = m_PageOnDemand.GetValue() > 0 && cropping == 6 ? 2 : cropping;
  // Deskew stays unset for all modes but 0, also when the previous window of the batch had set it.
  data.Set_b_imagedeskew(kNotSet);
  if (const uint32_t k = KeywordOf(kCropping, mode)) data.Set_e_imagecroppingmode(k);
  if (mode == 0) {
    data.Set_b_addborder(m_AddBorder.GetValue() == 1);
    data.Set_b_imagedeskew(m_AutoDeskew.GetValue() == 1);
  } else if (mode == 2) {
    data.Set_b_addborder(m_AddBorder.GetValue() == 1);
  }
}

// Automatic rotation by its angle, else the fixed turn of the scan and
// data orientations.
void SDK_DRIVERC::SetWindowRotation(CmdWindowData& data) {
  if (m_AutoRotation.GetValue() != 0) {
    if (const uint32_t k = KeywordOf(kAutoAngle, m_AutoRotationAngle.GetValue())) data.Set_e_imagerotateorthogonal(k);
  } else {
    // Each fixed turn without the upright data orientation is a quarter turn less than with it:
    // orientation 3 gives 180 degrees upright and 90 otherwise, and orientation 1 gives 0 and 270.
    const bool upright = m_DataOrientation.GetValue() == 1;
    uint32_t k;
    switch (m_ScanOrientation.GetValue()) {
      case 2: k = upright ? KW_90_DEGREES : KW_0_DEGREES; break;
      case 3: k = upright ? KW_180_DEGREES : KW_90_DEGREES; break;
      case 4: k = upright ? KW_270_DEGREES : KW_180_DEGREES; break;
      default: k = upright ? KW_0_DEGREES : KW_270_DEGREES; break;
    }
    data.Set_e_imagerotateorthogonal(k);
  }
}

// The compression mode and, for JPEG, its quality.
void SDK_DRIVERC::SetWindowCompression(CmdWindowData& data) {
  // Cleared first, so that a Group 4 or uncompressed window does not send the quality of a JPEG
  // window configured before it.
  data.Set_e_compressionjpegquality(kNotSet);
  const int32_t compression = m_Compression.GetValue();
  if (const uint32_t k = KeywordOf(kCompression, compression)) data.Set_e_compressionmode(k);
  if (compression == 6)
    if (const uint32_t k = KeywordOf(kJpegQuality, m_JpegQuantization.GetValue())) data.Set_e_compressionjpegquality(k);
}

// The colour dropout: none for a colour window, else the dropout text of
// the choice, its aggressiveness and whether the original is kept.
void SDK_DRIVERC::SetWindowColourDropout(CmdWindowData& data, int32_t bits) {
  char* ecdo = reinterpret_cast<char*>(data.Place_ecdoenum());
  cch::strcpy(ecdo, static_cast<int32_t>(CmdWindowData::Size_ecdoenum()), bits == 24 ? "" : "(none)");
  data.Set_i_ecdoaggressiveness(kNotSet);
  data.Set_b_ecdoincludenondropped(kNotSet);
  if (m_ColorDropout.GetValue() != 0) {
    // The text found is followed, behind its terminating zero, by a second text, and it is this
    // second one that goes to the scanner. Entries of that table must keep both parts. Without a
    // match the text set above stays.
    if (const char* text = FindColorDropoutText(m_ColorDropout.GetValue(), m_BitsPerSample.GetValue()))
      cch::strcpy(ecdo, static_cast<int32_t>(CmdWindowData::Size_ecdoenum()), text + std::strlen(text) + 1);
    if (m_ColorDropoutAggressiveness.IsApplicable())
      data.Set_i_ecdoaggressiveness(static_cast<uint32_t>(m_ColorDropoutAggressiveness.GetValue()));
    if (TestCapBit(65, 7)) {
      const int32_t include = m_ColorDropoutIncludeOriginal.GetValue();
      data.Set_b_ecdoincludenondropped(static_cast<uint32_t>(include));
      // Only raised here, not lowered, so one window that keeps its original is enough for
      // ScanWindowDone to expect second images until the next batch set-up resets the record.
      if (include != 0) m_ImageFormatInfo.flag = 1;
    }
  }
}

void SDK_DRIVERC::SetWindowDocumentType(CmdWindowData& data) {
  // A text its choices do not hold (FindAscii throws -4501) names no
  // document type: the field keeps its value rather than ending the set-up.
  try {
    ChoiceSetOwner choice(m_ColorTable.GetChoice());
    intptr_t second = 0;
    // Without a choice the value is -1, which has no entry in the table, so the document type is
    // left alone.
    const int32_t value = choice ? choice->FindAscii(m_ColorTable.GetValue(), &second) : -1;
    if (const uint32_t k = KeywordOf(kDocumentType, value)) data.Set_e_documenttype(k);
  } catch (int32_t e) {
    if (e != -4501) throw;
  }
}

// Automatic colour detection: the learning scan's custom content, else the
// page-type detection with its amount and threshold.
void SDK_DRIVERC::SetWindowColourDetection(CmdWindowData& data, bool learning) {
  // A learning scan uses fixed detection values and ignores the user's page-type settings.
  if (learning) {
    data.Set_e_autocolorcontent(KW_CUSTOM);
    data.Set_autocoloramount(47);
    data.Set_autocolorthreshold(20);
  } else {
    data.Set_e_autocolorcontent(KW_NONE);
    data.Set_autocoloramount(kNotSet);
    data.Set_autocolorthreshold(kNotSet);
    const int32_t detect = m_DetectPageType.GetValue();
    if (const uint32_t k = KeywordOf(kAutoColor, detect)) data.Set_e_autocolorcontent(k);
    // Only detection 1, the custom content, sends its own amount and threshold; with the negative
    // presets both stay unset.
    if (detect == 1) {
      data.Set_autocoloramount(static_cast<uint32_t>(m_ACDAmount.GetValue()));
      data.Set_autocolorthreshold(static_cast<uint32_t>(m_ACDThreshold.GetValue()));
    }
  }
}

// Blank-image detection by size or content, with the threshold of the
// window's depth.
void SDK_DRIVERC::SetWindowBlankImage(CmdWindowData& data, int32_t bits) {
  data.Set_e_blankimagemode(KW_NONE);
  data.Set_blankimagesize(kNotSet);
  data.Set_blankimagecontent(kNotSet);
  {
    // The window's bit depth picks the threshold: 8 for grey, 24 for colour, and all others count
    // as bitonal.
    const int32_t threshold = bits == 8    ? m_BlankGrayscale.GetValue()
                              : bits == 24 ? m_BlankColor.GetValue()
                                           : m_BlankBitonal.GetValue();
    switch (m_BlankDetection.GetValue()) {
      case 1: {
        // The size threshold is multiplied by 1024: a setting of 5 is sent as 5120. With 0 the
        // mode stays at none, so a threshold of 0 switches the detection by size off.
        const uint32_t size = static_cast<uint32_t>(threshold) << 10;
        if (size != 0) {
          data.Set_blankimagesize(size);
          data.Set_e_blankimagemode(KW_SIZE);
        }
        break;
      }
      case 2:
        data.Set_e_blankimagemode(KW_CONTENT);
        data.Set_blankimagecontent(static_cast<uint32_t>(threshold));
        break;
      default:
        break;
    }
  }
}

// The edge fill (none while learning) on all sides or on each side.
void SDK_DRIVERC::SetWindowEdgeFill(CmdWindowData& data, bool learning) {
  const int32_t edge = learning ? 0 : m_ImageEdgeFill.GetValue();
  if (edge <= 0) {
    data.Set_e_edgefill(KW_NONE);
    data.Set_b_edgefillallsides(kNotSet);
    data.Set_edgefillleft(kNotSet);
    data.Set_edgefillright(kNotSet);
    data.Set_edgefilltop(kNotSet);
    data.Set_edgefillbottom(kNotSet);
  } else {
    if (const uint32_t k = KeywordOf(kEdgeFillKeywords, edge)) data.Set_e_edgefill(k);
    // With a common frame the top value stands for all four sides and the others go out unset;
    // otherwise each side sends its own clamped value.
    if (m_ImageEdgeFrame.GetValue() != 0) {
      data.Set_b_edgefillallsides(1);
      data.Set_edgefilltop(static_cast<uint32_t>(GetEdgeFillValue(KW_EDGEFILLTOP)));
      data.Set_edgefillleft(kNotSet);
      data.Set_edgefillright(kNotSet);
      data.Set_edgefillbottom(kNotSet);
    } else {
      data.Set_b_edgefillallsides(0);
      data.Set_edgefillleft(static_cast<uint32_t>(GetEdgeFillValue(KW_EDGEFILLLEFT)));
      data.Set_edgefillright(static_cast<uint32_t>(GetEdgeFillValue(KW_EDGEFILLRIGHT)));
      data.Set_edgefilltop(static_cast<uint32_t>(GetEdgeFillValue(KW_EDGEFILLTOP)));
      data.Set_edgefillbottom(static_cast<uint32_t>(GetEdgeFillValue(KW_EDGEFILLBOTTOM)));
    }
  }
}

// Streak removal, hole fill and bar-code enhancement.
void SDK_DRIVERC::SetWindowCleanup(CmdWindowData& data) {
  const bool streaks = m_StreakRemovalOn.GetValue() != 0;
  data.Set_b_streakremoval(streaks);
  // The aggressiveness is sent unset while streak removal is off, whatever its tag holds.
  data.Set_i_streakremovalaggressiveness(streaks ? static_cast<uint32_t>(m_StreakRemoval.GetValue()) : kNotSet);
  data.Set_b_holefillenabled(m_HoleRemoval.GetValue() != 0);
  if (TestCapBit(65, 31)) data.Set_b_barcodeenhancement(m_BarcodeImageEnhancement.GetValue() != 0);
}

// Sends one window: its settings, the rotation character set, the cropping region and then the bar
// codes. The bar codes come last because SendBarcodes may reuse the region records for the search
// zone, which would overwrite a cropping region not yet sent.
void SDK_DRIVERC::SendWindow(CmdWindowData& data, CmdRegion& region, CmdSetRegion& setRegion, bool learning) {
  ApplyOverscanImageSize();
  SendSetMany(data);
  SendRotationCharset(learning);
  setRegion.Set_e_id(KW_IMAGECROPPINGREGION);
  setRegion.Set_c_region(&region);
  Send(setRegion, 0);
  if (m_BarcodeEnabled.GetValue() != 0) SendBarcodes(region, setRegion);
}

// Sends the bar-code settings of the window just configured: the symbologies that are on, the
// count, the search direction and, for a partial search, the zone.
void SDK_DRIVERC::SendBarcodes(CmdRegion& region, CmdSetRegion& setRegion) {
  CmdEnum10 types;
  std::vector<uint32_t> chosen;
  // Ties each on/off tag to its keyword and to its own numbered field of the enumeration, so a
  // symbology keeps its field whichever others are switched off.
  struct TypeC {
    SDKTagBaseC* tag;
    uint32_t keyword;
    uint32_t (CmdEnum10::*set)(uint32_t);
  } table[] = {
      {&m_Barcode25, KW_INTERLEAVED2OF5, &CmdEnum10::Set_n_e_value_1},     {&m_Barcode39, KW_CODE3OF9, &CmdEnum10::Set_n_e_value_2},
      {&m_BarcodePDF417, KW_PDF417, &CmdEnum10::Set_n_e_value_3}, {&m_BarcodeCodabar, KW_CODABAR, &CmdEnum10::Set_n_e_value_4},
      {&m_Barcode128, KW_CODE128, &CmdEnum10::Set_n_e_value_5},    {&m_BarcodeEan13, KW_EAN13, &CmdEnum10::Set_n_e_value_6},
      {&m_BarcodeEan8, KW_EAN8, &CmdEnum10::Set_n_e_value_7},   {&m_BarcodeUpcA, KW_UPCA, &CmdEnum10::Set_n_e_value_8},
      {&m_BarcodeUpcE, KW_UPCE, &CmdEnum10::Set_n_e_value_9},   {&m_BarcodeQR, KW_QRCODE, &CmdEnum10::Set_n_e_value_10},
  };
  for (const TypeC& t : table) {
    if (t.tag->GetLong(0) == 0) continue;
    chosen.push_back(t.keyword);
    (types.*t.set)(t.keyword);
  }
  // Bar-code reading can be on with none of these ten symbologies chosen, for example with patch
  // codes alone; reading is then switched off at the scanner.
  if (chosen.empty()) {
    SendSetMany(CmdSetBarcodeOff());
    return;
  }
  CmdSetBarcode barcode;
  barcode.Set_b_barcodeenable(1);
  barcode.Set_barcodecount(static_cast<uint32_t>(m_BCCount.GetValue()));
  if (TestCapBit(65, 31)) barcode.Set_b_barcodeenhancement(static_cast<uint32_t>(m_BarcodeImageEnhancement.GetValue()));
  if (const uint32_t k = KeywordOf(kSearchMode, m_BCOrientation.GetValue())) barcode.Set_e_barcodesearchmode(k);
  const int32_t area = m_BCArea.GetValue();
  if (const uint32_t k = KeywordOf(kSearchArea, area)) barcode.Set_e_barcodesearcharea(k);
  SendSetMany(barcode);
  CmdSetBarcodeType type;
  type.Set_c_enum(&types);
  // The first chosen symbology in table order becomes the current one: with Code 39 and QR on, it
  // is Code 39.
  type.Set_e_valuecurrent(chosen.front());
  Send(type, 0);
  // Area 1 limits the search to a zone. The region record is refilled with it in 1/1200 inch and
  // sent under the search region's id; SendWindow sets the cropping id again for the next window.
  if (area == 1) {
    region.Set_imageoffsetx(static_cast<uint32_t>(Twelve(m_BCXPositionInch.GetValue())));
    region.Set_imageoffsety(static_cast<uint32_t>(Twelve(m_BCYPositionInch.GetValue())));
    region.Set_imagewidth(static_cast<uint32_t>(Twelve(m_BCWidthInch.GetValue())));
    region.Set_imageheight(static_cast<uint32_t>(Twelve(m_BCLengthInch.GetValue())));
    setRegion.Set_e_id(KW_BARCODESEARCHREGION);
    setRegion.Set_c_region(&region);
    Send(setRegion, 0);
  }
}
