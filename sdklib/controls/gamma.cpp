// The gamma manager and its graph controls: curves from grabbers, the ramp
// page behind the graphs, and the painting of curves, glows and histograms.
#include "sdklib/gamma.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/ui/gdi.h"
#include "win32/ui/user.h"

namespace {

// Set while RecomputeCurve runs: a nested call returns at once.
bool g_bRecomputing = false;

// The angle below which the end tangents are softened (45 degrees).
constexpr double kQuarterPi = 0.7853975;

// Scales a shallow angle by its share of 45 degrees, so half of the limit (about 0.39) becomes a
// quarter of it (about 0.20). The sign is kept, and at the limit the factor reaches 1, so the
// result has no jump there. Zero and steeper angles fall through unchanged.
double SoftenedEndAngle(double a) {
  if (a > 0 && a < kQuarterPi) return a * (a / kQuarterPi);
  if (a < 0 && a > -kQuarterPi) return a * (-a / kQuarterPi);
  return a;
}

int32_t ClampLevel(int32_t v) { return std::clamp(v, 0, 255); }

// A solid pen of a width and colour selected into a device context for the
// life of the object.
class PenScope {
 public:
  PenScope(HDC dc, int width, COLORREF colour)
      : m_dc(dc), m_pen(CreatePen(PS_SOLID, width, colour)), m_old(SelectObject(dc, m_pen)) {}
  ~PenScope() {
    // The old pen has to go back first: GDI must not be asked to delete a pen that is still
    // selected into a device context.
    SelectObject(m_dc, m_old);
    DeleteObject(m_pen);
  }
  // A copy would restore and delete the same pen a second time.
  PenScope(const PenScope&) = delete;
  PenScope& operator=(const PenScope&) = delete;

 private:
  // Members are initialised in this order, not in that of the constructor's list: m_pen must exist
  // before SelectObject puts it into the context for m_old.
  HDC m_dc;
  HPEN m_pen;
  HGDIOBJ m_old;
};

// LineTo leaves out the end point itself, which is why the horizontal lines of the histogram are
// given left + w as their end.
void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

// Turns a window position into an input level (left to right) and an output level (bottom to top).
// In a window of 260 by 260 the divisor is 255, so x = 2 gives input 0 and x = 257 gives 255,
// while y = 2 gives output 255 and y = 257 gives 0. Positions beyond these are held at the ends. A
// side of 5 or less skips the division and keeps the preset 0 or 255. Either result pointer may be
// null.
void GridPointToLevels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* input, int32_t* output) {
  // 64-bit products: a pointer far outside the window does not overflow.
  int32_t in = 0, out = 255;
  if (width > 5) in = static_cast<int32_t>(std::clamp<int64_t>((int64_t{x} - 2) * 255 / (width - 5), 0, 255));
  if (height > 5) {
    const int64_t q = (int64_t{y} - 2) * 255 / (height - 5);
    out = q < 0 ? 255 : 255 - static_cast<int32_t>(std::min<int64_t>(q, 255));
  }
  if (input) *input = in;
  if (output) *output = out;
}

// --- The manager ---------------------------------------------------------------

CGammaManager::CGammaManager(SDKDriverBaseC* driver) : m_pDriver(driver) {
  // The destructor does not run when a constructor throws, and the histogram control's constructor
  // can throw -4433. The controls already made are therefore deleted here before the error goes
  // on; the slots not reached must be null for that.
  try {
    // The position is the id by which the window procedures and the library dialogs fetch a
    // control. Slot 0 must stay a CGammaControl, since the dialogs cast it to that type and use it
    // for the table files.
    m_pControls[0] = new CGammaControl(this);
    m_pControls[1] = new CGammaControl(this);
    m_pControls[1]->m_bDisplayOnly = 1;
    m_pControls[2] = new CHistogramControl(this);
    m_pControls[2]->m_bDisplayOnly = 1;
  } catch (...) {
    for (CGridControl*& control : m_pControls) delete control;
    throw;
  }
}

CGammaManager::~CGammaManager() {
  for (CGridControl*& control : m_pControls) {
    delete control;
    control = nullptr;
  }
}

