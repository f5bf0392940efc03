// Choice sets: any value, lists, single values and ranges, with the
// restrictions applied when a list or a range is built.
#include "sdklib/choice.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/tag.h"

// Positions that are not symbolic pass through unchanged, so a plain -1 or -2 from a caller is
// read by Index and RangeValue just like the first or last position.
int32_t SDKChoicePosition(int32_t position) {
  switch (position) {
    case SDK_POS_FIRST:
      return -1;
    case SDK_POS_LAST:
      return -2;
    case SDK_POS_STEP:
      return -3;
    default:
      return position;
  }
}

// --- Base ---------------------------------------------------------------
const char* SDKChoiceBaseC::GetAscii(int32_t) { throw VYX_ERR_PARAM; }
// The accessors of the base throw VYX_ERR_PARAM, so a set that does not override one refuses the
// question instead of answering with an invented value.
int32_t SDKChoiceBaseC::GetAsciiLen(int32_t) { throw VYX_ERR_PARAM; }
int32_t SDKChoiceBaseC::GetLong(int32_t) { throw VYX_ERR_PARAM; }
SDKRatC SDKChoiceBaseC::GetRational(int32_t) { throw VYX_ERR_PARAM; }
const char* SDKChoiceBaseC::GetAsciiDefault() { throw VYX_ERR_PARAM; }
int32_t SDKChoiceBaseC::GetLongDefault(int32_t) { throw VYX_ERR_PARAM; }
SDKRatC SDKChoiceBaseC::GetRationalDefault(int32_t) { throw VYX_ERR_PARAM; }
int32_t SDKChoiceBaseC::FindAscii(const char*, intptr_t*) { throw VYX_ERR_PARAM; }
const SDKAsciiChoiceItemC* SDKChoiceBaseC::GetItem(int32_t) { throw VYX_ERR_PARAM; }

// --- Any value ----------------------------------------------------------
template <class T>
const char* SDKChoiceAnyC<T>::GetAscii(int32_t) {
  // Unlike the base, this set answers with a placeholder and a trace instead of throwing. The text
  // is a literal, so the pointer stays valid for the caller.
  SDKDebugTrace("bad; called SDKChoiceAnyC::GetAscii");
  return "bad";
}
template <class T>
int32_t SDKChoiceAnyC<T>::GetAsciiLen(int32_t) {
  SDKDebugTrace("bad; called SDKChoiceAnyC::GetAsciiLen");
  return 0;
}
template <class T>
int32_t SDKChoiceAnyC<T>::GetLong(int32_t) {
  SDKDebugTrace("bad; called SDKChoiceAnyC::GetLong");
  return 0;
}
template <class T>
SDKRatC SDKChoiceAnyC<T>::GetRational(int32_t) {
  SDKDebugTrace("bad; called SDKChoiceAnyC::GetRational");
  return SDKRatC();
}
template <class T>
const char* SDKChoiceAnyC<T>::GetAsciiDefault() {
  SDKDebugTrace("bad; called SDKChoiceAnyC::GetAsciiDefault");
  return "bad";
}
template <class T>
int32_t SDKChoiceAnyC<T>::GetLongDefault(int32_t) {
  SDKDebugTrace("bad; called SDKChoiceAnyC::GetLongDefault");
  return 0;
}
template <class T>
SDKRatC SDKChoiceAnyC<T>::GetRationalDefault(int32_t) {
  SDKDebugTrace("bad; called SDKChoiceAnyC::GetRationalDefault");
  return SDKRatC();
}
// The member bodies are in this source file, so an element type used elsewhere needs its own
// instantiation here to link.
template class SDKChoiceAnyC<SDKLongC>;
template class SDKChoiceAnyC<SDKRatC>;
template class SDKChoiceAnyC<SDKAsciiC>;

// The sets tied to a tag hold no value themselves: each call reads the tag again and ignores the
// position, so the answer follows later changes of the tag.
int32_t SDKChoiceAnyLongC::GetLong(int32_t) { return m_pTag->GetLong(0); }
SDKRatC SDKChoiceAnyRatC::GetRational(int32_t) { return m_pTag->GetRational(0); }
const char* SDKChoiceAnyAsciiC::GetAscii(int32_t) { return m_pTag->GetAscii(); }
int32_t SDKChoiceAnyAsciiC::GetAsciiLen(int32_t) {
  // The length counts the terminating zero: a five-letter text gives 6.
  return static_cast<int32_t>(std::strlen(m_pTag->GetAscii())) + 1;
}

