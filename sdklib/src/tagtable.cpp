// The driver's tag table and the driver operations behind the tag and choice
// messages.
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/sync.h"
#include "kitshared.h"

namespace {

using sdkkit::Choice;

// The position of the last entry GetTag found; one value for the whole
// module. A stale value only costs a search, because the entry is compared
// before it is used.
std::atomic<int32_t> lastHit{0};

// Several operations below compare their number with this one and call PrepareConfigTag before
// they touch the tag's value or choices.
constexpr uint16_t kTagConfig1 = 1537;

// Writes an answer through a message parameter; a null parameter means the caller wants no value,
// and nothing is written. T fixes how many bytes are written, so the call sites spell it out:
// Out<uint16_t> writes 2 bytes and Out<int32_t> writes 4, and the caller's variable must have that
// size. memcpy makes no demand on the alignment of the address.
template <class T>
void Out(intptr_t lParam2, T value) {
  if (lParam2) std::memcpy(reinterpret_cast<void*>(lParam2), &value, sizeof value);
}

// A rational leaves as two 32-bit integers, numerator first, 8 bytes in all. The set and modify
// messages read their pair in the same order.
void OutRational(intptr_t lParam2, const SDKRatC& v) {
  const int32_t parts[2] = {v.num, v.den};
  if (lParam2) std::memcpy(reinterpret_cast<void*>(lParam2), parts, sizeof parts);
}

// A null parameter becomes an empty text, so the operations called with the result get a valid
// string.
const char* TextParam(intptr_t p) { return p ? reinterpret_cast<const char*>(p) : ""; }

}  // namespace

// The restriction operation a modify flag selects (1 to 6); other flags do
// nothing.
template <class Tag, class V>
void Modify(Tag* tag, uint16_t flag, const V& value) {
  // Flags 3 and 6 empty a whole list, so the value passed along with them is not looked at.
  switch (flag) {
    case 1: tag->ExcludeChoice(value); break;
    case 2: tag->RemoveExcludedChoice(value); break;
    case 3: tag->ClearExcludedChoices(); break;
    case 4: tag->IncludeChoice(value); break;
    case 5: tag->RemoveIncludedChoice(value); break;
    case 6: tag->ClearIncludedChoices(); break;
    default: break;
  }
}

// --- Table --------------------------------------------------------------------
// The tags by their names in lower case (the first tag of each name). The
// scan thread looks names up for every page, many of them names the driver
// has no tag for, which passed the whole table one by one. A tag's name is
// known only once the tag is fully made, not while it registers, so the
// index takes in the tags registered since it was last brought up to date
// at the next look-up; tags are registered before look-ups begin, the
// look-ups may come from several threads.
struct SDKTagNameIndexC {
  // Held only while names are added. Look-ups read byName without it, which works because the map
  // no longer changes once indexed has reached the size of m_Tags.
  std::mutex lock;
  std::atomic<size_t> indexed{0};  // the entries of m_Tags taken in
  // The keys are names that went through LowerName, so a search must lower its name the same way.
  // The tags are plain pointers that the index does not own.
  std::unordered_map<std::string, SDKTagBaseC*> byName;
};

