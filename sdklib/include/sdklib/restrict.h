// Choice restriction lists: the excluded and included values of a tag, which
// the list and range choice sets apply when they are built.
//
// Long and rational tags hold rationals (a long v as v/1); text tags hold text
// choice items compared by their text. Values are unique within a list.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "sdklib/tagvalues.h"

// Equality of restriction values: rationals by 32-bit cross products, text
// items by their text (exact bytes; no text counts as "").
inline bool SDKSameValue(const SDKRatC& a, const SDKRatC& b) { return a.Same(b); }
inline bool SDKSameValue(const SDKAsciiChoiceItemC& a, const SDKAsciiChoiceItemC& b) {
  return std::strcmp(a.GetText(), b.GetText()) == 0;
}

template <class T>
struct CNode {
  explicit CNode(const T& v) : value(v) {}
  T value;
  std::unique_ptr<CNode> next;
};

template <class T>
class CNodeList {
 public:
  virtual ~CNodeList() { Clear(); }

  // A copy of the value becomes the head, unless the list holds it already.
  virtual void Add(const T& value) {
    if (Contains(value)) return;
    auto node = std::make_unique<CNode<T>>(value);
    node->next = std::move(m_pHead);
    m_pHead = std::move(node);
    ++m_iCount;
  }
  // Unlinks every node equal to the value.
  virtual void Remove(const T& value) {
    std::unique_ptr<CNode<T>>* link = &m_pHead;
    while (*link) {
      if (SDKSameValue((*link)->value, value)) {
        std::unique_ptr<CNode<T>> gone = std::move(*link);
        *link = std::move(gone->next);
        --m_iCount;
      } else {
        link = &(*link)->next;
      }
    }
  }
  virtual void Clear() {
    // Unlinked one by one, so that a long chain does not recurse.
    while (m_pHead) m_pHead = std::move(m_pHead->next);
    m_iCount = 0;
  }
  virtual bool Contains(const T& value) const {
    for (const CNode<T>* node = m_pHead.get(); node; node = node->next.get())
      if (SDKSameValue(node->value, value)) return true;
    return false;
  }

  int32_t GetCount() const { return m_iCount; }
  const CNode<T>* GetHead() const { return m_pHead.get(); }

 private:
  std::unique_ptr<CNode<T>> m_pHead;
  int32_t m_iCount = 0;
};

class CBaseChoiceManager {
 public:
  virtual ~CBaseChoiceManager() = default;
};

template <class T>
class CNodeListManager : public CBaseChoiceManager {
 public:
  ~CNodeListManager() override {
    m_Excluded.Clear();
    m_Included.Clear();
  }
  virtual void AddExcluded(const T& value) { m_Excluded.Add(value); }
  virtual void RemoveExcluded(const T& value) { m_Excluded.Remove(value); }
  virtual void ClearExcluded() { m_Excluded.Clear(); }
  virtual bool IsExcluded(const T& value) const { return m_Excluded.Contains(value); }
  virtual void AddIncluded(const T& value) { m_Included.Add(value); }
  virtual void RemoveIncluded(const T& value) { m_Included.Remove(value); }
  virtual void ClearIncluded() { m_Included.Clear(); }
  virtual bool IsIncluded(const T& value) const { return m_Included.Contains(value); }
  virtual bool HasIncluded() const { return m_Included.GetCount() > 0; }
  virtual const CNodeList<T>* GetExcluded() const { return &m_Excluded; }
  virtual const CNodeList<T>* GetIncluded() const { return &m_Included; }

 private:
  CNodeList<T> m_Excluded;
  CNodeList<T> m_Included;
};

using SDKRatRestrictionsC = CNodeListManager<SDKRatC>;
using SDKAsciiRestrictionsC = CNodeListManager<SDKAsciiChoiceItemC>;
