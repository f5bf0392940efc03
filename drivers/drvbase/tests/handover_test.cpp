// drvbase handing over to drvcore, with a recording stand-in for drvcore:
// the hand-over's order and what it carries, where drvcore is loaded from,
// its failures, the device description against its golden file, the
// routing of messages after the hand-over, and the close that waits for
// drvcore's scan batch.
//
// Each test runs drvbase from a modules folder of its own (a copy of the
// module, so that its own folder is that folder), where "drvcore" is the
// recorder; the other modules are links to the build's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drvbase/driver.h"
#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "install.h"
#include "sdkxml/drivermutex.h"
#include "win32/handle.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/sync.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"

namespace {

namespace fs = std::filesystem;

typedef int32_t (*LoadCoreProc)(VyxHandleBlock*);
typedef void (*DelayProc)(VyxHandleBlock*, uint32_t);
typedef const char* (*TextProc)();
typedef intptr_t (*DeviceProc)();
typedef void (*AnswersProc)(int32_t, int32_t);

// One copy of the recorder, loaded by the test to read what it was sent
// (the runtime's load of the same file shares it).
struct Recorder {
  explicit Recorder(const fs::path& file) {
    module = LoadLibraryA(file.c_str());
    if (!module) return;
    log = reinterpret_cast<TextProc>(GetProcAddress(module, "RecorderLog"));
    xml = reinterpret_cast<TextProc>(GetProcAddress(module, "RecorderDeviceXml"));
    device = reinterpret_cast<DeviceProc>(GetProcAddress(module, "RecorderDevice"));
    answers = reinterpret_cast<AnswersProc>(GetProcAddress(module, "RecorderSetAnswers"));
  }
  ~Recorder() {
    if (module) FreeLibrary(module);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : Lines()) n += l == line;
    return n;
  }
  HMODULE module = nullptr;
  TextProc log = nullptr;
  TextProc xml = nullptr;
  DeviceProc device = nullptr;
  AnswersProc answers = nullptr;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Setting(const char* section, const char* key) {
  char text[256] = {};
  SDKGetSettingString(section, key, "<none>", text, sizeof text);
  return text;
}

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("VYX_MODULE_DIR");
    oldModules_ = old ? old : "";
    const fs::path build = win32::moduleDirectory();
    root_ = fs::temp_directory_path() / ("drvbase-handover-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    modules_ = root_ / "Modules";
    fs::create_directories(modules_);
    for (const auto& entry : fs::directory_iterator(build)) {
      const std::string name = entry.path().filename().string();
      if (name == "drvcore.so") continue;
      if (name == "drvbase.so")
        fs::copy_file(entry.path(), modules_ / name);
      else
        fs::create_symlink(entry.path(), modules_ / name);
    }
    setenv("VYX_MODULE_DIR", modules_.c_str(), 1);
    ASSERT_TRUE(SDKWriteSettingString("drvbase", "Model", "VARNU T6100 Scanner"));
    ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", "None"));
  }
  void TearDown() override {
    if (block_) main_(block_, VYX_DRV_EDRIVER, 0, 0);
    block_ = nullptr;
    if (module_) FreeLibrary(module_);
    setenv("VYX_MODULE_DIR", oldModules_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Puts a recorder in a folder as drvcore.
  static fs::path PutCore(const fs::path& folder, const char* recorder = "drvbase_recorder.so") {
    fs::create_directories(folder);
    const fs::path file = folder / "drvcore.so";
    fs::copy_file(fs::path(DRVBASE_TESTLIBS) / recorder, file, fs::copy_options::overwrite_existing);
    return file;
  }
  // drvbase loaded from the test's modules folder and opened.
  void OpenBase() {
    module_ = LoadLibraryA("drvbase");
    ASSERT_NE(module_, nullptr);
    char path[260] = {};
    GetModuleFileNameA(module_, path, sizeof path);
    ASSERT_EQ(fs::path(path), fs::canonical(modules_ / "drvbase.so")) << "drvbase runs from its own folder";
    main_ = reinterpret_cast<VyxMainProc>(GetProcAddress(module_, VYX_MAIN_NAME));
    loadCore_ = reinterpret_cast<LoadCoreProc>(GetProcAddress(module_, "DrvbaseTestLoadCoreDriver"));
    setDelay_ = reinterpret_cast<DelayProc>(GetProcAddress(module_, "DrvbaseTestSetScanAheadClearDelay"));
    setHandOver_ = reinterpret_cast<void (*)(VyxHandleBlock*, int32_t)>(GetProcAddress(module_, "DrvbaseTestSetHandOver"));
    getDelay_ = reinterpret_cast<uint32_t (*)(VyxHandleBlock*)>(
        GetProcAddress(module_, "DrvbaseTestGetScanAheadClearDelay"));
    ASSERT_TRUE(main_ && loadCore_ && setDelay_ && setHandOver_ && getDelay_);
    block_ = Open();
    ASSERT_NE(block_, nullptr);
    // The hand-over runs through the test hook unless a test asks the
    // start-up to do it.
    setHandOver_(block_, 0);
  }
  VyxHandleBlock* Open() {
    VyxModuleStruct record{nullptr, 0};
    if (main_(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)) != 0) return nullptr;
    return reinterpret_cast<VyxHandleBlock*>(record.value);
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return main_(block_, message, lParam1, lParam2);
  }
  int32_t Text(uint32_t code, char (&buffer)[256]) {
    std::memset(buffer, 0, sizeof buffer);
    return Send(VYX_DRV_GET_STRING, static_cast<intptr_t>(static_cast<int32_t>(code)),
                reinterpret_cast<intptr_t>(buffer));
  }
  int32_t HandOverNow() { return loadCore_(block_); }

  fs::path root_;
  fs::path modules_;
  std::string oldModules_;
  HMODULE module_ = nullptr;
  VyxMainProc main_ = nullptr;
  LoadCoreProc loadCore_ = nullptr;
  DelayProc setDelay_ = nullptr;
  void (*setHandOver_)(VyxHandleBlock*, int32_t) = nullptr;
  uint32_t (*getDelay_)(VyxHandleBlock*) = nullptr;
  VyxHandleBlock* block_ = nullptr;
};

// The device description with the driver object's address as the golden
// file's placeholder.
std::string WithoutAddress(std::string xml, intptr_t address) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(address));
  const size_t at = xml.find(hex);
  if (at != std::string::npos) xml.replace(at, std::strlen(hex), "@ADDRESS@");
  return xml;
}

