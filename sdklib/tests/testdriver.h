// What the kit's test driver module does and saw, shared between the module
// and the tests that drive it through VyxMain.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class SDKDriverBaseC;

struct SDKTestDriverControl {
  // CreateDriverObject throws -4500.
  bool failCreate = false;
  // Driver objects alive now, and the latest one created.
  int32_t liveDrivers = 0;
  void* lastDriver = nullptr;
  // The life-cycle calls in order: "NewDriver", "StartDriver", "EndDriver", "~driver".
  std::vector<std::string> events;
  // Tag messages as they reached the driver: code, tag, index, lParam2.
  struct TagCall {
    uint32_t code;
    uint16_t tag;
    uint16_t index;
    intptr_t lParam2;
  };
  std::vector<TagCall> tagCalls;
  // Long tags the driver has (GetTagLong / SetTagLong).
  std::map<uint16_t, int32_t> tags;
  // Tag messages for these tags throw: plain codes, std::bad_alloc (tag 2), another exception (tag 3).
  int32_t throwCode = -4502;
  // Answers of the hooks.
  int32_t configureResult = 0;
  int32_t pageStatus = 0;
  // Device operations: "Open:<name>", "Close", "LockDevice", "UnlockDevice".
  std::vector<std::string> device;
  int32_t openThrows = 0;
  // Dialog handlers called, in order: their names, with "(none)" for a call
  // without a window; and the answer each gives (0 when not set).
  std::vector<std::string> handlers;
  std::map<std::string, int32_t> answers;
  // What a test runs inside a dialog handler (by its name), with its window.
  std::map<std::string, std::function<void(HWND)>> onHandler;
  // Functions of the module that buttons and lists call: the driver and the
  // window of the last call.
  void* callDriver = nullptr;
  uintptr_t callWindow = 0;
  // The owner-drawn area's function: the driver and window of its last call.
  void* drawDriver = nullptr;
  uintptr_t drawWindow = 0;
  // Calls of the control interfaces on the tags of SDKTestAddControlTags.
  std::vector<std::string> interfaceCalls;
  // The dialogs are shown right to left.
  bool rightToLeft = false;
  // PrepareScan: the driver-thread id of each call, and what a test runs
  // inside it.
  std::vector<uint32_t> prepareThreads;
  std::function<void(SDKDriverBaseC*)> onPrepareScan;
  // While set, DoModalDialog only records its calls ("<name>|<flags in
  // hex>") and answers modalAnswer.
  bool recordModal = false;
  std::vector<std::string> modalDialogs;
  std::vector<uintptr_t> modalParents;
  int32_t modalAnswer = 0;

  // The driver the kit named for its dialog when the probe control
  // ("SDKTestProbe") was created in it, and whether one was.
  void* probeDialogDriver = nullptr;
  bool probeCreated = false;

  // While set, LoadGammaFile and LoadDitherFile only record their calls
  // with the handlers ("LoadGammaFile <table> <length>", "LoadDitherFile
  // <pattern> <height> <width>", 0 for a tag passed as none) and the window
  // in callWindow, and answer 0.
  bool recordLoads = false;

  void reset() { *this = SDKTestDriverControl{}; }
};

// Tags with a behaviour in the test driver.
inline constexpr uint16_t kTestTagThrowCode = 1;
inline constexpr uint16_t kTestTagThrowBadAlloc = 2;
inline constexpr uint16_t kTestTagThrowOther = 3;

typedef SDKTestDriverControl* (*SDKTestDriverControlProc)();

// The tooltip manager of the driver module (export "SDKTestTooltips").
struct SDKTooltipLevelC;
class SDKDriverBaseC;
typedef struct HWND__* HWND;
struct SDKTestTooltipApi {
  bool (*init)();
  int32_t (*push)();
  int32_t (*create)(HWND dialog, SDKDriverBaseC* driver, uint8_t active);
  int32_t (*pop)();
  int32_t (*count)();
  SDKTooltipLevelC* (*top)();
  void (*terminate)();
};
typedef const SDKTestTooltipApi* (*SDKTestTooltipsProc)();
