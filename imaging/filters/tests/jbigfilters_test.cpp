// The JBIG encoders in chains loaded by the runtime, with jbigkit as the
// reference: its decoder API and its jbgtopbm tool decode what the filters
// write, ImageMagick reads it too. runtojbg gets run lists made from raster
// by the run-list converter; ras8tojbg gets gray pages, and the test works
// out the gray map, the threshold and the smoothing on its own to know the
// planes jbigkit must merge.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filterchain.h"
#include "runlist/runconv.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct JbigZoneRun {
  Sink sink;
  SinkScope scope{sink};
  FilterChain chain;
  explicit JbigZoneRun(const char* modules) : chain(modules) {
    EXPECT_TRUE(chain.ok());
    EXPECT_EQ(chain.openZone(), 0);
  }
  Bytes bytes() const { return Bytes(sink.data.begin(), sink.data.end()); }
};

std::string jbigTempPath(const std::string& name) {
  return testing::TempDir() + "/jbigfilters-" + std::to_string(getpid()) + "-" + name;
}

// --- reading JBIG -----------------------------------------------------------

// The fields of the image header at the stream's start.
struct Bih {
  int dl, d, planes;
  uint32_t xd, yd, l0;
  int mx, my, order, options;
};
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
Bih readBih(const Bytes& s) {
  if (s.size() < 20) return {};
  return {s[0], s[1], s[2], be32(&s[4]), be32(&s[8]), be32(&s[12]), s[16], s[17], s[18], s[19]};
}

struct Decoded {
  int result = -1;
  unsigned long width = 0, height = 0;
  int planes = 0;
  std::vector<Bytes> plane;  // each (width + 7) / 8 bytes a line
  Bytes merged;              // one byte a pixel, plane 0 the top bit, no Gray code
};

void collectMerged(unsigned char* start, size_t len, void* file) {
  auto* out = static_cast<Bytes*>(file);
  out->insert(out->end(), start, start + len);
}

Decoded jbigkitDecode(const Bytes& stream) {
  Decoded out;
  jbg_dec_state d;
  jbg_dec_init(&d);
  Bytes copy = stream;
  size_t used = 0;
  out.result = jbg_dec_in(&d, copy.data(), copy.size(), &used);
  if (out.result == JBG_EOK) {
    out.width = jbg_dec_getwidth(&d);
    out.height = jbg_dec_getheight(&d);
    out.planes = jbg_dec_getplanes(&d);
    for (int p = 0; p < out.planes; ++p) {
      const unsigned char* image = jbg_dec_getimage(&d, p);
      out.plane.emplace_back(image, image + jbg_dec_getsize(&d));
    }
    jbg_dec_merge_planes(&d, 0, collectMerged, &out.merged);
  }
  jbg_dec_free(&d);
  return out;
}

// A P4 PBM file: its width, height and lines.
struct Pbm {
  int width = 0, height = 0;
  Bytes bits;
};
Pbm readPbm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Pbm pbm;
  size_t at = 0;
  auto token = [&]() {
    std::string t;
    while (at < file.size()) {
      if (file[at] == '#') {
        while (at < file.size() && file[at] != '\n') ++at;
      } else if (std::isspace(file[at])) {
        if (!t.empty()) break;
        ++at;
      } else {
        t += static_cast<char>(file[at++]);
      }
    }
    return t;
  };
  if (token() != "P4") return pbm;
  pbm.width = std::atoi(token().c_str());
  pbm.height = std::atoi(token().c_str());
  ++at;  // the single white-space character before the lines
  if (at <= file.size()) pbm.bits.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return pbm;
}

// Decodes the stream with an outside program (a command with %in and %out).
Pbm decodeWith(const std::string& command, const Bytes& stream, const std::string& name) {
  const std::string in = jbigTempPath(name + ".jbg"), out = jbigTempPath(name + ".pbm");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                            static_cast<std::streamsize>(stream.size()));
  std::string cmd = command;
  cmd.replace(cmd.find("%in"), 3, in);
  cmd.replace(cmd.find("%out"), 4, out);
  EXPECT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
  Pbm pbm = readPbm(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return pbm;
}

// --- bitonal pages and run lists ---------------------------------------------

