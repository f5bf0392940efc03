// The engine's clean-up operations, each on an A4 page at 300 dpi (2480 x
// 3508 pixels) of lines of words, a few rules and specks, through a
// pipeline as the drivers run it: the page attached, the pipeline run, the
// output image released. Each time includes reading the page out of page
// memory and storing the output page: "Nothing", an empty pipeline, times
// that alone (for one-bit, gray and colour pages). Where Leptonica has the operation (dilation, erosion,
// thinning, deskew), it runs beside ours on the same pixels (paired.h; its
// time covers the operation only). Dilation and erosion must give
// Leptonica's pixels before their ratio is reported; thinning and deskew are
// other algorithms than Leptonica's, whose pixels differ.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ipengine/ipengine.h"
#include "paired.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "win32/utf.h"

namespace {

// Draws a page from a formula, stores it in page memory in the wanted format and runs a
// one-operation pipeline over it. timeOurs measures the pipeline alone in the framework's own
// loop, while timePaired also builds a PIX from the same gray pixels and hands both sides to
// benchpair::run. Runner keeps the pipeline and the attached page between runs, so loading the
// pipeline text is not part of a run. It must live inside CoInitialize and CoUninitialize, and end
// before its page is freed.
constexpr int32_t kWidth = 2480, kHeight = 3508;

// Ink of the page, upright: words 10 points high in lines, rules, specks.
bool ink(double x, double y) {
  // The range test comes before the casts because a turned page asks for points outside the sheet,
  // negative ones included. It also leaves a white margin of 150 pixels on each side.
  if (x < 150 || x >= kWidth - 150 || y < 150 || y >= kHeight - 150) return false;
  const auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
  if (iy % 600 < 3) return true;                                   // rules
  // Marks about one pixel in 9973, with no two marked pixels touching. The largest sum is near 370
  // million, so it fits in int32_t.
  if ((ix * 7919 + iy * 104729) % 9973 == 0) return true;          // specks
  // Each 24-pixel letter is a stem 4 wide with a foot 16 wide in rows 41 to 47. At x = 200 the
  // word offset is 30 and the letter offset 8, so y = 330 (row 30) is paper and y = 345 (row 45)
  // is ink.
  const int32_t row = iy % 60, word = ix % 170, letter = ix % 24;  // lines of words
  return row >= 20 && row < 48 && word < 140 && (letter < 4 || (row > 40 && letter < 16));
}

// The page as 8-bit gray (0 black), turned counter-clockwise by degrees.
std::vector<uint8_t> drawGray(double degrees) {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight, 255);
  const double r = degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
  const double cx = kWidth / 2.0, cy = kHeight / 2.0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const double dx = x - cx, dy = y - cy;
      // Works backwards, from each target pixel to the upright point it shows, so turning leaves
      // no holes. At 3 degrees, pixel (2240, 1754) has dx = 1000 and dy = 0 and samples about
      // (2238.6, 1806.3): the right side moves up. At 0 degrees the point is the pixel itself.
      if (ink(cx + dx * c - dy * s, cy + dx * s + dy * c)) px[static_cast<size_t>(y) * kWidth + x] = 0;
    }
  return px;
}

enum class Format { Bilevel, Gray, Colour };