// --- Lists --------------------------------------------------------------
template <class T>
int32_t SDKChoiceListC<T>::Index(int32_t position) const {
  // The symbolic positions are resolved first. The step position has no case of its own here and
  // goes through the same range check as a plain index.
  switch (SDKChoicePosition(position)) {
    case -1:
      // An empty list has neither a first nor a last value; without this test the last position
      // would come out as index -1.
      if (m_iCount < 1) throw VYX_ERR_PARAM;
      return 0;
    case -2:
      if (m_iCount < 1) throw VYX_ERR_PARAM;
      return m_iCount - 1;
    default:
      if (position < 0 || position >= m_iCount) throw VYX_ERR_PARAM;
      return position;
  }
}

// The flags record how the array was made: with malloc, with new[], or borrowed, in which case it
// is only let go. Free runs no destructors, so the malloc form suits only elements that need none.
// A second call does nothing, because the pointer is then null.
template <class T>
void SDKChoiceListC<T>::Release() {
  if (m_bFreeArray)
    std::free(const_cast<T*>(m_pValues));
  else if (m_bDeleteArray)
    delete[] m_pValues;
  m_pValues = nullptr;
}

// Takes ownership of the new array and sets exactly one of the two flags, so the next Release
// matches the way it was allocated. The old array may be gone after the first line, so the new
// values must be complete copies before this is called.
template <class T>
void SDKChoiceListC<T>::Replace(const T* values, int32_t count, bool freeArray) {
  Release();
  m_pValues = values;
  m_iCount = count;
  m_bFreeArray = freeArray;
  m_bDeleteArray = !freeArray;
}

template class SDKChoiceListC<SDKLongC>;
template class SDKChoiceListC<SDKRatC>;
template class SDKChoiceListC<SDKAsciiChoiceItemC>;

namespace {

// Reached when restrictions meet a list without values, which has not even a middle value to fall
// back on. The SDKNew functions avoid it by applying restrictions only when the count is above
// zero.
[[noreturn]] void NothingToRestrict() {
  SDKDebugTrace("Could not figure out choices for this tag.");
  throw VYX_ERR_SOFTWARE;
}

// Returns raw memory: the caller constructs each element with placement new and hands the block on
// to be freed with free. At least one element is requested, because malloc may answer a size of
// zero with null, which would look like a failure.
template <class T>
T* AllocateValues(int32_t count) {
  void* block = std::malloc(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1));
  if (!block) throw std::bad_alloc();
  return static_cast<T*>(block);
}

// Whether a value survives the lists of a holder: included (or no included
// values) and not excluded.
template <class T>
bool Survives(const CNodeListManager<T>& holder, const T& value) {
  // Exclusion wins over inclusion: with 1 and 2 included and 2 excluded, 1 survives while 2 and 3
  // do not.
  return (!holder.HasIncluded() || holder.IsIncluded(value)) && !holder.IsExcluded(value);
}

}  // namespace

SDKChoiceListLongC::SDKChoiceListLongC(int32_t count, const SDKLongC* values, int32_t defaultValue,
                                       CBaseChoiceManager* holder)
    : SDKChoiceListC(count, values), m_lDefault(defaultValue) {
  // The base and the default must be set by now, since this call reads both and may replace both.
  // A null holder leaves them as they are.
  ApplyRestrictions(holder);
}

// Copies the surviving values, in their order, into an array of the list's own. A holder that is
// null or of another kind changes nothing. With values 100, 200, 300, the default 100 and only 200
// and 300 included, the list becomes 200, 300 and the default becomes 200, the first one kept.
void SDKChoiceListLongC::ApplyRestrictions(CBaseChoiceManager* base) {
  auto* holder = dynamic_cast<SDKRatRestrictionsC*>(base);
  if (!holder) return;
  if (m_iCount <= 0) NothingToRestrict();
  SDKLongC* kept = AllocateValues<SDKLongC>(m_iCount);
  int32_t n = 0;
  bool defaultKept = false;
  for (int32_t i = 0; i < m_iCount; ++i) {
    const int32_t v = m_pValues[i];
    // The holder keeps rationals, so the whole number is compared as v over 1.
    if (!Survives(*holder, SDKRatC::Raw(v, 1))) continue;
    new (&kept[n++]) SDKLongC(v);
    if (v == m_lDefault) defaultKept = true;
  }
  // A restricted list is never left empty: when nothing survives, the middle value stays although
  // the restrictions reject it. Four values give index 2, the third.
  if (n == 0) new (&kept[n++]) SDKLongC(m_pValues[m_iCount / 2]);
  if (!defaultKept) m_lDefault = kept[0];
  // This has to come last, because the loop and the fallback above still read the old array that
  // Replace may free.
  Replace(kept, n, true);
}

