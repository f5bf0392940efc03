// The trace log: categories, mask, levels, the per-category switch list,
// indentation, hex dumps, and lines to a file or to the debugger output.
#include "sdklib/debug.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "sdklib/command.h"
#include "sdklib/pathexpander.h"
#include "sdklib/settings.h"
#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/time.h"

namespace SDKDebugCategory {
const SDKDebugCategoryC UNKNOWN{"UNKNOWN", 0x1}, IO_CMD{"IO_CMD", 0x2}, IO_DATA{"IO_DATA", 0x4},
    QORB_MSG{"QORB_MSG", 0x8}, SCAN_APP{"SCAN_APP", 0x10}, SCAN_THRD{"SCAN_THRD", 0x20},
    FILT_THRD{"FILT_THRD", 0x40}, TWAIN_API{"TWAIN_API", 0x80}, TWAIN{"TWAIN", 0x100}, NETWORK{"NETWORK", 0x200},
    POST_THRD{"POST_THRD", 0x400}, XML_STRM{"XML_STRM", 0x800}, PROFILE{"PROFILE", 0x1000},
    IOCMD_64{"IOCMD_64", 0x2000}, IODATA_64{"IODATA_64", 0x4000}, FILT_MSG{"FILT_MSG", 0x8000},
    DRIVER{"DRIVER", 0x10000}, DRVR_EVNT{"DRVR_EVNT", 0xFFFFFFFF};
}

namespace {

using namespace SDKDebugCategory;

const SDKDebugCategoryC* const kCategories[] = {&UNKNOWN,   &IO_CMD,    &IO_DATA,   &QORB_MSG,  &SCAN_APP,
                                                &SCAN_THRD, &FILT_THRD, &TWAIN_API, &TWAIN,     &NETWORK,
                                                &POST_THRD, &XML_STRM,  &PROFILE,   &IOCMD_64,  &IODATA_64,
                                                &FILT_MSG,  &DRIVER,    &DRVR_EVNT};

constexpr const char* kMutexName = "SDKPrintInitC";
constexpr size_t kLineSize = 1024;

// The switch list is read by every thread that writes a line and replaced
// when it is loaded again; State::filterLock guards it.
struct Filter {
  bool loaded = false;
  int32_t level = 7;
  std::set<std::string> enabled;
  std::map<uint32_t, const SDKDebugCategoryC*> byMask;
};

struct State {
  // Set last by SDKDebugInit, under initLock; read without the lock to skip
  // the set-up once it is done.
  std::atomic<bool> initialised{false};
  // Set once the set-up has ended, its first line written: a thread that
  // finds it clear waits for the set-up under initLock, while the thread
  // setting up (which writes lines itself meanwhile) goes by `initialised`.
  std::atomic<bool> ready{false};
  std::recursive_mutex initLock;
  std::shared_mutex filterLock;
  bool sectionReady = false;
  CRITICAL_SECTION section;
  HANDLE file = INVALID_HANDLE_VALUE;
  // The file is the one the settings named ("SDKDebugFilename" or
  // "SDKDebugFile"), not one SDKDebugSetFile chose.
  bool fileFromSettings = false;
  HANDLE mutex = nullptr;
  // Read without the lock by every line that may be left out; changed with
  // `file` under `section`.
  std::atomic<int32_t> mask{0};
  bool maxLogging = false;
  uint32_t startTick = 0;
  // Changed and read by every thread that traces.
  std::atomic<int32_t> depth{0};
  std::atomic<int32_t> indentWidth{-1};
  char indent[81] = {};
  std::string modulePath;
  Filter filter;

