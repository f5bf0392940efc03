// The driver's help: the class kinds of the controls, the help file found
// for the driver, and HTML help topics.
#include "sdklib/help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/system.h"
#include "win32/ui/shell.h"
#include "kitshared.h"

namespace {

using sdkkit::kDevOkCancel;
using sdkkit::kDevYesNoCancel;

// The window classes whose help is known: value controls take theirs from
// the bound tag.
constexpr SDKHelpClassKindC kClassKinds[] = {
    {"SDKCheckBox", 2},   {"SDKCheckList", 2},   {"SDKComboBox", 2},      {"SDKEdit", 2},
    {"SDKEditSlider", 2}, {"SDKHotLink", 2},     {"SDKHScroll", 2},       {"SDKHSlider", 2},
    {"SDKIcon", 2},       {"SDKImageList", 2},   {"SDKListBox", 2},       {"SDKRadio", 2},
    {"SDKStatic", 2},     {"SDKVScroll", 2},     {"SDKCustomColor", 2},   {"SDKAnimate", 0},
    {"SDKPreview", 0},    {"SDKRuler", 0},       {"SDKPrevImg", 0},       {"SDKPushButton", 0},
    {"SDKPushDlg", 0},    {"SDKPushFunc", 0},    {"SDKPreviewButton", 0}, {"SDKTimer", 0},
    {"SDKUpdate", 0},     {"SDKUpdateImg", 0}};

// The table sizes tried run from 27, one more than the 26 listed classes, up to 1023; the limit
// itself is not tried.
constexpr uint32_t kFirstTableSize = 27, kTableLimit = 1024;
// Marks a free slot. The listed kinds are 0 and 2, so 1 cannot be mistaken for one of them; a new
// kind must not use it.
constexpr uint8_t kEmptySlot = 1;
// The developer switch's bits.

uint32_t Hash(const char* name) {
  // Characters enter as signed values, so one above 127 lowers the sum, and overflow wraps modulo
  // 2^32. "SDK" gives 83, then 83 * 33 + 68 = 2807, then 2807 * 33 + 75 = 92706.
  uint32_t h = 0;
  for (const char* p = name; *p; ++p) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h;
}

bool FileReadable(const std::string& path) {
  // Opening the file tests the right to read it as well as its presence. Sharing is for reading
  // alone, so a file that another program holds open for writing counts as not readable.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WindowsFolder() {
  char windows[260] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string folder = windows;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

// The help folder, ending in a backslash.
std::string HelpFolder(const char* subKey) {
  std::string folder;
  char key[512];
  std::snprintf(key, sizeof key, "%s\\%s", "SOFTWARE\\Halvex", subKey ? subKey : "");
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) == ERROR_SUCCESS) {
    char value[256] = {};
    // One byte is held back from the query, so the zeroed buffer still ends the string when the
    // stored value has no terminator. A longer value fails the query, and the default folder is
    // used.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    if (RegQueryValueExA(opened, "HelpPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
      folder = value;
    RegCloseKey(opened);
  }
  // Taken when the key or value is absent, of another type or empty. After this line folder has at
  // least one character, which back() needs.
  if (folder.empty()) folder = WindowsFolder() + "vyxhome\\help";
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

int32_t DevMode() { return SDKGetSettingInt("Scanner", "SDKHelp.DevMode", 0); }

}  // namespace

// --- Construction ----------------------------------------------------------------------

