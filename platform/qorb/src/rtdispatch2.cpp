// `rtdispatch2`: the dispatch services for applications over the state of
// `rtdispatch`, the application operations, and its ordinal table.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <strings.h>

#include "qorb/rtdispatch2.h"
#include "qorb/rttags.h"
#include "qorb/tagnames.h"
#include "qorb/testsupport.h"
#include "win32/module.h"

namespace {
int32_t DemoScanPage(const VyxModuleStruct* record, void* buffer, int32_t size);
}

// Every operation passes to rtdispatch's, except scanning one page, which
// goes through the demo option first.
#define VyxdScanPage DemoScanPage
#define VYXD_OP(ord, name, ret, params, args) \
  VYX_EXPORT ret Vyxa##name params { return Vyxd##name args; }
#include "qorb/rtdispatch.def"
#undef VYXD_OP
#undef VyxdScanPage

namespace {

std::mutex g_driverLock;
std::string g_driver;  // selected by name in this process
int g_starts = 0;
// Pages scanned and pages kept by the demo option since the runtime started.
int g_scannedPages = 0;
int g_keptPages = 0;
int g_sheets = 0;  // sheets whose pages were scanned
// The demo option's lock on its folder (held from its first page to the
// runtime's end), and the last page it could not keep: its error and file.
int g_folderLock = -1;
int32_t g_demoError = 0;
std::string g_demoFile;

bool moduleExists(const char* name) {
  return name && *name && !win32::resolveModulePath(name).empty();
}

}  // namespace

VYX_EXPORT int32_t VyxaStart() {
  std::lock_guard<std::mutex> guard(g_driverLock);
  if (g_starts++ == 0) g_scannedPages = g_keptPages = g_sheets = 0;
  return 0;
}

VYX_EXPORT int32_t VyxaEnd() {
  std::lock_guard<std::mutex> guard(g_driverLock);
  if (g_starts == 0) return VYX_ERR_SOFTWARE;
  if (--g_starts == 0 && g_folderLock >= 0) {
    close(g_folderLock);
    g_folderLock = -1;
  }
  return 0;
}

VYX_EXPORT int32_t VyxaDriverName(intptr_t, char* name) {
  if (!name) return VYX_ERR_PARAM;
  std::string driver;
  {
    std::lock_guard<std::mutex> guard(g_driverLock);
    driver = g_driver;
  }
  if (driver.empty()) {
    const char* chosen = std::getenv("VYX_DRIVER");
    if (moduleExists(chosen)) driver = chosen;
  }
  std::snprintf(name, 128, "%s", driver.c_str());
  return driver.empty() ? VYX_ERR_NOTFOUND : 0;
}

VYX_EXPORT int32_t VyxaSelectDriverName(const char* name) {
  if (!moduleExists(name)) return VYX_ERR_NOTFOUND;
  std::lock_guard<std::mutex> guard(g_driverLock);
  g_driver = name;
  return 0;
}

VYX_EXPORT void VyxaTestForgetDriver() {
  std::lock_guard<std::mutex> guard(g_driverLock);
  g_driver.clear();
}

VYX_EXPORT int32_t VyxaSelectDriver(intptr_t, int32_t, intptr_t) {
  const char* chosen = std::getenv("VYX_DRIVER");
  if (!chosen || !*chosen) return VYX_ERR_CANCEL;  // nobody to choose one
  return VyxaSelectDriverName(chosen);
}

VYX_EXPORT int32_t VyxaDemoFile(int32_t code, char* name, int32_t size) {
  std::lock_guard<std::mutex> guard(g_driverLock);
  if (code >= 0 || code != g_demoError || g_demoFile.empty() || !name || size <= 0) return 0;
  std::snprintf(name, static_cast<size_t>(size), "%s", g_demoFile.c_str());
  return 1;
}

