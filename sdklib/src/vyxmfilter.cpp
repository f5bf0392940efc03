// The page-memory filters: pages collected in page memory and read back
// through "bridgefrom" in the format asked for, written into a file through
// "filepack", or replaced by a file's image read through "fileinput" and
// "bridgeto".
#include "sdklib/vyxmfilter.h"

#include <cstring>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"

namespace {

constexpr int32_t kVyxmBlock = 8192;
constexpr uint16_t kVyxmReadTags[] = {TAG_SAMPLESPERPIXEL,     TAG_BITSPERSAMPLE, TAG_PHOTOMETRICINTERPRETATION,
                                      TAG_PLANARCONFIGURATION, TAG_COMPRESSION,   TAG_IMAGEWIDTH,
                                      TAG_IMAGELENGTH};

using VyxmField = FilterImageFormat::Field;

intptr_t vyxmPtr(const void* p) { return reinterpret_cast<intptr_t>(p); }

bool vyxmSet(int32_t value) { return value != FilterImageFormat::kUnset; }

void vyxmSendLong(const VyxModuleStruct& module, uint16_t tag, int32_t value) {
  VyxdSendMessage(&module, VYX_TAG_SET_LONG, VyxTagParam(tag), value);
}

void vyxmSendRational(const VyxModuleStruct& module, uint16_t tag, int32_t numerator, int32_t denominator) {
  const int32_t pair[2] = {numerator, denominator};
  VyxdSendMessage(&module, VYX_TAG_SET_RATIONAL, VyxTagParam(tag), vyxmPtr(pair));
}

// The pixel format, 1280 = 0 and the resolutions of an output format.
void vyxmSendFormat(const VyxModuleStruct& module, const int32_t* o) {
  for (auto [tag, field] : {std::pair<uint16_t, VyxmField>{TAG_SAMPLESPERPIXEL, FilterImageFormat::kSamplesPerPixel},
                            {TAG_BITSPERSAMPLE, FilterImageFormat::kBitsPerSample},
                            {TAG_PHOTOMETRICINTERPRETATION, FilterImageFormat::kPhotometric},
                            {TAG_PLANARCONFIGURATION, FilterImageFormat::kPlanar},
                            {TAG_COMPRESSION, FilterImageFormat::kCompression}})
    vyxmSendLong(module, tag, o[field]);
  vyxmSendLong(module, 1280, 0);
  vyxmSendRational(module, TAG_XRESOLUTION, o[FilterImageFormat::kResNum], o[FilterImageFormat::kResDen]);
  vyxmSendRational(module, TAG_YRESOLUTION, o[FilterImageFormat::kResNum], o[FilterImageFormat::kResDen]);
}

// The tags a module answers of the seven tags of a page's format, each put on
// as a long tag message.
void vyxmPutAnswered(const VyxModuleStruct& module, CBaseFilter& filter) {
  for (uint16_t tag : kVyxmReadTags) {
    int32_t value = 0;
    if (VyxdSendMessage(&module, VYX_TAG_GET_LONG, VyxTagParam(tag), vyxmPtr(&value)) == 0)
      filter.PutMessage(new SDKMsgTagLongC(tag, value));
  }
}

// The module's output, in data messages of at most 8192 bytes.
void vyxmPutOutput(const VyxModuleStruct& module, CBaseFilter& filter) {
  const int32_t reader = VyxdBeginRead(&module);
  if (reader < 0) return;
  unsigned char buffer[kVyxmBlock];
  for (;;) {
    const int32_t count = VyxdRead(reader, buffer, kVyxmBlock, 42);
    if (count < 0) break;
    auto* data = new SDKMsgDataC<kVyxmBlock>;
    const int32_t n = count > kVyxmBlock ? kVyxmBlock : count;
    std::memcpy(data->GetData(), buffer, static_cast<size_t>(n));
    data->m_lLength = n;
    filter.PutMessage(data);
  }
  VyxdEndRead(reader);
}

// Loads "bridgefrom" and gives it the page; the load's error, or the start's
// (the module is then open and must be closed).
int32_t vyxmOpenBridge(VyxModuleStruct& bridge, int32_t page, bool& started) {
  started = false;
  const int32_t loaded = VyxdLoadModule(nullptr, "bridgefrom", &bridge, 0);
  if (loaded < 0) return loaded;
  const int32_t result = VyxdStartModule(&bridge, 0, page);
  started = result >= 0;
  return result < 0 ? result : 0;
}

}  // namespace

// --- CVyxmFilter ---------------------------------------------------------------------