TEST_F(HandOver, TheConnectionIsHandedOverInOrderThenDrvcoreIsOpened) {
  // Without drvcore.yqn in <own folder>/varnu/drvbase, drvcore is loaded by
  // name from the modules folder.
  Recorder core(PutCore(modules_));
  ASSERT_NE(core.module, nullptr);
  OpenBase();
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  char pageSize[256] = {};
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(1538, sizeof pageSize), reinterpret_cast<intptr_t>(pageSize)), 0);

  ASSERT_EQ(HandOverNow(), 0);
  EXPECT_EQ(core.Lines(), (std::vector<std::string>{"open", "core 7 t6100", "core 3", "core 2",
                                                    "core 4 drvbase zero-filled", "core 8 0", "start"}));
  EXPECT_EQ(core.device(), reinterpret_cast<intptr_t>(block_->driver)) << "the driver object is the device";
  EXPECT_EQ(Setting("drvcore", "DefaultPageSize"), pageSize);
  EXPECT_FALSE(std::string(pageSize).empty());

  // The device description against its golden file.
  // (The writer ends its lines with CR LF; the golden file with LF.)
  std::string xml = core.xml();
  xml.erase(std::remove(xml.begin(), xml.end(), '\r'), xml.end());
  const std::string golden = ReadFile(DRVBASE_GOLDEN_XML);
  EXPECT_EQ(WithoutAddress(xml, core.device()), golden) << xml;
  const size_t inquiry = xml.find("060002025B000030");
  ASSERT_NE(inquiry, std::string::npos);
  EXPECT_EQ(xml.find('<', inquiry) - inquiry, 140u);
}

TEST_F(HandOver, DrvcoreInTheBrandFolderIsLoadedFromThere) {
  Recorder byName(PutCore(modules_));
  // The folder is found as the system finds it, whatever the case of the
  // lower-cased path (the modules folder here is "Modules").
  Recorder inFolder(PutCore(modules_ / "varnu" / "drvbase"));
  ASSERT_TRUE(byName.module && inFolder.module);
  OpenBase();
  ASSERT_EQ(HandOverNow(), 0);
  EXPECT_EQ(inFolder.Count("open"), 1u);
  EXPECT_EQ(inFolder.Count("start"), 1u);
  EXPECT_TRUE(byName.Lines().empty());
}

TEST_F(HandOver, AFailingOpenEmptiesTheConnection) {
  Recorder core(PutCore(modules_));
  core.answers(0, -4600);
  OpenBase();
  const int32_t result = HandOverNow();
  EXPECT_EQ(VyxPlainError(result), -4600);
  EXPECT_EQ(Setting("drvbase", "Connection"), "");
  EXPECT_EQ(Setting("drvbase", "Model"), "VARNU T6100 Scanner");
}

