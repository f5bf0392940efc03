// Tags: the base answers, the value sets with their scan-side copy and saved
// copies, the typed tags' guarded reads and writes, defaults and
// restrictions.
#include "sdklib/tag.h"

#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/tagcell.h"
#include "sdklib/windowscope.h"
#include "kitshared.h"

// --- SDKTagBaseC ------------------------------------------------------------
SDKTagBaseC::~SDKTagBaseC() = default;

void SDKTagBaseC::Initialize() { SDKDebugTrace("bad; called SDKTagC Initialize\n"); }

int32_t SDKTagBaseC::GetType() {
  SDKDebugTrace("bad; called SDKTagC GetType\n");
  return SDK_TYPE_LONG;
}

SDKTagBaseC* SDKTagBaseC::WindowTag() const { return m_pHost ? m_pHost->GetWindowTag() : nullptr; }
bool SDKTagBaseC::Bypass() const { return m_pHost && m_pHost->GetBypassRules(); }

namespace {
thread_local int t_TagContexts = 0;

// The writes with which the driver thread selects window 1 for the read of
// a tag of both windows, and those with which it puts the selection back.
// The selection is back afterwards, so that the values cached before the
// read still hold: the writes report no change as they are made. The long
// tags they write are noted with their values before the first write, and
// once the selection is back a change is reported only for a tag whose
// value then differs (a window's setter may change more than the window:
// the side that follows it). A tag whose value before is not known (a
// write that reports only after it is made, a text or a rational, a tag
// with index tags, whose other cells a write may reach) reports its change
// at once.
class QuietWritesC {
 public:
  QuietWritesC() = default;
  QuietWritesC(const QuietWritesC&) = delete;
  QuietWritesC& operator=(const QuietWritesC&) = delete;
  ~QuietWritesC() { Finish(); }

  // Makes this the calling thread's quiet writes for the life of a Run.
  class RunC {
   public:
    explicit RunC(QuietWritesC& writes) : m_pPrevious(s_pCurrent) { s_pCurrent = &writes; }
    ~RunC() { s_pCurrent = m_pPrevious; }
    RunC(const RunC&) = delete;
    RunC& operator=(const RunC&) = delete;

   private:
    QuietWritesC* m_pPrevious;
  };

  // At the start of a guarded write of the tag: its value before, the
  // first time.
  static void Before(SDKTagBaseC* tag) {
    QuietWritesC* writes = s_pCurrent;
    if (!writes || writes->Find(tag)) return;
    // Reads made to note the value report their own writes at once.
    s_pCurrent = nullptr;
    NotedC noted{tag, {}, Known(tag)};
    if (noted.known) noted.known = Values(tag, noted.values);
    s_pCurrent = writes;
    writes->m_Noted.push_back(std::move(noted));
  }

  // From a tag's report of a change: true while the report waits.
  static bool Holds(SDKTagBaseC* tag) {
    const NotedC* noted = s_pCurrent ? s_pCurrent->Find(tag) : nullptr;
    return noted && noted->known;
  }

  // Reports the change of every noted tag if one of them now holds another
  // value than before.
  void Finish() {
    if (m_Noted.empty()) return;
    QuietWritesC* current = s_pCurrent;
    s_pCurrent = nullptr;
    bool changed = false;
    std::vector<int32_t> now;
    for (const NotedC& noted : m_Noted)
      if (noted.known && (!Values(noted.tag, now) || now != noted.values)) changed = true;
    if (changed)
      for (const NotedC& noted : m_Noted) noted.tag->ValuesChanged();
    m_Noted.clear();
    s_pCurrent = current;
  }

 private:
  struct NotedC {
    SDKTagBaseC* tag;
    std::vector<int32_t> values;
    bool known;
  };

  static bool Known(SDKTagBaseC* tag) {
    return tag->GetType() == SDK_TYPE_LONG && !tag->IsAddress() && tag->GetIndexCount() == 0;
  }
  // Every element of the tag's value; false when it cannot be read.
  static bool Values(SDKTagBaseC* tag, std::vector<int32_t>& values) {
    try {
      const int32_t count = tag->GetLength();
      values.resize(static_cast<size_t>(count > 0 ? count : 0));
      for (int32_t i = 0; i < count; ++i) values[static_cast<size_t>(i)] = tag->UserGetLong(i);
      return true;
    } catch (...) {
      return false;
    }
  }
  const NotedC* Find(SDKTagBaseC* tag) const {
    for (const NotedC& noted : m_Noted)
      if (noted.tag == tag) return &noted;
    return nullptr;
  }

  std::vector<NotedC> m_Noted;
  static thread_local QuietWritesC* s_pCurrent;
};

thread_local QuietWritesC* QuietWritesC::s_pCurrent = nullptr;

}  // namespace

SDKTagContextC::SDKTagContextC() { ++t_TagContexts; }
SDKTagContextC::~SDKTagContextC() { --t_TagContexts; }
bool SDKTagContextC::Active() { return t_TagContexts > 0; }

namespace {

// The reads kept under a thread's read scope: a small table of the guarded
// reads made, each under the scope's number (the outermost hold of a
// thread takes the next one, so that nothing kept under one hold is served
// under another and the table needs no clearing) and the host's key from
// before the read. A read whose place is taken is simply made again.
class ReadMemoC {
 public:
  enum KindC : uint8_t { kLong, kLongDriver, kRational, kRationalDriver };