SDKChoiceListRatC::SDKChoiceListRatC(int32_t count, const SDKRatC* values, int32_t num, int32_t den,
                                     CBaseChoiceManager* holder)
    : SDKChoiceListC(count, values), m_Default(SDKRatC::Raw(num, den)) {
  ApplyRestrictions(holder);
}

// Works as for whole numbers, but values are compared with the default through Same. The middle
// value again stands in when none survives, and a default that was dropped gives way to the first
// kept value.
void SDKChoiceListRatC::ApplyRestrictions(CBaseChoiceManager* base) {
  auto* holder = dynamic_cast<SDKRatRestrictionsC*>(base);
  if (!holder) return;
  if (m_iCount <= 0) NothingToRestrict();
  SDKRatC* kept = AllocateValues<SDKRatC>(m_iCount);
  int32_t n = 0;
  bool defaultKept = false;
  for (int32_t i = 0; i < m_iCount; ++i) {
    const SDKRatC v = m_pValues[i];
    if (!Survives(*holder, v)) continue;
    new (&kept[n++]) SDKRatC(v);
    if (v.Same(m_Default)) defaultKept = true;
  }
  if (n == 0) new (&kept[n++]) SDKRatC(m_pValues[m_iCount / 2]);
  if (!defaultKept) m_Default = kept[0];
  Replace(kept, n, true);
}

namespace {

// A list holding its values inside the set: a short list (most lists a tag
// offers) takes one allocation instead of two. Restrictions replace the
// values with an array of the list's own, as for any list.
class InlineLongListC : public SDKChoiceListLongC {
 public:
  // The constructor does not check the count against this size; SDKNewLongList sends longer lists
  // to the heap instead.
  static constexpr int32_t kInline = 16;
  // The base receives the address of m_Values before that member is constructed, so it may only
  // store it. The null holder ensures this: restrictions can be applied only after the loop has
  // filled the values. The list points into itself, so a member-wise copy would still refer to the
  // original's array.
  InlineLongListC(int32_t count, const int32_t* values, int32_t defaultValue)
      : SDKChoiceListLongC(count, m_Values, defaultValue, nullptr) {
    for (int32_t i = 0; i < count; ++i) m_Values[i] = values[i];
  }
  // The values inside the set are never freed.
  void SetDeleteArray(bool on) override {
    // The flag is taken only once restrictions have moved the list to an array of its own; set
    // earlier, it would free an address inside the object.
    if (m_pValues != m_Values) SDKChoiceListLongC::SetDeleteArray(on);
  }
  void SetFreeArray(bool on) override {
    if (m_pValues != m_Values) SDKChoiceListLongC::SetFreeArray(on);
  }

 private:
  SDKLongC m_Values[kInline];
};

}  // namespace

// Copies the values, so the caller's array need not outlive the list. Up to 16 values go inside
// the object; 17 take a separate block.
SDKChoiceBaseC* SDKNewLongList(int32_t count, const int32_t* values, int32_t defaultValue,
                               CBaseChoiceManager* holder) {
  if (count >= 0 && count <= InlineLongListC::kInline) {
    auto* list = new InlineLongListC(count, values, defaultValue);
    // Restrictions wait until the values are in place, and an empty list skips them, as
    // ApplyRestrictions would throw.
    if (count > 0 && holder) list->ApplyRestrictions(holder);
    return list;
  }
  SDKLongC* array = AllocateValues<SDKLongC>(count);
  for (int32_t i = 0; i < count; ++i) new (&array[i]) SDKLongC(values[i]);
  auto* list = new SDKChoiceListLongC(count, array, defaultValue, nullptr);
  // Ownership is set before the restrictions run, so that Replace frees this array when it puts in
  // the restricted one.
  list->SetFreeArray(true);
  if (count > 0 && holder) list->ApplyRestrictions(holder);
  return list;
}

