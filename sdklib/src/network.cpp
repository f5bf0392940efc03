// The kit's lists of network scanners (sdklib/network.h).
#include "sdklib/network.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "qorb/vyx.h"
#include "sdklib/settings.h"
#include "win32/com.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/shares.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/ui/shell.h"
#include "win32/utf.h"

namespace {

// Read with this default, a key that is absent is told from an empty one.
constexpr char kNetworkAbsent[] = "192837465QWF564738291";
constexpr char kNetworkSharedScanners[] = "Shared Scanners";

// Joins a name to a folder with one backslash; false when it does not fit.
bool NetworkJoin(char* buffer, int32_t size, const char* folder, const char* name) {
  const size_t length = std::strlen(folder);
  // "C:\" and "x" give "C:\x", not a doubled backslash. An empty folder still gets one, so the
  // result is "\x".
  const char* separator = length && (folder[length - 1] == '\\' || folder[length - 1] == '/') ? "" : "\\";
  const int written = std::snprintf(buffer, static_cast<size_t>(size), "%s%s%s", folder, separator, name);
  // snprintf returns the length the whole text needs, so a result equal to size has already lost
  // its last character to the ending zero. The buffer is emptied so that no cut path can be used.
  if (written < 0 || written >= size) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool NetworkIsVistaOrLater() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // Major version 6 is Windows Vista. A failed query counts as an older system.
  return GetVersionExA(&version) && version.dwMajorVersion >= 6;
}

void NetworkUpperCase(char* text) {
  // toupper is undefined for negative values, which a plain char above 127 may be; hence the cast.
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// The elevation program of a 32-bit process on 64-bit Windows, run with the
// parameters and waited for: 0 when it ended with 0.
int32_t NetworkRunElevated(const std::string& parameters) {
  char windows[MAX_PATH], program[MAX_PATH];
  if (!GetWindowsDirectoryA(windows, sizeof windows) ||
      !NetworkJoin(program, sizeof program, windows, "vyxhome\\vyxelev.exe"))
    return VYX_ERR_OPEN;
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  // Without this flag no process handle comes back, and there would be nothing to wait for or to
  // read the exit code from.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  // This verb asks Windows to run the program elevated. If the user declines, the call fails and
  // the result is VYX_ERR_OPEN.
  info.lpVerb = "runas";
  info.lpFile = program;
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExA(&info) || !info.hProcess) return VYX_ERR_OPEN;
  // Blocks the calling thread, without a time limit, until the program ends.
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  const BOOL ended = GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return ended && code == 0 ? 0 : VYX_ERR_OPEN;
}

// One call of the sharing object, created through the elevation moniker. A
// thread already initialised in another mode is used as it is.
template <class Call>
int32_t NetworkWithSharingObject(Call call) {
  // S_FALSE, for a thread already initialised in this mode, is a success too and needs its own
  // CoUninitialize. A failure for another mode must not be balanced by one, so the result is kept
  // for the end.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  BIND_OPTS3 options = {};
  options.cbStruct = sizeof options;
  options.dwClassContext = CLSCTX_LOCAL_SERVER;
  win32::ComPtr<IShareManager> manager;
  HRESULT hr = CoGetObject(u"Elevation:Administrator!new:{6B678370-C8ED-43A6-80B3-0AEB99764AE9}",
                           reinterpret_cast<BIND_OPTS*>(&options), IID_IShareManager, manager.outVoid());
  if (SUCCEEDED(hr)) hr = call(manager.get());
  // The interface must be released while COM is still initialised on this thread, so this comes
  // before CoUninitialize.
  manager.reset();
  if (SUCCEEDED(init)) CoUninitialize();
  // Only S_OK counts as done. Other success codes, such as S_FALSE, are reported as VYX_ERR_OPEN.
  return hr == S_OK ? 0 : VYX_ERR_OPEN;
}

std::u16string NetworkWide(const char* text) { return win32::toUtf16(text ? text : ""); }

// The network API of systems before Windows Vista, bound at run time.
struct NetworkShareInfo2 {  // level 2 of NETAPI32's share add
  // The system reads this structure by position, so the order and the types of the fields must
  // stay.
  const char16_t* netname;
  DWORD type;
  const char16_t* remark;
  DWORD permissions;
  DWORD maxUses;
  DWORD currentUses;
  const char16_t* path;
  const char16_t* password;
};
#pragma pack(push, 1)
// The packing matters for the size that is passed along with the structure: with 4-byte pointers
// it is 42 bytes, where normal alignment would pad it to 44.
struct NetworkShareInfo50 {  // level 50 of SVRAPI's share add
  char netname[13];
  unsigned char type;
  unsigned short flags;
  const char* remark;
  const char* path;
  char readWritePassword[9];
  char readOnlyPassword[9];
};
#pragma pack(pop)
typedef DWORD (*NetworkNetShareAdd)(const char16_t* server, DWORD level, void* info, DWORD* error);
typedef DWORD (*NetworkNetShareDel)(const char16_t* server, const char16_t* name, DWORD reserved);
typedef DWORD (*NetworkSvrShareAdd)(const char* server, short level, const void* info, unsigned short size);
typedef DWORD (*NetworkSvrShareDel)(const char* server, const char* name, unsigned short reserved);

template <class Proc>
Proc NetworkApi(const char* module, const char* name) {
  HMODULE library = LoadLibraryA(module);
  // The module stays loaded, because the pointer is valid only as long as it is. Null, for a
  // missing module or function, lets the callers try the next library.
  return library ? reinterpret_cast<Proc>(GetProcAddress(library, name)) : nullptr;
}

int32_t NetworkApiShareAdd(const char* path, const char* share, const char* remark) {
  if (auto add = NetworkApi<NetworkNetShareAdd>("NETAPI32.DLL", "NetShareAdd")) {
    // The structure holds only pointers, so these strings must live until the add call has
    // returned.
    const std::u16string name = NetworkWide(share), folder = NetworkWide(path), text = NetworkWide(remark);
    NetworkShareInfo2 info = {name.c_str(), 0 /* a disk share */, text.c_str(), 1 /* read */, 0xFFFFFFFFu, 0,
                              folder.c_str(), nullptr};
    DWORD error = 0;
    // The system's own code is passed on, 0 for success. A refusal here does not lead to a try
    // with SVRAPI, which is used only when this function cannot be found.
    return static_cast<int32_t>(add(nullptr, 2, &info, &error));
  }
  if (auto add = NetworkApi<NetworkSvrShareAdd>("SVRAPI.DLL", "NetShareAdd")) {
    NetworkShareInfo50 info = {};
    // The field holds 12 characters and a zero, so a longer name is cut to its first 12.
    std::snprintf(info.netname, sizeof info.netname, "%.12s", share);
    info.flags = 0x0001 | 0x0100;  // read-only, persistent
    info.remark = remark;
    info.path = path;
    return static_cast<int32_t>(add(nullptr, 50, &info, sizeof info));
  }
  return VYX_ERR_OPEN;
}

int32_t NetworkApiShareDelete(const char* share) {
  if (auto del = NetworkApi<NetworkNetShareDel>("NETAPI32.DLL", "NetShareDel")) {
    // The answer is dropped: a 0 from this function says that the call was made, not that the
    // share existed.
    del(nullptr, NetworkWide(share).c_str(), 0);
    return 0;
  }
  if (auto del = NetworkApi<NetworkSvrShareDel>("SVRAPI.DLL", "NetShareDel")) {
    del(nullptr, share, 0);
    return 0;
  }
  return VYX_ERR_OPEN;
}

bool NetworkIsDottedAddress(const char* host) {
  for (const char* p = host; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') return false;
  return true;
}

}  // namespace

bool SDKGetNetworkSetupFolder(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return false;
  char base[MAX_PATH] = {};
  // From Vista on, the folder lies in the user's application data, with the Windows folder as the
  // fallback when that is not to be had. The path is only put together here; SDKEnsureFolderShare
  // creates it.
  if (NetworkIsVistaOrLater()) {
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, base) == S_OK && base[0])
      return NetworkJoin(buffer, size, base, "QORB Drivers\\Network Setup");
    return GetWindowsDirectoryA(base, sizeof base) && NetworkJoin(buffer, size, base, "vyxhome");
  }
  return GetWindowsDirectoryA(base, sizeof base) && NetworkJoin(buffer, size, base, "vyxhome\\shared");
}