// Answers null for an unknown channel, including the -1 of GetSelectedChannel, and the tag of a
// known channel may be null too. Callers have to test the result.
SDKTagBaseC* CGammaManager::GrabberTag(int32_t channel) {
  switch (channel) {
    case SDK_GAMMA_GRAY: return m_pDriver->m_pGammaGrabbersGrayTag;
    case SDK_GAMMA_RED: return m_pDriver->m_pGammaGrabbersRedTag;
    case SDK_GAMMA_GREEN: return m_pDriver->m_pGammaGrabbersGreenTag;
    case SDK_GAMMA_BLUE: return m_pDriver->m_pGammaGrabbersBlueTag;
    default: return nullptr;
  }
}

SDKTagBaseC* CGammaManager::CurveTag(int32_t channel) {
  switch (channel) {
    case SDK_GAMMA_GRAY: return m_pDriver->m_pSoftwareGammaGrayTag;
    case SDK_GAMMA_RED: return m_pDriver->m_pSoftwareGammaRedTag;
    case SDK_GAMMA_GREEN: return m_pDriver->m_pSoftwareGammaGreenTag;
    case SDK_GAMMA_BLUE: return m_pDriver->m_pSoftwareGammaBlueTag;
    default: return nullptr;
  }
}

// Without a selection tag the answer is -1, which is no channel: GetGrabber then finds no
// grabbers, and RecomputeCurve leaves the curves alone.
int32_t CGammaManager::GetSelectedChannel() {
  SDKTagBaseC* tag = m_pDriver->m_pGammaSelectionTag;
  return tag ? tag->GetLong(0) : -1;
}

bool CGammaManager::IsOn(SDKTagBaseC* tag) { return tag && tag->GetLong(0) != 0; }

// A grabber tag has one entry for each input level, holding the grabber's output value or -1 where
// there is none. A missing tag or a level out of range also reads as "no grabber".
int32_t CGammaManager::GetGrabber(int32_t channel, int32_t level) {
  SDKTagBaseC* tag = GrabberTag(channel);
  if (!tag || level < 0 || level > 255) return -1;
  return tag->GetLong(level);
}

void CGammaManager::SetCurveValue(int32_t channel, int32_t level, int32_t value) {
  SDKTagBaseC* tag = CurveTag(channel);
  if (tag && level >= 0 && level <= 255) tag->SetLong(level, value);
}

