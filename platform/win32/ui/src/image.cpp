// Icons and cursors from a module's resources: the group directory
// (RT_GROUP_ICON / RT_GROUP_CURSOR) names its images, and the one closest to
// the wanted size is taken.
#include <cctype>
#include <cstring>
#include <tuple>
#include <cstdlib>

#include "internal.h"
#include "win32/errors.h"
#include "win32/resource.h"

namespace win32::ui {

HICON iconFromImage(const uint8_t* data, size_t size, bool cursor, int width, int height);
void markShared(HICON icon);

namespace {

const uint8_t* resourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type, size_t* size) {
  HRSRC found = FindResourceA(instance, name, type);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  *size = SizeofResource(instance, found);
  return static_cast<const uint8_t*>(data);
}

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

HICON loadIconResource(HINSTANCE instance, LPCSTR name, bool cursor, int cx, int cy) {
  size_t size = 0;
  const uint8_t* group = resourceBytes(instance, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, &size);
  if (!group) return nullptr;
  if (size < 6 || word(group + 2) != (cursor ? 2 : 1)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  size_t count = word(group + 4);
  if (size < 6 + 14 * count || count == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The entry nearest the wanted size, then the deepest colour.
  size_t best = 0;
  long bestScore = -1;
  int bestW = 0, bestH = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = group + 6 + 14 * i;
    int w, h, bits;
    if (cursor) {
      w = word(e);
      h = word(e + 2) / 2;
      bits = word(e + 6);
    } else {
      w = e[0] ? e[0] : 256;
      h = e[1] ? e[1] : 256;
      bits = word(e + 6);
    }
    long score = 1000000L - 1000L * (std::labs(static_cast<long>(w - cx)) + std::labs(static_cast<long>(h - cy))) + bits;
    if (score > bestScore) {
      bestScore = score;
      best = i;
      bestW = w;
      bestH = h;
    }
  }
  int id = word(group + 6 + 14 * best + 12);
  size_t imageSize = 0;
  const uint8_t* image = resourceBytes(instance, MAKEINTRESOURCEA(id), cursor ? RT_CURSOR : RT_ICON, &imageSize);
  if (!image) return nullptr;
  return iconFromImage(image, imageSize, cursor, bestW, bestH);
}

// LoadIcon and LoadCursor share one handle per module and name; the handle
// lives as long as the process (DestroyIcon leaves a shared one alone).
HICON sharedIconResource(HINSTANCE instance, LPCSTR name, bool cursor) {
  static std::mutex* m = new std::mutex;
  static auto* shared = new std::map<std::tuple<HINSTANCE, std::string, bool>, HICON>;
  std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
  if (!IS_INTRESOURCE(name))
    for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  {
    std::lock_guard<std::mutex> g(*m);
    auto it = shared->find({instance, key, cursor});
    if (it != shared->end()) return it->second;
  }
  int size = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
  HICON icon = loadIconResource(instance, name, cursor, size, size);
  if (!icon) return nullptr;
  markShared(icon);
  std::lock_guard<std::mutex> g(*m);
  auto [it, fresh] = shared->emplace(std::make_tuple(instance, key, cursor), icon);
  return it->second;
}

}  // namespace win32::ui
