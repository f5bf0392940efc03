// Tag cells: reads and writes of a tag at given values of its index tags, or
// at every combination of their choices.
//
// A cell sets the index tags to its values, calls the tag's operation and
// sets the index tags back. A cell with -1 index values walks every
// combination for a write (the last index tag changing fastest) and reads
// at the current combination.
#pragma once

#include <cstdint>
#include <functional>

#include "sdklib/tagfile.h"
#include "sdklib/tagvalues.h"

class SDKTagBaseC;
class SDKTagHostC;

class SDKTagCellC {
 public:
  // Element 0 or more: the current combination; element -1: every element of
  // every combination.
  SDKTagCellC(SDKTagBaseC* tag, int32_t element);
  SDKTagCellC(SDKTagBaseC* tag, int32_t element, int32_t index1);
  SDKTagCellC(SDKTagBaseC* tag, int32_t element, int32_t index1, int32_t index2);
  SDKTagCellC(SDKTagBaseC* tag, int32_t element, int32_t index1, int32_t index2, int32_t index3);

  // With a host, reads suspend the host's value cache.
  void SetHost(SDKTagHostC* host) { m_pHost = host; }

  int32_t GetLong();
  int32_t GetLongAt(int32_t element);
  SDKRatC GetRational();
  SDKRatC GetRationalAt(int32_t element);
  int32_t GetLongValue();
  const char* GetAscii();
  int32_t GetLength();

  void SetLong(int32_t value);
  void SetRational(int32_t num, int32_t den);
  void SetAscii(const char* text);
  void SetLength(int32_t count);
  // Reads the other cell's value (by the other tag's type) and writes it here.
  SDKTagCellC& operator=(const SDKTagCellC& other);
  SDKTagCellC(const SDKTagCellC&) = default;

  // Runs write once per combination the cell stands for (every combination
  // for -1 index values, else once at the cell's index values).
  void Walk(const std::function<void()>& write);

  // Settings files: every combination the cell stands for written with the
  // write function (its key, its length key when the count is not 1), or
  // read back with the read function. Values go straight to the typed
  // storage, without the concrete tag's rules; only the type, the name and
  // the element count use the tag's own operations.
  void SaveToFile(SDKTagWriteProc write, const char* section, const char* file);
  void RestoreFromFile(SDKTagReadProc read, const char* section, const char* file);

 private:
  template <class F>
  auto Read(F read) -> decltype(read());
  int32_t Selected() const;
  void Select(int32_t n);
  void Restore(int32_t n);
  int32_t Element() const { return m_iElement < 0 ? 0 : m_iElement; }

  int32_t m_iSelected = 0;
  uint8_t m_bCache = 0;
  SDKTagHostC* m_pHost = nullptr;
  SDKTagBaseC* m_pTag;
  int32_t m_iElement;
  int32_t m_iValues;
  int32_t m_lRemembered[3] = {};
  int32_t m_lValues[3] = {};
};