  ~State();
};

State& S() {
  static State state;
  return state;
}

std::string ModulePath() {
  char path[260] = {};
  HMODULE self = win32::moduleFromAddress(reinterpret_cast<const void*>(&SDKDebugInit));
  GetModuleFileNameA(self, path, sizeof path);
  return path;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  char text[64] = {};
  ctime_r(&now, text);
  return text;
}

// This copy's own log name when another copy of the kit already logs:
// "_<module base name>" inserted before the path's extension.
std::string OwnLogPath(const std::string& configured, const std::string& modulePath) {
  std::string own = modulePath.empty() ? std::string("\\qorb.log") : modulePath;
  const size_t slash = own.find_last_of("\\/");
  own = slash == std::string::npos ? "\\" + own : own.substr(slash);
  const size_t dot = own.find('.');
  if (dot != std::string::npos) own.resize(dot);
  own[0] = '_';
  const size_t name = configured.find_last_of("\\/");
  const size_t extDot = configured.rfind('.');
  if (extDot == std::string::npos || (name != std::string::npos && extDot < name)) return configured + own;
  // Before the file name's own extension, not at the first place its text
  // occurs ("C:\scan.log\trace.log").
  std::string result = configured;
  result.insert(extDot, own);
  return result;
}

HANDLE OpenLog(const std::string& path, bool append) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // The log holds what the user scanned: it is the user's alone.
    win32::restrictToOwner(path.c_str());
    SetFilePointer(file, 0, nullptr, FILE_END);
  }
  return file;
}