bool SDKGetShareListFile(char* buffer, int32_t size) {
  char folder[MAX_PATH];
  return SDKGetNetworkSetupFolder(folder, sizeof folder) && NetworkJoin(buffer, size, folder, "vodorora.ini");
}

int32_t SDKReadSharedScanner(int32_t index, char* text, int32_t size) {
  char file[MAX_PATH], key[32];
  if (!text || size <= 0 || !SDKGetShareListFile(file, sizeof file)) return -1;
  std::snprintf(key, sizeof key, "Share%ld", static_cast<long>(index));
  // A key that exists but is empty gives 0 and an empty text; an absent one gives -1. The size
  // must be at least 22, the length of the default with its zero, or a cut default would pass for
  // a stored value.
  GetPrivateProfileStringA(kNetworkSharedScanners, key, kNetworkAbsent, text, static_cast<DWORD>(size), file);
  if (std::strcmp(text, kNetworkAbsent) != 0) return 0;
  text[0] = 0;
  return -1;
}

bool SDKWriteSharedScanner(int32_t index, const char* text) {
  char file[MAX_PATH], key[32];
  if (!SDKGetShareListFile(file, sizeof file)) return false;
  std::snprintf(key, sizeof key, "Share%ld", static_cast<long>(index));
  // Null is stored as an empty value, since a null passed on to Windows would delete the key.
  // SDKReadSharedScanner then still finds the entry.
  return WritePrivateProfileStringA(kNetworkSharedScanners, key, text ? text : "", file) != 0;
}