namespace {

// Makes the key for the name index, for example "ImageWidth" becomes "imagewidth". The cast to
// unsigned char is needed because tolower is undefined for negative values other than EOF, which a
// signed char above 127 would give.
std::string LowerName(const char* name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// The tag's constructor and SetDriver of a driver's tag: the driver is the
// tag's host too (here, where the conversion to the host sees the driver
// class).
SDKTagBaseC::SDKTagBaseC(SDKDriverBaseC* driver) : m_pDriver(driver), m_pHost(driver) {}

void SDKTagBaseC::SetDriver(SDKDriverBaseC* driver) {
  m_pDriver = driver;
  m_pHost = driver;
}

// Appends the tag to the table, whose order decides which tag wins when two share a number or a
// name. Running out of memory is swallowed here, so a constructor that registers its tag does not
// fail for that reason.
void SDKDriverBaseC::RegisterTag(SDKTagBaseC* tag) {
  try {
    // The index object is made before the first entry, so a table with entries has an index too,
    // and FindTagByName can take a null pointer to mean that no tag is registered.
    if (!m_pTagNames) m_pTagNames = std::make_shared<SDKTagNameIndexC>();
    // Number 0 means that the tag's number is not known yet. FixupTagIds puts in the real one, and
    // until then a look-up by that number misses the tag.
    m_Tags.push_back({tag, 0});
  } catch (const std::bad_alloc&) {
    // The tag stays unregistered.
  }
}

// Finds a tag by the low 16 bits of the number, so 0x10101 finds tag 0x101. It tries the entry
// found last and then searches from the start; an unknown number throws, where FindTag returns
// null.
SDKTagBaseC* SDKDriverBaseC::GetTag(uint32_t number) {
  const uint16_t id = static_cast<uint16_t>(number);
  const int32_t count = GetTagCount();
  const int32_t hit = lastHit.load(std::memory_order_relaxed);
  // The bounds are checked first because lastHit is shared by all drivers in the module, and it
  // may come from a driver with a longer table. Number 0 skips the shortcut because many entries
  // can hold it, and the search then gives the first of them.
  if (hit >= 0 && hit < count && m_Tags[static_cast<size_t>(hit)].id == id && id != 0)
    return m_Tags[static_cast<size_t>(hit)].tag;
  for (int32_t i = 0; i < count; ++i) {
    if (m_Tags[static_cast<size_t>(i)].id != id) continue;
    // Relaxed order is enough, since the position guards no other data and is compared with the
    // table again before use.
    lastHit.store(i, std::memory_order_relaxed);
    return m_Tags[static_cast<size_t>(i)].tag;
  }
  // The error code itself is thrown, so a handler has to catch the code's type and not an
  // exception class.
  throw VYX_ERR_BADTAG;
}

// The look-up for callers that can go on without the tag. It leaves lastHit alone. Number 0
// matches the first entry that has no number yet, so callers for which 0 is not a tag must rule it
// out themselves.
SDKTagBaseC* SDKDriverBaseC::FindTag(uint32_t number) {
  const uint16_t id = static_cast<uint16_t>(number);
  for (const SDKTagEntryC& entry : m_Tags)
    if (entry.id == id) return entry.tag;
  return nullptr;
}

// Looks a name up without regard to case and returns null when there is no such tag. The first
// look-up after a registration also brings the index up to date, so it calls GetName on the new
// tags and must not run while one of them is still being constructed.
SDKTagBaseC* SDKDriverBaseC::FindTagByName(const char* name) {
  if (!name || !m_pTagNames) return nullptr;
  SDKTagNameIndexC& index = *m_pTagNames;
  // The acquire load pairs with the release store below: a thread that sees the full count also
  // sees all the map entries added before it, and can search without the lock.
  if (index.indexed.load(std::memory_order_acquire) != m_Tags.size()) {
    std::lock_guard<std::mutex> guard(index.lock);
    // The count is read again under the lock because another thread may have done the work while
    // this one waited; the loop then has nothing to add.
    size_t i = index.indexed.load(std::memory_order_relaxed);
    // emplace keeps an entry that is already there, which is what makes the first tag of a name
    // win. It also makes a repeat harmless: if an allocation throws half way, indexed stays at its
    // old value and the next look-up goes over the same tags again.
    for (; i < m_Tags.size(); ++i) index.byName.emplace(LowerName(m_Tags[i].tag->GetName()), m_Tags[i].tag);
    // Stored only after the last insertion, since other threads stop taking the lock as soon as
    // they see this count.
    index.indexed.store(i, std::memory_order_release);
  }
  const auto it = index.byName.find(LowerName(name));
  return it == index.byName.end() ? nullptr : it->second;
}

// FindTagByName for callers that need the tag: a missing name, or a null one, throws the same code
// as GetTag.
SDKTagBaseC* SDKDriverBaseC::GetTagByName(const char* name) {
  if (SDKTagBaseC* tag = FindTagByName(name)) return tag;
  throw VYX_ERR_BADTAG;
}

// The fallback covers only a missing tag. An error thrown by the tag's own GetLong passes through
// to the caller.
int32_t SDKDriverBaseC::TagGetLongNE(uint32_t number, uint16_t element, int32_t fallback) {
  SDKTagBaseC* tag = FindTag(number);
  if (!tag) {
    SDKDebugTrace("TagGetLongNE(Can't find tag wTagID=0x%0x)\n", static_cast<unsigned>(number & 0xFFFF));
    return fallback;
  }
  const int32_t value = tag->GetLong(element);
  SDKDebugTrace("TagGetLongNE(%s wTagID=0x%0x, wIndex=%d, Return=%ld (0x%08lx))\n", tag->GetName(),
                static_cast<unsigned>(number & 0xFFFF), element, static_cast<long>(value),
                static_cast<unsigned long>(static_cast<uint32_t>(value)));
  return value;
}

// The table keeps a copy of each tag's number, so that searches compare plain integers. This
// copies the numbers the tags report now, and has to run after registration, and again after a
// tag's number changes, before look-ups by number can find them.
void SDKDriverBaseC::FixupTagIds() {
  for (SDKTagEntryC& entry : m_Tags) {
    const uint16_t id = entry.tag->GetTagId();
    if (id != entry.id) SDKDebugTrace("SDriver fixing up tag ID: %x", static_cast<unsigned>(id));
    entry.id = id;
  }
}

// Reads element 0 without throwing for an unknown tag; value is left as it was when the answer is
// false. Number 0 is refused although FindTag may find an entry for it, because that entry would
// merely be the first tag without a number.
bool SDKDriverBaseC::GetTagLong(uint16_t number, int32_t& value) {
  SDKTagBaseC* tag = FindTag(number);
  if (!tag || number == 0) return false;
  value = tag->GetLong(0);
  return true;
}

// Sets element 0 of the tag directly. Unlike TagSetLong it does not go through SetWithMirror, so
// the value is set once, under the window tag's present value.
bool SDKDriverBaseC::SetTagLong(uint16_t number, int32_t value) {
  SDKTagBaseC* tag = FindTag(number);
  if (!tag || number == 0) return false;
  tag->SetLong(0, value);
  return true;
}

// Turns on the cache of each tag in the table, until EndValueCache. The flag is not a counter: one
// EndValueCache clears it after any number of begins.
void SDKDriverBaseC::BeginValueCache() {
  for (SDKTagEntryC& entry : m_Tags) entry.tag->EnableCache(true);
  m_bValueCache = 1;
}

void SDKDriverBaseC::EndValueCache() {
  for (SDKTagEntryC& entry : m_Tags) entry.tag->EnableCache(false);
  m_bValueCache = 0;
}

// A thread id of 0 means that no driver thread has been recorded, and then no thread counts as the
// driver's.
bool SDKDriverBaseC::IsDriverThread() const {
  return m_dwDriverThreadId != 0 && GetCurrentThreadId() == m_dwDriverThreadId;
}

// --- Operations behind the messages -------------------------------------------
int32_t SDKDriverBaseC::TagGetLong(uint16_t number, uint16_t element) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLong(wTagID=%d, wIndex=%d)\n", number, element);
  // Number 0 asks for the table itself: element is a position among the tags that have a number,
  // and the answer is that tag's number. With the entries 0, 256, 0, 257, element 0 gives 256 and
  // element 1 gives 257, since entries with number 0 are not counted.
  if (number == 0) {
    int32_t seen = 0;
    for (const SDKTagEntryC& entry : m_Tags) {
      if (entry.id == 0) continue;
      if (seen++ == element) return entry.id;
    }
    // The position is past the last numbered tag. TagGetLength with number 0 gives the count, so
    // valid positions run from 0 to that count minus 1.
    throw VYX_ERR_PARAM;
  }
  SDKTagBaseC* tag = GetTag(number);
  const int32_t value = tag->GetLong(element);
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLong(   %s Return=%ld (0x%08lx)\n", tag->GetName(), static_cast<long>(value),
                static_cast<unsigned long>(static_cast<uint32_t>(value)));
  return value;
}

SDKRatC SDKDriverBaseC::TagGetRational(uint16_t number, uint16_t element) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetRational(wTagID=0x%0x, wIndex=%d)\n", number, element);
  SDKTagBaseC* tag = GetTag(number);
  const SDKRatC value = tag->GetRational(element);
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetRational(   %s Return=%ld/%ld)\n", tag->GetName(),
                static_cast<long>(value.num), static_cast<long>(value.den));
  return value;
}

