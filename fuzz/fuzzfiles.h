// Files of the fuzz targets that feed a reader through the file system: a
// scratch folder of the process, and whole files written and read.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzfiles {

// A folder of its own for this process in the temporary folder, made.
inline std::string scratchFolder(const std::string& name) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("vyx-" + name + "-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  return folder;
}

// Writes the bytes as the whole file (a target that cannot is no use).
inline void writeFile(const std::string& path, const void* bytes, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes, 1, size, f);
  std::fclose(f);
}
inline void writeFile(const std::string& path, const std::string& bytes) { writeFile(path, bytes.data(), bytes.size()); }

// The whole file; empty when there is none.
inline std::string readFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.append(chunk, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace fuzzfiles
