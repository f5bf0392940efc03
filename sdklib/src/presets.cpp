// Presets: named copies of the driver's settings as "<name>.QRP" files in the
// presets folder, their names, saving, loading, listing, deletion, import and
// comparison, and the snapshot of the presets folder that lets a settings
// dialog's Cancel undo every preset change made while it ran.
#include "sdklib/presets.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <strings.h>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "win32/com.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/path.h"
#include "win32/profile.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagScannerID;
using sdkkit::kTextSize;
using sdkkit::kDefaultName;
using sdkkit::kErrImport;

constexpr int32_t kErrEmptyName = -4680;
constexpr int32_t kErrNoPresetFile = -4681;
// Paths of the presets folder; the path of a preset file before ".QRP".
constexpr size_t kFolderLimit = 260;
constexpr size_t kFileLimit = 255;
constexpr const char* kSnapshotFolder = "VYXPRETMP";
// The characters that cannot stand in a preset name (they would make it a
// path, a wildcard or an extension).
constexpr const char kForbidden[] = "~`!@#$%^&*\\|\"':;?/.,<>";
static_assert(sizeof kForbidden - 1 == 22);

// The keys that never make two presets different.
constexpr const char* kIgnoredKeys[] = {"ProfileNameSelect",       "ProfileUseAdvancedConfig", "ProfileNewDescription",
                                        "ProfileSetupDescription", "Preset Description",       "Preset",
                                        "Preset Protection",       "Preset Driver"};

bool IsIgnoredKey(const char* key) {
  for (const char* ignored : kIgnoredKeys)
    if (strcasecmp(key, ignored) == 0) return true;
  return false;
}