void SDKDriverBaseC::TagGetAscii(uint16_t number, uint16_t length, char* buffer) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetAscii(wTagID=0x%0x, wLength=%d)\n", number, length);
  SDKTagBaseC* tag = GetTag(number);
  // The preparation has to come before GetValueText, since the text is read from the tag straight
  // afterwards.
  if (number == kTagConfig1) PrepareConfigTag(tag);
  const char* text = tag->GetValueText(0, 0);
  SDKCopyString(buffer, text, length);
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetAscii(   %s Return=\"%s\")\n", tag->GetName(), text);
}

int32_t SDKDriverBaseC::TagGetLength(uint16_t number) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLength (wTagID=0x%x)\n", number);
  // For number 0 the length is the count of tags that have a number, the range of positions that
  // TagGetLong accepts for number 0.
  if (number == 0) {
    int32_t count = 0;
    for (const SDKTagEntryC& entry : m_Tags)
      if (entry.id != 0) ++count;
    return count;
  }
  SDKTagBaseC* tag = GetTag(number);
  if (number == kTagConfig1) PrepareConfigTag(tag);
  // The length of a text is measured on the text that TagGetAscii would copy and includes the
  // terminating zero, so "abc" gives 4. Other types answer with the tag's own length.
  const int32_t length = tag->GetType() == SDK_TYPE_ASCII
                             ? static_cast<int32_t>(std::strlen(tag->GetValueText(0, 0))) + 1
                             : tag->GetLength();
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLength (   %s Return=%d)\n", tag->GetName(), length);
  return length;
}