TEST_F(HandOver, DrvcoreThatCannotBeLoadedOrVersionedIsNoDevice) {
  struct Case {
    const char* what;
    const char* recorder;  // null: no drvcore
    int32_t openAnswer;
  } cases[] = {
      {"no drvcore", nullptr, 0},
      {"drvcore refuses its open", "drvbase_recorder.so", VYX_ERR_PARAM},
      {"drvcore without a version", "drvbase_recorder_noversion.so", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(modules_ / "drvcore.so");
    std::unique_ptr<Recorder> core;
    if (c.recorder) {
      core = std::make_unique<Recorder>(PutCore(modules_, c.recorder));
      core->answers(c.openAnswer, 0);
    }
    OpenBase();
    EXPECT_EQ(HandOverNow(), VYX_ERR_NODEVICE);
    // Nothing was handed over.
    if (core) {
      for (const std::string& line : core->Lines()) EXPECT_EQ(line.rfind("core ", 0), std::string::npos) << line;
      EXPECT_EQ(core->Count("start"), 0u);
    }
    Send(VYX_DRV_EDRIVER);
    block_ = nullptr;
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

TEST_F(HandOver, AfterTheHandOverDrvcoreAnswersAlmostEverything) {
  Recorder core(PutCore(modules_));
  OpenBase();
  char text[256];
  // The display name's length, before and after.
  EXPECT_EQ(Text(0xFF6A0000u, text), 19);
  EXPECT_STREQ(text, "VARNU T6100 Scanner");
  ASSERT_EQ(HandOverNow(), 0);
  EXPECT_EQ(Text(0xFF6A0000u, text), 19);
  EXPECT_STREQ(text, "VARNU T6100 Scanner");
  // A text of drvbase's table is drvbase's; one it lacks is drvcore's.
  EXPECT_EQ(Text(static_cast<uint32_t>(-4921) << 16, text), 0);
  EXPECT_STRNE(text, "drvcore's text");
  EXPECT_FALSE(std::string(text).empty());
  EXPECT_EQ(core.Count("544 " + std::to_string(static_cast<uint32_t>(-4921) << 16)), 0u);
  EXPECT_EQ(Text(static_cast<uint32_t>(-4999) << 16, text), 0);
  EXPECT_STREQ(text, "drvcore's text");
  EXPECT_EQ(core.Count("544 " + std::to_string(static_cast<uint32_t>(-4999) << 16)), 1u);

  // A tag read: drvcore's answer, drvbase's own tag (Units) not asked.
  int32_t units = 0;
  EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(296, 0), reinterpret_cast<intptr_t>(&units)), 0);
  EXPECT_EQ(units, 4242);
  EXPECT_EQ(core.Count(std::to_string(VYX_TAG_GET_LONG) + " " + std::to_string(VyxTagParam(296, 0))), 1u);

  // Any other message is drvcore's alone.
  EXPECT_EQ(Send(VYX_DRV_FORWARD, 7, 0), 0);
  EXPECT_EQ(core.Count(std::to_string(VYX_DRV_FORWARD) + " 7"), 1u);

  // The start: drvcore first; its error is the answer and drvbase's own
  // start does not run.
  core.answers(0, -4600);
  EXPECT_EQ(VyxPlainError(Send(VYX_DRV_SDRIVER)), -4600);
  EXPECT_FALSE(block_->driver->m_bStarted);
  core.answers(0, 0);
  EXPECT_EQ(Send(VYX_DRV_SDRIVER), 0);
  EXPECT_TRUE(block_->driver->m_bStarted) << "drvbase's own start ran after drvcore's";
  EXPECT_EQ(core.Count("start"), 3u);
}

TEST_F(HandOver, TheAboutAndConfigureDialogsStayDrvbases) {
  Recorder core(PutCore(modules_));
  OpenBase();
  ASSERT_EQ(HandOverNow(), 0);
  win32::ui::Driver user;
  // The About dialog answers 0; the configure dialog left with Escape is
  // cancelled.
  const struct {
    uint32_t message;
    int32_t answer;
  } cases[] = {{VYX_DRV_ABOUT_DIALOG, 0}, {VYX_DRV_CONFIGURE, VYX_ERR_CANCEL}};
  for (const auto& [message, answer] : cases) {
    bool shown = false;
    user.run([&] { shown = GetActiveWindow() != nullptr; }).key(VK_ESCAPE);
    EXPECT_EQ(VyxPlainError(Send(message)), answer) << message;
    EXPECT_TRUE(shown) << message;
    EXPECT_EQ(core.Count(std::to_string(message) + " 0"), 0u) << message;
  }
}

TEST_F(HandOver, ASecondDriverObjectLeavesTheFirstOnesDrvcoreAlone) {
  Recorder core(PutCore(modules_));
  OpenBase();
  ASSERT_EQ(HandOverNow(), 0);
  VyxHandleBlock* second = Open();
  ASSERT_NE(second, nullptr);
  char text[256] = {};
  EXPECT_EQ(main_(second, VYX_DRV_GET_STRING, static_cast<intptr_t>(static_cast<int32_t>(0xFF6A0000u)),
                  reinterpret_cast<intptr_t>(text)),
            19);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(main_(second, VYX_DRV_EDRIVER, 0, 0), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(250));
  EXPECT_EQ(core.Count("close"), 0u);
  // The first still drives drvcore.
  int32_t value = 0;
  EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(296, 0), reinterpret_cast<intptr_t>(&value)), 0);
  EXPECT_EQ(value, 4242);
  EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  block_ = nullptr;
  EXPECT_EQ(core.Count("close"), 1u);
}