bool IsFolder(const WIN32_FIND_DATAA& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool FileExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates every folder of path up to its last separator, one level at a
// time from the component after the first separator; failures are ignored
// (the next open of a file there reports them).
void CreateFolders(const std::string& path) {
  const size_t first = path.find_first_of("\\/");
  if (first == std::string::npos) return;
  for (size_t at = path.find_first_of("\\/", first + 1); at != std::string::npos;
       at = path.find_first_of("\\/", at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
}

// Carriage returns and line feeds of a description as the bytes 0x01 and
// 0x02 in the file, and back.
void EncodeLineEnds(char* text) {
  for (char* p = text; *p; ++p) {
    if (*p == '\r') *p = 0x01;
    else if (*p == '\n') *p = 0x02;
  }
}
void DecodeLineEnds(char* text) {
  for (char* p = text; *p; ++p) {
    if (*p == 0x01) *p = '\r';
    else if (*p == 0x02) *p = '\n';
  }
}

bool SameContent(const char* a, const char* b) {
  std::ifstream first(win32::hostPath(a), std::ios::binary), second(win32::hostPath(b), std::ios::binary);
  if (!first || !second) return false;
  const std::string x((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
  const std::string y((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
  return x == y;
}

// "VYXPRETMP" in the temporary folder.
std::string SnapshotRoot() {
  char temp[kTextSize] = {};
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return std::string();
  return std::string(temp) + kSnapshotFolder;
}

}  // namespace

SDKProfileListC& SDKGetProfileList() {
  static SDKProfileListC list;
  return list;
}

// --- Names ----------------------------------------------------------------------

int32_t SDKDriverBaseC::CleanPresetName(const char* source, char* destination, int32_t size) {
  if (!destination || size <= 0) return 0;
  if (!source || std::strlen(source) >= static_cast<size_t>(size)) {
    destination[0] = 0;
    return 0;
  }
  std::strcpy(destination, source);
  for (char* p = destination; *p; ++p)
    if (std::strchr(kForbidden, *p)) *p = '_';
  return 0;
}

int32_t SDKDriverBaseC::TrimTrailingSpaces(char* text) {
  if (!text) return 0;
  size_t length = std::strlen(text);
  while (length > 1 && text[length - 1] == ' ') text[--length] = 0;
  return 0;
}

int32_t SDKDriverBaseC::SkipLeadingSpaces(char** text) {
  if (!text || !*text) return 0;
  while (**text == ' ') ++*text;
  return 0;
}

int32_t SDKDriverBaseC::TrimPresetName(char** name) {
  if (!name || !*name) return 0;
  TrimTrailingSpaces(*name);
  SkipLeadingSpaces(name);
  return 0;
}

int32_t SDKDriverBaseC::MakePresetName(const char* source, char* destination, int32_t size) {
  CleanPresetName(source, destination, size);
  char* name = destination;
  TrimPresetName(&name);
  return 0;
}

// --- Folder and files -------------------------------------------------------------

std::string SDKPathComponent(const char* text) {
  std::string part = text ? text : "";
  for (char& c : part)
    if (c == '\\' || c == '/' || c == ':') c = '_';
  if (part == "." || part == "..") part = "_";
  return part;
}

char SDKPathSeparator(const std::string& path) {
  return path.find('\\') != std::string::npos && path.find('/') == std::string::npos ? '\\' : '/';
}

// The model's folder is named by the scanner id as a single folder (its
// separators cannot lead elsewhere); the parts are joined with the common
// folder's own separator.
int32_t SDKDriverBaseC::GetPresetFolder(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  char common[kFolderLimit] = {};
  std::string folder;
  if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common) == S_OK && common[0]) {
    folder = common;
  } else {
    char windows[kFolderLimit] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    folder = windows;
    folder += SDKPathSeparator(folder);
    folder += "vyxhome";
  }
  const char separator = SDKPathSeparator(folder);
  auto join = [&](const std::string& part) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += separator;
    folder += part;
  };
  char base[kFolderLimit] = {};
  SDKGetModuleBaseName(base, sizeof base);
  join("QORB Drivers");
  join("Presets");
  join(SDKPathComponent(base));
  SDKTagBaseC* scanner = m_pScannerIDTag ? m_pScannerIDTag : FindTag(kTagScannerID);
  const char* model = scanner ? scanner->GetAscii() : "";
  if (model && model[0]) {
    join(SDKPathComponent(model));
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "Model %ld", static_cast<long>(m_lModelSection));
    join(text);
  }
  if (folder.size() >= kFolderLimit || folder.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 0;
}

int32_t SDKDriverBaseC::GetPresetFile(const char* name, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(size));
  if (static_cast<size_t>(size) <= kFileLimit) return 0;
  char clean[kTextSize];
  CleanPresetName(name, clean, sizeof clean);
  char folder[kTextSize] = {};
  GetPresetFolder(folder, sizeof folder);
  // No name, or no room left for any of it: no path (a file named ".QRP"
  // would stand for every such name).
  if (!clean[0] || !folder[0]) return 0;
  std::string path = folder;
  path += SDKPathSeparator(path);
  if (path.size() >= kFileLimit) return 0;
  path.append(clean, std::min(std::strlen(clean), kFileLimit - path.size()));
  path += ".QRP";
  if (path.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 0;
}

bool SDKDriverBaseC::ProfileExists(const char* name) {
  char path[kTextSize];
  GetPresetFile(name, path, sizeof path);
  return path[0] && FileExists(path);
}

int32_t SDKDriverBaseC::MakeUniqueProfileName(const char* source, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  if (!source || std::strlen(source) >= static_cast<size_t>(size)) {
    buffer[0] = 0;
    return 0;
  }
  std::strcpy(buffer, source);
  char* trimmed = buffer;
  TrimPresetName(&trimmed);
  std::string base = trimmed;
  std::string answer = base;
  if (ProfileExists(base.c_str())) {
    // A bracketed number at the end ("[]" too) is replaced, not added to.
    if (!base.empty() && base.back() == ']') {
      size_t at = base.size() - 1;
      while (at > 0 && std::isdigit(static_cast<unsigned char>(base[at - 1]))) --at;
      if (at > 0 && base[at - 1] == '[') base.resize(at - 1);
    }
    bool found = false;
    for (int n = 2; n <= 1000 && !found; ++n) {
      answer = base + "[" + std::to_string(n) + "]";
      found = !ProfileExists(answer.c_str());
    }
    const std::string last = answer;
    for (int32_t j = 2; !found && j < INT32_MAX; ++j) {
      answer = "[" + std::to_string(j) + "]" + last;
      found = !ProfileExists(answer.c_str());
    }
  }
  if (answer.size() >= static_cast<size_t>(size)) {
    buffer[0] = 0;
    return 0;
  }
  std::memmove(buffer, answer.c_str(), answer.size() + 1);
  return 0;
}

int32_t SDKDriverBaseC::WriteProfileDescription(const char* text, const char* file) {
  char description[kTextSize];
  SDKCopyString(description, text ? text : "", sizeof description);
  EncodeLineEnds(description);
  WritePrivateProfileStringA(SDK_PRESET_SECTION, SDK_PRESET_DESCRIPTION, description, file);
  return 0;
}

// --- Save, load, default ------------------------------------------------------------

int32_t SDKDriverBaseC::ProfileSave(uint32_t mask) {
  SDKBypassScopeC bypass(this);
  if (mask == 0) mask = ~0u;
  if (!m_pProfileNewNameTag || !m_pProfileNewDescriptionTag) return VYX_ERR_BADTAG;

  // The name without its trailing blanks, which also leave the tag's text.
  const std::string text = m_pProfileNewNameTag->GetAscii();
  std::string copy = text;
  char* name = copy.data();
  TrimPresetName(&name);
  if (std::strlen(copy.c_str()) != text.size()) m_pProfileNewNameTag->UserSetAscii(copy.c_str());
  if (!*name) return kErrEmptyName;

  char file[kTextSize];
  GetPresetFile(name, file, sizeof file);
  if (!file[0]) return kErrNoPresetFile;
  CreateFolders(file);
  HANDLE handle = CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return VYX_ERR_NOWRITE;
  CloseHandle(handle);

  if (mask & 1) {
    try {
      TagSaveFile(SDK_PRESET_SECTION, file);
    } catch (int code) {
      return code;
    }
  }
  if (mask & 4) WriteProfileDescription(std::string(m_pProfileNewDescriptionTag->GetAscii()).c_str(), file);
  if (mask & 2) {
    char base[kFolderLimit] = {};
    SDKGetModuleBaseName(base, sizeof base);
    WritePrivateProfileStringA(SDK_PRESET_SECTION, SDK_PRESET_DRIVER, base, file);
  }
  bypass.Restore();
  if (m_pProfileDialogUpdateTag) m_pProfileDialogUpdateTag->SetLong(0, 1);
  // "[Default]" keeps the defaults it was written with.
  if (strcasecmp(name, kDefaultName) == 0) SetFileAttributesA(file, FILE_ATTRIBUTE_READONLY);
  return 0;
}

int32_t SDKDriverBaseC::LoadSelectedProfile(intptr_t) {
  if (!m_pProfileNameSelectTag || !m_pProfileNewDescriptionTag) return VYX_ERR_BADTAG;
  const std::string selection = m_pProfileNameSelectTag->GetAscii();
  if (selection.empty()) return kErrEmptyName;
  char file[kTextSize];
  GetPresetFile(selection.c_str(), file, sizeof file);
  if (!file[0]) return kErrNoPresetFile;
  try {
    TagRestoreFile(SDK_PRESET_SECTION, file);
  } catch (int code) {
    return code;
  }
  // The reader still holds the section just restored; its raw text keeps
  // quotes that a description may hold.
  char description[kTextSize];
  GetSectionValue(SDK_PRESET_DESCRIPTION, "", description, sizeof description, file);
  DecodeLineEnds(description);
  m_pProfileNewDescriptionTag->SetAscii(description);
  return 0;
}

int32_t SDKDriverBaseC::SaveDefaultProfile(bool keep) {
  struct KeepC {
    SDKDriverBaseC* driver;
    bool keep;
    ~KeepC() {
      if (keep) driver->TagRestoreValue(0);
    }
  } kept{this, false};
  if (keep) {
    TagSaveValue(0);
    kept.keep = true;
  }
  TagSetDefault(0);
  if (m_pProfileNewNameTag) m_pProfileNewNameTag->SetAscii(SDKLocalisedText(kDefaultName));
  if (m_pProfileNewDescriptionTag) m_pProfileNewDescriptionTag->SetAscii(SDKLocalisedText("Default settings."));
  ProfileSave(0);
  return 0;
}

// --- List, delete, import, compare ------------------------------------------------

int32_t SDKDriverBaseC::BuildProfileList(SDKAsciiChoiceItemC* list, int32_t* count, int32_t maximum) {
  SDKDebugTrace("Building Profile List");
  if (count) *count = 0;
  if (!list || !count || maximum <= 0) return 0;
  const std::string defaultName = SDKLocalisedText(kDefaultName);
  list[0] = SDKAsciiChoiceItemC(defaultName.c_str());
  *count = 1;
  char folder[kTextSize] = {};
  GetPresetFolder(folder, sizeof folder);
  if (!folder[0]) return 0;
  SDKForEachFile(folder, "*.QRP", [&](const char*, const WIN32_FIND_DATAA& data) {
    if (*count >= maximum) return -1;
    if (IsFolder(data)) return 0;
    std::string name(data.cFileName, strnlen(data.cFileName, kTextSize - 1));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    if (strcasecmp(name.c_str(), defaultName.c_str()) == 0) return 0;
    list[*count] = SDKAsciiChoiceItemC(name.c_str());
    SDKDebugTrace("Adding profile - %s", name.c_str());
    ++*count;
    return *count >= maximum ? -1 : 0;
  });
  return 0;
}

int32_t SDKDriverBaseC::DeleteSelectedProfile() {
  if (!m_pProfileNameSelectTag) return VYX_ERR_BADTAG;
  const std::string selection = m_pProfileNameSelectTag->GetAscii();
  if (selection.empty()) return kErrEmptyName;
  char file[kTextSize];
  GetPresetFile(selection.c_str(), file, sizeof file);
  if (!file[0]) return 0;
  DeleteFileA(file);
  m_pProfileNameSelectTag->SetAscii(SDKLocalisedText(kDefaultName));
  if (m_pProfileDialogUpdateTag) m_pProfileDialogUpdateTag->SetLong(0, 1);
  return 0;
}

int32_t SDKDriverBaseC::ProfileDelete(const char* name) {
  if (!m_pProfileNameSelectTag) return VYX_ERR_BADTAG;
  if (!name || !name[0]) return kErrEmptyName;
  // A selection refuses a name without a preset and keeps the one it had:
  // deleting "the selection" then would delete a preset nobody named.
  if (!ProfileExists(name)) return 0;
  const std::string kept = m_pProfileNameSelectTag->GetAscii();
  m_pProfileNameSelectTag->SetAscii(name);
  const int32_t answer = DeleteSelectedProfile();
  m_pProfileNameSelectTag->SetAscii(kept.c_str());
  return answer;
}

int32_t SDKDriverBaseC::ProfileImport(const char* path) {
  // The file name follows the last backslash (or slash, on this system).
  const char* separator = path ? std::strrchr(path, '\\') : nullptr;
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  if (slash && (!separator || slash > separator)) separator = slash;
  if (!separator || !separator[1]) return kErrImport;
  char folder[kTextSize] = {};
  GetPresetFolder(folder, sizeof folder);
  if (!folder[0]) return kErrImport;
  const std::string target = std::string(folder) + SDKPathSeparator(folder) + (separator + 1);
  CreateFolders(target);
  if (!CopyFileA(path, target.c_str(), TRUE)) return kErrImport;
  if (m_pProfileDialogUpdateTag) m_pProfileDialogUpdateTag->SetLong(0, 1);
  return 0;
}

bool SDKDriverBaseC::SDKProfileEntryIsDirty(const char*, const char*, const char*) { return true; }

bool SDKDriverBaseC::CompareProfileINIFiles(const char* fileA, const char* fileB) {
  return CompareProfileSections(fileA, fileB, SDKDBG_UNKNOWN | SDKDebugLevel(7));
}

bool SDKDriverBaseC::CompareProfileSections(const char* fileA, const char* fileB, uint32_t traceCode) {
  SDKDebugPrint(traceCode, "CompareProfileINIFiles Enter");
  SDKProfileSectionC a, b;
  a.SDKReadProfileSection(SDK_PRESET_SECTION, fileA);
  b.SDKReadProfileSection(SDK_PRESET_SECTION, fileB);
  a.Rewind();
  const char* key = nullptr;
  const char* valueA = nullptr;
  while (a.Next(&key, &valueA) == 0) {
    if (IsIgnoredKey(key)) continue;
    if (!valueA) valueA = "";
    const char* valueB = nullptr;
    b.Find(key, &valueB);
    if (valueB && strcasecmp(valueA, valueB) == 0) continue;
    if (SDKProfileEntryIsDirty(key, valueA, valueB)) {
      SDKDebugPrint(traceCode, "CompareProfileINIFiles Profiles Different key[%s] : %s != %s", key, valueA,
                    valueB ? valueB : "null");
      return true;
    }
  }
  SDKDebugPrint(traceCode, "CompareProfileINIFiles Profiles Same or No Check");
  return false;
}

// --- Snapshot of the presets folder ----------------------------------------------

namespace {

// Whether path lies in "VYXPRETMP" of the temporary folder: only such a
// folder is ever copied back or removed.
bool IsSnapshotPath(const char* path) {
  const std::string root = SnapshotRoot();
  return path[0] && !root.empty() && strncasecmp(path, root.c_str(), root.size()) == 0;
}

}  // namespace

int32_t SDKDriverBaseC::DeleteFolderFiles(const char* folder) {
  SDKForEachFile(folder, "*.*", [](const char* path, const WIN32_FIND_DATAA& data) {
    if (IsFolder(data)) return 0;
    if (!DeleteFileA(path))
      SDKDebugTrace("Could not delete %s. GLE=%d", path, static_cast<int>(GetLastError()));
    return 0;
  });
  return 0;
}

int32_t SDKDriverBaseC::CreatePresetTempFolder() {
  m_szSnapshotPath[0] = 0;
  const std::string root = SnapshotRoot();
  if (root.empty()) return VYX_ERR_CREATE;
  CreateDirectoryA(root.c_str(), nullptr);
  GUID id = {};
  if (CoCreateGuid(&id) != S_OK) return VYX_ERR_CREATE;
  char name[64];
  std::snprintf(name, sizeof name, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  const std::string path = root + '\\' + name;
  if (path.size() >= sizeof m_szSnapshotPath || !CreateDirectoryA(path.c_str(), nullptr)) return VYX_ERR_CREATE;
  std::memcpy(m_szSnapshotPath, path.c_str(), path.size() + 1);

  char folder[kTextSize] = {};
  GetPresetFolder(folder, sizeof folder);
  bool failed = false;
  if (folder[0])
    SDKForEachFile(folder, "*.*", [&](const char* source, const WIN32_FIND_DATAA& data) {
      if (IsFolder(data)) return 0;
      const std::string copy = path + SDKPathSeparator(path) + data.cFileName;
      if (!CopyFileA(source, copy.c_str(), FALSE)) {
        SDKDebugTrace("Could not copy %s. GLE=%d", source, static_cast<int>(GetLastError()));
        failed = true;
      }
      return 0;
    });
  // A snapshot without every preset would delete the missing ones when it
  // is committed: none is better than that.
  if (failed) {
    RemovePresetTempFolder();
    return VYX_ERR_WRITE;
  }
  return 0;
}

int32_t SDKDriverBaseC::CommitPresetTempFolder() {
  if (!IsSnapshotPath(m_szSnapshotPath)) return 0;
  const std::string snapshot = m_szSnapshotPath;
  char folder[kTextSize] = {};
  GetPresetFolder(folder, sizeof folder);
  bool failed = !folder[0];
  if (folder[0]) {
    CreateFolders(std::string(folder) + SDKPathSeparator(folder));
    // Files the presets folder lacks or holds with other content come back;
    // an equal file stays as it is (a read-only "[Default]" among them).
    SDKForEachFile(snapshot.c_str(), "*.*", [&](const char* source, const WIN32_FIND_DATAA& data) {
      if (IsFolder(data)) return 0;
      const std::string target = std::string(folder) + SDKPathSeparator(folder) + data.cFileName;
      if (SameContent(source, target.c_str())) return 0;
      if (!CopyFileA(source, target.c_str(), FALSE)) {
        SDKDebugTrace("Could not copy %s. GLE=%d", source, static_cast<int>(GetLastError()));
        failed = true;
      }
      return 0;
    });
    // Then the presets made since the snapshot go.
    SDKForEachFile(folder, "*.*", [&](const char* path, const WIN32_FIND_DATAA& data) {
      if (IsFolder(data)) return 0;
      if (FileExists((snapshot + SDKPathSeparator(snapshot) + data.cFileName).c_str())) return 0;
      if (!DeleteFileA(path))
        SDKDebugTrace("Could not delete %s. GLE=%d", path, static_cast<int>(GetLastError()));
      return 0;
    });
  }
  if (failed) {
    // The snapshot is the only copy of what could not be put back: keep it.
    SDKDebugTrace("Preset snapshot kept in %s", snapshot.c_str());
    m_szSnapshotPath[0] = 0;
    return VYX_ERR_WRITE;
  }
  return RemovePresetTempFolder();
}

int32_t SDKDriverBaseC::RemovePresetTempFolder() {
  if (!IsSnapshotPath(m_szSnapshotPath)) return 0;
  // The snapshot's own copies keep the attributes of the presets, a
  // read-only "[Default]" too: make them deletable first.
  SDKForEachFile(m_szSnapshotPath, "*.*", [](const char* path, const WIN32_FIND_DATAA& data) {
    if (!IsFolder(data)) SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return 0;
  });
  DeleteFolderFiles(m_szSnapshotPath);
  RemoveDirectoryA(m_szSnapshotPath);
  m_szSnapshotPath[0] = 0;
  return 0;
}
