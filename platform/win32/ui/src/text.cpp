// Text: fonts map to one bundled family (DejaVu: Sans, Sans Mono, Serif)
// found through fontconfig and drawn with cairo at 96 dots per inch. Glyph
// advances are whole pixels, so extents and drawn text agree.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gdiobj.h"
#include "internal.h"
#include "win32/errors.h"

namespace win32::ui {

namespace {

// A LOGFONTA resolved into what cairo needs. specOf fills it, scaledFont turns it into a cached
// font, and drawTextRun applies the angle itself, so level and rotated text share one font.
struct FontSpec {
  const char* family = "DejaVu Sans";
  bool bold = false;
  bool italic = false;
  // Pixels per em, the size cairo scales by; this is not the cell height, which is larger by the
  // ratio cellRatio measures.
  double em = 13;
  // Horizontal stretch on top of em; 1 keeps the natural widths, and specOf changes it for a
  // positive lfWidth.
  double xscale = 1;
  double angle = 0;  // radians, counter-clockwise
  bool smooth = true;
};

std::string lower(const char* s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // plain char gives for bytes from 0x80 up.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Picks the family from the face name first; pitch and family bits count only when the name is
// empty. So "Courier New" gives Sans Mono, "Times New Roman" gives Serif, and "Arial" gives Sans
// even with FIXED_PITCH set. The result is a string literal, so callers may keep the pointer.
const char* familyFor(const LOGFONTA& f) {
  std::string face = lower(f.lfFaceName);
  // The low two bits hold the pitch and the high four bits the FF_ family.
  int pitch = f.lfPitchAndFamily & 3, family = f.lfPitchAndFamily & 0xF0;
  static const char* const fixedNames[] = {"courier", "fixedsys", "terminal", "mono", "console", "consolas"};
  for (const char* n : fixedNames)
    if (face.find(n) != std::string::npos) return "DejaVu Sans Mono";
  // "serif" must match the whole name, or "MS Sans Serif" would be taken for a serif face.
  if (face.find("times") != std::string::npos || face == "serif" || face.find("roman") != std::string::npos ||
      face.find("georgia") != std::string::npos)
    return "DejaVu Serif";
  if (face.empty()) {
    if (pitch == FIXED_PITCH || family == FF_MODERN) return "DejaVu Sans Mono";
    if (family == FF_ROMAN) return "DejaVu Serif";
  }
  return "DejaVu Sans";
}

// The caches of fonts, released at exit with the libraries' own static data,
// so that leak checkers see nothing left behind.
struct FontCaches {
  // Keyed by family and style. The map holds one reference to each face, dropped in the exit
  // handler, so callers must not destroy what they get.
  std::map<std::string, cairo_font_face_t*> faces;
  // Keyed by family, style, smoothing, size and stretch; owned in the same way as the faces.
  std::map<std::string, cairo_scaled_font_t*> fonts;
  // Index 0 is for unsmoothed text and 1 for smoothed; options() creates each on first use.
  cairo_font_options_t* opts[2] = {nullptr, nullptr};
};

// The maps are reached under gdiLock: TextCall, fontFileFor and EnumFontFamiliesExA take it first.
// fontMetrics, textWidth and drawTextRun take no lock of their own, so their callers must hold it.
// The FontCaches object itself is not deleted, which leaves it usable while the exit handler runs.
FontCaches& caches() {
  static FontCaches* c = [] {
    auto* made = new FontCaches;
    std::atexit([] {
      std::lock_guard<std::recursive_mutex> g(gdiLock());
      FontCaches& k = caches();
      // Our references go first, since cairo's static data may be reset only when no cairo object
      // is left in use.
      for (auto& [key, f] : k.fonts) cairo_scaled_font_destroy(f);
      for (auto& [key, f] : k.faces) cairo_font_face_destroy(f);
      for (auto* o : k.opts)
        if (o) cairo_font_options_destroy(o);
      k.fonts.clear();
      k.faces.clear();
      k.opts[0] = k.opts[1] = nullptr;
      // cairo is reset before FcFini because its font code holds fontconfig objects that must be
      // released while fontconfig still works.
      cairo_debug_reset_static_data();
      FcFini();
    });
    return made;
  }();
  return *c;
}

cairo_font_options_t* options(bool smooth) {
  // A reference to the cache slot, so the assignment below stores the new options for the next
  // call.
  cairo_font_options_t*& o = caches().opts[smooth ? 1 : 0];
  if (!o) {
    o = cairo_font_options_create();
    // Metrics hinting rounds glyph advances to whole pixels; without it the measured widths would
    // be fractions and their rounded sums would drift from the drawn text. The outlines themselves
    // stay unhinted.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(o, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  }
  return o;
}

cairo_font_face_t* faceFor(const FontSpec& s) {
  auto* faces = &caches().faces;
  // Bold italic Sans gives "DejaVu Sans/bi" and the plain face "DejaVu Sans/", so the four styles
  // of a family do not collide.
  std::string key = std::string(s.family) + (s.bold ? "/b" : "/") + (s.italic ? "i" : "");
  auto it = faces->find(key);
  if (it != faces->end()) return it->second;
  cairo_font_face_t* f = cairo_toy_font_face_create(s.family, s.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                                    s.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  (*faces)[key] = f;
  return f;
}

// Returns a font owned by the cache. Whatever changes the glyphs must be part of the key, or two
// different fonts would share an entry; the angle is left out because the font is made for level
// text.
cairo_scaled_font_t* scaledFont(const FontSpec& s) {
  auto* fonts = &caches().fonts;
  char key[160];
  // A smooth regular font of em 13 has the key "DejaVu Sans/001/13.0000/1.0000". Sizes that agree
  // to four decimals share one font.
  std::snprintf(key, sizeof key, "%s/%d%d%d/%.4f/%.4f", s.family, s.bold, s.italic, s.smooth, s.em, s.xscale);
  auto it = fonts->find(key);
  if (it != fonts->end()) return it->second;
  cairo_matrix_t m, ctm;
  // The stretch acts on the horizontal scale alone, so lfWidth does not alter the height.
  cairo_matrix_init_scale(&m, s.em * s.xscale, s.em);
  cairo_matrix_init_identity(&ctm);
  cairo_scaled_font_t* f = cairo_scaled_font_create(faceFor(s), &m, &ctm, options(s.smooth));
  (*fonts)[key] = f;
  return f;
}

// Cell height over the em size of a family (ascent plus descent).
double cellRatio(FontSpec s) {
  // At an em of 1000 the whole-pixel rounding of the metrics costs about a thousandth; at a small
  // size it would distort the ratio. The spec is a copy, so the caller's size stays as it was.
  s.em = 1000;
  s.xscale = 1;
  cairo_font_extents_t e;
  cairo_scaled_font_extents(scaledFont(s), &e);
  return (e.ascent + e.descent) / 1000.0;
}

// The order matters: family and style are set before cellRatio measures them, and em is final
// before the width is scaled. A negative lfHeight is the em size, a positive one the cell height,
// and zero asks for a cell of about 16. With a ratio of 1.164, -13 gives em 13, 16 gives 13.75 and
// 0 gives 14.
FontSpec specOf(const LOGFONTA& f) {
  FontSpec s;
  s.family = familyFor(f);
  s.bold = f.lfWeight >= FW_SEMIBOLD;
  s.italic = f.lfItalic != 0;
  s.smooth = f.lfQuality != NONANTIALIASED_QUALITY;
  double ratio = cellRatio(s);
  if (f.lfHeight < 0)
    s.em = -static_cast<double>(f.lfHeight);
  else if (f.lfHeight > 0)
    s.em = f.lfHeight / ratio;
  else
    s.em = std::round(16 / ratio);
  // A cell height of 1 would give an em below one pixel, so the size is held at 1 or more.
  if (s.em < 1) s.em = 1;
  // The "x" is measured while xscale is still 1. If it advances 7 pixels and lfWidth is 14, the
  // stretch becomes 2.
  if (f.lfWidth > 0) {
    cairo_text_extents_t x;
    cairo_scaled_font_text_extents(scaledFont(s), "x", &x);
    if (x.x_advance > 0) s.xscale = f.lfWidth / x.x_advance;
  }
  // lfEscapement counts tenths of a degree, so 900 becomes a quarter turn. The remainder keeps its
  // sign, so negative values turn clockwise.
  s.angle = (f.lfEscapement % 3600) * M_PI / 1800.0;
  return s;
}

// Expects text that clean() has passed. Invalid UTF-8 puts a cairo scaled font into a lasting
// error state, and since the fonts are cached that would spoil later calls too.
int advanceOf(const FontSpec& s, const std::string& utf8) {
  if (utf8.empty()) return 0;
  cairo_text_extents_t e;
  cairo_scaled_font_text_extents(scaledFont(s), utf8.c_str(), &e);
  return static_cast<int>(std::lround(e.x_advance));
}

// Bytes of UTF-8 text that are valid; invalid bytes become '?'.
std::string clean(const std::string& in) {
  // Measuring and drawing both go through here, so they see the same characters. A NUL is dropped
  // with the other control characters, which is why the result can be handed on as a C string
  // without being cut short.
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // Sequence length from the lead byte: 0xE2 shifted right by 4 is 14, so 3 bytes. A stray
    // continuation byte gives 0 and counts as invalid.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n && i + n <= in.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 2;
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    if (c == '\t') {
      out += "    ";
    } else if (c >= 0x20 || c >= 0x80) {
      // Control characters other than the tab match neither branch and vanish.
      out.append(in, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace

FontMetrics fontMetrics(const LOGFONTA& f) {
  FontSpec s = specOf(f);
  cairo_font_extents_t e;
  cairo_scaled_font_extents(scaledFont(s), &e);
  FontMetrics m;
  // Ascent and descent are rounded apart and then added, so the baseline and the cell bottom both
  // fall on whole pixels.
  m.ascent = static_cast<int>(std::lround(e.ascent));
  m.descent = static_cast<int>(std::lround(e.descent));
  m.height = m.ascent + m.descent;
  // A cell height asked for is the height answered.
  if (f.lfHeight > 0) {
    // The ascent is kept and the descent takes the rest: a height of 16 with an ascent of 13
    // answers a descent of 3.
    m.height = f.lfHeight;
    m.descent = std::max(0, m.height - m.ascent);
  }
  // The part of the cell beyond the em: height 16 with em 13.75 rounds to 16 - 14 = 2.
  m.internalLeading = std::max(0, m.height - static_cast<int>(std::lround(s.em)));
  m.aveWidth = advanceOf(s, "x");
  m.maxWidth = static_cast<int>(std::lround(e.max_x_advance));
  return m;
}

int textWidth(const LOGFONTA& f, const std::string& utf8) { return advanceOf(specOf(f), clean(utf8)); }

// x and y are the top left corner of the text cell, not the baseline, in the picture's
// coordinates. Coverage is drawn into 8-bit masks and blended by hand into the pixels the clip
// allows. underlineAt is a byte index into raw, before cleaning, and a negative value means no
// underlined character.
void drawTextRun(Surface& surf, const DCData& dc, const LOGFONTA& f, int x, int y, const std::string& raw,
                 int underlineAt) {
  std::string text = clean(raw);
  FontSpec s = specOf(f);
  FontMetrics m = fontMetrics(f);
  int width = advanceOf(s, text);
  double ca = std::cos(s.angle), sa = std::sin(s.angle);
  // Text space (u along the baseline, v down) to the picture.
  auto map = [&](double u, double v, double* px, double* py) {
    *px = x + u * ca + v * sa;
    *py = y - u * sa + v * ca;
  };
  // The four corners of the cell are turned and their bounds taken. At 90 degrees map gives (x +
  // v, y - u), so the text runs upwards from the start point.
  double xs[4], ys[4];
  map(0, 0, &xs[0], &ys[0]);
  map(width, 0, &xs[1], &ys[1]);
  map(0, m.height, &xs[2], &ys[2]);
  map(width, m.height, &xs[3], &ys[3]);
  // Two pixels of margin leave room for ink that reaches a little outside the cell.
  int bx0 = static_cast<int>(std::floor(*std::min_element(xs, xs + 4))) - 2;
  int by0 = static_cast<int>(std::floor(*std::min_element(ys, ys + 4))) - 2;
  int bx1 = static_cast<int>(std::ceil(*std::max_element(xs, xs + 4))) + 2;
  int by1 = static_cast<int>(std::ceil(*std::max_element(ys, ys + 4))) + 2;
  // Cutting the box to the clip keeps the masks small, and text wholly outside leaves before a
  // surface is created.
  RECT box = rectsBox(rectsAnd(surf.clip, Rects{RECT{bx0, by0, bx1, by1}}));
  if (box.right <= box.left || box.bottom <= box.top) return;
  int bw = box.right - box.left, bh = box.bottom - box.top;
  bool opaque = dc.bkMode == OPAQUE;
  cairo_surface_t* masks[2] = {cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh),
                               opaque ? cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh) : nullptr};
  auto setup = [&](cairo_t* cr) {
    cairo_translate(cr, x - box.left, y - box.top);
    // cairo's positive angles turn clockwise where y points down, so the counter-clockwise angle
    // is negated.
    cairo_rotate(cr, -s.angle);
  };
  if (opaque) {
    cairo_t* cr = cairo_create(masks[1]);
    setup(cr);
    // Without smoothing a background pixel is either covered or not, which suits the threshold
    // test in the blend loop.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, 0, 0, width, m.height);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  {
    cairo_t* cr = cairo_create(masks[0]);
    setup(cr);
    cairo_set_scaled_font(cr, scaledFont(s));
    // cairo places text by its baseline, which lies one ascent below the cell top.
    cairo_move_to(cr, 0, m.ascent);
    cairo_show_text(cr, text.c_str());
    // A fourteenth of the em, at least one pixel: em 28 gives bars 2 pixels thick.
    double thick = std::max(1.0, std::round(s.em / 14.0));
    auto bar = [&](double u0, double u1, double v) {
      cairo_rectangle(cr, u0, v, u1 - u0, thick);
      cairo_fill(cr);
    };
    if (f.lfUnderline) bar(0, width, m.ascent + std::max(1.0, std::round(m.descent / 3.0)));
    if (f.lfStrikeOut) bar(0, width, std::round(m.ascent * 0.65));
    if (underlineAt >= 0 && static_cast<size_t>(underlineAt) < raw.size()) {
      // The text before the character is cleaned and measured on its own, so a tab or a bad byte
      // ahead of it still puts the bar in the right place.
      std::string before = clean(raw.substr(0, static_cast<size_t>(underlineAt)));
      size_t n = 1;
      unsigned char c = static_cast<unsigned char>(raw[static_cast<size_t>(underlineAt)]);
      // The lead byte tells how many bytes the underlined character takes, so a multi-byte
      // character is measured whole.
      if (c >= 0xC0) n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      std::string ch = clean(raw.substr(static_cast<size_t>(underlineAt), n));
      int u0 = advanceOf(s, before);
      bar(u0, u0 + advanceOf(s, ch), m.ascent + 1);
    }
    cairo_destroy(cr);
  }
  uint32_t fg = rgbOf(dc.text), bg = rgbOf(dc.bk);
  // cairo must finish pending drawing before the mask bytes are read directly.
  for (int k = 0; k < 2; ++k)
    if (masks[k]) cairo_surface_flush(masks[k]);
  const unsigned char* tm = cairo_image_surface_get_data(masks[0]);
  int tstride = cairo_image_surface_get_stride(masks[0]);
  const unsigned char* bm = opaque ? cairo_image_surface_get_data(masks[1]) : nullptr;
  int bstride = opaque ? cairo_image_surface_get_stride(masks[1]) : 0;
  // The box spans the whole clip region, gaps included, so the clip rectangles are walked one by
  // one; the bounds of the picture are applied as well.
  for (const RECT& c : surf.clip) {
    RECT i{std::max(c.left, box.left), std::max(c.top, box.top), std::min(c.right, box.right),
           std::min(c.bottom, box.bottom)};
    for (int py = std::max<int>(i.top, 0); py < std::min<int>(i.bottom, surf.pix->h); ++py)
      for (int px = std::max<int>(i.left, 0); px < std::min<int>(i.right, surf.pix->w); ++px) {
        uint32_t& d = surf.pix->at(px, py);
        // The background goes in first so that the glyph edges below blend against it.
        if (bm && bm[(py - box.top) * bstride + (px - box.left)] >= 128) d = bg;
        unsigned cov = tm[(py - box.top) * tstride + (px - box.left)];
        if (!cov) continue;
        uint32_t out = 0;
        for (int sh = 0; sh < 24; sh += 8) {
          uint32_t a = (fg >> sh) & 0xFF, b = (d >> sh) & 0xFF;
          // Adding 127 rounds the division. Black over white at coverage 128 gives (0 + 255 * 127
          // + 127) / 255 = 127, and full coverage gives the text colour exactly.
          out |= ((a * cov + b * (255 - cov) + 127) / 255) << sh;
        }
        d = out;
      }
  }
  // Freed last, since tm and bm point into these surfaces.
  for (auto* m2 : masks)
    if (m2) cairo_surface_destroy(m2);
}

// Takes the lock itself because specOf measures through the font caches.
std::string fontFileFor(const LOGFONTA& f) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  FontSpec s = specOf(f);
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(s.family));
  FcPatternAddInteger(p, FC_WEIGHT, s.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, s.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // fontconfig expects substitution and defaults to be applied to a pattern before it is matched.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  std::string file;
  FcChar8* name = nullptr;
  // The name belongs to the match pattern, so it is copied into the string before the pattern is
  // destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch) file = reinterpret_cast<char*>(name);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(p);
  return file;
}

}  // namespace win32::ui

using namespace win32::ui;

namespace {

// A DC's font and the surface for one text call, under the lock.
struct TextCall {
  // Declared first, so the lock is taken before the DC is looked up and released after the other
  // members are gone. A caller keeps the TextCall alive as long as it uses d.
  std::lock_guard<std::recursive_mutex> guard{gdiLock()};
  DCData* d = nullptr;
  LOGFONTA font{};
  explicit TextCall(HDC dc) {
    d = dcOf(dc);
    if (d) font = dcFont(*d);
    else SetLastError(ERROR_INVALID_HANDLE);
  }
};

// A null text is empty, a negative count reads up to the NUL, and any other count takes exactly
// that many bytes.
std::string slice(LPCSTR text, int count) {
  if (!text) return std::string();
  return count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
}

// Prefix processing: "&x" underlines x, "&&" is one '&'.
std::string stripPrefix(const std::string& in, int* underline) {
  std::string out;
  *underline = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    // The index stored is that in the output: "E&xit" gives "Exit" and 1, "A&&B" gives "A&B" and
    // -1. The first marked character wins, and a '&' at the very end stays as text.
    if (in[i] == '&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != '&' && *underline < 0) *underline = static_cast<int>(out.size());
    }
    out += in[i];
  }
  return out;
}

// One output line of DrawTextA; underline is a byte index into text, or -1 for none.
struct Line {
  std::string text;
  int underline = -1;
  int width = 0;
};

}  // namespace

// Works in passes: split into raw lines, strip prefixes and wrap, shorten with an ellipsis,
// measure, then place and draw. DT_CALCRECT leaves after the measuring.
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  if (!rect) return 0;
  TextCall t(dc);
  if (!t.d) return 0;
  std::string all = slice(text, count);
  FontMetrics m = fontMetrics(t.font);
  int boxWidth = rect->right - rect->left;
  // Lines: one, or split at line ends and, with DT_WORDBREAK, between words.
  std::vector<std::string> raw;
  if (format & DT_SINGLELINE) {
    std::string one;
    // Line ends are removed, not replaced, so "a\nb" becomes "ab".
    for (char c : all)
      if (c != '\r' && c != '\n') one += c;
    raw.push_back(one);
  } else {
    std::string cur;
    for (char c : all) {
      if (c == '\r') continue;
      if (c == '\n') {
        raw.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    // The last piece is added even when empty, so "a\n" counts as two lines and an empty text as
    // one.
    raw.push_back(cur);
  }
  std::vector<Line> lines;
  for (const std::string& r : raw) {
    int underline = -1;
    std::string visible = (format & DT_NOPREFIX) ? r : stripPrefix(r, &underline);
    if (format & DT_HIDEPREFIX) underline = -1;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && boxWidth > 0 &&
        textWidth(t.font, visible) > boxWidth) {
      // Greedy wrapping at spaces. A word wider than the box gets a line of its own and is not
      // broken. Wrapped lines carry no underline, since the index refers to the unsplit text.
      std::string cur;
      size_t i = 0;
      while (i < visible.size()) {
        size_t j = visible.find(' ', i);
        std::string word = visible.substr(i, j == std::string::npos ? std::string::npos : j - i);
        std::string trial = cur.empty() ? word : cur + " " + word;
        if (!cur.empty() && textWidth(t.font, trial) > boxWidth) {
          lines.push_back(Line{cur, -1, 0});
          cur = word;
        } else {
          cur = trial;
        }
        if (j == std::string::npos) break;
        i = j + 1;
      }
      lines.push_back(Line{cur, -1, 0});
    } else {
      lines.push_back(Line{visible, underline, 0});
    }
  }
  int maxWidth = 0;
  for (Line& l : lines) {
    if ((format & DT_END_ELLIPSIS) && boxWidth > 0 && textWidth(t.font, l.text) > boxWidth) {
      while (!l.text.empty() && textWidth(t.font, l.text + "...") > boxWidth) {
        l.text.pop_back();
        while (!l.text.empty() && (static_cast<unsigned char>(l.text.back()) >> 6) == 2) l.text.pop_back();
      }
      l.text += "...";
      // Drops the underline when its character was cut away: index 4 in "Hello" shortened to
      // "He..." is past the 2 bytes kept.
      if (l.underline >= static_cast<int>(l.text.size()) - 3) l.underline = -1;
    }
    l.width = textWidth(t.font, l.text);
    maxWidth = std::max(maxWidth, l.width);
  }
  int total = m.height * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    // The left and top edges stay, and no surface is needed to answer the size.
    rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + total;
    return total;
  }
  Surface s;
  if (!surfaceOf(dc, &s)) return 0;
  if (!(format & DT_NOCLIP)) {
    // The rectangle may have its edges swapped, so they are ordered first; ox and oy carry it to
    // the surface's coordinates.
    RECT c{std::min(rect->left, rect->right) + s.ox, std::min(rect->top, rect->bottom) + s.oy,
           std::max(rect->left, rect->right) + s.ox, std::max(rect->top, rect->bottom) + s.oy};
    s.clip = rectsAnd(s.clip, Rects{c});
  }
  int y = rect->top;
  int offset = 0;
  bool rotated = t.font.lfEscapement % 3600 != 0;
  if ((format & DT_SINGLELINE) && !rotated) {
    // Vertical placement needs DT_SINGLELINE: a cell of 16 in a box 30 high starts 7 pixels down.
    if (format & DT_VCENTER) offset = (rect->bottom - rect->top - m.height) / 2;
    else if (format & DT_BOTTOM) offset = rect->bottom - rect->top - m.height;
  }
  y += offset;
  double angle = (t.font.lfEscapement % 3600) * M_PI / 1800.0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    int x = rect->left;
    if (!rotated) {
      if (format & DT_CENTER) x = rect->left + (boxWidth - l.width) / 2;
      else if (format & DT_RIGHT) x = rect->right - l.width;
      drawTextRun(s, *t.d, t.font, x + s.ox, y + s.oy + m.height * static_cast<int>(i), l.text, l.underline);
    } else {
      // Later lines of rotated text step along the rotated vertical.
      double v = m.height * static_cast<double>(i);
      // The same rotation as in drawTextRun with u = 0: at 90 degrees the second line lies one
      // cell height to the right.
      int px = x + static_cast<int>(std::lround(v * std::sin(angle)));
      int py = rect->top + static_cast<int>(std::lround(v * std::cos(angle)));
      drawTextRun(s, *t.d, t.font, px + s.ox, py + s.oy, l.text, l.underline);
    }
  }
  surfaceDone(s);
  // Measured from the top of the rectangle to the bottom of the text, so the vertical offset is
  // included.
  return offset + total;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  TextCall t(dc);
  if (!t.d) return FALSE;
  std::string s = slice(text, count);
  FontMetrics m = fontMetrics(t.font);
  int width = textWidth(t.font, s);
  UINT align = t.d->textAlign;
  if (align & TA_UPDATECP) {
    x = t.d->pos.x;
    y = t.d->pos.y;
  }
  // The way from the reference point to the cell's top left corner, in unrotated text space.
  int du = 0, dv = 0;
  // TA_CENTER contains the TA_RIGHT bit and TA_BASELINE the TA_BOTTOM bit, so the wider value must
  // be tested first and in full.
  if ((align & TA_CENTER) == TA_CENTER) du = -width / 2;
  else if (align & TA_RIGHT) du = -width;
  if ((align & TA_BASELINE) == TA_BASELINE) dv = -m.ascent;
  else if (align & TA_BOTTOM) dv = -m.height;
  double a = (t.font.lfEscapement % 3600) * M_PI / 1800.0;
  // The offset is turned with the text, so the reference point stays on the text when it is
  // rotated.
  int sx = x + static_cast<int>(std::lround(du * std::cos(a) + dv * std::sin(a)));
  int sy = y + static_cast<int>(std::lround(-du * std::sin(a) + dv * std::cos(a)));
  Surface surf;
  if (!surfaceOf(dc, &surf)) return FALSE;
  drawTextRun(surf, *t.d, t.font, sx + surf.ox, sy + surf.oy, s, -1);
  surfaceDone(surf);
  if (align & TA_UPDATECP) {
    // Centred text leaves the current position alone, right-aligned text moves it back by the
    // width, and other text moves it forward.
    if ((align & TA_CENTER) == TA_CENTER) {
    } else if (align & TA_RIGHT) {
      t.d->pos.x -= width;
    } else {
      t.d->pos.x += width;
    }
  }
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  if (!size || count < 0) return FALSE;
  TextCall t(dc);
  if (!t.d) return FALSE;
  size->cx = textWidth(t.font, slice(text, count));
  // The height comes from the font, so an empty text has width 0 and still a full cell height.
  size->cy = fontMetrics(t.font).height;
  return TRUE;
}

namespace {
TEXTMETRICA metricsRecord(const LOGFONTA& f) {
  FontMetrics m = fontMetrics(f);
  TEXTMETRICA tm{};
  tm.tmHeight = m.height;
  tm.tmAscent = m.ascent;
  tm.tmDescent = m.descent;
  tm.tmInternalLeading = m.internalLeading;
  tm.tmExternalLeading = 0;
  tm.tmAveCharWidth = m.aveWidth;
  tm.tmMaxCharWidth = m.maxWidth;
  // A weight of zero means "don't care" and is reported as normal.
  tm.tmWeight = f.lfWeight ? f.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = f.lfItalic;
  tm.tmUnderlined = f.lfUnderline;
  tm.tmStruckOut = f.lfStrikeOut;
  // Compared by content, because equal string literals need not share an address.
  bool fixed = std::strcmp(familyFor(f), "DejaVu Sans Mono") == 0;
  int family = std::strcmp(familyFor(f), "DejaVu Serif") == 0 ? FF_ROMAN : fixed ? FF_MODERN : FF_SWISS;
  // TMPF_FIXED_PITCH set means a variable pitch, as Windows has it.
  tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = f.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : f.lfCharSet;
  return tm;
}
}  // namespace

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  if (!metrics) return FALSE;
  TextCall t(dc);
  if (!t.d) return FALSE;
  *metrics = metricsRecord(t.font);
  return TRUE;
}

