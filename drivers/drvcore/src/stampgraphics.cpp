// The digital-stamp graphics: the PNG files of the user's stamps folder,
// listed by StampGraphicManager.
#include <filesystem>
#include <fstream>

#include "drvcore/driver.h"
#include "win32/com.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/path.h"
#include "win32/utf.h"

void ListFolderFiles(const char* pattern, std::vector<std::string>& names, int32_t limit) {
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  if (found.cFileName[0] != '.') names.emplace_back(found.cFileName);
  while (FindNextFileA(search, &found) && limit != 0 && static_cast<int64_t>(names.size()) < limit)
    if (found.cFileName[0] != '.') names.emplace_back(found.cFileName);
  FindClose(search);
}

std::string StampGraphicsFolder() {
  PWSTR wide = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &wide) != S_OK || !wide) {
    if (wide) CoTaskMemFree(wide);
    return std::string();
  }
  // The narrow form of a path is UTF-8 here, where the system's was the
  // ANSI code page: every character of the folder survives.
  std::string folder = win32::toUtf8(win32::wideView(wide));
  CoTaskMemFree(wide);
  return folder + "\\wmq_varnu\\wmq_t6100\\profiles\\stamps\\";
}

StampGraphicManager::StampGraphicManager(int32_t maximum) : m_lMaximum(maximum) {}

void StampGraphicManager::Load(const std::string& folder) {
  m_Folder = folder;
  std::vector<std::string> names;
  ListFolderFiles((folder + "*.png").c_str(), names, m_lMaximum);
  for (const std::string& name : names) Add(name);
}

void StampGraphicManager::Reload() {
  m_Map.clear();
  m_List.clear();
  Load(m_Folder);
}

void StampGraphicManager::Add(const std::string& fileName) {
  auto graphic = std::make_shared<StampGraphicObject>(fileName);
  m_Map[fileName] = graphic;
  m_List.push_back(std::move(graphic));
}

StampGraphicPtr StampGraphicManager::GetAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_List.size()) return nullptr;
  return m_List[static_cast<size_t>(index)];
}

StampGraphicPtr StampGraphicManager::Find(const std::string& fileName) const {
  if (m_Map.empty()) return nullptr;
  auto it = m_Map.find(fileName);
  return it == m_Map.end() ? nullptr : it->second;
}

bool StampGraphicManager::FileExists(const std::string& fileName) const {
  const std::string path = win32::hostPath(m_Folder + fileName);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;  // a folder opens too, but is no picture
  std::ifstream file(path, std::ios::in | std::ios::binary);
  return file.is_open();
}