CVyxmFilter::CVyxmFilter(SDKDriverBaseC* driver) : m_pDriver(driver) { m_Target.Reset(); }

CVyxmFilter::CVyxmFilter(SDKDriverBaseC* driver, int32_t samples, int32_t bits, int32_t photometric)
    : CVyxmFilter(driver) {
  m_Target.fields[FilterImageFormat::kSamplesPerPixel] = samples;
  m_Target.fields[FilterImageFormat::kBitsPerSample] = bits;
  m_Target.fields[FilterImageFormat::kPhotometric] = photometric;
}

void CVyxmFilter::RunFilter() {
  VyxpStart();
  m_bLocked = 0;
  CFilter::RunFilter();
  // A thread that ends in the middle of a page lets go of it and the lock.
  FreePage();
  Unlock();
  VyxpStop();
}

void CVyxmFilter::Unlock() {
  if (!m_bLocked) return;
  if (m_pDriver) m_pDriver->m_LockManager.Unlock();
  m_bLocked = 0;
}

void CVyxmFilter::FreePage() {
  if (m_lPage) VyxpPageFree(m_lPage);
  m_lPage = 0;
}

int32_t CVyxmFilter::FailPage(SDKMsgC* windowDone, int32_t code) {
  SDKDebugPrint(SDKDBG_FILT_THRD, "%s: page %d ends with error %d\n", GetName(), static_cast<int>(m_lPage),
                static_cast<int>(code));
  delete windowDone;
  FreePage();
  Unlock();
  PutMessage(new SDKMsgErrorC(code));
  return -2;
}

int32_t CVyxmFilter::WindowStartMessage(SDKMsgC* message) {
  m_bNewPage = 1;
  m_Output.Reset();
  return CFilter::WindowStartMessage(message);
}

int32_t CVyxmFilter::DataMessage(SDKMsgC* message) {
  auto* data = static_cast<SDKMsgDataBaseC*>(message);
  if (m_bNewPage) {
    if (m_pDriver) m_pDriver->m_LockManager.Lock();
    m_bLocked = 1;
    const int32_t created = VyxpPageNew(&m_lPage);
    if (created < 0) {
      // Without its page the page's data would be lost without a word.
      m_lPage = 0;
      delete message;
      return FailPage(nullptr, created);
    }
    const int32_t* f = m_Format.fields;
    // Fields the tags did not give are left to page memory's defaults.
    for (auto [tag, field] : {std::pair<int32_t, VyxmField>{TAG_SAMPLESPERPIXEL, FilterImageFormat::kSamplesPerPixel},
                              {TAG_BITSPERSAMPLE, FilterImageFormat::kBitsPerSample},
                              {TAG_PHOTOMETRICINTERPRETATION, FilterImageFormat::kPhotometric},
                              {TAG_PLANARCONFIGURATION, FilterImageFormat::kPlanar},
                              {TAG_COMPRESSION, FilterImageFormat::kCompression}})
      if (vyxmSet(f[field])) VyxpPageSet(m_lPage, tag, f[field]);
    VyxpPageSet(m_lPage, 1280, 0);
    if (vyxmSet(f[FilterImageFormat::kResNum]) && vyxmSet(f[FilterImageFormat::kResDen]) &&
        f[FilterImageFormat::kResDen] != 0) {
      const int32_t dpi = f[FilterImageFormat::kResNum] / f[FilterImageFormat::kResDen];
      VyxpPageSet(m_lPage, TAG_XRESOLUTION, VyxpRational(dpi, 1, 1));
      VyxpPageSet(m_lPage, TAG_YRESOLUTION, VyxpRational(dpi, 1, 1));
    }
    if (vyxmSet(f[FilterImageFormat::kWidth])) VyxpPageSet(m_lPage, TAG_IMAGEWIDTH, f[FilterImageFormat::kWidth]);
    if (vyxmSet(f[FilterImageFormat::kLength])) VyxpPageSet(m_lPage, TAG_IMAGELENGTH, f[FilterImageFormat::kLength]);
    m_bNewPage = 0;
  }
  if (data->m_lLength > 0) {
    const int32_t appended = VyxpPageAppend(m_lPage, data->GetData(), data->m_lLength);
    if (appended < 0) {
      delete message;
      return FailPage(nullptr, appended);
    }
  }
  if (m_bPassOn)
    PutMessage(message);
  else
    delete message;
  return 0;
}