SDKChoiceBaseC* SDKNewRatList(int32_t count, const SDKRatC* values, const SDKRatC& defaultValue,
                              CBaseChoiceManager* holder) {
  SDKRatC* array = AllocateValues<SDKRatC>(count);
  for (int32_t i = 0; i < count; ++i) new (&array[i]) SDKRatC(values[i]);
  auto* list = new SDKChoiceListRatC(count, array, defaultValue.num, defaultValue.den, nullptr);
  // As for whole numbers, the list must own the block before restrictions can replace it.
  list->SetFreeArray(true);
  if (count > 0 && holder) list->ApplyRestrictions(holder);
  return list;
}

SDKChoiceBaseC* SDKNewAsciiList(int32_t count, const SDKAsciiChoiceItemC* items, const SDKAsciiChoiceItemC& defaultItem,
                                CBaseChoiceManager* holder) {
  // The items hold texts of their own: an array made with new[].
  auto* array = new SDKAsciiChoiceItemC[static_cast<size_t>(count > 0 ? count : 1)];
  for (int32_t i = 0; i < count; ++i) array[i] = items[i];
  SDKChoiceListAsciiC* list = nullptr;
  // Until the list exists and is told to delete the array, nothing else owns it, so a throwing
  // constructor must not leave it behind.
  try {
    list = new SDKChoiceListAsciiC(count, array, defaultItem, nullptr);
  } catch (...) {
    delete[] array;
    throw;
  }
  list->SetDeleteArray(true);
  if (count > 0 && holder) list->ApplyRestrictions(holder);
  return list;
}

namespace {

// A text list over a table it shares with the table's owner.
class SharedAsciiListC : public SDKChoiceListAsciiC {
 public:
  // The base is initialised before m_Table, so table.get() is read while the parameter still holds
  // the table. The member then keeps the items alive as long as the list, even after restrictions
  // have copied the survivors.
  SharedAsciiListC(std::shared_ptr<const SDKAsciiChoiceItemC[]> table, int32_t count,
                   const SDKAsciiChoiceItemC& defaultItem)
      : SDKChoiceListAsciiC(count, table.get(), defaultItem, nullptr), m_Table(std::move(table)) {}
  // The shared table is never freed by the set.
  void SetDeleteArray(bool on) override {
    // While the list still reads the shared table the request is ignored; after Replace the array
    // is the list's own and the flag counts.
    if (m_pValues != m_Table.get()) SDKChoiceListAsciiC::SetDeleteArray(on);
  }
  void SetFreeArray(bool on) override {
    if (m_pValues != m_Table.get()) SDKChoiceListAsciiC::SetFreeArray(on);
  }

 private:
  std::shared_ptr<const SDKAsciiChoiceItemC[]> m_Table;
};

}  // namespace

SDKChoiceBaseC* SDKNewSharedAsciiList(std::shared_ptr<const SDKAsciiChoiceItemC[]> table, int32_t count,
                                      const SDKAsciiChoiceItemC& defaultItem, CBaseChoiceManager* holder) {
  // Without a table there is nothing to read, so whatever count was given becomes an empty list.
  if (!table) count = 0;
  auto* list = new SharedAsciiListC(std::move(table), count, defaultItem);
  if (count > 0 && holder) {
    // Deleting the list on a failure also gives back its reference to the table.
    try {
      list->ApplyRestrictions(holder);
    } catch (...) {
      delete list;
      throw;
    }
  }
  return list;
}

SDKChoiceListAsciiC::SDKChoiceListAsciiC(int32_t count, const SDKAsciiChoiceItemC* items,
                                         const SDKAsciiChoiceItemC& defaultItem, CBaseChoiceManager* holder)
    : SDKChoiceListC(count, items), m_DefaultItem(defaultItem), m_pDefaultText(m_DefaultItem.GetText()) {
  // By now m_pDefaultText points into m_DefaultItem, which works only while m_DefaultItem is
  // declared before it, since members are initialised in that order.
  ApplyRestrictions(holder);
}

int32_t SDKChoiceListAsciiC::GetAsciiLen(int32_t position) {
  return static_cast<int32_t>(std::strlen(m_pValues[Index(position)].GetText()));
}