  // A hold of the thread's scope: the outermost one starts a new scope.
  void Enter() {
    if (m_iDepth++ == 0) m_Scope = ++m_Scopes;
  }
  void Leave() {
    if (--m_iDepth == 0) m_Scope = 0;
  }
  bool Held() const { return m_iDepth > 0; }

  // The read under the scope: the kept answer of an earlier one of the same
  // tag, kind, element and key, else read() made and kept. T is int32_t or
  // SDKRatC.
  template <class T, class Read>
  T Answer(const SDKTagBaseC* tag, KindC kind, int32_t element, uint32_t key, Read read) {
    if (const SlotC* kept = Find(tag, kind, element); kept && kept->key == key) return Unpack<T>(kept->value);
    const T value = read();
    // Looked up again: the read may have kept others meanwhile.
    if (SlotC* place = Place(tag, kind, element)) {
      *place = SlotC{m_Scope, tag, key, element, kind, {}};
      Pack(value, place->value);
    }
    return value;
  }

 private:
  static constexpr size_t kSlots = 512, kProbes = 8;
  struct SlotC {
    uint64_t scope;
    const SDKTagBaseC* tag;
    uint32_t key;
    int32_t element;
    KindC kind;
    int32_t value[2];
  };
  static size_t Hash(const SDKTagBaseC* tag, KindC kind, int32_t element) {
    const uint64_t h = (reinterpret_cast<uintptr_t>(tag) >> 4) * 0x9E3779B97F4A7C15ull ^
                       (static_cast<uint64_t>(static_cast<uint32_t>(element)) << 2 | kind);
    return static_cast<size_t>(h ^ (h >> 29)) & (kSlots - 1);
  }
  static void Pack(int32_t value, int32_t* out) { out[0] = value; }
  static void Pack(const SDKRatC& value, int32_t* out) {
    out[0] = value.num;
    out[1] = value.den;
  }
  template <class T>
  static T Unpack(const int32_t* in) {
    if constexpr (std::is_same_v<T, SDKRatC>)
      return SDKRatC::Raw(in[0], in[1]);
    else
      return in[0];
  }
  // The slot of the read kept under this scope, or null.
  SlotC* Find(const SDKTagBaseC* tag, KindC kind, int32_t element) {
    size_t at = Hash(tag, kind, element);
    for (size_t probe = 0; probe < kProbes; ++probe, at = (at + 1) & (kSlots - 1)) {
      SlotC& slot = m_Slots[at];
      if (slot.scope == m_Scope && slot.tag == tag && slot.kind == kind && slot.element == element) return &slot;
    }
    return nullptr;
  }
  // Where to keep the read: its slot, else a free one near it, else null.
  SlotC* Place(const SDKTagBaseC* tag, KindC kind, int32_t element) {
    if (SlotC* slot = Find(tag, kind, element)) return slot;
    size_t at = Hash(tag, kind, element);
    for (size_t probe = 0; probe < kProbes; ++probe, at = (at + 1) & (kSlots - 1))
      if (m_Slots[at].scope != m_Scope) return &m_Slots[at];
    return nullptr;
  }

  int32_t m_iDepth = 0;
  uint64_t m_Scopes = 0;  // the holds so far
  uint64_t m_Scope = 0;   // the current hold's number, 0 while none
  SlotC m_Slots[kSlots] = {};
};

// Plain data that needs no destructor: a thread-local object with one
// would keep the module loaded after its last FreeLibrary.
static_assert(std::is_trivially_destructible_v<ReadMemoC>);
thread_local ReadMemoC t_ReadMemo;

// A guarded read: under the thread's scope (its own when it holds none), and
// kept there unless it has no host or runs under a tag context.
template <class T, class Read>
T ScopedRead(SDKTagHostC* host, const SDKTagBaseC* tag, ReadMemoC::KindC kind, int32_t element, Read read) {
  ReadMemoC& memo = t_ReadMemo;
  struct HoldC {
    explicit HoldC(ReadMemoC& m) : memo(m) { memo.Enter(); }
    ~HoldC() { memo.Leave(); }
    ReadMemoC& memo;
  } hold(memo);
  if (!host || SDKTagContextC::Active()) return read();
  return memo.Answer<T>(tag, kind, element, host->ValueGeneration(), read);
}

}  // namespace

SDKReadScopeC::SDKReadScopeC() { t_ReadMemo.Enter(); }
SDKReadScopeC::~SDKReadScopeC() { t_ReadMemo.Leave(); }
bool SDKReadScopeC::Held() { return t_ReadMemo.Held(); }

void SDKTagBaseC::ValuesChanged() {
  if (QuietWritesC::Holds(this)) return;
  if (m_pHost) m_pHost->ValuesChanged();
}
bool SDKTagBaseC::OnDriverThread() const { return m_pHost && m_pHost->IsDriverThread(); }

SDKTagBaseC* SDKTagHostC::GetTagByName(const char* name) {
  SDKTagBaseC* tag = FindTagByName(name);
  if (!tag) throw VYX_ERR_BADTAG;
  return tag;
}

