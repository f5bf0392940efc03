// The simulator's way of failing a check: the reason goes to the caller's
// error text, when it asked for one.
#pragma once

#include <string>

namespace scannerlib {

inline bool bad(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace scannerlib
