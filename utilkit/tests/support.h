// Test helpers: the tools library loaded as the drivers load it, COM on the
// test thread, and a content handler that records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "utilkit/utilkit.h"
#include "win32/module.h"

namespace utilkittest {

// The drivers' name: the Windows folder, "vyxhome\" and "utilkitvs.dll", lower-cased.
inline const char* driversName() { return "c:\\windows\\vyxhome\\utilkitvs.dll"; }

// The library, loaded by the drivers' name, its factories bound by name.
class Library {
 public:
  Library() {
    module = LoadLibraryA(driversName());
    if (!module) return;
    parserCreate = reinterpret_cast<QorbXmlParserFactory_CreateFn*>(GetProcAddress(module, "QorbXmlParserFactory_Create"));
    writerCreate = reinterpret_cast<QorbXmlWriterFactory_CreateFn*>(GetProcAddress(module, "QorbXmlWriterFactory_Create"));
    xpathCreate = reinterpret_cast<QorbXmlXPathFactory_CreateFn*>(GetProcAddress(module, "QorbXmlXPathFactory_Create"));
    presetCreate = reinterpret_cast<QorbPresetManagerFactory_CreateFn*>(
        GetProcAddress(module, "QorbPresetManagerFactory_Create"));
    logCreate = reinterpret_cast<QorbLogManagerFactory_CreateFn*>(GetProcAddress(module, "QorbLogManagerFactory_Create"));
    tagCreate = reinterpret_cast<QorbTagManagerFactory_CreateFn*>(GetProcAddress(module, "QorbTagManagerFactory_Create"));
    destroy = reinterpret_cast<QorbFactory_DestroyFn*>(GetProcAddress(module, "QorbXmlParserFactory_Destroy"));
  }
  ~Library() {
    if (module) FreeLibrary(module);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE module = nullptr;
  QorbXmlParserFactory_CreateFn* parserCreate = nullptr;
  QorbXmlWriterFactory_CreateFn* writerCreate = nullptr;
  QorbXmlXPathFactory_CreateFn* xpathCreate = nullptr;
  QorbPresetManagerFactory_CreateFn* presetCreate = nullptr;
  QorbLogManagerFactory_CreateFn* logCreate = nullptr;
  QorbTagManagerFactory_CreateFn* tagCreate = nullptr;
  QorbFactory_DestroyFn* destroy = nullptr;
};

// Fixture: COM initialised for each test, the library loaded.
class UtilkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_NE(lib.module, nullptr) << "utilkit not loaded";
    ASSERT_TRUE(lib.parserCreate && lib.writerCreate && lib.xpathCreate && lib.destroy);
    ASSERT_TRUE(lib.presetCreate && lib.logCreate && lib.tagCreate);
  }
  void TearDown() override { CoUninitialize(); }
  Library lib;
};

// A folder of its own under the system's temporary folder, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char name[] = "/tmp/utilkittestXXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string write(const std::string& file, const std::string& bytes) const {
    std::ofstream(path / file, std::ios::binary) << bytes;
    return (path / file).string();
  }
  std::string read(const std::string& file) const {
    std::ifstream in(path / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// Records every call as a line ("start a", "attr b=1", "chars |x|") and
// answers what `answer` says for a line (0 when it has no opinion).
class Recorder : public IQorbXmlContentHandler {
 public:
  explicit Recorder(std::string tag = "") : tag_(std::move(tag)) {}
  std::vector<std::string>* log = &own;
  std::vector<std::string> own;
  std::function<int(const std::string&)> answer;
  IQorbXmlContentController* controller = nullptr;
  // Called after the line is noted (for handlers that push or pop).
  std::function<void(const std::string&)> then;

  int note(const std::string& line) {
    log->push_back(tag_ + line);
    int a = answer ? answer(line) : 0;
    if (then) then(line);
    return a;
  }
  int StartDocument() override { return note("startDocument"); }
  int EndDocument() override { return note("endDocument"); }
  int SetValue(int32_t) override { return 0; }
  int StartElement(const char* n) override { return note(std::string("start ") + n); }
  int Characters(const char* t) override { return note(std::string("chars |") + t + "|"); }
  int EndElement(const char* n) override { return note(std::string("end ") + n); }
  int StartAttributes(const char* n) override { return note(std::string("attrs ") + n); }
  int Attribute(const char* n, const char* v) override { return note(std::string("attr ") + n + "=" + v); }
  int EndAttributes(const char* n) override { return note(std::string("endattrs ") + n); }
  int SetController(IQorbXmlContentController* c) override {
    controller = c;
    return 7;
  }

  // The lines joined with " / ", without the document events.
  std::string content() const {
    std::string s;
    for (const auto& l : *log) {
      if (l.find("Document") != std::string::npos) continue;
      if (!s.empty()) s += " / ";
      s += l;
    }
    return s;
  }

 private:
  std::string tag_;
};

}  // namespace utilkittest
