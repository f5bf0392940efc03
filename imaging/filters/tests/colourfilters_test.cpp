// The colour conversion filters (topalette, grayconv, to24bit, swaprgb)
// driven directly: the output bytes of every mode against a model written
// here from the conversions' definitions, whole and one byte a message; the
// acceptance of upstream values and its refusal at the data start; the
// zone-start announcements; the colour maps read by index and handed out
// whole; the swaprgb remainder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "colourtables.h"
#include "directfilter.h"
#include "largestblock.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Field types of a tag declaration. They travel in the high 16 bits of the declared value, above
// the tag number.
constexpr uint16_t kShort = 3, kLong = 4;
// Marks an image value that upstream leaves out. Opened sends no set for it, so the module has to
// fall back on its own default.
constexpr int32_t kUnset = -1;

// A refusal as the module returns it: the plain code combined with the error base used in these
// tests. Errors that come back from downstream are compared without it.
int32_t composed(int32_t code) { return VyxComposeError(code, 0x1234); }

// The 4 x 4 ordered-dither matrix of the palette filter's "4" output.
constexpr int kMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// One component reduced to the levels 0 to 5 at one cell of the matrix.
int ditherLevel(int v, int cell) {
  // Five steps of 16 make 80, so the quotient is the lower level and the remainder is the number
  // of cells raised by one. For v = 128, w is 40: level 2 with remainder 8, so half of the 16
  // cells give 3. For v = 255, w is 80 with remainder 0, so no cell goes above 5.
  const int w = 80 * v / 255;
  return w / 16 + (kMatrix[cell] < w % 16 ? 1 : 0);
}

// The upstream colour map of the tests: entry i is (i, 255 - i, 7 i mod 256)
// in the high bytes of 16-bit elements whose low bytes are noise.
constexpr int kMapEntries = 10;  // fewer than the pixels use: the rest read 0
// Component k (0 red, 1 green, otherwise blue) of entry i as an 8-bit value. Entry 3 is (3, 252,
// 21), and entry 10 is already black.
int mapComponent(int i, int k) {
  if (i >= kMapEntries) return 0;
  return k == 0 ? i : k == 1 ? 255 - i : (7 * i) % 256;
}
// The map in its transmitted layout: the reds of the entries, then the greens, then the blues. The
// value sits in the high byte, and the 0x5A below it shows up in a result if a filter uses the
// wrong byte.
std::vector<uint16_t> mapElements(int entries) {
  std::vector<uint16_t> out(3 * static_cast<size_t>(entries));
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < entries; ++i) out[static_cast<size_t>(k * entries + i)] = static_cast<uint16_t>(mapComponent(i, k) << 8 | 0x5A);
  return out;
}

// A pixel of 1, 4 or 8 bits from a line.
int pixelAt(const uint8_t* line, int x, int bits) {
  // The leftmost pixel is the highest bit, so x = 0 shifts by 7 and x = 7 by 0.
  if (bits == 1) return (line[x / 8] >> (7 - x % 8)) & 1;
  // An even x takes the high nibble and an odd x the low one.
  if (bits == 4) return x % 2 ? line[x / 2] % 16 : line[x / 2] / 16;
  return line[x];
}

// Values of `bits` bits packed as the gray filter packs them.
Bytes pack(const std::vector<int>& values, int bits) {
  // 3-bit values sit in nibbles, 5- to 7-bit values in bytes.
  const int width = bits <= 2 ? bits : bits <= 4 ? 4 : 8;
  // Values per byte: 8, 4, 2 or 1.
  const size_t per = static_cast<size_t>(8 / width);
  // Rounded up, because each call packs one line and a line ends on a whole byte. 13 one-bit
  // values take 2 bytes, and the unused low bits stay 0.
  Bytes out((values.size() + per - 1) / per, 0);
  for (size_t x = 0; x < values.size(); ++x) {
    // The first value goes to the top of the byte. With nibbles the shifts are 4 and 0, with 2-bit
    // values 6, 4, 2 and 0.
    const int shift = 8 - width * (static_cast<int>(x % per) + 1);
    out[x / per] = static_cast<uint8_t>(out[x / per] | values[x] << shift);
  }
  return out;
}

// The image a test pretends to send: photometric, bits, samples and planar configuration, then the
// size. The cases fill it by position, so the order of the fields matters. Fields left out keep
// the defaults, and the default width of 5 is odd so that packed lines end inside a byte.
struct Image {
  int32_t p = kUnset, b = kUnset, s = kUnset, c = kUnset;
  int32_t width = 5, lines = 4;
  // Bytes of an input line.
  int32_t lineBytes() const {
    // Unset bits and samples count as 1 here. Five 4-bit pixels are 20 bits and take 3 bytes. For
    // an image in planes this is the sum of one line from each plane.
    const int64_t bits = static_cast<int64_t>(b == kUnset ? 1 : b) * (s == kUnset ? 1 : s);
    return static_cast<int32_t>((bits * width + 7) / 8);
  }
  // Repeatable bytes for the whole image. convert() and expected() both call this with the default
  // seed, so the filter and the model work on the same input. The square term keeps the lines from
  // simply repeating.
  Bytes input(unsigned seed = 1) const {
    Bytes out(static_cast<size_t>(lineBytes()) * static_cast<size_t>(lines));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((i * 37 + seed * 101 + i * i * 3) & 0xFF);
    return out;
  }
};