struct Bitonal {
  int32_t width, height;
  Bytes bits;  // (width + 7) / 8 bytes a line, 1 = black, padding bits 0
  size_t lineBytes() const { return (static_cast<size_t>(width) + 7) / 8; }
};

Bitonal bitonalPage(int32_t width, int32_t height, bool document, unsigned seed) {
  std::mt19937 random(seed);
  Bitonal page{width, height, {}};
  const size_t stride = page.lineBytes();
  page.bits.assign(stride * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      bool black;
      if (document) {
        // Lines of text: strokes in bands, a rule under every fourth band.
        const bool band = (y / 12) % 2 == 0, rule = y % 48 == 47;
        black = rule || (band && (x / 3 + y / 4) % 5 == 0 && random() % 8 != 0);
      } else {
        black = random() % 3 == 0;
      }
      if (black) page.bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x) / 8] |= 0x80 >> (x % 8);
    }
  return page;
}

// The run list of each line, as the run-list filters write it.
std::vector<Bytes> runLists(const Bitonal& page) {
  std::vector<Bytes> lines;
  std::vector<int32_t> runs(RunListCapacity(page.width));
  for (int32_t y = 0; y < page.height; ++y) {
    const size_t n = RasterToRuns(page.bits.data() + static_cast<size_t>(y) * page.lineBytes(), page.width, runs.data());
    Bytes line(n * 4);
    std::memcpy(line.data(), runs.data(), line.size());
    lines.push_back(line);
  }
  return lines;
}

// Sends a line's list in `parts` messages cut at element boundaries.
int32_t sendLine(FilterChain& chain, const Bytes& line, int parts) {
  const size_t elements = line.size() / 4;
  size_t at = 0;
  for (int part = 0; part < parts; ++part) {
    const size_t end = part + 1 == parts ? elements : std::max(at, elements * static_cast<size_t>(part + 1) / parts);
    if (end == at) continue;
    if (int32_t r = chain.data(line.data() + at * 4, (end - at) * 4); r < 0) return r;
    at = end;
  }
  return 0;
}

struct RunJob {
  Bytes stream;
  std::vector<int32_t> lengths;  // the values of 257 the sink saw
  std::vector<size_t> pieces;
};

RunJob runtojbg(const Bitonal& page, int parts, const char* chain = "RUNTOJBG") {
  JbigZoneRun z(chain);
  EXPECT_EQ(z.chain.setLong(256, page.width), 0);
  EXPECT_EQ(z.chain.setLong(257, page.height), 0);
  EXPECT_EQ(z.chain.startData(), 0);
  for (const Bytes& line : runLists(page)) EXPECT_EQ(sendLine(z.chain, line, parts), 0);
  EXPECT_EQ(z.chain.closeZone(), 0);
  return {z.bytes(), z.sink.values(257), z.sink.pieces};
}

// --- runtojbg ----------------------------------------------------------------

TEST(RunToJbig, PagesDecodeToTheSourceRasterForEverySplit) {
  const struct {
    int32_t width, height;
    bool document;
  } pages[] = {{16, 9, false}, {17, 30, true},  {31, 12, false},  {100, 40, true},
               {1728, 60, true}, {2481, 25, false}, {4100, 20, true}, {5000, 48, false}};
  for (const auto& p : pages)
    for (int parts : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << (p.document ? " document" : " random")
                                      << " in " << parts);
      const Bitonal page = bitonalPage(p.width, p.height, p.document, static_cast<unsigned>(p.width + parts));
      const RunJob job = runtojbg(page, parts);
      const Bih bih = readBih(job.stream);
      EXPECT_EQ(bih.planes, 1);
      EXPECT_EQ(bih.xd, static_cast<uint32_t>(p.width));
      EXPECT_EQ(bih.yd, static_cast<uint32_t>(p.height));
      EXPECT_EQ(bih.l0, static_cast<uint32_t>(std::min(p.height, 128)));
      EXPECT_EQ(bih.order, 0);
      EXPECT_EQ(bih.options, 0);
      const Decoded d = jbigkitDecode(job.stream);
      ASSERT_EQ(d.result, JBG_EOK);
      EXPECT_EQ(d.width, static_cast<unsigned long>(p.width));
      EXPECT_EQ(d.height, static_cast<unsigned long>(p.height));
      ASSERT_EQ(d.plane.size(), 1u);
      EXPECT_EQ(d.plane[0], page.bits);
      // The zone start's 2175, the upstream set, then the lines encoded.
      EXPECT_EQ(job.lengths, (std::vector<int32_t>{2175, p.height, p.height}));
      for (size_t piece : job.pieces) EXPECT_LE(piece, 32000u);
    }
}

