// The name lists the open dialogs hand back: each name ended by a zero
// byte, the list by a second one, in a block of the dispatch runtime that
// starts at 1000 bytes and grows by 1000.
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

namespace filedialogs {

inline constexpr int32_t kListStep = 1000;

// The text of a list box item.
std::string listText(HWND list, int index);
// Writes the items of a list box into a new list. False when the list
// cannot grow: the list is then freed, and list and capacity are cleared.
bool buildNameList(HWND list, char*& names, int32_t& capacity);
// The name at position into buffer (at most MAX_PATH bytes with the
// terminator) and the position moved past it: 0; or 1 and an empty text at
// the end of the list.
int32_t nextName(const char* names, int32_t capacity, int32_t& position, char* buffer);

}  // namespace filedialogs
