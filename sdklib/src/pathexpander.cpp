// Special folder names in square brackets, replaced by the folder's path.
#include "sdklib/pathexpander.h"

#include <cctype>
#include <cstring>

#include "win32/com.h"
#include "win32/utf.h"

namespace {

// The runtime folder: no known folder of the system; it is the Windows
// folder followed by "vyxhome".
const GUID kRuntimeFolder = {0xA112DBA8, 0x47ED, 0x41D4, {0xA0, 0x0C, 0x77, 0x9F, 0x0E, 0x8A, 0x9D, 0xF3}};

// The names must be in lower case, because Expand lowers the bracketed name before it looks it up.
// Several names may share one folder, as "windir" and "windows" do.
std::unique_ptr<SDKPathExpanderC::Tables> BuildTables() {
  auto tables = std::make_unique<SDKPathExpanderC::Tables>();
  const std::pair<const char*, const GUID*> entries[] = {
      {"desktop", &FOLDERID_Desktop},
      {"programs", &FOLDERID_Programs},
      {"recent", &FOLDERID_Recent},
      {"documents", &FOLDERID_Documents},
      {"favorites", &FOLDERID_Favorites},
      {"templates", &FOLDERID_Templates},
      {"commonprograms", &FOLDERID_CommonPrograms},
      {"publicdesktop", &FOLDERID_PublicDesktop},
      {"programdata", &FOLDERID_ProgramData},
      {"publicdocuments", &FOLDERID_PublicDocuments},
      {"roamingappdata", &FOLDERID_RoamingAppData},
      {"localappdata", &FOLDERID_LocalAppData},
      {"localappdatalow", &FOLDERID_LocalAppDataLow},
      {"system", &FOLDERID_System},
      {"systemx86", &FOLDERID_SystemX86},
      {"windows", &FOLDERID_Windows},
      {"profile", &FOLDERID_Profile},
      {"pictures", &FOLDERID_Pictures},
      {"programfilesx86", &FOLDERID_ProgramFilesX86},
      {"programfilescommonx86", &FOLDERID_ProgramFilesCommonX86},
      {"programfilesx64", &FOLDERID_ProgramFilesX64},
      {"programfilescommonx64", &FOLDERID_ProgramFilesCommonX64},
      {"programfiles", &FOLDERID_ProgramFiles},
      {"programfilescommon", &FOLDERID_ProgramFilesCommon},
      {"userprogramfiles", &FOLDERID_UserProgramFiles},
      {"userprogramfilescommon", &FOLDERID_UserProgramFilesCommon},
      {"publicpictures", &FOLDERID_PublicPictures},
      {"resourcedir", &FOLDERID_ResourceDir},
      {"commonoemlinks", &FOLDERID_CommonOEMLinks},
      {"userprofiles", &FOLDERID_UserProfiles},
      {"public", &FOLDERID_Public},
      {"downloads", &FOLDERID_Downloads},
      {"publicdownloads", &FOLDERID_PublicDownloads},
      {"libraries", &FOLDERID_Libraries},
      {"publiclibraries", &FOLDERID_PublicLibraries},
      {"vyxhome", &kRuntimeFolder},
      {"appdata", &FOLDERID_RoamingAppData},
      {"syswow64", &FOLDERID_SystemX86},
      {"user", &FOLDERID_Profile},
      {"users", &FOLDERID_UserProfiles},
      {"windir", &FOLDERID_Windows},
  };
  // Adding or removing a name means changing this count as well.
  static_assert(sizeof entries / sizeof entries[0] == 41);
  // The table holds pointers to the ids, not copies, so each id must outlive it; those listed have
  // static storage.
  for (const auto& [name, id] : entries) tables->names.emplace(name, id);
  return tables;
}

}  // namespace

SDKPathExpanderC::SDKPathExpanderC() : m_pTables(BuildTables()) {}
SDKPathExpanderC::~SDKPathExpanderC() = default;

// The new tables are complete before the swap, so a failure while building leaves the old ones in
// use. The old ones are freed when fresh goes out of scope.
void SDKPathExpanderC::Reload() {
  auto fresh = BuildTables();
  m_pTables.swap(fresh);
}

// From here on Expand returns its text unchanged, until Reload builds the tables again.
void SDKPathExpanderC::DeleteTables() { m_pTables.reset(); }

// Replaces only the first bracketed name. Without tables, a closing bracket, a known name or an
// answer from the system, the text comes back as it was, brackets included.
std::string SDKPathExpanderC::Expand(const std::string& text) const {
  if (!m_pTables) return text;
  const size_t open = text.find('[');
  if (open == std::string::npos) return text;
  const size_t close = text.find(']', open + 1);
  if (close == std::string::npos) return text;
  // For "[Desktop]\a" open is 0 and close is 8, so the name is the 7 characters between them.
  std::string name = text.substr(open + 1, close - open - 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto found = m_pTables->names.find(name);
  if (found == m_pTables->names.end()) return text;
  const GUID* id = found->second;
  const bool runtimeFolder = std::memcmp(id, &kRuntimeFolder, sizeof(GUID)) == 0;
  // The system cannot resolve the runtime folder's own id, so the Windows folder is asked for
  // instead and the last part is added to its path further down.
  if (runtimeFolder) {
    auto windows = m_pTables->names.find("windows");
    if (windows == m_pTables->names.end()) return text;
    id = windows->second;
  }
  PWSTR wide = nullptr;
  if (SHGetKnownFolderPath(*id, 0, nullptr, &wide) != S_OK || !wide) {
    // The buffer belongs to the caller, whatever the call returned.
    if (wide) CoTaskMemFree(wide);
    return text;
  }
  std::string path = win32::toUtf8(win32::wideView(wide));
  // The path is already a string of its own, so the system's buffer can go.
  CoTaskMemFree(wide);
  // The search is case-sensitive and takes the first match: "C:\WINDOWS\system32" becomes
  // "C:\Windows\system32".
  const size_t upper = path.find("WINDOWS");
  if (upper != std::string::npos) path.replace(upper, 7, "Windows");
  // Tests the flag rather than id, which by now points to the Windows folder.
  if (runtimeFolder) path += "\\vyxhome";
  std::string result = text;
  // The length takes in both brackets, 9 characters for "[Desktop]"; the text before and after
  // them stays.
  result.replace(open, close - open + 1, path);
  return result;
}