TEST(RunToJbig, OutsideReadersDecodeTheStream) {
  for (const auto& [width, document] : {std::pair{1728, true}, std::pair{37, false}, std::pair{4500, true}}) {
    SCOPED_TRACE(width);
    const Bitonal page = bitonalPage(width, 70, document, 3);
    const RunJob job = runtojbg(page, 2);
    const Pbm viaTool = decodeWith("jbgtopbm %in %out", job.stream, "tool");
    EXPECT_EQ(viaTool.width, width);
    EXPECT_EQ(viaTool.height, 70);
    EXPECT_EQ(viaTool.bits, page.bits);
    const Pbm viaMagick = decodeWith("/usr/bin/convert jbig:%in pbm:%out", job.stream, "magick");
    EXPECT_EQ(viaMagick.width, width);
    EXPECT_EQ(viaMagick.height, 70);
    EXPECT_EQ(viaMagick.bits, page.bits);
  }
}

TEST(RunToJbig, LargeOutputLeavesInPiecesOf32000Bytes) {
  const Bitonal page = bitonalPage(4800, 200, false, 11);
  const RunJob job = runtojbg(page, 1);
  ASSERT_GT(job.stream.size(), 64000u);
  ASSERT_GE(job.pieces.size(), 3u);
  for (size_t i = 0; i + 1 < job.pieces.size(); ++i) EXPECT_LE(job.pieces[i], 32000u);
  EXPECT_TRUE(std::count(job.pieces.begin(), job.pieces.end(), 32000u) >= 2);
  EXPECT_EQ(jbigkitDecode(job.stream).plane.at(0), page.bits);
}

TEST(RunToJbig, TagsAnnouncedAndRewritten) {
  JbigZoneRun z("RUNTOJBG");
  EXPECT_EQ(z.sink.values(256), (std::vector<int32_t>{1696}));
  EXPECT_EQ(z.sink.values(259), (std::vector<int32_t>{34661}));
  z.chain.setLong(259, 50002);
  z.chain.setLong(256, 40);  // passes unchanged
  EXPECT_EQ(z.sink.values(259), (std::vector<int32_t>{34661, 34661}));
  EXPECT_EQ(z.sink.values(256), (std::vector<int32_t>{1696, 40}));
  z.chain.closeZone();
}

TEST(RunToJbig, EmptyZoneAnnouncesNoLength) {
  JbigZoneRun z("RUNTOJBG");
  z.chain.setLong(256, 200);
  z.chain.setLong(257, 10);
  EXPECT_EQ(z.chain.startData(), 0);
  EXPECT_EQ(z.chain.data(nullptr, 0), 0);
  EXPECT_EQ(z.chain.closeZone(), 0);
  EXPECT_TRUE(z.sink.data.empty());
  EXPECT_EQ(z.sink.values(257), (std::vector<int32_t>{2175, 10}));
}

TEST(RunToJbig, NarrowImagesAreRefused) {
  for (int32_t width : {15, 1, 0}) {
    JbigZoneRun z("RUNTOJBG");
    z.chain.setLong(256, width);
    const int32_t r = z.chain.startData();
    EXPECT_EQ(VyxPlainError(r), VYX_ERR_BADFORMAT) << width;
    EXPECT_NE(VyxErrorBase(r), 0);
    z.chain.closeZone();
    EXPECT_TRUE(z.sink.data.empty());
  }
}

// Sends a line's list in messages cut at the given byte offsets (clamped to
// the list's size), so that elements and the closing -1 may be split.
int32_t sendCut(FilterChain& chain, const Bytes& line, const std::vector<size_t>& cuts) {
  size_t at = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t end = i < cuts.size() ? std::min(std::max(cuts[i], at), line.size()) : line.size();
    if (int32_t r = chain.data(line.data() + at, end - at); r < 0) return r;
    at = end;
  }
  return 0;
}

