// The sharing service "vyxnetsr", started as the share dialog starts it,
// serving a shared scanner (the test driver module's still-image loopback
// device) to a client driver of this process over 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/transports.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/path.h"
#include "win32/profile.h"
#include "win32/shares.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "winsock/winsock2.h"

namespace {

constexpr uint8_t kRead6 = 0x08;

// A client driver of this process: its own network device, without tags.
class ClientDriverC : public SDKDriverBaseC, public virtual SDKNetworkDevC {};

int32_t Thrown(const std::function<void()>& run) {
  try {
    run();
  } catch (int32_t code) {
    return code;
  }
  return 0;
}

std::string WindowsFolder() {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  return folder;
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH] = {}, list[MAX_PATH] = {};
    ASSERT_TRUE(SDKGetNetworkSetupFolder(folder, sizeof folder));
    ASSERT_TRUE(SDKGetShareListFile(list, sizeof list));
    setup_ = folder;
    list_ = list;
    // A fresh share list: the one an earlier test of this process left holds
    // the port of the service it stopped (which Start would take for the new
    // service's) and its list of peers.
    DeleteFileA(list);
    std::filesystem::create_directories(win32::hostPath(setup_ + "\\FRONT"));
    // The shared scanner: the driver module and the device it serves.
    ASSERT_TRUE(SDKWriteSharedScanner(1, "FRONT"));
    const std::string description = setup_ + "\\FRONT\\vyxnets.ini";
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"Driver", "netsharedrv"},
                                     {"Model", "VARNU T6100 Scanner"},
                                     {"Connection", "STI - 0001"},
                                     {"Timeout", "0"}})
      ASSERT_TRUE(WritePrivateProfileStringA("Settings", key, value, description.c_str()));
    // The still-image device of the service's process.
    char system[MAX_PATH] = {};
    ASSERT_TRUE(GetSystemDirectoryA(system, sizeof system));
    std::filesystem::create_directories(win32::hostPath(system));
    std::ofstream(win32::hostPath(std::string(system) + "\\sti.cfg"))
        << "device = \"{X}\\\\Dev\\0001\" description=Front\n"
        << "data = \"{X}\\\\Dev\\0001\" 11 22 33 44\n";
  }
  void TearDown() override { Stop(); }

  // Starts the service as the share dialog does and waits for its port.
  void Start() {
    std::string command = WindowsFolder() + "\\vyxhome\\vyxnetsr.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::filesystem::create_directories(win32::hostPath(WindowsFolder() + "\\vyxhome"));
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               (WindowsFolder() + "\\vyxhome").c_str(), &startup, &process_))
        << GetLastError();
    // The service writes its port once it listens.
    for (int i = 0; i < 1000 && Port() == 0; ++i) {
      DWORD code = 0;
      ASSERT_TRUE(GetExitCodeProcess(process_.hProcess, &code));
      ASSERT_EQ(code, STILL_ACTIVE) << "the service ended";
      Sleep(10);
    }
    ASSERT_NE(Port(), 0u);
  }
  void Stop() {
    if (!process_.hProcess) return;
    TerminateProcess(process_.hProcess, 9);
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
  }
  uint32_t Port() { return GetPrivateProfileIntA("Options", "Port Number", 0, list_.c_str()); }
  std::string Name(const char* share) { return "Network - 127.0.0.1:" + std::to_string(Port()) + "\\" + share; }

  std::string setup_, list_;
  PROCESS_INFORMATION process_ = {};
};