uint32_t SDKDriverBaseC::TagGetTwainInfo(uint16_t number) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetTwainInfo(wTagID=0x%0x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  const uint32_t info = tag->GetTwainInfo();
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetTwainInfo(   %s Return=%ld (0x%08lx)\n", tag->GetName(),
                static_cast<long>(info), static_cast<unsigned long>(info));
  return info;
}

// Runs set once, and a second time with the window tag at -1 when the window tag stands at 1 and
// the tag is indexed by it from a negative position. The window tag is back at 1 afterwards.
// Because set may run twice, it must not use up its value or depend on being called once.
template <class F>
void SDKDriverBaseC::SetWithMirror(SDKTagBaseC* tag, F set) {
  set();
  SDKTagBaseC* window = m_pWindowTag;
  // The first set has already been made at this point, so a driver without a window tag, or one
  // whose window tag holds another value, gets exactly one set.
  if (!window || window->GetLong(0) != 1) return;
  bool perWindow = false;
  // Looks for the window tag among the tag's index tags. Only a range whose first position is
  // below zero has a place for -1, and without one the second set is left out.
  for (int32_t i = 0; i < tag->GetIndexCount(); ++i)
    if (tag->GetIndexTag(i) == window && tag->GetIndexFirst(i) < 0) perWindow = true;
  if (!perWindow) return;
  window->SetLong(0, -1);
  try {
    set();
  } catch (...) {
    // The window tag goes back to 1 before the error travels on, or later operations would work on
    // position -1. The value from the first set stays in place.
    window->SetLong(0, 1);
    throw;
  }
  window->SetLong(0, 1);
}

// Setting an unknown tag only leaves a trace line, whereas the get operations throw for it. The
// other set operations for a single tag follow the same rule.
void SDKDriverBaseC::TagSetAscii(uint16_t number, const char* text) {
  SDKTagBaseC* tag = FindTag(number);
  if (!tag) {
    SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetAscii(Can't find tag wTagID=0x%0x)\n", number);
    return;
  }
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetAscii(%s wTagID=0x%0x, lpszValue=\"%s\")\n", tag->GetName(), number,
                text ? text : "");
  if (number == kTagConfig1) PrepareConfigTag(tag);
  // A copy: the text may come from one of the tag's own answers.
  const SDKAsciiC copy(text);
  // The lambda refers to the local copy, which outlives both runs that SetWithMirror may make.
  SetWithMirror(tag, [&] { tag->SetValueText(copy, 0); });
}

void SDKDriverBaseC::TagSetLong(uint16_t number, uint16_t element, intptr_t value) {
  SDKTagBaseC* tag = FindTag(number);
  if (!tag) {
    SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetLong(Can't find tag wTagID=0x%0x)\n", number);
    return;
  }
  const int32_t low = VyxLong(value);
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetLong(%s wTagID=0x%0x, wIndex=%d, lValue=%ld (0x%x))\n", tag->GetName(),
                number, element, static_cast<long>(low), static_cast<unsigned>(low));
  // An address tag gets the whole pointer-sized value. Its 32-bit form in low would lose the upper
  // half of a pointer on a 64-bit platform.
  if (tag->IsAddress())
    SetWithMirror(tag, [&] { tag->SetAddress(element, value); });
  else
    SetWithMirror(tag, [&] { tag->SetLong(element, low); });
}

void SDKDriverBaseC::TagSetRational(uint16_t number, uint16_t element, int32_t num, int32_t den) {
  SDKTagBaseC* tag = FindTag(number);
  if (!tag) {
    SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetRational(Can't find tag wTagID=0x%0x)\n", number);
    return;
  }
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetRational(%s wTagID=0x%0x, wIndex=%d, Value=%ld/%ld)\n", tag->GetName(),
                number, element, static_cast<long>(num), static_cast<long>(den));
  SDKRatC value;
  // The pair is reduced once, before the set, so both runs of SetWithMirror store the same value.
  // ModifyChoiceRational differs in this and passes its pair on as it came.
  value.AssignReduced(SDKRatC::Raw(num, den));
  SetWithMirror(tag, [&] { tag->SetRational(element, value.num, value.den); });
}

void SDKDriverBaseC::TagSetLength(uint16_t number, int32_t length) {
  SDKTagBaseC* tag = FindTag(number);
  if (!tag) {
    SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetLength (Can't find tag wTagID=0x%x)\n", number);
    return;
  }
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetLength (%s wTagID=0x%x leng=%d)\n", tag->GetName(), number,
                static_cast<int>(length));
  // The length is set directly, with no second pass for the window tag.
  tag->SetLength(length);
}

int32_t SDKDriverBaseC::TagGetLongDefault(uint16_t number, uint16_t element) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLongDefault (wTagID=0x%x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  const int32_t value = tag->GetLongDefault(element);
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLongDefault (   %s Return=%d (0x%x))\n", tag->GetName(),
                static_cast<int>(value), static_cast<unsigned>(value));
  return value;
}