TEST(RunToJbig, ElementsSplitAcrossMessagesDecode) {
  const Bitonal page = bitonalPage(100, 20, true, 5);
  const auto lists = runLists(page);
  // Cut inside the first element, inside the closing -1 (its last two
  // bytes alone), and at odd bytes all along the line.
  for (const auto& cutsOf : std::vector<std::vector<size_t> (*)(size_t)>{
           [](size_t) { return std::vector<size_t>{3}; },
           [](size_t n) { return std::vector<size_t>{5, n - 2}; },
           [](size_t n) {
             std::vector<size_t> cuts;
             for (size_t at = 1; at < n; at += 7) cuts.push_back(at);
             return cuts;
           }}) {
    JbigZoneRun z("RUNTOJBG");
    z.chain.setLong(256, page.width);
    z.chain.setLong(257, page.height);
    ASSERT_EQ(z.chain.startData(), 0);
    for (const Bytes& line : lists) ASSERT_EQ(sendCut(z.chain, line, cutsOf(line.size())), 0);
    EXPECT_EQ(z.chain.closeZone(), 0);
    const Decoded d = jbigkitDecode(z.bytes());
    ASSERT_EQ(d.result, JBG_EOK);
    ASSERT_EQ(d.plane.size(), 1u);
    EXPECT_EQ(d.plane[0], page.bits);
    EXPECT_EQ(z.sink.values(257).back(), page.height);
  }
}

TEST(RunToJbig, LineNotWholeElementsIsRefusedAndTheNextDecodes) {
  JbigZoneRun z("RUNTOJBG");
  z.chain.setLong(256, 16);
  ASSERT_EQ(z.chain.startData(), 0);
  // Three stray bytes are held; the line they start ends after 19 bytes.
  const uint8_t three[3] = {0, 0, 0};
  EXPECT_EQ(z.chain.data(three, 3), 0);
  const int32_t line[] = {0, 4, 400, -1};
  EXPECT_EQ(VyxPlainError(z.chain.data(line, sizeof line)), VYX_ERR_PARAM);
  // A line that runs past the width is drawn up to the width.
  EXPECT_EQ(z.chain.data(line, sizeof line), 0);
  EXPECT_EQ(z.chain.closeZone(), 0);
  const Decoded d = jbigkitDecode(z.bytes());
  ASSERT_EQ(d.result, JBG_EOK);
  EXPECT_EQ(d.height, 1u);
  EXPECT_EQ(d.plane.at(0), (Bytes{0x0F, 0xFF}));
  EXPECT_EQ(z.sink.values(257).back(), 1);
}

TEST(RunToJbig, FailingDownstreamIsTheAnswerOfTheFlush) {
  const Bitonal page = bitonalPage(64, 10, true, 2);
  JbigZoneRun z("RUNTOJBG");
  z.chain.setLong(256, 64);
  ASSERT_EQ(z.chain.startData(), 0);
  for (const Bytes& line : runLists(page)) ASSERT_EQ(z.chain.data(line.data(), line.size()), 0);
  z.sink.failData = -4321;
  EXPECT_EQ(z.chain.closeZone(), -4321);
  // No length is announced for a stream that did not leave.
  EXPECT_EQ(z.sink.values(257), (std::vector<int32_t>{2175}));
}

// --- ras8tojbg ---------------------------------------------------------------