bool SDKTagBaseC::IsBothWindows() {
  SDKTagBaseC* window = WindowTag();
  return m_bWindowIndexed && window && window->GetLong(0) == 0;
}

bool SDKTagBaseC::IsDisabled() {
  SDKTagBaseC* window = WindowTag();
  return !m_bWindowIndexed && window && window->GetLong(0) != 0;
}

SDKChoiceBaseC* SDKTagBaseC::GetChoice() {
  SDKDebugTrace("bad; called SDKTagC::GetChoice");
  return nullptr;
}

SDKChoiceBaseC* SDKTagBaseC::GetDisabledChoice() {
  SDKDebugTrace("bad; called SDKTagBAaseC::GetDisabledChoice\n");
  return nullptr;
}

int32_t SDKTagBaseC::GetLong(int32_t) {
  SDKDebugTrace("bad; called SDKTagC GetLong\n");
  return 1;
}
void SDKTagBaseC::SetLong(int32_t, int32_t) { SDKDebugTrace("bad; called SDKTagC SetLong\n"); }
int32_t SDKTagBaseC::GetLongCheck(int32_t, bool) {
  SDKDebugTrace("bad; called SDKTagC GetLongCheck\n");
  return 1;
}
void SDKTagBaseC::SetLongCheck(int32_t, int32_t) { SDKDebugTrace("bad; called SDKTagC SetLongCheck\n"); }
int32_t SDKTagBaseC::DriverGetLong(int32_t) {
  SDKDebugTrace("bad; called SDKTagBaseC::DriverGetLong");
  return 0;
}

namespace {

using sdkkit::Choice;
using sdkkit::ApplicableChoice;

}  // namespace

int32_t SDKTagBaseC::GetLongDefault(int32_t element) {
  return Choice(this)->GetLongDefault(static_cast<uint16_t>(element));
}

const char* SDKTagBaseC::GetAscii() {
  SDKDebugTrace("bad; called SDKTagBaseC GetAscii\n");
  return "bad";
}
void SDKTagBaseC::SetAscii(const char*) { SDKDebugTrace("bad; called SDKTagBase SetAscii\n"); }
const char* SDKTagBaseC::GetAsciiCheck(bool) {
  SDKDebugTrace("bad; called SDKTagBaseC GetAsciiCheck\n");
  return "bad";
}
void SDKTagBaseC::SetAsciiCheck(const char*) { SDKDebugTrace("bad; called SDKTagBase SetAsciiCheck\n"); }

char* SDKTagBaseC::GetAsciiDefault(int32_t length, char* buffer) {
  return SDKCopyString(buffer, Choice(this)->GetAsciiDefault(), length);
}

void SDKTagBaseC::UserSetAscii(const char*) { SDKDebugTrace("bad; called SKDTagBase::UserSetAscii\n"); }
const char* SDKTagBaseC::UserGetAscii() {
  SDKDebugTrace("bad; called SDKTagBaseC::UserGetAscii\n");
  return "bad";
}
const char* SDKTagBaseC::DriverGetAscii() {
  SDKDebugTrace("bad; called SDKTagBaseC::DriverGetAscii\n");
  return "bad";
}

SDKRatC SDKTagBaseC::GetRational(int32_t) {
  SDKDebugTrace("bad; called SDKTagC GetRational\n");
  return SDKRatC(1, 1);
}
void SDKTagBaseC::SetRational(int32_t, int32_t, int32_t) { SDKDebugTrace("bad; called SDKTagC SetRational\n"); }
SDKRatC SDKTagBaseC::GetRationalCheck(int32_t, bool) {
  SDKDebugTrace("bad; called SDKTagC GetRational\n");
  return SDKRatC(1, 1);
}
void SDKTagBaseC::SetRationalCheck(int32_t, int32_t, int32_t) {
  SDKDebugTrace("bad; called SDKTagC SetRational\n");
}
SDKRatC SDKTagBaseC::GetRationalDefault(int32_t element) {
  return Choice(this)->GetRationalDefault(static_cast<uint16_t>(element));
}
void SDKTagBaseC::UserSetRational(int32_t, int32_t, int32_t) {
  SDKDebugTrace("bad; called SKDTagBase::UserSetRational\n");
}
SDKRatC SDKTagBaseC::UserGetRational(int32_t) {
  SDKDebugTrace("bad; called SDKTagBaseC::UserGetRational\n");
  return SDKRatC();
}
SDKRatC SDKTagBaseC::DriverGetRational(int32_t) {
  SDKDebugTrace("bad; called SDKTagBaseC::DriverGetRational\n");
  return SDKRatC();
}

void SDKTagBaseC::SetDefaultOne() { SDKDebugTrace("bad; called SDKTagC SetDefaultOne\n"); }

void SDKTagBaseC::SetDefault() {
  SDKTagHostC* host = m_pHost;
  const bool bypass = host && host->GetBypassRules();
  if (host) host->SetBypassRules(true);
  try {
    SDKTagCellC(this, -1).Walk([this] { SetDefaultOne(); });
  } catch (int) {
    if (host) host->SetBypassRules(bypass);
    SDKDebugTrace("save failed");
    return;
  } catch (...) {
    if (host) host->SetBypassRules(bypass);
    throw;
  }
  if (host) host->SetBypassRules(bypass);
}