void Emit(const char* text) {
  State& s = S();
  if (s.file != INVALID_HANDLE_VALUE) {
    SetFilePointer(s.file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(s.file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  } else {
    OutputDebugStringA(text);
  }
}

// Whether a format text holds only conversions the writer supports (the
// checked form of the format check: one flag, and a format that ends inside
// a conversion is left to the formatter).
bool FormatPasses(const char* format) { return format && SDKFormatCheck(format, false); }

void WriteLine(const SDKDebugCategoryC& category, int32_t level, const char* format, va_list arguments);

void WriteFormatted(const SDKDebugCategoryC& category, int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  SDKDebugWrite(category, level, format, arguments);
  va_end(arguments);
}

State::~State() {
  SDKDebugShutdown();
  if (sectionReady) DeleteCriticalSection(&section);
  sectionReady = false;
}

// Whether the mask lets any line through (mask 0, tracing off, lets none):
// read without a lock, so that the lines left out cost no more than this.
bool Masked() { return S().mask.load(std::memory_order_relaxed) == 0; }

bool Passes(const SDKDebugCategoryC& category, int32_t level) {
  State& s = S();
  const int32_t mask = s.mask.load(std::memory_order_relaxed);
  if (mask != -2 && (static_cast<uint32_t>(mask) & category.mask) == 0) return false;
  std::shared_lock<std::shared_mutex> reading(s.filterLock);
  return s.filter.enabled.count(category.name) && level <= s.filter.level;
}

void WriteLine(const SDKDebugCategoryC& category, int32_t level, const char* format, va_list arguments) {
  State& s = S();
  if (!Passes(category, level)) return;
  EnterCriticalSection(&s.section);
  char buffer[kLineSize] = {};
  const uint32_t elapsed = GetTickCount() - s.startTick;
  std::snprintf(buffer, sizeof buffer, "%4d.%03d t%-5x %d:%-9s %s", static_cast<int>(elapsed / 1000),
                static_cast<int>(elapsed % 1000), static_cast<unsigned>(GetCurrentThreadId()),
                static_cast<int>(level), category.name, SDKDebugIndentString());
  Emit(buffer);
  if (FormatPasses(format)) std::vsnprintf(buffer, sizeof buffer, format, arguments);
  size_t length = std::strlen(buffer);
  while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n')) buffer[--length] = 0;
  // A text that leaves no room for the line end is cut at a character
  // boundary and marked with "...", so the line still ends where it should.
  static constexpr char kCutMark[] = "...";
  if (length + 3 > sizeof buffer) {
    length = sizeof buffer - 3 - (sizeof kCutMark - 1);
    while (length > 0 && (static_cast<unsigned char>(buffer[length]) & 0xC0) == 0x80) --length;
    std::memcpy(buffer + length, kCutMark, sizeof kCutMark - 1);
    length += sizeof kCutMark - 1;
  }
  std::memcpy(buffer + length, "\r\n", 3);
  Emit(buffer);
  if (s.mask == -2 && s.file != INVALID_HANDLE_VALUE) FlushFileBuffers(s.file);
  LeaveCriticalSection(&s.section);
}

}  // namespace

void SDKDebugFilterC::Load() {
  // Built aside and swapped in, so that a thread writing a line meanwhile
  // sees the old list or the new one, never one half cleared.
  Filter f;
  for (const auto* category : kCategories) {
    f.byMask[category->mask] = category;
    f.enabled.insert(category->name);
  }
  std::vector<char> section(256);
  for (;;) {
    const uint32_t got = SDKGetSettingSection("SDKDebugFilters", section.data(), static_cast<uint32_t>(section.size()));
    if (got + 2 < section.size()) break;
    section.resize(section.size() + 256);
  }
  for (const char* entry = section.data(); *entry; entry += std::strlen(entry) + 1) {
    const char* equals = std::strchr(entry, '=');
    if (!equals) continue;
    std::string name(entry, equals);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    const long value = std::strtol(equals + 1, nullptr, 10);
    if (value == 0)
      f.enabled.erase(name);
    else
      f.enabled.insert(name);
  }
  State& s = S();
  std::unique_lock<std::shared_mutex> writing(s.filterLock);
  s.filter.enabled.swap(f.enabled);
  s.filter.byMask.swap(f.byMask);
  s.filter.loaded = true;
}

const SDKDebugCategoryC& SDKDebugFilterC::FindCategory(uint32_t code) {
  State& s = S();
  for (;;) {
    {
      std::shared_lock<std::shared_mutex> reading(s.filterLock);
      if (s.filter.loaded) {
        auto found = s.filter.byMask.find(code & 0xFFFFF);
        return found != s.filter.byMask.end() ? *found->second : UNKNOWN;
      }
    }
    Load();
  }
}

void SDKDebugInit() {
  State& s = S();
  if (s.ready) return;
  // The module's path and name are asked of the loader before the lock is
  // taken: the loader runs the module's unload (SDKDebugShutdown, which takes
  // the lock) under its own lock, so holding this lock while waiting for the
  // loader's could deadlock with a thread that frees a module. (Once
  // `initialised` is set, the set-up is running or done: nothing to ask.)
  std::string modulePath;
  char base[260] = {};
  if (!s.initialised) {
    modulePath = ModulePath();
    try {
      SDKGetModuleBaseName(base, sizeof base);
    } catch (int) {
      base[0] = 0;
    }
  }
  // Threads that write their first lines at once set the log up once.
  std::lock_guard<std::recursive_mutex> once(s.initLock);
  if (s.initialised) return;
  if (!s.sectionReady) {
    InitializeCriticalSection(&s.section);
    s.sectionReady = true;
  }
  s.modulePath = std::move(modulePath);
  char configured[260] = {};
  SDKGetSettingString("Scanner", "SDKDebugFilename", "", configured, sizeof configured);
  std::string path;
  if (configured[0]) {
    SDKPathExpanderC expander;
    path = expander.Expand(configured);
  } else {
    SDKGetSettingString("Scanner", "SDKDebugFile", "", configured, sizeof configured);
    path = configured;
  }
  s.mask = SDKGetSettingInt("Scanner", "SDKDebug", 0);
  const bool append = SDKGetSettingInt("Scanner", "SDKDebugAppend", 0) != 0;
  s.maxLogging = SDKGetSettingInt("Scanner", "SDKDebugMaxLogging", 0) != 0;
  HANDLE existing = OpenMutexA(SYNCHRONIZE, FALSE, kMutexName);
  if (!path.empty() && s.mask != 0) {
    if (existing) {
      const std::string own = OwnLogPath(path, s.modulePath);
      if (base[0] && SDKGetSettingInt(base, "CreateLog", 0) > 0) path = own;
    }
    s.file = OpenLog(path, append);
    s.fileFromSettings = s.file != INVALID_HANDLE_VALUE;
  }
  s.startTick = GetTickCount();
  s.initialised = true;
  bool loaded;
  {
    std::shared_lock<std::shared_mutex> reading(s.filterLock);
    loaded = s.filter.loaded;
  }
  if (!loaded) {
    SDKDebugFilterC::Load();
    const int32_t level = SDKGetSettingInt("Scanner", "SDKDebugFilterLevel", 7);
    std::unique_lock<std::shared_mutex> writing(s.filterLock);
    s.filter.level = level;
  }
  WriteFormatted(DRVR_EVNT, 0, "Driver %s loaded on %s", s.modulePath.c_str(), Now().c_str());
  if (existing)
    CloseHandle(existing);
  else
    s.mutex = CreateMutexA(nullptr, FALSE, kMutexName);
  s.ready = true;
}

void SDKDebugShutdown() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> once(s.initLock);
  if (!s.initialised) return;
  s.ready = false;
  WriteFormatted(DRVR_EVNT, 0, "Driver %s unloaded on %s", s.modulePath.c_str(), Now().c_str());
  EnterCriticalSection(&s.section);
  if (s.file != INVALID_HANDLE_VALUE) CloseHandle(s.file);
  s.file = INVALID_HANDLE_VALUE;
  s.fileFromSettings = false;
  s.mask = 0;
  LeaveCriticalSection(&s.section);
  if (s.mutex) CloseHandle(s.mutex);
  s.mutex = nullptr;
  s.initialised = false;
  {
    std::unique_lock<std::shared_mutex> writing(s.filterLock);
    s.filter = Filter{};
  }
  s.maxLogging = false;
  s.depth = 0;
  s.indentWidth = -1;
}