struct Gray {
  int32_t width, height;
  Bytes pixels;
  uint8_t at(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// A scanned page: text strokes around 30 on a ground around 225, with noise.
Gray grayPage(int32_t width, int32_t height, unsigned seed) {
  std::mt19937 random(seed);
  Gray g{width, height, Bytes(static_cast<size_t>(width) * static_cast<size_t>(height))};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool ink = (y / 6) % 3 == 0 && (x / 2 + y) % 5 < 2;
      g.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(ink ? 20 + random() % 25 : 205 + random() % 40);
    }
  return g;
}

std::vector<uint32_t> histogramOf(const Gray& g) {
  std::vector<uint32_t> h(256, 0);
  for (uint8_t v : g.pixels) ++h[v];
  return h;
}

// The merged planes ras8tojbg must give, worked out here: without a
// histogram the identity map; with one the threshold T (the first local
// minimum searching down from two below the peak), the map of K - 1 runs of
// L entries and entry 210, and the smoothing against T.
Bytes expectedPlanes(const Gray& g, int planes, const std::vector<uint32_t>* histogram) {
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
  uint32_t t = 255;
  if (histogram) {
    const std::vector<uint32_t>& h = *histogram;
    const int peak = static_cast<int>(std::max_element(h.begin(), h.end()) - h.begin());
    int q = peak - 2;
    while (q >= 2) {
      const uint32_t c = h[static_cast<size_t>(q)];
      if (c <= h[q - 2] && c <= h[q - 1] && c <= h[q + 1] && c <= h[q + 2]) break;
      --q;
    }
    t = static_cast<uint32_t>(q);
    const uint32_t k = 1u << planes, step = 1u << (8 - planes);
    const uint32_t run = std::min(t / (k - 1), 256 / k);
    int at = 0;
    for (uint32_t level = 0; level < k - 1; ++level)
      for (uint32_t i = 0; i < run; ++i) map[at++] = static_cast<uint8_t>(level * step);
    while (at < 256) map[at++] = static_cast<uint8_t>((k - 1) * step);
    map[210] = 210;
  }
  Bytes out;
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x) {
      int v = g.at(x, y);
      if (histogram) {
        if (g.at(x, y - 1) >= t && g.at(x - 1, y) >= t && g.at(x + 1, y) >= t && g.at(x, y + 1) >= t) {
          v = 255;
        } else {
          int around = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (dx || dy) around += g.at(x + dx, y + dy);
          v = std::clamp((16 * v - around) / 9, 0, 255);
        }
      }
      out.push_back(static_cast<uint8_t>(map[v] >> (8 - planes)));
    }
  return out;
}

struct Ras8Job {
  int32_t result = 0;
  Bytes stream;
  Sink sink;
};

// A gray page through ras8tojbg in messages of random sizes; the histogram
// is sent from a block that is overwritten and freed right after the set.
Ras8Job ras8tojbg(const char* chain, const Gray& g, const std::vector<uint32_t>* histogram, unsigned seed = 1) {
  Ras8Job job;
  {
    JbigZoneRun z(chain);
    z.chain.setLong(256, g.width);
    z.chain.setLong(257, g.height);
    z.chain.setLong(258, 8);
    if (histogram) {
      auto* block = new uint32_t[256];
      std::copy(histogram->begin(), histogram->end(), block);
      z.chain.toZone(VYX_TAG_SET_LONG_ARRAY, 256 << 16 | 5081, reinterpret_cast<intptr_t>(block));
      std::fill(block, block + 256, 0xDEADBEEF);
      delete[] block;
    }
    job.result = z.chain.startData();
    std::mt19937 random(seed);
    for (size_t at = 0; at < g.pixels.size() && job.result >= 0;) {
      const size_t n = std::min<size_t>(1 + random() % (3 * static_cast<size_t>(g.width)), g.pixels.size() - at);
      job.result = z.chain.data(g.pixels.data() + at, n);
      at += n;
    }
    const int32_t closed = z.chain.closeZone();
    if (job.result >= 0) job.result = closed;
    job.stream = z.bytes();
    job.sink = z.sink;
  }
  return job;
}

TEST(Ras8ToJbig, ArgumentsAsTheHeaderShowsThem) {
  const struct {
    const char* chain;
    int planes, templateLines;
  } cases[] = {{"RAS8TOJBG", 3, 3}, {"RAS8TOJBG,24", 4, 2}, {"RAS8TOJBG,3", 3, 3},
               {"RAS8TOJBG,5", 3, 3}, {"RAS8TOJBG,21", 1, 2}, {"RAS8TOJBG,32", 2, 3}};
  const Gray g = grayPage(40, 12, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    const Ras8Job job = ras8tojbg(c.chain, g, nullptr);
    ASSERT_EQ(job.result, 0);
    const Bih bih = readBih(job.stream);
    EXPECT_EQ(bih.dl, 0);
    EXPECT_EQ(bih.d, 0);
    EXPECT_EQ(bih.planes, c.planes);
    EXPECT_EQ(bih.xd, 40u);
    EXPECT_EQ(bih.yd, 12u);
    EXPECT_EQ(bih.l0, 12u);
    EXPECT_EQ(bih.mx, 0);
    EXPECT_EQ(bih.order, c.planes > 1 ? 3 : 0);
    EXPECT_EQ(bih.options, c.templateLines == 2 ? 0x40 : 0);
    // Declared values at the zone start; 258 and 259 rewritten from upstream.
    EXPECT_EQ(job.sink.values(5081), (std::vector<int32_t>{c.templateLines}));
    EXPECT_EQ(job.sink.values(258), (std::vector<int32_t>{c.planes, c.planes}));
    EXPECT_EQ(job.sink.values(259), (std::vector<int32_t>{34661}));
    EXPECT_EQ(job.sink.values(256), (std::vector<int32_t>{1696, 40}));
    EXPECT_EQ(job.sink.values(257), (std::vector<int32_t>{2175, 12}));
    EXPECT_EQ(jbigkitDecode(job.stream).merged, expectedPlanes(g, c.planes, nullptr));
  }
}