void SDKHelpC::BuildKindTable(const SDKHelpClassKindC* names, size_t count, uint8_t*& table,
                              const SDKHelpClassKindC**& owners, uint32_t& size) {
  // Looks for the smallest size at which no two names share a slot, so that a lookup needs a
  // single probe. Hashes 30 and 57 both fall on slot 3 of 27, but on slots 2 and 1 of 28.
  for (uint32_t n = kFirstTableSize; n < kTableLimit; ++n) {
    std::string kinds(n, static_cast<char>(kEmptySlot));
    bool clash = false;
    for (size_t i = 0; i < count && !clash; ++i) {
      const uint32_t slot = Hash(names[i].name) % n;
      // Two equal names would clash at every size and end in the throw below.
      if (static_cast<uint8_t>(kinds[slot]) != kEmptySlot)
        clash = true;
      else
        kinds[slot] = static_cast<char>(names[i].kind);
    }
    if (clash) continue;
    // A slot keeps the entry it was filled from, so that only the listed
    // names answer a kind: a class that merely hashes to a filled slot has none.
    table = new uint8_t[n];
    // The parentheses set unused slots to null. If this allocation fails, the first table is
    // already stored in the caller's member, where the constructor's handler frees it.
    owners = new const SDKHelpClassKindC*[n]();
    std::memcpy(table, kinds.data(), n);
    for (size_t i = 0; i < count; ++i) owners[Hash(names[i].name) % n] = &names[i];
    size = n;
    return;
  }
  SDKDebugTrace("SDKHelpC :: can't generate class name hash table");
  throw VYX_ERR_SOFTWARE;
}

SDKHelpC::SDKHelpC() {
  try {
    BuildKindTable(kClassKinds, sizeof kClassKinds / sizeof kClassKinds[0], m_pKinds, m_pKindOwners, m_dwKindSize);
  } catch (const std::bad_alloc&) {
    // A constructor that throws gets no destructor call, so the first table is freed here. The
    // owners array cannot exist yet, as its allocation is the last one.
    delete[] m_pKinds;
    throw VYX_ERR_NOMEMORY;
  }
}

SDKHelpC::~SDKHelpC() {
  delete[] m_pKinds;
  delete[] m_pKindOwners;
  delete[] m_pHelpFile;
  if (m_hHtmlHelp) FreeLibrary(m_hHtmlHelp);
}

// Must reduce the hash just as BuildKindTable does, or lookups would miss. A null name or a size
// of 0 gives slot 0, which also avoids a division by zero.
uint32_t SDKHelpC::KindSlot(const char* className, uint32_t size) {
  return className && size ? Hash(className) % size : 0;
}

int32_t SDKHelpC::ClassKind(const char* className) const {
  if (!className || !m_pKinds || m_dwKindSize == 0) return SDK_HELPKIND_NONE;
  const uint32_t slot = KindSlot(className, m_dwKindSize);
  const SDKHelpClassKindC* owner = m_pKindOwners[slot];
  // The comparison with the owner's name is case-sensitive: "SDKEdit" has a kind, "sdkedit" has
  // none.
  if (m_pKinds[slot] == kEmptySlot || !owner || std::strcmp(owner->name, className) != 0) return SDK_HELPKIND_NONE;
  return m_pKinds[slot];
}

// --- The help file ---------------------------------------------------------------------