int32_t SDKTagBaseC::GetLengthDefault() { return Choice(this)->GetLengthDefault(); }

void SDKTagBaseC::SaveValue() { SDKDebugTrace("bad; called SDKTagBaseC\n"); }
void SDKTagBaseC::RestoreValue() { SDKDebugTrace("bad; called SDKTagBaseC\n"); }
void SDKTagBaseC::FlushValue() { SDKDebugTrace("bad; called SDKTagBaseC\n"); }

int32_t SDKTagBaseC::GetLength() {
  SDKDebugTrace("bad; called SDKTagC GetLength\n");
  return 1;
}
void SDKTagBaseC::SetLength(int32_t) { SDKDebugTrace("bad: called SDKTagC SetLength\n"); }

int32_t SDKTagBaseC::GetVersionIndex() {
  int32_t position = 0;
  for (int32_t i = m_iIndexCount - 1; i >= 0; --i) {
    const IndexRecordC& record = m_pIndex[i];
    position = position * record.range + (record.tag->GetLong(0) - record.first);
  }
  return position;
}

void SDKTagBaseC::SetLongAllElements(int32_t value) {
  const int32_t count = GetLength();
  for (int32_t i = 0; i < count; ++i) SetLong(i, value);
}

void SDKTagBaseC::SetRationalAllElements(int32_t num, int32_t den) {
  const int32_t count = GetLength();
  for (int32_t i = 0; i < count; ++i) SetRational(i, num, den);
}

void SDKTagBaseC::BuildIndexRecords() {
  int32_t count = 0;
  const SDKIndexTagC* table = GetIndexTags(count);
  if (!table || count < 0) count = 0;
  m_iIndexCount = 0;
  m_iIndexMax = 1;
  m_bWindowIndexed = 0;
  m_pSubWindowLink = nullptr;
  m_pIndex.reset(count ? new IndexRecordC[static_cast<size_t>(count)] : nullptr);
  for (int32_t i = 0; i < count; ++i) {
    IndexRecordC& record = m_pIndex[i];
    if (!m_pHost) throw VYX_ERR_BADTAG;
    record.tag = m_pHost->GetTagByName(table[i].name);
    ChoiceSetOwner choice = Choice(record.tag);
    record.first = choice->GetLong(SDK_POS_FIRST);
    record.count = choice->GetCount();
    const int32_t last = choice->GetLong(SDK_POS_LAST);
    record.range = last - record.first + 1;
    if (record.range < 1) record.range = 1;
    m_iIndexMax *= record.range;
    if (record.tag->GetTagId() == SDK_TAG_WINDOW) m_bWindowIndexed = 1;
    // The sub-window link: "Window" without a "SubWindow" right after it.
    if (strcasecmp(table[i].name, "Window") == 0 &&
        (i + 1 == count || strcasecmp(table[i + 1].name, "SubWindow") != 0))
      m_pSubWindowLink = m_pHost->FindTagByName("SubWindow");
    m_iIndexCount = i + 1;
  }
}

namespace {
// A tag's choices built under a read scope: the reads of the build answer
// alike while nothing is written.
ChoiceSetOwner BuiltChoice(SDKTagBaseC* tag) {
  SDKReadScopeC reads;
  return Choice(tag);
}
}  // namespace

// --- SDKTagC<T> ---------------------------------------------------------------
template <class T>
SDKTagC<T>::~SDKTagC() = default;

template <class T>
void SDKTagC<T>::Initialize() {
  BuildIndexRecords();
  m_pVersions[0] = std::make_unique<SetC>(static_cast<size_t>(m_iIndexMax));
  ValuesChanged();
  SDKDebugPrint(SDKDBG_DRIVER, "SDKTagC<T>::Initialize for %s setting m_pVersions(m_iIndexMax=%d)=0x%lx",
                GetName(), static_cast<int>(m_iIndexMax),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pVersions[0].get())));
}

template <class T>
void SDKTagC<T>::SnapshotValues() {
  if (m_pVersions[0]) m_pVersions[1] = std::make_unique<SetC>(*m_pVersions[0]);
  ValuesChanged();
}

template <class T>
void SDKTagC<T>::ReleaseSnapshot() {
  m_pVersions[1].reset();
  ValuesChanged();
}

template <class T>
int SDKTagC<T>::Side() const {
  // Only the driver's thread looks at the snapshot, which that thread itself
  // releases when the scan ends: any other thread answers the current values
  // without reading it.
  if (!m_pHost || !m_pHost->IsDriverThread()) return 0;
  return m_pVersions[1] && m_pHost->IsScanning() ? 1 : 0;
}

template <class T>
typename SDKTagC<T>::CellC& SDKTagC<T>::CurrentCell() {
  SetC* set = m_pVersions[Side()].get();
  // No value exists before Initialize.
  if (!set) throw VYX_ERR_SOFTWARE;
  const int32_t position = GetVersionIndex();
  // An index tag holding a value outside the range it had at Initialize
  // selects no cell.
  if (position < 0 || static_cast<size_t>(position) >= set->size()) throw VYX_ERR_PARAM;
  return (*set)[static_cast<size_t>(position)];
}