TEST(Ras8ToJbig, WithoutHistogramThePlanesAreTheIdentityMap) {
  for (int planes = 1; planes <= 4; ++planes)
    for (const auto& [w, h] : {std::pair{16, 3}, std::pair{37, 20}, std::pair{301, 140}}) {
      SCOPED_TRACE(testing::Message() << planes << " planes " << w << "x" << h);
      const Gray g = grayPage(w, h, static_cast<unsigned>(w + planes));
      const std::string chain = "RAS8TOJBG,3" + std::to_string(planes);
      const Ras8Job job = ras8tojbg(chain.c_str(), g, nullptr, static_cast<unsigned>(h));
      ASSERT_EQ(job.result, 0);
      const Decoded d = jbigkitDecode(job.stream);
      ASSERT_EQ(d.result, JBG_EOK);
      EXPECT_EQ(d.planes, planes);
      EXPECT_EQ(d.height, static_cast<unsigned long>(h));
      EXPECT_EQ(d.merged, expectedPlanes(g, planes, nullptr));
    }
}

TEST(Ras8ToJbig, HistogramGivesMapThresholdAndSmoothing) {
  for (int planes = 1; planes <= 4; ++planes)
    for (const auto& [w, h] : {std::pair{16, 5}, std::pair{53, 31}, std::pair{640, 130}}) {
      SCOPED_TRACE(testing::Message() << planes << " planes " << w << "x" << h);
      const Gray g = grayPage(w, h, static_cast<unsigned>(3 * w + planes));
      const std::vector<uint32_t> histogram = histogramOf(g);
      const std::string chain = "RAS8TOJBG,2" + std::to_string(planes);
      const Ras8Job job = ras8tojbg(chain.c_str(), g, &histogram, static_cast<unsigned>(w));
      ASSERT_EQ(job.result, 0);
      const Decoded d = jbigkitDecode(job.stream);
      ASSERT_EQ(d.result, JBG_EOK);
      const Bytes expected = expectedPlanes(g, planes, &histogram);
      EXPECT_EQ(d.merged, expected);
      // The histogram took effect (with 1 or 2 planes the coarse levels of a
      // clean page can come out alike).
      if (planes >= 3) {
        EXPECT_NE(expected, expectedPlanes(g, planes, nullptr));
      }
    }
}

TEST(Ras8ToJbig, RisingHistogramHasThresholdOne) {
  // No local minimum below the peak at 255: T = 1, L = 0, every entry but
  // 210 maps to the top level; a pixel whose four neighbours are at least 1
  // turns white.
  std::vector<uint32_t> rising(256);
  for (size_t i = 0; i < 256; ++i) rising[i] = static_cast<uint32_t>(i + 1);
  Gray g = grayPage(60, 20, 8);
  for (int32_t x = 0; x < 60; ++x) g.pixels[static_cast<size_t>(10 * 60 + x)] = 0;  // a black rule
  const Ras8Job job = ras8tojbg("RAS8TOJBG,33", g, &rising);
  ASSERT_EQ(job.result, 0);
  const Bytes merged = jbigkitDecode(job.stream).merged;
  EXPECT_EQ(merged, expectedPlanes(g, 3, &rising));
  // Rows 9 and 11 see the rule above or below them: (16 c - around) / 9 keeps
  // its value, and only the map decides; row 5 is all white.
  for (int32_t x = 0; x < 60; ++x) EXPECT_EQ(merged[static_cast<size_t>(5 * 60 + x)], 7);
}