// The scan-batch mutex drvcore names after drvbase's object, held by a
// thread of the test.
class BatchHolder {
 public:
  explicit BatchHolder(intptr_t device) : name_(SDKDriverMutexName("ScanBatch", static_cast<uintptr_t>(device))) {
    owned_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] {
      mutex_ = CreateMutexA(nullptr, TRUE, name_.c_str());
      SetEvent(owned_);
      WaitForSingleObject(release_, INFINITE);
      if (!abandon_) ReleaseMutex(mutex_);
    });
    WaitForSingleObject(owned_, INFINITE);
  }
  // The owning thread ends without releasing it.
  void Abandon() {
    abandon_ = true;
    SetEvent(release_);
    thread_.join();
  }
  ~BatchHolder() {
    SetEvent(release_);
    if (thread_.joinable()) thread_.join();
    CloseHandle(mutex_);
    CloseHandle(owned_);
    CloseHandle(release_);
  }

 private:
  std::string name_;
  HANDLE owned_ = nullptr;
  HANDLE release_ = nullptr;
  HANDLE mutex_ = nullptr;
  bool abandon_ = false;
  std::thread thread_;
};

TEST_F(HandOver, TheCloseWaitsForTheScanBatchThenClosesDrvcore) {
  struct Case {
    const char* what;
    bool batch;
    bool abandoned;
    uint32_t delay;
    size_t clears;
  } cases[] = {
      {"a batch still running", true, false, 50, 1},
      {"no batch", false, false, 60000, 0},
      {"the batch's thread has ended", true, true, 60000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder core(PutCore(modules_));
    OpenBase();
    ASSERT_EQ(HandOverNow(), 0);
    setDelay_(block_, c.delay);
    std::unique_ptr<BatchHolder> batch;
    if (c.batch) batch = std::make_unique<BatchHolder>(core.device());
    if (c.abandoned) batch->Abandon();
    EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
    block_ = nullptr;
    const std::vector<std::string> lines = core.Lines();
    EXPECT_EQ(core.Count(std::to_string(VYX_DRV_SCANAHEADCLEAR) + " 0"), c.clears);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "close") << "drvcore is closed last";
    batch.reset();
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

}  // namespace

namespace {

TEST(FormatInquiryHex, VendorBlankProductAndRevisionPadded) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* revision;
    std::string expected;
  } cases[] = {
      {"VARNU", "T6100", nullptr,
       "060002025B000030" "5641524E55" "20" "5436313030" + std::string(47, ' ') + "20202020"},
      {"", "", "", "060002025B000030" "20" + std::string(52, ' ') + "20202020"},
      {"A", "B", "0100", "060002025B000030" "41" "20" "42" + std::string(51, ' ') + "30313030"},
      {"A", "B", "012345", "060002025B000030" "41" "20" "42" + std::string(51, ' ') + "30313233"},
      // A byte above 0x7F is two digits like any other.
      {"\xC3\xA9", "B", nullptr, "060002025B000030" "C3A9" "20" "42" + std::string(51, ' ') + "20202020"},
  };
  for (Case& c : cases) {
    // The spaces above stand for the padding "20" of the product.
    std::string expected;
    for (char ch : c.expected) expected += ch == ' ' ? std::string("20") : std::string(1, ch);
    const std::string text = FormatInquiryHex(c.vendor, c.product, c.revision);
    EXPECT_EQ(text, expected) << c.vendor << "/" << c.product;
    EXPECT_EQ(text.size(), 16 + 2 * std::strlen(c.vendor) + 2 + 104 + 8) << c.vendor;
  }
  // The product is cut at 52 characters.
  const std::string longName(60, 'x');
  EXPECT_EQ(FormatInquiryHex("V", longName.c_str(), nullptr).size(), 16u + 2 + 2 + 104 + 8);
}

// The reservation is named after the module and the scanner's model folder
// (string 198), the same in every process, so that a second process cannot
// take the scanner (the end-to-end tests run two programs at once). A driver
// object without its module's strings, as here, knows no folder: the
// process id stands in.
TEST(DrvbaseNewDriver, TheReservationIsNamedAfterTheModuleAndTheScanner) {
  SDK_DRIVERC driver;
  driver.NewDriver();
  char base[33] = {};
  SDKGetModuleBaseName(base, sizeof base);
  char folder[33] = {};
  ASSERT_EQ(driver.LoadString(198, folder, sizeof folder), 0);
  char expected[128];
  std::snprintf(expected, sizeof expected, "%s_%08x", base, static_cast<unsigned>(GetCurrentProcessId()));
  EXPECT_STREQ(driver.m_szReservationName, expected);
  driver.EndDriver();
}

