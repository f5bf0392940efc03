// Fuzzes utilkit's token parsers, loaded as the drivers load the library:
// any text as a format string (both parsers, parsed and expanded) and as
// token XML (read back and converted). A refused input throws the parser's
// exception and leaves the result as it was; nothing else may happen.
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "utilkit/utilkit.h"
#include "win32/com.h"
#include "win32/module.h"

namespace {

struct Writer : QorbTokenParserCallback {
  int WriteToken(const std::string& specifier, const std::string& modifier, const std::string& delimiter,
                 const std::string& text, std::ostream& out) override {
    out << specifier << modifier << delimiter << text;
    return 0;
  }
};

struct WriterEx : QorbTokenParserExCallback {
  bool IsTokenAllowed(char specifier, char, char) override { return specifier != 'F'; }
  int WriteToken(const std::string& specifier, const std::string& modifier, const std::string& delimiter,
                 const std::string& text, std::ostream& out) override {
    out << specifier << modifier << delimiter << text;
    return 0;
  }
};

QorbTokenParserInterface* gPlain = nullptr;
QorbTokenParserExInterface* gEx = nullptr;

// Runs one operation: its answer must be the result's length, and a refusal
// must leave the result untouched.
template <class F>
void attempt(F&& operation) {
  std::string result = "untouched";
  try {
    const int length = operation(result);
    if (length != static_cast<int>(result.size())) std::abort();
  } catch (const qorb_token_parser_exception&) {
    if (result != "untouched") std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  if (FAILED(CoInitialize(nullptr))) std::abort();
  HMODULE lib = LoadLibraryA("c:\\windows\\vyxhome\\utilkitvs.dll");
  if (!lib) std::abort();
  auto plain = reinterpret_cast<QorbTokenParserFactory_CreateFn*>(GetProcAddress(lib, "QorbTokenParserFactory_Create"));
  auto ex = reinterpret_cast<QorbTokenParserExFactory_CreateFn*>(GetProcAddress(lib, "QorbTokenParserExFactory_Create"));
  if (!plain || !ex) std::abort();
  gPlain = plain();
  gEx = ex();
  if (!gPlain || !gEx) std::abort();
  return 0;
}

// Byte 0 chooses the operations; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* t = text.c_str();
  Writer writer;
  WriterEx writerEx;
  if (data[0] & 1) {
    // Token XML.
    attempt([&](std::string& r) { return gPlain->ParseTokenXml(t, r); });
    attempt([&](std::string& r) { return gPlain->Convert(t, r); });
    attempt([&](std::string& r) { return gEx->ParseTokenXml(t, r, nullptr); });
    attempt([&](std::string& r) { return gEx->Convert(t, r, nullptr); });
    return 0;
  }
  // A format string, parsed, then its XML read back and the format expanded.
  std::string xml;
  attempt([&](std::string& r) {
    const int n = gPlain->ParseFormat(t, r);
    xml = r;
    return n;
  });
  if (!xml.empty()) {
    attempt([&](std::string& r) { return gPlain->ParseTokenXml(xml.c_str(), r); });
    attempt([&](std::string& r) { return gPlain->Convert(xml.c_str(), r); });
  }
  attempt([&](std::string& r) { return gPlain->ProcessTemplate(t, r, &writer); });
  attempt([&](std::string& r) { return gEx->ParseFormat(t, r, (data[0] & 2) ? &writerEx : nullptr); });
  attempt([&](std::string& r) { return gEx->ProcessTemplate(t, r, &writerEx); });
  return 0;
}