void CVyxmFilter::SendPageTags(const VyxModuleStruct& module) {
  const int32_t* o = m_Output.fields;
  vyxmSendFormat(module, o);
  vyxmSendLong(module, TAG_XPOSITION, o[FilterImageFormat::kXPosition]);
  vyxmSendLong(module, TAG_YPOSITION, o[FilterImageFormat::kYPosition]);
  vyxmSendLong(module, TAG_IMAGEWIDTH, o[FilterImageFormat::kWidth]);
  vyxmSendLong(module, TAG_IMAGELENGTH, o[FilterImageFormat::kLength]);
  if (o[FilterImageFormat::kScaleXNum] != o[FilterImageFormat::kScaleXDen])
    vyxmSendRational(module, 4096, o[FilterImageFormat::kScaleXNum], o[FilterImageFormat::kScaleXDen]);
  if (o[FilterImageFormat::kScaleYNum] != o[FilterImageFormat::kScaleYDen])
    vyxmSendRational(module, 4097, o[FilterImageFormat::kScaleYNum], o[FilterImageFormat::kScaleYDen]);
  vyxmSendLong(module, TAG_ORIENTATION, o[FilterImageFormat::kOrientation]);
}

int32_t CVyxmFilter::WindowDoneMessage(SDKMsgC* message) {
  // A page that received no data has no page-memory page: its window done
  // passes on unchanged.
  if (m_bNewPage || m_lPage == 0) {
    Unlock();
    return CFilter::WindowDoneMessage(message);
  }
  VyxpPageEnd(m_lPage);
  DoIP();

  // The output format: the target, then what the page announced, then the
  // defaults.
  static const int32_t kDefaults[FilterImageFormat::kFields] = {1, 1, 0, 1, 1, 0, 0, 1000, 1000, 1, 1, 1, 1, 1, 1, 1};
  for (int32_t i = 0; i < FilterImageFormat::kFields; ++i) {
    int32_t value = m_Target.fields[i];
    if (!vyxmSet(value)) value = m_Format.fields[i];
    if (!vyxmSet(value)) value = kDefaults[i];
    m_Output.fields[i] = value;
  }

  VyxModuleStruct bridge{};
  bool started = false;
  const int32_t opened = vyxmOpenBridge(bridge, m_lPage, started);
  if (!bridge.entry) {
    // Without the bridge the page cannot be read back: downstream would see
    // a page without its data.
    return FailPage(message, opened);
  }
  if (started) {
    const int32_t* o = m_Output.fields;
    if (m_bPassOn) {
      VyxModuleStruct pack{};
      if (VyxdOpenModule(nullptr, "filepack", &pack, 0) >= 0) {
        VyxdSendMessage(&pack, VYX_TAG_SET_ASCII, VyxTagParam(1664), vyxmPtr(m_szFileName));
        vyxmSendLong(pack, 2311, 0x30000);
        VyxdSendMessage(&bridge, VYX_DRV_SETNEXT, vyxmPtr(&pack), 0);
        vyxmSendFormat(bridge, o);
        unsigned char buffer[kVyxmBlock];
        const int32_t pumped = VyxdPump(&bridge, buffer, kVyxmBlock);
        if (pumped < 0)
          SDKDebugPrint(SDKDBG_FILT_THRD, "CSaveFileFilter: writing \"%s\" failed (%d)\n", m_szFileName,
                        static_cast<int>(pumped));
        VyxdSendMessage(&bridge, VYX_DRV_SETNEXT, 0, 0);
        VyxdCloseModule(&pack);
      }
    } else {
      SendPageTags(bridge);
      vyxmPutAnswered(bridge, *this);
      PutMessage(new SDKMsgTagRatC(TAG_XRESOLUTION, o[FilterImageFormat::kResNum], o[FilterImageFormat::kResDen]));
      PutMessage(new SDKMsgTagRatC(TAG_YRESOLUTION, o[FilterImageFormat::kResNum], o[FilterImageFormat::kResDen]));
      vyxmPutOutput(bridge, *this);
    }
  }
  VyxdCloseModule(&bridge);
  FreePage();
  Unlock();
  return CFilter::WindowDoneMessage(message);
}

// --- Its kinds -------------------------------------------------------------------------------

CCompressionFilter::CCompressionFilter(SDKDriverBaseC* driver, int32_t compression) : CVyxmFilter(driver) {
  m_Target.fields[FilterImageFormat::kCompression] = compression;
}

CSaveFileFilter::CSaveFileFilter(SDKDriverBaseC* driver, const char* fileName) : CVyxmFilter(driver) {
  m_bPassOn = 1;
  if (fileName && std::strlen(fileName) < sizeof m_szFileName) std::strcpy(m_szFileName, fileName);
}

// --- CReadFileFilter -------------------------------------------------------------------------