// The driver walks the process's modules for the sharing service's
// program: in the service's process (here a module of its name stands in
// for the program) it is a network server from the start, elsewhere not.
TEST(DrvbaseNewDriver, ItIsANetworkServerWhereTheSharingServiceRuns) {
  {
    SDK_DRIVERC driver;
    driver.NewDriver();
    EXPECT_FALSE(driver.IsNetworkServer());
    driver.EndDriver();
  }
  void* service = dlopen(DRVBASE_TESTLIBS "/vyxnetsr.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(service, nullptr) << dlerror();
  {
    SDK_DRIVERC driver;
    driver.NewDriver();
    EXPECT_TRUE(driver.IsNetworkServer());
    driver.EndDriver();
  }
  dlclose(service);
  SDK_DRIVERC driver;
  driver.NewDriver();
  EXPECT_FALSE(driver.IsNetworkServer()) << "the module is gone";
  driver.EndDriver();
}

}  // namespace

// --- The start-up ----------------------------------------------------------------------------

namespace {

typedef const char* (*WindowProc)();
typedef void (*PictureProc)(const char*);

class StartUp : public HandOver {
 protected:
  void SetUp() override {
    HandOver::SetUp();
    for (const char* key : {"ScanAheadClearDelayMS", "drvbase.ScanAheadClearDelayMS"})
      SDKWriteSettingString("drvbase", key, nullptr);
    SDKWriteSettingString("drvcore", "SuppressWaitMessage", nullptr);
  }
  void TearDown() override {
    HandOver::TearDown();
    for (const char* key : {"ScanAheadClearDelayMS", "drvbase.ScanAheadClearDelayMS"})
      SDKWriteSettingString("drvbase", key, nullptr);
    SDKWriteSettingString("drvcore", "SuppressWaitMessage", nullptr);
  }
  static std::string Window(const Recorder& core) {
    auto window = reinterpret_cast<WindowProc>(GetProcAddress(core.module, "RecorderWindow"));
    return window ? window() : "?";
  }
};

TEST_F(StartUp, TheStartConnectsShowsTheWindowAndHandsOver) {
  Recorder core(PutCore(modules_));
  const std::string picture = std::string(DRVBASE_PICTURES) + "/CMessageWindow.png";
  fs::create_directories(DRVBASE_PICTURES);
  fs::remove(picture);
  reinterpret_cast<PictureProc>(GetProcAddress(core.module, "RecorderSavePicture"))(picture.c_str());
  OpenBase();
  setHandOver_(block_, 1);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  EXPECT_EQ(core.Lines(), (std::vector<std::string>{"open", "core 7 t6100", "core 3", "core 2",
                                                    "core 4 drvbase zero-filled", "core 8 0", "start"}));
  // The window was there while drvcore was loaded: 400 x 150, in the
  // middle of the desktop (its title, the ScannerID text, is still empty on
  // a first start).
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  const std::string window = Window(core);
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(window.c_str(), "%d,%d,%d,%d", &l, &t, &r, &b), 4) << window;
  EXPECT_EQ(r - l, 400);
  EXPECT_EQ(b - t, 150);
  // Centred by its client area (the caption and frame make it smaller).
  EXPECT_NEAR(l + (r - l) / 2, desktop.right / 2, 20) << window;
  EXPECT_NEAR(t + (b - t) / 2, desktop.bottom / 2, 20) << window;
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_EQ(FindWindowA("CMessageWindow", nullptr), nullptr) << "gone after the start";
  EXPECT_EQ(getDelay_(block_), 5000u);
}

TEST_F(StartUp, NoWindowWhenTheWaitMessageIsSuppressed) {
  ASSERT_TRUE(SDKWriteSettingString("drvcore", "SuppressWaitMessage", "1"));
  Recorder core(PutCore(modules_));
  OpenBase();
  setHandOver_(block_, 1);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  EXPECT_EQ(Window(core), "none");
  EXPECT_EQ(core.Count("start"), 1u);
}

TEST_F(StartUp, TheModulesOwnDelayOverridesTheCommonOne) {
  struct Case {
    const char* common;
    const char* own;
    uint32_t delay;
  } cases[] = {{nullptr, nullptr, 5000}, {"700", nullptr, 700}, {"700", "300", 300}, {nullptr, "250", 250}};
  OpenBase();
  Send(VYX_DRV_EDRIVER);
  block_ = nullptr;
  for (const Case& c : cases) {
    SDKWriteSettingString("drvbase", "ScanAheadClearDelayMS", c.common);
    SDKWriteSettingString("drvbase", "drvbase.ScanAheadClearDelayMS", c.own);
    block_ = Open();
    ASSERT_NE(block_, nullptr);
    setHandOver_(block_, 0);
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
    EXPECT_EQ(getDelay_(block_), c.delay) << (c.common ? c.common : "-") << " " << (c.own ? c.own : "-");
    Send(VYX_DRV_EDRIVER);
    block_ = nullptr;
  }
}

