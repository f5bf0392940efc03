/*
 * Turns a generated sheet side or an image file into the pixels of a scan window, and packs pixels
 * as bitonal, grey, RGB, Group 4, JPEG or TIFF data. For a generated side, Page settles the text
 * and bars once, lists the coloured runs crossing a row, and Sampling maps those runs to output
 * columns. A page from a file passes through readImageFile and sampleWindow instead, and ends in
 * the same Raster form. Positions stay in 1/1200 inch until the sampling step. Packed bits mean 1
 * for white in both the producers and the encoders, so the polarity can change only in all of them
 * together.
 */
#include "pages.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "patchcode/patchcode.h"

namespace scannerlib {

namespace {

struct Span {
  int32_t from, to;  // [from, to) in 1/1200 inch
};

struct Rgb {
  uint8_t r, g, b;
};

// Except for white, these colours have a luminance below 128 (the logo's is 80, the title's 54),
// so they turn black in a bitonal image. A lighter colour here would vanish from it.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kInk{24, 24, 24};
constexpr Rgb kRule{60, 60, 60};
constexpr Rgb kLogo{200, 30, 30};
constexpr Rgb kTitle{30, 50, 140};

// Layout in 1/1200 inch: a margin of half an inch, and a text line every quarter inch whose upper
// half is ink.
constexpr int32_t kMargin = 600;
constexpr int32_t kTextTop = 1500;
constexpr int32_t kLinePitch = 300;
constexpr int32_t kStroke = 150;
// At 200 dpi a sample is taken every 6 units, so a narrow bar is 4 pixels wide and a wide one 10.
constexpr int32_t kNarrow = 24, kWide = 60, kBarHeight = 900;
// The patch sheets carry a patch code of this type, its top left corner
// kPatchTop below the leading edge and kPatchRight left of the right edge.
constexpr char kPatchType = '2';
constexpr int32_t kPatchTop = 200, kPatchRight = 2100;

// A deterministic hash in wrapping unsigned arithmetic. The same sheet, line and word numbers give
// the same layout in every rendering, which lets separate windows and both renderers agree on one
// page.
uint32_t mix(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  return h;
}

// The bars of an interleaved 2 of 5 code of an even number of digits.
std::vector<Span> interleaved2of5(const std::string& digits, int32_t x) {
  static const char* const kPattern[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                           "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
  // Only the bars are recorded; a space just moves x on. A digit takes three narrow and two wide
  // elements, 192 units, so eight digits with start (96) and stop (108) span 1740 units.
  std::vector<Span> bars;
  auto element = [&](char kind, bool bar) {
    int32_t w = kind == 'w' ? kWide : kNarrow;
    if (bar) bars.push_back({x, x + w});
    x += w;
  };
  for (int i = 0; i < 4; ++i) element('n', i % 2 == 0);  // start: bar space bar space
  // Digits go in pairs, the first in the widths of five bars and the second in the spaces between
  // them. The last digit of an odd count is left out.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    const char* a = kPattern[(digits[i] - '0') % 10];
    const char* b = kPattern[(digits[i + 1] - '0') % 10];
    for (int k = 0; k < 5; ++k) {
      element(a[k], true);
      element(b[k], false);
    }
  }
  element('w', true);  // stop: wide bar, narrow space, narrow bar
  element('n', false);
  element('n', true);
  return bars;
}

// One colour over [from, to) of a row, in 1/1200 inch.
struct Paint {
  int32_t from, to;
  Rgb colour;
};

// The drawing of one side, independent of window and resolution: the constructor lays out what
// depends on the sheet number, and row() then answers for any page row without changing the
// object.
class Page {
 public:
  Page(const SideContent& side, int32_t width, int32_t height) : side_(side), width_(width), height_(height) {
    // The rear's text stops at half the page, which makes it emptier than the front. On a page
    // 13200 high the front gets 31 lines and the rear 17.
    int32_t textBottom = side.rear ? height / 2 : height - 2400;
    for (int32_t y = kTextTop, line = 0; y + kStroke < textBottom; y += kLinePitch, ++line) {
      std::vector<Span> words;
      int32_t x = kMargin + (line % 5 == 0 ? 600 : 0);  // paragraph indents
      // The ragged right edge depends on sheet and line alone, so both sides share it; the word
      // lengths below also mix in the side, so their texts differ.
      int32_t right = width - kMargin - static_cast<int32_t>(mix(side.sheet, line) % 1800);
      for (uint32_t k = 0; x < right; ++k) {
        int32_t w = 240 + static_cast<int32_t>(mix(mix(side.sheet * 2 + side.rear, line), k) % 1200);
        // The last word is cut at the right edge. Words are 240 to 1439 units long with gaps of
        // 150.
        words.push_back({x, std::min(x + w, right)});
        x += w + 150;
      }
      lines_.push_back(std::move(words));
    }
    if (side.barcode) {
      BarcodePlace p = barcodePlace(height);
      barY_ = p.y;
      bars_ = interleaved2of5(side.barcodeText, p.x);
    }
  }