// The page's bytes in the format: 1-bit lines (1 black), gray, or RGB.
std::vector<uint8_t> bytesOf(const std::vector<uint8_t>& gray, Format format) {
  if (format == Format::Gray) return gray;
  if (format == Format::Colour) {
    std::vector<uint8_t> rgb(gray.size() * 3);
    for (size_t i = 0; i < gray.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = gray[i];
    return rgb;
  }
  const int32_t line = (kWidth + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(line) * kHeight, 0);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      if (gray[static_cast<size_t>(y) * kWidth + x] < 128)
        bits[static_cast<size_t>(y) * line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return bits;
}

// The caller owns the returned page and must release it with VyxpPageFree. The tags are TIFF
// numbers and are set before the pixels are stored; photometric 0 matches the packed lines, where
// a 1 bit is black.
int32_t makePage(const std::vector<uint8_t>& gray, Format format) {
  const std::vector<uint8_t> data = bytesOf(gray, format);
  int32_t page = 0;
  VyxpPageNew(&page);
  const int32_t bits = format == Format::Bilevel ? 1 : 8, samples = format == Format::Colour ? 3 : 1;
  const int32_t photometric = format == Format::Bilevel ? 0 : format == Format::Gray ? 1 : 2;
  const int32_t tags[][2] = {{256, kWidth}, {257, kHeight}, {258, bits}, {277, samples}, {262, photometric},
                             {259, 1}, {282, VyxpRational(300, 1, 1)}, {283, VyxpRational(300, 1, 1)}};
  for (const auto& t : tags) VyxpPageSet(page, t[0], t[1]);
  // Colour has three samples, so the single value set for tag 258 in the loop is replaced by one
  // value for each sample.
  if (samples == 3) {
    const uint16_t eight[3] = {8, 8, 8};
    VyxpPageSetArray(page, 258, 3, eight);
  }
  VyxpPageStoreHuge(page, data.data(), static_cast<uint32_t>(data.size()));
  VyxpPageEnd(page);
  return page;
}

// A pipeline of the text over an attached page, run once per call.
class Runner {
 public:
  Runner(const std::string& text, int32_t page) {
    CoCreateInstance(CLSID_IPPipeline, nullptr, CLSCTX_ALL, IID_IIPPipeline, pipeline_.outVoid());
    CoCreateInstance(CLSID_IPImageHolder, nullptr, CLSCTX_ALL, IID_IIPImageHolder, holder_.outVoid());
    BSTR b = SysAllocString(win32::toUtf16(text).c_str());
    // The chain stops at the first failure, so neither pointer is used when null, and the image
    // interface is asked for only once the page is attached. The string is freed on either path.
    ok_ = pipeline_ && holder_ && pipeline_->Load(b) == S_OK && holder_->Attach(page) == S_OK &&
          holder_->QueryInterface(IID_IIPImage, input_.outVoid()) == S_OK;
    SysFreeString(b);
  }
  bool ok() const { return ok_; }
  void run() {
    win32::ComPtr<IIPImage> output;
    // A failure sticks: no later run sets ok_ back to true. The output is released on return, so
    // its release counts in the time.
    if (pipeline_->Run(input_.get(), output.out()) != S_OK) ok_ = false;
  }
  // One more run; its output page's one-bit lines (1 black), packed.
  std::vector<uint8_t> outputBits() {
    win32::ComPtr<IIPImage> output;
    std::vector<uint8_t> bits;
    VyxModuleStruct source{};
    const HRESULT ran = pipeline_->Run(input_.get(), output.out());
    const HRESULT sourced = ran == S_OK ? output->get_Source(&source) : E_FAIL;
    // Failures return an empty vector, which can never equal the 1087480 bytes from bitsOf, so a
    // failed run shows up as a mismatch.
    if (ran != S_OK || sourced != S_OK || !source.entry) return bits;
    int32_t page = 0;
    const intptr_t got = source.entry(source.value, VYX_TAG_GET_LONG, VyxTagParam(1406), reinterpret_cast<intptr_t>(&page));
    if (got < 0) page = 0;
    const int32_t line = (kWidth + 7) / 8;
    bits.assign(static_cast<size_t>(line) * kHeight, 0);
    const RECT all{0, 0, kWidth, kHeight};
    const int32_t rendered = VyxpRender(page, 0, 0x8000, &all, bits.data(), line, 0, 0);
    if (rendered != kHeight) bits.clear();
    // Closed only after rendering, since the page number came from this source.
    VyxdCloseModule(&source);
    return bits;
  }

 private:
  win32::ComPtr<IIPPipeline> pipeline_;
  win32::ComPtr<IIPImageHolder> holder_;
  win32::ComPtr<IIPImage> input_;
  bool ok_ = false;
};

// Leptonica's copy of the page: 1-bit or 8-bit.
PIX* leptPage(const std::vector<uint8_t>& gray, bool bilevel) {
  // The caller destroys the PIX. Leptonica pads lines to 32-bit words, 78 words or 312 bytes for
  // one-bit pixels against our 310, so pixels are set one by one through its macros. pixCreate
  // clears the image, so only black bits need setting.
  PIX* pix = pixCreate(kWidth, kHeight, bilevel ? 1 : 8);
  for (int32_t y = 0; y < kHeight; ++y) {
    l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t v = gray[static_cast<size_t>(y) * kWidth + x];
      if (bilevel) {
        if (v < 128) SET_DATA_BIT(line, x);
      } else {
        SET_DATA_BYTE(line, x, v);
      }
    }
  }
  return pix;
}

const std::vector<uint8_t>& levelPage() {
  static const std::vector<uint8_t> page = drawGray(0);
  return page;
}
const std::vector<uint8_t>& skewedPage() {
  static const std::vector<uint8_t> page = drawGray(3);
  return page;
}

void timeOurs(benchmark::State& state, const std::string& text, const std::vector<uint8_t>& gray, Format format) {
  CoInitialize(nullptr);
  const int32_t page = makePage(gray, format);
  {
    // The inner block ends the Runner, and with it the COM references, before the page is freed
    // and COM is shut down. After SkipWithError the loop below does not start.
    Runner runner(text, page);
    if (!runner.ok()) state.SkipWithError("the pipeline does not run");
    for (auto _ : state) {
      runner.run();
      if (!runner.ok()) {
        state.SkipWithError("the run failed");
        break;
      }
    }
  }
  VyxpPageFree(page);
  CoUninitialize();
}

// Leptonica's one-bit pixels, packed as ours (1 black, first pixel in the
// high bit).
std::vector<uint8_t> bitsOf(PIX* pix) {
  const int32_t line = (kWidth + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(line) * kHeight, 0);
  for (int32_t y = 0; y < kHeight; ++y) {
    const l_uint32* data = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    for (int32_t x = 0; x < kWidth; ++x)
      if (GET_DATA_BIT(data, x)) bits[static_cast<size_t>(y) * line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return bits;
}

// With `same`, Leptonica's output of the page (a new PIX), which ours must
// equal.
void timePaired(benchmark::State& state, const std::string& text, const std::vector<uint8_t>& gray, Format format,
                const std::function<void(PIX*)>& peer, const std::function<PIX*(PIX*)>& same = nullptr) {
  CoInitialize(nullptr);
  const int32_t page = makePage(gray, format);
  // Any format but Bilevel gives an 8-bit gray PIX, so a colour page here would set our three
  // samples against Leptonica's one.
  PIX* pix = leptPage(gray, format == Format::Bilevel);
  {
    Runner runner(text, page);
    if (!runner.ok()) state.SkipWithError("the pipeline does not run");
    else
      benchpair::run(
          state, [&] { runner.run(); }, [&] { peer(pix); },
          [&] {
            if (!same) return true;
            PIX* theirs = same(pix);
            // outputBits runs the pipeline once more, and `same` repeats Leptonica's operation,
            // because the timed calls discard their results.
            const bool equal = runner.outputBits() == bitsOf(theirs);
            pixDestroy(&theirs);
            return equal;
          });
  }
  pixDestroy(&pix);
  VyxpPageFree(page);
  CoUninitialize();
}

void once(PIX* (*op)(PIX*, PIX*, SEL*), PIX* pix, SEL* sel) {
  // A null destination makes Leptonica allocate the result, which leaves pix unchanged for the
  // next call.
  PIX* out = op(nullptr, pix, sel);
  pixDestroy(&out);
}

SEL* cross() {
  static SEL* sel = [] {
    SEL* s = selCreate(3, 3, "cross");
    selSetOrigin(s, 1, 1);
    // Pairs are row, then column: the centre and its four direct neighbours, without the corners.
    // As the centre is a hit, erosion keeps a white edge pixel white however the outside is
    // counted.
    for (const auto& [y, x] : {std::pair{1, 0}, {1, 1}, {1, 2}, {0, 1}, {2, 1}}) selSetElement(s, y, x, SEL_HIT);
    return s;
  }();
  return sel;
}

void Nothing(benchmark::State& s) { timeOurs(s, "", levelPage(), Format::Bilevel); }
void NothingGray(benchmark::State& s) { timeOurs(s, "", levelPage(), Format::Gray); }
void NothingColour(benchmark::State& s) { timeOurs(s, "", levelPage(), Format::Colour); }
void Dilation(benchmark::State& s) {
  timePaired(s, "Dilation Direction=3 Passes=1\n", levelPage(), Format::Bilevel,
             [](PIX* p) { once(pixDilate, p, cross()); }, [](PIX* p) { return pixDilate(nullptr, p, cross()); });
}
void Erosion(benchmark::State& s) {
  timePaired(s, "Erosion Direction=3 Passes=1\n", levelPage(), Format::Bilevel,
             [](PIX* p) { once(pixErode, p, cross()); }, [](PIX* p) { return pixErode(nullptr, p, cross()); });
}
void Smoothing(benchmark::State& s) { timeOurs(s, "Smoothing Corners=7\n", levelPage(), Format::Bilevel); }
void Skeleton(benchmark::State& s) {
  timePaired(s, "Skeleton\n", levelPage(), Format::Bilevel, [](PIX* p) {
    // 8 asks for 8-connected thinning and 0 iterates until nothing changes. With no `same`
    // argument, pixels are not compared.
    PIX* out = pixThinConnected(p, L_THIN_FG, 8, 0);
    pixDestroy(&out);
  });
}
void NoiseRemoval(benchmark::State& s) { timeOurs(s, "NoiseRemoval\n", levelPage(), Format::Bilevel); }
void HoleRemoval(benchmark::State& s) { timeOurs(s, "HoleRemoval\n", levelPage(), Format::Bilevel); }
void HalftoneRemoval(benchmark::State& s) { timeOurs(s, "HalftoneRemoval\n", levelPage(), Format::Bilevel); }
void LineRemoval(benchmark::State& s) { timeOurs(s, "LineRemoval Mode=3\n", levelPage(), Format::Bilevel); }
void BorderRemoval(benchmark::State& s) { timeOurs(s, "BorderRemoval\n", levelPage(), Format::Bilevel); }
// The page's outer 150 pixels are white, so this times the operation on a page without a black
// border.
void BlackBorderGray(benchmark::State& s) { timeOurs(s, "BlackBorderRemoval Mode=0\n", levelPage(), Format::Gray); }
void BlackBorderColour(benchmark::State& s) {
  timeOurs(s, "BlackBorderRemoval Mode=0\n", levelPage(), Format::Colour);
}
void deskewPeer(PIX* p) {
  // 0 selects the default search reduction. The result may be a clone of p when no turn is made;
  // pixDestroy then just drops that reference.
  PIX* out = pixDeskew(p, 0);
  pixDestroy(&out);
}
void DeskewBilevel(benchmark::State& s) {
  timePaired(s, "Deskew Enable=1 FillColor=16777215 Direction=2\n", skewedPage(), Format::Bilevel, deskewPeer);
}
void DeskewGray(benchmark::State& s) {
  timePaired(s, "Deskew Enable=1 FillColor=16777215 Direction=2\n", skewedPage(), Format::Gray, deskewPeer);
}
void DeskewColour(benchmark::State& s) {
  timeOurs(s, "Deskew Enable=1 FillColor=16777215 Direction=2\n", skewedPage(), Format::Colour);
}

}  // namespace

BENCHMARK(Nothing)->Unit(benchmark::kMillisecond);
BENCHMARK(NothingGray)->Unit(benchmark::kMillisecond);
BENCHMARK(NothingColour)->Unit(benchmark::kMillisecond);
// UseManualTime goes with the benchmarks that call timePaired, whose loop is in benchpair::run.
// Those calling timeOurs leave timing to the framework, so switching helper means changing the
// registration too.
BENCHMARK(Dilation)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(Erosion)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(Smoothing)->Unit(benchmark::kMillisecond);
BENCHMARK(Skeleton)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(NoiseRemoval)->Unit(benchmark::kMillisecond);
BENCHMARK(HoleRemoval)->Unit(benchmark::kMillisecond);
BENCHMARK(HalftoneRemoval)->Unit(benchmark::kMillisecond);
BENCHMARK(LineRemoval)->Unit(benchmark::kMillisecond);
BENCHMARK(BorderRemoval)->Unit(benchmark::kMillisecond);
BENCHMARK(BlackBorderGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BlackBorderColour)->Unit(benchmark::kMillisecond);
BENCHMARK(DeskewBilevel)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(DeskewGray)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(DeskewColour)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