TEST_F(StartUp, ASecondDriverObjectCannotReserveTheScanner) {
  Recorder core(PutCore(modules_));
  OpenBase();
  setHandOver_(block_, 1);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  VyxHandleBlock* second = Open();
  ASSERT_NE(second, nullptr);
  const int32_t refused = main_(second, VYX_DRV_SDRIVER, 0, 0);
  EXPECT_EQ(VyxPlainError(refused), -4921);
  char text[256] = {};
  main_(second, VYX_DRV_GET_STRING, refused, reinterpret_cast<intptr_t>(text));
  EXPECT_STREQ(text, "Scanner is in use by another process and cannot be reserved.");
  EXPECT_EQ(main_(second, VYX_DRV_EDRIVER, 0, 0), 0);
  // The first one still drives drvcore.
  int32_t value = 0;
  EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(296, 0), reinterpret_cast<intptr_t>(&value)), 0);
  EXPECT_EQ(value, 4242);
  EXPECT_EQ(core.Count("start"), 1u);
}

// A configured device that does not answer: the configure dialog once;
// its Cancel ends the start, and the reservation is released so that a
// later driver object can start.
TEST_F(StartUp, ACancelledConfigureDialogEndsTheStartAndReleasesTheReservation) {
  Recorder core(PutCore(modules_));
  ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", "Nowhere"));
  OpenBase();
  setHandOver_(block_, 1);
  int dialogs = 0;
  {
    win32::ui::Driver user;
    user.run([&] { dialogs += GetActiveWindow() != nullptr; }).key(VK_ESCAPE);
    EXPECT_EQ(VyxPlainError(Send(VYX_DRV_SDRIVER)), VYX_ERR_CANCEL);
  }
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(core.Lines().empty()) << "no hand-over";

  // While the first object is still open, a second one reserves the
  // scanner and starts.
  ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", "None"));
  VyxHandleBlock* second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(main_(second, VYX_DRV_SDRIVER, 0, 0), 0);
  EXPECT_EQ(core.Count("start"), 1u);
  EXPECT_EQ(main_(second, VYX_DRV_EDRIVER, 0, 0), 0);
}

}  // namespace

// --- The connection's failures and the configure dialog -------------------------------------

namespace {

typedef void (*OpenErrorProc)(int32_t);

class Connecting : public StartUp {
 protected:
  void SetUp() override {
    StartUp::SetUp();
    win32::resetKeys();
  }
  void TearDown() override {
    if (setOpenError_) setOpenError_(0);
    win32::resetKeys();
    StartUp::TearDown();
    if (!scanner_.empty()) {
      std::error_code ignored;
      fs::remove_all(fs::path(scanner_).parent_path().parent_path(), ignored);
    }
  }
  void OpenWithHooks() {
    OpenBase();
    setOpenError_ = reinterpret_cast<OpenErrorProc>(GetProcAddress(module_, "DrvbaseTestSetOpenError"));
    ASSERT_NE(setOpenError_, nullptr);
  }
  // The simulated scanner where drvbase's model library is looked for.
  void InstallScanner() { scanner_ = scannertest::installScanner("t6100", "driver", "sheets = 3\n"); }
  SDKTagBaseC* Config1() { return block_->driver->FindTagByName("Config_1"); }

  OpenErrorProc setOpenError_ = nullptr;
  std::string scanner_;
};

// The inner window of a kit control of the dialog.
HWND Inner(HWND dialog, int id) { return GetWindow(GetDlgItem(dialog, id), GW_CHILD); }

std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::vector<std::string> ComboTexts(HWND combo) {
  std::vector<std::string> texts;
  const auto count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[256] = {};
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    texts.emplace_back(text);
  }
  return texts;
}

// A configured device that does not answer (no scanner of that name):
// the dialog once, OK, and the second failure ends the start with the
// open's error remembered from the first.
TEST_F(Connecting, OkAfterASecondFailureGivesTheRememberedError) {
  Recorder core(PutCore(modules_));
  ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", "Nowhere"));
  OpenWithHooks();
  setHandOver_(block_, 1);
  int dialogs = 0;
  bool hidden = false;
  win32::ui::Driver user;
  user.run([&] {
        HWND dialog = GetActiveWindow();
        dialogs += dialog != nullptr;
        hidden = !Config1()->IsVisible();
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      });
  EXPECT_EQ(VyxPlainError(Send(VYX_DRV_SDRIVER)), -4405) << "no scanner named Nowhere";
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(hidden) << "one entry (No Devices Found) stood in the edit control";
  EXPECT_TRUE(Config1()->IsVisible()) << "visible again after OK";
  EXPECT_TRUE(core.Lines().empty()) << "no hand-over";
}

// A window procedure whose window cannot be made.
LRESULT CALLBACK RefusedWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return message == WM_CREATE ? -1 : DefWindowProcA(window, message, wParam, lParam);
}

