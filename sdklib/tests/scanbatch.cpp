// Scans a short batch from the kit's simulation driver through the runtime's
// scan-one-page operation, as an application would, and reports what arrived:
// the pages, their sizes and a CRC-32 of each page's bytes, with progress.
//
//   sdkscanbatch [sheets] [bits] [samples] [width] [length]
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qorb/rtdispatch2.h"
#include "simdriver.h"
#include "win32/module.h"

namespace {

// Main replaces this record before each scan call, Receiver adds to it while the call runs, and
// main reads the totals once it returns.
struct Page {
  uint64_t bytes = 0;
  uint32_t crc = 0;
  uint64_t expected = 0;
  int lastPercent = -1;
};
Page g_page;
VyxModuleEntry g_self{};

// The module after the driver: it is handed each level the driver opens and
// sees every block of data the driver delivers.
int32_t Receiver(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  // For a newly opened level, lParam2 points at the entry to fill in; copying g_self there makes
  // Receiver the next module for that level too.
  if (code >= VYX_DRV_NSTACK && code <= VYX_DRV_NZONE && lParam2) *reinterpret_cast<VyxModuleEntry*>(lParam2) = g_self;
  if (code == VYX_DRV_DATA && lParam1 > 0) {
    const auto count = static_cast<uInt>(lParam1 & 0xFFFF);
    // Feeding the previous value back in chains the checksum, so the result does not depend on how
    // the page was cut into blocks.
    g_page.crc = static_cast<uint32_t>(crc32(g_page.crc, reinterpret_cast<const Bytef*>(lParam2), count));
    g_page.bytes += count;
    // An expected size of zero would divide by zero, so it counts as 100 percent.
    const int percent = g_page.expected ? static_cast<int>(g_page.bytes * 100 / g_page.expected) : 100;
    // Prints only when a new quarter is reached. Division truncates toward zero, so the initial -1
    // counts as quarter 0 and 24% prints nothing, while 25% does.
    if (percent / 25 != g_page.lastPercent / 25) {
      std::printf(" %d%%", percent);
      std::fflush(stdout);
      g_page.lastPercent = percent;
    }
  }
  return 0;
}

// The fallback applies only to an absent argument; text that is not a number gives 0 from atoi.
int Arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  const int sheets = Arg(argc, argv, 1, 3);
  const int bits = Arg(argc, argv, 2, 1);
  const int samples = Arg(argc, argv, 3, 1);
  const int width = Arg(argc, argv, 4, 2550);
  const int length = Arg(argc, argv, 5, 3300);

  if (VyxaStart() < 0) {
    std::fprintf(stderr, "sdkscanbatch: the runtime does not start\n");
    return 1;
  }
  HMODULE module = LoadLibraryA("SDKSIMDRV.DLL");
  auto controlProc = module ? reinterpret_cast<SDKSimDriverControlProc>(GetProcAddress(module, "SDKSimDriver")) : nullptr;
  if (!controlProc) {
    std::fprintf(stderr, "sdkscanbatch: the simulation driver module is missing\n");
    return 1;
  }
  SDKSimDriverControl* control = controlProc();
  auto tags = SDKSimPageTags(bits, samples, width, length);
  tags[1293] = 1;  // scan ahead
  tags[1404] = 0;  // as many pages as the feeder holds
  control->reset(tags);
  control->sheets = sheets;

  VyxModuleStruct driver{};
  int32_t r = VyxaLoadOpen(0, "SDKSIMDRV", &driver, 0);
  if (r < 0) {
    std::fprintf(stderr, "sdkscanbatch: the driver does not open (%d)\n", static_cast<int>(VyxPlainError(r)));
    return 1;
  }
  // Filled in before its address is sent, since Receiver later copies it into each level.
  g_self = VyxModuleEntry{&Receiver, 0x7E57};
  VyxaSendMessage(&driver, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&g_self), 0);

  std::printf("sdkscanbatch: %d sheets of %d x %d pixels, %d bit%s x %d sample%s\n", sheets, width, length, bits,
              bits == 1 ? "" : "s", samples, samples == 1 ? "" : "s");
  // Lines are padded to whole bytes: 2550 pixels of 1 bit give (2550 + 7) / 8 = 319 bytes, and
  // 3300 lines give 1052700. The cast makes the later products 64-bit.
  const uint64_t pageBytes = static_cast<uint64_t>((bits * width + 7) / 8) * samples * length;
  std::vector<char> buffer(0xFFFF);
  int pages = 0;
  int status = 0;
  // Only a negative answer leaves the loop; running out of paper is the normal end and keeps the
  // status.
  for (;;) {
    g_page = Page{};
    g_page.expected = pageBytes;
    std::printf("page %d:", pages + 1);
    std::fflush(stdout);
    r = VyxaScanPage(&driver, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (r < 0) {
      const int32_t code = VyxPlainError(r);
      if (code == VYX_ERR_NOPAGE) {
        std::printf(" no more paper\n");
      } else {
        char text[128] = {};
        VyxaErrorText(0, &driver, r, text, sizeof text);
        std::printf(" scan failed: %d %s\n", static_cast<int>(code), text);
        status = 1;
      }
      break;
    }
    pages++;
    std::printf(" -- %llu bytes, crc32 %08x%s\n", static_cast<unsigned long long>(g_page.bytes),
                g_page.crc, g_page.bytes == pageBytes ? "" : " (size differs from the page's)");
    if (g_page.bytes != pageBytes) status = 1;
  }
  std::printf("sdkscanbatch: %d page%s received\n", pages, pages == 1 ? "" : "s");
  // Catches a batch that ended without an error but with too few or too many pages.
  if (pages != sheets) status = 1;
  // Released in the reverse order of acquisition: driver, library, runtime.
  VyxaCloseModule(&driver);
  FreeLibrary(module);
  VyxaEnd();
  return status;
}