// Rebuilds the curve of the selected channel from its grabbers and writes it to the curve tags.
// Changing a grabber does not do this by itself, so the window procedure calls it after its edits.
void CGammaManager::RecomputeCurve() {
  if (g_bRecomputing) return;
  struct Guard {
    Guard() { g_bRecomputing = true; }
    // Clearing the flag in a destructor covers the early return below and any exception; a flag
    // left set would turn all later calls into no-ops.
    ~Guard() { g_bRecomputing = false; }
  } guard;

  const int32_t channel = GetSelectedChannel();
  std::vector<double> xs, ys;
  // Scanning upwards gives strictly rising xs, so the differences used as divisors below are at
  // least 1.
  for (int32_t level = 0; level < 256; ++level) {
    const int32_t grabber = GetGrabber(channel, level);
    if (grabber == -1) continue;
    xs.push_back(level);
    ys.push_back(grabber);
  }
  const size_t n = xs.size();
  // One grabber or none defines no curve, so the stored one stays as it is.
  if (n < 2) return;

  // The curve's values; levels outside the grabbers keep theirs (-1 here).
  int32_t values[256];
  std::fill(std::begin(values), std::end(values), -1);
  if (n == 2) {
    // A line from the first grabber with the slope between the two, cut
    // (truncated) to whole levels and held within 0 to 255.
    const double slope = (ys[1] - ys[0]) / (xs[1] - xs[0]);
    for (int32_t i = 0; i < 256; ++i) values[i] = ClampLevel(static_cast<int32_t>(ys[0] + i * slope));
  } else {
    // A piecewise cubic through the grabbers with the tangents of the mean
    // angles of the neighbouring segments, the end tangents softened.
    std::vector<double> angle(n - 1), tangent(n);
    for (size_t k = 0; k + 1 < n; ++k) angle[k] = std::atan((ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]));
    // A first segment of slope 0.5 has an angle of about 0.464, softened to 0.274, so the curve
    // starts with a slope of about 0.28.
    tangent[0] = std::tan(SoftenedEndAngle(angle[0]));
    tangent[n - 1] = std::tan(SoftenedEndAngle(angle[n - 2]));
    // Averaging angles instead of slopes keeps a steep neighbour from dominating: between slopes 0
    // and 10 the mean slope would be 5, but the mean angle is about 42 degrees, a slope of 0.9.
    for (size_t k = 1; k + 1 < n; ++k) tangent[k] = std::tan((angle[k - 1] + angle[k]) / 2);
    for (size_t k = 0; k + 1 < n; ++k) {
      const double d = xs[k + 1] - xs[k], c = (ys[k + 1] - ys[k]) / d;
      // m0 and m1 are the second derivatives at the segment's left and right ends, solved so that
      // the cubic has the slopes tangent[k] and tangent[k + 1] there. Neighbouring segments share
      // a tangent, so the curve has no kink at a grabber.
      const double p = 3 * (c - tangent[k]) / d;
      const double m1 = (3 * (tangent[k + 1] - c) / d - p / 2) / 0.75;
      const double m0 = p - m1 / 2;
      // Both ends are included, so an inner grabber's level is computed by two segments; each
      // gives the grabber's own value.
      for (int32_t x = static_cast<int32_t>(xs[k]); x <= static_cast<int32_t>(xs[k + 1]); ++x) {
        const double u = (x - xs[k]) / d, v = (xs[k + 1] - x) / d;
        // The cubic terms vanish at both ends, where the line through the two grabbers remains.
        // With grabbers (0,0), (100,50) and (200,100), the first segment has tangents 0.28 and
        // 0.5, m1 = -0.0044 and m0 = 0.0088. At level 50 the line gives 25 and the cubic part
        // -2.75, so 22 is stored.
        const double y = ((u * u * u - u) * m1 + (v * v * v - v) * m0) * d * d / 6 + u * ys[k + 1] + v * ys[k];
        // The cubic can swing past 0 or 255 between grabbers. Clamping also keeps computed values
        // from being negative, so that a negative entry means "not computed" in the loop below.
        values[x] = ClampLevel(static_cast<int32_t>(y + 0.5));
      }
    }
  }
  const bool linked = IsOn(m_pDriver->m_pLinkGammaCurvesTag);
  for (int32_t i = 0; i < 256; ++i) {
    // With three or more grabbers, the levels before the first and after the last have no computed
    // value, and their curve entries are kept.
    if (values[i] < 0) continue;
    if (linked) {
      // Linking copies the result to the red, green and blue curves only; the grabbers stay in the
      // selected channel's tag. The loop needs the three channel numbers to be consecutive.
      for (int32_t c = SDK_GAMMA_RED; c <= SDK_GAMMA_BLUE; ++c) SetCurveValue(c, i, values[i]);
    } else {
      SetCurveValue(channel, i, values[i]);
    }
  }
}

// Leaves each channel only its end grabbers, taken from the ends of its present curve. The curve
// itself is not changed here. A channel without a curve tag ends up with no grabbers at all.
void CGammaManager::ResetGrabbers() {
  for (int32_t channel = SDK_GAMMA_GRAY; channel <= SDK_GAMMA_BLUE; ++channel) {
    SDKTagBaseC* grabbers = GrabberTag(channel);
    SDKTagBaseC* curve = CurveTag(channel);
    if (!grabbers) continue;
    grabbers->SetLong(0, curve ? curve->GetLong(0) : -1);
    grabbers->SetLong(255, curve ? curve->GetLong(255) : -1);
    for (int32_t level = 1; level < 255; ++level) grabbers->SetLong(level, -1);
  }
  for (auto& counts : m_Histogram) std::fill(std::begin(counts), std::end(counts), 0);
}

// Resets the tags that name the grabber being edited, on release of the mouse button and after a
// table is loaded. The control's own hot grabber, m_lActiveGrabber, is a separate value and is not
// set here.
void CGammaManager::ClearActiveGrabber() {
  if (m_pDriver->m_pActiveGrabberIndexTag) m_pDriver->m_pActiveGrabberIndexTag->SetLong(0, -1);
  if (m_pDriver->m_pActiveGrabberValueTag) m_pDriver->m_pActiveGrabberValueTag->SetLong(0, -1);
  m_pDriver->UpdateControls(1);
}