// No device configured: the configure dialog once, and its answer decides
// how the start ends. OK leaves no device (-4536); Cancel ends the start
// with its own code; a dialog that cannot be shown answers its failure,
// which is remembered and ends the start in place of -4536. Each way leaves
// Config_1 visible again (the single entry stood in the edit control).
TEST_F(Connecting, TheConfigureDialogsAnswerEndsTheStart) {
  struct Case {
    const char* what;
    int command;  // ends the dialog; 0: the dialog cannot be shown
    int32_t error;
  } cases[] = {{"OK", IDOK, VYX_ERR_NODEVICE}, {"Cancel", IDCANCEL, VYX_ERR_CANCEL}, {"not shown", 0, -1}};
  Recorder core(PutCore(modules_));
  ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", ""));
  OpenWithHooks();
  Send(VYX_DRV_EDRIVER);
  block_ = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    block_ = Open();
    ASSERT_NE(block_, nullptr);
    setHandOver_(block_, 1);
    win32::resetMessageBoxes();
    int dialogs = 0;
    bool hidden = false;
    win32::ui::Driver user;
    if (c.command) {
      user.run([&] {
        HWND dialog = GetActiveWindow();
        dialogs += dialog != nullptr;
        hidden = !Config1()->IsVisible();
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(c.command, BN_CLICKED), 0);
      });
    } else {
      // The device list's combo box of the dialog cannot be made: a class
      // of that name registered for drvbase before the dialog's own, which
      // the dialog's end unregisters.
      WNDCLASSA wc{};
      wc.lpfnWndProc = RefusedWindow;
      wc.hInstance = module_;
      wc.lpszClassName = "SDKComboBox";
      ASSERT_TRUE(RegisterClassA(&wc));
      win32::queueMessageBoxAnswer(IDOK);
    }
    const int32_t answer = Send(VYX_DRV_SDRIVER);
    if (c.command) {
      EXPECT_EQ(VyxPlainError(answer), c.error);
    } else {
      // The dialog's own answer, DialogBoxParam's -1, travels as every
      // thrown code does: in the upper half of the answer.
      EXPECT_EQ(answer >> 16, c.error) << answer;
    }
    EXPECT_EQ(user.pending(), 0u);
    const auto boxes = win32::messageBoxTranscript();
    if (c.command) {
      EXPECT_EQ(dialogs, 1);
      EXPECT_TRUE(hidden);
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.find("\"CONFIGUREDIALOG\" cannot be shown"), std::string::npos) << boxes[0].text;
      WNDCLASSA left{};
      EXPECT_FALSE(GetClassInfoA(module_, "SDKComboBox", &left)) << "the dialog's end unregistered it";
    }
    EXPECT_TRUE(Config1()->IsVisible());
    Send(VYX_DRV_EDRIVER);
    block_ = nullptr;
  }
  EXPECT_TRUE(core.Lines().empty()) << "no hand-over";
}

// Once the device list holds entries, the strings 151 to 154 are their
// device parts; the display name (150) stays the module's.
TEST_F(Connecting, TheDisplayNameStaysTheModulesOnceTheListIsBuilt) {
  OpenWithHooks();
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  char text[256] = {};
  // Reading Config_1 lists the simulated device's models on "None".
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(1537, sizeof text), reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "VARNU T6100 Scanner on None");
  EXPECT_EQ(Text(0xFF6A0000u, text), 19);
  EXPECT_STREQ(text, "VARNU T6100 Scanner");
  Text(0xFF690000u, text);
  EXPECT_STREQ(text, " on None") << "string 151: the second entry's device";
}

// Errors of a network open end the start at once: no configure dialog.
TEST_F(Connecting, NetworkSetUpAndGreetingErrorsEndTheStartWithoutTheDialog) {
  Recorder core(PutCore(modules_));
  OpenWithHooks();
  setHandOver_(block_, 1);
  for (int32_t error : {VYX_ERR_BADNETSETUP, VYX_ERR_HANDSHAKE}) {
    setOpenError_(error);
    win32::ui::Driver user;
    bool shown = false;
    user.run([&] { shown = true; }).key(VK_ESCAPE);
    EXPECT_EQ(VyxPlainError(Send(VYX_DRV_SDRIVER)), error);
    EXPECT_FALSE(shown);
    EXPECT_EQ(user.pending(), 2u);
    user.clearActions();
  }
  EXPECT_TRUE(core.Lines().empty());
}