template <class T>
T& SDKTagC<T>::Element(int32_t element) {
  CellC& cell = CurrentCell();
  if (element < 0 || static_cast<size_t>(element) >= cell.elements.size()) throw VYX_ERR_PARAM;
  return cell.elements[static_cast<size_t>(element)];
}

template <class T>
void SDKTagC<T>::SaveValue() {
  const int side = Side();
  if (!m_pVersions[side]) throw VYX_ERR_SOFTWARE;
  m_Saved[side].push_back(std::make_unique<SetC>(*m_pVersions[side]));
}

template <class T>
void SDKTagC<T>::RestoreValue() {
  const int side = Side();
  if (m_Saved[side].empty()) throw VYX_ERR_PARAM;
  m_pVersions[side] = std::move(m_Saved[side].back());
  m_Saved[side].pop_back();
  ValuesChanged();
}

template <class T>
void SDKTagC<T>::FlushValue() {
  const int side = Side();
  if (m_Saved[side].empty()) throw VYX_ERR_PARAM;
  m_Saved[side].pop_back();
}

template <class T>
int32_t SDKTagC<T>::GetLength() {
  return static_cast<int32_t>(CurrentCell().elements.size());
}

template <class T>
void SDKTagC<T>::SetLength(int32_t count) {
  if (count < 0) throw VYX_ERR_PARAM;
  CurrentCell().elements.resize(static_cast<size_t>(count));
  ValuesChanged();
}

template class SDKTagC<SDKLongC>;
template class SDKTagC<SDKRatC>;
template class SDKTagC<SDKAsciiC>;
template class SDKTagC<SDKAddressC>;

// --- SDKTagLongC --------------------------------------------------------------
SDKTagLongC::~SDKTagLongC() { m_pRestrictions.reset(); }

SDKChoiceBaseC* SDKTagLongC::GetChoice() { return new SDKChoiceAnyLongC(this, UserGetLong(0), 1); }
SDKChoiceBaseC* SDKTagLongC::GetDisabledChoice() { return new SDKChoiceOneLongC(GetDisabledLong()); }
int32_t SDKTagLongC::GetLong(int32_t element) { return Element(element); }
void SDKTagLongC::SetLong(int32_t element, int32_t value) {
  Element(element) = value;
  ValuesChanged();
}

namespace {

// Sets the "Window" tag to 1 for the length of a read through window 1 and
// back (to 0, both windows). Setting Window resets SubWindow: the read
// leaves the sub-window the application selected as it was.
// Around a guarded write: the host hears of a change before and after it,
// since a tag's own setter may keep its value outside the tag's sets (in
// the driver), where the raw setters' reports do not reach.
struct WriteScope {
  explicit WriteScope(SDKTagBaseC* tag) : m_pTag(tag) { m_pTag->ValuesChanged(); }
  ~WriteScope() { m_pTag->ValuesChanged(); }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  SDKTagBaseC* m_pTag;
};

// On the driver thread the selection's writes are quiet (QuietWritesC), and
// reads while window 1 is selected neither use nor fill the value cache:
// what they answer is of window 1, what the cache holds of the selection
// the read was asked under.
class WindowOne {
 public:
  WindowOne(SDKTagBaseC* window, SDKTagHostC* host, bool quiet) : m_bQuiet(quiet) {
    SDKTagBaseC* sub = host ? host->FindTagByName("SubWindow") : nullptr;
    if (!m_bQuiet) {
      m_Scope.emplace(window, sub, 1);
      return;
    }
    m_Context.emplace();
    QuietWritesC::RunC run(m_Writes);
    m_Scope.emplace(window, sub, 1);
  }
  ~WindowOne() {
    if (m_bQuiet) {
      QuietWritesC::RunC run(m_Writes);
      m_Scope.reset();
    } else {
      m_Scope.reset();
    }
  }
  WindowOne(const WindowOne&) = delete;
  WindowOne& operator=(const WindowOne&) = delete;

 private:
  std::optional<SDKTagContextC> m_Context;
  QuietWritesC m_Writes;
  bool m_bQuiet;
  std::optional<SDKWindowScopeC> m_Scope;
};

}  // namespace

int32_t SDKTagLongC::GetLongCheck(int32_t element, bool driver) {
  return ScopedRead<int32_t>(m_pHost, this, driver ? ReadMemoC::kLongDriver : ReadMemoC::kLong, element,
                             [&] { return CheckedLong(element, driver); });
}

