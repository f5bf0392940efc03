// Tag cells: reads and writes at given index values and the walk over every
// combination of the index tags' choices.
#include "sdklib/tagcell.h"

#include <memory>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/tag.h"
#include "sdklib/taghost.h"

// Moves a tag's index tags to chosen values, runs one operation on the tag there and puts the
// index tags back. Reads go through Read, which works at one position with the host's value cache
// suspended. Writes go through Walk, which runs once for fixed index values, or once per
// combination when m_iValues is -1. This constructor gives -1 for a negative element, otherwise 0,
// which leaves the index tags where they stand. Select and Restore share m_lRemembered and
// m_iSelected, so each Select needs its Restore before the next.
SDKTagCellC::SDKTagCellC(SDKTagBaseC* tag, int32_t element)
    : m_pTag(tag), m_iElement(element), m_iValues(element < 0 ? -1 : 0) {}

SDKTagCellC::SDKTagCellC(SDKTagBaseC* tag, int32_t element, int32_t index1)
    : m_pTag(tag), m_iElement(element), m_iValues(1) {
  m_lValues[0] = index1;
}

SDKTagCellC::SDKTagCellC(SDKTagBaseC* tag, int32_t element, int32_t index1, int32_t index2)
    : m_pTag(tag), m_iElement(element), m_iValues(2) {
  m_lValues[0] = index1;
  m_lValues[1] = index2;
}

SDKTagCellC::SDKTagCellC(SDKTagBaseC* tag, int32_t element, int32_t index1, int32_t index2, int32_t index3)
    : m_pTag(tag), m_iElement(element), m_iValues(3) {
  m_lValues[0] = index1;
  m_lValues[1] = index2;
  m_lValues[2] = index3;
}

// Surplus index values are ignored: three values on a tag with two index tags select two. The
// marker -1 counts as none, so reading such a cell uses the current index values.
int32_t SDKTagCellC::Selected() const {
  if (m_iValues < 0) return 0;
  const int32_t count = m_pTag->GetIndexCount();
  return m_iValues < count ? m_iValues : count;
}

void SDKTagCellC::Select(int32_t n) {
  m_iSelected = 0;
  // Every old value is read before the first index tag moves, so the remembered set is the state
  // before any change.
  for (int32_t i = 0; i < n; ++i) m_lRemembered[i] = m_pTag->GetIndexTag(i)->GetLong(0);
  for (int32_t i = 0; i < n; ++i) {
    m_pTag->GetIndexTag(i)->SetLong(0, m_lValues[i]);
    // Counted only after SetLong returns: if the third call throws, this stays 2 and Restore puts
    // back two.
    m_iSelected = i + 1;
  }
}

void SDKTagCellC::Restore(int32_t n) {
  for (int32_t i = 0; i < n && i < m_iSelected; ++i) m_pTag->GetIndexTag(i)->SetLong(0, m_lRemembered[i]);
  m_iSelected = 0;
}

template <class F>
auto SDKTagCellC::Read(F read) -> decltype(read()) {
  // Remembers whether the cache was on, so that a cache already off is not switched on afterwards.
  m_bCache = 0;
  if (m_pHost) {
    m_bCache = m_pHost->IsValueCacheOn();
    if (m_bCache) m_pHost->EndValueCache();
  }
  // Built before Select, so a selection that throws halfway is still undone. An exception leaving
  // a destructor would end the program, hence the catch, which also lets the cache resume when
  // Restore fails.
  struct Back {
    SDKTagCellC* cell;
    int32_t n;
    ~Back() {
      try {
        cell->Restore(n);
      } catch (...) {
      }
      if (cell->m_bCache) cell->m_pHost->BeginValueCache();
    }
  } back{this, Selected()};
  Select(back.n);
  return read();
}

int32_t SDKTagCellC::GetLong() {
  return Read([this] { return m_pTag->GetLong(Element()); });
}
int32_t SDKTagCellC::GetLongAt(int32_t element) {
  return Read([this, element] { return m_pTag->GetLong(element); });
}
SDKRatC SDKTagCellC::GetRational() {
  return Read([this] { return m_pTag->GetRational(Element()); });
}
SDKRatC SDKTagCellC::GetRationalAt(int32_t element) {
  return Read([this, element] { return m_pTag->GetRational(element); });
}
int32_t SDKTagCellC::GetLongValue() { return GetRational().AsLong(); }
const char* SDKTagCellC::GetAscii() {
  return Read([this] { return m_pTag->GetAscii(); });
}
int32_t SDKTagCellC::GetLength() {
  return Read([this] { return m_pTag->GetLength(); });
}

