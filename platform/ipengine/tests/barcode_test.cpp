// Bar codes drawn by libzint on pages read back by the engine: each
// symbology zint draws and zbar reads, at 200 and 300 dpi, upright and
// turned a quarter, on 1-bit and 8-bit pages; the symbology mask, the
// orientation bits and the other options.
#include <zint.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine_fixture.h"

namespace {

using namespace ipetest;

struct Drawn {
  int32_t left, top, right, bottom;  // the ink's bounding box on the page
};

// Draws a symbol into the picture at (x, y), turned a quarter when asked;
// answers the ink's box. Module size: 2 pixels at 200 dpi, 3 at 300.
Drawn draw(Picture& pic, int symbology, const std::string& data, int dpi, bool turned, int32_t x, int32_t y) {
  zint_symbol* s = ZBarcode_Create();
  s->symbology = symbology;
  s->show_hrt = 0;
  s->scale = dpi >= 300 ? 1.5f : 1.0f;
  s->height = 40;
  const int error = ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char*>(data.data()),
                                               static_cast<int>(data.size()), turned ? 90 : 0);
  EXPECT_LT(error, ZINT_ERROR) << s->errtxt;
  Drawn box{INT32_MAX, INT32_MAX, -1, -1};
  for (int32_t r = 0; r < s->bitmap_height; ++r) {
    for (int32_t c = 0; c < s->bitmap_width; ++c) {
      const unsigned char* p = s->bitmap + 3 * (static_cast<size_t>(r) * s->bitmap_width + c);
      if (p[0] >= 128) continue;
      const int32_t px = x + c, py = y + r;
      if (px >= pic.width || py >= pic.height) continue;
      pic.at(px, py) = 0;
      box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px + 1), std::max(box.bottom, py + 1)};
    }
  }
  ZBarcode_Delete(s);
  return box;
}

std::string barcodeLine(LONG mask, int orientation = 3) {
  return "Barcode Symbologies=" + std::to_string(mask) + " Orientation=" + std::to_string(orientation) + " Mode=2\n";
}

// PDF417 is left out: zbar as Debian builds it has no PDF417 decoder.
struct Symbol {
  const char* name;
  int zint;
  std::string data;
  LONG flag;
  std::string text;  // as read
};

const Symbol kSymbols[] = {
    {"Interleaved25", BARCODE_C25INTER, "12345678", kBarcodeInterleaved25, "12345678"},
    {"Code39", BARCODE_CODE39, "CODE39", kBarcodeCode39, "CODE39"},
    {"Code128", BARCODE_CODE128, "Code 128", kBarcodeCode128, "Code 128"},
    {"Codabar", BARCODE_CODABAR, "A40156B", kBarcodeCodabar, "A40156B"},
    {"UpcA", BARCODE_UPCA, "01234567890", kBarcodeUpcA, "012345678905"},
    {"Ean8", BARCODE_EANX, "1234567", kBarcodeEan8, "12345670"},
    {"Code93", BARCODE_CODE93, "CODE93", kBarcodeCode93, "CODE93"},
    {"UpcE", BARCODE_UPCE, "0123456", kBarcodeUpcE, "01234565"},
    {"Ean13", BARCODE_EANX, "590123412345", kBarcodeEan13, "5901234123457"},
};

class Barcodes : public Engine {};

TEST_F(Barcodes, EachSymbologyAtEachResolutionTurnAndDepth) {
  for (const Symbol& sym : kSymbols) {
    for (int dpi : {200, 300}) {
      for (bool turned : {false, true}) {
        for (int bits : {1, 8}) {
          SCOPED_TRACE(std::string(sym.name) + " " + std::to_string(dpi) + " dpi " + (turned ? "turned " : "upright ") +
                       std::to_string(bits) + "-bit");
          Picture pic(dpi * 3, dpi * 3);
          const Drawn ink = draw(pic, sym.zint, sym.data, dpi, turned, dpi / 2, dpi / 3);
          const int32_t page = makePage(pic, bits, dpi);
          const auto results = runText(barcodeLine(sym.flag), page);
          EXPECT_EQ(VyxpPageFree(page), 0);
          if (results.size() != 1u) {
            ADD_FAILURE() << results.size() << " results";
            continue;
          }
          const Result& r = results[0];
          EXPECT_EQ(r.name, "Barcode");
          EXPECT_EQ(r.text, sym.text);
          EXPECT_EQ(r.flags, sym.flag);
          // The box lies on the ink and spans it along the reading direction.
          const int32_t slack = dpi / 50;
          EXPECT_GE(r.x, ink.left - slack);
          EXPECT_GE(r.y, ink.top - slack);
          EXPECT_LE(r.x + r.width, ink.right + slack);
          EXPECT_LE(r.y + r.length, ink.bottom + slack);
          const int32_t along = turned ? r.length : r.width;
          const int32_t inkAlong = turned ? ink.bottom - ink.top : ink.right - ink.left;
          EXPECT_GE(along, inkAlong * 8 / 10);
        }
      }
    }
  }
}

