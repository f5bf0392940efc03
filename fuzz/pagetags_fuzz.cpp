// drvcore's page tags fed arbitrary output replies: the image report handler
// reads the text, and the page-tag hook posts the page's tags from it with
// the image-address, indexing, content-learning and driver-extension paths
// chosen by the first byte; every posted message is taken out again
// (AddressSanitizer watches every read and write on the way).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/pageoutput.h"
#include "sdklib/handleblock.h"
#include "sdklib/message.h"

namespace {

// One driver started on the simulated device for the whole run (its tags
// are built at start-up), then taken for a scanner's: the page tags read
// the report instead of describing a test page.
SDK_DRIVERC* g_PageTagsDriver = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  const std::string root = (std::filesystem::temp_directory_path() / "vyx-pagetags-fuzz").string();
  std::filesystem::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
  g_PageTagsDriver = dynamic_cast<SDK_DRIVERC*>(CreateDriverObject());
  g_PageTagsDriver->NewDriver();
  g_PageTagsDriver->SetStartDriverKey(reinterpret_cast<uintptr_t>(g_PageTagsDriver));
  std::strncpy(g_PageTagsDriver->m_szConnection, "VARNU T6100 Scanner on None",
               sizeof g_PageTagsDriver->m_szConnection - 1);
  g_PageTagsDriver->StartDriver();
  g_PageTagsDriver->SetSimulate(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // A generated image is made as large as its name says: a bar code naming
  // one would only measure the memory of the machine.
  if (text.find("genimage") != std::string::npos) return 0;

  SDK_DRIVERC& driver = *g_PageTagsDriver;
  {
    CWmqTalvixReportImageHandler handler(&driver);
    handler.ParseString(text.c_str());
    handler.ParseString(text.c_str());
    for (const BarcodeReport& b : handler.m_Barcodes) (void)BarcodeSymbologyTable(b.symbology);
  }
  driver.m_bImageAddressMode = mode & 1;
  driver.m_bIndexingMode = (mode >> 1) & 1;
  driver.m_ContentLearning.m_bLearning = (mode >> 2) & 1;
  driver.m_IAFormat.m_bLevel2Used = (mode >> 3) & 1;
  driver.m_IAFormat.m_bLevel3Used = (mode >> 4) & 1;
  driver.SetDriverExtPid(mode & 0x20 ? 1 : 0);
  driver.DemFileQueue.clear();
  if (mode & 0x40) driver.DemFileQueue.push_back("/nonexistent/dem0001.tmp");
  driver.OutputReplyStream.Clear();
  driver.OutputReplyStream.Write(text.c_str(), static_cast<uint32_t>(text.size() + 1));
  driver.ScanForwardTags(0);
  while (!driver.m_ScanQ.IsEmpty()) {
    SDKMsgC* message = driver.m_ScanQ.SDKMaxByteQueueC::GetBuffer(0, nullptr, 0);
    if (!message) break;
    if (message->GetType() == SDK_MSG_TAG_ASCII) (void)std::strlen(static_cast<SDKMsgTagAsciiC*>(message)->GetText());
    delete message;
  }
  return 0;
}
