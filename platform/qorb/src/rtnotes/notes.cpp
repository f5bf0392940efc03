// `rtnotes`: environments, lists, items and their attributes.
#include <cstring>
#include <new>

#include "notes.h"
#include "qorb/vyx.h"

namespace rtnotes {

bool IsTextKind(int32_t kind) { return kind == VYX_NOTE_TEXT || kind == VYX_NOTE_TEXTCRLF; }
// Gates VyxNoteItemNew, so an item made there has one of these four kinds; MakeItem itself doesn't
// check.
bool IsKind(int32_t kind) { return IsTextKind(kind) || kind == VYX_NOTE_POLYLINE || kind == VYX_NOTE_RECTANGLE; }

// Needs a non-null list. The defaults are copied by value, so changing them later leaves existing
// items alone. The list's count and changed mark stay as they are until the item goes through
// Link.
VyxNoteItem* MakeItem(VyxNoteList* list, int32_t kind) {
  auto* item = new (std::nothrow) VyxNoteItem;
  if (!item) return nullptr;
  const VyxNoteItem& d = list->env->defaults;
  item->env = list->env;
  item->owner = list;
  item->kind = kind;
  item->position = d.position;
  item->corner2 = d.corner2;
  item->corner3 = d.corner3;
  item->flag = d.flag;
  item->flag2 = d.flag2;
  // Polylines and rectangles start without text or font even when the defaults hold them, as
  // setAttribute would refuse both for these kinds.
  if (IsTextKind(kind)) {
    item->hasFont = d.hasFont;
    item->font = d.font;
    item->text = d.text;
  }
  return item;
}

// Checks nothing itself: the item must be unlinked, and `before` must be null or linked in this
// same list. With A, B in the list, linking X before B sets X's neighbours to A and B, then points
// A's next and B's prev at X. At either end, the list's own first or last takes the place of the
// missing neighbour.
void Link(VyxNoteList* list, VyxNoteItem* item, VyxNoteItem* before) {
  item->next = before;
  item->prev = before ? before->prev : list->last;
  (item->prev ? item->prev->next : list->first) = item;
  (before ? before->prev : list->last) = item;
  item->inList = true;
  ++list->count;
  list->changed = 1;
}

// The item must be linked in this list. Its owner is kept, so VyxNoteItemAdd can put it back into
// the same list later.
void Unlink(VyxNoteList* list, VyxNoteItem* item) {
  (item->prev ? item->prev->next : list->first) = item->next;
  (item->next ? item->next->prev : list->last) = item->prev;
  item->prev = item->next = nullptr;
  item->inList = false;
  --list->count;
  list->changed = 1;
}

namespace {

// Reaches linked items only; one that was made but never added, or was removed, stays with whoever
// holds it. It doesn't touch the environment's set, so callers deal with that entry themselves.
void freeList(VyxNoteList* list) {
  for (VyxNoteItem* i = list->first; i;) {
    // Read before the delete, since the link lives in the item being freed.
    VyxNoteItem* next = i->next;
    delete i;
    i = next;
  }
  delete list;
}

bool pointIndex(const VyxNoteItem* item, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < item->points.size();
}

// An attribute set on an item, or on the defaults (which take no kind,
// points or count, and text and font whatever their kind).
int32_t setAttribute(VyxNoteItem* item, int32_t attribute, intptr_t value, int32_t index, bool defaults) {
  const bool text = defaults || IsTextKind(item->kind);
  const bool polyline = !defaults && item->kind == VYX_NOTE_POLYLINE;
  // Used for the plain numbers; the string and font cases read `value` itself, as narrowing to 32
  // bits could cut a pointer.
  const auto number = static_cast<int32_t>(value);
  switch (attribute) {
    case VYX_NOTE_POSITION: item->position = number; break;
    case VYX_NOTE_CORNER2: item->corner2 = number; break;
    case VYX_NOTE_CORNER3: item->corner3 = number; break;
    case VYX_NOTE_FLAG: item->flag = number; break;
    case VYX_NOTE_FLAG2: item->flag2 = number; break;
    case VYX_NOTE_STRING: {
      const auto* s = reinterpret_cast<const char*>(value);
      // An index of -1 means a null-terminated string; zero or more is a byte count, and that many
      // bytes are read without looking for a terminator.
      if (!text || !s || index < -1) return VYX_ERR_PARAM;
      const size_t n = index == -1 ? std::strlen(s) : static_cast<size_t>(index);
      try {
        // Appends rather than replaces: setting "ab" and then "cd" leaves "abcd", and a new item's
        // text continues from the default text it was given.
        item->text.append(s, n);
      } catch (const std::bad_alloc&) {
        return VYX_ERR_NOMEMORY;
      }
      break;
    }
    case VYX_NOTE_FONT: {
      const auto* f = reinterpret_cast<const LOGFONTA*>(value);
      if (!text || !f) return VYX_ERR_PARAM;
      item->font = *f;
      // Forces a terminator, so a caller's face name that fills the whole array still ends inside
      // it.
      item->font.lfFaceName[LF_FACESIZE - 1] = 0;
      item->hasFont = true;
      break;
    }
    case VYX_NOTE_ADDPOINT:
      if (!polyline) return VYX_ERR_PARAM;
      try {
        item->points.push_back(number);
      } catch (const std::bad_alloc&) {
        return VYX_ERR_NOMEMORY;
      }
      break;
    case VYX_NOTE_POINT:
      if (!polyline || !pointIndex(item, index)) return VYX_ERR_PARAM;
      item->points[static_cast<size_t>(index)] = number;
      break;
    case VYX_NOTE_POINTCOUNT:
      // The count can only shrink: with 5 points, 3 keeps the first three and 6 is refused. Points
      // are added through VYX_NOTE_ADDPOINT alone.
      if (!polyline || number < 0 || static_cast<size_t>(number) > item->points.size()) return VYX_ERR_PARAM;
      item->points.resize(static_cast<size_t>(number));
      break;
    default:
      return VYX_ERR_PARAM;
  }
  // Failed sets have returned by now and leave the mark alone. Items outside the list don't mark
  // it either, and the defaults have no owner to mark.
  if (!defaults && item->inList) item->owner->changed = 1;
  return 0;
}

int32_t getAttribute(const VyxNoteItem* item, int32_t attribute, void* out, int32_t index, bool defaults) {
  const bool text = defaults || IsTextKind(item->kind);
  const bool polyline = !defaults && item->kind == VYX_NOTE_POLYLINE;
  auto* number = static_cast<int32_t*>(out);
  // Handled ahead of the null check on `out`, because a null `out` is a valid way to ask for the
  // length.
  if (attribute == VYX_NOTE_STRING) {
    if (!text) return VYX_ERR_PARAM;
    const auto length = static_cast<int32_t>(item->text.size());
    // Here `index` is the buffer's size, and it must exceed the length to leave room for the
    // terminator: 5 bytes of text need at least 6. A smaller buffer is left untouched, and the
    // length returned tells the caller what to allocate.
    if (out && index > length) {
      std::memcpy(out, item->text.data(), item->text.size());
      static_cast<char*>(out)[length] = 0;
    }
    return length;
  }
  if (!out) return VYX_ERR_PARAM;
  switch (attribute) {
    case VYX_NOTE_POSITION: *number = item->position; return 0;
    case VYX_NOTE_CORNER2: *number = item->corner2; return 0;
    case VYX_NOTE_CORNER3: *number = item->corner3; return 0;
    case VYX_NOTE_FLAG: *number = item->flag; return 0;
    case VYX_NOTE_FLAG2: *number = item->flag2; return 0;
    case VYX_NOTE_KIND:
      if (defaults) return VYX_ERR_PARAM;
      *number = item->kind;
      return 0;
    case VYX_NOTE_FONT:
      if (!text) return VYX_ERR_PARAM;
      // Tells "no font was set" apart from a kind that can't have one, which gets VYX_ERR_PARAM.
      if (!item->hasFont) return VYX_ERR_NOTFOUND;
      *static_cast<LOGFONTA*>(out) = item->font;
      return 0;
    case VYX_NOTE_POINT:
      if (!polyline || !pointIndex(item, index)) return VYX_ERR_PARAM;
      *number = item->points[static_cast<size_t>(index)];
      return 0;
    case VYX_NOTE_POINTCOUNT:
      if (!polyline) return VYX_ERR_PARAM;
      *number = static_cast<int32_t>(item->points.size());
      return 0;
    default:
      return VYX_ERR_PARAM;
  }
}

}  // namespace
}  // namespace rtnotes

