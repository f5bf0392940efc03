// Fuzzes the files the simulated scanner reads beside its library: any bytes
// as its configuration ("scanner.cfg"), its saved state ("scanner.state") or
// a model description ("models/<name>.model", named by the configuration).
// A device made over them opens, begins a session, answers a get and a set
// and saves its state: every reply is a whole status report, and a state it
// saves is read back by the next device the same way.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device.h"
#include "fuzzfiles.h"

namespace {

std::string gFolder;

void expectReport(scannerlib::Device& device, const std::string& request) {
  std::string copy = request;
  if (device.handle(copy).find("</reportstatus>") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFolder = fuzzfiles::scratchFolder("scannerfiles-fuzz");
  std::filesystem::create_directories(gFolder + "/models");
  setenv("TMPDIR", gFolder.c_str(), 1);
  return 0;
}

// Byte 0: which file (0 the configuration, 1 the state, 2 a model named
// "fuzz" by the configuration); the rest: the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (gFolder.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const char* file : {"scanner.cfg", "scanner.state", "models/fuzz.model"})
    std::filesystem::remove(gFolder + "/" + file);
  switch (data[0] % 3) {
    case 0:
      fuzzfiles::writeFile(gFolder + "/scanner.cfg", bytes);
      break;
    case 1:
      fuzzfiles::writeFile(gFolder + "/scanner.state", bytes);
      break;
    default:
      fuzzfiles::writeFile(gFolder + "/scanner.cfg", "model = fuzz\n");
      fuzzfiles::writeFile(gFolder + "/models/fuzz.model", bytes);
      break;
  }
  {
    scannerlib::Device device(gFolder, "driver");
    expectReport(device, "<interfaceopen>\n\t<callername>qorb</callername>\n</interfaceopen>\n");
    expectReport(device, "<sessionbegin>\n\t<language>auto</language>\n</sessionbegin>\n");
    expectReport(device, "<get>\n\t<id>model</id>\n</get>\n");
    expectReport(device, "<set>\n\t<id>resolution</id>\n\t<valuecurrent>300</valuecurrent>\n</set>\n");
    expectReport(device, "<interfaceclose>\n</interfaceclose>\n");
  }
  // The state the device saved reads back as it was: a device made over it
  // and unloaded saves it again unchanged.
  const std::string saved = fuzzfiles::readFile(gFolder + "/scanner.state");
  if (!saved.empty()) {
    { scannerlib::Device again(gFolder, "driver"); }
    if (fuzzfiles::readFile(gFolder + "/scanner.state") != saved) std::abort();
  }
  return 0;
}