  // The marks that cross row y, each cut to the page, in painting order:
  // a later mark lies over an earlier one. Whatever no mark covers is white.
  void row(int32_t y, std::vector<Paint>& out) const {
    // The list is emptied before the range check, so a row off the page yields no marks and the
    // caller's white background stays.
    out.clear();
    if (y < 0 || y >= height_) return;
    auto paint = [&](int32_t from, int32_t to, Rgb colour) {
      from = std::max(from, 0);
      to = std::min(to, width_);
      if (from < to) out.push_back({from, to, colour});
    };
    if (side_.barcode && y >= barY_ && y < barY_ + kBarHeight)
      for (const Span& bar : bars_) paint(bar.from, bar.to, kInk);
    // Text-like strokes.
    if (y >= kTextTop) {
      int32_t line = (y - kTextTop) / kLinePitch;
      if (line < static_cast<int32_t>(lines_.size()) && (y - kTextTop) % kLinePitch < kStroke)
        for (const Span& word : lines_[static_cast<size_t>(line)]) paint(word.from, word.to, kInk);
    }
    // A rule across the middle and a margin line.
    if (y >= kTextTop && y < height_ - 2400) paint(kMargin - 200, kMargin - 176, kRule);
    if (y >= height_ / 2 - 12 && y < height_ / 2 + 12) paint(kMargin, width_ - kMargin, kRule);
    // Coloured logo at the top right of the front.
    if (!side_.rear && y >= kMargin && y < 1800) paint(width_ - 2400, width_ - kMargin, kLogo);
    // A patch code near the leading edge at the right, on white (a pitch
    // around it) over the logo.
    if (side_.patch && y >= kPatchTop && y < kPatchTop + patchcode::kLength) {
      // The patch comes after the logo because both cover the same area. The white patch goes down
      // first and the bars over it; painted earlier, the logo would hide them.
      const int32_t left = width_ - kPatchRight;
      paint(left - patchcode::kPitch, left + patchcode::kWidth + patchcode::kPitch, kWhite);
      const patchcode::Pattern& pattern = *patchcode::patternOf(kPatchType);
      for (int32_t bar = 0; bar < patchcode::kBars; ++bar) {
        const int32_t x = left + bar * patchcode::kPitch;
        paint(x, x + (pattern.bars[bar] == 'W' ? patchcode::kWide : patchcode::kNarrow), kInk);
      }
    }
    // Title bar and the sheet's number as a row of small squares.
    if (y >= 1000 && y < 1200)
      for (int32_t i = 0; i < static_cast<int32_t>(std::min<uint32_t>(side_.sheet, 30)); ++i)
        paint(kMargin + i * 240, kMargin + i * 240 + 160, kInk);
    // The title's length varies with the sheet number, so neighbouring sheets look different:
    // sheet 9 gets 3000 + 1 * 400 units, the same as sheet 1.
    if (!side_.rear && y >= kMargin && y < kMargin + 300)
      paint(kMargin, kMargin + 3000 + static_cast<int32_t>(side_.sheet % 8) * 400, kTitle);
  }

