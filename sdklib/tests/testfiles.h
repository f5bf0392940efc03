// Small file helpers of the kit's tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "win32/path.h"

inline void WriteText(const std::string& windowsPath, const std::string& text) {
  std::ofstream out(win32::hostPath(windowsPath), std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& windowsPath) {
  std::ifstream in(win32::hostPath(windowsPath), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void RemoveFile(const std::string& windowsPath) { std::remove(win32::hostPath(windowsPath).c_str()); }