int32_t SDKReadNetworkConnection(int32_t index, const char* section, char* connection, char* user) {
  if (!section || !connection || !user) return -1;
  char key[64];
  // The index is padded to three digits, so 7 reads "Network.Connection/007".
  // SDKWriteNetworkConfig must build the same keys. Both buffers need room for SDK_NETWORK_TEXT
  // bytes.
  std::snprintf(key, sizeof key, "Network.Connection/%03ld", static_cast<long>(index));
  SDKGetSettingString(section, key, kNetworkAbsent, connection, SDK_NETWORK_TEXT);
  std::snprintf(key, sizeof key, "Network.UserName/%03ld", static_cast<long>(index));
  SDKGetSettingString(section, key, kNetworkAbsent, user, SDK_NETWORK_TEXT);
  // An entry counts only when both keys are there. If one is missing, both texts are cleared, so
  // the caller never sees half an entry.
  if (std::strcmp(connection, kNetworkAbsent) != 0 && std::strcmp(user, kNetworkAbsent) != 0) return 0;
  connection[0] = user[0] = 0;
  return -1;
}

bool SDKWriteNetworkConfig(int32_t index, const char* section, const char* connection, const char* user) {
  if (!section) return false;
  char key[64];
  std::snprintf(key, sizeof key, "Network.Connection/%03ld", static_cast<long>(index));
  const bool written = SDKWriteSettingString(section, key, connection ? connection : "");
  std::snprintf(key, sizeof key, "Network.UserName/%03ld", static_cast<long>(index));
  // The write stands left of the && so that the user name is written even when the connection
  // failed.
  return SDKWriteSettingString(section, key, user ? user : "") && written;
}