void SDKDebugWrite(const SDKDebugCategoryC& category, int32_t level, const char* format, va_list arguments) {
  SDKDebugInit();
  WriteLine(category, level, format, arguments);
}

bool SDKDebugWrites(const SDKDebugCategoryC& category, int32_t level) {
  SDKDebugInit();
  return Passes(category, level);
}

bool SDKDebugWritesCode(uint32_t code) {
  SDKDebugInit();
  if (Masked()) return false;
  int32_t level = static_cast<int32_t>((code >> 20) & 7);
  if (level == 0) level = 6;
  return Passes(SDKDebugFilterC::FindCategory(code), level);
}

void SDKDebugPrint(uint32_t code, const char* format, ...) {
  SDKDebugInit();
  // Nothing is written with the mask 0: the category is not even looked up.
  if (Masked()) return;
  const SDKDebugCategoryC& category = SDKDebugFilterC::FindCategory(code);
  int32_t level = static_cast<int32_t>((code >> 20) & 7);
  if (level == 0) level = 6;
  va_list arguments;
  va_start(arguments, format);
  SDKDebugWrite(category, level, format, arguments);
  va_end(arguments);
}

bool SDKDebugMaxLogging() {
  SDKDebugInit();
  return S().maxLogging;
}

void SDKDebugTrace(const char* format, ...) {
  SDKDebugInit();
  if (Masked()) return;
  va_list arguments;
  va_start(arguments, format);
  SDKDebugWrite(SDKDebugFilterC::FindCategory(1), 7, format, arguments);
  va_end(arguments);
}

void SDKDebugPrintCategory(const SDKDebugCategoryC& category, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  SDKDebugWrite(category, 7, format, arguments);
  va_end(arguments);
}

void SDKDebugPrintLevel(const SDKDebugCategoryC& category, int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  SDKDebugWrite(category, level, format, arguments);
  va_end(arguments);
}

void SDKDebugDump(uint32_t code, const char* description, const void* data, int32_t length) {
  SDKDebugInit();
  if (Masked()) return;
  SDKDebugHexDump(SDKDebugFilterC::FindCategory(code), static_cast<int32_t>((code >> 20) & 7), description, data,
                  length);
}

void SDKDebugDumpCategory(const SDKDebugCategoryC& category, const char* description, const void* data,
                          int32_t length) {
  SDKDebugHexDump(category, 6, description, data, length);
}

void SDKDebugHexDump(const SDKDebugCategoryC& category, int32_t level, const char* description, const void* data,
                     int32_t length) {
  SDKDebugInit();
  // The lines are formatted only when they would be written: a dump of
  // every block read costs nothing with tracing off.
  if (!Passes(category, level)) return;
  static const char kDashes[] = "----------------------------------------------------------\n";
  static_assert(sizeof kDashes == 60);
  WriteFormatted(category, level, "Description: %s, Len %d\n", description ? description : "",
                 static_cast<int>(length));
  WriteFormatted(category, level, "%s", kDashes);
  int32_t count = length;
  if (!S().maxLogging && length > 512) count = 64;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t offset = 0; bytes && offset < count; offset += 16) {
    char line[100];
    size_t used = static_cast<size_t>(std::snprintf(line, sizeof line, "%3d - ", static_cast<int>(offset)));
    for (int32_t i = 0; i < 16; ++i) {
      if (offset + i < count)
        used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, "%02x ", bytes[offset + i]));
      else
        used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, "   "));
    }
    for (int32_t i = 0; i < 16 && offset + i < count && used + 3 < sizeof line; ++i) {
      const uint8_t b = bytes[offset + i];
      if (b == '%') {
        line[used++] = '%';
        line[used++] = '%';
      } else {
        line[used++] = (b >= 0x20 && b <= 0x7F) ? static_cast<char>(b) : '.';
      }
    }
    line[used++] = '\n';
    line[used] = 0;
    WriteFormatted(category, level, "%s", line);
  }
  if (count < length) WriteFormatted(category, level, "      ...etc...\n");
  WriteFormatted(category, level, "%s", kDashes);
}