SDKRatC SDKDriverBaseC::TagGetRationalDefault(uint16_t number, uint16_t element) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetRationalDefault (wTagID=0x%x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  const SDKRatC value = tag->GetRationalDefault(element);
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetRationalDefault (   %s Return=%d/%d)\n", tag->GetName(),
                static_cast<int>(value.num), static_cast<int>(value.den));
  return value;
}

void SDKDriverBaseC::TagGetAsciiDefault(uint16_t number, uint16_t length, char* buffer) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetAsciiDefault (wTagID=0x%x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  if (number == kTagConfig1) PrepareConfigTag(tag);
  ChoiceSetOwner c = Choice(tag);
  // A copy of the default, which must live to the end of the method because text points into it
  // unless a choice is found.
  const SDKAsciiC fallback(c->GetAsciiDefault());
  const char* text = fallback;
  // For a choice list the default is looked up among the choices, and the answer is the tag's text
  // for that choice, not the stored default. If no choice matches, the default itself is the
  // answer.
  if (c->GetFlags() & SDK_CHOICE_LIST) {
    const int32_t n = c->GetCount();
    for (int32_t i = 0; i < n; ++i)
      if (std::strcmp(c->GetAscii(i), fallback) == 0) {
        text = tag->GetChoiceText(i, 0);
        break;
      }
  }
  SDKCopyString(buffer, text, length);
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetAsciiDefault (   %s Return=\"%s\")\n", tag->GetName(), text);
}

int32_t SDKDriverBaseC::TagGetLengthDefault(uint16_t number) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLengthDefault (wTagID=0x%x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  if (number == kTagConfig1) PrepareConfigTag(tag);
  int32_t length;
  if (tag->GetType() == SDK_TYPE_ASCII) {
    ChoiceSetOwner c = Choice(tag);
    const SDKAsciiC fallback(c->GetAsciiDefault());
    // One more than the text, for the terminating zero. This stays the answer when the tag has no
    // choice list or the default is not in it.
    length = static_cast<int32_t>(std::strlen(fallback)) + 1;
    if (c->GetFlags() & SDK_CHOICE_LIST) {
      const int32_t n = c->GetCount();
      for (int32_t i = 0; i < n; ++i)
        if (strcasecmp(c->GetAscii(i), fallback) == 0) {
          length = static_cast<int32_t>(std::strlen(tag->GetChoiceText(i, 0))) + 1;
          break;
        }
    }
  } else {
    length = tag->GetLengthDefault();
  }
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetLengthDefault (   %s Return=%d)\n", tag->GetName(), static_cast<int>(length));
  return length;
}

void SDKDriverBaseC::TagSetDefault(uint16_t number) {
  if (number == 0) {
    SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetDefault (wTagID=0)\n");
    // Number 0 resets the entire table, including tags without a number, and only then is the
    // module record called. No error is caught here, unlike in ForTags, so a tag that throws ends
    // the loop and the call is not made.
    for (SDKTagEntryC& entry : m_Tags) entry.tag->SetDefault();
    VyxModuleStruct* record = GetModuleRecord();
    // The record and its entry function are both optional; without them the reset is complete with
    // the tags alone.
    if (record && record->entry) record->entry(record->value, VYX_DRV_CORE_MSG, 832, 0);
    return;
  }
  SDKTagBaseC* tag = FindTag(number);
  if (!tag) {
    SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetDefault (Can't find tag wTagID=0x%x)\n", number);
    return;
  }
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagSetDefault (%s wTagID=0x%x)\n", tag->GetName(), number);
  if (number == kTagConfig1) PrepareConfigTag(tag);
  tag->SetDefault();
}

uint16_t SDKDriverBaseC::TagGetType(uint16_t number) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetType (wTagID=0x%x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  const uint16_t type = static_cast<uint16_t>(tag->GetType());
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetType (   %s Return Type=%d)\n", tag->GetName(), type);
  return type;
}

namespace {

// One of save, restore and flush for a tag, or for every tag with number 0
// (where each tag's error is swallowed).
template <class F>
void ForTags(SDKDriverBaseC* driver, uint16_t number, const char* one, const char* all, F op) {
  if (number != 0) {
    SDKDebugPrint(SDKDBG_QORB_MSG, one, number);
    // An unknown number throws from GetTag, and an error from the operation passes to the caller
    // too. Only the run over the whole table goes on after errors.
    op(driver->GetTag(number));
    return;
  }
  // The text goes through "%s" because it is a finished message; the text in one is a format that
  // takes the number.
  SDKDebugPrint(SDKDBG_QORB_MSG, "%s", all);
  for (int32_t i = 0; i < driver->GetTagCount(); ++i) {
    try {
      // Entries are taken by position and not by number, so tags that have no number yet are
      // included.
      op(driver->GetTagEntry(i).tag);
    } catch (...) {
    }
  }
}

}  // namespace

void SDKDriverBaseC::TagSaveValue(uint16_t number) {
  ForTags(this, number, "TagSaveValue (wTagID=0x%x)\n", "TagSaveValue (ALL)\n",
          [](SDKTagBaseC* tag) { tag->SaveValue(); });
}
void SDKDriverBaseC::TagRestoreValue(uint16_t number) {
  ForTags(this, number, "TagRestoreValue (wTagID=0x%x)\n", "TagRestoreValue (ALL)\n",
          [](SDKTagBaseC* tag) { tag->RestoreValue(); });
}
void SDKDriverBaseC::TagFlushValue(uint16_t number) {
  ForTags(this, number, "TagFlushValue (wTagID=0x%x)\n", "TagFlushValue (ALL)\n",
          [](SDKTagBaseC* tag) { tag->FlushValue(); });
}

// The counts have to agree with the positions that TagGetAffect answers: a tag added to one switch
// needs its case in the other.
uint16_t SDKDriverBaseC::TagGetAffectCount(uint16_t number) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetAffectCount (wTagID=0x%x)\n", number);
  switch (number) {
    case TAG_BITSPERSAMPLE:
      return 2;
    case TAG_COMPRESSION:
      return 1;
    case TAG_SAMPLESPERPIXEL:
      return 3;
    default:
      return 0;
  }
}