// A module opened with the image's tags set as upstream values, its own
// reads answered with the geometry and the test colour map.
struct Opened {
  DirectFilter f;
  Opened(const char* module, const std::string& arg, const Image& im) : f(module) {
    EXPECT_TRUE(f.ok());
    // The argument follows the module name after a comma, as in "topalette,4". It has to be in
    // place before open().
    if (!arg.empty()) f.entry = std::string(module) + "," + arg;
    // What the module gets when it reads tags itself, as opposed to the sets sent below. An unset
    // sample count is given as 1.
    f.input = {{kWidth, im.width}, {kLength, im.lines}, {kSamples, im.s == kUnset ? 1 : im.s}, {kBits, im.b}};
    // The map as a palette of 2^bits entries is read by index.
    const int n = im.b == 4 ? 16 : 256;
    auto& map = f.arrays[kColorMap];
    // Sized for three components, 48 or 768 elements, and filled in the same layout and with the
    // same low-byte noise as mapElements().
    map.assign(3 * static_cast<size_t>(n), 0);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < n; ++i) map[static_cast<size_t>(k * n + i)] = mapComponent(i, k) << 8 | 0x5A;
    // The zone opens before the upstream values are sent, so the sets below come after the
    // module's own announcements and can replace them.
    EXPECT_EQ(f.open(), 0);
    const std::pair<uint16_t, int32_t> sets[] = {{kCompression, 1}, {kPhotometric, im.p}, {kBits, im.b},
                                                 {kSamples, im.s},  {kPlanar, im.c}};
    // Unset values are skipped rather than sent as -1, which is what lets the "unset" cases test
    // the defaults.
    for (const auto& [tag, value] : sets)
      if (value != kUnset) f.setLong(tag, value);
    // The width goes out for each image, since it has no unset state.
    f.setLong(kWidth, im.width);
  }
  void upstreamMap() {
    // The element count, 30 for ten entries, goes in the high word of the parameter above the tag.
    // The vector ends with this method, while the tests read the map later.
    auto elements = mapElements(kMapEntries);
    f.toZone(VYX_TAG_SET_SHORT_ARRAY, static_cast<intptr_t>(elements.size() << 16 | kColorMap),
             reinterpret_cast<intptr_t>(elements.data()));
  }
};

// The bytes the module hands on for the image, sent whole or a byte at a
// time; the zone-end ImageLength in `length`.
Bytes convert(const char* module, const std::string& arg, const Image& im, size_t piece, int32_t* length = nullptr) {
  // Runs one complete zone: open and tags, map, data start, data, zone end. The map is sent for
  // gray and RGB images as well, where it must not change the result.
  Opened run(module, arg, im);
  run.upstreamMap();
  // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
  const Bytes in = im.input();
  // A piece of 0 stands for the whole input in one message.
  EXPECT_EQ(run.f.dataInPieces(in, piece ? piece : in.size()), 0);
  EXPECT_EQ(run.f.closeZone(), 0);
  // Some modules already announce a length at the zone start, so the last announcement is the one
  // to compare. -99 reports that there was none.
  const auto announced = run.f.announced(kLength);
  if (length) *length = announced.empty() ? -99 : announced.back();
  return run.f.bytes();
}