// --- The grid -------------------------------------------------------------------

CGridControl::~CGridControl() {
  FreeGridPage();
  m_pManager = nullptr;
}

int32_t CGridControl::CreateGridPage() {
  // Releases the handles of an earlier call, which would be lost when the members are overwritten.
  FreeGridPage();
  int32_t page = 0;
  // A failure is not reported in the return value: the page handle stays 0, and Paint answers
  // -4433 for it.
  if (VyxpPageNew(&page) < 0) return 0;
  const int32_t resolution = VyxpRational(256, 1, 1);
  const int32_t tags[][2] = {{TAG_SAMPLESPERPIXEL, 1},      {TAG_BITSPERSAMPLE, 8}, {TAG_PHOTOMETRICINTERPRETATION, 1},
                             {TAG_IMAGEWIDTH, 256},         {TAG_IMAGELENGTH, 256}, {TAG_XRESOLUTION, resolution},
                             {TAG_YRESOLUTION, resolution}, {TAG_COMPRESSION, 1}};
  for (const auto& tag : tags) VyxpPageSet(page, tag[0], tag[1]);
  // A vertical ramp: row i holds the gray level i.
  std::vector<uint8_t> rows(256 * 256);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i / 256);
  VyxpPageAppend(page, rows.data(), static_cast<int32_t>(rows.size()));
  VyxpPageEnd(page);
  m_lGridPage = page;
  int32_t display = 0;
  if (VyxpViewNew(&display, 1) == 0) {
    VyxpViewSet(display, VYXP_VIEW_SCALE_X, 0, 1, 1);
    VyxpViewSet(display, VYXP_VIEW_ONEBIT, 0, 1, VYXP_ONEBIT_GRAY);
    m_lGridDisplay = display;
  }
  return 0;
}

void CGridControl::FreeGridPage() {
  if (m_lGridPage) VyxpPageFree(m_lGridPage);
  if (m_lGridDisplay) VyxpViewFree(m_lGridDisplay);
  // Zeroed handles make a second call harmless; both WM_DESTROY and the destructor call this.
  m_lGridPage = m_lGridDisplay = 0;
}

// Draws two frames of one pixel each and stretches the ramp over the rest. The derived controls
// call this first and paint over it, stopping when the result is negative.
int32_t CGridControl::Paint(HWND window, HDC dc, const RECT* client, const RECT* clip) {
  RECT inner = *client;
  FrameRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  InflateRect(&inner, -1, -1);
  FrameRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  InflateRect(&inner, -1, -1);
  if (!m_lGridPage || !m_lGridDisplay) return -4433;
  // In a window smaller than the frames the deflated rectangle turns inside out; its sides then
  // count as 0.
  const int32_t width = std::max<LONG>(inner.right - inner.left, 0), height = std::max<LONG>(inner.bottom - inner.top, 0);
  VyxpViewSet(m_lGridDisplay, TAG_ORIENTATION, 0, 1, m_lOrientation);
  VyxpViewSet(m_lGridDisplay, VYXP_VIEW_SCALE_X, 0, 1, VyxpRational(width, 256, 0));
  VyxpViewSet(m_lGridDisplay, VYXP_VIEW_SCALE_Y, 0, 1, VyxpRational(height, 256, 0));
  // When the ramp cannot be drawn, plain gray stands in for it and the result is still 0, so the
  // curves or bars are painted all the same.
  if (VyxpDraw(window, dc, m_lGridPage, m_lGridDisplay, inner.left, inner.top, &inner, clip, 0, 0, 0, nullptr) != 0)
    FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  return 0;
}

// Neutral answers for a control without grabbers, such as the histogram; CGammaControl has its own
// versions of these four.
void CGridControl::SetGrabber(int32_t, int32_t, int32_t) {}
int32_t CGridControl::GetCurveValue(int32_t, int32_t) { return 0; }
int32_t CGridControl::FindNearestGrabber(int32_t) { return 0; }
int32_t CGridControl::SetSelectedGrabber(int32_t, int32_t) { return 0; }

