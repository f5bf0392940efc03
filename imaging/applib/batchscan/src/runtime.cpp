#include "runtime.h"

#include "applib/rtops.h"
#include "win32/module.h"

namespace batchscan {
namespace {

// Puts the numbers in place of the format's "%d" in order ("%%" is a '%');
// anything else is copied as it is, so that a translated text cannot steer
// the formatting. Cut to size - 1 bytes.
std::string substitute(const std::string& format, const int32_t* values, int count, int size) {
  std::string out;
  int used = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (format[i] == '%' && next == 'd' && used < count) {
      out += std::to_string(values[used++]);
      ++i;
    } else if (format[i] == '%' && next == '%') {
      out += '%';
      ++i;
    } else {
      out += format[i];
    }
  }
  if (size > 0 && out.size() >= static_cast<size_t>(size)) out.resize(static_cast<size_t>(size) - 1);
  return out;
}

}  // namespace

const Runtime* runtime() { return applib::bindRuntime<Runtime>(); }

HMODULE ownModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&ownModule)); }

std::string localised(const char* text) { return applib::localised(runtime(), text); }

std::string loadString(int number, int size) {
  const Runtime* rt = runtime();
  std::string text;
  if (rt && applib::loadModuleString(rt->loadString, ownModule(), number, size, text)) return text;
  const int32_t values[1] = {number};
  return substitute(localised("Vyxsl: Failed to load string %d from resource."), values, 1, size);
}

std::string formatString(int number, int size, int32_t a, int32_t b) {
  const int32_t values[2] = {a, b};
  return substitute(loadString(number, size), values, 2, size);
}

std::string numberText(int32_t value) {
  const Runtime* rt = runtime();
  char buffer[16] = {};
  if (!rt) return std::to_string(value);
  rt->numberText(buffer, value, 1);
  return buffer;
}

}  // namespace batchscan