VYX_EXPORT int32_t VyxNoteEnvNew(VyxNoteEnv** env) {
  if (!env) return VYX_ERR_PARAM;
  *env = new (std::nothrow) VyxNoteEnv;
  return *env ? 0 : VYX_ERR_NOMEMORY;
}

VYX_EXPORT int32_t VyxNoteEnvFree(VyxNoteEnv* env) {
  if (!env) return VYX_ERR_PARAM;
  // freeList leaves `lists` unchanged, which keeps this iteration valid; the set goes with the
  // environment afterwards.
  for (VyxNoteList* list : env->lists) rtnotes::freeList(list);
  delete env;
  return 0;
}

VYX_EXPORT int32_t VyxNoteNew(VyxNoteEnv* env, VyxNoteList** list) {
  if (!env || !list) return VYX_ERR_PARAM;
  *list = nullptr;
  auto* made = new (std::nothrow) VyxNoteList;
  if (!made) return VYX_ERR_NOMEMORY;
  made->env = env;
  try {
    // The set's entry is what lets VyxNoteEnvFree find the list. If the insert throws, the list is
    // deleted and the caller's pointer stays null.
    env->lists.insert(made);
  } catch (const std::bad_alloc&) {
    delete made;
    return VYX_ERR_NOMEMORY;
  }
  *list = made;
  return 0;
}