// Reads up to and including a line feed, or capacity characters. The closing zero comes on top of
// these, so the buffer needs capacity + 1 bytes: LoadChannel passes 32 for an array of 33. A
// longer line continues in the next call, and 0 means that nothing was left to read.
int32_t CGridControl::ReadLine(FILE* file, char* buffer, int32_t capacity) {
  if (capacity < 1) {
    if (buffer) buffer[0] = 0;
    return 0;
  }
  int32_t count = 0;
  while (count < capacity) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = 0;
  return count;
}

// --- The gamma curve graph ---------------------------------------------------------

void CGammaControl::SetGrabber(int32_t channel, int32_t level, int32_t value) {
  SDKTagBaseC* tag = m_pManager->GrabberTag(channel);
  if (tag && level >= 0 && level <= 255) tag->SetLong(level, value);
}

int32_t CGammaControl::GetCurveValue(int32_t channel, int32_t level) {
  SDKTagBaseC* tag = m_pManager->CurveTag(channel);
  if (!tag || level < 0 || level > 255) return -1;
  return tag->GetLong(level);
}

// Looks up to 9 levels to each side, the lower one first at equal distance: with grabbers at 60
// and 70, level 65 gives 60. No active grabber (-1) gives the left end, 0.
int32_t CGammaControl::FindNearestGrabber(int32_t level) {
  if (level == -1) return 0;
  const int32_t channel = m_pManager->GetSelectedChannel();
  if (m_pManager->GetGrabber(channel, level) != -1) return level;
  for (int32_t distance = 1; distance <= 9; ++distance) {
    for (int32_t candidate : {level - distance, level + distance}) {
      if (candidate < 0 || candidate > 255) continue;
      if (m_pManager->GetGrabber(channel, candidate) != -1) return candidate;
    }
  }
  // With nothing near, the level itself is the answer although it has no grabber. A mouse press
  // relies on this: the window procedure then stores a value at that level, which creates a new
  // grabber.
  return level;
}

// A value of -1 removes the grabber. The curve does not follow until RecomputeCurve is called.
int32_t CGammaControl::SetSelectedGrabber(int32_t level, int32_t value) {
  SetGrabber(m_pManager->GetSelectedChannel(), level, value);
  return 0;
}

// Fills the slots in a fixed order: curve, curve when selected, grabber, active grabber. Gray has
// no separate selected colour, and a channel that is not known is given the gray set.
void CGammaControl::ChannelColours(int32_t channel, COLORREF colours[4]) {
  switch (channel) {
    case SDK_GAMMA_RED:
      colours[0] = GetRedCurveColor(), colours[1] = GetRedCurveSelectedColor(), colours[2] = GetRedGrabberColor(),
      colours[3] = GetRedActiveGrabberColor();
      break;
    case SDK_GAMMA_GREEN:
      colours[0] = GetGreenCurveColor(), colours[1] = GetGreenCurveSelectedColor(),
      colours[2] = GetGreenGrabberColor(), colours[3] = GetGreenActiveGrabberColor();
      break;
    case SDK_GAMMA_BLUE:
      colours[0] = GetBlueCurveColor(), colours[1] = GetBlueCurveSelectedColor(), colours[2] = GetBlueGrabberColor(),
      colours[3] = GetBlueActiveGrabberColor();
      break;
    default:
      colours[0] = colours[1] = GetGrayCurveColor(), colours[2] = GetGrayGrabberColor(),
      colours[3] = GetGrayActiveGrabberColor();
      break;
  }
}