// Answers one of the tags affected by the given tag, with index running from 0 to
// TagGetAffectCount minus 1. For TAG_SAMPLESPERPIXEL the positions 0, 1 and 2 give
// TAG_BITSPERSAMPLE, TAG_COMPRESSION and TAG_PHOTOMETRICINTERPRETATION. An index out of range is
// no error and gives the same answer as index 0.
uint16_t SDKDriverBaseC::TagGetAffect(uint16_t number, uint16_t index) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "TagGetAffect (wTagID=0x%x  wIndex=%d)\n", number, index);
  switch (number) {
    case TAG_BITSPERSAMPLE:
      return index == 1 ? TAG_PHOTOMETRICINTERPRETATION : TAG_COMPRESSION;
    case TAG_COMPRESSION:
      return 262;
    case TAG_SAMPLESPERPIXEL:
      return index == 1 ? TAG_COMPRESSION : index == 2 ? TAG_PHOTOMETRICINTERPRETATION : TAG_BITSPERSAMPLE;
    default:
      return 0;
  }
}

uint16_t SDKDriverBaseC::GetChoiceCount(uint16_t number) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceCount (wTagID=0x%x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  if (number == kTagConfig1) PrepareConfigTag(tag);
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceCount (found tag)");
  const uint16_t count = static_cast<uint16_t>(Choice(tag)->GetCount());
  SDKDebugPrint(SDKDBG_QORB_MSG, "got count");
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceCount (   %s Return=%d)\n", tag->GetName(), count);
  return count;
}

uint32_t SDKDriverBaseC::GetChoiceFlags(uint16_t number) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceFlags (wTagID=0x%x)\n", number);
  SDKTagBaseC* tag = GetTag(number);
  const uint32_t flags = Choice(tag)->GetFlags();
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceFlags (   %s Return Flags=0x%08lx)\n", tag->GetName(),
                static_cast<unsigned long>(flags));
  return flags;
}

int32_t SDKDriverBaseC::GetChoiceLong(uint16_t number, uint16_t position) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceLong (wTagID=0x%x) wIndex=%d)\n", number, position);
  SDKTagBaseC* tag = GetTag(number);
  const int32_t value = Choice(tag)->GetLong(position);
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceLong (   %s Return=%ld (0x%x))\n", tag->GetName(),
                static_cast<long>(value), static_cast<unsigned>(value));
  return value;
}

SDKRatC SDKDriverBaseC::GetChoiceRational(uint16_t number, uint16_t position) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceRational (wTagID=0x%x wIndex=%d)\n", number, position);
  SDKTagBaseC* tag = GetTag(number);
  const SDKRatC value = Choice(tag)->GetRational(position);
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceRational (   %s Return=%d/%d)\n", tag->GetName(),
                static_cast<int>(value.num), static_cast<int>(value.den));
  return value;
}