// Shift and Ctrl held: the dialog's list names every model on "None" and
// the single-device edit control hides; saved as a picture.
TEST_F(Connecting, ShiftAndControlListEveryModelInTheDialog) {
  OpenWithHooks();
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  fs::create_directories(DRVBASE_PICTURES);
  const std::string picture = std::string(DRVBASE_PICTURES) + "/CONFIGUREDIALOG-simulated.png";
  fs::remove(picture);
  std::vector<std::string> listed;
  bool editShown = true, comboShown = false;
  win32::ui::Driver user;
  user.run([&] {
        HWND dialog = GetActiveWindow();
        listed = ComboTexts(Inner(dialog, 1076));
        editShown = IsWindowVisible(GetDlgItem(dialog, 1075));
        comboShown = IsWindowVisible(GetDlgItem(dialog, 1076));
      })
      .savePicture(win32::ui::Target::active(), picture)
      .key(VK_ESCAPE);
  EXPECT_EQ(VyxPlainError(Send(VYX_DRV_CONFIGURE)), VYX_ERR_CANCEL);
  const std::vector<std::string> expected = {
      "VARNU T6100 Scanner on None",  "VARNU T6260 Scanner on None",  "VARNU T6280 Scanner on None",
      "VARNU T6310 Scanner on None",  "VARNU T6100A Scanner on None", "VARNU T6100B Scanner on None",
      "VARNU T6100C Scanner on None"};
  EXPECT_EQ(listed, expected);
  EXPECT_FALSE(editShown);
  EXPECT_TRUE(comboShown);
  EXPECT_TRUE(fs::exists(picture));
}

// One scanner attached (the model library's, as "Network"): its entry in
// the read-only edit control over the device list, OK focused; Rescan Bus
// lays the open dialog out again from the list as it is then (every model
// while Shift and Ctrl are held).
TEST_F(Connecting, OneScannerShowsInTheEditControlUntilARescanListsMore) {
  InstallScanner();
  OpenWithHooks();
  fs::create_directories(DRVBASE_PICTURES);
  const std::string picture = std::string(DRVBASE_PICTURES) + "/CONFIGUREDIALOG.png";
  fs::remove(picture);
  HWND dialog = nullptr;
  struct Seen {
    bool edit = false, combo = false, okFocused = false, visible = true;
    std::string text;
    RECT editBox{}, comboBox{};
  } single, rescanned;
  auto look = [&](Seen& seen) {
    HWND edit = GetDlgItem(dialog, 1075);
    seen.edit = IsWindowVisible(edit);
    seen.combo = IsWindowVisible(GetDlgItem(dialog, 1076));
    seen.okFocused = GetFocus() == GetDlgItem(dialog, IDOK);
    seen.visible = Config1()->IsVisible();
    seen.text = TextOf(edit);
    GetWindowRect(edit, &seen.editBox);
    GetWindowRect(GetDlgItem(dialog, 1076), &seen.comboBox);
  };
  win32::ui::Driver user;
  user.run([&] {
        dialog = GetActiveWindow();
        look(single);
      })
      .savePicture(win32::ui::Target::active(), picture)
      .run([&] {
        win32::setKeyDown(VK_SHIFT, true);
        win32::setKeyDown(VK_CONTROL, true);
        SendMessageA(Inner(dialog, 1001), BM_CLICK, 0, 0);
      })
      .run([&] {
        win32::resetKeys();
        look(rescanned);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      });
  EXPECT_EQ(Send(VYX_DRV_CONFIGURE), 0);
  EXPECT_TRUE(single.edit);
  EXPECT_FALSE(single.combo);
  EXPECT_TRUE(single.okFocused);
  EXPECT_FALSE(single.visible) << "Config_1 hidden behind the edit control";
  EXPECT_EQ(single.text, "VARNU T6100 on Network");
  EXPECT_EQ(single.editBox.left, single.comboBox.left);
  EXPECT_EQ(single.editBox.top, single.comboBox.top);
  EXPECT_EQ(single.editBox.right, single.comboBox.right);
  EXPECT_EQ(single.editBox.bottom, single.comboBox.bottom);
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_FALSE(rescanned.edit) << "seven entries after the rescan";
  EXPECT_TRUE(rescanned.combo);
  EXPECT_TRUE(rescanned.visible);
  EXPECT_TRUE(Config1()->IsVisible()) << "visible after OK";
}

// The scanner reached through its model library as "Network": the start
// connects (the device matches by the model the open chose), sets
// ScannerID and hands over to drvcore, which opens the scanner itself.
TEST_F(Connecting, TheModelLibrarysScannerConnectsAsNetworkAndDrvcoreTakesItOver) {
  InstallScanner();
  // The real drvcore, beside drvbase (the fixture's folder holds none).
  fs::create_symlink(fs::path(oldModules_) / "drvcore.so", modules_ / "drvcore.so");
  ASSERT_TRUE(SDKWriteSettingString("drvbase", "Model", "VARNU T6100 Scanner"));
  ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", "Network"));
  OpenWithHooks();
  setHandOver_(block_, 1);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0) << "connected and handed over, without a dialog";
  // drvcore answers the tags now: its ScannerID is the model of the
  // connection drvbase handed over.
  char scanner[256] = {};
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(1290, sizeof scanner), reinterpret_cast<intptr_t>(scanner)), 0);
  EXPECT_STREQ(scanner, "VARNU T6100");
  SDKGetSettingString("drvbase", "Connection", "", scanner, sizeof scanner);
  EXPECT_STREQ(scanner, "Network");
  EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  block_ = nullptr;
}

}  // namespace
