// A module folder of the tests without one module: a folder of links to
// every other module of the build, named by VYX_MODULE_DIR while the object
// lives; its end gives VYX_MODULE_DIR back the value it had (or none), so
// that the tests after it in the process find the build's modules and the
// files beside them. Given a replacement, the folder holds that file under
// the missing module's name instead (a test's stand-in of the module).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "win32/module.h"

class SDKModuleFolderWithout {
 public:
  explicit SDKModuleFolderWithout(const std::string& missing, const std::string& replacement = "")
      : m_Folder(std::filesystem::temp_directory_path() /
                 ("modules_without_" + missing + "_" + std::to_string(::getpid()))) {
    namespace fs = std::filesystem;
    if (const char* before = std::getenv("VYX_MODULE_DIR")) m_Before = before;
    fs::create_directories(m_Folder);
    for (const auto& entry : fs::directory_iterator(win32::moduleDirectory()))
      if (entry.path().filename() != missing + ".so")
        fs::create_symlink(fs::absolute(entry.path()), m_Folder / entry.path().filename());
    if (!replacement.empty()) fs::create_symlink(fs::absolute(replacement), m_Folder / (missing + ".so"));
    ::setenv("VYX_MODULE_DIR", m_Folder.c_str(), 1);
  }
  ~SDKModuleFolderWithout() {
    if (m_Before)
      ::setenv("VYX_MODULE_DIR", m_Before->c_str(), 1);
    else
      ::unsetenv("VYX_MODULE_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
  }
  SDKModuleFolderWithout(const SDKModuleFolderWithout&) = delete;
  SDKModuleFolderWithout& operator=(const SDKModuleFolderWithout&) = delete;

 private:
  std::filesystem::path m_Folder;
  std::optional<std::string> m_Before;
};