int32_t CGammaControl::Paint(HWND window, HDC dc, const RECT* client, const RECT* clip) {
  SDKDriverBaseC* driver = m_pManager->GetDriver();
  // Read again at each paint, so that a changed photometric interpretation shows without a new
  // ramp page.
  m_lOrientation = driver->TagGetLongNE(TAG_PHOTOMETRICINTERPRETATION, 0, 1) == 1 ? 1 : 3;
  const int32_t rc = CGridControl::Paint(window, dc, client, clip);
  if (rc < 0) return rc;
  if (driver->IsImageClass(0)) return 0;

  const int32_t width = client->right - client->left, height = client->bottom - client->top;
  auto point = [&](int32_t channel, int32_t level) {
    // The mapping knows only the size of the client area, so its origin is added afterwards.
    SDKPointC p = SDKMapCurvePoint(level, GetCurveValue(channel, level), width, height);
    return POINT{p.x + client->left, p.y + client->top};
  };
  auto drawCurve = [&](int32_t channel, COLORREF colour) {
    POINT points[256];
    for (int32_t i = 0; i < 256; ++i) points[i] = point(channel, i);
    PenScope pen(dc, 2, colour);
    Polyline(dc, points, 256);
  };
  const bool custom = CGammaManager::IsOn(driver->m_pEnableCustomGammaTag);
  const bool linked = CGammaManager::IsOn(driver->m_pLinkGammaCurvesTag);
  const int32_t selected = m_pManager->GetSelectedChannel();
  const int32_t active = m_lActiveGrabber;
  const bool colour = driver->IsImageClass(2);
  COLORREF colours[4];
  if (colour) {
    // The selected channel last, so that it lies on top.
    int32_t order[3] = {SDK_GAMMA_BLUE, SDK_GAMMA_GREEN, SDK_GAMMA_RED};
    if (selected == SDK_GAMMA_GREEN) order[1] = SDK_GAMMA_RED, order[2] = SDK_GAMMA_GREEN;
    if (selected == SDK_GAMMA_BLUE) order[0] = SDK_GAMMA_RED, order[1] = SDK_GAMMA_GREEN, order[2] = SDK_GAMMA_BLUE;
    int32_t first = 0, last = 2;
    if (!custom) last = 0;       // one curve: the first of the order
    else if (linked) first = 2;  // one curve: the selected one
    for (int32_t k = first; k <= last; ++k) {
      const int32_t channel = order[k];
      ChannelColours(channel, colours);
      drawCurve(channel, linked || !custom ? GetLinkedCurveColor() : channel == selected ? colours[1] : colours[0]);
      if (custom && active != -1 && channel == selected && !m_bDisplayOnly) {
        const POINT p = point(channel, active);
        DrawGlow(dc, p.x, p.y, linked ? GetLinkedActiveGrabberColor() : colours[3], 5);
      }
    }
  } else {
    drawCurve(SDK_GAMMA_GRAY, GetGrayCurveColor());
    if (custom && active != -1) {
      if (m_bDisplayOnly) return 0;
      const POINT p = point(SDK_GAMMA_GRAY, active);
      DrawGlow(dc, p.x, p.y, GetGrayActiveGrabberColor(), 5);
    }
  }
  if (m_bDisplayOnly || !custom) return 0;

  // The grabbers of the selected channel.
  COLORREF grabberColour = GetGrayGrabberColor();
  if (colour && selected != SDK_GAMMA_GRAY) {
    ChannelColours(selected, colours);
    grabberColour = linked ? GetLinkedGrabberColor() : colours[2];
  }
  const int32_t indexed = driver->m_pActiveGrabberIndexTag ? driver->m_pActiveGrabberIndexTag->GetLong(0) : -1;
  // For a gray image a missing selection falls back to the gray grabbers. For a colour image -1 is
  // kept, and the loop then finds no grabbers to draw.
  const int32_t channel = colour ? selected : (selected < 0 ? SDK_GAMMA_GRAY : selected);
  for (int32_t level = 0; level < 256; ++level) {
    // The hot grabber has its own larger glow, radius 5 against 4, which a second one would cover.
    if (level == active || m_pManager->GetGrabber(channel, level) == -1) continue;
    const POINT p = point(channel, level);
    DrawGlow(dc, p.x, p.y, level == indexed ? GetIndexedGrabberColor() : grabberColour, 4);
  }
  return 0;
}

// Paints a disc that is dark in the middle and brighter towards its rim. With radius 5 a component
// of 128 becomes 64 at the centre (factor 0.5) and 146 at three pixels away (9 / 25 * 1.8 + 0.5 =
// 1.148). Bright components stop at 255.
void CGammaControl::DrawGlow(HDC dc, int32_t x, int32_t y, COLORREF colour, int32_t radius) {
  if (radius <= 0) return;
  const float r2 = static_cast<float>(radius * radius);
  for (int32_t j = y - radius; j <= y + radius; ++j)
    for (int32_t i = x - radius; i <= x + radius; ++i) {
      const int32_t d2 = (x - i) * (x - i) + (y - j) * (y - j);
      // Pixels at exactly the radius are left out, so a glow of radius 5 reaches only 4 pixels
      // along each axis.
      if (static_cast<float>(d2) >= r2) continue;
      const float f = static_cast<float>(d2) / r2 * 1.8f + 0.5f;
      auto part = [&](int shift) {
        return static_cast<uint32_t>(std::min(255.0f, static_cast<float>((colour >> shift) & 0xFF) * f));
      };
      SetPixel(dc, i, j, part(0) | part(8) << 8 | part(16) << 16);
    }
}