 private:
  SideContent side_;
  int32_t width_, height_;
  std::vector<std::vector<Span>> lines_;
  std::vector<Span> bars_;
  // Top of the bar code; set, like bars_, only when the side has one, and row() checks
  // side_.barcode before using either.
  int32_t barY_ = 0;
};

// The window's samples on the page: the page position of each output column
// and row (nearest neighbour, both rising).
struct Sampling {
  // Both lists must never fall from one entry to the next, since columns() searches xs by
  // bisection. A negative window size gives empty lists.
  std::vector<int32_t> xs, ys;
  explicit Sampling(const Window& w) : xs(static_cast<size_t>(std::max(w.pixelWidth(), 0))),
                                       ys(static_cast<size_t>(std::max(w.pixelHeight(), 0))) {
    // Each position is computed from its index, not by adding a step, so rounding does not build
    // up. The 64-bit product keeps large indexes from overflowing.
    for (size_t x = 0; x < xs.size(); ++x) xs[x] = w.x + static_cast<int32_t>(int64_t(x) * 1200 / w.resolution);
    for (size_t y = 0; y < ys.size(); ++y) ys[y] = w.y + static_cast<int32_t>(int64_t(y) * 1200 / w.resolution);
  }
  // The output columns whose samples fall in [from, to).
  std::pair<size_t, size_t> columns(const Paint& p) const {
    // Taking the first sample not before each end keeps the half-open form, so touching marks
    // never share a column. At 200 dpi from x 0, a mark [600, 640) gives columns 100 to 106. A
    // mark that falls between two samples gives an empty range.
    return {static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), p.from) - xs.begin()),
            static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), p.to) - xs.begin())};
  }
};

// The weights add up to 1000, so white stays exactly 255. toBitonal repeats this formula, and the
// two must agree for both bitonal paths to match.
uint8_t luminance(Rgb c) { return static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114) / 1000); }

// The handlers belong to libtiff as a whole, so this mutes its messages for the entire process;
// failures are told through return values instead.
void silenceTiff() {
  static bool done = false;
  if (!done) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    done = true;
  }
}

// The process id separates processes that share a folder, and the counter separates calls within
// one process.
std::string tempPath(const std::string& folder, const char* stem) {
  static unsigned counter = 0;
  char name[64];
  std::snprintf(name, sizeof name, "/%s-%d-%u.tif", stem, static_cast<int>(getpid()), ++counter);
  return folder + name;
}

}  // namespace

// A sheet 13200 wide centred in a path of 10200 gets left = -1500, and onSheet then shifts a
// window 1500 units to the right on the sheet.
SheetPlace placeSheet(int32_t pathWidth, int32_t width, int32_t height, bool centred) {
  // A path narrower than the sheet (a wide file fed in a narrow model)
  // takes the sheet's middle: the left edge lies before the path's.
  return {centred ? (pathWidth - width) / 2 : 0, width, height};
}

// On a page 13200 high the bars run from 11400 to 12300, below the text, which ends before 10800.
// A page shorter than 1800 puts them at its top edge, where Page::row cuts them to the page.
BarcodePlace barcodePlace(int32_t pageHeight) { return {kMargin, std::max<int32_t>(0, pageHeight - 1800)}; }

// Expects the window in page coordinates. Parts of it beyond the page stay white, because
// Page::row cuts its marks to the page and the raster starts out as 255.
Raster renderSide(const SideContent& side, int32_t pageWidth, int32_t pageHeight, const Window& w, int channels) {
  Page page(side, pageWidth, pageHeight);
  const Sampling at(w);
  Raster r;
  r.width = static_cast<int>(at.xs.size());
  r.height = static_cast<int>(at.ys.size());
  r.channels = channels;
  r.px.assign(static_cast<size_t>(r.width) * r.height * channels, 255);
  std::vector<Paint> marks;
  for (int y = 0; y < r.height; ++y) {
    page.row(at.ys[static_cast<size_t>(y)], marks);
    uint8_t* out = r.row(y);
    // Marks are opaque and must be applied in list order, so that a later one overwrites what it
    // covers.
    for (const Paint& mark : marks) {
      const auto [from, to] = at.columns(mark);
      if (channels == 3) {
        for (size_t x = from; x < to; ++x) {
          out[x * 3] = mark.colour.r;
          out[x * 3 + 1] = mark.colour.g;
          out[x * 3 + 2] = mark.colour.b;
        }
      } else {
        std::memset(out + from, luminance(mark.colour), to - from);
      }
    }
  }
  return r;
}