void SDKDebugSetFile(const char* path) {
  SDKDebugInit();
  State& s = S();
  // Under the lock of the lines, so that another thread's line never goes to
  // a file being closed.
  const bool opened = path && path[0];
  EnterCriticalSection(&s.section);
  if (s.file != INVALID_HANDLE_VALUE) CloseHandle(s.file);
  s.file = opened ? OpenLog(path, true) : INVALID_HANDLE_VALUE;
  s.fileFromSettings = false;
  s.mask = opened ? -1 : 0;
  LeaveCriticalSection(&s.section);
  if (opened) {
    std::string module = s.modulePath.substr(0, 1024);
    WriteFormatted(DRVR_EVNT, 0, "Driver %s loaded on %s", module.c_str(), Now().c_str());
  }
}

bool SDKDebugWritesSettingsFile() {
  SDKDebugInit();
  return S().fileFromSettings;
}

void SDKDebugIndentIn() {
  State& s = S();
  int32_t depth = s.depth.load();
  while (depth < 10 && !s.depth.compare_exchange_weak(depth, depth + 1)) {
  }
}

void SDKDebugIndentOut() {
  State& s = S();
  int32_t depth = s.depth.load();
  while (depth > 0 && !s.depth.compare_exchange_weak(depth, depth - 1)) {
  }
}

int32_t SDKDebugGetIndentWidth() {
  State& s = S();
  if (s.indentWidth < 0) {
    int32_t width = SDKGetSettingInt("scanner", "SDKDebugIndent", 0);
    if (width < 0) width = 0;
    if (width > 8) width = 8;
    s.indentWidth = width;
  }
  return s.indentWidth;
}

const char* SDKDebugIndentString() {
  State& s = S();
  const int32_t width = SDKDebugGetIndentWidth();
  int32_t count = width * s.depth;
  if (count > 80) count = 80;
  std::memset(s.indent, ' ', static_cast<size_t>(count));
  s.indent[count] = 0;
  return s.indent;
}

SDKDebugScopeC::SDKDebugScopeC(const char* text) : m_bCode(false), m_dwCode(0), m_pText(text) {
  SDKDebugTrace("+ %s\n", m_pText);
  SDKDebugIndentIn();
}

SDKDebugScopeC::SDKDebugScopeC(uint32_t code, const char* text) : m_bCode(true), m_dwCode(code), m_pText(text) {
  SDKDebugPrint(m_dwCode, "+ %s\n", m_pText);
  SDKDebugIndentIn();
}

SDKDebugScopeC::~SDKDebugScopeC() {
  SDKDebugIndentOut();
  if (m_bCode)
    SDKDebugPrint(m_dwCode, "- %s\n", m_pText);
  else
    SDKDebugTrace("- %s\n", m_pText);
}

SDKDebugCategoryScopeC::SDKDebugCategoryScopeC(const SDKDebugCategoryC& category, const char* text)
    : m_Category(category), m_pText(text), m_bIndented(false) {
  SDKDebugPrintCategory(m_Category, "+ %s\n", m_pText);
  State& s = S();
  {
    std::shared_lock<std::shared_mutex> reading(s.filterLock);
    m_bIndented = s.filter.enabled.count(m_Category.name) && s.filter.level > 6;
  }
  if (m_bIndented) SDKDebugIndentIn();
}

SDKDebugCategoryScopeC::~SDKDebugCategoryScopeC() {
  if (m_bIndented) SDKDebugIndentOut();
  SDKDebugPrintCategory(m_Category, "- %s\n", m_pText);
}
