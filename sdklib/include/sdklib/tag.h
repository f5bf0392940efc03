// Tags: the settings of a driver. A tag has a 16-bit number (0 until the
// start message copies each tag's GetTagId into the tag table, and 0 for tags
// reached by name only) and a name, and holds a value cell of one or more
// elements for every combination of its index tags (window, sub-window,
// side).
//
// SDKTagBaseC answers every operation with a fixed value and a trace line
// "bad; called ..."; SDKTagC<T> adds the value sets (the normal set, the
// scan-side copy that the driver thread reads while scanning, and a stack of
// saved copies for each); SDKTagLongC, SDKTagAsciiC and SDKTagRatC add the
// guarded reads and writes and the restriction lists. A concrete tag routes
// its public reads and writes to the guarded operations (SDKTagGateC below).
//
// Address tags. A long tag of this model is one signed 32-bit value, which
// cannot hold an address on a 64-bit system. The tags whose value is an
// address (the yield and preview callbacks, the parent window, the done
// callbacks, the overlay object, the private pipeline tags) are
// SDKTagAddressC: type 4 like every long tag, but each element is a
// pointer-sized SDKAddressC. The tag messages read and write it whole through
// the pointer-sized message parameter (VYX_TAG_GET_LONG then writes a
// pointer-sized value, so the caller passes a pointer-sized cell); GetLong
// answers the low 32 bits. Address tags are never written to settings files
// (IsSaved is false) and have no choices to bring a value into. Every other
// long tag keeps its 32-bit value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/restrict.h"
#include "sdklib/taghost.h"
#include "sdklib/tagvalues.h"
#include "win32/types.h"

class SDKDriverBaseC;
class SDKTagCellC;
#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

// Tag type codes.
inline constexpr int32_t SDK_TYPE_ASCII = 2;
inline constexpr int32_t SDK_TYPE_LONG = 4;
inline constexpr int32_t SDK_TYPE_RATIONAL = 5;
// The number of the standard tag "Window".
inline constexpr uint16_t SDK_TAG_WINDOW = 1690;

// One entry of a tag's index table: the index tag's number (or 0) and name.
// The table is constant data shared by every instance of a tag class; the
// index tags themselves are resolved per tag object (GetIndexTag), so that
// two driver objects never see each other's tags.
struct SDKIndexTagC {
  uint16_t id;
  const char* name;
};

// A tag belongs to a driver (m_pDriver, for the driver's own code) and asks
// its host (SDKTagHostC, the same object when the tag has a driver) what the
// tag model needs of it. A tag made with a host only has no driver.
class SDKTagBaseC {
 public:
  // With a driver, the driver is also the host (defined with the driver's
  // tag table, where the driver class is complete).
  explicit SDKTagBaseC(SDKDriverBaseC* driver = nullptr);
  explicit SDKTagBaseC(SDKTagHostC& host) : m_pHost(&host) {}
  virtual ~SDKTagBaseC();
  SDKTagBaseC(const SDKTagBaseC&) = delete;
  SDKTagBaseC& operator=(const SDKTagBaseC&) = delete;