namespace {

// Sets (white) or clears (black) the bits [from, to) of a packed row, the
// first pixel in the most significant bit.
void fillBits(uint8_t* row, size_t from, size_t to, bool white) {
  auto apply = [&](size_t byte, uint8_t mask) { row[byte] = white ? row[byte] | mask : row[byte] & ~mask; };
  // Must come before the byte positions are worked out: with to at 0, to - 1 would wrap round.
  if (from >= to) return;
  const size_t first = from / 8, last = (to - 1) / 8;
  // head keeps the pixels from the start onwards and tail those up to the end. For [3, 13) head is
  // 0x1F in byte 0 and tail 0xF8 in byte 1.
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from % 8));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - (to - 1) % 8));
  if (first == last) {
    // Both ends lie in one byte, so only the bits common to both masks may change: [2, 5) gives
    // 0x3F & 0xF8 = 0x38.
    apply(first, head & tail);
    return;
  }
  apply(first, head);
  if (last > first + 1) std::memset(row + first + 1, white ? 0xFF : 0x00, last - first - 1);
  apply(last, tail);
}

}  // namespace

void renderBitonal(const SideContent& side, int32_t pageWidth, int32_t pageHeight, const Window& w,
                   std::vector<uint8_t>& out) {
  Page page(side, pageWidth, pageHeight);
  const Sampling at(w);
  const size_t stride = (at.xs.size() + 7) / 8;
  // Starting from all ones makes the background and the padding bits white; marks never reach the
  // padding, as columns() ends at the last sample.
  out.assign(stride * at.ys.size(), 0xFF);
  std::vector<Paint> marks;
  for (size_t y = 0; y < at.ys.size(); ++y) {
    page.row(at.ys[y], marks);
    for (const Paint& mark : marks) {
      const auto [from, to] = at.columns(mark);
      // Deciding black or white once per mark equals toBitonal's decision per pixel, since a mark
      // has one colour. The limit of 128 has to be the same in both.
      fillBits(out.data() + stride * y, from, to, luminance(mark.colour) >= 128);
    }
  }
}

// The physical resolution of a PNG file in dots per inch, when the file gives it in pixels per
// metre; 0 otherwise. Kept apart so that nothing but the volatile result changes after setjmp.
static int pngResolution(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  volatile int dpi = 0;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  // libpng reports an error by jumping back here with a nonzero value, which skips the block and
  // goes on to the clean-up below, with dpi still 0 unless it was already set.
  if (p && info && !setjmp(png_jmpbuf(p))) {
    png_init_io(p, f);
    png_read_info(p, info);
    png_uint_32 ppm = png_get_x_pixels_per_meter(p, info);
    // Metres to inches with rounding: 7874 pixels per metre gives (1999996 + 5000) / 10000 = 200.
    if (ppm > 0) dpi = static_cast<int>((uint64_t(ppm) * 254 + 5000) / 10000);
  }
  png_destroy_read_struct(&p, info ? &info : nullptr, nullptr);
  std::fclose(f);
  return dpi;
}