void SDKHelpC::LocateHelpFile(const char* subKey, const char* baseName) {
  const std::string folder = HelpFolder(subKey);
  char name[128] = {};
  SDKCopyString(name, baseName && baseName[0] ? baseName : (subKey ? subKey : ""), sizeof name);
  for (char* p = name; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  const uint16_t language = SDKLocaleLanguage();
  const bool plain = language == 0 || language == 1033;
  char file[160];
  HelpFileName(name, language, file, sizeof file);
  // A translation table may name another file.
  char localised[1024];
  SDKLocalise(file, localised, sizeof localised);
  std::string found;
  bool html = false;
  if (FileReadable(folder + localised)) {
    found = folder + localised;
    html = true;
  } else {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // The WinHelp form is looked for up to major version 5; Windows from version 6 on comes
    // without a working WinHelp viewer.
    if (GetVersionExA(&version) && version.dwMajorVersion <= 5) {
      char old[512];
      if (plain)
        std::snprintf(old, sizeof old, "%s%s.hlp", folder.c_str(), name);
      else
        std::snprintf(old, sizeof old, "%s%s_%04x.hlp", folder.c_str(), name, static_cast<unsigned>(language));
      if (FileExists(old)) found = old;
    }
  }
  SetHelpFile(found.empty() ? nullptr : found.c_str());
  // The developer's switch simulates a help file.
  const bool something = !found.empty() || (DevMode() & (kDevOkCancel | kDevYesNoCancel)) != 0;
  if (html) m_dwFlags |= SDK_HELP_HTML;
  if (!(m_dwFlags & SDK_HELP_HTML)) m_dwFlags |= SDK_HELP_WINHELP;
  // Help can be switched off here but not on: an object that was disabled before stays disabled.
  if (m_bEnabled) m_bEnabled = something ? 1 : 0;
}

// Language 1031 (0x0407) turns "SCAN" into "SCAN_0407.chm"; 0 and 1033 (US English) give plain
// "SCAN.chm".
void SDKHelpC::HelpFileName(const char* name, uint16_t language, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  if (language == 0 || language == 1033)
    std::snprintf(buffer, static_cast<size_t>(size), "%s.chm", name ? name : "");
  else
    std::snprintf(buffer, static_cast<size_t>(size), "%s_%04x.chm", name ? name : "", static_cast<unsigned>(language));
}

void SDKHelpC::SetHelpFile(const char* path) {
  // path must not point into the current string, which is freed before the copy. The member is
  // null before the allocation, so a throwing new leaves no stale pointer for the destructor.
  delete[] m_pHelpFile;
  m_pHelpFile = nullptr;
  if (!path) return;
  const size_t length = std::strlen(path);
  m_pHelpFile = new char[length + 1];
  std::memcpy(m_pHelpFile, path, length + 1);
}

int32_t SDKHelpC::ShowHTMLHelp(HWND owner, const char* address, UINT command, uintptr_t data) {
  const std::string viewer = WindowsFolder() + "vyxhome\\vyxhelp.exe";
  if (FileExists(viewer)) {
    // The viewer takes the address alone; command and data are not passed.
    // The window system's shell starts it (and records the start).
    char parameters[1024];
    std::snprintf(parameters, sizeof parameters, " mk:@MSITStore:%s", address ? address : "");
    ShellExecuteA(nullptr, nullptr, viewer.c_str(), parameters, nullptr, SW_SHOWNORMAL);
    return 0;
  }
  if (!m_hHtmlHelp) {
    // While the library is not loaded, no help window has been opened through it, so a close
    // request needs no load.
    if (command == HH_CLOSE_ALL) return 0;
    m_hHtmlHelp = LoadLibraryA("hhctrl.ocx");
    if (!m_hHtmlHelp) return 0;
  }
  // Ordinal 14 is HtmlHelpA, the narrow-string form that matches address.
  auto htmlHelp = reinterpret_cast<HTMLHELPPROCA>(GetProcAddress(m_hHtmlHelp, MAKEINTRESOURCEA(14)));
  if (!htmlHelp) return 0;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(htmlHelp(owner, address, command, data)));
}

int32_t SDKDriverBaseC::ShowHelp(HWND window, const char* topic) {
  if (!m_Help.IsEnabled() || !(m_Help.GetFlags() & SDK_HELP_HTML)) return 0;
  char address[512];
  std::snprintf(address, sizeof address, "%s::/%s.htm", m_Help.GetHelpFile() ? m_Help.GetHelpFile() : "",
                topic ? topic : "");
  // The help window is owned by the window two levels above the given one; the desktop stands in
  // when the chain is shorter.
  HWND parent = window ? GetParent(window) : nullptr;
  HWND owner = parent ? GetParent(parent) : nullptr;
  if (!owner) owner = GetDesktopWindow();
  m_Help.ShowHTMLHelp(owner, address, HH_DISPLAY_TOPIC, 0);
  return 0;
}

