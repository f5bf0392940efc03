// The trace log of the driver kit: one line per call with the time since the
// module started tracing, the thread, the level, the category and the
// indentation of the enclosing scopes. Lines pass a category mask ("SDKDebug"),
// a level limit ("SDKDebugFilterLevel") and a per-category switch list
// (section "SDKDebugFilters"), all read through the settings chain; they go to
// the file named by "SDKDebugFilename" (or "SDKDebugFile") of section
// "Scanner", or to the debugger output when no file is open.
//
// A log code holds the mask of one category in bits 0-19 and a level in bits
// 20-22 (0 meaning the default level 6 for SDKDebugPrint).
#pragma once

#include <cstdarg>
#include <cstdint>

struct SDKDebugCategoryC {
  const char* name;
  uint32_t mask;
};

namespace SDKDebugCategory {
extern const SDKDebugCategoryC UNKNOWN, IO_CMD, IO_DATA, QORB_MSG, SCAN_APP, SCAN_THRD, FILT_THRD, TWAIN_API,
    TWAIN, NETWORK, POST_THRD, XML_STRM, PROFILE, IOCMD_64, IODATA_64, FILT_MSG, DRIVER, DRVR_EVNT;
}

// Log codes of the categories.
inline constexpr uint32_t SDKDBG_UNKNOWN = 0x1, SDKDBG_IO_CMD = 0x2, SDKDBG_IO_DATA = 0x4, SDKDBG_QORB_MSG = 0x8,
                          SDKDBG_SCAN_APP = 0x10, SDKDBG_SCAN_THRD = 0x20, SDKDBG_FILT_THRD = 0x40,
                          SDKDBG_TWAIN_API = 0x80, SDKDBG_TWAIN = 0x100, SDKDBG_NETWORK = 0x200,
                          SDKDBG_POST_THRD = 0x400, SDKDBG_XML_STRM = 0x800, SDKDBG_PROFILE = 0x1000,
                          SDKDBG_IOCMD_64 = 0x2000, SDKDBG_IODATA_64 = 0x4000, SDKDBG_FILT_MSG = 0x8000,
                          SDKDBG_DRIVER = 0x10000;
inline constexpr uint32_t SDKDebugLevel(uint32_t level) { return (level & 7) << 20; }

void SDKDebugInit();
void SDKDebugPrint(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SDKDebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SDKDebugPrintCategory(const SDKDebugCategoryC& category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void SDKDebugPrintLevel(const SDKDebugCategoryC& category, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void SDKDebugWrite(const SDKDebugCategoryC& category, int32_t level, const char* format, va_list arguments);
void SDKDebugDump(uint32_t code, const char* description, const void* data, int32_t length);
void SDKDebugDumpCategory(const SDKDebugCategoryC& category, const char* description, const void* data,
                          int32_t length);
void SDKDebugHexDump(const SDKDebugCategoryC& category, int32_t level, const char* description, const void* data,
                     int32_t length);
// Whether a line of the category can be written at that level now (the
// mask, the switch list and the level limit let it through). Callers that
// build a trace text of their own at some cost (a dump of a block, a
// command's fields) ask first and build nothing when it would be dropped.
bool SDKDebugWrites(const SDKDebugCategoryC& category, int32_t level);
// The same for a log code (its category and level, as SDKDebugPrint reads it).
bool SDKDebugWritesCode(uint32_t code);
// The setting "SDKDebugMaxLogging" of section "Scanner": long data dumps are
// written whole, and a failed read dumps the data it had.
bool SDKDebugMaxLogging();
// Replaces the log file: with a path, every category is written to it from
// now on; with null, tracing stops.
void SDKDebugSetFile(const char* path);
// Whether the log file is the one the settings named (the user's trace,
// switched on in the settings file), which SDKDebugSetFile has not replaced.
bool SDKDebugWritesSettingsFile();
void SDKDebugIndentIn();
void SDKDebugIndentOut();
int32_t SDKDebugGetIndentWidth();
const char* SDKDebugIndentString();
// The module's unload: writes the unload line, closes the file and the
// instance mutex, and forgets every setting, so that the next trace call
// initialises the log again.
void SDKDebugShutdown();

class SDKDebugFilterC {
 public:
  static const SDKDebugCategoryC& FindCategory(uint32_t code);
  static void Load();
};

class SDKDebugScopeC {
 public:
  explicit SDKDebugScopeC(const char* text);
  SDKDebugScopeC(uint32_t code, const char* text);
  ~SDKDebugScopeC();
  SDKDebugScopeC(const SDKDebugScopeC&) = delete;
  SDKDebugScopeC& operator=(const SDKDebugScopeC&) = delete;

 private:
  bool m_bCode;
  uint32_t m_dwCode;
  const char* m_pText;
};

class SDKDebugCategoryScopeC {
 public:
  SDKDebugCategoryScopeC(const SDKDebugCategoryC& category, const char* text);
  ~SDKDebugCategoryScopeC();
  SDKDebugCategoryScopeC(const SDKDebugCategoryScopeC&) = delete;
  SDKDebugCategoryScopeC& operator=(const SDKDebugCategoryScopeC&) = delete;

 private:
  const SDKDebugCategoryC& m_Category;
  const char* m_pText;
  bool m_bIndented;
};
