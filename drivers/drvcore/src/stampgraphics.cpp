// The digital-stamp graphics: the PNG files of the user's stamps folder,
// listed by StampGraphicManager, and their previews (VyxToolsResources).
#include "drvcore/stampgraphics.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "drvcore/driver.h"
#include "qorb/rtpagemem.h"
#include "qorb/rttags.h"
#include "qorb/tagnames.h"
#include "win32/ui/gdi.h"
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

// --- Previews ------------------------------------------------------------------------------

namespace {

// The item of a tag in a document's tag set, made when the set lacks it.
VyxtItem* DocumentItem(VyxtTagSet* tags, int32_t tag, int32_t type) {
  if (!tags) return nullptr;
  if (VyxtItem* item = VyxtSetFind(tags, tag)) return item;
  VyxtItem* item = VyxtItemCreate(tag, type, 0);
  if (item && VyxtSetAdd(tags, item) < 0) {
    VyxtItemDestroy(item);
    return nullptr;
  }
  return item;
}

bool IsIntegerType(int32_t type) {
  return type == VYXT_BYTE || type == VYXT_SHORT || type == VYXT_LONG || type == VYXT_SBYTE || type == VYXT_SSHORT ||
         type == VYXT_SLONG;
}

// The tags of the file's page onto the page-memory page: an integer tag with
// one value as a value, with several as an array (in page memory's element
// width of the tag), a rational as a fraction of its first value.
void CopyPageTags(int32_t filePage, int32_t page) {
  VyxtTagSet* tags = VyxtPageTags(filePage);
  const int32_t n = tags ? VyxtSetCount(tags) : 0;
  for (int32_t i = 0; i < n; ++i) {
    VyxtItem* item = VyxtSetItem(tags, i);
    if (!item) continue;
    const int32_t tag = VyxtItemTag(item), type = VyxtItemType(item), count = VyxtItemCount(item);
    if (tag < 1 || tag > 65535 || count < 1) continue;
    if (IsIntegerType(type)) {
      std::vector<int32_t> values(static_cast<size_t>(count));
      if (VyxtItemRead(item, 0, VYXT_LONG, count, values.data()) < 0) continue;
      if (count == 1) {
        VyxpPageSet(page, tag, values[0]);
        continue;
      }
      const int32_t width = VyxpTagElementBytes(tag);
      std::vector<uint8_t> elements(static_cast<size_t>(count) * static_cast<size_t>(width));
      for (int32_t k = 0; k < count; ++k) {
        const auto v = static_cast<uint32_t>(values[static_cast<size_t>(k)]);
        if (width == 1)
          elements[static_cast<size_t>(k)] = static_cast<uint8_t>(v);
        else if (width == 2)
          reinterpret_cast<uint16_t*>(elements.data())[k] = static_cast<uint16_t>(v);
        else
          reinterpret_cast<uint32_t*>(elements.data())[k] = v;
      }
      VyxpPageSetArray(page, tag, count, elements.data());
    } else if (type == VYXT_RATIONAL || type == VYXT_SRATIONAL) {
      int32_t pair[2] = {0, 1};
      if (VyxtItemRead(item, 0, VYXT_RATIONAL, 1, pair) < 0) continue;
      VyxpPageSet(page, tag, VyxpRational(pair[0], pair[1], 0));
    }
  }
}

}  // namespace

VyxToolsResources::~VyxToolsResources() {
  if (m_bInitialized) Release(0);
}

bool VyxToolsResources::Initialize() {
  if (m_bInitialized) return true;
  do {
    if (VyxpStart() != 0) break;
    m_dwHeld &= ~kPageMemory;
    if (VyxtListCreate(&m_lConnection) != 0) break;
    m_dwHeld &= ~kConnection;
    // The list's count of libraries: 0 when "fmtpng" is not there.
    if (VyxtListFill(m_lConnection, "fmtpng") <= 0) break;
    m_dwHeld &= ~kFormatLibrary;
    if (VyxpViewNew(&m_lAttributes, 0) != 0) break;
    VyxpViewSet(m_lAttributes, VYXP_VIEW_SCALE_X, 0, 0, 1);
    VyxpViewSet(m_lAttributes, VYXP_VIEW_ONEBIT, 0, 0, VYXP_ONEBIT_GRAY);
    VyxpViewSet(m_lAttributes, VYXP_VIEW_BACKGROUND, 0, 0, static_cast<int32_t>(GetSysColor(COLOR_WINDOW)));
  } while (false);
  m_bInitialized = (m_dwHeld & (kConnection | kFormatLibrary | kPageMemory)) == 0;
  // What a failed attempt took is given back: the next attempt takes it
  // all again.
  if (!m_bInitialized) Release(0);
  return m_bInitialized;
}

