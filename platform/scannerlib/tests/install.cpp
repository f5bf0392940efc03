/*
 * Installs the built scanner library in a model's folder and calls it through two functions looked
 * up by name. Installing comes first, since its answer is the path that Library loads; each call
 * then wraps its body in a task with a fresh id and copies the reply into a string. A failed
 * installation throws, but a failed load only leaves null pointers, which loaded() reports and the
 * calls turn into empty replies.
 */
#include "install.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "win32/errors.h"
#include "win32/folders.h"

namespace fs = std::filesystem;

namespace scannertest {

std::string systemFolder() {
  char folder[MAX_PATH] = {};
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  // For a buffer that is too small the function answers the size it needs, hence the upper check.
  if (n == 0 || n >= MAX_PATH)
    throw std::runtime_error("no system folder: " + std::to_string(n) + " error " + std::to_string(GetLastError()));
  return folder;
}

std::string installScanner(const std::string& modelKey, const std::string& libraryName, const std::string& config,
                           const std::string& system) {
  const char* modules = std::getenv("VYX_MODULE_DIR");
  if (!modules) throw std::runtime_error("VYX_MODULE_DIR is not set");
  fs::path lib = fs::path(system) / "varnu" / ("wmq_" + modelKey) / "lib";
  fs::create_directories(lib);
  fs::path target = lib / (libraryName + ".dll");
  // A new file replaces the old one, so that a copy still mapped by a
  // process keeps its own bytes.
  fs::path fresh = target;
  fresh += ".new";
  fs::copy_file(fs::path(modules) / "scannerlib.so", fresh, fs::copy_options::overwrite_existing);
  fs::rename(fresh, target);
  std::ofstream(lib / "scanner.cfg", std::ios::trunc) << config;
  return target.string();
}

std::string frameTask(unsigned id, const std::string& body) {
  std::string rest = body + "</task>\n";
  char header[128];
  // The fixed text takes 13 + 6 + 9 + 3 = 31 bytes and the three padded numbers 60, which makes
  // the 91 added here. An empty body leaves "</task>\n", so its count is 8 + 91 = 99.
  std::snprintf(header, sizeof header, "<task bytes='%020zu' id='%020u' reply='%020u'>\n", rest.size() + 91, id, 0u);
  return header + rest + std::string(4, '\0');
}

Library::Library(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return;
  entry_ = reinterpret_cast<const char* (*)(const char*)>(dlsym(handle_, "DriverEntry"));
  control_ = reinterpret_cast<const char* (*)(const char*)>(dlsym(handle_, "VyxScannerControl"));
}

Library::~Library() {
  if (handle_) dlclose(handle_);
}

std::string Library::call(const std::string& body) {
  std::string task = frameTask(next_++, body);
  return callRaw(task.c_str());
}

std::string Library::callRaw(const char* text) {
  const char* reply = entry_ ? entry_(text) : nullptr;
  return reply ? reply : "";
}

std::string Library::control(const std::string& line) {
  const char* reply = control_ ? control_(line.c_str()) : nullptr;
  return reply ? reply : "";
}

}  // namespace scannertest
