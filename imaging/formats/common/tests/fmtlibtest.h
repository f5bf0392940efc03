// Test support for the format libraries' own tests: a library loaded by name
// and set up through its export, documents on files, pages read whole, the
// tags of a page, files and outside tools.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace fmtlibtest {

using Bytes = std::vector<uint8_t>;

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/fmtlibXXXXXX";
    if (mkdtemp(pattern)) path = pattern;
    EXPECT_FALSE(path.empty());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline Bytes slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void spit(const std::string& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; its exit status and its standard output.
inline std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return {-1, out};
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The values of a page tag as integers (a rational as numerator, denominator).
inline std::vector<int64_t> tagValues(VyxtTagSet* set, int32_t tag) {
  std::vector<int64_t> out;
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item) return out;
  const int32_t n = VyxtItemCount(item);
  if (VyxtItemType(item) == VYXT_RATIONAL) {
    for (int32_t i = 0; i < n; ++i) {
      uint32_t pair[2] = {};
      if (VyxtItemRead(item, i, VYXT_RATIONAL, 1, pair) == 0) out.insert(out.end(), {pair[0], pair[1]});
    }
    return out;
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = 0;
    if (VyxtItemRead(item, i, VYXT_SLONG, 1, &v) == 0) out.push_back(v);
  }
  return out;
}
inline int64_t tagValue(VyxtTagSet* set, int32_t tag) {
  const std::vector<int64_t> v = tagValues(set, tag);
  return v.empty() ? -1 : v[0];
}

// What the format manager offers of a library's format entry (found by the
// library's name): the entry's texts (`textBytes` of them), its open-mode
// value and option bits, and each kind with its compressions and, for each,
// the tag list the library's kind callback gives.
using TagPairs = std::vector<std::pair<int32_t, int32_t>>;
struct OfferedCompression {
  int32_t code = 0;
  std::string name;
  TagPairs tags;
};
struct OfferedKind {
  int32_t code = 0;
  std::string name;
  std::vector<OfferedCompression> compressions;
};
struct OfferedFormat {
  std::string texts;
  int32_t openMode = 0, options = 0;
  std::vector<OfferedKind> kinds;
};
inline OfferedFormat offeredFormat(const char* library, size_t textBytes) {
  OfferedFormat out;
  int32_t list = 0;
  EXPECT_EQ(VyxtListCreate(&list), 0);
  EXPECT_EQ(VyxtListFill(list, library), 1);
  VyxtQuery q{};
  q.list = list;
  char text[256] = {};
  int32_t value = 0;
  EXPECT_EQ(VyxtKindEntry(&q, VYXT_KIND_SAVE, 0, text, &value), 0);
  out.texts.assign(text, std::min(textBytes, sizeof text));
  out.openMode = value;
  q.format = value;
  EXPECT_EQ(VyxtKindEntry(&q, VYXT_KIND_CAPS, 0, nullptr, &out.options), 0);
  int16_t kinds = 0;
  EXPECT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &kinds), 0);
  for (int16_t i = 0; i < kinds; ++i) {
    OfferedKind kind;
    EXPECT_EQ(VyxtKindEntry(&q, VYXT_KIND_COLOUR, i, text, &kind.code), 0);
    kind.name = text;
    q.colour = kind.code;
    int16_t compressions = 0;
    EXPECT_EQ(VyxtKindCount(&q, VYXT_KIND_COMPRESSION, &compressions), 0);
    for (int16_t k = 0; k < compressions; ++k) {
      OfferedCompression c;
      EXPECT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, k, text, &c.code), 0);
      c.name = text;
      q.compression = c.code;
      VyxTagList tags{};
      EXPECT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&tags), &value), 0);
      for (int32_t j = 0; j < tags.count; ++j) c.tags.emplace_back(tags.pairs[j].tag, tags.pairs[j].value);
      kind.compressions.push_back(c);
    }
    out.kinds.push_back(kind);
  }
  EXPECT_EQ(VyxtListFree(list), 0);
  return out;
}

// A format library's own entries, through its set-up export.
struct FormatLibrary {
  HMODULE module;
  VyxIFFuncs f{};
  int32_t id = 0;
  explicit FormatLibrary(const char* name) : module(LoadLibraryA(name)) {
    EXPECT_NE(module, nullptr) << name;
    if (module) {
      auto setup = reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(module, "VyxIFSetupEx"));
      EXPECT_EQ(setup(&id, &f, VYX_IF_VERSION), 0);
    }
  }
  ~FormatLibrary() {
    if (module) FreeLibrary(module);
  }
  // A new document on the file with the flags (2314) and open-mode value
  // (2311); the answer of DocOpen in `result`.
  VyxIFDoc* open(const std::string& file, int32_t flags, int32_t openMode, int32_t* result) {
    VyxIFDoc* doc = nullptr;
    EXPECT_EQ(f.New(&doc), 0);
    if (!doc) return nullptr;
    VyxtTagSet* tags = f.DocTags(doc);
    const std::u16string wide = win32::toUtf16(file);
    EXPECT_EQ(VyxtTagUnicodeSet(VyxtSetFind(tags, TAG_DOCFILENAME), wide.c_str(), -1), 0);
    EXPECT_EQ(VyxtItemSetLong(VyxtSetFind(tags, TAG_DOCFLAGS), flags), 0);
    EXPECT_EQ(VyxtItemSetLong(VyxtSetFind(tags, TAG_DOCOPENMODE), openMode), 0);
    *result = f.DocOpen(doc);
    return doc;
  }
  // A missing file is not created without the create flag, nor for another
  // library's open-mode value; nothing is left behind.
  void expectCreationRules(const std::string& file, int32_t openMode) {
    int32_t r = 0;
    VyxIFDoc* doc = open(file, 2, openMode, &r);
    EXPECT_EQ(r, VYX_ERR_OPEN);
    EXPECT_EQ(f.Free(doc), 0);
    doc = open(file, 0x10002, 0x30000, &r);
    EXPECT_EQ(r, VYX_ERR_BADFORMAT);
    EXPECT_EQ(f.Free(doc), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // The whole data of a page through reads of `piece` bytes.
  Bytes readAll(VyxIFPage* page, int32_t piece = 4096) {
    Bytes out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (int32_t got; (got = f.PageRead(page, buffer.data(), piece)) > 0;) out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    return out;
  }
};

}  // namespace fmtlibtest
