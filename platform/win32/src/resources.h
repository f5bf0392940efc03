// Resource tables of modules (internal to the Win32 stand-in).
//
// A module's resources are blobs that tools/rescomp.py compiled into its
// "vyxrsrc" section. A loaded module registers its blobs from a static
// initialiser (win32::ResourceRegistration); a module opened as a data file
// has the section read from its file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {

struct ResourceEntry {
  WORD typeId;  // 0 when the type is named
  std::u16string typeName;
  WORD nameId;  // 0 when the resource is named
  std::u16string name;
  WORD language;
  const BYTE* data;
  DWORD size;
};

// The resources of one module; entries never move once parsed, so HRSRC
// values (entry addresses) stay valid while the module is loaded.
struct ResourceTable {
  std::vector<std::unique_ptr<ResourceEntry>> entries;
  bool hasAny() const { return !entries.empty(); }
};

// Parses every blob found in bytes (blobs follow each other, padded to 8).
// Answers false when the bytes are not resource blobs.
bool parseResourceBlobs(const BYTE* bytes, size_t size, ResourceTable& out);

// Reads the resource section of a module file. Answers false (with the last
// error set) when the file cannot be read or is no shared object; a file
// without resources gives an empty result.
bool readResourceSection(const std::string& path, std::vector<BYTE>& out);

// The resources of a data-file module (module.cpp); null for other handles.
const ResourceTable* dataModuleResources(HMODULE module);
// True for a handle of a module opened as a data file.
inline bool isDataModuleHandle(HMODULE module) {
  return (reinterpret_cast<uintptr_t>(module) & 1u) != 0;
}
// The program's own module (GetModuleHandle(NULL)).
HMODULE programModule();

}  // namespace win32