// Returns the pointer from GetChoiceText without a copy. TagMessage copies the text at once, and
// other callers should not count on keeping the pointer across later calls on the tag.
const char* SDKDriverBaseC::GetChoiceAscii(uint16_t number, uint16_t position) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceAscii (wTagID=0x%x wIndex=%d)\n", number, position);
  SDKTagBaseC* tag = GetTag(number);
  if (number == kTagConfig1) PrepareConfigTag(tag);
  const char* text = tag->GetChoiceText(position, 0);
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceAscii (   %s Return=\"%s\")\n", tag->GetName(), text);
  return text;
}

// Counts the terminating zero, so the answer is the number of bytes VYX_CHOICE_GET_ASCII writes
// for the same position.
uint16_t SDKDriverBaseC::GetChoiceAsciiLen(uint16_t number, uint16_t position) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceAsciiLen (wTagID=0x%x) wIndex=%d)\n", number, position);
  SDKTagBaseC* tag = GetTag(number);
  if (number == kTagConfig1) PrepareConfigTag(tag);
  const uint16_t length = static_cast<uint16_t>(std::strlen(tag->GetChoiceText(position, 0)) + 1);
  SDKDebugPrint(SDKDBG_QORB_MSG, "GetChoiceAsciiLen (   %s Return Length=%d)\n", tag->GetName(), length);
  return length;
}

void SDKDriverBaseC::ModifyChoiceLong(uint16_t number, uint16_t flag, int32_t value) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "ModifyChoiceLong (wTagID=0x%x) wFlag=0x%x lValue=%ld)\n", number, flag,
                static_cast<long>(value));
  // An unknown number throws inside GetTag, while a tag of another class gives null from the cast
  // and the request is dropped without an error.
  auto* tag = dynamic_cast<SDKTagLongC*>(GetTag(number));
  if (!tag) return;
  const int32_t type = tag->GetType();
  // The class alone does not decide: the tag must also report type 1, 3 or 4, and other types
  // ignore the request.
  if (type != 1 && type != 3 && type != 4) return;
  Modify(tag, flag, value);
}

void SDKDriverBaseC::ModifyChoiceRational(uint16_t number, uint16_t flag, int32_t num, int32_t den) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "ModifyChoiceRational (wTagID=0x%x) wFlag=0x%x lValue=%ld/%ld)\n", number, flag,
                static_cast<long>(num), static_cast<long>(den));
  auto* tag = dynamic_cast<SDKTagRatC*>(GetTag(number));
  // Both the class and the reported type must be rational; otherwise the request has no effect and
  // raises no error.
  if (!tag || tag->GetType() != SDK_TYPE_RATIONAL) return;
  const SDKRatC value = SDKRatC::Raw(num, den);
  Modify(tag, flag, value);
}

void SDKDriverBaseC::ModifyChoiceAscii(uint16_t number, uint16_t flag, const char* text) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "ModifyChoiceAscii (wTagID=0x%x) wFlag=0x%x lValue=\"%s\")\n", number, flag,
                text ? text : "");
  auto* tag = dynamic_cast<SDKTagAsciiC*>(GetTag(number));
  if (!tag || tag->GetType() != SDK_TYPE_ASCII) return;
  // The text is passed on as it came. Through TagMessage it is never null, because TextParam puts
  // an empty text in place of a null parameter.
  Modify(tag, flag, text);
}