TEST(Ras8ToJbig, PeakAtZeroOrOneSetsNoPixelWhite) {
  // T = peak - 2 wraps to a large unsigned number: L = 256 / K and the white
  // rule never holds. A uniform 250 page smooths to (16 x 250 - 8 x 250) / 9
  // = 222 inside, which maps to level 6 of 8, not to white (7).
  const Gray g{30, 12, Bytes(30 * 12, 250)};
  for (int peak : {0, 1}) {
    SCOPED_TRACE(peak);
    std::vector<uint32_t> h(256, 5);
    h[static_cast<size_t>(peak)] = 1000;
    const Ras8Job job = ras8tojbg("RAS8TOJBG", g, &h);
    ASSERT_EQ(job.result, 0);
    const Bytes merged = jbigkitDecode(job.stream).merged;
    EXPECT_EQ(merged, expectedPlanes(g, 3, &h));
    // (Along the edges the zero margins lift the value above 255: white by
    // the clamp, not by the rule.)
    for (int32_t y = 1; y < 11; ++y)
      for (int32_t x = 1; x < 29; ++x) EXPECT_EQ(merged[static_cast<size_t>(y * 30 + x)], 6);
  }
}

TEST(Ras8ToJbig, OneLineImageIsEncodedAtTheFlush) {
  const Gray g = grayPage(100, 1, 6);
  const std::vector<uint32_t> histogram = histogramOf(grayPage(100, 50, 6));
  for (const std::vector<uint32_t>* h : {static_cast<const std::vector<uint32_t>*>(nullptr), &histogram}) {
    JbigZoneRun z("RAS8TOJBG");
    z.chain.setLong(256, 100);
    z.chain.setLong(257, 1);
    if (h) z.chain.toZone(VYX_TAG_SET_LONG_ARRAY, 256 << 16 | 5081, reinterpret_cast<intptr_t>(h->data()));
    ASSERT_EQ(z.chain.startData(), 0);
    ASSERT_EQ(z.chain.data(g.pixels.data(), g.pixels.size()), 0);
    EXPECT_TRUE(z.sink.data.empty());
    ASSERT_EQ(z.chain.closeZone(), 0);
    const Decoded d = jbigkitDecode(z.bytes());
    ASSERT_EQ(d.result, JBG_EOK);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.merged, expectedPlanes(g, 3, h));
  }
}

TEST(Ras8ToJbig, HeaderTakesTheLinesEncodedAndAtMost128PerStripe) {
  // Fewer lines than announced: the stream still decodes, with the lines
  // delivered; an incomplete last line is dropped.
  const Gray g = grayPage(64, 300, 9);
  JbigZoneRun z("RAS8TOJBG,24");
  z.chain.setLong(256, 64);
  z.chain.setLong(257, 500);
  ASSERT_EQ(z.chain.startData(), 0);
  ASSERT_EQ(z.chain.data(g.pixels.data(), g.pixels.size()), 0);
  ASSERT_EQ(z.chain.data(g.pixels.data(), 10), 0);
  ASSERT_EQ(z.chain.closeZone(), 0);
  const Bih bih = readBih(z.bytes());
  EXPECT_EQ(bih.yd, 300u);
  EXPECT_EQ(bih.l0, 128u);
  const Decoded d = jbigkitDecode(z.bytes());
  ASSERT_EQ(d.result, JBG_EOK);
  EXPECT_EQ(d.merged, expectedPlanes(g, 4, nullptr));
}

TEST(Ras8ToJbig, NarrowImagesAreRefused) {
  JbigZoneRun z("RAS8TOJBG");
  z.chain.setLong(256, 15);
  const int32_t r = z.chain.startData();
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_BADFORMAT);
  EXPECT_NE(VyxErrorBase(r), 0);
  EXPECT_EQ(z.chain.closeZone(), 0);
  EXPECT_TRUE(z.sink.data.empty());
}

// --- chains side by side -------------------------------------------------------