bool readImageFile(const std::string& path, Raster& out, int& dpi, std::string* error) {
  silenceTiff();
  dpi = 200;
  std::string lowerPath = path;
  for (char& c : lowerPath) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The name's ending, in any case, selects the reader; a file with any other ending is opened as
  // TIFF.
  bool png = lowerPath.size() > 4 && lowerPath.compare(lowerPath.size() - 4, 4, ".png") == 0;
  if (png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return bad(error, "not a PNG file: " + path);
    // The format is set between the two read steps: libpng converts the pixels to it, and
    // PNG_IMAGE_SIZE below computes the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.channels = 3;
    out.px.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) {
      png_image_free(&image);
      return bad(error, "cannot read PNG file: " + path);
    }
    // The simplified read interface does not hand out the resolution, so the file is opened a
    // second time for it. A file without one keeps the 200 set above.
    if (int fromFile = pngResolution(path.c_str()); fromFile > 0) dpi = fromFile;
    return true;
  }
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return bad(error, "cannot open image file: " + path);
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  float xres = 0;
  uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Pixels per centimetre are converted and rounded, so 78.74 becomes 200. Any other unit is
    // taken as inches.
    dpi = static_cast<int>(unit == RESUNIT_CENTIMETER ? xres * 2.54f + 0.5f : xres + 0.5f);
  }
  // Runs before the buffer is allocated. A missing size tag leaves 0 and is refused here too; the
  // limit of 2^28 pixels bounds the four-byte buffer at 1 GiB.
  if (w == 0 || h == 0 || uint64_t(w) * h > (uint64_t(1) << 28)) {
    TIFFClose(tif);
    return bad(error, "unsupported image size: " + path);
  }
  std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
  // libtiff converts the file's own colour form to RGBA and turns the rows top first. The final 0
  // tells it to carry on past decoding errors where it can.
  if (!TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
    TIFFClose(tif);
    return bad(error, "cannot read TIFF file: " + path);
  }
  TIFFClose(tif);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = 3;
  out.px.resize(rgba.size() * 3);
  for (size_t i = 0; i < rgba.size(); ++i) {
    out.px[i * 3] = static_cast<uint8_t>(TIFFGetR(rgba[i]));
    out.px[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(rgba[i]));
    out.px[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(rgba[i]));
  }
  // A resolution below 0.5 rounds to 0, which sampleWindow would turn into a single repeated
  // pixel; it becomes 200 instead.
  if (dpi <= 0) dpi = 200;
  return true;
}

Raster sampleWindow(const Raster& page, int dpi, const Window& w, int channels) {
  Raster r;
  r.width = w.pixelWidth();
  r.height = w.pixelHeight();
  r.channels = channels;
  r.px.assign(static_cast<size_t>(r.width) * r.height * channels, 255);
  for (int y = 0; y < r.height; ++y) {
    // Goes from output row to page position to raster row, so window and page may differ in
    // resolution. With a 300 dpi window at 0 on a 200 dpi page, row 301 lies at 1204 and reads
    // raster row 200.
    int64_t sy = (int64_t(w.y) + int64_t(y) * 1200 / w.resolution) * dpi / 1200;
    // Skipping a row or column off the page leaves the white it was filled with.
    if (sy < 0 || sy >= page.height) continue;
    const uint8_t* src = page.row(static_cast<int>(sy));
    uint8_t* out = r.row(y);
    for (int x = 0; x < r.width; ++x) {
      int64_t sx = (int64_t(w.x) + int64_t(x) * 1200 / w.resolution) * dpi / 1200;
      if (sx < 0 || sx >= page.width) continue;
      const uint8_t* p = src + sx * page.channels;
      Rgb c = page.channels == 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
      if (channels == 3) {
        out[x * 3] = c.r;
        out[x * 3 + 1] = c.g;
        out[x * 3 + 2] = c.b;
      } else {
        out[x] = luminance(c);
      }
    }
  }
  return r;
}