// The expected output, line by line.
using LineModel = std::function<Bytes(const uint8_t* line, const Image& im, int y)>;
// Cuts the input into lines of lineBytes() and joins what the model gives for each. The model also
// gets y, which the dithering needs to find its matrix cell.
Bytes expected(const Image& im, const LineModel& model) {
  const Bytes in = im.input();
  Bytes out;
  for (int y = 0; y < im.lines; ++y) {
    const Bytes line = model(in.data() + static_cast<size_t>(y) * static_cast<size_t>(im.lineBytes()), im, y);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// Models of the conversions.
Bytes same(const uint8_t* line, const Image& im, int) { return Bytes(line, line + im.lineBytes()); }
// Samples are stored low byte first, so the high byte of each pair is at the odd offset.
Bytes highBytes(const uint8_t* line, const Image& im, int) {
  Bytes out;
  for (int i = 1; i < im.lineBytes(); i += 2) out.push_back(line[i]);
  return out;
}
// One byte a pixel with the value unscaled: 15 stays 15, since it is an index into the output map.
// Going by the width drops the padding nibble of an odd line, so 3 bytes give 5 pixels.
Bytes nibblesToBytes(const uint8_t* line, const Image& im, int) {
  Bytes out;
  for (int x = 0; x < im.width; ++x) out.push_back(static_cast<uint8_t>(pixelAt(line, x, 4)));
  return out;
}
// Truncates without rounding, so 0x1F becomes 1. Five pixels pack into 3 bytes with the last low
// nibble 0.
Bytes highNibbles(const uint8_t* line, const Image& im, int) {
  std::vector<int> v;
  for (int x = 0; x < im.width; ++x) v.push_back(line[x] >> 4);
  return pack(v, 4);
}
// Each pixel becomes an index r + 6g + 36b into a 6 x 6 x 6 colour cube, from 0 to 215.
// paletteEntry() takes the same index apart again for mode 10224.
Bytes dithered(const uint8_t* line, const Image& im, int y) {
  Bytes out;
  for (int x = 0; x < im.width; ++x) {
    // The column picks the group of four in the matrix and the line picks the place within it. The
    // three components of a pixel share the cell.
    const int cell = 4 * (x % 4) + y % 4;
    out.push_back(static_cast<uint8_t>(ditherLevel(line[3 * x], cell) + 6 * ditherLevel(line[3 * x + 1], cell) +
                                       36 * ditherLevel(line[3 * x + 2], cell)));
  }
  return out;
}
Bytes sixteenColours(const uint8_t* line, const Image& im, int) {
  std::vector<int> v;
  for (int x = 0; x < im.width; ++x) v.push_back(colour16(line[3 * x], line[3 * x + 1], line[3 * x + 2]));
  return pack(v, 4);
}
// Looks each index up in the test map before reducing the colour. Indexes from 10 up are reduced
// as black.
Bytes paletteToSixteen(const uint8_t* line, const Image& im, int) {
  std::vector<int> v;
  for (int x = 0; x < im.width; ++x)
    v.push_back(colour16(mapComponent(line[x], 0), mapComponent(line[x], 1), mapComponent(line[x], 2)));
  return pack(v, 4);
}

TEST(ColourFilters, SizesAndDescriptions) {
  const std::map<std::string, std::string> descriptions = {
      {"topalette", "|Convert to Palette Filter"},
      {"grayconv", "|Convert to Gray Filter"},
      {"to24bit", "|Convert to 24 Bit Color Filter"},
      {"swaprgb", "|Red and Blue Pixel Swapping Filter"}};
  for (const auto& [module, text] : descriptions) {
    SCOPED_TRACE(module);
    HMODULE library = LoadLibraryA(module.c_str());
    ASSERT_NE(library, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(library, "VyxMain"));
    ASSERT_NE(main, nullptr);
    // One block, the same at every level.
    const int32_t size = main(nullptr, VYX_DRV_EXTRAZONE, 0, 0);
    EXPECT_GT(size, 0);
    for (uint32_t query : {VYX_DRV_EXTRADRIVER, VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE})
      EXPECT_EQ(main(nullptr, query, 0, 0), size);
    char buffer[128] = {};
    EXPECT_GT(LoadStringA(library, 129, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), text);
    FreeLibrary(library);
  }
}

// Compares the complete list of messages, so the order counts too: a tag is declared before it is
// set. No upstream values are given, which makes these the modules' own defaults.
TEST(ColourFilters, ZoneStartAnnouncements) {
  using Sent = std::tuple<uint32_t, uint16_t, int32_t>;
  // A declaration carries the type in the high word and repeats the tag in the low word of its
  // value.
  auto declared = [](uint16_t tag, uint16_t type) { return Sent{VYX_TAG_DECLARE, tag, type << 16 | tag}; };
  auto set = [](uint16_t tag, int32_t value) { return Sent{VYX_TAG_SET_LONG, tag, value}; };
  auto common = [&](int32_t photometric) {
    return std::vector<Sent>{declared(kWidth, kLong),   set(kWidth, 2560),       declared(kLength, kLong),
                             set(kLength, 3300),        declared(kCompression, kShort), set(kCompression, 1),
                             declared(kBits, kLong),    set(kBits, 8),           declared(kSamples, kLong),
                             set(kSamples, 1),          declared(kPhotometric, kLong), set(kPhotometric, photometric),
                             declared(kPlanar, kLong),  set(kPlanar, 1)};
  };
  auto palette = common(3);
  palette.push_back(declared(kColorMap, kShort));  // set to 0 and sized by default processing
  auto gray = common(1);
  gray.push_back(declared(kColorMap, kShort));
  // Unlike the two modules above, to24bit sets its colour map to 0 with a message of its own.
  auto colour = common(3);
  colour.push_back(declared(kColorMap, kShort));
  colour.push_back(set(kColorMap, 0));
  // swaprgb announces neither a length nor a planar configuration, and starts from 1 bit and
  // photometric 2.
  const std::vector<Sent> swap = {declared(kWidth, kLong),   set(kWidth, 2560),      declared(kBits, kLong),
                                  set(kBits, 1),             declared(kSamples, kLong), set(kSamples, 1),
                                  declared(kPhotometric, kLong), set(kPhotometric, 2), declared(kCompression, kShort),
                                  set(kCompression, 1)};
  const std::pair<const char*, std::vector<Sent>> cases[] = {
      {"topalette", palette}, {"grayconv", gray}, {"to24bit", colour}, {"swaprgb", swap}};
  for (const auto& [module, want] : cases) {
    SCOPED_TRACE(module);
    DirectFilter f(module);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    std::vector<Sent> got;
    for (const auto& m : f.sent) got.emplace_back(m.code, m.tag, m.value);
    EXPECT_EQ(got, want);
    // The module's own announcements must not show up as upstream sets.
    EXPECT_TRUE(f.hooked.empty());
  }
}

// One conversion to check. The name appears in the failure trace, and an empty arg means the
// module is loaded without an argument.
struct ModeCase {
  const char* name;
  const char* module;
  const char* arg;
  Image image;
  LineModel model;
};

// Runs each case twice against the same expected bytes, whole and byte by byte, so that state
// carried between messages is checked as well as the conversion.
void checkModes(const std::vector<ModeCase>& cases) {
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.module) + "," + c.arg + " " + c.name);
    const Bytes want = expected(c.image, c.model);
    int32_t length = 0;
    EXPECT_EQ(convert(c.module, c.arg, c.image, 0, &length), want);
    EXPECT_EQ(length, c.image.lines);
    // Split at every byte.
    EXPECT_EQ(convert(c.module, c.arg, c.image, 1), want);
  }
}

// Without an argument the output is one byte a pixel; with "4" it is packed in nibbles. The
// numbers in brackets are the modes that paletteEntry() switches on.
TEST(ColourFilters, TopaletteModes) {
  const std::vector<ModeCase> cases = {
      {"4-bit white-is-zero (4)", "topalette", "", {0, 4, 1}, nibblesToBytes},
      {"4-bit gray (104)", "topalette", "", {1, 4, 1}, nibblesToBytes},
      {"4-bit palette (304)", "topalette", "", {3, 4, 1}, nibblesToBytes},
      {"4-bit, photometric unset", "topalette", "", {kUnset, 4}, nibblesToBytes},
      {"8-bit white-is-zero (8)", "topalette", "", {0, 8, 1}, same},
      {"8-bit gray (108)", "topalette", "", {1, 8, 1}, same},
      {"8-bit palette (305)", "topalette", "", {3, 8, 1}, same},
      {"8-bit gray, planar 2", "topalette", "", {1, 8, 1, 2}, same},
      {"16-bit gray: the high bytes", "topalette", "", {1, 16, 1}, highBytes},
      {"RGB (10224)", "topalette", "", {2, 8, 3, 1}, dithered},
      {"RGB, photometric unset", "topalette", "", {kUnset, 8, 3}, dithered},
      {"RGB, wide", "topalette", "", {2, 8, 3, 1, 13, 9}, dithered},
      {"4-bit white-is-zero (4)", "topalette", "4", {0, 4, 1}, same},
      {"4-bit gray (104)", "topalette", "4", {1, 4, 1}, same},
      {"4-bit palette (304)", "topalette", "4", {3, 4, 1}, same},
      {"8-bit white-is-zero (8)", "topalette", "4", {0, 8, 1}, highNibbles},
      {"8-bit gray (108)", "topalette", "4", {1, 8, 1}, highNibbles},
      {"8-bit palette (305)", "topalette", "4", {3, 8, 1}, paletteToSixteen},
      {"RGB (10224)", "topalette", "4", {2, 8, 3, 1}, sixteenColours},
      {"RGB, even width", "topalette", "4", {2, 8, 3, 1, 6, 2}, sixteenColours},
  };
  checkModes(cases);
}

