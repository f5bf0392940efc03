// Inside the page-memory runtime: the handle registry and the objects it
// holds. The exported operations live in rtpagemem.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qorb/rtpagemem.h"

namespace pagemem {

enum class Kind { Page, View, Reader, Palette };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  std::mutex lock;
};

// Registers an object and answers its handle (0 when the registry is full).
int32_t add(std::shared_ptr<Object> object);
// The object of a handle when it is live and of the kind; null otherwise.
std::shared_ptr<Object> find(int32_t handle, Kind kind);
// Removes a handle; false when it is not live or of another kind.
bool remove(int32_t handle, Kind kind);

// True, with the result armed by VyxpTestFailNext, once for the armed
// operation (its ordinal).
bool failsNow(int32_t ordinal, int32_t& result);

template <class T>
std::shared_ptr<T> get(int32_t handle) {
  return std::static_pointer_cast<T>(find(handle, T::kKind));
}

// ---------------------------------------------------------------------------
// Pages.

// The pixel layout of a page's raster, read from its tags.
struct Format {
  int32_t width = 0, length = 0;
  int32_t bits = 1, samples = 1;
  int32_t photometric = 0;
  int32_t planar = 1;
  int32_t fillOrder = 1;
  int32_t orientation = 1;
  size_t stride = 0;       // bytes of one stored line (all planes)
  size_t planeBytes = 0;   // bytes of one plane of a line (planar 5000)
  bool bilevel() const { return bits == 1 && samples == 1 && photometric != 3; }
  bool gray() const { return samples == 1 && photometric != 3; }
};

struct Page : Object {
  static constexpr Kind kKind = Kind::Page;
  Page() : Object(kKind) {}
  std::map<int32_t, std::vector<int32_t>> tags;
  std::vector<uint8_t> data;  // as appended
  bool complete = false;
  // Raster decoded from compressed data (CCITT, JPEG), made on first use.
  std::vector<uint8_t> decoded;
  bool decodedValid = false;

  int32_t tag(int32_t number, int32_t fallback) const {
    auto it = tags.find(number);
    return it == tags.end() || it->second.empty() ? fallback : it->second[0];
  }
  bool has(int32_t number) const { return tags.count(number) != 0; }
};

// The raster of a page as lines of uncompressed samples. Answers 0 or a
// VYXP_ERR_* code; lines() tells how many whole lines are present.
struct Raster {
  Format format;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  int32_t lines() const {
    return format.stride ? static_cast<int32_t>(std::min<size_t>(size / format.stride, format.length)) : 0;
  }
  const uint8_t* line(int32_t y) const { return bytes + static_cast<size_t>(y) * format.stride; }
};
// Reads the page's format and gives its raster (decoding compressed data
// once). The page's lock is held by the caller.
int32_t raster(Page& page, Raster& out);

// ---------------------------------------------------------------------------
// Views.

// A view holds the settings of every page of a document: the document's
// values, which every page has unless it holds its own, and the values set
// for one page. `pages` counts the pages named so far (one more than the
// highest page index a set named), the range that an all-pages read compares.
struct View : Object {
  static constexpr Kind kKind = Kind::View;
  View() : Object(kKind) {}
  std::map<int32_t, int32_t> values;
  std::map<int32_t, std::map<int32_t, int32_t>> own;  // page index -> its own values
  int32_t pages = 1;
  bool logging = false;                  // VyxpTestLogViewSets
  std::vector<VyxpViewSetRecord> log;
  // The value of a tag on a page (its own, else the document's); false when
  // neither is held. The view's lock is held by the caller.
  bool pageValue(int32_t page, int32_t tag, int32_t& value) const;
};

// What rendering takes from a view (a copy, so the view's lock is not held).
struct Adjust {
  int32_t orientation = 1;
  uint32_t scaleXNum = 1, scaleXDen = 1, scaleYNum = 1, scaleYDen = 1;
  int32_t posX = 0, posY = 0;
  bool tone = false;        // any brightness or contrast other than 128
  uint8_t lut[3][256];      // red, green and blue: brightness and contrast, then the colour ones
  uint8_t grayLut[256];     // gray: brightness and contrast
};
int32_t adjustments(int32_t view, Adjust& out);

// ---------------------------------------------------------------------------
// Palette objects.

struct Palette : Object {
  static constexpr Kind kKind = Kind::Palette;
  Palette() : Object(kKind) {}
  int32_t colours = 256, keep = 0, optimise = 0;
  // Colours fed: 32768 bins of 5-bit colours, with the sums of the 8-bit
  // values that fell in each; empty until fed.
  std::vector<uint32_t> counts;
  std::vector<uint64_t> sums;  // r, g, b per bin
  std::vector<uint8_t> table;       // the palette: r, g, b per entry
  std::vector<uint8_t> given;       // the palette set by 92
  bool ready = false;
  std::vector<uint8_t> inverse;      // 32768 bins of 5-bit colours -> nearest entry
  std::vector<uint8_t> grayInverse;  // 256 gray values -> nearest entry
  void buildInverse();
};
// Makes the palette of a palette object (its lock held).
void compute(Palette& palette);
// Adds the colours of a page (its lock held) to a palette object.
int32_t feed(Palette& palette, Page& page);

// ---------------------------------------------------------------------------
// Rendering into lines of a buffer.

struct RenderRequest {
  const RECT* rect = nullptr;
  uint8_t* buffer = nullptr;
  int32_t lineBytes = 0;
  bool invert = false;
  uint32_t mode = 0;           // mode bits without the handle
  bool bilevelAsStored = false;  // 40, 41: the page's own bits
  Palette* palette = nullptr;  // model 2, its lock held
};
// Renders through the adjustments; the page's lock is held by the caller.
int32_t render(Page& page, const Adjust& adjust, const RenderRequest& request);
// Size of the output image of a page under adjustments.
void outputSize(const Format& format, const Adjust& adjust, int32_t& width, int32_t& length);

}  // namespace pagemem
