// Test support for the file filters: TIFF files written and read by libtiff
// (the reference), a chain loaded by name with a recording sink linked
// behind it, and what reached the sink.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "vyxtest/oracles.h"

namespace filetest {

// ---------------------------------------------------------------------------
// Test files.

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/fileinput-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  // Deletes the folder with everything in it, so no test file survives its TempFolder.
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct PageSpec {
  // The defaults describe a bilevel Group 4 page; 40 rows at 10 per strip give four strips.
  uint32_t width = 64, rows = 40;
  uint16_t bits = 1, samples = 1, photometric = 0, compression = 4;
  uint32_t rowsPerStrip = 10;
  uint32_t t4options = 0;
  bool palette = false;
  unsigned seed = 1;
};

// Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 10 RGB
// pixels of 8 bits take 30.
inline size_t lineBytes(const PageSpec& p) { return (static_cast<size_t>(p.width) * p.bits * p.samples + 7) / 8; }

// Pixels with some structure: runs of varying length, different per row.
inline std::string pixels(const PageSpec& p) {
  std::string out(lineBytes(p) * p.rows, '\0');
  // The sequence depends only on the spec, so a test can call this again to get the expected
  // pixels instead of keeping them.
  unsigned x = p.seed * 2654435761u;
  for (size_t i = 0; i < out.size(); ++i) {
    x = x * 1103515245u + 12345u;
    const unsigned r = (x >> 16) & 0xFF;
    // In 1-bit pages 96 of 256 values give an all-0 byte, another 96 an all-1 byte and the rest
    // mixed bits, which yields runs of differing length for the fax codes.
    out[i] = static_cast<char>(p.bits == 1 ? (r < 96 ? 0x00 : r < 192 ? 0xFF : r) : r);
  }
  if (p.bits == 1 && p.width % 8) {  // padding bits 0
    // For a width of 10, two pixels lie in the last byte: 0xFF shifted by 6 and cut to a byte is
    // 0xC0, which keeps those two bits and clears six.
    const auto mask = static_cast<uint8_t>(0xFF << (8 - p.width % 8));
    for (uint32_t y = 0; y < p.rows; ++y) out[(y + 1) * lineBytes(p) - 1] &= static_cast<char>(mask);
  }
  return out;
}

inline std::vector<uint16_t> colourMap(const PageSpec& p) {
  const size_t n = size_t{1} << p.bits;
  // TIFF stores all red values, then all green, then all blue, 16 bits each; 8-bit pixels need 3 *
  // 256 = 768 entries.
  std::vector<uint16_t> map(3 * n);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
  return map;
}

inline void writeTiff(const std::string& path, const std::vector<PageSpec>& pages) {
  std::vector<oracle::TiffWritePage> out;
  for (const PageSpec& p : pages) {
    oracle::TiffWritePage w;
    w.width = p.width;
    w.length = p.rows;
    w.bits = p.bits;
    w.samples = p.samples;
    // The palette flag overrides the photometric value of the spec.
    w.photometric = p.palette ? oracle::kPalette : p.photometric;
    w.compression = p.compression;
    if (p.compression == 3) w.group3Options = p.t4options;
    w.planar = 1;  // contiguous
    w.rowsPerStrip = p.rowsPerStrip;
    w.xres = 200.0;
    w.yres = 100.0;
    w.resolutionUnit = 2;  // inch
    w.subfileType = 2;     // a page of a multi-page file
    if (p.palette) w.colourMap = colourMap(p);
    const std::string data = pixels(p);
    w.raster.assign(data.begin(), data.end());
    out.push_back(std::move(w));
  }
  ASSERT_TRUE(oracle::WriteTiff(path, out)) << path;
}

// The raw strips of each page, as libtiff reads them.
inline std::vector<std::vector<std::string>> rawStrips(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  for (const oracle::TiffPage& page : oracle::ReadTiff(path)) {
    std::vector<std::string> strips;
    for (const oracle::Bytes& strip : page.rawStrips) strips.emplace_back(strip.begin(), strip.end());
    out.push_back(strips);
  }
  return out;
}

// The decoded rasters of each page, as libtiff decodes them.
inline std::vector<std::string> decoded(const std::string& path) {
  std::vector<std::string> out;
  for (const oracle::TiffPage& page : oracle::ReadTiff(path)) {
    const oracle::Bytes raster = page.Decoded();
    out.emplace_back(raster.begin(), raster.end());
  }
  return out;
}

// ---------------------------------------------------------------------------
// The recording sink linked behind the chain, and the chain.

struct Message {
  uint32_t code = 0;
  intptr_t lParam1 = 0;
  intptr_t value = 0;          // SET_LONG value, SET_LENGTH count
  std::vector<int32_t> nums;   // arrays and rationals
  std::string text;            // ASCII sets
  std::u16string wide;         // UNICODE sets
  std::string data;            // DATA bytes
  uint16_t tag() const { return VyxLow16(lParam1); }
};

// Shared by all chains of the process, since the sink's entry has no other place to put its
// records. Each new Chain clears it, and tests clear it again to count from a later point.
inline std::vector<Message> g_seen;

inline Message record(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  Message m;
  m.code = VyxMessageCode(message);
  m.lParam1 = lParam1;
  m.value = lParam2;
  const uint16_t count = VyxHigh16(lParam1);
  switch (m.code) {
    case VYX_DRV_DATA:
      // The length is the low half of the first parameter. The bytes are copied because senders
      // such as `pull` reuse their buffer. A 0-byte message becomes an empty string, which
      // `strips` needs as a separator.
      m.data.assign(reinterpret_cast<const char*>(lParam2), VyxLow16(lParam1));
      break;
    case VYX_TAG_SET_ASCII:
      m.text = reinterpret_cast<const char*>(lParam2);
      break;
    case VYX_TAG_SET_UNICODE:
      m.wide = reinterpret_cast<const char16_t*>(lParam2);
      break;
    case VYX_TAG_SET_RATIONAL:
      m.nums = {reinterpret_cast<const int32_t*>(lParam2)[0], reinterpret_cast<const int32_t*>(lParam2)[1]};
      break;
    case VYX_TAG_SET_LONG_ARRAY:
      for (uint16_t i = 0; i < count; ++i) m.nums.push_back(reinterpret_cast<const int32_t*>(lParam2)[i]);
      break;
    case VYX_TAG_SET_SHORT_ARRAY:
      for (uint16_t i = 0; i < count; ++i) m.nums.push_back(reinterpret_cast<const uint16_t*>(lParam2)[i]);
      break;
    case VYX_TAG_SET_BYTE_ARRAY:
      for (uint16_t i = 0; i < count; ++i) m.nums.push_back(reinterpret_cast<const uint8_t*>(lParam2)[i]);
      break;
    default:
      break;
  }
  return m;
}

inline bool recorded(uint32_t code) {
  // The range tests depend on the numeric order of the message codes.
  return code == VYX_DRV_DATA || (code >= VYX_TAG_SET_ASCII && code <= VYX_TAG_SET_UNICODE) ||
         (code >= VYX_TAG_SET_LONG_ARRAY && code <= VYX_TAG_SET_BYTE_ARRAY) || code == VYX_DRV_EZONE;
}

inline int32_t sinkEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  // Records first and then leaves the answer to the default handler, so the sink does not alter
  // the result the chain sees.
  if (recorded(VyxMessageCode(message))) g_seen.push_back(record(message, lParam1, lParam2));
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// A target of FORWARD given in wParam: records what it is sent.
inline std::vector<Message> g_forwarded;
inline int32_t forwardTarget(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  // Unlike the sink this keeps every message, and no Chain clears the list.
  g_forwarded.push_back(record(message, lParam1, lParam2));
  return 0;
}

class Chain {
 public:
  explicit Chain(const std::string& text, bool sink = true) {
    // The order is load, start, then load and start the sink, then link it. An early return leaves
    // `ok_` false, and if the first load fails `startResult_` keeps its initial error.
    g_seen.clear();
    if (VyxdLoadModule(nullptr, text.c_str(), &chain_, 0) < 0) return;
    startResult_ = VyxdStartModule(&chain_, 0, 0);
    if (sink) {
      if (VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&sinkEntry), &end_, VYX_LOAD_ENTRY) < 0) return;
      if (VyxdStartModule(&end_, 0, 0) < 0) return;
      if (send(VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&end_), 0) < 0) return;
    }
    ok_ = startResult_ >= 0;
  }
  ~Chain() {
    // The chain closes first, while the sink it is linked to still exists. A null entry marks a
    // module that was never loaded.
    if (chain_.entry) VyxdCloseModule(&chain_);
    if (end_.entry) VyxdCloseModule(&end_);
  }
  bool ok() const { return ok_; }
  int32_t startResult() const { return startResult_; }
  const VyxModuleStruct& record() const { return chain_; }

  int32_t send(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return chain_.entry(chain_.value, message, lParam1, lParam2);
  }
  int32_t setText(uint16_t tag, const std::string& text) {
    return send(VYX_TAG_SET_ASCII, tag, reinterpret_cast<intptr_t>(text.c_str()));
  }
  // The value is pointer-sized because some tags carry the address of a callback, a table or a
  // structure.
  int32_t setLong(uint16_t tag, intptr_t value, uint16_t index = 0) {
    return send(VYX_TAG_SET_LONG, VyxTagParam(tag, index), value);
  }
  int32_t getLong(uint16_t tag, uint16_t index = 0) {
    int32_t v = -1;
    const int32_t r = send(VYX_TAG_GET_LONG, VyxTagParam(tag, index), reinterpret_cast<intptr_t>(&v));
    // A failed read returns its negative error code in place of the value.
    return r < 0 ? r : v;
  }
  int32_t stack() {
    int32_t answer = 0;
    const int32_t r = send(VYX_DRV_STACK, 0, reinterpret_cast<intptr_t>(&answer));
    return r < 0 ? r : answer;
  }

  // Stack and page levels, opened once.
  int32_t openStack() {
    // Each level is opened through the one above it: the module fills `stack_`, and that fills
    // `page_`. If the second step fails, `closeStack` still ends the first.
    int32_t r = send(VYX_DRV_NSTACK, 0, reinterpret_cast<intptr_t>(&stack_));
    if (r >= 0) r = to(stack_, VYX_DRV_NPAGE, 0, reinterpret_cast<intptr_t>(&page_));
    return r;
  }
  void closeStack() {
    // Ends the inner level before the outer. Clearing both structures afterwards makes a second
    // call do nothing.
    if (page_.entry) to(page_, VYX_DRV_EPAGE, 0, 0);
    if (stack_.entry) to(stack_, VYX_DRV_ESTACK, 0, 0);
    page_ = stack_ = VyxModuleStruct{};
  }
  // Needs a successful `openStack` before it. Each call overwrites `zone_`, so the previous zone
  // must have been ended.
  int32_t openZone() { return to(page_, VYX_DRV_NZONE, 0, reinterpret_cast<intptr_t>(&zone_)); }
  int32_t toZone(uint32_t message, intptr_t lParam1, intptr_t lParam2) { return to(zone_, message, lParam1, lParam2); }
  // Pulls the zone's data in pieces of `size` bytes until the source answers
  // 0; answers the first error, or 0.
  int32_t pull(int32_t size = 1000) {
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    // The limit turns a source that never answers 0 into an error instead of an endless test.
    for (int guard = 0; guard < 100000; ++guard) {
      const int32_t r = toZone(VYX_DRV_DATA, size, reinterpret_cast<intptr_t>(buffer.data()));
      if (r <= 0) return r;
    }
    return VYX_ERR_SOFTWARE;
  }
  // One page: zone start, FORWARD, data, zone end.
  int32_t page(int32_t size = 1000) {
    int32_t r = openZone();
    if (r < 0) return r;
    // FORWARD comes before the data so that the source's tags reach the modules behind it ahead of
    // the pixels. After a failure the steps are skipped, but the zone is still ended.
    r = toZone(VYX_DRV_FORWARD, 0, 0);
    if (r >= 0) r = toZone(VYX_DRV_NDATA, 0, 0);
    if (r >= 0) r = toZone(VYX_DRV_SDATA, 0, 0);
    if (r >= 0) r = pull(size);
    const int32_t e = toZone(VYX_DRV_EZONE, 0, 0);
    return r < 0 ? r : e;
  }

 private:
  static int32_t to(const VyxModuleStruct& m, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return m.entry(m.value, message, lParam1, lParam2);
  }
  VyxModuleStruct chain_{}, end_{}, stack_{}, page_{}, zone_{};
  int32_t startResult_ = VYX_ERR_SOFTWARE;
  bool ok_ = false;
};

