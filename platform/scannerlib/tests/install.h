// Test support for the simulated scanner: installing the built library where
// the drivers look for it, and calling it with framed task texts.
#pragma once

#include <atomic>
#include <string>

namespace scannertest {

// The mapped Windows system folder (GetSystemDirectory, under $VYX_ROOT).
std::string systemFolder();

// Copies the built library (scannerlib.so of the modules folder) to
// "<system>/varnu/wmq_<modelKey>/lib/<libraryName>.dll" (the file name
// the drivers ask for; the loader takes a path to an existing file as it is) and writes the
// configuration text beside it as "scanner.cfg". Answers the library's path.
std::string installScanner(const std::string& modelKey, const std::string& libraryName,
                           const std::string& config, const std::string& system = systemFolder());

// A request framed as the driver's task writer frames it: the 91-byte
// header, the body lines, "</task>\n" and four NUL bytes (not counted).
std::string frameTask(unsigned id, const std::string& body);

// One loaded copy of the library.
class Library {
 public:
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool loaded() const { return entry_ != nullptr; }
  // Sends a framed task with this body; answers the reply text.
  std::string call(const std::string& body);
  // Sends a raw text (for malformed requests).
  std::string callRaw(const char* text);
  std::string control(const std::string& line);

 private:
  void* handle_ = nullptr;
  const char* (*entry_)(const char*) = nullptr;
  const char* (*control_)(const char*) = nullptr;
  // The next task id; threads of a test call one copy at once.
  std::atomic<unsigned> next_{1};
};

}  // namespace scannertest