void CGammaControl::InvalidateGlow(HWND window, int32_t x, int32_t y) {
  // Wide enough for the largest glow drawn here, radius 5, even though a RECT excludes its right
  // and bottom edges.
  const RECT box{x - 6, y - 6, x + 6, y + 6};
  InvalidateRect(window, &box, FALSE);
}

// --- The histogram graph --------------------------------------------------------------

CHistogramControl::CHistogramControl(CGammaManager* manager)
    : CGridControl(manager),
      m_pGray(manager->GetHistogramGray()),
      m_pRed(manager->GetHistogramRed()),
      m_pGreen(manager->GetHistogramGreen()),
      m_pBlue(manager->GetHistogramBlue()) {
  m_lOrientation = 2;
  // The count arrays are not copied, so they must outlive the control. The throw ends in the
  // manager's constructor, which deletes the curve controls made before it.
  if (!m_pGray || !m_pRed || !m_pGreen || !m_pBlue) throw -4433;
}

int32_t CHistogramControl::Paint(HWND window, HDC dc, const RECT* client, const RECT* clip) {
  SDKDriverBaseC* driver = m_pManager->GetDriver();
  m_lOrientation = driver->TagGetLongNE(TAG_PHOTOMETRICINTERPRETATION, 0, 1) == 1 ? 2 : 4;
  const int32_t rc = CGridControl::Paint(window, dc, client, clip);
  if (rc < 0) return rc;
  if (driver->IsImageClass(0)) return 0;

  const int32_t w = client->right - client->left, h = client->bottom - client->top;
  const int32_t left = client->left, top = client->top;
  struct Bars {
    const int32_t* counts;
    COLORREF colour;
  };
  std::vector<Bars> bars;
  if (driver->IsImageClass(2))
    bars = {{m_pRed, 0x0000FF}, {m_pGreen, 0x00FF00}, {m_pBlue, 0xFF0000}};
  else
    bars = {{m_pGray, 0x0000FF}};
  int32_t m = 0;
  // One peak for all channels keeps the heights of the red, green and blue bars comparable.
  for (const Bars& b : bars) m = std::max(m, *std::max_element(b.counts, b.counts + 256));
  // With no counts only the ramp is shown; this also keeps the divisions by m below from dividing
  // by zero.
  if (m <= 0) return 0;

  {
    PenScope pen(dc, 1, 0xFF8080);
    Line(dc, left, top, left + w, top);
    Line(dc, left, top + h - 1, left + w, top + h - 1);
    for (int64_t k = 1; k <= 4; ++k) {
      // Guide lines at whole multiples of a fifth of the peak: with m = 1000 and h = 200 they lie
      // at y = 160, 120, 80 and 40. The 64-bit k keeps the products from overflowing for large
      // counts.
      const int32_t y = static_cast<int32_t>(h - k * (m / 5) * h / m);
      Line(dc, left, top + y, left + w, top + y);
    }
  }
  // Later channels are painted over earlier ones, so blue covers green and red where their bars
  // meet.
  for (const Bars& b : bars) {
    PenScope pen(dc, 2, b.colour);
    for (int32_t i = 0; i < 256; ++i) {
      // Counts are scaled to the 0 to 255 range of a curve value, so the bars use the same mapping
      // as the curves: 500 of a peak of 1000 becomes 127. Small counts round down to 0, such as 3
      // of 1000, and are treated like an empty level.
      const SDKPointC p = SDKMapCurvePoint(i, static_cast<int32_t>(int64_t{b.counts[i]} * 255 / m), w, h);
      if (p.y + 2 == h - 1) continue;  // a count of 0
      Line(dc, left + p.x, top + h - 1, left + p.x, top + p.y);
    }
  }
  return 0;
}