// A page with an EAN-13 code at the top, a Code 39 code below it and a QR
// Code at the bottom, 8-bit at 200 dpi.
struct Mixed {
  Picture pic{800, 900};
  Drawn ean, code39, qr;
  Mixed() {
    ean = draw(pic, BARCODE_EANX, "590123412345", 200, false, 100, 40);
    code39 = draw(pic, BARCODE_CODE39, "MIXED", 200, false, 100, 300);
    qr = draw(pic, BARCODE_QRCODE, "QR text", 200, false, 100, 600);
  }
};

std::vector<std::string> texts(const std::vector<Result>& results) {
  std::vector<std::string> out;
  for (const Result& r : results) out.push_back(r.name + ":" + r.text);
  return out;
}

TEST_F(Barcodes, TheMaskChoosesTheSymbologiesAndZeroReadsEveryOneQrWithFlagsZero) {
  Mixed m;
  const int32_t page = makePage(m.pic, 8, 200);
  using Texts = std::vector<std::string>;
  // Two codes on one page are two items, top first.
  EXPECT_EQ(texts(runText(barcodeLine(kBarcodeEan13 | kBarcodeCode39), page)),
            (Texts{"Barcode:5901234123457", "Barcode:MIXED"}));
  // A mask leaving Code 39 out.
  EXPECT_EQ(texts(runText(barcodeLine(kBarcodeEan13 | kBarcodeCode128), page)), (Texts{"Barcode:5901234123457"}));
  // UPC-A alone does not report the EAN-13 code its decoder reads.
  EXPECT_EQ(texts(runText(barcodeLine(kBarcodeUpcA), page)), Texts{});
  // A mask of 0 reads every symbology, the QR Code with flags 0.
  const auto all = runText(barcodeLine(0), page);
  ASSERT_EQ(texts(all), (Texts{"Barcode:5901234123457", "Barcode:MIXED", "Barcode:QR text"}));
  EXPECT_EQ(all[0].flags, kBarcodeEan13);
  EXPECT_EQ(all[1].flags, kBarcodeCode39);
  EXPECT_EQ(all[2].flags, 0);
  EXPECT_GE(all[2].x, m.qr.left - 2);
  EXPECT_LE(all[2].x + all[2].width, m.qr.right + 2);
  EXPECT_GE(all[2].width, (m.qr.right - m.qr.left) * 8 / 10);
  EXPECT_GE(all[2].length, (m.qr.bottom - m.qr.top) * 8 / 10);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST_F(Barcodes, OrientationBitsChooseTheDirectionsRead) {
  Picture pic(900, 900);
  draw(pic, BARCODE_CODE128, "upright", 200, false, 50, 50);
  draw(pic, BARCODE_CODE128, "turned", 200, true, 50, 350);
  const int32_t page = makePage(pic, 1, 200);
  using Texts = std::vector<std::string>;
  const struct {
    int bits;
    Texts expected;
  } cases[] = {{1, {"Barcode:upright"}},
               {2, {"Barcode:turned"}},
               {3, {"Barcode:upright", "Barcode:turned"}},
               {0, {"Barcode:upright", "Barcode:turned"}},
               {4, {"Barcode:upright", "Barcode:turned"}}};  // diagonal alone: no direction chosen
  for (const auto& c : cases) EXPECT_EQ(texts(runText(barcodeLine(kBarcodeCode128, c.bits), page)), c.expected) << c.bits;
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST_F(Barcodes, DecodeSymbolChecksumAndModeOptions) {
  using Texts = std::vector<std::string>;
  // Each code drawn with and without its check character (zint's option 2).
  const struct {
    int zint;
    const char* data;
    const char* line;
    const char* withCheck;  // the text read without UseChecksum
  } cases[] = {{BARCODE_CODE39, "AB12", "Barcode Symbologies=2", "AB12O"},
               {BARCODE_C25INTER, "1234567", "Barcode Symbologies=1", "12345670"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int32_t pages[2];
    for (int check : {0, 1}) {
      Picture pic(900, 500);
      zint_symbol* s = ZBarcode_Create();
      s->symbology = c.zint;
      s->show_hrt = 0;
      s->height = 40;
      s->option_2 = check;
      ASSERT_LT(ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char*>(c.data), static_cast<int>(strlen(c.data)), 0), ZINT_ERROR);
      for (int32_t r = 0; r < s->bitmap_height; ++r)
        for (int32_t x = 0; x < s->bitmap_width; ++x)
          if (s->bitmap[3 * (static_cast<size_t>(r) * s->bitmap_width + x)] < 128) pic.at(50 + x, 50 + r) = 0;
      ZBarcode_Delete(s);
      pages[check] = makePage(pic, 8, 200);
    }
    const std::string line = c.line;
    const std::string plainText = c.zint == BARCODE_C25INTER ? std::string("0") + c.data : c.data;
    EXPECT_EQ(texts(runText(line + " UseChecksum=0", pages[0])), Texts{"Barcode:" + plainText});
    EXPECT_EQ(texts(runText(line + " UseChecksum=0", pages[1])), Texts{std::string("Barcode:") + c.withCheck});
    // The checked read takes the check character off and refuses a code without it.
    EXPECT_EQ(texts(runText(line + " UseChecksum=1", pages[1])), Texts{"Barcode:" + std::string(c.withCheck, strlen(c.withCheck) - 1)});
    EXPECT_EQ(texts(runText(line + " UseChecksum=1", pages[0])), Texts{});
    EXPECT_EQ(texts(runText(line + " DecodeSymbol=0", pages[0])), (Texts{"Barcode:"}));
    EXPECT_EQ(texts(runText(line + " Mode=1", pages[0])), Texts{"Barcode:" + plainText});
    for (int32_t p : pages) EXPECT_EQ(VyxpPageFree(p), 0);
  }
}

TEST_F(Barcodes, AddOnsAreItemsOfTheirOwn) {
  const struct {
    const char* data;
    LONG flag;
    const char* addOn;
  } cases[] = {{"590123412345+12", kBarcodeAddon2, "12"}, {"590123412345+12345", kBarcodeAddon5, "12345"}};
  for (const auto& c : cases) {
    for (int dpi : {200, 300}) {
      for (bool turned : {false, true}) {
        for (int bits : {1, 8}) {
          SCOPED_TRACE(std::string(c.data) + " " + std::to_string(dpi) + (turned ? " turned " : " upright ") +
                       std::to_string(bits));
          Picture pic(dpi * 3, dpi * 3);
          draw(pic, BARCODE_EANX, c.data, dpi, turned, dpi / 2, dpi / 3);
          const int32_t page = makePage(pic, bits, dpi);
          std::vector<std::pair<std::string, LONG>> seen;
          for (const Result& r : runText(barcodeLine(kBarcodeEan13 | c.flag), page)) seen.push_back({r.text, r.flags});
          EXPECT_EQ(seen, (std::vector<std::pair<std::string, LONG>>{{"5901234123457", kBarcodeEan13}, {c.addOn, c.flag}}));
          // Without the add-on's flag only the main code is reported.
          seen.clear();
          for (const Result& r : runText(barcodeLine(kBarcodeEan13), page)) seen.push_back({r.text, r.flags});
          EXPECT_EQ(seen, (std::vector<std::pair<std::string, LONG>>{{"5901234123457", kBarcodeEan13}}));
          EXPECT_EQ(VyxpPageFree(page), 0);
        }
      }
    }
  }
}

// Engine objects on several threads at once, each reading its own page.
TEST_F(Barcodes, PipelinesRunOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  int32_t pages[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    Picture pic(600, 400);
    draw(pic, BARCODE_CODE128, "thread " + std::to_string(i), 200, i % 2 != 0, 40, 40);
    pages[i] = makePage(pic, i % 2 ? 1 : 8, 200);
  }
  std::vector<std::string> read(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ASSERT_EQ(CoInitialize(nullptr), S_OK);
      for (int round = 0; round < 3; ++round) {
        const auto results = runText(barcodeLine(kBarcodeCode128), pages[i]);
        read[i] = results.size() == 1 ? results[0].text : "?";
        if (read[i] != "thread " + std::to_string(i)) break;
      }
      CoUninitialize();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(read[i], "thread " + std::to_string(i));
    EXPECT_EQ(VyxpPageFree(pages[i]), 0);
  }
}

}  // namespace