// The gray model: a pixel of the input type at the output depth.
int grayOf(const uint8_t* line, const Image& im, int x, int bits) {
  // With no photometric, three samples mean RGB and anything else means white-is-zero, so a
  // missing value inverts a gray image.
  const int p = im.p == kUnset ? (im.s == 3 ? 2 : 0) : im.p;
  const int b = im.b == kUnset ? 1 : im.b;
  // Only the 8-bit palette goes through the colour map. A 4-bit palette image is treated below as
  // gray, with the index as its brightness.
  const bool colour = p == 2 || (p == 3 && b == 8);
  // gray8 is the 8-bit result. direct holds the result of a conversion made straight to the output
  // depth, and -1 means there is none, so gray8 is shifted down instead.
  int gray8 = 0, direct = -1;
  if (colour) {
    const int r = p == 2 ? line[3 * x] : mapComponent(line[x], 0);
    const int g = p == 2 ? line[3 * x + 1] : mapComponent(line[x], 1);
    const int bl = p == 2 ? line[3 * x + 2] : mapComponent(line[x], 2);
    // The weights add up to 10, so white gives 2550. The colour (100, 150, 37) gives 300 + 900 +
    // 37 = 1237.
    const int sum = 3 * r + 6 * g + bl;
    gray8 = sum / 10;
    // For the sum 1237 this gives 123 at 8 bits, 7 at 4 bits and 0 at 1 bit. White, at 2550,
    // reaches 255, 15 and 1.
    direct = bits == 8 ? sum / 10 : bits == 4 ? sum / 160 : bits == 1 ? sum / 1280 : -1;
  } else {
    int v = pixelAt(line, x, b);
    // White-is-zero is turned round at the input depth, before any scaling: a 4-bit 3 becomes 12.
    if (p == 0) v = (1 << b) - 1 - v;
    if (b == 1) {
      gray8 = v ? 255 : 0;
      direct = bits == 1 ? v : bits == 4 ? (v ? 15 : 0) : -1;
    } else if (b == 4) {
      // The nibble is shifted up, not repeated, so the brightest 4-bit value gives 240 at 8 bits
      // and 60 at 6 bits. to24bit differs here: it multiplies by 17 and reaches 255.
      gray8 = v << 4;
      direct = bits == 1 ? v >> 3 : bits == 4 ? v : -1;
    } else {
      gray8 = v;
      direct = bits == 1 ? v >> 7 : bits == 4 ? v / 16 : -1;
    }
  }
  // Eight bits return first. Depths without a direct conversion take the top bits of gray8: at 3
  // bits, 123 becomes 123 >> 5 = 3.
  if (bits == 8) return gray8;
  return direct >= 0 ? direct : gray8 >> (8 - bits);
}

// Crosses each input type with each output depth. The numbers beside the types are the filter's
// type codes.
TEST(ColourFilters, GrayconvModes) {
  const Image types[] = {
      {0, 1, 1, kUnset, 13, 3},  // 1
      {1, 1, 1, kUnset, 13, 3},  // 257
      {kUnset, kUnset, kUnset, kUnset, 11, 2},  // 1 (nothing set)
      {0, 4, 1},                 // 4
      {1, 4, 1},                 // 260
      {3, 4, 1},                 // 772
      {0, 8, 1},                 // 8
      {1, 8, 1},                 // 264
      {1, 8, 1, 2},              // 264, planar 2 with one sample
      {3, 8, 1},                 // 776
      {2, 8, 3, 1},              // 66072
      {kUnset, 8, 3},            // 66072, photometric and planar unset
  };
  std::vector<ModeCase> cases;
  // The empty string loads the filter without an argument, which must give the same output as "8".
  static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", ""};
  for (const Image& im : types)
    for (const char* digit : digits) {
      const int bits = *digit ? *digit - '0' : 8;
      // The depth is captured by value because the model runs after the loop has moved on.
      cases.push_back({"type", "grayconv", digit, im, [bits](const uint8_t* line, const Image& im, int) {
                         std::vector<int> v;
                         for (int x = 0; x < im.width; ++x) v.push_back(grayOf(line, im, x, bits));
                         return pack(v, bits);
                       }});
    }
  // 16-bit gray: the high byte of each sample, as 8-bit gray.
  cases.push_back({"16-bit", "grayconv", "", {1, 16, 1}, highBytes});
  checkModes(cases);
}

// The 24-bit model: the components of each pixel.
LineModel rgb(std::function<std::array<int, 3>(const uint8_t* line, int x)> pixel) {
  // Holds its own copy of the pixel function, so the model stays usable after rgb() has returned.
  return [pixel](const uint8_t* line, const Image& im, int) {
    Bytes out;
    for (int x = 0; x < im.width; ++x)
      for (int v : pixel(line, x)) out.push_back(static_cast<uint8_t>(v));
    return out;
  };
}

