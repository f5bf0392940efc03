// The paper sizes of snap-to-size: the sizes the scanner may snap a
// detected document to, each with its bit in SnapToSize's mask and its
// keyword in the scanner's protocol.
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "keydict/keywordnames.h"
#include "sdkxml/cmdfields.h"
#include "win32/system.h"

namespace {

struct SnapSizeEntry {
  const char* name;
  uint32_t mask;
  uint32_t keyword;
};

constexpr SnapSizeEntry kSnapSizes[] = {
    {"A3 - 297 x 420 mm", 0x1, KW_A3},
    {"A4 - 210 x 297 mm", 0x2, KW_A4},
    {"A5 - 148 x 210 mm", 0x4, KW_A5},
    {"A6 - 105 x 148 mm", 0x8, KW_A6},
    {"A7 - 74 x 105 mm", 0x10, KW_A7},
    {"B4 (ISO) - 250 x 353 mm", 0x20, KW_ISOB4},
    {"B4 (JIS) - 257 x 364 mm", 0x40, KW_JISB4},
    {"B5 (ISO) - 176 x 250 mm", 0x80, KW_ISOB5},
    {"B5 (JIS) - 182 x 257 mm", 0x100, KW_JISB5},
    {"B6 (ISO) - 125 x 176 mm", 0x200, KW_ISOB6},
    {"B6 (JIS) - 128 x 182 mm", 0x400, KW_JISB6},
    {"B7 (ISO) - 88 x 125 mm", 0x800, KW_ISOB7},
    {"B7 (JIS) - 91 x 128 mm", 0x1000, KW_JISB7},
    {"B8 (JIS) - 64 x 91 mm", 0x2000, KW_JISB8},
    {"C4 - 229 x 324 mm", 0x4000, KW_C4},
    {"C5 - 162 x 229 mm", 0x8000, KW_C5},
    {"C6 - 114 x 162 mm", 0x10000, KW_C6},
    {"C7 - 81 x 114 mm", 0x20000, KW_C7},
    {"Double Letter - 11 x 17 in", 0x40000, KW_USLEDGER},
    {"Executive - 7.25 x 10.5 in", 0x80000, KW_USEXECUTIVE},
    {"Legal - 8.5 x 14 in", 0x100000, KW_USLEGAL},
    {"Letter - 8.5 x 11 in", 0x200000, KW_USLETTER},
    {"Statement - 5.5 x 8.5 in", 0x400000, KW_USSTATEMENT},
};

}  // namespace

SnapSizeList::SnapSizeList() {
  for (const SnapSizeEntry& e : kSnapSizes) m_Items[e.name] = std::make_shared<SnapSizeItem>(e.name, e.keyword, e.mask);
  m_Cursor = m_Items.begin();
}

std::shared_ptr<SnapSizeItem> SnapSizeList::GetItem(int32_t position) const {
  if (position < 0 || position >= GetCount()) return nullptr;
  auto it = m_Items.begin();
  std::advance(it, position);
  return it->second;
}

uint32_t SnapSizeList::GetDefaultMask() const {
  const bool us = GetUserDefaultLangID() == 1033;
  const uint32_t first = us ? KW_USLEDGER : KW_A3, second = us ? KW_USLETTER : KW_A4;
  uint32_t mask = 0;
  for (const auto& entry : m_Items)
    if (entry.second->GetKeyword() == first || entry.second->GetKeyword() == second) mask |= entry.second->GetMask();
  return mask;
}

bool SnapSizeList::ResetIterator() {
  m_Cursor = m_Items.begin();
  return m_Cursor != m_Items.end();
}

std::shared_ptr<SnapSizeItem> SnapSizeList::Next() {
  if (m_Cursor == m_Items.end()) return nullptr;
  return (m_Cursor++)->second;
}

// The scanner takes the enabled sizes as one "setmany": the switch
// ("snaptosizeenabled"), then, while it is on, "snaptosize" with the first
// enabled size as its value and every enabled size, in the list's order, as
// the values of its enum. A size is enabled when all its bits are in the
// mask; SnapToSize 0 stands for the language's default selection.
void SDK_DRIVERC::SendSnapToSize(int32_t) {
  SnapSizeEnumCmd values;
  SnapToSizeSetCmd size;
  SnapToSizeEnabledSetCmd enabled;
  SnapToSizeSetManyCmd many;
  static constexpr char kEnabledId[] = "snaptosizeenabled";
  static_assert(sizeof kEnabledId <= SnapToSizeEnabledSetCmd::Size_id());
  std::memcpy(enabled.Place_id(), kEnabledId, sizeof kEnabledId);
  many.Set_c_set_snaptosizeenabled(&enabled);
  if (m_SnapToSizeEnabled.GetValue() == 0) {
    enabled.Set_b_valuecurrent(0);
  } else {
    uint32_t mask = static_cast<uint32_t>(m_SnapToSize.GetValue());
    if (mask == 0) mask = m_SnapSizes.GetDefaultMask();
    CMDField* slots = values.GetFields();
    int32_t n = 0;
    m_SnapSizes.ResetIterator();
    while (n < SnapSizeEnumCmd::kFieldCount) {
      const std::shared_ptr<SnapSizeItem> item = m_SnapSizes.Next();
      if (!item) break;
      if ((item->GetMask() & mask) != item->GetMask()) continue;
      slots[n++].SetWord(item->GetKeyword());
      if (size.Get_e_valuecurrent() == NotSetValue) size.Set_e_valuecurrent(item->GetKeyword());
    }
    size.Set_c_enum(&values);
    enabled.Set_b_valuecurrent(1);
    many.Set_c_set_snaptosize(&size);
  }
  Send(many, 0);
}
