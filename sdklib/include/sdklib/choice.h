// Choice sets: the values a tag accepts. A tag builds a new set on every
// GetChoice; the caller owns it and deletes it after use.
//
// Kinds: any value (flags 0x80000), a list or a single value (0x40000), a
// range with a step (0x20000; a range that restrictions narrowed answers
// through an inner list, with the list's flags). Positions: 0xffff (or -1)
// is the first choice, 0xfffe (or -2) the last, 0xfffd (or -3) the step of
// a range. Lists answer -4501 for a position past their last choice.
#pragma once

#include <cstdint>
#include <memory>

#include "sdklib/restrict.h"
#include "sdklib/tagvalues.h"

class SDKTagBaseC;

inline constexpr uint32_t SDK_CHOICE_ANY = 0x80000;
inline constexpr uint32_t SDK_CHOICE_LIST = 0x40000;
inline constexpr uint32_t SDK_CHOICE_RANGE = 0x20000;

inline constexpr int32_t SDK_POS_FIRST = 0xffff;
inline constexpr int32_t SDK_POS_LAST = 0xfffe;
inline constexpr int32_t SDK_POS_STEP = 0xfffd;

// The position codes in one form: -1 first, -2 last, -3 step; any other
// value is a plain position.
int32_t SDKChoicePosition(int32_t position);

class SDKChoiceBaseC {
 public:
  virtual ~SDKChoiceBaseC() = default;
  virtual int32_t GetCount() = 0;
  virtual uint32_t GetFlags() = 0;
  virtual const char* GetAscii(int32_t position);
  virtual int32_t GetAsciiLen(int32_t position);
  virtual int32_t GetLong(int32_t position);
  virtual SDKRatC GetRational(int32_t position);
  virtual const char* GetAsciiDefault();
  virtual int32_t GetLongDefault(int32_t element);
  virtual SDKRatC GetRationalDefault(int32_t element);
  virtual int32_t GetLengthDefault() { return 1; }
  // The value of the item with that text; its second value into second.
  virtual int32_t FindAscii(const char* text, intptr_t* second);
  virtual void ApplyRestrictions(CBaseChoiceManager* holder) = 0;
  virtual bool IsRange() { return false; }
  virtual void SetDeleteArray(bool on) { m_bDeleteArray = on; }
  virtual void SetFreeArray(bool on) { m_bFreeArray = on; }
  // The text choice item at a position (text lists only).
  virtual const SDKAsciiChoiceItemC* GetItem(int32_t position);

 protected:
  bool m_bDeleteArray = false;
  bool m_bFreeArray = false;
};

// The owner of a choice set that GetChoice handed out: one pointer; it
// deletes the set through its virtual destructor (nothing when null).
using ChoiceSetOwner = std::unique_ptr<SDKChoiceBaseC>;

// --- Any value ----------------------------------------------------------
template <class T>
class SDKChoiceAnyC : public SDKChoiceBaseC {
 public:
  SDKChoiceAnyC(SDKTagBaseC* tag, int32_t defaultLength) : m_pTag(tag), m_iDefaultLength(defaultLength) {}
  int32_t GetCount() override { return 1; }
  uint32_t GetFlags() override { return SDK_CHOICE_ANY; }
  const char* GetAscii(int32_t position) override;
  int32_t GetAsciiLen(int32_t position) override;
  int32_t GetLong(int32_t position) override;
  SDKRatC GetRational(int32_t position) override;
  const char* GetAsciiDefault() override;
  int32_t GetLongDefault(int32_t element) override;
  SDKRatC GetRationalDefault(int32_t element) override;
  int32_t GetLengthDefault() override { return m_iDefaultLength; }
  void ApplyRestrictions(CBaseChoiceManager*) override {}

 protected:
  SDKTagBaseC* m_pTag;
  int32_t m_iDefaultLength;
};

class SDKChoiceAnyLongC : public SDKChoiceAnyC<SDKLongC> {
 public:
  SDKChoiceAnyLongC(SDKTagBaseC* tag, int32_t defaultValue, int32_t defaultLength)
      : SDKChoiceAnyC(tag, defaultLength), m_lDefault(defaultValue) {}
  int32_t GetLong(int32_t position) override;
  int32_t GetLongDefault(int32_t) override { return m_lDefault; }

 private:
  int32_t m_lDefault;
};