// --- The messages -------------------------------------------------------------
int32_t SDKDriverBaseC::TagMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  // lParam1 carries two 16-bit values: the low half is the tag number, and the high half is an
  // element, a position, a modify flag or a buffer length, depending on the message. For example
  // 0x00020100 is tag 256 with 2 in the high half.
  const uint16_t number = VyxLow16(lParam1);
  const uint16_t high = VyxHigh16(lParam1);
  // Each case ends in 0, so errors are reported only by the codes that the operations throw.
  // Nothing is caught here, and the caller of TagMessage has to turn them into a result.
  switch (code) {
    case VYX_TAG_GET_LONG: {
      // Number 0 must not reach GetTag, since it stands for the list of tag numbers, which
      // TagGetLong answers.
      if (number != 0) {
        SDKTagBaseC* tag = GetTag(number);
        // An address tag answers its whole pointer-sized value.
        if (tag->IsAddress()) {
          // The caller must leave room for a pointer here, 8 bytes on a 64-bit platform, and not
          // the 4 bytes of other tags.
          Out<intptr_t>(lParam2, tag->GetAddress(high));
          return 0;
        }
      }
      Out<int32_t>(lParam2, TagGetLong(number, high));
      return 0;
    }
    case VYX_TAG_GET_RATIONAL: {
      OutRational(lParam2, TagGetRational(number, high));
      return 0;
    }
    case VYX_TAG_GET_ASCII:
      // The high half is the size of the caller's buffer here, not an element.
      TagGetAscii(number, high, reinterpret_cast<char*>(lParam2));
      return 0;
    case VYX_TAG_GET_LENGTH:
      Out<int32_t>(lParam2, TagGetLength(number));
      return 0;
    case VYX_TAG_GET_TWAIN_INFO:
      Out<uint32_t>(lParam2, TagGetTwainInfo(number));
      return 0;
    case VYX_TAG_SET_ASCII:
      TagSetAscii(number, TextParam(lParam2));
      return 0;
    case VYX_TAG_SET_LONG:
      // lParam2 is the value itself and not a pointer to it. It is handed on at full width because
      // TagSetLong may need all of it for an address tag.
      TagSetLong(number, high, lParam2);
      return 0;
    case VYX_TAG_SET_RATIONAL: {
      // The value is read only for a tag the driver has.
      int32_t parts[2] = {0, 0};
      if (FindTag(number)) {
        // A null pointer is an error only for a tag the driver has. For an unknown tag the call
        // below just traces and returns, the same as the other set messages.
        if (!lParam2) throw VYX_ERR_PARAM;
        std::memcpy(parts, reinterpret_cast<const void*>(lParam2), sizeof parts);
      }
      TagSetRational(number, high, parts[0], parts[1]);
      return 0;
    }
    case VYX_TAG_SET_LENGTH:
      TagSetLength(number, VyxLong(lParam2));
      return 0;
    case VYX_TAG_GET_LONG_DEF:
      Out<int32_t>(lParam2, TagGetLongDefault(number, high));
      return 0;
    case VYX_TAG_GET_RATIONAL_DEF: {
      OutRational(lParam2, TagGetRationalDefault(number, high));
      return 0;
    }
    case VYX_TAG_GET_ASCII_DEF:
      TagGetAsciiDefault(number, high, reinterpret_cast<char*>(lParam2));
      return 0;
    case VYX_TAG_GET_LENGTH_DEF:
      Out<int32_t>(lParam2, TagGetLengthDefault(number));
      return 0;
    case VYX_TAG_SET_DEFAULT:
      TagSetDefault(number);
      return 0;
    case VYX_TAG_GET_TYPE:
      Out<uint16_t>(lParam2, TagGetType(number));
      return 0;
    case VYX_TAG_SAVE_VALUE:
      TagSaveValue(number);
      return 0;
    case VYX_TAG_FLUSH_VALUE:
      TagFlushValue(number);
      return 0;
    case VYX_TAG_RESTORE_VALUE:
      TagRestoreValue(number);
      return 0;
    case VYX_TAG_GET_AFFECT_COUNT:
      Out<uint16_t>(lParam2, TagGetAffectCount(number));
      return 0;
    case VYX_TAG_GET_AFFECT:
      Out<uint16_t>(lParam2, TagGetAffect(number, high));
      return 0;
    case VYX_CHOICE_GET_COUNT:
      Out<uint16_t>(lParam2, GetChoiceCount(number));
      return 0;
    case VYX_CHOICE_GET_LONG:
      Out<int32_t>(lParam2, GetChoiceLong(number, high));
      return 0;
    case VYX_CHOICE_GET_RATIONAL: {
      OutRational(lParam2, GetChoiceRational(number, high));
      return 0;
    }
    case VYX_CHOICE_GET_ASCII: {
      const char* text = GetChoiceAscii(number, high);
      // The high half already holds the position, so no buffer size comes with this message. The
      // caller must provide at least the bytes that VYX_CHOICE_GET_ASCII_LEN reports for the same
      // position.
      if (lParam2) std::memcpy(reinterpret_cast<char*>(lParam2), text, std::strlen(text) + 1);
      return 0;
    }
    case VYX_CHOICE_GET_ASCII_LEN:
      Out<uint16_t>(lParam2, GetChoiceAsciiLen(number, high));
      return 0;
    case VYX_CHOICE_GET_FLAGS:
      Out<uint32_t>(lParam2, GetChoiceFlags(number));
      return 0;
    case VYX_CHOICE_MODIFY_LONG:
      // In the three modify messages the high half is the flag that selects the restriction
      // operation.
      ModifyChoiceLong(number, high, VyxLong(lParam2));
      return 0;
    case VYX_CHOICE_MODIFY_RATIONAL: {
      int32_t parts[2] = {0, 0};
      // A null pointer is allowed and leaves 0/0, which suits flags 3 and 6, as they use no value.
      if (lParam2) std::memcpy(parts, reinterpret_cast<const void*>(lParam2), sizeof parts);
      ModifyChoiceRational(number, high, parts[0], parts[1]);
      return 0;
    }
    case VYX_CHOICE_MODIFY_ASCII:
      ModifyChoiceAscii(number, high, TextParam(lParam2));
      return 0;
    // An unknown message also returns 0 and leaves the caller's variable untouched, so the result
    // alone does not show whether the message was handled.
    default:
      return 0;
  }
}