TEST(ColourFilters, To24bitModes) {
  auto grayRamp = [](int bits, bool inverted) {
    return rgb([=](const uint8_t* line, int x) {
      int v = pixelAt(line, x, bits);
      // Spreads a nibble over the full range: 15 * 17 = 255. Inverting comes afterwards, so an
      // inverted 0 is exactly 255.
      if (bits == 4) v *= 17;
      if (inverted) v = 255 - v;
      return std::array<int, 3>{v, v, v};
    });
  };
  // The index is used unscaled at both depths. Indexes beyond the ten map entries come out black.
  auto palette = [](int bits) {
    return rgb([=](const uint8_t* line, int x) {
      const int v = pixelAt(line, x, bits);
      return std::array<int, 3>{mapComponent(v, 0), mapComponent(v, 1), mapComponent(v, 2)};
    });
  };
  const std::vector<ModeCase> cases = {
      {"4-bit white-is-zero (4)", "to24bit", "", {0, 4, 1}, grayRamp(4, true)},
      {"4-bit gray (104)", "to24bit", "", {1, 4, 1}, grayRamp(4, false)},
      {"4-bit palette (304)", "to24bit", "", {3, 4, 1}, palette(4)},
      {"8-bit white-is-zero (8)", "to24bit", "", {0, 8, 1}, grayRamp(8, true)},
      {"8-bit gray (108)", "to24bit", "", {1, 8, 1}, grayRamp(8, false)},
      {"8-bit gray, planar 2", "to24bit", "", {1, 8, 1, 2}, grayRamp(8, false)},
      {"8-bit palette (308)", "to24bit", "", {3, 8, 1}, palette(8)},
      {"four samples (408)", "to24bit", "", {64, 8, 4}, rgb([](const uint8_t* line, int x) {
         // The first three samples are taken as they are and the fourth is dropped.
         return std::array<int, 3>{line[4 * x], line[4 * x + 1], line[4 * x + 2]};
       })},
      {"four 16-bit samples (408)", "to24bit", "", {64, 16, 4}, rgb([](const uint8_t* line, int x) {
         // A pixel is 8 bytes here, and the odd offsets are the high bytes of its first three
         // samples.
         return std::array<int, 3>{line[8 * x + 1], line[8 * x + 3], line[8 * x + 5]};
       })},
      {"plane lines (30224)", "to24bit", "", {2, 8, 3, 5000}, rgb([](const uint8_t* line, int x) {
         // Each line holds its red, green and blue parts one after the other. The offsets 5 and 10
         // are the default image width, so they have to change along with it.
         return std::array<int, 3>{line[x], line[5 + x], line[10 + x]};
       })},
  };
  checkModes(cases);
}

// Planar configuration 2: the red plane, the green plane, then the blue
// plane, each of the whole image.
TEST(ColourFilters, To24bitSeparatePlanes) {
  const Image im{2, 8, 3, 2, 7, 5};
  Bytes planes(3 * 7 * 5);
  // The step of 11 gives 105 different byte values, so a byte taken from the wrong place can't
  // match by chance.
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 11 + 3);
  Bytes want;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      for (int k = 0; k < 3; ++k) want.push_back(planes[static_cast<size_t>(k * 35 + y * 7 + x)]);
  // Nine divides neither the line of 7 nor the plane of 35, so those messages run across the ends
  // of lines and planes.
  for (size_t piece : {planes.size(), size_t{1}, size_t{9}}) {
    SCOPED_TRACE(piece);
    Opened run("to24bit", "", im);
    ASSERT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
    ASSERT_EQ(run.f.dataInPieces(planes, piece), 0);
    ASSERT_EQ(run.f.closeZone(), 0);
    EXPECT_EQ(run.f.bytes(), want);
    EXPECT_EQ(run.f.announced(kLength).back(), 5);
  }
}

// A zone that claims planes of 2 GB (1000 x 1,000,000) and brings a few
// lines: the planes' memory grows by what comes, never to the size claimed.
// The lines handed on carry the red and green that came and 0 for the rest.
TEST(ColourFilters, To24bitPlanesGrowByTheDataThatComes) {
  const Image im{2, 8, 3, 2, 1000, 1000000};
  Opened run("to24bit", "", im);
  // Set up before the data start, the first point where the claimed size could turn into an
  // allocation.
  const LargestBlock largest;
  ASSERT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
  const Bytes red(3000, 7);  // three lines of the red plane
  ASSERT_EQ(run.f.dataInPieces(red, 700), 0);
  // The limit is 1 MB, far above the 3000 bytes sent and far below a plane of 1,000,000,000 bytes.
  EXPECT_LT(largest.bytes(), size_t{1} << 20);
  EXPECT_TRUE(run.f.bytes().empty());  // nothing goes on before the blue plane
  // Ending the zone with the planes incomplete is not an error.
  ASSERT_EQ(run.f.closeZone(), 0);
}

TEST(ColourFilters, EdgeValues) {
  // 4-bit gray through to24bit: 0 and 15 are black and white, the other
  // way round for white-is-zero.
  for (int32_t p : {0, 1}) {
    // Two pixels in one byte: 0x0F is a 0 followed by a 15.
    Opened run("to24bit", "", Image{p, 4, 1, kUnset, 2, 1});
    const Bytes in = {0x0F};
    ASSERT_EQ(run.f.data(in.data(), 1), 0);
    const Bytes want = p == 1 ? Bytes{0, 0, 0, 255, 255, 255} : Bytes{255, 255, 255, 0, 0, 0};
    EXPECT_EQ(run.f.bytes(), want) << p;
  }
  // Pure white through grayconv.
  for (const auto& [digit, white] : std::vector<std::pair<std::string, Bytes>>{{"8", {255}}, {"4", {0xF0}}, {"1", {0x80}}}) {
    // The sum 2550 gives 255, 15 and 1. A single pixel is packed at the top of its byte, hence
    // 0xF0 and 0x80.
    Opened run("grayconv", digit, Image{2, 8, 3, 1, 1, 1});
    const Bytes in = {255, 255, 255};
    ASSERT_EQ(run.f.data(in.data(), 3), 0);
    EXPECT_EQ(run.f.bytes(), white) << digit;
  }
}