  virtual void Initialize();
  virtual void SnapshotValues() {}
  virtual void ReleaseSnapshot() {}
  virtual int32_t GetType();
  virtual uint16_t GetTagId() { return 0; }
  virtual uint32_t GetHelpId() { return GetTagId(); }
  virtual bool IsSaved() { return GetTagId() != 0; }
  virtual bool IsSticky() { return true; }
  virtual bool IsApplicable() { return true; }
  virtual bool IsCacheable() { return false; }
  virtual bool IsVisible() { return true; }
  virtual bool IsBothWindows();
  virtual bool IsDisabled();
  virtual SDKChoiceBaseC* GetChoice();
  virtual SDKChoiceBaseC* GetDisabledChoice();
  // GetChoice of a tag known to apply (or while the rules are bypassed): for
  // the checked reads, which have just asked IsApplicable, so that a tag
  // whose rule reads other tags does not run it twice a read.
  virtual SDKChoiceBaseC* GetApplicableChoice() { return GetChoice(); }
  virtual int32_t GetLong(int32_t element);
  virtual void SetLong(int32_t element, int32_t value);
  virtual int32_t GetLongCheck(int32_t element, bool driver);
  virtual void SetLongCheck(int32_t element, int32_t value);
  virtual int32_t GetDisabledLong() { return 0; }
  virtual int32_t GetLongDefault(int32_t element);
  virtual void UserSetLong(int32_t element, int32_t value) { SetLong(element, value); }
  virtual int32_t UserGetLong(int32_t element) { return GetLong(element); }
  virtual int32_t DriverGetLong(int32_t element);
  virtual const char* GetAscii();
  virtual void SetAscii(const char* text);
  virtual const char* GetAsciiCheck(bool driver);
  virtual void SetAsciiCheck(const char* text);
  virtual const char* GetDisabledAscii() { return "bad; called SDKTagBaseC::GetDisabledAscii"; }
  virtual char* GetAsciiDefault(int32_t length, char* buffer);
  virtual void UserSetAscii(const char* text);
  virtual const char* UserGetAscii();
  virtual const char* DriverGetAscii();
  virtual SDKRatC GetRational(int32_t element);
  virtual void SetRational(int32_t element, int32_t num, int32_t den);
  virtual SDKRatC GetRationalCheck(int32_t element, bool driver);
  virtual void SetRationalCheck(int32_t element, int32_t num, int32_t den);
  virtual SDKRatC GetDisabledRational() { return SDKRatC(); }
  virtual SDKRatC GetRationalDefault(int32_t element);
  virtual void UserSetRational(int32_t element, int32_t num, int32_t den);
  virtual SDKRatC UserGetRational(int32_t element);
  virtual SDKRatC DriverGetRational(int32_t element);
  virtual void SetDefaultOne();
  virtual void SetDefault();
  virtual int32_t GetLengthDefault();
  virtual const char* GetName() { return "bad; from SDKTagBaseC\n"; }
  virtual const char* GetValueText(int32_t element, uint32_t mask);
  virtual const char* GetChoiceText(int32_t position, uint32_t mask);
  virtual void SetValueText(const char* text, uint32_t mask) { SetValueTextAt(0, text, mask); }
  virtual void SetValueTextAt(int32_t element, const char* text, uint32_t mask);
  virtual uint32_t GetTwainInfo() { return 0; }
  virtual void SaveValue();
  virtual void RestoreValue();
  virtual void FlushValue();
  virtual int32_t GetLength();
  virtual void SetLength(int32_t count);
  virtual const SDKIndexTagC* GetIndexTags(int32_t& count) {
    count = 0;
    return nullptr;
  }
  virtual int32_t GetVersionIndex();
  virtual uint32_t GetTextColor() { return 0xff010101; }
  virtual uint32_t GetBackColor() { return 0xff010101; }
  virtual int32_t GetLinkedItem(int32_t) { return 0; }
  virtual void UpdateDialog(HWND) {}
  virtual bool AllowRefresh() { return true; }
  // Address tags: the whole pointer-sized value (other tags: their long,
  // sign-extended).
  virtual bool IsAddress() { return false; }
  virtual intptr_t GetAddress(int32_t element) { return GetLong(element); }
  virtual void SetAddress(int32_t element, intptr_t value) { SetLong(element, static_cast<int32_t>(value)); }

  SDKDriverBaseC* GetDriver() const { return m_pDriver; }
  // Sets the driver and, with it, the host.
  void SetDriver(SDKDriverBaseC* driver);
  SDKTagHostC* GetHost() const { return m_pHost; }
  void SetLongAllElements(int32_t value);
  void SetRationalAllElements(int32_t num, int32_t den);
  // A tag set from a plain value, through the public (gated) setters: a long
  // or a rational into every element of the current value cell, a text into
  // the cell. Derived classes bring these in with a using-declaration.
  SDKTagBaseC& operator=(int32_t value) {
    SetLongAllElements(value);
    return *this;
  }
  SDKTagBaseC& operator=(SDKRatC value) {
    SetRationalAllElements(value.num, value.den);
    return *this;
  }
  SDKTagBaseC& operator=(const char* text) {
    SetAscii(text);
    return *this;
  }

  // The index records built by Initialize.
  int32_t GetIndexCount() const { return m_iIndexCount; }
  int32_t GetIndexMax() const { return m_iIndexMax; }
  SDKTagBaseC* GetIndexTag(int32_t i) const { return m_pIndex[i].tag; }
  int32_t GetIndexChoiceCount(int32_t i) const { return m_pIndex[i].count; }
  int32_t GetIndexFirst(int32_t i) const { return m_pIndex[i].first; }
  bool IsWindowIndexed() const { return m_bWindowIndexed != 0; }
  // The driver's SubWindow tag when this tag is indexed by "Window" without
  // a "SubWindow" right after it; null otherwise.
  SDKTagBaseC* GetSubWindowLink() const { return m_pSubWindowLink; }