// The format library is loaded into the connection and goes with it: its
// bit is set again with the connection's, so that a later Initialize whose
// loading fails does not count it as held. The drawing attributes are freed
// too, so that taking the resources again leaves no view behind each time.
void VyxToolsResources::Release(int32_t page) {
  if (!(m_dwHeld & kPage)) {
    if (page) VyxpPageFree(page);
    m_dwHeld |= kPage;
  }
  if (!(m_dwHeld & kConnection)) {
    VyxtListFree(m_lConnection);
    m_lConnection = 0;
    m_dwHeld |= kConnection | kFormatLibrary;
  }
  if (!(m_dwHeld & kPageMemory)) {
    VyxpStop();
    m_dwHeld |= kPageMemory;
  }
  if (m_lAttributes) {
    VyxpViewFree(m_lAttributes);
    m_lAttributes = 0;
  }
  m_bInitialized = false;
}

int32_t VyxToolsResources::LoadPage(const char* path) {
  if (!path || !m_lConnection) return 0;
  int32_t doc = 0;
  if (VyxtDocCreate(&doc, m_lConnection) < 0) return 0;
  VyxtTagSet* tags = VyxtDocTags(doc);
  VyxtItem* name = DocumentItem(tags, TAG_DOCFILENAME, VYXT_ASCII);
  VyxtItem* flags = DocumentItem(tags, TAG_DOCFLAGS, VYXT_LONG);
  if (!name || !flags || VyxtItemWrite(name, 0, VYXT_ASCII, static_cast<int32_t>(std::strlen(path)) + 1, path) < 0 ||
      VyxtItemSetLong(flags, 64) < 0 || VyxtDocOpen(doc) < 0) {
    VyxtDocFree(doc);
    return 0;
  }
  int32_t filePage = 0, page = 0;
  if (VyxtPageOpen(doc, &filePage, 1, 0) >= 0) {
    if (VyxpPageNew(&page) == 0) {
      CopyPageTags(filePage, page);
      uint8_t block[1024];
      for (;;) {
        const int32_t read = VyxtPageRead(filePage, block, static_cast<int32_t>(sizeof block));
        // A read of nothing ends the data as well: it would never end otherwise.
        if (read <= 0 || VyxpPageAppend(page, block, read) < 0) break;
        CopyPageTags(filePage, page);
      }
      VyxpPageEnd(page);
      m_dwHeld &= ~kPage;
    } else {
      page = 0;
    }
    VyxtPageClose(filePage);
  }
  VyxtDocClose(doc);
  VyxtDocFree(doc);
  return page;
}

void VyxToolsResources::DrawItem(HWND window, const DRAWITEMSTRUCT* item, int32_t page) {
  if (!page || !item) return;
  RECT rect = item->rcItem;
  int32_t length = 0;
  int32_t zoom = VyxpRational(1, 1, 1);
  if (VyxpPageGet(page, TAG_IMAGELENGTH, &length) == 0 && length > 255) zoom = VyxpRational(250, length, 1);
  VyxpViewSet(m_lAttributes, TAG_ORIENTATION, 0, 0, 1);
  VyxpViewSet(m_lAttributes, VYXP_VIEW_SCALE_X, 0, 0, zoom);
  VyxpViewSet(m_lAttributes, VYXP_VIEW_SCALE_Y, 0, 0, zoom);
  const int colour = (item->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  FillRect(item->hDC, &rect, GetSysColorBrush(colour));
  VyxpViewSet(m_lAttributes, VYXP_VIEW_BACKGROUND, 0, 0, static_cast<int32_t>(GetSysColor(colour)));
  OffsetRect(&rect, 3, 3);
  rect.bottom -= 3;
  VyxpDraw(window, item->hDC, page, m_lAttributes, rect.left, rect.top, &rect, nullptr, 0, VYXP_DRAW_ITEM, 0, nullptr);
}