int32_t SDKFormatNetworkPath(char* out, int32_t size, const char* host, int32_t port, const char* share) {
  if (!out || size <= 0 || !host || !share) return -1;
  out[0] = 0;
  // No host is not an error: the result is 0 with an empty path.
  if (!host[0]) return 0;
  int written;
  if (NetworkIsDottedAddress(host)) {
    if (port == 0) return -1;
    written = std::snprintf(out, static_cast<size_t>(size), "%s:%ld\\%s", host, static_cast<long>(port), share);
  } else {
    written = std::snprintf(out, static_cast<size_t>(size), "\\\\%s\\%s", host, share);
  }
  if (written < 0 || written >= size) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

bool SDKCreateDirectory(const char* path) {
  if (!path || !path[0]) return false;
  if (CreateDirectoryA(path, nullptr)) return true;
  // Creation also fails when the folder is already there, which counts as success. A plain file of
  // that name does not.
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SDKIsShareName(const char* name) {
  if (!name || !name[0] || name[0] == ' ') return false;
  size_t length = 0;
  for (const char* p = name; *p; ++p, ++length) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Quotes and backslashes are kept out, which matters because SDKShareAdd and SDKShareDelete
    // put the name between quotes on a command line.
    if (!std::isalnum(c) && c != ' ' && c != '-' && c != '_' && c != '$') return false;
  }
  return length <= 80;
}

void SDKEnsureFolderShare() {
  char folder[MAX_PATH], file[MAX_PATH];
  if (!SDKGetNetworkSetupFolder(folder, sizeof folder) || !SDKGetShareListFile(file, sizeof file))
    throw VYX_ERR_SHAREFAILED;
  // Every level, from the first below the root.
  for (char* p = folder + 1; *p; ++p) {
    if (*p != '\\' && *p != '/') continue;
    const char separator = *p;
    *p = 0;
    // For "C:\A\B" the text is cut at each separator in turn: "C:" is skipped and "C:\A" is
    // created. The result is ignored, as a level that already exists fails too.
    if (p[-1] != ':') CreateDirectoryA(folder, nullptr);
    *p = separator;
  }
  // The last level has no separator after it, so the loop has not created it.
  SDKCreateDirectory(folder);
  char name[64];
  GetPrivateProfileStringA("Options", "Share Name", "", name, sizeof name, file);
  // A recorded name means that an earlier call made the share, so no second one is added.
  if (name[0]) return;
  for (const char* candidate : {"VODORORA", "ZOZARUZE", "RUZAZEDA"}) {
    char path[MAX_PATH], share[16];
    // SDKShareAdd changes both texts to upper case in place, so each try gets fresh, writable
    // copies.
    SDKCopyString(path, folder, sizeof path);
    SDKCopyString(share, candidate, sizeof share);
    if (SDKShareAdd(path, share, "QORB Networking Share") == 0) {
      // Recorded only after the share was added; this entry is what ends later calls early.
      WritePrivateProfileStringA("Options", "Share Name", share, file);
      return;
    }
  }
  throw VYX_ERR_SHAREFAILED;
}

int32_t SDKShareAdd(char* path, char* share, const char* remark) {
  if (!path || !share) return VYX_ERR_OPEN;
  // Both texts are changed in the caller's buffers, even when the call then fails, so literals
  // must not be passed.
  NetworkUpperCase(path);
  NetworkUpperCase(share);
  // A name or a text that could break the program's quoting is never passed.
  if (!SDKIsShareName(share) || std::strchr(path, '"') || (remark && std::strchr(remark, '"'))) return VYX_ERR_OPEN;
  if (!remark) remark = "";
  if (NetworkIsVistaOrLater()) {
    // A 32-bit process on 64-bit Windows hands the work to the elevation program; others use the
    // sharing object. Both ways end in 0 or VYX_ERR_OPEN, while the older API below returns system
    // codes.
    if (SDKIsWow64())
      return NetworkRunElevated(std::string("S \"") + path + "\" \"" + share + "\" \"" + remark + "\"");
    // The lambda refers to these strings, which is enough because it runs before
    // NetworkWithSharingObject returns.
    const std::u16string folder = NetworkWide(path), name = NetworkWide(share), text = NetworkWide(remark);
    return NetworkWithSharingObject(
        [&](IShareManager* manager) { return manager->ShareAdd(folder.c_str(), name.c_str(), text.c_str()); });
  }
  return NetworkApiShareAdd(path, share, remark);
}

int32_t SDKShareDelete(char* share) {
  if (!share) return VYX_ERR_OPEN;
  // As in SDKShareAdd, the caller's buffer is changed, which gives the name the same upper-case
  // form it was added with.
  NetworkUpperCase(share);
  if (!SDKIsShareName(share)) return VYX_ERR_OPEN;
  if (NetworkIsVistaOrLater()) {
    if (SDKIsWow64()) return NetworkRunElevated(std::string("U \"") + share + "\"");
    const std::u16string name = NetworkWide(share);
    return NetworkWithSharingObject([&](IShareManager* manager) { return manager->ShareDelete(name.c_str()); });
  }
  return NetworkApiShareDelete(share);
}
