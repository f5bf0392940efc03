// modinfo: shows what the loader makes of a module's Windows name: the file
// it resolves to, the texts of its version record and its resources. The
// module is opened as a data file, so none of its code runs.
//
//   modinfo KEYDICT.DLL [more names...]
#include <cstdio>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/utf.h"

namespace {

int show(const char* name) {
  std::string path = win32::resolveModulePath(name);
  HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    std::printf("%s: cannot be loaded (error %u)\n", name, GetLastError());
    return 1;
  }
  std::printf("%s -> %s\n", name, path.empty() ? "(provided by the Win32 stand-in)" : path.c_str());

  DWORD size = GetFileVersionInfoSizeA(name, nullptr);
  if (size) {
    std::vector<BYTE> block(size);
    if (GetFileVersionInfoA(name, 0, size, block.data())) {
      LPVOID value = nullptr;
      UINT length = 0;
      if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        std::printf("  file version %u.%u.%u.%u\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                    fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
      }
      for (const auto& [key, text] : win32::versionStrings(block.data()))
        std::printf("  %s = %s\n", win32::toUtf8(key).c_str(), win32::toUtf8(text).c_str());
    }
  } else {
    std::printf("  no version record\n");
  }

  auto resources = win32::listResources(module);
  std::printf("  %zu resource(s)\n", resources.size());
  for (const auto& r : resources)
    std::printf("    type %-12s name %-16s language 0x%04x  %u bytes\n", win32::toUtf8(r.type).c_str(),
                win32::toUtf8(r.name).c_str(), r.language, r.size);
  FreeLibrary(module);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: modinfo <module name>...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= show(argv[i]);
  return status;
}
