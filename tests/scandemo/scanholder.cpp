// A second application for the end-to-end tests: it opens the driver that
// VYX_DRIVER names through the runtime and keeps it open, says so on its
// standard output ("open <result>"), and waits for a line on its standard
// input; then it scans pages from the feeder until the first error and says
// how many ("pages <n> end <error>"). The tests start it beside scandemo to
// see who gets the scanner.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qorb/rtdispatch2.h"

int main() {
  if (VyxaStart() < 0) return 2;
  VyxModuleStruct driver{};
  const char* name = std::getenv("VYX_DRIVER");
  const int32_t opened = VyxaLoadOpen(0, name ? name : "", &driver, 0);
  std::printf("open %d\n", static_cast<int>(opened));
  std::fflush(stdout);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin) || opened < 0) {
    if (opened >= 0) VyxaCloseModule(&driver);
    VyxaEnd();
    return opened < 0 ? 1 : 0;
  }
  VyxaSendMessage(&driver, VYX_TAG_SET_LONG, 1300, 3);  // ScanType: the feeder
  std::vector<char> buffer(8192);
  int pages = 0;
  int32_t r = 0;
  while ((r = VyxaScanPage(&driver, buffer.data(), static_cast<int32_t>(buffer.size()))) >= 0) ++pages;
  std::printf("pages %d end %d\n", pages, static_cast<int>(VyxPlainError(r)));
  std::fflush(stdout);
  VyxaCloseModule(&driver);
  VyxaEnd();
  return 0;
}