int32_t SDKTagLongC::CheckedLong(int32_t element, bool driver) {
  if (OnDriverThread() && !driver) {
    if (!IsCacheable() || !m_bCacheEnabled || !m_pHost || SDKTagContextC::Active()) return DriverGetLong(element);
    // A kept value is served while nothing a read depends on has changed
    // since (the host's key); a value whose read saw a change is kept under
    // the key from before it, and so read anew next time.
    const uint32_t key = m_pHost->ValueGeneration();
    if (!m_bCacheValid || m_dwCachedKey != key || m_iCachedElement != element) {
      const int32_t value = DriverGetLong(element);
      m_lCachedValue = value;
      m_iCachedElement = element;
      m_dwCachedKey = key;
      m_bCacheValid = 1;
      return value;
    }
    return m_lCachedValue;
  }
  if (!Bypass() && !IsApplicable()) return GetDisabledLong();
  int32_t v;
  // The tag applies. A read of both windows selects window 1 and puts the
  // selection back, which may leave other tags changed: the choices then
  // ask again.
  const bool both = IsBothWindows();
  if (both) {
    WindowOne one(WindowTag(), m_pHost, OnDriverThread());
    v = UserGetLong(element);
  } else {
    v = UserGetLong(element);
  }
  ChoiceSetOwner c = both ? Choice(this) : ApplicableChoice(this);
  const uint32_t flags = c->GetFlags();
  if (flags == SDK_CHOICE_RANGE) {
    const int32_t min = c->GetLong(SDK_POS_FIRST);
    const int32_t max = c->GetLong(SDK_POS_LAST);
    const int32_t step = c->GetLong(SDK_POS_STEP);
    if (v <= min) return min;
    if (v >= max) return max;
    // A step of 0 or less (a continuous range) leaves the value as it is.
    if (step > 1) {
      const int64_t half = step / 2;
      const int64_t shifted = static_cast<int64_t>(v) + half;
      return static_cast<int32_t>(shifted - (shifted - min) % step);
    }
    return v;
  }
  if (flags == SDK_CHOICE_LIST) {
    const int32_t count = c->GetCount();
    if (count <= 1) {
      if (count == 1 && v == c->GetLong(0)) return v;
    } else {
      for (int32_t i = 0; i < count; ++i) {
        const int32_t listed = c->IsRange() ? c->GetRational(i).AsLong() : c->GetLong(i);
        if (listed == v) return v;
      }
    }
    return c->GetLongDefault(element);
  }
  return v;
}

void SDKTagLongC::SetLongCheck(int32_t element, int32_t value) {
  if (!Bypass() && !IsApplicable()) return;
  QuietWritesC::Before(this);
  WriteScope write(this);
  if (!IsBothWindows()) {
    UserSetLong(element, value);
    return;
  }
  SDKTagBaseC* window = WindowTag();
  bool failed = false;
  int code = 0;
  window->SetLong(0, 1);
  try {
    UserSetLong(element, value);
  } catch (int e) {
    failed = true;
    code = e;
  }
  window->SetLong(0, -1);
  if (!failed) {
    try {
      UserSetLong(element, value);
    } catch (int e) {
      failed = true;
      code = e;
    }
  }
  window->SetLong(0, 0);
  if (failed) throw code;
}

void SDKTagLongC::SetDefaultOne() {
  ChoiceSetOwner c = BuiltChoice(this);
  const int32_t n = c->GetLengthDefault();
  SetLength(n);
  for (int32_t i = 0; i < n; ++i) SetLong(i, c->GetLongDefault(i));
}

SDKRatRestrictionsC& SDKTagLongC::Holder() {
  // The holder is asked for only to change it: the choices change.
  ValuesChanged();
  if (!m_pRestrictions) m_pRestrictions = std::make_unique<SDKRatRestrictionsC>();
  return *m_pRestrictions;
}
void SDKTagLongC::ExcludeChoice(int32_t value) { Holder().AddExcluded(SDKRatC::Raw(value, 1)); }
void SDKTagLongC::RemoveExcludedChoice(int32_t value) { Holder().RemoveExcluded(SDKRatC::Raw(value, 1)); }
void SDKTagLongC::ClearExcludedChoices() { Holder().ClearExcluded(); }
void SDKTagLongC::IncludeChoice(int32_t value) { Holder().AddIncluded(SDKRatC::Raw(value, 1)); }
void SDKTagLongC::RemoveIncludedChoice(int32_t value) { Holder().RemoveIncluded(SDKRatC::Raw(value, 1)); }
void SDKTagLongC::ClearIncludedChoices() { Holder().ClearIncluded(); }

// --- SDKTagRatC ---------------------------------------------------------------
SDKTagRatC::~SDKTagRatC() { m_pRestrictions.reset(); }

SDKChoiceBaseC* SDKTagRatC::GetChoice() {
  const SDKRatC v = UserGetRational(0);
  return new SDKChoiceAnyRatC(this, v.num, v.den, 1);
}
SDKChoiceBaseC* SDKTagRatC::GetDisabledChoice() {
  const SDKRatC v = GetDisabledValue();
  return new SDKChoiceOneRatC(v.num, v.den);
}
void SDKTagRatC::SetLong(int32_t element, int32_t value) {
  const SDKRatC v(value, 1);
  SetRational(element, v.num, v.den);
}
void SDKTagRatC::SetLongCheck(int32_t element, int32_t value) {
  const SDKRatC v(value, 1);
  SetRationalCheck(element, v.num, v.den);
}
SDKRatC SDKTagRatC::GetRational(int32_t element) { return Element(element); }
void SDKTagRatC::SetRational(int32_t element, int32_t num, int32_t den) {
  Element(element) = SDKRatC::Raw(num, den);
  ValuesChanged();
}