// Checks properties of the dithering without the model: a flat colour uses at most two adjacent
// levels, and the choice depends on the matrix cell alone. Eight by eight pixels repeat the 4 x 4
// matrix four times.
TEST(ColourFilters, FlatColourDithersIntoTwoNeighbouringLevels) {
  const Image im{2, 8, 3, 1, 8, 8};
  for (const Bytes& colour : {Bytes{100, 150, 37}, Bytes{200, 20, 128}}) {
    Opened run("topalette", "", im);
    Bytes in;
    for (int i = 0; i < 64; ++i) in.insert(in.end(), colour.begin(), colour.end());
    ASSERT_EQ(run.f.data(in.data(), in.size()), 0);
    const Bytes out = run.f.bytes();
    ASSERT_EQ(out.size(), 64u);
    for (int k = 0; k < 3; ++k) {
      const int scale = k == 0 ? 1 : k == 1 ? 6 : 36;
      std::set<int> levels;
      std::map<std::pair<int, int>, int> byCell;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          // Takes one base-6 digit out of the index. From 215, each of the three scales gives 5.
          const int level = out[static_cast<size_t>(8 * y + x)] / scale % 6;
          levels.insert(level);
          // The same cell gives the same level.
          const auto cell = std::make_pair(x % 4, y % 4);
          if (byCell.count(cell)) {
            EXPECT_EQ(byCell[cell], level);
          }
          byCell[cell] = level;
        }
      // A single level is allowed too: a component that falls exactly on a level has remainder 0
      // and needs no dithering.
      EXPECT_LE(levels.size(), 2u);
      if (levels.size() == 2) {
        EXPECT_EQ(*levels.rbegin() - *levels.begin(), 1);
      }
    }
    // The dithering varies across the cells.
    std::set<uint8_t> indexes(out.begin(), out.end());
    // Rules out plain rounding, which would also pass the checks above but give one index for the
    // whole area.
    EXPECT_GT(indexes.size(), 1u);
  }
}

TEST(ColourFilters, UnacceptedValuesAreRefusedAtTheDataStart) {
  struct Case {
    const char* module;
    Image image;
    uint16_t tag;  // set after the image's tags (0: none)
    int32_t value;
    int32_t answer;  // of VYX_DRV_SDATA
  };
  const int32_t param = composed(VYX_ERR_PARAM);
  const Case cases[] = {
      {"topalette", {2, 8, 3, 1}, kCompression, 5, param},
      {"topalette", {2, 8, 3, 1}, kPhotometric, 4, param},
      {"topalette", {2, 8, 3, 1}, kBits, 2, param},
      {"topalette", {2, 8, 3, 1}, kSamples, 4, param},
      {"topalette", {2, 8, 3, 1}, kPlanar, 2, param},   // three samples in planes
      {"topalette", {1, 8, 1}, kPlanar, 2, 0},          // one sample: accepted
      {"topalette", {2, 4, 3, 1}, 0, 0, param},         // no mode for 4-bit colour
      {"topalette", {}, 0, 0, param},                   // nothing set: 1 bit
      {"grayconv", {2, 8, 3, 1}, kBits, 2, param},
      {"grayconv", {2, 8, 3, 1}, kSamples, 4, param},
      {"grayconv", {2, 8, 3, 1}, kPlanar, 2, param},
      {"grayconv", {1, 8, 1}, kPlanar, 2, 0},
      {"grayconv", {3, 1, 1}, 0, 0, param},             // 1-bit palette: no type
      {"grayconv", {1, 8, 1}, kCompression, 32773, param},
      {"to24bit", {1, 8, 1}, kBits, 1, param},
      {"to24bit", {1, 8, 1}, kSamples, 2, param},
      {"to24bit", {2, 8, 3}, kPlanar, 3, param},
      {"to24bit", {1, 8, 1}, kPlanar, 3, 0},             // one sample: the planes do not matter
      {"to24bit", {1, 8, 1}, kPhotometric, 5, param},
      {"to24bit", {1, 8, 1}, kPlanar, 2, 0},
      {"to24bit", {2, 8, 3, 1}, 0, 0, param},           // chunky colour: no mode
      {"to24bit", {1, 16, 1}, 0, 0, param},             // 16 bits only with four samples
      {"swaprgb", {2, 8, 3}, kCompression, 5, composed(VYX_ERR_UNSUPPORTED)},
      {"swaprgb", {2, 8, 3}, kPhotometric, 1, param},
      {"swaprgb", {2, 8, 3}, kPhotometric, 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " tag " + std::to_string(c.tag) + " = " + std::to_string(c.value));
    Opened run(c.module, "", c.image);
    // Sent after the image's own value for the same tag, so the later value must decide, even when
    // the earlier one was acceptable.
    if (c.tag) run.f.setLong(c.tag, c.value);
    EXPECT_EQ(run.f.toZone(VYX_DRV_SDATA), c.answer);
    // Data before an accepted start answers the same.
    const Bytes in(6, 0x11);
    EXPECT_EQ(run.f.data(in.data(), in.size()), c.answer);
  }
}

// Covers what happens when a value is set, not at the data start. The two can differ: swaprgb
// takes photometric 1 here, although the test above shows it refused when data begins.
TEST(ColourFilters, AcceptedSetsMeetTheHookAndOthersPassUnchanged) {
  struct Case {
    const char* module;
    uint16_t tag;
    int32_t value;
    bool taken;
  };
  const Case cases[] = {
      {"topalette", kPhotometric, 2, true}, {"topalette", kPhotometric, 64, false},
      {"topalette", kBits, 16, true},       {"topalette", kBits, 1, false},
      {"topalette", kWidth, 100, false},    {"grayconv", kBits, 1, true},
      {"grayconv", kSamples, 4, false},     {"to24bit", kPhotometric, 64, true},
      {"to24bit", kPlanar, 5000, true},     {"to24bit", kSamples, 2, false},
      {"swaprgb", kPhotometric, 2, true},   {"swaprgb", kPhotometric, 120, true},
      {"swaprgb", kPhotometric, 1, true},   {"swaprgb", kCompression, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " tag " + std::to_string(c.tag) + " = " + std::to_string(c.value));
    DirectFilter f(c.module);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    // Drops the zone-start announcements, so that anything found in the list later was caused by
    // the set.
    f.sent.clear();
    EXPECT_EQ(f.setLong(c.tag, c.value), 0);
    // Taken or not, an upstream value must not make the module announce anything at once.
    EXPECT_TRUE(f.sent.empty());
    ASSERT_EQ(f.hooked.size(), c.taken ? 1u : 0u);
    if (c.taken) {
      EXPECT_EQ(VyxMessageCode(f.hooked[0].code), VYX_TAG_SET_LONG);
      EXPECT_EQ(f.hooked[0].tag, c.tag);
      EXPECT_EQ(f.hooked[0].value, c.value);
    }
  }
}

