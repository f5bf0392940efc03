// The driver's gamma table (".yqg") and dither pattern (".yqh") readers,
// past their open dialog, fed any file. The first byte chooses the reader
// and which size tags the driver has; the rest is the file. A read either
// fills the table within its bounds (at most 65536 entries, a pattern of at
// most 1024 values) or fails with an error code; no write goes past the line
// buffer or the pattern's buffer (the sanitizers see to that).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gammadriver.h"
#include "win32/ui/commdlg.h"

SDKDriverBaseC* CreateDriverObject() { return new SDKGammaDriverC; }

namespace {

struct TableDriverC : SDKGammaDriverC {
  static SDKChoiceBaseC* Sizes(SDKTestTagC<SDKTagLongC>* t) {
    static const int32_t offered[] = {1, 2, 4, 8, 16, 32, 33, 64, 100, 256, 1024};
    return new SDKChoiceListLongC(static_cast<int32_t>(std::size(offered)), offered, offered[0], t->Restrictions());
  }
  LongTag gamma{this, "GammaTableGray", 1387};
  LongTag length{this, "GammaLengthGray", 1371, Sizes};
  LongTag dither{this, "DitherPatternA", 1352};
  LongTag width{this, "DitherWidthA", 1336, Sizes};
  LongTag height{this, "DitherHeightA", 1304, Sizes};
  TableDriverC() {
    for (SDKTagBaseC* tag : {&gamma, &length, &dither, &width, &height}) tag->Initialize();
    FixupTagIds();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static TableDriverC* driver = [] {
    const std::string root = std::filesystem::temp_directory_path() / ("tablefiles_fuzz." + std::to_string(getpid()));
    setenv("VYX_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root);
    return new TableDriverC;
  }();
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("tablefiles_fuzz." + std::to_string(getpid())) / "table.yqx")
          .string();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  const uint8_t choice = data[0];
  win32::ui::resetCommonDialogs();
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::ok({path}));
  int32_t result = 0;
  try {
    if (choice & 1) {
      result = driver->LoadDitherFile(&driver->dither, (choice & 2) ? &driver->height : nullptr,
                                      (choice & 4) ? &driver->width : nullptr, nullptr);
    } else {
      result = driver->LoadGammaFile(&driver->gamma, (choice & 2) ? &driver->length : nullptr, nullptr);
    }
  } catch (int code) {
    result = code;
  }
  if (result > 0) __builtin_trap();
  const int32_t limit = (choice & 1) ? 1024 : 65536;
  SDKTagBaseC* table = (choice & 1) ? static_cast<SDKTagBaseC*>(&driver->dither) : &driver->gamma;
  const int32_t n = table->GetLength();
  if (n < 0 || n > limit) __builtin_trap();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = table->GetLong(i);
    if (v < 0 || v > 65535) __builtin_trap();
  }
  return 0;
}