TEST(JbigFilters, ChainsKeepTheirOwnArgumentsAndValues) {
  // Two chains open at once on one thread, their messages interleaved: each
  // keeps its own argument and its own upstream values.
  const Gray a = grayPage(48, 20, 1), b = grayPage(90, 33, 2);
  const std::vector<uint32_t> hb = histogramOf(b);
  Sink sa, sb;
  std::optional<FilterChain> ca, cb;
  {
    SinkScope s(sa);
    ca.emplace("RAS8TOJBG,24");
    ASSERT_EQ(ca->openZone(), 0);
  }
  {
    SinkScope s(sb);
    cb.emplace("RAS8TOJBG,32");
    ASSERT_EQ(cb->openZone(), 0);
  }
  auto to = [](Sink& sink, FilterChain& chain, auto&& step) {
    SinkScope s(sink);
    return step(chain);
  };
  to(sa, *ca, [&](FilterChain& c) { return c.setLong(256, a.width); });
  to(sb, *cb, [&](FilterChain& c) { return c.setLong(256, b.width); });
  to(sb, *cb, [&](FilterChain& c) {
    return c.toZone(VYX_TAG_SET_LONG_ARRAY, 256 << 16 | 5081, reinterpret_cast<intptr_t>(hb.data()));
  });
  to(sa, *ca, [&](FilterChain& c) { return c.setLong(257, a.height); });
  to(sb, *cb, [&](FilterChain& c) { return c.setLong(257, b.height); });
  ASSERT_EQ(to(sa, *ca, [](FilterChain& c) { return c.startData(); }), 0);
  ASSERT_EQ(to(sb, *cb, [](FilterChain& c) { return c.startData(); }), 0);
  for (int32_t y = 0; y < std::max(a.height, b.height); ++y) {
    if (y < a.height) {
      ASSERT_EQ(to(sa, *ca, [&](FilterChain& c) { return c.data(&a.pixels[static_cast<size_t>(y * a.width)], 48); }), 0);
    }
    if (y < b.height) {
      ASSERT_EQ(to(sb, *cb, [&](FilterChain& c) { return c.data(&b.pixels[static_cast<size_t>(y * b.width)], 90); }), 0);
    }
  }
  ASSERT_EQ(to(sa, *ca, [](FilterChain& c) { return c.closeZone(); }), 0);
  ASSERT_EQ(to(sb, *cb, [](FilterChain& c) { return c.closeZone(); }), 0);
  {
    SinkScope s(sa);
    ca.reset();
  }
  {
    SinkScope s(sb);
    cb.reset();
  }
  const Bytes streamA(sa.data.begin(), sa.data.end()), streamB(sb.data.begin(), sb.data.end());
  EXPECT_EQ(readBih(streamA).planes, 4);
  EXPECT_EQ(readBih(streamB).planes, 2);
  EXPECT_EQ(jbigkitDecode(streamA).merged, expectedPlanes(a, 4, nullptr));
  EXPECT_EQ(jbigkitDecode(streamB).merged, expectedPlanes(b, 2, &hb));
}

TEST(JbigFilters, TwoChainsOfEachModuleOnTwoThreadsGiveTheResultsOfOneAtATime) {
  const Gray ga = grayPage(120, 60, 3), gb = grayPage(77, 45, 4);
  const std::vector<uint32_t> hb = histogramOf(gb);
  const Bitonal ba = bitonalPage(300, 50, true, 5), bb = bitonalPage(41, 70, false, 6);
  const Bytes ras8A = ras8tojbg("RAS8TOJBG,24", ga, nullptr).stream;
  const Bytes ras8B = ras8tojbg("RAS8TOJBG,31", gb, &hb).stream;
  const Bytes runA = runtojbg(ba, 1).stream, runB = runtojbg(bb, 3).stream;
  ASSERT_NE(ras8A, ras8B);
  std::atomic<int> failures{0};
  std::atomic<int> waiting{2};
  auto work = [&](bool first) {
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();  // both start together
    for (int round = 0; round < 8; ++round) {
      if (first) {
        if (ras8tojbg("RAS8TOJBG,24", ga, nullptr, static_cast<unsigned>(round)).stream != ras8A) ++failures;
        if (runtojbg(ba, 1 + round % 3).stream != runA) ++failures;
      } else {
        if (ras8tojbg("RAS8TOJBG,31", gb, &hb, static_cast<unsigned>(round)).stream != ras8B) ++failures;
        if (runtojbg(bb, 3 - round % 3).stream != runB) ++failures;
      }
    }
  };
  std::thread t1(work, true), t2(work, false);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