// Looks at the output after the first message as well as at the end, so bytes held back are told
// apart from bytes lost.
TEST(ColourFilters, SwaprgbKeepsAnUnfinishedPixelForTheNextMessage) {
  Bytes in;
  for (int i = 0; i < 3 * 11; ++i) in.push_back(static_cast<uint8_t>(i * 7 + 1));
  Bytes want = in;
  for (size_t i = 0; i < want.size(); i += 3) std::swap(want[i], want[i + 2]);
  // Sizes 1 and 2 finish no pixel in the first message; 4 and 5 finish one and leave 1 or 2 bytes
  // over.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{4}, size_t{5}, in.size()}) {
    SCOPED_TRACE(piece);
    Opened run("swaprgb", "", Image{2, 8, 3, kUnset, 11, 1});
    run.f.input[kBits] = 8;
    run.f.input[kSamples] = 3;
    ASSERT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
    ASSERT_EQ(run.f.data(in.data(), std::min(piece, in.size())), 0);
    // Only whole pixels went on.
    EXPECT_EQ(run.f.output.size(), std::min(piece, in.size()) / 3 * 3);
    // The rest continues in the same piece size. After the whole input it is empty.
    ASSERT_EQ(run.f.dataInPieces(Bytes(in.begin() + static_cast<long>(std::min(piece, in.size())), in.end()), piece), 0);
    ASSERT_EQ(run.f.closeZone(), 0);
    EXPECT_EQ(run.f.bytes(), want);
    // swaprgb announces no length at the zone start, so the list holds just the one from the zone
    // end: 33 bytes are one line of 11 RGB pixels.
    EXPECT_EQ(run.f.announced(kLength), std::vector<int32_t>{1});
  }
}

TEST(ColourFilters, DownstreamFailureEndsTheMessage) {
  for (const char* module : {"topalette", "grayconv", "to24bit", "swaprgb"}) {
    SCOPED_TRACE(module);
    // to24bit has no mode for chunky colour, so it gets 8-bit gray while the others get RGB.
    Opened run(module, "", Image{module == std::string("to24bit") ? 1 : 2, 8, module == std::string("to24bit") ? 1 : 3, 1});
    run.f.input[kBits] = 8;
    run.f.input[kSamples] = 3;
    // Set after opening, so that the failure meets the data and not the zone start.
    run.f.failDownstream = VYX_ERR_WRITE;
    // Enough for complete lines in either layout: four RGB lines of 15 bytes or twelve gray lines
    // of 5. A partial line might not reach downstream at all.
    const Bytes in(60, 0x40);
    // The downstream code comes back as it is, not composed with the module's error base.
    EXPECT_EQ(run.f.data(in.data(), in.size()), VYX_ERR_WRITE);
  }
}

// The output colour map of the palette filter, entry i, from its
// definition.
int paletteEntry(int mode, bool four, int i) {
  // The index runs through the reds, then the greens, then the blues. In the 256-entry map, i =
  // 259 is the green of entry 3.
  const int per = four ? 16 : 256, k = i / per, n = i % per;
  if (k > 2) return 0;
  int v = 0;
  switch (mode) {
    // Four-bit input uses 16 entries, and in the 256-entry map the others stay 0.
    case 4: v = n < 16 ? 255 - 17 * n : 0; break;
    case 104: v = n < 16 ? 17 * n : 0; break;
    case 8: v = four ? 255 - 17 * n : 255 - n; break;
    case 108: v = four ? 17 * n : n; break;
    case 304: v = n < 16 ? mapComponent(n, k) : 0; break;
    case 305: v = four ? kColours16[n][k] : mapComponent(n, k); break;
    // The cube has 216 colours, with levels 51 apart so that 5 * 51 = 255. Entries from 216 up are
    // not 0 but wrap round through the last % 6: entry 255 is (3, 0, 1) times 51.
    case 10224: v = four ? kColours16[n][k] : (k == 0 ? n % 6 : k == 1 ? n / 6 % 6 : n / 36 % 6) * 51; break;
  }
  // Widens 8 bits to 16 by repeating the byte, so 255 becomes 65535.
  return v * 257;
}

// The maps are read before any data start, so the mode has to follow from the tags alone.
TEST(ColourFilters, ColourMapsReadByIndex) {
  struct Case {
    int mode;
    Image image;
  };
  const Case cases[] = {{4, {0, 4, 1}},   {104, {1, 4, 1}}, {304, {3, 4, 1}},       {8, {0, 8, 1}},
                        {108, {1, 8, 1}}, {305, {3, 8, 1}}, {10224, {2, 8, 3, 1}}};
  for (bool four : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.mode) + (four ? ",4" : ""));
      Opened run("topalette", four ? "4" : "", c.image);
      run.upstreamMap();
      // Goes two elements past the map of 48 or 768, where reads must succeed and give 0.
      for (int i = 0; i < (four ? 50 : 770); ++i) {
        // No map element is negative, so a value left unwritten fails the comparison.
        int32_t value = -1;
        ASSERT_EQ(run.f.toZone(VYX_TAG_GET_LONG, VyxTagParam(kColorMap, static_cast<uint16_t>(i)),
                               reinterpret_cast<intptr_t>(&value)),
                  0);
        ASSERT_EQ(value, paletteEntry(c.mode, four, i)) << i;
      }
    }
  // The gray filter's map is a ramp whatever comes in.
  Opened run("grayconv", "4", Image{3, 8, 1});
  // The map keeps 256 entries even at 4 bits of output. The indexes include both sides of the step
  // from red to green and the very last element.
  for (int i : {0, 1, 47, 255, 256, 300, 767}) {
    int32_t value = -1;
    ASSERT_EQ(run.f.toZone(VYX_TAG_GET_LONG, VyxTagParam(kColorMap, static_cast<uint16_t>(i)),
                           reinterpret_cast<intptr_t>(&value)),
              0);
    EXPECT_EQ(value, i % 256 * 257);
  }
  // Sets of 320 end in the filter.
  run.f.hooked.clear();
  EXPECT_EQ(run.f.toZone(VYX_TAG_SET_LONG, VyxTagParam(kColorMap), 99), 0);
  EXPECT_TRUE(run.f.hooked.empty());
}