void SDKTagCellC::Walk(const std::function<void()>& write) {
  if (m_iValues >= 0) {
    const int32_t n = Selected();
    struct Back {
      SDKTagCellC* cell;
      int32_t n;
      ~Back() {
        try {
          cell->Restore(n);
        } catch (...) {
        }
      }
    } back{this, n};
    Select(n);
    write();
    return;
  }
  const int32_t count = m_pTag->GetIndexCount();
  if (count == 0) {
    write();
    return;
  }
  std::vector<int32_t> remembered(static_cast<size_t>(count));
  std::vector<int32_t> position(static_cast<size_t>(count));
  int32_t started = 0;  // index tags moved so far, to put back on an error
  auto first = [&](int32_t i) {
    SDKTagBaseC* index = m_pTag->GetIndexTag(i);
    ChoiceSetOwner choice(index->GetChoice());
    if (!choice) throw VYX_ERR_PARAM;
    const int32_t value = choice->GetLong(0);
    position[static_cast<size_t>(i)] = 0;
    index->SetLong(0, value);
  };
  try {
    for (int32_t i = 0; i < count; ++i) {
      remembered[static_cast<size_t>(i)] = m_pTag->GetIndexTag(i)->GetLong(0);
      // Raised before first(i), so a throw in there still puts this tag back.
      started = i + 1;
      first(i);
    }
    // Counts like an odometer, the last index tag fastest: with 2 and 3 choices the positions run
    // (0,0), (0,1), (0,2), (1,0), (1,1), (1,2), six writes.
    for (;;) {
      write();
      int32_t i = count - 1;
      for (; i >= 0; --i) {
        SDKTagBaseC* index = m_pTag->GetIndexTag(i);
        const int32_t next = ++position[static_cast<size_t>(i)];
        // This tag is out of choices: it gets its old value back and the tag before it advances.
        // The count is asked for at each step, so it may depend on the earlier index tags.
        if (next >= m_pTag->GetIndexChoiceCount(i)) {
          index->SetLong(0, remembered[static_cast<size_t>(i)]);
          continue;
        }
        ChoiceSetOwner choice(index->GetChoice());
        if (!choice) throw VYX_ERR_PARAM;
        index->SetLong(0, choice->GetLong(next));
        // The tags after the advanced one were put back by the carry, so their values are
        // remembered afresh before they restart at their first choice.
        for (int32_t later = i + 1; later < count; ++later) {
          remembered[static_cast<size_t>(later)] = m_pTag->GetIndexTag(later)->GetLong(0);
          first(later);
        }
        break;
      }
      // The carry ran past the first tag, so every index tag already has its remembered value.
      if (i < 0) return;
    }
  } catch (...) {
    for (int32_t i = 0; i < started; ++i) {
      try {
        m_pTag->GetIndexTag(i)->SetLong(0, remembered[static_cast<size_t>(i)]);
      } catch (...) {
      }
    }
    throw;
  }
}

void SDKTagCellC::SetLong(int32_t value) {
  Walk([this, value] {
    if (m_iElement < 0)
      m_pTag->SetLongAllElements(value);
    else
      m_pTag->SetLong(m_iElement, value);
  });
}

void SDKTagCellC::SetRational(int32_t num, int32_t den) {
  Walk([this, num, den] {
    if (m_iElement < 0)
      m_pTag->SetRationalAllElements(num, den);
    else
      m_pTag->SetRational(m_iElement, num, den);
  });
}

void SDKTagCellC::SetAscii(const char* text) {
  Walk([this, text] { m_pTag->SetAscii(text); });
}

void SDKTagCellC::SetLength(int32_t count) {
  Walk([this, count] { m_pTag->SetLength(count); });
}

// Assigns the value, not the cell's tag or position. The source's type picks the accessors, and
// the value is read once before Walk starts writing it.
SDKTagCellC& SDKTagCellC::operator=(const SDKTagCellC& other) {
  SDKTagCellC source(other);
  switch (source.m_pTag->GetType()) {
    case SDK_TYPE_ASCII: {
      const SDKAsciiC text(source.GetAscii());
      SetAscii(text);
      break;
    }
    case SDK_TYPE_RATIONAL: {
      const SDKRatC v = source.GetRational();
      SetRational(v.num, v.den);
      break;
    }
    default:
      SetLong(source.GetLong());
      break;
  }
  return *this;
}

namespace {

// A cell for every element of a tag at one or two index values, with the
// tag's host.
SDKTagCellC DriverCell(SDKTagBaseC* tag, int32_t count, int32_t index1, int32_t index2) {
  SDKTagCellC cell = count == 1 ? SDKTagCellC(tag, -1, index1) : SDKTagCellC(tag, -1, index1, index2);
  cell.SetHost(tag->GetHost());
  return cell;
}

}  // namespace

// Without index values, a write to this cell covers every index combination.
SDKTagCellC SDKTagLongC::Cell() { return SDKTagCellC(this, -1); }
SDKTagCellC SDKTagLongC::Cell(int32_t index1) { return DriverCell(this, 1, index1, 0); }
SDKTagCellC SDKTagLongC::Cell(int32_t index1, int32_t index2) { return DriverCell(this, 2, index1, index2); }
SDKTagCellC SDKTagRatC::Cell() { return SDKTagCellC(this, -1); }
SDKTagCellC SDKTagRatC::Cell(int32_t index1) { return DriverCell(this, 1, index1, 0); }
SDKTagCellC SDKTagRatC::Cell(int32_t index1, int32_t index2) { return DriverCell(this, 2, index1, index2); }
