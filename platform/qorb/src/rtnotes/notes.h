// `rtnotes` inside: environments, lists and items, shared by the entries
// (notes.cpp) and the byte format (attach.cpp).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qorb/rtnotes.h"
#include "win32/ui/gdi.h"

struct VyxNoteItem {
  VyxNoteEnv* env = nullptr;
  VyxNoteList* owner = nullptr;  // the list it was made for
  bool inList = false;
  VyxNoteItem* prev = nullptr;
  VyxNoteItem* next = nullptr;
  int32_t kind = 0;
  int32_t position = 0, corner2 = 0, corner3 = 0, flag = 0, flag2 = 0;
  bool hasFont = false;
  LOGFONTA font{};
  std::string text;
  std::vector<int32_t> points;
};

struct VyxNoteList {
  VyxNoteEnv* env = nullptr;
  VyxNoteItem* first = nullptr;
  VyxNoteItem* last = nullptr;
  int32_t count = 0;
  int32_t changed = 0;
};

struct VyxNoteEnv {
  std::set<VyxNoteList*> lists;
  VyxNoteItem defaults;
};

namespace rtnotes {

bool IsTextKind(int32_t kind);
bool IsKind(int32_t kind);
// A new item of the list's environment, its defaults copied, not in a list.
VyxNoteItem* MakeItem(VyxNoteList* list, int32_t kind);
// Links a made item of the list in front of `before` (null: at the end).
void Link(VyxNoteList* list, VyxNoteItem* item, VyxNoteItem* before);
void Unlink(VyxNoteList* list, VyxNoteItem* item);
// Imports exported bytes into a list (VyxNoteAttach's import).
int32_t ImportBytes(VyxNoteList* list, const uint8_t* data, uint32_t n);

}  // namespace rtnotes