SDKRatC SDKTagRatC::GetRationalCheck(int32_t element, bool driver) {
  return ScopedRead<SDKRatC>(m_pHost, this, driver ? ReadMemoC::kRationalDriver : ReadMemoC::kRational, element,
                             [&] { return CheckedRational(element, driver); });
}

SDKRatC SDKTagRatC::CheckedRational(int32_t element, bool driver) {
  if (OnDriverThread() && !driver) return DriverGetRational(element);
  if (!Bypass() && !IsApplicable()) return GetDisabledRational();
  SDKRatC v;
  // As in GetLongCheck: the choices ask again after a read of both windows.
  const bool both = IsBothWindows();
  if (both) {
    WindowOne one(WindowTag(), m_pHost, OnDriverThread());
    v = UserGetRational(element);
  } else {
    v = UserGetRational(element);
  }
  ChoiceSetOwner c = both ? Choice(this) : ApplicableChoice(this);
  const uint32_t flags = c->GetFlags();
  if (flags == SDK_CHOICE_RANGE) {
    const SDKRatC min = c->GetRational(SDK_POS_FIRST);
    if (v <= min) return min;
    const SDKRatC max = c->GetRational(SDK_POS_LAST);
    if (max <= v) return max;
    const SDKRatC step = c->GetRational(SDK_POS_STEP);
    if (step.num == 0) return v;
    const int32_t k = SDKRatC::Divide((v - min) + step * SDKRatC(1, 2), step).AsLong();
    return min + SDKRatC(k, 1) * step;
  }
  if (flags == SDK_CHOICE_LIST) {
    // A binary search: the listed values ascend.
    int32_t low = 0;
    int32_t high = c->GetCount() - 1;
    while (low <= high) {
      const int32_t middle = low + (high - low) / 2;
      const SDKRatC m = c->GetRational(middle);
      if (m.Same(v)) return v;
      if (v <= m)
        high = middle - 1;
      else
        low = middle + 1;
    }
    return c->GetRationalDefault(element);
  }
  return v;
}

void SDKTagRatC::SetRationalCheck(int32_t element, int32_t num, int32_t den) {
  if (!Bypass() && !IsApplicable()) return;
  QuietWritesC::Before(this);
  WriteScope write(this);
  if (Bypass() || !IsBothWindows()) {
    UserSetRational(element, num, den);
    return;
  }
  SDKTagBaseC* window = WindowTag();
  window->SetLong(0, 1);
  UserSetRational(element, num, den);
  window->SetLong(0, -1);
  UserSetRational(element, num, den);
  window->SetLong(0, 0);
}

void SDKTagRatC::SetDefaultOne() {
  ChoiceSetOwner c = BuiltChoice(this);
  const int32_t n = c->GetLengthDefault();
  SetLength(n);
  for (int32_t i = 0; i < n; ++i) {
    const SDKRatC v = c->GetRationalDefault(i);
    SetRational(i, v.num, v.den);
  }
}

SDKRatRestrictionsC& SDKTagRatC::Holder() {
  // The holder is asked for only to change it: the choices change.
  ValuesChanged();
  if (!m_pRestrictions) m_pRestrictions = std::make_unique<SDKRatRestrictionsC>();
  return *m_pRestrictions;
}
namespace {
SDKRatC Reduced(const SDKRatC& v) {
  SDKRatC r;
  r.AssignReduced(v);
  return r;
}
}  // namespace
void SDKTagRatC::ExcludeChoice(const SDKRatC& value) { Holder().AddExcluded(Reduced(value)); }
void SDKTagRatC::RemoveExcludedChoice(const SDKRatC& value) { Holder().RemoveExcluded(Reduced(value)); }
void SDKTagRatC::ClearExcludedChoices() { Holder().ClearExcluded(); }
void SDKTagRatC::IncludeChoice(const SDKRatC& value) { Holder().AddIncluded(Reduced(value)); }
void SDKTagRatC::RemoveIncludedChoice(const SDKRatC& value) { Holder().RemoveIncluded(Reduced(value)); }
void SDKTagRatC::ClearIncludedChoices() { Holder().ClearIncluded(); }

// --- SDKTagAsciiC -------------------------------------------------------------
SDKTagAsciiC::~SDKTagAsciiC() { m_pRestrictions.reset(); }

SDKChoiceBaseC* SDKTagAsciiC::GetChoice() { return new SDKChoiceAnyAsciiC(this, UserGetAscii(), 1); }
SDKChoiceBaseC* SDKTagAsciiC::GetDisabledChoice() { return new SDKChoiceOneAsciiC(GetDisabledAscii()); }
const char* SDKTagAsciiC::GetAscii() { return Element(0).Get(); }
void SDKTagAsciiC::SetAscii(const char* text) {
  Element(0) = text;
  ValuesChanged();
}
int32_t SDKTagAsciiC::GetLength() { return static_cast<int32_t>(std::strlen(GetAscii())) + 1; }

namespace {

// The request of SDKGetAsciiWithChoice on this thread: the tag whose checked
// read hands its choice set over, and where to. The read that takes the
// request clears it, so that reads nested in the making of the set keep
// their own sets.
thread_local SDKTagBaseC* t_pHandOverTag = nullptr;
thread_local ChoiceSetOwner* t_pHandOverSet = nullptr;

}  // namespace