// What reached the sink, zone by zone: the data pieces of each zone.
inline std::vector<std::vector<std::string>> zonePieces() {
  // The last list is always the open one. Two zone ends leave three lists, and the final pop drops
  // the third, along with any data not followed by a zone end.
  std::vector<std::vector<std::string>> out(1);
  for (const Message& m : g_seen) {
    if (m.code == VYX_DRV_DATA) out.back().push_back(m.data);
    if (m.code == VYX_DRV_EZONE) out.emplace_back();
  }
  out.pop_back();
  return out;
}

// The strips of a zone: the data between 0-byte pieces (a last 0-byte piece
// ends the page and starts nothing).
inline std::vector<std::string> strips(const std::vector<std::string>& pieces) {
  // The pieces "ab", "", "cd", "" give the strips "ab" and "cd": the first empty piece starts a
  // new strip, the last has nothing after it. No pieces at all give one empty strip.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].empty()) out.back() += pieces[i];
    else if (i + 1 < pieces.size()) out.emplace_back();
  }
  return out;
}

inline std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

inline const Message* findSet(const std::vector<Message>& seen, uint32_t code, uint16_t tag, uint16_t index = 0) {
  // Answers the first match. The index is compared only for SET_LONG, because array messages use
  // that half for their count. The pointer refers into `seen` and is valid only until the vector
  // changes.
  for (const Message& m : seen)
    if (m.code == code && m.tag() == tag && (code != VYX_TAG_SET_LONG || VyxHigh16(m.lParam1) == index)) return &m;
  return nullptr;
}

}  // namespace filetest