CReadFileFilter::CReadFileFilter(SDKDriverBaseC* driver, const char* fileName) : m_pDriver(driver) {
  if (fileName && std::strlen(fileName) < sizeof m_szFileName) std::strcpy(m_szFileName, fileName);
}

void CReadFileFilter::RunFilter() {
  VyxpStart();
  m_bLocked = 0;
  CFilter::RunFilter();
  if (m_bLocked) {
    if (m_pDriver) m_pDriver->m_LockManager.Unlock();
    m_bLocked = 0;
  }
  VyxpStop();
}

void CReadFileFilter::Report(int32_t code) {
  // Passed on as an error message; this filter goes on with the page.
  ErrorMessage(new SDKMsgErrorC(code));
}

int32_t CReadFileFilter::DataMessage(SDKMsgC* message) {
  delete message;
  return 0;
}

int32_t CReadFileFilter::WindowDoneMessage(SDKMsgC* message) {
  int32_t page = 0;
  if (VyxpPageNew(&page) < 0) {
    // Every step after this one needs the page.
    Report(VYX_ERR_SOFTWARE);
    return CFilter::WindowDoneMessage(message);
  }
  // The file's image into the page.
  VyxModuleStruct input{}, to{};
  int32_t fileCompression = -1;
  if (VyxdOpenModule(nullptr, "fileinput", &input, 0) < 0) {
    Report(VYX_ERR_SOFTWARE);
  } else {
    if (VyxdSendMessage(&input, VYX_TAG_SET_ASCII, VyxTagParam(4104), vyxmPtr(m_szFileName)) < 0)
      Report(VYX_ERR_SOFTWARE);
    if (VyxdLoadModule(nullptr, "bridgeto", &to, 0) < 0) {
      Report(VYX_ERR_SOFTWARE);
    } else if (VyxdStartModule(&to, 0, page) < 0) {
      Report(VYX_ERR_SOFTWARE);
    }
    if (to.entry && VyxdSendMessage(&input, VYX_DRV_SETNEXT, vyxmPtr(&to), 0) < 0) Report(VYX_ERR_SOFTWARE);
    unsigned char buffer[kVyxmBlock];
    const int32_t pumped = VyxdPump(&input, buffer, kVyxmBlock);
    if (pumped != 0) Report(pumped);
    int32_t value = 0;
    if (VyxdSendMessage(&input, VYX_TAG_GET_LONG, VyxTagParam(TAG_COMPRESSION), vyxmPtr(&value)) == 0)
      fileCompression = value;
    // The file's page announces its format when asked (a forward), which a
    // pump does not do: the page takes the format fileinput answers for it
    // wherever the bridge left a tag unset.
    for (uint16_t tag : kVyxmReadTags) {
      int32_t held = 0;
      value = FilterImageFormat::kUnset;
      if (VyxpPageGet(page, tag, &held) < 0 &&
          VyxdSendMessage(&input, VYX_TAG_GET_LONG, VyxTagParam(tag), vyxmPtr(&value)) == 0 && vyxmSet(value))
        VyxpPageSet(page, tag, value);
    }
    for (uint16_t tag : {uint16_t{TAG_XRESOLUTION}, uint16_t{TAG_YRESOLUTION}}) {
      int32_t held = 0, pair[2] = {0, 0};
      if (VyxpPageGet(page, tag, &held) < 0 &&
          VyxdSendMessage(&input, VYX_TAG_GET_RATIONAL, VyxTagParam(tag), vyxmPtr(pair)) == 0 && pair[1] > 0)
        VyxpPageSet(page, tag, VyxpRational(pair[0], pair[1], 1));
    }
    VyxdSendMessage(&input, VYX_DRV_SETNEXT, 0, 0);
    VyxdCloseModule(&input);
  }
  if (to.entry) VyxdCloseModule(&to);

  // The page out through the bridge, with the page's own format.
  VyxModuleStruct bridge{};
  bool started = false;
  vyxmOpenBridge(bridge, page, started);
  if (started) {
    for (uint16_t tag : kVyxmReadTags) {
      int32_t value = 0;
      const bool held = VyxpPageGet(page, tag, &value) >= 0;
      if (tag == TAG_COMPRESSION && !held && fileCompression != -1) value = fileCompression;
      vyxmSendLong(bridge, tag, value);
    }
    vyxmPutAnswered(bridge, *this);
    vyxmPutOutput(bridge, *this);
  }
  if (bridge.entry) VyxdCloseModule(&bridge);
  VyxpPageFree(page);
  return CFilter::WindowDoneMessage(message);
}