TEST_F(Service, StartedItHoldsItsMutexAndServesAShare) {
  Start();
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "VYXNETSR_MUTEX_OBJECT");
  ASSERT_NE(mutex, nullptr) << "the service holds its mutex";
  CloseHandle(mutex);

  ClientDriverC client;
  client.Open(Name("front").c_str());
  ASSERT_TRUE(client.IsNetworkClient());
  uint8_t read6[6] = {kRead6, 0, 0, 0, 4, 0};
  uint8_t data[4] = {};
  client.ExecuteCdb(read6, 6, data, sizeof data, SDK_CDB_DATA_IN);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(client.SendLockControl(1), 0);
  EXPECT_EQ(client.SendLockControl(0), 0);
  client.Close();

  // The next connection gets a new instance.
  ClientDriverC again;
  again.Open(Name("FRONT").c_str());
  std::memset(data, 0, sizeof data);
  again.ExecuteCdb(read6, 6, data, sizeof data, SDK_CDB_DATA_IN);
  EXPECT_EQ(data[3], 0x44);
  again.Close();

  // A second service leaves the running one alone and ends.
  PROCESS_INFORMATION second = {};
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  std::string command = WindowsFolder() + "\\vyxhome\\vyxnetsr.exe";
  ASSERT_TRUE(CreateProcessA(command.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &second));
  EXPECT_EQ(WaitForSingleObject(second.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(second.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(second.hProcess);
  CloseHandle(second.hThread);
}

TEST_F(Service, ItRefusesAnUnknownShareAndAPeerOutsideItsList) {
  Start();
  ClientDriverC client;
  EXPECT_EQ(Thrown([&] { client.Open(Name("BACK").c_str()); }), VYX_ERR_BADNETSETUP);
  EXPECT_FALSE(client.IsNetworkClient());
  // With a list of peers that does not hold this computer's loopback
  // address, the connection is closed before the greeting.
  ASSERT_TRUE(WritePrivateProfileStringA("Options", "Allowed Peers", "10.9.9.9, 10.9.9.10", list_.c_str()));
  const int32_t refused = Thrown([&] { client.Open(Name("FRONT").c_str()); });
  EXPECT_TRUE(refused == VYX_ERR_PEERCLOSED || refused == VYX_ERR_RECV) << refused;
  // Listed, it is served.
  ASSERT_TRUE(WritePrivateProfileStringA("Options", "Allowed Peers", "10.9.9.9,127.0.0.1", list_.c_str()));
  client.Open(Name("FRONT").c_str());
  EXPECT_TRUE(client.IsNetworkClient());
  client.Close();
}

TEST_F(Service, ItsPortIsWhereTheShareFormOfAnAddressReadsIt) {
  Start();
  char computer[64] = {};
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  // The shares of the sharing computer, as the share dialog makes them.
  win32::deleteShare("VODORORA");
  win32::deleteShare("FRONT");
  ASSERT_EQ(win32::addShare("VODORORA", setup_), 0u);
  ASSERT_EQ(win32::addShare("FRONT", setup_ + "\\FRONT"), 0u);
  const std::string location = std::string("\\\\") + computer + "\\VODORORA\\vodorora.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "VyxNetINILoc", location.c_str(),
                                         (setup_ + "\\FRONT\\vyxnets.ini").c_str()));
  uint32_t address = 0, port = 0;
  char scanner[64] = {};
  ASSERT_EQ(SDKParseNetworkAddress((std::string("\\\\") + computer + "\\FRONT").c_str(), &address, &port, scanner,
                                   sizeof scanner, nullptr, 0, false),
            0);
  EXPECT_EQ(port, Port());
  EXPECT_STREQ(scanner, "FRONT");
  win32::deleteShare("VODORORA");
  win32::deleteShare("FRONT");
}

TEST(CreateProcess, OnlyTheBuildsProgramsOfTheVyxhomeFolderStart) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  struct Case {
    std::string name;
    DWORD error;
  } cases[] = {
      {WindowsFolder() + "\\vyxhome\\nosuchprogram.exe", ERROR_FILE_NOT_FOUND},
      {WindowsFolder() + "\\system32\\vyxnetsr.exe", ERROR_FILE_NOT_FOUND},
      {"vyxnetsr.exe", ERROR_FILE_NOT_FOUND},
  };
  for (Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(nullptr, c.name.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  startup.cb = sizeof startup - 1;
  std::string command = WindowsFolder() + "\\vyxhome\\vyxnetsr.exe";
  EXPECT_FALSE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TerminateProcess(reinterpret_cast<HANDLE>(4), 0));
}

}  // namespace