namespace {

// ---------------------------------------------------------------------------
// The demo option (VYX_DEMO_DIR, see rtdispatch2.h).

constexpr uint16_t kPackFileName = 1664;   // TAG_PACKFILENAME
constexpr uint16_t kDocOpenMode = 2311;    // the format entry: 0x30000 the TIFF writer
constexpr uint16_t kWriteMode = 4881;      // 0 a new file, 1 append
constexpr uint16_t kKeepOpen = 4883;       // 0: the document closes after each page
constexpr uint16_t kPageDone = 4864, kPageDoneData = 4865;  // the packager's page-done callback
constexpr int32_t kPageOfDocument = 2;  // NewSubfileType: one page of a multi-page document
constexpr uint16_t kLastPageSide = 1791;  // the driver's side of its last page: 0 front, 1 back
// The packager's RowsPerStrip stands until the driver announces its own: a
// driver that leaves it out delivers its page as one strip (the TIFF writer
// stores compressed data as it arrives), so the page's rows all go in it.
constexpr int32_t kOneStrip = 0xFFFF;
constexpr int32_t kTiffEntry = 0x30000;

// What one page delivered into the application's buffer.
struct Delivered {
  uint64_t bytes = 0;
  uLong crc = crc32(0, Z_NULL, 0);
};

void CountBlock(void* user, const void* data, int32_t count) {
  auto* d = static_cast<Delivered*>(user);
  d->bytes += static_cast<uint64_t>(count);
  d->crc = crc32(d->crc, static_cast<const Bytef*>(data), static_cast<uInt>(count));
}

int32_t ReadDriverLong(const VyxModuleStruct* record, uint16_t tag) {
  int32_t value = 0;
  if (VyxdSendMessage(record, VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(&value)) < 0) return 0;
  return value;
}

// Where the packager goes: behind the driver, or behind the runtime's
// pass-through "spyqorb" when the application linked it behind the driver.
// Another module of the application's own stays where it is: the page is
// then not kept.
bool PackagerPlace(const VyxModuleStruct* driver, VyxModuleStruct* place) {
  VyxModuleStruct next{};
  if (VyxdSendMessage(driver, VYX_DRV_GETNEXT, 0, reinterpret_cast<intptr_t>(&next)) < 0 || !next.entry) {
    *place = *driver;
    return true;
  }
  char name[VYX_MODULE_NAME_MAX + 1] = {};
  if (VyxdModuleName(&next, name, sizeof name) < 0 || strcasecmp(name, "spyqorb") != 0) return false;
  *place = next;
  return true;
}

// Errors of a page the file could not take.
bool IsFileError(int32_t code) {
  switch (VyxPlainError(code)) {
    case VYX_ERR_WRITE: case VYX_ERR_NOWRITE: case VYX_ERR_DISKFULL: case VYX_ERR_ACCESS: case VYX_ERR_CREATE:
    case VYX_ERR_OPEN: case VYX_ERR_SEEK: case VYX_ERR_LOCKED: case VYX_ERR_SHARING: case VYX_ERR_CLOSE:
      return true;
    default:
      return false;
  }
}

// The folder made, writable and locked for this process (held until the
// runtime ends); a page that cannot be kept there is refused before it is
// scanned. Called with g_driverLock held.
int32_t TakeFolder(const std::string& folder) {
  if (g_folderLock >= 0) return 0;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error == std::errc::permission_denied ? VYX_ERR_ACCESS : VYX_ERR_CREATE;
  if (access(folder.c_str(), W_OK) != 0) return VYX_ERR_ACCESS;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return VYX_ERR_ACCESS;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    close(fd);
    return why == EWOULDBLOCK ? VYX_ERR_LOCKED : VYX_ERR_ACCESS;
  }
  g_folderLock = fd;
  return 0;
}

std::string DemoFileIn(const std::string& folder) {
  return (std::filesystem::path(folder) / "scandemo.tif").string();
}

// The packager's page-done callback: the page is one page of a multi-page
// document (NewSubfileType 2) with its number in the file (PageNumber: its
// index from 0, the count not known yet).
int32_t MarkPage(const VyxModuleStruct* inner, intptr_t index) {
  auto send = [&](uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return inner->entry(inner->value, message, lParam1, lParam2);
  };
  send(VYX_TAG_DECLARE, 0, (intptr_t{VYXT_SHORT} << 16) | TAG_PAGENUMBER);
  const uint16_t number[2] = {static_cast<uint16_t>(index), 0};
  send(VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(TAG_PAGENUMBER, 2), reinterpret_cast<intptr_t>(number));
  send(VYX_TAG_SET_LONG, TAG_NEWSUBFILETYPE, kPageOfDocument);
  return 0;
}

// Opens "filepack" with its tags for the next page of <folder>/scandemo.tif.
int32_t OpenPackager(const std::string& folder, int keptBefore, VyxModuleStruct* pack) {
  const std::string file = DemoFileIn(folder);
  int32_t r = VyxdOpenModule(nullptr, "filepack", pack, 0);
  if (r < 0) return r;
  const struct {
    uint32_t message;
    uint16_t tag;
    intptr_t value;
  } sets[] = {{VYX_TAG_SET_ASCII, kPackFileName, reinterpret_cast<intptr_t>(file.c_str())},
              {VYX_TAG_SET_LONG, kDocOpenMode, kTiffEntry},
              {VYX_TAG_SET_LONG, kKeepOpen, 0},
              {VYX_TAG_SET_LONG, TAG_ROWSPERSTRIP, kOneStrip},
              {VYX_TAG_SET_LONG, kWriteMode, keptBefore ? 1 : 0},
              {VYX_TAG_SET_LONG, kPageDone, reinterpret_cast<intptr_t>(&MarkPage)},
              {VYX_TAG_SET_LONG, kPageDoneData, keptBefore}};
  for (const auto& set : sets) {
    r = VyxdSendMessage(pack, set.message, set.tag, set.value);
    if (r < 0) {
      VyxdCloseModule(pack);
      return r;
    }
  }
  return 0;
}

