// Bar codes, read by zbar from the page rendered to 8-bit gray.
//
// The options (ipengine.h): Symbologies chooses zbar's decoders from the
// table below, 0 enabling every decoder zbar has (QR Code, DataBar and the
// others outside the table are then read too and reported with flags 0);
// Orientation chooses zbar's scan directions (rows for 1, columns for 2,
// both for 0; the diagonal bit 4 has no decoder); Mode 2 scans every line,
// other modes every second line; DecodeSymbol 0 leaves the texts empty;
// UseChecksum makes the optional check character of Interleaved 2 of 5 and
// Code 39 required and verified, and leaves it out of the text.
#include <zbar.h>

#include <algorithm>
#include <climits>

#include "engine.h"
#include "win32/utf.h"

namespace ipengine {
namespace {

struct Symbology {
  LONG flag;
  zbar::zbar_symbol_type_t type;
};

constexpr Symbology kSymbologies[] = {
    {kBarcodeInterleaved25, zbar::ZBAR_I25}, {kBarcodeCode39, zbar::ZBAR_CODE39}, {kBarcodeCode128, zbar::ZBAR_CODE128},
    {kBarcodeCodabar, zbar::ZBAR_CODABAR},   {kBarcodeUpcA, zbar::ZBAR_UPCA},     {kBarcodeEan8, zbar::ZBAR_EAN8},
    {kBarcodeCode93, zbar::ZBAR_CODE93},     {kBarcodeUpcE, zbar::ZBAR_UPCE},     {kBarcodeEan13, zbar::ZBAR_EAN13},
    {kBarcodeAddon2, zbar::ZBAR_EAN2},       {kBarcodeAddon5, zbar::ZBAR_EAN5},   {kBarcodePdf417, zbar::ZBAR_PDF417},
};

LONG flagOf(zbar::zbar_symbol_type_t type) {
  for (const Symbology& s : kSymbologies)
    if (s.type == type) return s.flag;
  return 0;
}

void configure(zbar::zbar_image_scanner_t* scanner, const OperationData& op) {
  const auto mask = static_cast<uint32_t>(optionNumber(op, "Symbologies", 0));
  if (mask == 0) {
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    for (const Symbology& s : kSymbologies) zbar::zbar_image_scanner_set_config(scanner, s.type, zbar::ZBAR_CFG_ENABLE, 1);
  } else {
    // zbar reads UPC, EAN-8 and the add-ons through its EAN-13 decoder: it is
    // enabled for them too, and what the mask leaves out is dropped later.
    const uint32_t eanFamily = kBarcodeUpcA | kBarcodeUpcE | kBarcodeEan8 | kBarcodeAddon2 | kBarcodeAddon5;
    const uint32_t enabled = (mask & eanFamily) ? mask | kBarcodeEan13 : mask;
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    for (const Symbology& s : kSymbologies)
      zbar::zbar_image_scanner_set_config(scanner, s.type, zbar::ZBAR_CFG_ENABLE,
                                          (enabled & static_cast<uint32_t>(s.flag)) ? 1 : 0);
  }
  const int density = optionNumber(op, "Mode", 1) == 2 ? 1 : 2;
  int orientation = optionNumber(op, "Orientation", 0) & 3;
  if (orientation == 0) orientation = 3;
  // zbar's Y density spaces the rows it scans, its X density the columns.
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, (orientation & 1) ? density : 0);
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, (orientation & 2) ? density : 0);
}

// The check character of a text read: Code 39's modulo 43, Interleaved 2
// of 5's modulo 10 with weights 3 and 1 from the right. True when the last
// character is the check of the others; it is then taken off.
bool checked(LONG flag, std::string& text) {
  if (text.size() < 2) return false;
  const std::string_view body(text.data(), text.size() - 1);
  char expected = 0;
  if (flag == kBarcodeCode39) {
    static constexpr std::string_view kSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    size_t sum = 0;
    for (char c : body) {
      const size_t v = kSet.find(c);
      if (v == std::string_view::npos) return false;
      sum += v;
    }
    expected = kSet[sum % 43];
  } else {
    int sum = 0, weight = 3;
    for (auto it = body.rbegin(); it != body.rend(); ++it, weight = 4 - weight) {
      if (*it < '0' || *it > '9') return false;
      sum += (*it - '0') * weight;
    }
    expected = static_cast<char>('0' + (10 - sum % 10) % 10);
  }
  if (text.back() != expected) return false;
  text.pop_back();
  return true;
}

void addSymbol(const zbar::zbar_symbol_t* symbol, bool decode, bool check, std::vector<Finding>& out) {
  const zbar::zbar_symbol_type_t type = zbar::zbar_symbol_get_type(symbol);
  if (type == zbar::ZBAR_COMPOSITE) {
    // An EAN or UPC code with its add-on: each part is a result of its own.
    const zbar::zbar_symbol_set_t* parts = zbar::zbar_symbol_get_components(symbol);
    for (const zbar::zbar_symbol_t* p = parts ? zbar::zbar_symbol_set_first_symbol(parts) : nullptr; p; p = zbar::zbar_symbol_next(p))
      addSymbol(p, decode, check, out);
    return;
  }
  Finding f;
  f.barcode = true;
  f.flags = flagOf(type);
  std::string text(zbar::zbar_symbol_get_data(symbol), zbar::zbar_symbol_get_data_length(symbol));
  if (check && (f.flags == kBarcodeCode39 || f.flags == kBarcodeInterleaved25) && !checked(f.flags, text)) return;
  if (decode) f.text = win32::toUtf16(text);
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  const unsigned points = zbar::zbar_symbol_get_loc_size(symbol);
  for (unsigned i = 0; i < points; ++i) {
    const int x = zbar::zbar_symbol_get_loc_x(symbol, i), y = zbar::zbar_symbol_get_loc_y(symbol, i);
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (points > 0) {
    f.x = left;
    f.y = top;
    f.width = right - left + 1;
    f.length = bottom - top + 1;
  }
  out.push_back(std::move(f));
}

}  // namespace

void readBarcodes(const GrayImage& image, const OperationData& op, std::vector<Finding>& out) {
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  zbar::zbar_image_t* zimage = zbar::zbar_image_create();
  if (!scanner || !zimage) {
    if (scanner) zbar::zbar_image_scanner_destroy(scanner);
    if (zimage) zbar::zbar_image_destroy(zimage);
    return;
  }
  configure(scanner, op);
  zbar::zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(zimage, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
  zbar::zbar_image_set_data(zimage, image.pixels.data(), image.pixels.size(), nullptr);
  std::vector<Finding> found;
  if (zbar::zbar_scan_image(scanner, zimage) > 0) {
    const bool decode = optionNumber(op, "DecodeSymbol", 1) != 0;
    const bool check = optionNumber(op, "UseChecksum", 0) != 0;
    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(zimage); s; s = zbar::zbar_symbol_next(s)) addSymbol(s, decode, check, found);
  }
  if (const auto mask = optionNumber(op, "Symbologies", 0); mask != 0)
    std::erase_if(found, [mask](const Finding& f) { return (f.flags & mask) == 0; });
  // Reading order: top to bottom, then left to right.
  std::stable_sort(found.begin(), found.end(),
                   [](const Finding& a, const Finding& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  for (Finding& f : found) out.push_back(std::move(f));
  zbar::zbar_image_destroy(zimage);
  zbar::zbar_image_scanner_destroy(scanner);
}

}  // namespace ipengine