TEST(ColourFilters, UpstreamMapReplacedAndReservedByLength) {
  // A 4-bit palette image whose map arrives twice: the second wins; a
  // length set alone leaves no entries.
  Opened run("topalette", "", Image{3, 4, 1});
  auto first = mapElements(16);
  for (auto& e : first) e = static_cast<uint16_t>(0xFF00);
  run.f.toZone(VYX_TAG_SET_SHORT_ARRAY, static_cast<intptr_t>(first.size() << 16 | kColorMap),
               reinterpret_cast<intptr_t>(first.data()));
  run.upstreamMap();
  int32_t value = 0;
  // Index 259 is the green of entry 3, 252 in the second map. The first map would have given 255.
  run.f.toZone(VYX_TAG_GET_LONG, VyxTagParam(kColorMap, 256 + 3), reinterpret_cast<intptr_t>(&value));
  EXPECT_EQ(value, (255 - 3) * 257);
  // 32-bit elements: their second byte counts.
  std::vector<int32_t> wide(30);
  // Element i carries i + 100 in its second byte. The 0x7F above it must not affect the result.
  for (int i = 0; i < 30; ++i) wide[static_cast<size_t>(i)] = 0x7F0000 | (i + 100) << 8;
  run.f.toZone(VYX_TAG_SET_LONG_ARRAY, static_cast<intptr_t>(wide.size() << 16 | kColorMap),
               reinterpret_cast<intptr_t>(wide.data()));
  // With ten entries a component, the green of entry 2 is element 12, hence 100 + 12.
  run.f.toZone(VYX_TAG_GET_LONG, VyxTagParam(kColorMap, 256 + 2), reinterpret_cast<intptr_t>(&value));
  EXPECT_EQ(value, (100 + 12) * 257);
  // Index 12 now means the red of entry 12, which doesn't exist. Element 12 itself holds a green,
  // so reading the stored array by the output index would wrongly give 112 * 257.
  run.f.toZone(VYX_TAG_GET_LONG, VyxTagParam(kColorMap, 12), reinterpret_cast<intptr_t>(&value));
  EXPECT_EQ(value, 0);  // beyond the 10 entries stored
  // 48 elements are 16 entries of three components. The values stored before must not show
  // through.
  EXPECT_EQ(run.f.toZone(VYX_TAG_SET_LENGTH, VyxTagParam(kColorMap), 48), 0);
  run.f.toZone(VYX_TAG_GET_LONG, VyxTagParam(kColorMap, 1), reinterpret_cast<intptr_t>(&value));
  EXPECT_EQ(value, 0);
}

TEST(ColourFilters, WholeMapHandedOutOncePerLevelAndFreedAtItsEnd) {
  for (const char* module : {"topalette", "grayconv"}) {
    SCOPED_TRACE(module);
    Opened run(module, "", Image{2, 8, 3, 1});
    const int size = 768;
    // The first address seen at each level; later requests at that level must return the same
    // block.
    std::map<int, void*> byLevel;
    // The counts ask for less than the map, exactly the map, more than it, and the largest number
    // the 16-bit field holds.
    for (int level : {3, 2, 1, 0})
      for (int count : {10, size, size + 500, 0xFFFF}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(count));
        // The second element is a guard that shows whether more than one pointer was written.
        void* cell[2] = {nullptr, reinterpret_cast<void*>(0x5A5A)};
        const uint32_t what = static_cast<uint32_t>(count) << 16 | kColorMap;
        ASSERT_EQ(run.f.toLevel(level, VYX_TAG_GET_ARRAY, static_cast<intptr_t>(what),
                                reinterpret_cast<intptr_t>(cell)),
                  0);
        EXPECT_EQ(cell[1], reinterpret_cast<void*>(0x5A5A));  // a pointer-sized cell
        ASSERT_NE(cell[0], nullptr);
        if (byLevel.count(level)) {
          EXPECT_EQ(byLevel[level], cell[0]);
        }
        byLevel[level] = cell[0];
        const auto* map = static_cast<const uint16_t*>(cell[0]);
        // Reads all 768 elements even when 10 were asked for, so the block has its full size
        // whatever the count, and a larger request after a small one must fill in the rest.
        for (int i = 0; i < size; ++i) {
          // The palette's mode is known in the zone only.
          int want = module == std::string("grayconv") ? i % 256 * 257 : level == 3 ? paletteEntry(10224, false, i) : 0;
          if (i >= count) want = 0;
          ASSERT_EQ(map[i], want) << i;
        }
      }
    // Four different addresses: the levels don't share a block.
    EXPECT_EQ(std::set<void*>({byLevel[0], byLevel[1], byLevel[2], byLevel[3]}).size(), 4u);
    ASSERT_EQ(run.f.closeZone(), 0);
    // Every level's block went back to the runtime with its level.
    for (const auto& [level, block] : byLevel) EXPECT_EQ(VyxdFree(block), VYX_ERR_PARAM) << level;
  }
}

}  // namespace
