// The configuration file beside the library ("scanner.cfg"): which model is
// simulated, its serial number, the feeder contents, how images are handed
// over and which faults are injected. Lines "key = value"; '#' starts a
// comment. The test interface (VyxScannerControl) takes the same lines.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace scannerlib {

// A status keyword answered at a chosen request (or at the first getoutput
// of a chosen sheet), `times` times in a row.
struct Fault {
  std::string status;
  std::string request;  // top element name, or "sheet" for a sheet number
  uint32_t at = 1;      // the n-th such request (1-based), or the sheet number
  uint32_t times = 1;
  uint32_t seen = 0;    // requests of that name counted so far
  uint32_t fired = 0;   // times answered so far
};

struct Config {
  std::string model = "T6100";
  std::string serialNumber;  // empty: made from the model's prefix
  uint32_t sheets = 20;      // sheets in the feeder when it is filled
  std::string pageFolder;    // images to feed instead of generated pages
  std::set<uint32_t> barcodeSheets{2};
  std::set<uint32_t> patchSheets{3};
  std::string barcodeType = "code3of9";
  std::string delivery = "file";  // "file", "osmem" or "genimage"
  std::string demCompression = "none";  // "none" or "lzw" (driver-extension TIFF files)
  uint32_t slow = 0;         // "noimageready" answers before each image
  uint32_t unplugAtSheet = 0;  // the device goes offline when this sheet is fed
  std::vector<Fault> faults;

  // Applies one "key = value" line; false with a reason for a bad line.
  bool apply(const std::string& line, std::string* error);
  // Reads a whole file; a missing file leaves the defaults.
  bool load(const std::string& path, std::string* error);
};

}  // namespace scannerlib