class SDKChoiceAnyRatC : public SDKChoiceAnyC<SDKRatC> {
 public:
  SDKChoiceAnyRatC(SDKTagBaseC* tag, int32_t num, int32_t den, int32_t defaultLength)
      : SDKChoiceAnyC(tag, defaultLength), m_Default(SDKRatC::Raw(num, den)) {}
  SDKRatC GetRational(int32_t position) override;
  SDKRatC GetRationalDefault(int32_t) override { return m_Default; }

 private:
  SDKRatC m_Default;
};

class SDKChoiceAnyAsciiC : public SDKChoiceAnyC<SDKAsciiC> {
 public:
  SDKChoiceAnyAsciiC(SDKTagBaseC* tag, const char* defaultText, int32_t defaultLength)
      : SDKChoiceAnyC(tag, defaultLength), m_Default(defaultText, defaultLength, 0) {}
  const char* GetAscii(int32_t position) override;
  int32_t GetAsciiLen(int32_t position) override;
  const char* GetAsciiDefault() override { return m_Default.GetText(); }

 private:
  SDKAsciiChoiceItemC m_Default;
};

// --- Lists --------------------------------------------------------------
// A list does not own the array it is built with (usually a constant table);
// the free-array switch makes it free the array with free(), the delete-array
// switch with delete[]. A list rebuilt by restrictions owns its new array.
template <class T>
class SDKChoiceListC : public SDKChoiceBaseC {
 public:
  SDKChoiceListC(int32_t count, const T* values) : m_iCount(count), m_pValues(values) {}
  ~SDKChoiceListC() override { Release(); }
  SDKChoiceListC(const SDKChoiceListC&) = delete;
  SDKChoiceListC& operator=(const SDKChoiceListC&) = delete;
  int32_t GetCount() override { return m_iCount; }
  uint32_t GetFlags() override { return SDK_CHOICE_LIST; }

 protected:
  // The index of a position, -4501 for the step code and for positions past
  // the last value.
  int32_t Index(int32_t position) const;
  void Release();
  // Takes over a rebuilt array (allocated as the switch given says).
  void Replace(const T* values, int32_t count, bool freeArray);

  int32_t m_iCount;
  const T* m_pValues;
};

class SDKChoiceListLongC : public SDKChoiceListC<SDKLongC> {
 public:
  SDKChoiceListLongC(int32_t count, const SDKLongC* values, int32_t defaultValue, CBaseChoiceManager* holder);
  SDKChoiceListLongC(int32_t count, const int32_t* values, int32_t defaultValue, CBaseChoiceManager* holder)
      : SDKChoiceListLongC(count, reinterpret_cast<const SDKLongC*>(values), defaultValue, holder) {}
  int32_t GetLong(int32_t position) override { return m_pValues[Index(position)]; }
  int32_t GetLongDefault(int32_t) override { return m_lDefault; }
  void ApplyRestrictions(CBaseChoiceManager* holder) override;

 private:
  int32_t m_lDefault;
};
static_assert(sizeof(SDKLongC) == sizeof(int32_t));

class SDKChoiceListRatC : public SDKChoiceListC<SDKRatC> {
 public:
  SDKChoiceListRatC(int32_t count, const SDKRatC* values, int32_t num, int32_t den, CBaseChoiceManager* holder);
  SDKRatC GetRational(int32_t position) override { return m_pValues[Index(position)]; }
  SDKRatC GetRationalDefault(int32_t) override { return m_Default; }
  void ApplyRestrictions(CBaseChoiceManager* holder) override;

 private:
  SDKRatC m_Default;
};

class SDKChoiceListAsciiC : public SDKChoiceListC<SDKAsciiChoiceItemC> {
 public:
  SDKChoiceListAsciiC(int32_t count, const SDKAsciiChoiceItemC* items, const SDKAsciiChoiceItemC& defaultItem,
                      CBaseChoiceManager* holder);
  const char* GetAscii(int32_t position) override { return m_pValues[Index(position)].GetText(); }
  int32_t GetAsciiLen(int32_t position) override;
  const SDKAsciiChoiceItemC* GetItem(int32_t position) override { return &m_pValues[Index(position)]; }
  int32_t FindAscii(const char* text, intptr_t* second) override;
  const char* GetAsciiDefault() override { return m_pDefaultText; }
  int32_t GetLengthDefault() override;
  void ApplyRestrictions(CBaseChoiceManager* holder) override;

 private:
  SDKAsciiChoiceItemC m_DefaultItem;
  const char* m_pDefaultText;
};