  // The value cache of the guarded long read (SDKTagHostC::BeginValueCache).
  void EnableCache(bool on) {
    m_bCacheEnabled = on;
    m_bCacheValid = false;
  }
  // Tells the host that this tag's stored values may have changed, so that
  // no value cached before is served again. (While the calling thread puts
  // back a window it selected for a read, the report waits for the end of
  // the put-back and is made only if a value then differs: see
  // GetLongCheck.)
  void ValuesChanged();

 protected:
  struct IndexRecordC {
    int32_t range = 0;
    int32_t first = 0;
    int32_t count = 0;
    SDKTagBaseC* tag = nullptr;
  };
  // Resolves the index tags and sizes m_iIndexMax (the first steps of
  // Initialize).
  void BuildIndexRecords();
  // The host's "Window" tag, or null.
  SDKTagBaseC* WindowTag() const;
  // Whether the bypass flag of the host is set.
  bool Bypass() const;
  // Whether the calling thread is the host's driver thread.
  bool OnDriverThread() const;

  int32_t m_iIndexCount = 0;
  int32_t m_iIndexMax = 1;
  uint8_t m_bWindowIndexed = 0;
  SDKDriverBaseC* m_pDriver = nullptr;
  SDKTagHostC* m_pHost = nullptr;
  std::unique_ptr<IndexRecordC[]> m_pIndex;
  SDKTagBaseC* m_pSubWindowLink = nullptr;
  int32_t m_lCachedValue = 0;
  // The element the cached value is of.
  int32_t m_iCachedElement = 0;
  uint8_t m_bCacheValid = 0;
  uint8_t m_bCacheEnabled = 0;
  // The host's key when the cached value was read.
  uint32_t m_dwCachedKey = 0;
};

// Held while the answers of reads depend on what is being read around them
// (a driver's guard against a choice that reads itself, which answers a
// nested read otherwise than a plain one): while a thread holds one, its
// guarded long reads neither use nor fill the value cache.
class SDKTagContextC {
 public:
  SDKTagContextC();
  ~SDKTagContextC();
  SDKTagContextC(const SDKTagContextC&) = delete;
  SDKTagContextC& operator=(const SDKTagContextC&) = delete;
  static bool Active();
};

// Held by a thread around a run of reads between which nothing but the
// tags' values can change what a read answers (the scan thread forwarding a
// page's tags): while it is held, a guarded read of a long or rational
// element that was made before under the same hold answers again what it
// answered then, as long as the host's key shows no change since. A
// choice's nested reads are so made once for the run instead of once for
// every tag that asks. What is kept belongs to the thread that holds the
// scope. Reads under a tag context (SDKTagContextC), which may answer
// otherwise than plain ones, neither use nor fill it.
class SDKReadScopeC {
 public:
  SDKReadScopeC();
  ~SDKReadScopeC();
  SDKReadScopeC(const SDKReadScopeC&) = delete;
  SDKReadScopeC& operator=(const SDKReadScopeC&) = delete;
  // Whether the calling thread holds a scope.
  static bool Held();
};

// The text tag->GetAscii() answers, with the tag's choice set as its
// GetChoice makes it in `choice`. A checked read of a text tag builds that
// set to check the text against: it is handed over instead of built a
// second time (a page size's set, read with its text for the page's
// extent, reads a dozen tags). A read that checks nothing (a tag that does
// not apply, a tag with a read of its own) leaves the set to be built after
// the read.
const char* SDKGetAsciiWithChoice(SDKTagBaseC* tag, ChoiceSetOwner& choice);

// The value sets of a tag with elements of type T.
template <class T>
class SDKTagC : public SDKTagBaseC {
 public:
  using SDKTagBaseC::SDKTagBaseC;
  ~SDKTagC() override;

  struct CellC {
    std::vector<T> elements{T()};
  };
  using SetC = std::vector<CellC>;

  void Initialize() override;
  void SnapshotValues() override;
  void ReleaseSnapshot() override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
  int32_t GetLength() override;
  void SetLength(int32_t count) override;

 protected:
  // 1 (the scan side) on the driver thread while the driver scans and a
  // snapshot exists, else 0.
  int Side() const;
  CellC& CurrentCell();
  // An element of the current cell; -4501 for an element past the cell's
  // count.
  T& Element(int32_t element);

  std::unique_ptr<SetC> m_pVersions[2];
  std::vector<std::unique_ptr<SetC>> m_Saved[2];
};