VYX_EXPORT int32_t VyxNoteFree(VyxNoteList* list, int32_t option) {
  if (!list || !list->env->lists.count(list)) return VYX_ERR_PARAM;
  // A list with linked items is refused unless the caller agrees to lose them; an empty one is
  // freed whatever the option.
  if (list->count > 0 && !(option & VYX_NOTE_FREEITEMS)) return VYX_ERR_BUSY;
  // Taken out of the set first, so VyxNoteEnvFree won't free the list a second time.
  list->env->lists.erase(list);
  rtnotes::freeList(list);
  return 0;
}

VYX_EXPORT int32_t VyxNoteGet(VyxNoteList* list, int32_t attribute, int32_t* out) {
  if (!list || !out) return VYX_ERR_PARAM;
  switch (attribute) {
    case VYX_NOTE_LIST_CHANGED: *out = list->changed; return 0;
    case VYX_NOTE_LIST_COUNT: *out = list->count; return 0;
    default: return VYX_ERR_PARAM;
  }
}

VYX_EXPORT int32_t VyxNoteSet(VyxNoteList* list, int32_t attribute, int32_t value) {
  // The count can't be set, as Link and Unlink keep it in step with the chain.
  if (!list || attribute != VYX_NOTE_LIST_CHANGED) return VYX_ERR_PARAM;
  // Setting 0 clears the mark, and the next link, unlink or successful set on a linked item puts
  // it back to 1.
  list->changed = value;
  return 0;
}

VYX_EXPORT int32_t VyxNoteItemNew(VyxNoteList* list, int32_t kind, VyxNoteItem** item) {
  if (!list || !item) return VYX_ERR_PARAM;
  *item = nullptr;
  if (!rtnotes::IsKind(kind)) return VYX_ERR_PARAM;
  *item = rtnotes::MakeItem(list, kind);
  return *item ? 0 : VYX_ERR_NOMEMORY;
}

VYX_EXPORT int32_t VyxNoteItemSet(VyxNoteItem* item, int32_t attribute, intptr_t value, int32_t index) {
  if (!item) return VYX_ERR_PARAM;
  return rtnotes::setAttribute(item, attribute, value, index, false);
}

VYX_EXPORT int32_t VyxNoteItemGet(VyxNoteItem* item, int32_t attribute, void* out, int32_t index) {
  if (!item) return VYX_ERR_PARAM;
  return rtnotes::getAttribute(item, attribute, out, index, false);
}

VYX_EXPORT int32_t VyxNoteItemSetDefault(VyxNoteEnv* env, int32_t attribute, intptr_t value, int32_t index) {
  if (!env) return VYX_ERR_PARAM;
  return rtnotes::setAttribute(&env->defaults, attribute, value, index, true);
}

VYX_EXPORT int32_t VyxNoteItemGetDefault(VyxNoteEnv* env, int32_t attribute, void* out, int32_t index) {
  if (!env) return VYX_ERR_PARAM;
  return rtnotes::getAttribute(&env->defaults, attribute, out, index, true);
}

VYX_EXPORT int32_t VyxNoteItemAdd(VyxNoteList* list, VyxNoteItem* item, VyxNoteItem* before) {
  // An item can only join the list it was made for, and only once; linking it twice would corrupt
  // the chain and the count.
  if (!list || !item || item->owner != list || item->inList) return VYX_ERR_PARAM;
  // `before` must itself be linked here, because Link splices through its prev pointer.
  if (before && (before->owner != list || !before->inList)) return VYX_ERR_PARAM;
  rtnotes::Link(list, item, before);
  return 0;
}

VYX_EXPORT int32_t VyxNoteItemRemove(VyxNoteList* list, VyxNoteItem* item) {
  if (!list || !item || item->owner != list || !item->inList) return VYX_ERR_PARAM;
  rtnotes::Unlink(list, item);
  return 0;
}

VYX_EXPORT int32_t VyxNoteItemDelete(VyxNoteItem* item) {
  if (!item) return VYX_ERR_PARAM;
  // Unlinked first so that no neighbour or list end keeps pointing at freed memory.
  if (item->inList) rtnotes::Unlink(item->owner, item);
  delete item;
  return 0;
}

VYX_EXPORT VyxNoteItem* VyxNoteItemFirst(VyxNoteList* list) { return list ? list->first : nullptr; }

// A removed item gives null, so a caller that removes or deletes items while walking must fetch
// the next one beforehand.
VYX_EXPORT VyxNoteItem* VyxNoteItemNext(VyxNoteItem* item) { return item && item->inList ? item->next : nullptr; }