// --- Single values ------------------------------------------------------
class SDKChoiceOneLongC : public SDKChoiceBaseC {
 public:
  explicit SDKChoiceOneLongC(int32_t value) : m_lValue(value) {}
  int32_t GetCount() override { return 1; }
  uint32_t GetFlags() override { return SDK_CHOICE_LIST; }
  int32_t GetLong(int32_t) override { return m_lValue; }
  int32_t GetLongDefault(int32_t) override { return m_lValue; }
  void ApplyRestrictions(CBaseChoiceManager*) override {}

 private:
  int32_t m_lValue;
};

// Lists over arrays of their own: the values (or items) are copied, so a
// set keeps them whatever becomes of the caller's table, and two sets never
// share an array. The holder's restrictions are applied to a list that is
// not empty; an empty list keeps its default.
SDKChoiceBaseC* SDKNewLongList(int32_t count, const int32_t* values, int32_t defaultValue,
                               CBaseChoiceManager* holder);
SDKChoiceBaseC* SDKNewRatList(int32_t count, const SDKRatC* values, const SDKRatC& defaultValue,
                              CBaseChoiceManager* holder);
SDKChoiceBaseC* SDKNewAsciiList(int32_t count, const SDKAsciiChoiceItemC* items, const SDKAsciiChoiceItemC& defaultItem,
                                CBaseChoiceManager* holder);
// A text list over the first count items of a table that the set shares
// with the table's owner instead of copying it: the set keeps the table as
// it was whatever becomes of the owner's, provided the owner replaces a
// table it has shared and never changes one. (Restrictions are applied as
// to any list, into an array of the set's own.)
SDKChoiceBaseC* SDKNewSharedAsciiList(std::shared_ptr<const SDKAsciiChoiceItemC[]> table, int32_t count,
                                      const SDKAsciiChoiceItemC& defaultItem, CBaseChoiceManager* holder);

class SDKChoiceOneRatC : public SDKChoiceBaseC {
 public:
  SDKChoiceOneRatC(int32_t num, int32_t den) : m_Value(SDKRatC::Raw(num, den)) {}
  int32_t GetCount() override { return 1; }
  uint32_t GetFlags() override { return SDK_CHOICE_LIST; }
  SDKRatC GetRational(int32_t) override { return m_Value; }
  SDKRatC GetRationalDefault(int32_t) override { return m_Value; }
  void ApplyRestrictions(CBaseChoiceManager*) override {}

 private:
  SDKRatC m_Value;
};

// The text is not copied: the caller keeps it alive while the set lives.
class SDKChoiceOneAsciiC : public SDKChoiceBaseC {
 public:
  explicit SDKChoiceOneAsciiC(const char* text) : m_pText(text) {}
  int32_t GetCount() override { return 1; }
  uint32_t GetFlags() override { return SDK_CHOICE_LIST; }
  const char* GetAscii(int32_t) override { return m_pText ? m_pText : ""; }
  const char* GetAsciiDefault() override { return m_pText ? m_pText : ""; }
  int32_t GetLengthDefault() override;
  void ApplyRestrictions(CBaseChoiceManager*) override {}

 private:
  const char* m_pText;
};

// --- Range --------------------------------------------------------------
// Values are rationals; long tags use whole values. A step of 0 makes a
// continuous range of 1201 positions.
class SDKChoiceRangeC : public SDKChoiceBaseC {
 public:
  SDKChoiceRangeC(int32_t minNum, int32_t minDen, int32_t maxNum, int32_t maxDen, int32_t stepNum, int32_t stepDen,
                  int32_t defNum, int32_t defDen, int32_t defaultLength, CBaseChoiceManager* holder);
  ~SDKChoiceRangeC() override;
  SDKChoiceRangeC(const SDKChoiceRangeC&) = delete;
  SDKChoiceRangeC& operator=(const SDKChoiceRangeC&) = delete;

  int32_t GetCount() override;
  uint32_t GetFlags() override;
  int32_t GetLong(int32_t position) override { return GetRational(position).AsLong(); }
  SDKRatC GetRational(int32_t position) override;
  int32_t GetLongDefault(int32_t element) override { return GetRationalDefault(element).AsLong(); }
  SDKRatC GetRationalDefault(int32_t element) override;
  int32_t GetLengthDefault() override;
  void ApplyRestrictions(CBaseChoiceManager* holder) override;
  bool IsRange() override { return true; }

 private:
  int32_t RangeCount() const;
  SDKRatC RangeValue(int32_t position) const;

  SDKRatC m_Min, m_Max, m_Step, m_Default;
  int32_t m_iDefaultLength;
  SDKChoiceListRatC* m_pList = nullptr;
};
