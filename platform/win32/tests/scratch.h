// A temporary folder for one test, removed with everything in it at the end.
// useAsRoot() points the special-folder root (VYX_ROOT) and XDG_CONFIG_HOME
// at it, so that the Windows folder, "win.ini" and the registry of the test
// are its own (each test runs in a process of its own under ctest).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class Scratch {
 public:
  Scratch() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vyx-test-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made) path_ = made;
  }
  ~Scratch() {
    if (path_.empty()) return;
    std::error_code ec;
    // Read-only files left by a test are removable once their folder is.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
    if (root_) {
      restore("VYX_ROOT", oldRoot_);
      restore("XDG_CONFIG_HOME", oldConfig_);
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void useAsRoot() {
    root_ = true;
    oldRoot_ = save("VYX_ROOT");
    oldConfig_ = save("XDG_CONFIG_HOME");
    setenv("VYX_ROOT", path_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static bool exists(const std::string& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0;
  }

 private:
  static std::pair<bool, std::string> save(const char* name) {
    const char* v = getenv(name);
    return {v != nullptr, v ? v : ""};
  }
  static void restore(const char* name, const std::pair<bool, std::string>& old) {
    if (old.first) setenv(name, old.second.c_str(), 1);
    else unsetenv(name);
  }

  std::string path_;
  bool root_ = false;
  std::pair<bool, std::string> oldRoot_, oldConfig_;
};
