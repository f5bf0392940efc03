// The simulated scanner: one device per loaded copy of the library, answering
// the task requests of the drivers as a document scanner of the series does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "model.h"
#include "pages.h"
#include "task.h"

namespace scannerlib {

// An image made ready from a fed sheet, waiting for its getoutput.
struct ReadyImage {
  std::string window;       // window tag, e.g. "frontbitonal_00"
  bool rear = false;
  std::string format;       // "bw", "gray_8", "rgb_24"
  std::string compression;  // "none", "group4", "jpeg"
  Window area;
  uint32_t sheet = 0;       // sheet number in the batch
  bool lastOfSheet = false;
  bool barcode = false;
  bool patch = false;
  std::string barcodeText;
  std::string imageAddress;  // the address printed on the sheet (image-address mode)
  std::string status;       // a fault answered instead of this sheet (no image then)
};

// An image handed out and not yet ended by "imageend".
struct HandedImage {
  std::string name;       // the imagefilename of the reply
  std::string path;       // file to remove at imageend (descriptor or image), or to keep when reusable
  bool reusable = false;  // a plain image file: kept for a later image of the scan
  uint32_t mapping = 0;   // shared-memory block of an "<osmem>" image
  void* view = nullptr;
  size_t viewSize = 0;
};

// Hooks into the platform: the named event and shared memory. Set up by the
// library's entry; tests of the device alone leave them empty.
struct Platform {
  std::function<std::string()> createEvent;  // answers the event's name
  std::function<void()> signal;
  std::function<void()> closeEvent;
  // Puts the bytes into a shared-memory block of this process; answers the
  // mapping handle (0 on failure) and keeps view and size for the release.
  std::function<uint32_t(const std::vector<uint8_t>&, void*&, size_t&)> shareBytes;
  std::function<void(uint32_t, void*, size_t)> releaseShared;
};

class Device {
 public:
  // folder: where the library lies (configuration, state, model files);
  // libraryName: the library's base name ("driver" or "driverext").
  Device(std::string folder, std::string libraryName, Platform platform = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Answers one request text.
  std::string handle(std::string_view request);

  // The test interface: a configuration line, or one of the commands
  // "fill", "unplug", "plug", "reload", "reset". Answers "ok" or the reason.
  std::string control(const std::string& line);

  const ModelDesc& model() const { return model_; }
  const Config& config() const { return config_; }
  std::string serialNumber() const;
  uint32_t feederPosition() const { return feederPosition_; }
  const std::string& workFolder() const { return workFolder_; }
  const std::string& loadError() const { return loadError_; }
  bool online() const { return online_; }

  // The simulation-session recording of the model (see session.cpp).
  std::string sessionRecording();

 private:
  std::string dispatch(const Request& r);
  std::string onInterfaceOpen(const Request& r);
  // One process at a time uses the scanner: the first interface open of a
  // process takes a lock on the library's folder, the last close (or the
  // unload) gives it back. False while another process holds it.
  bool takeDevice();
  void releaseDevice();
  std::string onSessionBegin(const Request& r);
  std::string onGet(const Request& r);
  std::string onSet(const Request& r, const Node& set, bool single, std::string* status);
  std::string onSetMany(const Request& r);
  std::string onScanBegin(const Request& r);
  std::string onGetOutput(const Request& r);
  std::string onImageEnd(const Request& r);
  std::string onScanEnd(const Request& r);
  std::string onExport(const Request& r);
  std::string onUiDialog(const Request& r);
  std::string onAutoColorLearn(const Request& r);

  void writeSessionBody(ReplyWriter& w) const;
  bool writeGetBody(const std::string& id, ReplyWriter& w);
  std::string reportFile(const std::string& id);

  void load();
  void loadState();
  void saveState() const;
  void pushEvent(const char* name);
  std::string windowValue(const std::string& window, const std::string& id) const;
  std::string settingValue(const std::string& id) const;
  bool feedSheet();
  // The flatbed is the paper source: sheets lie on the glass, not in the
  // feeder's centred path.
  bool onGlass() const;
  std::string deliver(uint32_t id, const ReadyImage& img);
  void releaseHanded(HandedImage& h);
  // Writes an image file, over a spare one of the same extension when there
  // is one; answers its path, or the empty text when it cannot be written.
  std::string writeImageFile(const std::string& stem, const char* extension, const std::vector<uint8_t>& bytes);
  void removeSpareFiles();
  void releaseAll();
  void removeBarcodeFiles();
  std::vector<std::string> sheetWindows() const;

  std::string folder_, libraryName_;
  Platform platform_;
  Config config_;
  ModelDesc model_;
  std::string loadError_;
  std::string workFolder_;  // temporary folder for image and report files
  int workLock_ = -1;       // its descriptor, locked while the device lives
  std::string eventName_;

  int interfaceOpen_ = 0;
  int deviceLock_ = -1;  // the folder's descriptor, locked, while the interface is open
  int sessions_ = 0;
  bool scanning_ = false;
  bool stopRequested_ = false;
  bool calibrating_ = false;
  bool online_ = true;
  bool dem_ = false;

  std::map<std::string, std::string> settings_;
  std::map<std::string, std::map<std::string, std::string>> windows_;
  std::string currentWindow_ = "frontbitonal_00";
  std::vector<std::string> enabledWindows_;
  std::vector<std::string> stampGraphics_;
  std::vector<std::string> events_;

  uint32_t feederPosition_ = 0;  // sheets taken from the feeder since it was filled
  uint32_t sheetCount_ = 0, imageCount_ = 0;  // lifetime counters
  uint32_t batchSheet_ = 0, batchImages_ = 0, sheetImages_ = 0;
  uint32_t slowLeft_ = 0;
  uint32_t addressSheets_ = 0;  // sheets addressed since the starting address was set
  std::deque<ReadyImage> ready_;
  std::vector<HandedImage> handed_;
  std::vector<std::string> barcodeFiles_;
  // Image files ended within the scan, written over by later images of the
  // scan instead of new files: a page then costs the file system no new
  // file and no freed one. Removed at the scan's end.
  std::vector<std::string> spareFiles_;
  std::deque<std::string> recent_;  // recent requests, for the log export
  uint32_t fileCounter_ = 0;
  // The plain image of the page being delivered, kept from page to page so
  // that its memory is used again rather than taken anew for every page.
  std::vector<uint8_t> plain_;
};

// Keyword of a page kind's order within a sheet: front bitonal, front
// colour or grey, rear bitonal, rear colour or grey; -1 for no window tag.
int windowOrder(const std::string& windowTag);

// Removes the work folders of the library in `temp` ("vyxscan-scanner-
// <pid>-*") whose process no longer exists: a process that was killed
// could not remove its own. Only folders of this user that no process holds.
void removeAbandonedFolders(const std::string& temp);

// The image address n sheets after start: the last level counts up, keeping
// its width ("A12.003.0001" and 2 give "A12.003.0003").
std::string addressAfter(const std::string& start, uint32_t n);

}  // namespace scannerlib