class SDKTagLongC : public SDKTagC<SDKLongC> {
 public:
  using SDKTagC::SDKTagC;
  ~SDKTagLongC() override;
  int32_t GetType() override { return SDK_TYPE_LONG; }
  SDKChoiceBaseC* GetChoice() override;
  SDKChoiceBaseC* GetDisabledChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  int32_t GetLongCheck(int32_t element, bool driver) override;
  void SetLongCheck(int32_t element, int32_t value) override;
  int32_t GetDisabledLong() override { return GetDisabledValue(); }
  int32_t DriverGetLong(int32_t element) override { return GetLongCheck(element, true); }
  void SetDefaultOne() override;

  virtual int32_t GetDisabledValue() { return 0; }
  virtual void ExcludeChoice(int32_t value);
  virtual void RemoveExcludedChoice(int32_t value);
  virtual void ClearExcludedChoices();
  virtual void IncludeChoice(int32_t value);
  virtual void RemoveIncludedChoice(int32_t value);
  virtual void ClearIncludedChoices();

  int32_t GetValue() { return GetLong(0); }
  // The restriction holder to pass to a choice set (null while no
  // restriction was ever made).
  CBaseChoiceManager* Restrictions() const { return m_pRestrictions.get(); }
  // A cell for every element at one or two index values (with the driver),
  // or at every combination (without index values, without the driver).
  SDKTagCellC Cell();
  SDKTagCellC Cell(int32_t index1);
  SDKTagCellC Cell(int32_t index1, int32_t index2);

 protected:
  SDKRatRestrictionsC& Holder();
  std::unique_ptr<SDKRatRestrictionsC> m_pRestrictions;

 private:
  int32_t CheckedLong(int32_t element, bool driver);
};

class SDKTagRatC : public SDKTagC<SDKRatC> {
 public:
  using SDKTagC::SDKTagC;
  ~SDKTagRatC() override;
  int32_t GetType() override { return SDK_TYPE_RATIONAL; }
  SDKChoiceBaseC* GetChoice() override;
  SDKChoiceBaseC* GetDisabledChoice() override;
  void SetLong(int32_t element, int32_t value) override;
  void SetLongCheck(int32_t element, int32_t value) override;
  SDKRatC GetRational(int32_t element) override;
  void SetRational(int32_t element, int32_t num, int32_t den) override;
  SDKRatC GetRationalCheck(int32_t element, bool driver) override;
  void SetRationalCheck(int32_t element, int32_t num, int32_t den) override;
  SDKRatC GetDisabledRational() override { return GetDisabledValue(); }
  SDKRatC DriverGetRational(int32_t element) override { return GetRationalCheck(element, true); }
  void SetDefaultOne() override;

  virtual SDKRatC GetDisabledValue() { return SDKRatC(); }
  virtual void ExcludeChoice(const SDKRatC& value);
  virtual void RemoveExcludedChoice(const SDKRatC& value);
  virtual void ClearExcludedChoices();
  virtual void IncludeChoice(const SDKRatC& value);
  virtual void RemoveIncludedChoice(const SDKRatC& value);
  virtual void ClearIncludedChoices();

  SDKRatC GetValue() { return GetRational(0); }
  void CopyValue(SDKRatC& out) { out = GetRational(0); }
  int32_t GetLongValue() { return GetRational(0).AsLong(); }
  CBaseChoiceManager* Restrictions() const { return m_pRestrictions.get(); }
  SDKTagCellC Cell();
  SDKTagCellC Cell(int32_t index1);
  SDKTagCellC Cell(int32_t index1, int32_t index2);

 protected:
  SDKRatRestrictionsC& Holder();
  std::unique_ptr<SDKRatRestrictionsC> m_pRestrictions;

 private:
  SDKRatC CheckedRational(int32_t element, bool driver);
};

class SDKTagAsciiC : public SDKTagC<SDKAsciiC> {
 public:
  using SDKTagC::SDKTagC;
  ~SDKTagAsciiC() override;
  int32_t GetType() override { return SDK_TYPE_ASCII; }
  SDKChoiceBaseC* GetChoice() override;
  SDKChoiceBaseC* GetDisabledChoice() override;
  const char* GetAscii() override;
  void SetAscii(const char* text) override;
  const char* GetAsciiCheck(bool driver) override;
  void SetAsciiCheck(const char* text) override;
  const char* GetDisabledAscii() override { return GetDisabledValue(); }
  const char* DriverGetAscii() override { return GetAsciiCheck(true); }
  int32_t GetLength() override;
  void SetDefaultOne() override;