std::vector<uint8_t> toBitonal(const Raster& r) {
  size_t stride = (static_cast<size_t>(r.width) + 7) / 8;
  std::vector<uint8_t> out(stride * r.height, 0xFF);
  for (int y = 0; y < r.height; ++y) {
    const uint8_t* p = r.row(y);
    uint8_t* o = out.data() + stride * y;
    for (int x = 0; x < r.width; ++x) {
      int v = r.channels == 3 ? (p[x * 3] * 299 + p[x * 3 + 1] * 587 + p[x * 3 + 2] * 114) / 1000 : p[x];
      // Bits start white and are only ever cleared, so the padding stays white. Pixel 10 clears
      // 0x20 in byte 1.
      if (v < 128) o[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  }
  return out;
}

std::vector<uint8_t> toGray(const Raster& r) {
  // A raster that is already grey has the wanted layout and is returned as a copy; toRgb does
  // likewise for three channels.
  if (r.channels == 1) return r.px;
  std::vector<uint8_t> out(static_cast<size_t>(r.width) * r.height);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = luminance({r.px[i * 3], r.px[i * 3 + 1], r.px[i * 3 + 2]});
  return out;
}

std::vector<uint8_t> toRgb(const Raster& r) {
  if (r.channels == 3) return r.px;
  std::vector<uint8_t> out(r.px.size() * 3);
  for (size_t i = 0; i < r.px.size(); ++i) out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = r.px[i];
  return out;
}

// Has libtiff write a one-strip TIFF, then reads that strip back undecoded, which is the bare
// stream. The input must hold height rows, each padded to whole bytes.
bool encodeGroup4(const std::vector<uint8_t>& bitonal, int width, int height, const std::string& folder,
                  std::vector<uint8_t>& out, std::string* error) {
  silenceTiff();
  if (width <= 0 || height <= 0) return bad(error, "empty image");
  std::string path = tempPath(folder, "g4");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return bad(error, "cannot create " + path);
  size_t stride = (static_cast<size_t>(width) + 7) / 8;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // The codec codes 1 bits as black: the data is given complemented, so
  // that our 1-for-white rows come out as the right runs.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // The whole image goes into one strip, because each strip is coded as a stream of its own and
  // only strip 0 is read back.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  std::vector<uint8_t> row(stride);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    const uint8_t* src = bitonal.data() + stride * y;
    for (size_t i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>(~src[i]);
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  // Closing writes out the pending strip and the directory, so it has to come before the file is
  // opened for reading.
  TIFFClose(tif);
  if (ok) {
    tif = TIFFOpen(path.c_str(), "r");
    ok = tif != nullptr;
    if (ok) {
      tmsize_t size = TIFFRawStripSize(tif, 0);
      ok = size > 0;
      if (ok) {
        out.resize(static_cast<size_t>(size));
        ok = TIFFReadRawStrip(tif, 0, out.data(), size) == size;
      }
      TIFFClose(tif);
    }
  }
  // Reached after success and after a failed write or read alike, so the temporary file does not
  // stay behind.
  unlink(path.c_str());
  return ok || bad(error, "Group 4 encoding failed");
}

bool encodeJpeg(const Raster& r, int quality, std::vector<uint8_t>& out, std::string* error) {
  if (r.width <= 0 || r.height <= 0) return bad(error, "empty image");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  // libjpeg's default error exit ends the process; with the inputs checked
  // above and memory output none of its errors can happen here.
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0, libjpeg allocates the memory itself and enlarges it as needed;
  // it must be released here with free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(r.width);
  c.image_height = static_cast<JDIMENSION>(r.height);
  c.input_components = r.channels;
  // Has to be set before jpeg_set_defaults, which picks the file's colour form and sampling from
  // it.
  c.in_color_space = r.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.write_JFIF_header = TRUE;
  jpeg_start_compress(&c, TRUE);
  // libjpeg advances next_scanline itself with each row written, so the loop needs no counter.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(r.row(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // mem and size are final only after jpeg_finish_compress, which flushes the last bytes, so the
  // copy waits until then.
  out.assign(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return true;
}

bool writeTiff(const std::string& path, const std::vector<uint8_t>& data, int width, int height,
               const std::string& format, bool lzw, int dpi, std::string* error) {
  silenceTiff();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return bad(error, "cannot create " + path);
  // The format name decides the layout that data must have: "bw" is one bit a pixel in padded
  // rows, "rgb_24" three bytes, and any other name one byte.
  int spp = format == "rgb_24" ? 3 : 1;
  int bps = format == "bw" ? 1 : 8;
  size_t stride = bps == 1 ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * spp;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
  // Bitonal rows hold 1 for white, which is "min is black" in TIFF terms.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  // The default strip size is worked out from the width, depth and samples, so those tags have to
  // be set first.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  bool ok = true;
  std::vector<uint8_t> row(stride);
  for (int y = 0; y < height && ok; ++y) {
    // TIFFWriteScanline takes a writable buffer, so each row is copied out of the const data.
    std::memcpy(row.data(), data.data() + stride * y, stride);
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok || bad(error, "cannot write " + path);
}

}  // namespace scannerlib