// Returns the number of the first item with exactly this text, case included, and its second
// number on request. A text not found gives 0 for both, which a caller cannot tell from an item
// whose numbers are 0.
int32_t SDKChoiceListAsciiC::FindAscii(const char* text, intptr_t* second) {
  if (!text) text = "";
  for (int32_t i = 0; i < m_iCount; ++i) {
    if (std::strcmp(m_pValues[i].GetText(), text) != 0) continue;
    if (second) *second = m_pValues[i].GetValue2();
    return m_pValues[i].GetValue();
  }
  if (second) *second = 0;
  return 0;
}

int32_t SDKChoiceListAsciiC::GetLengthDefault() { return static_cast<int32_t>(std::strlen(m_pDefaultText)) + 1; }

// Gathers pointers to the survivors first, so that the new array can be made to their exact number
// and each item's text is copied once.
void SDKChoiceListAsciiC::ApplyRestrictions(CBaseChoiceManager* base) {
  auto* holder = dynamic_cast<SDKAsciiRestrictionsC*>(base);
  if (!holder) return;
  if (m_iCount <= 0) NothingToRestrict();
  std::vector<const SDKAsciiChoiceItemC*> survivors;
  bool defaultKept = false;
  for (int32_t i = 0; i < m_iCount; ++i) {
    const SDKAsciiChoiceItemC& item = m_pValues[i];
    if (!Survives(*holder, item)) continue;
    survivors.push_back(&item);
    if (std::strcmp(item.GetText(), m_pDefaultText) == 0) defaultKept = true;
  }
  if (survivors.empty()) survivors.push_back(&m_pValues[m_iCount / 2]);
  auto* kept = new SDKAsciiChoiceItemC[survivors.size()];
  for (size_t i = 0; i < survivors.size(); ++i) kept[i] = *survivors[i];
  if (!defaultKept) {
    // The default becomes a copy of the first kept item, and the text pointer is taken again
    // because the assignment may have changed where the text is held.
    m_DefaultItem = kept[0];
    m_pDefaultText = m_DefaultItem.GetText();
  }
  // The survivors pointed into the old array, so it may go only now that they are copied. False
  // marks the new one for delete[], matching its new[].
  Replace(kept, static_cast<int32_t>(survivors.size()), false);
}

int32_t SDKChoiceOneAsciiC::GetLengthDefault() {
  // A null text counts as length 1, the terminating zero alone.
  return static_cast<int32_t>(std::strlen(m_pText ? m_pText : "")) + 1;
}

// --- Range --------------------------------------------------------------
SDKChoiceRangeC::SDKChoiceRangeC(int32_t minNum, int32_t minDen, int32_t maxNum, int32_t maxDen, int32_t stepNum,
                                 int32_t stepDen, int32_t defNum, int32_t defDen, int32_t defaultLength,
                                 CBaseChoiceManager* holder)
    : m_Min(SDKRatC::Raw(minNum, minDen)),
      m_Max(SDKRatC::Raw(maxNum, maxDen)),
      m_Step(SDKRatC::Raw(stepNum, stepDen)),
      m_Default(SDKRatC::Raw(defNum, defDen)),
      m_iDefaultLength(defaultLength) {
  ApplyRestrictions(holder);
}

SDKChoiceRangeC::~SDKChoiceRangeC() { delete m_pList; }

// Both ends count: 100 to 1200 in steps of 100 gives 1100 / 100 + 1 = 12 values. Without a step
// the range is treated as 1200 equal parts, hence 1201 values.
int32_t SDKChoiceRangeC::RangeCount() const {
  if (m_Step.num == 0) return 1201;
  return SDKRatC::Divide(m_Max - m_Min, m_Step).AsLong() + 1;
}

