// Fuzzes filenamer's schema translation and name building: the input is a
// schema, a root, a prefix and a raw pattern with its argument list, as a
// user types them or an INI file holds them. The schema is translated and a
// page built from it; then the raw pattern and list are built directly. No
// build may read beyond its arguments, and every result fits 260 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filenamer/filenamer.h"

namespace {

std::vector<std::string> lines(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && out.size() < 6)
      out.emplace_back();
    else if (data[i])
      out.back() += static_cast<char>(data[i]);
  }
  out.resize(6);
  return out;
}

void checkResults(VYXNAMECTX ctx) {
  for (int32_t tag : {FileName, TempName, DirName, NameTempSuffix}) {
    char buffer[1024];
    if (VyxNameGetAsciiTag(ctx, tag, sizeof buffer, buffer) == 0 && std::strlen(buffer) > 260) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t options = data[0];
  int32_t page;
  std::memcpy(&page, data + 1, 4);
  const std::vector<std::string> in = lines(data + 5, size - 5);
  VYXNAMECTX ctx = nullptr;
  if (VyxNameInit(&ctx) != 0) std::abort();
  VyxNameSetLongTag(ctx, NameLongNames, options & 1);
  VyxNameSetAsciiTag(ctx, NamePrefix, in[2].c_str());
  VyxNameSetAsciiTag(ctx, NameFileRoot, in[1].c_str());
  if (VyxNameTranslateSchema(ctx, in[0].c_str()) == 0) {
    VyxNameMakeNameEx(ctx, options >> 1, (options & 2) ? in[1].c_str() : nullptr, page);
    checkResults(ctx);
  }
  VyxNameSetAsciiTag(ctx, NamePatternFront, in[3].c_str());
  VyxNameSetAsciiTag(ctx, NameVariableFront, in[4].c_str());
  VyxNameSetAsciiTag(ctx, NameSuffix, in[5].c_str());
  VyxNameMakeNameEx(ctx, 3, in[1].c_str(), page == INT32_MIN ? 1 : (page < 0 ? -page : page) | 1);
  checkResults(ctx);
  VyxNameValidateName(in[0].c_str());
  VyxNameValidateNameEx(ctx, in[3].c_str());
  if (VyxNameDone(ctx) != 0) std::abort();
  return 0;
}
