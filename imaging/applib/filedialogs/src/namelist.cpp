/*
 * Turns a list box into one block of zero-ended names and reads it back name by name.
 * buildNameList packs the items with listText, and nextName walks the block by a byte position
 * that the caller keeps between calls.
 */
#include "namelist.h"

#include <cstring>

#include "runtime.h"
#include "win32/ui/all.h"

namespace filedialogs {

std::string listText(HWND list, int index) {
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  // Going through c_str drops the spare terminator byte and anything after the first zero.
  return text.c_str();
}

bool buildNameList(HWND list, char*& names, int32_t& capacity) {
  const Runtime* rt = runtime();
  names = nullptr;
  capacity = 0;
  if (!rt) return false;
  names = static_cast<char*>(rt->alloc(kListStep, 0));
  if (!names) return false;
  capacity = kListStep;
  size_t used = 0;
  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const std::string name = listText(list, i);
    // The 2 is the name's zero and the list's final one: with 900 used, a 100-character name needs
    // 1002 bytes, so the block grows to 2000.
    while (used + name.size() + 2 > static_cast<size_t>(capacity)) {
      void* grown = rt->reAlloc(names, static_cast<size_t>(capacity) + kListStep, 0);
      if (!grown) {
        rt->release(names);
        names = nullptr;
        capacity = 0;
        return false;
      }
      names = static_cast<char*>(grown);
      capacity += kListStep;
    }
    std::memcpy(names + used, name.c_str(), name.size() + 1);
    used += name.size() + 1;
  }
  names[used] = '\0';
  return true;
}

int32_t nextName(const char* names, int32_t capacity, int32_t& position, char* buffer) {
  if (!buffer) return 1;
  buffer[0] = '\0';
  if (!names || position < 0 || position >= capacity || !names[position]) return 1;
  const size_t length = strnlen(names + position, static_cast<size_t>(capacity - position));
  const size_t copied = length < MAX_PATH ? length : MAX_PATH - 1;
  std::memcpy(buffer, names + position, copied);
  buffer[copied] = '\0';
  // Moves by the full length even if the copy was cut. With "a.tif" and "b.tif" the position goes
  // 0, 6, 12, where the final zero ends the walk.
  position += static_cast<int32_t>(length) + 1;
  return 0;
}

}  // namespace filedialogs
