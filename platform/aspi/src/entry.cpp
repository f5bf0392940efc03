// The exports of the ASPI stand-in "wnaspi32": the four entry points, the
// process attach that reads the settings file, the version record a
// setting can change, and the test interface VyxAspiControl.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "aspi/wnaspi32.h"
#include "bus.h"
#include "win32/debug.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {

constexpr const char* kSettingsFile = "wnaspi32.cfg";

aspi::Bus& TheBus() {
  static aspi::Bus bus;
  return bus;
}

std::string SettingsPath() {
  char folder[MAX_PATH] = {};
  if (!GetSystemDirectoryA(folder, sizeof folder)) return kSettingsFile;
  return std::string(folder) + "/" + kSettingsFile;
}

// --- The version record --------------------------------------------------------
//
// The module's compiled version record (wnaspi32.rc) says 4.60, in US
// English. Another version from the settings is published as a copy of that
// record with the other file version, registered language-neutral, which a
// version query (asking for the neutral language first) finds before the
// compiled one. The copy lives in this module, as a registered resource
// must.

constexpr uint32_t kCompiledVersion = 4u << 16 | 60u;
alignas(8) unsigned char g_VersionBlob[4096];
std::optional<win32::ResourceRegistration> g_VersionOverride;
uint32_t g_PublishedVersion = kCompiledVersion;

void Put16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
void Put32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PublishVersion(uint16_t major, uint16_t minor) {
  const uint32_t version = static_cast<uint32_t>(major) << 16 | minor;
  if (version == g_PublishedVersion) return;
  g_VersionOverride.reset();
  g_PublishedVersion = kCompiledVersion;
  if (version == kCompiledVersion) return;
  HMODULE self = win32::moduleFromAddress(g_VersionBlob);
  HRSRC found = FindResourceExA(self, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) return;
  const auto* record = static_cast<const unsigned char*>(LockResource(LoadResource(self, found)));
  const DWORD size = SizeofResource(self, found);
  // Blob header (16 bytes), one entry header (20 bytes, the type and the
  // name given by id), the record, padding.
  const size_t entrySize = (20 + size + 3) & ~size_t{3};
  const size_t blobSize = (16 + entrySize + 7) & ~size_t{7};
  if (!record || blobSize > sizeof g_VersionBlob) return;
  unsigned char* blob = g_VersionBlob;
  std::memset(blob, 0, blobSize);
  std::memcpy(blob, "VYXRSRC1", 8);
  Put32(blob + 8, static_cast<uint32_t>(blobSize));
  Put32(blob + 12, 1);
  unsigned char* entry = blob + 16;
  Put32(entry, static_cast<uint32_t>(entrySize));
  Put32(entry + 4, size);
  Put16(entry + 8, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  Put16(entry + 10, 16);  // RT_VERSION
  Put16(entry + 14, VS_VERSION_INFO);
  unsigned char* data = entry + 20;
  std::memcpy(data, record, size);
  // The fixed file information starts with its signature 0xFEEF04BD; the
  // file version follows the structure version.
  for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
    if (data[at] == 0xBD && data[at + 1] == 0x04 && data[at + 2] == 0xEF && data[at + 3] == 0xFE) {
      Put32(data + at + 8, version);
      Put32(data + at + 12, 0);
      g_VersionOverride.emplace(g_VersionBlob, blobSize);
      g_PublishedVersion = version;
      return;
    }
  }
}

void PublishSettings() { PublishVersion(TheBus().VersionMajor(), TheBus().VersionMinor()); }

}  // namespace

VYX_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  std::string error;
  if (!TheBus().Load(SettingsPath(), &error)) OutputDebugStringA(("wnaspi32: " + error + "\n").c_str());
  PublishSettings();
  // "library = missing" makes the load fail, as when the library is not
  // installed.
  return TheBus().LibraryMissing() ? FALSE : TRUE;
}

VYX_EXPORT DWORD SendASPI32Command(void* request) { return TheBus().Send(request); }

VYX_EXPORT DWORD GetASPI32SupportInfo() { return TheBus().SupportInfo(); }

VYX_EXPORT BOOL GetASPI32Buffer(ASPI32BUFF* buffer) { return TheBus().GetBuffer(buffer); }

VYX_EXPORT BOOL FreeASPI32Buffer(ASPI32BUFF* buffer) { return TheBus().FreeBuffer(buffer); }

// The test interface: a settings line, or one of the commands "reset" (the
// bus without settings), "reload" (the bus of the settings file), "log"
// (the requests since the last "log", one a line), "pending" (how many
// execute requests wait for completion), "complete <status>" (completes the
// oldest of them) and "get data <address>" (a device's data in hexadecimal).
// Answers "ok", the answer asked for, or the reason a line was refused. The
// text stays valid until the next call. (Not a thread_local: one with a
// destructor would keep the module from being unloaded.)
VYX_EXPORT const char* VyxAspiControl(const char* line) {
  static std::mutex lock;
  static std::string answer;
  std::lock_guard<std::mutex> held(lock);
  const std::string text = line ? line : "";
  aspi::Bus& bus = TheBus();
  answer = "ok";
  if (text == "reset") {
    bus.Reset();
  } else if (text == "reload") {
    bus.Reset();
    std::string error;
    if (!bus.Load(SettingsPath(), &error)) answer = error;
  } else if (text == "log") {
    answer = bus.TakeLog();
  } else if (text == "pending") {
    answer = std::to_string(bus.PendingCount());
  } else if (text.rfind("complete ", 0) == 0) {
    const unsigned long status = std::strtoul(text.c_str() + 9, nullptr, 0);
    if (!bus.CompletePending(static_cast<uint8_t>(status))) answer = "nothing pending";
  } else if (text.rfind("get data ", 0) == 0) {
    uint8_t a, t, l;
    if (aspi::ParseAddress(text.substr(9), &a, &t, &l))
      answer = bus.DeviceData(a, t, l);
    else
      answer = "expected <adapter>-<target>[:<lun>]";
  } else {
    std::string error;
    if (!bus.Apply(text, &error)) answer = error;
  }
  PublishSettings();
  return answer.c_str();
}