  virtual const char* GetDisabledValue() { return "bad; called SDKTagAsciiC::GetDisabledValue"; }
  virtual void ExcludeChoice(const char* value);
  virtual void RemoveExcludedChoice(const char* value);
  virtual void ClearExcludedChoices();
  virtual void IncludeChoice(const char* value);
  virtual void RemoveIncludedChoice(const char* value);
  virtual void ClearIncludedChoices();

  const char* GetValue() { return GetAscii(); }
  CBaseChoiceManager* Restrictions() const { return m_pRestrictions.get(); }

 protected:
  SDKAsciiRestrictionsC& Holder();
  std::unique_ptr<SDKAsciiRestrictionsC> m_pRestrictions;
};

// A tag whose value is an address (see the top of this file).
class SDKTagAddressC : public SDKTagC<SDKAddressC> {
 public:
  using SDKTagC::SDKTagC;
  int32_t GetType() override { return SDK_TYPE_LONG; }
  bool IsSaved() override { return false; }
  bool IsAddress() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
  SDKChoiceBaseC* GetDisabledChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  int32_t GetLongCheck(int32_t element, bool) override { return UserGetLong(element); }
  void SetLongCheck(int32_t element, int32_t value) override { UserSetLong(element, value); }
  int32_t DriverGetLong(int32_t element) override { return UserGetLong(element); }
  intptr_t GetAddress(int32_t element) override;
  void SetAddress(int32_t element, intptr_t value) override;
  void SetDefaultOne() override;
  const char* GetValueText(int32_t element, uint32_t mask) override;
  void SetValueTextAt(int32_t element, const char* text, uint32_t mask) override;
};

// The public reads and writes of a concrete tag: they pass the guarded
// operations, and the guarded operations reach the typed storage through the
// User operations. While the tag does not apply (and the bypass flag is
// clear) its choices are its disabled choice. The constructor registers the
// tag in its host's tag table.
template <class Base>
class SDKTagGateC : public Base {
 public:
  explicit SDKTagGateC(SDKDriverBaseC* driver) : Base(driver) { Register(); }
  explicit SDKTagGateC(SDKTagHostC& host) : Base(host) { Register(); }
  using SDKTagBaseC::operator=;

  int32_t GetLong(int32_t element) override { return this->GetLongCheck(element, false); }
  void SetLong(int32_t element, int32_t value) override { this->SetLongCheck(element, value); }
  const char* GetAscii() override { return this->GetAsciiCheck(false); }
  void SetAscii(const char* text) override { this->SetAsciiCheck(text); }
  SDKRatC GetRational(int32_t element) override { return this->GetRationalCheck(element, false); }
  void SetRational(int32_t element, int32_t num, int32_t den) override {
    this->SetRationalCheck(element, num, den);
  }
  int32_t UserGetLong(int32_t element) override { return Base::GetLong(element); }
  void UserSetLong(int32_t element, int32_t value) override { Base::SetLong(element, value); }
  const char* UserGetAscii() override { return Base::GetAscii(); }
  void UserSetAscii(const char* text) override { Base::SetAscii(text); }
  SDKRatC UserGetRational(int32_t element) override { return Base::GetRational(element); }
  void UserSetRational(int32_t element, int32_t num, int32_t den) override { Base::SetRational(element, num, den); }
  SDKChoiceBaseC* GetChoice() override {
    if (this->Bypass() || this->IsApplicable()) return OwnChoice();
    return this->GetDisabledChoice();
  }
  SDKChoiceBaseC* GetApplicableChoice() override { return OwnChoice(); }
  // The tag's own choice set (the typed tag's any-value set unless the
  // concrete tag overrides it).
  virtual SDKChoiceBaseC* OwnChoice() { return Base::GetChoice(); }

 private:
  void Register() {
    if (this->m_pHost) this->m_pHost->RegisterTag(this);
  }
};

// The value texts' measurement helpers. Units: 0 pixels, 1 inches,
// 2 centimetres, 3 points.
// A length of value inches as a text in the unit (1, 2 or 3; others throw
// -4501). The answer stays valid until the calling thread's next call.
const char* SDKFormatLength(const SDKRatC& value, int32_t unit);
// A length text in inches; a text without a unit suffix is in defaultUnit,
// pixels at the resolution resNum/resDen. A mixed number without its "/"
// throws -4501.
SDKRatC SDKParseLength(const char* text, int32_t defaultUnit, int32_t resNum, int32_t resDen);