int GetTextFaceA(HDC dc, int size, LPSTR face) {
  TextCall t(dc);
  if (!t.d) return 0;
  int n = static_cast<int>(std::strlen(t.font.lfFaceName));
  // Counts include the ending NUL. Without a buffer the answer is the size needed; with size 4,
  // "Arial" is copied as "Ari" and 4 is returned.
  if (!face) return n + 1;
  if (size <= 0) return 0;
  int k = std::min(n, size - 1);
  std::memcpy(face, t.font.lfFaceName, static_cast<size_t>(k));
  face[k] = 0;
  return k + 1;
}

int EnumFontFamiliesExA(HDC dc, LPLOGFONTA want, FONTENUMPROCA proc, LPARAM param, DWORD) {
  if (!proc || !want) return 0;
  if (!dcOf(dc) && dc) {
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    if (!dcOf(dc)) return 0;
  }
  // What we have: the three families; a face we map to one of them is
  // answered under its own name.
  static const char* const have[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
  static const char* const mapped[] = {"Arial", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma",
                                       "Courier New", "Courier", "Times New Roman"};
  std::vector<std::string> names;
  // A name is matched whole and without regard to case. An unknown name leaves the list empty, so
  // the callback is not called and the answer is 1.
  if (want->lfFaceName[0]) {
    std::string w = lower(want->lfFaceName);
    for (const char* n : have)
      if (lower(n) == w) names.push_back(n);
    for (const char* n : mapped)
      if (lower(n) == w) names.push_back(n);
  } else {
    names.assign(std::begin(have), std::end(have));
  }
  int last = 1;
  for (const std::string& n : names) {
    // Zeroed first, so the strncpy calls, which stop one short of the field size, leave a
    // terminated string.
    ENUMLOGFONTEXA e{};
    LOGFONTA& f = e.elfLogFont;
    std::strncpy(f.lfFaceName, n.c_str(), LF_FACESIZE - 1);
    f.lfHeight = -13;
    f.lfWeight = FW_NORMAL;
    f.lfCharSet = ANSI_CHARSET;
    f.lfOutPrecision = OUT_TT_PRECIS;
    bool fixed = std::strcmp(familyFor(f), "DejaVu Sans Mono") == 0;
    f.lfPitchAndFamily = static_cast<BYTE>((fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS));
    std::strncpy(reinterpret_cast<char*>(e.elfFullName), n.c_str(), LF_FULLFACESIZE - 1);
    std::strncpy(reinterpret_cast<char*>(e.elfStyle), "Regular", LF_FACESIZE - 1);
    std::strncpy(reinterpret_cast<char*>(e.elfScript), "Western", LF_FACESIZE - 1);
    TEXTMETRICA tm;
    {
      // The lock covers the measuring alone and is released before the callback runs.
      std::lock_guard<std::recursive_mutex> g(gdiLock());
      tm = metricsRecord(f);
    }
    last = proc(&e.elfLogFont, &tm, TRUETYPE_FONTTYPE, param);
    // A zero from the callback ends the enumeration and becomes the result.
    if (!last) break;
  }
  return last;
}
