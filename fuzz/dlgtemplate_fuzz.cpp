// Fuzzes the dialog-template reader of the window system: any bytes as a
// template of either form. What it reads writes back to a template that
// reads to the same record, and the size of a template passed by address
// never reaches past the bytes it was given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "win32/ui/template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace win32::ui;
  if (dialogTemplateSize(data, size) > size) std::abort();
  const auto read = readDialogTemplate(data, size);
  if (!read) return 0;
  const std::vector<uint8_t> written = writeDialogTemplate(*read);
  const auto again = readDialogTemplate(written.data(), written.size());
  if (!again || writeDialogTemplate(*again) != written) std::abort();
  if (dialogTemplateSize(written.data(), written.size()) != written.size()) std::abort();
  return 0;
}
