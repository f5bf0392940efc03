// Puts a long tag's value back on every way out of a scope: the batch set-up
// changes tags for a while (the image window, the printer index, the
// imprinter level) and must not leave the user's values changed when a send
// or a template fails.
#pragma once

#include <cstdint>

#include "sdklib/tag.h"

class LongKeeper {
 public:
  explicit LongKeeper(SDKTagBaseC& tag) : m_Tag(tag), m_lValue(tag.GetLong(0)) {}
  ~LongKeeper() { m_Tag = m_lValue; }
  LongKeeper(const LongKeeper&) = delete;
  LongKeeper& operator=(const LongKeeper&) = delete;

  int32_t Value() const { return m_lValue; }

 private:
  SDKTagBaseC& m_Tag;
  int32_t m_lValue;
};