const char* SDKGetAsciiWithChoice(SDKTagBaseC* tag, ChoiceSetOwner& choice) {
  choice.reset();
  SDKTagBaseC* const outerTag = t_pHandOverTag;
  ChoiceSetOwner* const outerSet = t_pHandOverSet;
  t_pHandOverTag = tag;
  t_pHandOverSet = &choice;
  const char* text;
  try {
    text = tag->GetAscii();
  } catch (...) {
    t_pHandOverTag = outerTag;
    t_pHandOverSet = outerSet;
    throw;
  }
  t_pHandOverTag = outerTag;
  t_pHandOverSet = outerSet;
  if (!choice) choice.reset(tag->GetChoice());
  return text;
}

const char* SDKTagAsciiC::GetAsciiCheck(bool driver) {
  if (OnDriverThread() && !driver) return DriverGetAscii();
  if (!Bypass() && !IsApplicable()) return GetDisabledAscii();
  ChoiceSetOwner* handOver = nullptr;
  if (t_pHandOverTag == this) {
    handOver = t_pHandOverSet;
    t_pHandOverTag = nullptr;
    t_pHandOverSet = nullptr;
  }
  // The choice first: making it may set the value (a preset tag's choice
  // saves the default preset, which sets every tag to its default), which
  // frees a text read before it.
  ChoiceSetOwner c = ApplicableChoice(this);
  const char* text;
  if (IsBothWindows()) {
    WindowOne one(WindowTag(), m_pHost, OnDriverThread());
    text = SDKTagAsciiC::GetAscii();
  } else {
    text = UserGetAscii();
  }
  // Handed over once the text is read: the read may throw.
  struct HandOverC {
    ChoiceSetOwner* slot;
    ChoiceSetOwner& set;
    ~HandOverC() {
      if (slot) *slot = std::move(set);
    }
  } hand{handOver, c};
  if (c->GetFlags() != SDK_CHOICE_LIST) return text;
  for (int32_t i = c->GetCount() - 1; i >= 0; --i)
    if (std::strcmp(c->GetAscii(i), text) == 0) return text;
  // Not listed: the default, in a buffer of the calling thread.
  thread_local char buffer[8192];
  const char* fallback = c->GetAsciiDefault();
  if (!fallback || std::strlen(fallback) >= sizeof buffer) fallback = "";
  std::strcpy(buffer, fallback);
  return buffer;
}

void SDKTagAsciiC::SetAsciiCheck(const char* text) {
  if (!Bypass() && !IsApplicable()) return;
  QuietWritesC::Before(this);
  WriteScope write(this);
  if (!IsBothWindows()) {
    UserSetAscii(text);
    return;
  }
  // The text may live in a value this write replaces.
  const SDKAsciiC copy(text);
  const char* value = text ? copy.Get() : nullptr;
  SDKTagBaseC* window = WindowTag();
  window->SetLong(0, 1);
  UserSetAscii(value);
  window->SetLong(0, -1);
  UserSetAscii(value);
  window->SetLong(0, 0);
}

void SDKTagAsciiC::SetDefaultOne() {
  ChoiceSetOwner c = BuiltChoice(this);
  const SDKAsciiC text(c->GetAsciiDefault());
  SetAscii(text);
}

SDKAsciiRestrictionsC& SDKTagAsciiC::Holder() {
  // The holder is asked for only to change it: the choices change.
  ValuesChanged();
  if (!m_pRestrictions) m_pRestrictions = std::make_unique<SDKAsciiRestrictionsC>();
  return *m_pRestrictions;
}
void SDKTagAsciiC::ExcludeChoice(const char* value) { Holder().AddExcluded(SDKAsciiChoiceItemC(value)); }
void SDKTagAsciiC::RemoveExcludedChoice(const char* value) { Holder().RemoveExcluded(SDKAsciiChoiceItemC(value)); }
void SDKTagAsciiC::ClearExcludedChoices() { Holder().ClearExcluded(); }
void SDKTagAsciiC::IncludeChoice(const char* value) { Holder().AddIncluded(SDKAsciiChoiceItemC(value)); }
void SDKTagAsciiC::RemoveIncludedChoice(const char* value) { Holder().RemoveIncluded(SDKAsciiChoiceItemC(value)); }
void SDKTagAsciiC::ClearIncludedChoices() { Holder().ClearIncluded(); }

// --- SDKTagAddressC -----------------------------------------------------------
SDKChoiceBaseC* SDKTagAddressC::GetChoice() { return new SDKChoiceAnyLongC(this, 0, 1); }
SDKChoiceBaseC* SDKTagAddressC::GetDisabledChoice() { return new SDKChoiceOneLongC(0); }
int32_t SDKTagAddressC::GetLong(int32_t element) { return static_cast<int32_t>(GetAddress(element)); }
void SDKTagAddressC::SetLong(int32_t element, int32_t value) { SetAddress(element, value); }
intptr_t SDKTagAddressC::GetAddress(int32_t element) { return Element(element); }
void SDKTagAddressC::SetAddress(int32_t element, intptr_t value) {
  Element(element) = value;
  ValuesChanged();
}
void SDKTagAddressC::SetDefaultOne() {
  SetLength(1);
  SetAddress(0, 0);
}