// Computes a value without storing any. For 100 to 1200 in steps of 100, the last position becomes
// 11 and gives 11 * 100 + 100 = 1200. Plain positions are not checked against the count.
SDKRatC SDKChoiceRangeC::RangeValue(int32_t position) const {
  switch (SDKChoicePosition(position)) {
    case -3:
      return m_Step;
    case -2:
      position = RangeCount() - 1;
      break;
    case -1:
      position = 0;
      break;
    default:
      break;
  }
  if (m_Step.num != 0) {
    // Whole numbers avoid the rational arithmetic. The sum is made unsigned because it may wrap,
    // where signed overflow would be undefined.
    if (m_Step.den == 1 && m_Min.den == 1)
      return SDKRatC::Raw(static_cast<int32_t>(static_cast<uint32_t>(position) * static_cast<uint32_t>(m_Step.num) +
                                               static_cast<uint32_t>(m_Min.num)),
                          1);
    // The product is formed in 64 bits, since position times numerator may not fit in 32.
    return m_Min + SDKRatC::Wide(static_cast<int64_t>(position) * m_Step.num, m_Step.den);
  }
  // Without a step, position 600 of a range from 0 to 8.5 gives 8.5 * 600 / 1200 = 4.25.
  return m_Min + (m_Max - m_Min) * SDKRatC(position, 1200);
}

// Once restrictions have built m_pList, it answers in place of the range, and the flags change
// with it: callers then see a list of values, not a range.
int32_t SDKChoiceRangeC::GetCount() { return m_pList ? m_pList->GetCount() : RangeCount(); }
uint32_t SDKChoiceRangeC::GetFlags() { return m_pList ? m_pList->GetFlags() : SDK_CHOICE_RANGE; }
SDKRatC SDKChoiceRangeC::GetRational(int32_t position) {
  return m_pList ? m_pList->GetRational(position) : RangeValue(position);
}
SDKRatC SDKChoiceRangeC::GetRationalDefault(int32_t element) {
  return m_pList ? m_pList->GetRationalDefault(element) : m_Default;
}
int32_t SDKChoiceRangeC::GetLengthDefault() { return m_pList ? m_pList->GetLengthDefault() : m_iDefaultLength; }

// Walks through the values of the range and keeps the survivors as a list. A second call starts
// again from the full range, not from the earlier list, but m_Default keeps what the earlier call
// made of it.
void SDKChoiceRangeC::ApplyRestrictions(CBaseChoiceManager* base) {
  auto* holder = dynamic_cast<SDKRatRestrictionsC*>(base);
  if (!holder) return;
  const int32_t count = RangeCount();
  // A range of 64000 values or more stays unrestricted rather than being written out as a list.
  if (count > 63999) return;
  const bool anyIncluded = holder->HasIncluded();
  const CNodeList<SDKRatC>* excluded = holder->GetExcluded();
  // The common cases of no or one excluded value are settled here, so the loop can do without a
  // search of the excluded list for each value.
  const bool oneExcluded = excluded->GetCount() == 1;
  const bool noneExcluded = excluded->GetCount() == 0;
  const bool whole = m_Step.num != 0 && m_Step.den == 1 && m_Min.den == 1;
  // Here k is always a plain index, so whole numbers skip the test for symbolic positions that
  // RangeValue makes.
  auto candidate = [&](int32_t k) {
    if (whole)
      return SDKRatC::Raw(static_cast<int32_t>(static_cast<uint32_t>(m_Min.num) +
                                               static_cast<uint32_t>(k) * static_cast<uint32_t>(m_Step.num)),
                          1);
    return RangeValue(k);
  };
  std::vector<SDKRatC> kept;
  bool defaultKept = false;
  for (int32_t k = 0; k < count; ++k) {
    const SDKRatC v = candidate(k);
    if (anyIncluded && !holder->IsIncluded(v)) continue;
    if (oneExcluded) {
      if (v.Same(excluded->GetHead()->value)) continue;
    } else if (!noneExcluded && holder->IsExcluded(v)) {
      continue;
    }
    kept.push_back(v);
    if (v.Same(m_Default)) defaultKept = true;
  }
  // For the 12 values from 100 to 1200, the fallback is index 6, the value 700.
  if (kept.empty()) kept.push_back(candidate(count / 2));
  if (!defaultKept) m_Default = kept[0];
  SDKRatC* values = AllocateValues<SDKRatC>(static_cast<int32_t>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) new (&values[i]) SDKRatC(kept[i]);
  delete m_pList;
  // The pointer is cleared between delete and new, so that a failing new leaves no pointer to the
  // deleted list.
  m_pList = nullptr;
  m_pList = new SDKChoiceListRatC(static_cast<int32_t>(kept.size()), values, m_Default.num, m_Default.den, nullptr);
  m_pList->SetFreeArray(true);
}