// 35 with the demo option: the page goes through the packager and a
// progress line tells what arrived.
int32_t DemoScanPage(const VyxModuleStruct* record, void* buffer, int32_t size) {
  const char* folder = std::getenv("VYX_DEMO_DIR");
  if (!folder || !*folder) return VyxdScanPage(record, buffer, size);
  if (!record || !record->entry || !buffer || size <= 0) return VYX_ERR_PARAM;
  int kept;
  VyxModuleStruct place{};
  VyxModuleStruct pack{};
  const bool keep = PackagerPlace(record, &place);
  {
    std::lock_guard<std::mutex> guard(g_driverLock);
    kept = g_keptPages;
    g_demoError = 0;
    if (keep) {
      if (const int32_t r = TakeFolder(folder); r < 0) {
        g_demoError = r;
        g_demoFile = DemoFileIn(folder);
        return r;
      }
    }
  }
  if (keep) {
    if (const int32_t r = OpenPackager(folder, kept, &pack); r < 0) return r;
    if (const int32_t r = VyxdSendMessage(&place, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&pack), 0); r < 0) {
      VyxdCloseModule(&pack);
      return r;
    }
  }
  Delivered delivered;
  const int32_t r = VyxdScanPageObserved(record, buffer, size, CountBlock, &delivered);
  if (keep) {
    VyxdSendMessage(&place, VYX_DRV_SETNEXT, 0, 0);
    VyxdCloseModule(&pack);
  }
  if (r < 0) {
    // The file's errors name the file (the packager has cut it back to the
    // pages before this one).
    if (keep && IsFileError(r)) {
      std::lock_guard<std::mutex> guard(g_driverLock);
      g_demoError = r;
      g_demoFile = DemoFileIn(folder);
    }
    return r;
  }
  {
    std::lock_guard<std::mutex> guard(g_driverLock);
    if (keep) ++g_keptPages;
    kept = ++g_scannedPages;
  }
  // The sheet and side, when the driver tells the side: a front begins a
  // sheet, a back belongs to the sheet before it.
  char where[48] = "";
  int32_t side = 0;
  if (VyxdSendMessage(record, VYX_TAG_GET_LONG, kLastPageSide, reinterpret_cast<intptr_t>(&side)) >= 0) {
    std::lock_guard<std::mutex> guard(g_driverLock);
    if (side == 0 || g_sheets == 0) ++g_sheets;
    std::snprintf(where, sizeof where, "sheet %d %s, ", g_sheets, side == 0 ? "front" : "back");
  }
  const int32_t bits = ReadDriverLong(record, TAG_BITSPERSAMPLE), samples = ReadDriverLong(record, TAG_SAMPLESPERPIXEL);
  std::printf("page %d: %s%d x %d, %d bit%s x %d sample%s, compression %d, %llu bytes, crc32 %08lx%s\n", kept, where,
              static_cast<int>(ReadDriverLong(record, TAG_IMAGEWIDTH)), static_cast<int>(ReadDriverLong(record, TAG_IMAGELENGTH)),
              static_cast<int>(bits), bits == 1 ? "" : "s", static_cast<int>(samples), samples == 1 ? "" : "s",
              static_cast<int>(ReadDriverLong(record, TAG_COMPRESSION)), static_cast<unsigned long long>(delivered.bytes),
              static_cast<unsigned long>(delivered.crc), keep ? "" : " (not kept)");
  std::fflush(stdout);
  return r;
}

}  // namespace

VYX_EXPORT int32_t VyxaLoadOpen(intptr_t, const char* name, VyxModuleStruct* record, uint32_t flags) {
  return VyxdOpenModule(nullptr, name, record, flags);
}

extern "C" VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = {
#define VYXD_OP(ord, name, ret, params, args) {ord, "Vyxa" #name},
#include "qorb/rtdispatch.def"
#undef VYXD_OP
    {73, "VyxaStart"}, {74, "VyxaEnd"}, {40, "VyxaDriverName"}, {161, "VyxaSelectDriver"},
    {162, "VyxaSelectDriverName"}, {163, "VyxaDemoFile"}, {71, "VyxaLoadOpen"}, {0, nullptr}};
