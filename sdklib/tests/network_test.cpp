// The network manager of the test driver module: the lists of network
// scanners, the configurations added and deleted through the driver's
// messages, the manager's sheet and its tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/choice.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "testfiles.h"
#include "win32/file.h"
#include "win32/msgbox.h"
#include "win32/profile.h"
#include "win32/shares.h"
#include "win32/system.h"

namespace {

using sdktest::ControlDialog;

// The tests work at two levels. NetworkLists calls the library's functions directly and then
// inspects the ini files they leave, while the manager tests fill in the driver's tags, send it a
// network message and judge the outcome by the answer, the ini files, the recorded message boxes
// and the recorded shares. The fixtures build on each other: the root is emptied, the cached
// settings are dropped, the driver's dialog is set up, its network tags are added and, for
// sharing, a device list is installed. That order matters, because the later steps need the driver
// and must not see settings from an earlier test.
typedef void (*DriverProc)(SDKDriverBaseC*);
typedef int32_t (*ManagerProc)(SDKDriverBaseC*, HWND, uint32_t);

// This is the settings section that Setting reads. The same word begins the text of each stored
// connection and stands as the Driver value in a shared scanner's description.
constexpr char kSection[] = "sdktestdrv";
// Passed as the default of the profile reads, it keeps a missing key apart from an empty one: a
// deleted entry reads as "", an index that was never written reads as "(absent)".
constexpr char kAbsent[] = "(absent)";

// The host decides the form. Digits and dots alone make an address, which is joined to its port,
// and anything else becomes a UNC name with the port ignored. An empty host is no error: it
// answers 0 with an empty path.
TEST(NetworkPath, IsANameOrAnAddressWithItsPort) {
  struct Case {
    const char* host;
    int32_t port;
    const char* share;
    int32_t result;
    const char* path;
  } cases[] = {
      {"SCANHOST", 0, "SCAN1", 0, "\\\\SCANHOST\\SCAN1"},
      {"SCANHOST", 4000, "SCAN1", 0, "\\\\SCANHOST\\SCAN1"},  // a name takes no port
      {"10.0.0.5", 4000, "SCAN1", 0, "10.0.0.5:4000\\SCAN1"},
      {"10.0.0.5", 0, "SCAN1", -1, ""},                       // an address needs its port
      {"10.0.0.5a", 0, "SCAN1", 0, "\\\\10.0.0.5a\\SCAN1"},   // a letter makes it a name
      {"", 4000, "SCAN1", 0, ""},
  };
  for (const Case& c : cases) {
    // The buffer starts with text in it, so the cases that expect "" prove that the function
    // clears its output instead of leaving it alone.
    char out[64] = "junk";
    EXPECT_EQ(SDKFormatNetworkPath(out, sizeof out, c.host, c.port, c.share), c.result) << c.host;
    EXPECT_STREQ(out, c.path) << c.host;
  }
  char out[16];
  EXPECT_EQ(SDKFormatNetworkPath(nullptr, 16, "h", 0, "s"), -1);
  EXPECT_EQ(SDKFormatNetworkPath(out, sizeof out, nullptr, 0, "s"), -1);
  EXPECT_EQ(SDKFormatNetworkPath(out, sizeof out, "h", 0, nullptr), -1);
  // The full path needs 2 + 17 + 1 + 5 = 25 characters and a terminator, which 16 bytes can't
  // hold. The caller gets -1 and an empty string, not a shortened path that might name another
  // share.
  EXPECT_EQ(SDKFormatNetworkPath(out, sizeof out, "AVERYLONGHOSTNAME", 0, "SHARE"), -1);
  EXPECT_STREQ(out, "");
}

// A root of the test's own, emptied first.
void UseEmptyRoot() {
  UseOwnRoot();
  // Whatever VYX_ROOT names is deleted with all it holds, so the variable must name the test's own
  // folder by the time this line runs. A folder that doesn't exist yet is no error for remove_all.
  std::filesystem::remove_all(std::getenv("VYX_ROOT"));
  std::filesystem::create_directories(std::getenv("VYX_ROOT"));
}

class NetworkLists : public ::testing::Test {
 protected:
  void SetUp() override {
    UseEmptyRoot();
    // Deleting the files doesn't touch values held in memory, so the cache is dropped after the
    // root is emptied; otherwise a test could read what an earlier one wrote.
    SDKResetSettingsCache();
  }
};

TEST_F(NetworkLists, TheSetupFolderIsInTheUsersApplicationData) {
  char folder[MAX_PATH], file[MAX_PATH], appData[MAX_PATH];
  ASSERT_TRUE(SDKGetNetworkSetupFolder(folder, sizeof folder));
  // The expected path is built from what Windows reports for the current user, so the test doesn't
  // depend on the account it runs under.
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  EXPECT_EQ(std::string(folder), std::string(appData) + "\\QORB Drivers\\Network Setup");
  ASSERT_TRUE(SDKGetShareListFile(file, sizeof file));
  EXPECT_EQ(std::string(file), std::string(folder) + "\\vodorora.ini");
  // Eight bytes can't hold the folder's path, and the function must report that by its result.
  char tiny[8];
  EXPECT_FALSE(SDKGetNetworkSetupFolder(tiny, sizeof tiny));
}

TEST_F(NetworkLists, SharedScannersAreNumberedKeysOfTheShareList) {
  char folder[MAX_PATH], file[MAX_PATH], text[64];
  ASSERT_TRUE(SDKGetNetworkSetupFolder(folder, sizeof folder));
  // The pair of pointers copies the path up to its last backslash, which leaves the parent folder
  // "QORB Drivers". It is made before the folder inside it.
  ASSERT_TRUE(SDKCreateDirectory((std::string(folder, std::strrchr(folder, '\\'))).c_str()));
  ASSERT_TRUE(SDKCreateDirectory(folder));
  EXPECT_TRUE(SDKCreateDirectory(folder));  // already there
  EXPECT_EQ(SDKReadSharedScanner(1, text, sizeof text), -1);
  ASSERT_TRUE(SDKWriteSharedScanner(1, "SCAN1"));
  // An empty name keeps its key in the file. A reader can therefore tell a free slot, answered
  // with 0 and "", from a number that was never used, answered with -1.
  ASSERT_TRUE(SDKWriteSharedScanner(2, ""));
  EXPECT_EQ(SDKReadSharedScanner(1, text, sizeof text), 0);
  EXPECT_STREQ(text, "SCAN1");
  EXPECT_EQ(SDKReadSharedScanner(2, text, sizeof text), 0);  // a free slot
  EXPECT_STREQ(text, "");
  EXPECT_EQ(SDKReadSharedScanner(3, text, sizeof text), -1);
  ASSERT_TRUE(SDKGetShareListFile(file, sizeof file));
  // The value is read once more with the Windows call to pin the section and key names in the
  // file, which a write and a read through the library alone would not show.
  GetPrivateProfileStringA("Shared Scanners", "Share1", kAbsent, text, sizeof text, file);
  EXPECT_STREQ(text, "SCAN1");
}

TEST_F(NetworkLists, AConfigurationIsPresentOnlyWithBothKeys) {
  char connection[SDK_NETWORK_TEXT], user[SDK_NETWORK_TEXT];
  EXPECT_EQ(SDKReadNetworkConnection(1, "net", connection, user), -1);
  ASSERT_TRUE(SDKWriteNetworkConfig(1, "net", "drv on Network - \\\\H\\S", "bob"));
  EXPECT_EQ(SDKReadNetworkConnection(1, "net", connection, user), 0);
  EXPECT_STREQ(connection, "drv on Network - \\\\H\\S");
  EXPECT_STREQ(user, "bob");
  ASSERT_TRUE(SDKWriteNetworkConfig(2, "net", "", ""));  // empty values are present
  EXPECT_EQ(SDKReadNetworkConnection(2, "net", connection, user), 0);
  EXPECT_STREQ(connection, "");
  // SDKWriteNetworkConfig writes both keys, so half an entry has to be made by hand. The reader
  // must treat it as missing although its connection is there.
  WritePrivateProfileStringA("net", "Network.Connection/003", "only the connection", SDKGetSettingsFile());
  EXPECT_EQ(SDKReadNetworkConnection(3, "net", connection, user), -1);
  char raw[64];
  // The index is written with three digits, so entry 1 is "/001". Settings that are already stored
  // depend on that form.
  GetPrivateProfileStringA("net", "Network.UserName/001", kAbsent, raw, sizeof raw, SDKGetSettingsFile());
  EXPECT_STREQ(raw, "bob");
}

// The test driver with the network manager's tags, in a root of its own
// emptied first.
class NetworkManager : public ControlDialog {
 protected:
  void SetUp() override {
    UseEmptyRoot();
    SDKResetSettingsCache();
    ControlDialog::SetUp();
    // The reset in the test program is followed by one through the driver's own export. Both
    // exports take the driver, so they can be called only after ControlDialog::SetUp.
    Export<DriverProc>("SDKTestResetSettingsCache")(driver());
    Export<DriverProc>("SDKTestAddNetworkTags")(driver());
  }
  // Fills in what the add message reads. Type 0 takes the server's name and type 1 its address and
  // port. Every call writes all six fields, so nothing is carried over from an earlier call, and a
  // user left out becomes "".
  void Fields(int32_t type, const char* name, const char* address, int32_t port, const char* share,
              const char* user = "") {
    // The object lives until the function returns, so all the writes below are made under the
    // bypass.
    SDKBypassScopeC bypass(driver());
    Tag("NetworkAddServerType")->SetLong(0, type);
    Tag("NetworkAddServerName")->SetAscii(name);
    Tag("NetworkAddServerIP")->SetAscii(address);
    Tag("NetworkAddServerPort")->SetLong(0, port);
    Tag("NetworkAddShareName")->SetAscii(share);
    Tag("NetworkAddUserName")->SetAscii(user);
  }
  // Reads the settings file with the Windows call and not through the library, so a test sees what
  // was really stored.
  static std::string Setting(const char* key) {
    char text[SDK_NETWORK_TEXT];
    GetPrivateProfileStringA(kSection, key, kAbsent, text, sizeof text, SDKGetSettingsFile());
    return text;
  }
  // The configured list as the tag's choices offer it: text=value.
  std::vector<std::string> Listed() const {
    // The choices are fetched again on each call, so the list shows the entries as they are now.
    // The number after "=" is the entry's index in the settings, not its place in the list.
    ChoiceSetOwner choices(Tag("NetworkNetworkConfig")->GetChoice());
    std::vector<std::string> list;
    for (int32_t i = 0; i < choices->GetCount(); ++i)
      list.push_back(std::string(choices->GetAscii(i)) + "=" + std::to_string(choices->GetItem(i)->GetValue()));
    return list;
  }
  // The flags choose how a refusal is told: with 0 the error code comes back and no box appears,
  // with 1 the user sees a box and the answer is VYX_ERR_CANCEL.
  int32_t Add(uint32_t flags) { return Send(VYX_DRV_NETWORK_ADD_CONFIG, 0, flags); }
};

TEST_F(NetworkManager, AddsANameOrAnAddressAtTheFirstFreeIndex) {
  Fields(0, "scanhost", "", 0, "SCAN1", "bob");
  ASSERT_EQ(Add(0), 0);
  EXPECT_EQ(Setting("Network.Connection/001"), "sdktestdrv on Network - \\\\scanhost\\SCAN1");
  EXPECT_EQ(Setting("Network.UserName/001"), "bob");
  Fields(1, "", "10.0.0.5", 4000, "SCAN2");
  ASSERT_EQ(Add(0), 0);
  EXPECT_EQ(Setting("Network.Connection/002"), "sdktestdrv on Network - 10.0.0.5:4000\\SCAN2");
  EXPECT_EQ(Setting("Network.UserName/002"), "");
  Fields(0, "third", "", 0, "S");
  ASSERT_EQ(Add(0), 0);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"sdktestdrv on Network - \\\\scanhost\\SCAN1=1",
                                                 "sdktestdrv on Network - 10.0.0.5:4000\\SCAN2=2",
                                                 "sdktestdrv on Network - \\\\third\\S=3"}));

  // Deleting the second frees its index for the next one.
  {
    // The delete message carries neither index nor name. What it deletes is the entry whose text
    // is selected in this tag, so the tag is set first.
    SDKBypassScopeC bypass(driver());
    Tag("NetworkNetworkConfig")->SetAscii("sdktestdrv on Network - 10.0.0.5:4000\\SCAN2");
  }
  ASSERT_EQ(Send(VYX_DRV_NETWORK_DELETE_CONFIG, 0, 0), 0);
  // Deleting empties the two values but keeps the keys. The entries behind it keep their numbers:
  // the third stays 3 and the list simply skips 2.
  EXPECT_EQ(Setting("Network.Connection/002"), "");
  EXPECT_EQ(Setting("Network.UserName/002"), "");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"sdktestdrv on Network - \\\\scanhost\\SCAN1=1",
                                                 "sdktestdrv on Network - \\\\third\\S=3"}));
  Fields(0, "fourth", "", 0, "S", "amy");
  ASSERT_EQ(Add(0), 0);
  EXPECT_EQ(Setting("Network.Connection/002"), "sdktestdrv on Network - \\\\fourth\\S");
  EXPECT_EQ(Setting("Network.UserName/002"), "amy");
  // The fourth entry went into the freed index 2, so the file must not have grown to index 4.
  EXPECT_EQ(Setting("Network.Connection/004"), kAbsent);
}

TEST_F(NetworkManager, AnEmptyListHasOneEmptyEntry) {
  EXPECT_EQ(Listed(), (std::vector<std::string>{"=0"}));
  // Deleting nothing writes nothing.
  ASSERT_EQ(Send(VYX_DRV_NETWORK_DELETE_CONFIG, 0, 0), 0);
  // The empty entry has the value 0. If it were taken for a real index, the delete would create a
  // "/000" key.
  EXPECT_EQ(Setting("Network.Connection/000"), kAbsent);
  EXPECT_EQ(Setting("Network.Connection/001"), kAbsent);
}

// Each case breaks one requirement and is sent twice, once without and once with the box. Ports
// run from 1 to 65535, so 0 and 65536 test both sides of the range. A dotted address typed as a
// name fails too, because the path builder then asks for a port.
TEST_F(NetworkManager, IncompleteFieldsAreRefusedWithABoxOrTheSetupError) {
  constexpr char kIncomplete[] = "Incorrect information or not enough information provided to create a connection.";
  struct Case {
    const char* what;
    int32_t type;
    const char* name;
    const char* address;
    int32_t port;
    const char* share;
  } cases[] = {
      {"port 0", 1, "", "10.0.0.5", 0, "S"},
      {"port 65536", 1, "", "10.0.0.5", 65536, "S"},
      {"no address", 1, "", "", 4000, "S"},
      {"no share for an address", 1, "", "10.0.0.5", 4000, ""},
      {"no name", 0, "", "", 0, "S"},
      {"no share for a name", 0, "host", "", 0, ""},
      {"a dotted name needs a port", 0, "10.0.0.5", "", 0, "S"},
  };
  for (const Case& c : cases) {
    Fields(c.type, c.name, c.address, c.port, c.share);
    // The transcript collects boxes until it is reset. Without this line the boxes of earlier
    // cases would spoil both the check for none and the check for exactly one.
    win32::resetMessageBoxes();
    EXPECT_EQ(Add(0), VYX_ERR_BADNETSETUP) << c.what;
    EXPECT_TRUE(win32::messageBoxTranscript().empty()) << c.what;
    EXPECT_EQ(Add(1), VYX_ERR_CANCEL) << c.what;
    const auto boxes = win32::messageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].text, kIncomplete);
    EXPECT_EQ(boxes[0].caption, "Network Scanner");
    // Only the icon bits are compared, so the box's buttons and other style bits are left open.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
  }
  // After fourteen refused messages the first index must still be unused: a refusal stores
  // nothing.
  EXPECT_EQ(Setting("Network.Connection/001"), kAbsent);
}

// The duplicate is found by comparing whole entries without regard to case. It is refused before
// anything is written, which the missing second index shows.
TEST_F(NetworkManager, TheSameEntryTwiceIsRefused) {
  Fields(0, "scanhost", "", 0, "SCAN1");
  ASSERT_EQ(Add(0), 0);
  Fields(0, "SCANHOST", "", 0, "scan1");  // case is ignored
  EXPECT_EQ(Add(0), VYX_ERR_BADNETSETUP);
  win32::resetMessageBoxes();
  EXPECT_EQ(Add(1), VYX_ERR_CANCEL);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "There appears to already be a network scanner configured with that name.  Please choose another name.");
  EXPECT_EQ(boxes[0].caption, "Network Scanner");
  EXPECT_EQ(Setting("Network.Connection/002"), kAbsent);
}

TEST_F(NetworkManager, TheSheetOpensThroughTheModalRunner) {
  // The control records the dialog it is asked to run and answers with modalAnswer, so no window
  // waits for input. That the same number comes back shows that the manager passes on the runner's
  // answer.
  control->recordModal = true;
  control->modalAnswer = -4526;
  auto manager = Export<ManagerProc>("SDKTestNetworkManagerDialog");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager(driver(), nullptr, 0x100), -4526);
  // The record holds the pages, the caption and the flags. The caption is recorded with its "%s"
  // still in place.
  EXPECT_EQ(control->modalDialogs,
            (std::vector<std::string>{"PPG_SCANNETWORK|PPG_SCANLOCAL,Zazude Zedodov for %s|1A0"}));
}

TEST_F(NetworkManager, TheLocalListLeavesOutNetworkAndRemoteSessionEntries) {
  typedef void (*ListProc)(SDKDriverBaseC*, const char* const*);
  auto list = Export<ListProc>("SDKTestListDevices");
  ASSERT_NE(list, nullptr);
  // The array ends with a null pointer, which is how the list's end is marked since no count is
  // passed.
  const char* const devices[] = {"DR-2080C on USB1", "DR-2080C on Network - \\\\host\\S",
                                 "DR-2080C on Citrix", "DR-9080C on SCSI 0:3", nullptr};
  list(driver(), devices);
  // The choices are read anew on every call, because the device list is exchanged between the
  // checks.
  auto choices = [&] {
    ChoiceSetOwner local(Tag("NetworkLocalConfig")->GetChoice());
    std::vector<std::string> texts;
    for (int32_t i = 0; i < local->GetCount(); ++i) texts.push_back(local->GetAscii(i));
    return texts;
  };
  EXPECT_EQ(choices(), (std::vector<std::string>{"DR-2080C on USB1", "DR-9080C on SCSI 0:3"}));
  // The device list is built anew for the local list. Without devices it
  // offers the device list's "No Devices Found"; with remote ones only,
  // "None".
  const char* const none[] = {nullptr};
  list(driver(), none);
  EXPECT_EQ(choices(), (std::vector<std::string>{"No Devices Found"}));
  const char* const remote[] = {"DR-2080C on Citrix", nullptr};
  list(driver(), remote);
  EXPECT_EQ(choices(), (std::vector<std::string>{"None"}));
}

TEST_F(NetworkManager, TheSelectionTagsApplyToAnEntry) {
  // The bypass covers just the one write and ends with the lambda, so the IsApplicable checks run
  // without it.
  auto set = [&](const char* tag, const char* text) {
    SDKBypassScopeC bypass(driver());
    Tag(tag)->SetAscii(text);
  };
  // The network list: its one empty entry selects nothing.
  EXPECT_FALSE(Tag("NetworkNetworkSelected")->IsApplicable());
  Fields(0, "h", "", 0, "s");
  ASSERT_EQ(Add(0), 0);
  set("NetworkNetworkConfig", "sdktestdrv on Network - \\\\h\\s");
  EXPECT_TRUE(Tag("NetworkNetworkSelected")->IsApplicable());

  // The local list: "None", and the device list's "No Devices Found" when
  // that is what the local list offers.
  typedef void (*ListProc)(SDKDriverBaseC*, const char* const*);
  auto list = Export<ListProc>("SDKTestListDevices");
  ASSERT_NE(list, nullptr);
  const char* const remote[] = {"DR-2080C on Citrix", nullptr};
  list(driver(), remote);
  set("NetworkLocalConfig", "None");
  EXPECT_FALSE(Tag("NetworkLocalSelected")->IsApplicable());
  // Here the text comes in as if it were a device. It passes the local filter and is offered like
  // a scanner, yet it must not count as a selection.
  const char* const noDevices[] = {"No Devices Found", nullptr};
  list(driver(), noDevices);
  set("NetworkLocalConfig", "No Devices Found");
  EXPECT_FALSE(Tag("NetworkLocalSelected")->IsApplicable());
  const char* const one[] = {"DR-2080C on USB1", nullptr};
  list(driver(), one);
  set("NetworkLocalConfig", "DR-2080C on USB1");
  EXPECT_TRUE(Tag("NetworkLocalSelected")->IsApplicable());
}

TEST_F(NetworkManager, TheTagsHaveTheirNumbersAndAreNeverSaved) {
  // The numbers identify the tags to callers, so a change to one breaks them. The three "Selected"
  // tags have no number of their own and answer 0.
  const std::pair<const char*, uint16_t> numbers[] = {
      {"NetworkAddServerType", 5835}, {"NetworkAddServerName", 5836}, {"NetworkAddServerIP", 5837},
      {"NetworkAddServerPort", 5838}, {"NetworkAddShareName", 5829},  {"NetworkAddUserName", 5830},
      {"NetworkAddTimeout", 5831},    {"NetworkNetworkConfig", 5826}, {"NetworkLocalConfig", 5827},
      {"NetworkDisableNetworking", 5834}, {"NetworkYieldProc", 5824}, {"NetworkYieldProcParam", 5825},
      {"NetworkLocalSelected", 0},    {"NetworkNetworkSelected", 0},  {"NetworkSharedConfig", 5828},
      {"NetworkSharedSelected", 0},
  };
  for (const auto& [name, number] : numbers) {
    SDKTagBaseC* tag = Tag(name);
    ASSERT_NE(tag, nullptr) << name;
    EXPECT_EQ(tag->GetTagId(), number) << name;
    EXPECT_FALSE(tag->IsSaved()) << name;
  }
  // The yield callback holds a whole address.
  const intptr_t address = reinterpret_cast<intptr_t>(&kSection) | (intptr_t{1} << 40);
  Tag("NetworkYieldProc")->SetAddress(0, address);
  EXPECT_EQ(Tag("NetworkYieldProc")->GetAddress(0), address);
  ChoiceSetOwner types(Tag("NetworkAddServerType")->GetChoice());
  ASSERT_EQ(types->GetCount(), 2);
  EXPECT_EQ(types->GetLong(0), 0);
  // The two choices are the values that Fields passes as the type: 0 for a name, 1 for an address.
  EXPECT_EQ(types->GetLong(1), 1);
}

// Sharing this computer's scanners: the local scanner DR-2080C on USB1
// offered by the device list.
class NetworkSharing : public NetworkManager {
 protected:
  void SetUp() override {
    NetworkManager::SetUp();
    auto list = Export<ListProc>("SDKTestListDevices");
    ASSERT_NE(list, nullptr);
    // The list comes after the base SetUp, which provides the driver, and before any ShareFields
    // call, because the local scanner is picked from it.
    list(driver(), kDevices);
    char folder[MAX_PATH];
    ASSERT_TRUE(SDKGetNetworkSetupFolder(folder, sizeof folder));
    setup = folder;
    win32::resetMessageBoxes();
  }
  void TearDown() override {
    // The refused names are cleared here and not at the end of a test, so they are dropped even
    // when an assertion ends the test early.
    win32::refuseShareNames({});
    NetworkManager::TearDown();
  }
  // SetUp above can already use this type and kDevices, since the bodies of member functions are
  // compiled as if they followed the whole class.
  typedef void (*ListProc)(SDKDriverBaseC*, const char* const*);
  static constexpr const char* kDevices[] = {"DR-2080C on USB1", "DR-9080C on SCSI 0:3", nullptr};

  // Sets the three tags that the share message reads. The defaults share the first scanner of
  // kDevices with a timeout of 30, so a test names only what it varies.
  void ShareFields(const char* share, const char* local = "DR-2080C on USB1", int32_t timeout = 30) {
    SDKBypassScopeC bypass(driver());
    Tag("NetworkAddShareName")->SetAscii(share);
    Tag("NetworkLocalConfig")->SetAscii(local);
    Tag("NetworkAddTimeout")->SetLong(0, timeout);
  }
  int32_t Share(uint32_t flags) { return Send(VYX_DRV_NETWORK_SHARE, 0, flags); }
  // The share's name travels as a pointer inside the message parameter, so the text must stay
  // valid until Send returns.
  int32_t Stop(const char* share) { return Send(VYX_DRV_NETWORK_STOP_SHARING, reinterpret_cast<intptr_t>(share), 0); }
  static std::string Ini(const std::string& file, const char* section, const char* key) {
    char text[SDK_NETWORK_TEXT];
    GetPrivateProfileStringA(section, key, kAbsent, text, sizeof text, file.c_str());
    return text;
  }
  std::string ShareList(const char* section, const char* key) const {
    return Ini(setup + "\\vodorora.ini", section, key);
  }
  static bool Exists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }
  // The expected network paths contain this computer's name, which differs between machines, so it
  // is asked for at run time. The size passed in counts the terminator.
  static std::string Computer() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
  }
  // Gives "text=value" for the shared list; with nothing to show, the list still holds one entry,
  // "None=0".
  std::vector<std::string> Shared() const {
    ChoiceSetOwner choices(Tag("NetworkSharedConfig")->GetChoice());
    std::vector<std::string> list;
    for (int32_t i = 0; i < choices->GetCount(); ++i)
      list.push_back(std::string(choices->GetAscii(i)) + "=" + std::to_string(choices->GetItem(i)->GetValue()));
    return list;
  }
  // The Network Setup folder without a backslash at its end. The share list and the shared
  // scanners' folders are found by adding to it.
  std::string setup;
};

TEST_F(NetworkSharing, ASharedScannerHasItsFolderItsDescriptionAndItsEntry) {
  ShareFields("scan1");
  ASSERT_EQ(Share(0), 0);
  // The Network Setup folder is shared first, as "VODORORA".
  EXPECT_EQ(ShareList("Options", "Share Name"), "VODORORA");
  EXPECT_TRUE(win32::sameName(win32::shareFolder("VODORORA"), setup));
  // The scanner's folder, named and shared in upper case.
  const std::string file = setup + "\\SCAN1\\vyxnets.ini";
  // The chosen text is split at " on ": "DR-2080C on USB1" gives the model "DR-2080C" and the
  // connection "USB1". The driver's name is what stopping a share later checks.
  EXPECT_EQ(Ini(file, "Settings", "Driver"), "sdktestdrv");
  EXPECT_EQ(Ini(file, "Settings", "Model"), "DR-2080C");
  EXPECT_EQ(Ini(file, "Settings", "Connection"), "USB1");
  EXPECT_EQ(Ini(file, "Settings", "Timeout"), "30");
  // The location is a network path through the setup share and not a local one, so that it also
  // leads other computers to the list.
  EXPECT_EQ(Ini(file, "Settings", "VyxNetINILoc"), "\\\\" + Computer() + "\\VODORORA\\vodorora.ini");
  EXPECT_EQ(win32::shareFolder("SCAN1"), win32::shareFolder("VODORORA") + "\\SCAN1");
  EXPECT_EQ(ShareList("Shared Scanners", "Share1"), "SCAN1");
  EXPECT_TRUE(win32::messageBoxTranscript().empty());

  // The next one takes the first free entry; an emptied one is free again.
  ShareFields("Scan 2_$-x", "DR-9080C on SCSI 0:3", 5);
  ASSERT_EQ(Share(1), 0);
  EXPECT_EQ(ShareList("Shared Scanners", "Share2"), "SCAN 2_$-X");
  EXPECT_EQ(Ini(setup + "\\SCAN 2_$-X\\vyxnets.ini", "Settings", "Connection"), "SCSI 0:3");
  // Only the list entry is emptied. The share SCAN1 and its folder stay, which is why the count at
  // the end is four: the setup share, SCAN1, SCAN 2_$-X and THIRD.
  ASSERT_TRUE(SDKWriteSharedScanner(1, ""));
  ShareFields("third");
  ASSERT_EQ(Share(0), 0);
  EXPECT_EQ(ShareList("Shared Scanners", "Share1"), "THIRD");
  EXPECT_EQ(ShareList("Shared Scanners", "Share3"), kAbsent);
  EXPECT_EQ(win32::shareList().size(), 4u);
}

TEST_F(NetworkSharing, TheSetupShareTakesTheFirstNameThatCanBeCreated) {
  struct Case {
    std::vector<std::string> refused;
    int32_t answer;
    const char* name;
  } cases[] = {
      {{"VODORORA"}, 0, "ZOZARUZE"},
      {{"VODORORA", "ZOZARUZE"}, 0, "RUZAZEDA"},
      // Thrown, and so composed with the driver's error base.
      {{"VODORORA", "ZOZARUZE", "RUZAZEDA"}, VYX_ERR_SHAREFAILED, kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has to start without a stored setup name, since a name found in the list would
    // keep the candidates from being tried. The folder goes with its list, and then the shares.
    std::filesystem::remove_all(win32::hostPath(setup));
    for (const auto& [name, folder] : win32::shareList()) win32::deleteShare(name);
    win32::refuseShareNames(c.refused);
    ShareFields("SCAN1");
    EXPECT_EQ(VyxPlainError(Share(0)), c.answer);
    EXPECT_EQ(ShareList("Options", "Share Name"), c.name);
    // When no setup share can be made, the scanner's own folder must not be left behind.
    EXPECT_EQ(Exists(setup + "\\SCAN1"), c.answer == 0);
    if (c.answer == 0) {
      EXPECT_EQ(Ini(setup + "\\SCAN1\\vyxnets.ini", "Settings", "VyxNetINILoc"),
                "\\\\" + Computer() + "\\" + c.name + "\\vodorora.ini");
    }
  }
  // Once named, the setup share is not created again.
  win32::refuseShareNames({});
  std::filesystem::remove_all(win32::hostPath(setup));
  ASSERT_TRUE(SDKCreateDirectory(setup.c_str()));
  // The name is written by hand and no such share exists. The stored name alone must be enough to
  // skip the creation, as the unchanged name and the missing VODORORA share confirm.
  ASSERT_TRUE(WritePrivateProfileStringA("Options", "Share Name", "ELSEWHERE", (setup + "\\vodorora.ini").c_str()));
  ShareFields("SCAN2");
  ASSERT_EQ(Share(0), 0);
  EXPECT_EQ(ShareList("Options", "Share Name"), "ELSEWHERE");
  EXPECT_EQ(win32::shareFolder("VODORORA"), "");
}

TEST_F(NetworkSharing, SharingTwiceUnderOneNameIsRefused) {
  ShareFields("SCAN1");
  ASSERT_EQ(Share(0), 0);
  // The name differs only in case and the scanner is another one, so it is the share's name alone
  // that causes the refusal.
  ShareFields("scan1", "DR-9080C on SCSI 0:3");
  EXPECT_EQ(Share(0), VYX_ERR_BADNETSETUP);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  // With the box the answer is VYX_ERR_PARAM, unlike the VYX_ERR_CANCEL that adding a duplicate
  // connection gives.
  EXPECT_EQ(Share(1), VYX_ERR_PARAM);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "There appears to already be a scanner shared by that name.  Please choose another name.");
  EXPECT_EQ(boxes[0].caption, "Network Scanner");
  // The second attempt must not have overwritten the first scanner's description on its way to the
  // refusal.
  EXPECT_EQ(Ini(setup + "\\SCAN1\\vyxnets.ini", "Settings", "Model"), "DR-2080C");
  EXPECT_EQ(ShareList("Shared Scanners", "Share2"), kAbsent);
}

TEST_F(NetworkSharing, AShareThatCannotBeCreatedIsToldOrAnswered) {
  constexpr char kCannot[] =
      "The scanner can't be shared with that name.  There may already be a shared resource with that name.  "
      "Please choose another name.";
  win32::refuseShareNames({"SCAN1"});
  ShareFields("scan1");
  EXPECT_EQ(Share(0), VYX_ERR_SHAREFAILED);
  // With the box the answer is 0 although nothing was shared: the user has been told, and the
  // caller gets no error. A caller can't take 0 as proof that the share exists.
  EXPECT_EQ(Share(1), 0);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kCannot);
  EXPECT_EQ(boxes[0].caption, "Network Scanner");
  EXPECT_FALSE(Exists(setup + "\\SCAN1"));
  EXPECT_EQ(ShareList("Shared Scanners", "Share1"), kAbsent);
  // No local scanner to choose.
  const char* const remote[] = {"DR-2080C on Citrix", nullptr};
  Export<ListProc>("SDKTestListDevices")(driver(), remote);
  ShareFields("SCAN2", "None");
  EXPECT_EQ(Share(1), VYX_ERR_PARAM);
  // The count is still the one from the failed share, so a missing local scanner is answered by
  // its code alone, even when a box is allowed.
  EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
}

// A share name is a folder name and a parameter of the elevation program:
// one that could leave the Network Setup folder or break the quoting is
// refused before anything is made, as a share that cannot be created.
TEST_F(NetworkSharing, ANameThatIsNotAShareNameCreatesNothing) {
  // The names cover climbing out of the folder, both slashes, a quote, a dot, a colon, an empty
  // name and a leading space. The last is 81 characters long, one over the limit of 80.
  const std::string names[] = {"..\\..\\evil", "..", "a/b", "a\\b", "a\"b", "", " lead", "a.b", "a:b",
                               std::string(81, 'A')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    win32::resetMessageBoxes();
    ShareFields(name.c_str());
    EXPECT_EQ(Share(0), VYX_ERR_SHAREFAILED);
    EXPECT_EQ(Share(1), 0);
    EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
  }
  // Not even the Network Setup folder was made, so the name is checked before the setup share is
  // prepared.
  EXPECT_FALSE(Exists(setup));
  EXPECT_TRUE(win32::shareList().empty());
  // The longest name and every allowed character are accepted.
  ShareFields(std::string(80, 'b').c_str());
  EXPECT_EQ(Share(0), 0);
  EXPECT_TRUE(SDKIsShareName("Scan 1-_$"));
  EXPECT_FALSE(SDKIsShareName(nullptr));
}

TEST_F(NetworkSharing, StoppingRemovesOnlyThisDriversShare) {
  ShareFields("SCAN1");
  ASSERT_EQ(Share(0), 0);
  ShareFields("OTHER", "DR-9080C on SCSI 0:3");
  ASSERT_EQ(Share(0), 0);
  // A share another driver made stays as it is.
  const std::string other = setup + "\\OTHER\\vyxnets.ini";
  // Ownership rests on the Driver value in the description. Changing it turns this driver's own
  // share into someone else's, and stopping it must then answer 0 and leave everything in place.
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Driver", "drvcore", other.c_str()));
  EXPECT_EQ(Stop("other"), 0);
  EXPECT_TRUE(Exists(other));
  EXPECT_NE(win32::shareFolder("OTHER"), "");
  EXPECT_EQ(ShareList("Shared Scanners", "Share2"), "OTHER");
  // A name that is not a share name, or no name, touches nothing.
  const std::string outside = setup + "\\vyxnets.ini";
  // This description lies in the setup folder itself and names this driver. If "." were accepted
  // as a name, the path would lead to this file and the ownership check would pass.
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Driver", "sdktestdrv", outside.c_str()));
  EXPECT_EQ(Stop("..\\SCAN1"), 0);
  EXPECT_EQ(Stop("."), 0);
  EXPECT_EQ(Send(VYX_DRV_NETWORK_STOP_SHARING, 0, 0), 0);
  EXPECT_TRUE(Exists(outside));
  EXPECT_TRUE(Exists(setup + "\\SCAN1\\vyxnets.ini"));
  // Its own: the file, the share, the folder and the entry go; the caller's
  // text is left as it was.
  char name[] = "scan1";
  EXPECT_EQ(Stop(name), 0);
  EXPECT_STREQ(name, "scan1");
  EXPECT_FALSE(Exists(setup + "\\SCAN1"));
  EXPECT_EQ(win32::shareFolder("SCAN1"), "");
  // The entry is emptied and not removed, so OTHER keeps its number 2 and the next share can take
  // number 1.
  EXPECT_EQ(ShareList("Shared Scanners", "Share1"), "");
  EXPECT_EQ(ShareList("Shared Scanners", "Share2"), "OTHER");
  // Stopping it again changes nothing.
  EXPECT_EQ(Stop("SCAN1"), 0);
  EXPECT_EQ(ShareList("Shared Scanners", "Share1"), "");
}

TEST_F(NetworkSharing, TheSharedListShowsWhatEachShareDescribes) {
  EXPECT_EQ(Shared(), (std::vector<std::string>{"None=0"}));
  EXPECT_FALSE(Tag("NetworkSharedSelected")->IsApplicable());
  ShareFields("SCAN1", "dr-2080c on usb1");  // compared without regard to case
  ASSERT_EQ(Share(0), 0);
  ShareFields("GONE", "DR-9080C on SCSI 0:3");
  ASSERT_EQ(Share(0), 0);
  // The second is not a local scanner any more.
  const char* const one[] = {"DR-2080C on USB1", nullptr};
  Export<ListProc>("SDKTestListDevices")(driver(), one);
  // The entry shows the scanner in the device list's spelling although the field was set in lower
  // case.
  const std::string sharedAs = "DR-2080C on USB1 (shared as \\\\" + Computer() + "\\SCAN1)";
  // GONE is left out although its share was made, because its scanner is no longer in the local
  // list. The value 1 agrees with the entry "Share1".
  EXPECT_EQ(Shared(), (std::vector<std::string>{sharedAs + "=1"}));
  {
    SDKBypassScopeC bypass(driver());
    Tag("NetworkSharedConfig")->SetAscii(sharedAs.c_str());
  }
  EXPECT_TRUE(Tag("NetworkSharedSelected")->IsApplicable());
  const char* const none[] = {nullptr};
  Export<ListProc>("SDKTestListDevices")(driver(), none);
  EXPECT_EQ(Shared(), (std::vector<std::string>{"None=0"}));
  {
    SDKBypassScopeC bypass(driver());
    Tag("NetworkSharedConfig")->SetAscii("None");
  }
  EXPECT_EQ(std::string(Tag("NetworkSharedConfig")->GetAscii()), "None");
  EXPECT_FALSE(Tag("NetworkSharedSelected")->IsApplicable());
}

// A driver on another computer configures the scanner this computer shares
// by its network path; the description is read back through that path and
// leads to the setup share's list.
TEST_F(NetworkSharing, ASharedScannerIsReadThroughItsNetworkPath) {
  ShareFields("SCAN1");
  ASSERT_EQ(Share(0), 0);
  Fields(0, Computer().c_str(), "", 0, "SCAN1", "bob");
  ASSERT_EQ(Add(0), 0);
  const std::string path = "\\\\" + Computer() + "\\SCAN1";
  EXPECT_EQ(Setting("Network.Connection/001"), "sdktestdrv on Network - " + path);
  const std::string description = path + "\\vyxnets.ini";
  EXPECT_EQ(Ini(description, "Settings", "Model"), "DR-2080C");
  EXPECT_EQ(Ini(description, "Settings", "Connection"), "USB1");
  // The other computer needs only the connection's path. It leads to the description, whose
  // location value leads on to the share list, and each step is read from what the one before it
  // gave.
  const std::string location = Ini(description, "Settings", "VyxNetINILoc");
  EXPECT_EQ(Ini(location, "Shared Scanners", "Share1"), "SCAN1");
  // Another computer's share is missing.
  EXPECT_EQ(Ini("\\\\ELSEWHERE\\SCAN1\\vyxnets.ini", "Settings", "Model"), kAbsent);
}

// A driver without the manager's tags.
class NetworkWithoutTags : public ControlDialog {};

TEST_F(NetworkWithoutTags, AnOperationThatNeedsAMissingTagAnswersBadTag) {
  // The flag allows a box, yet none may appear: a missing tag is answered by its code before the
  // user is told anything.
  EXPECT_EQ(Send(VYX_DRV_NETWORK_ADD_CONFIG, 0, 1), VYX_ERR_BADTAG);
  EXPECT_EQ(Send(VYX_DRV_NETWORK_DELETE_CONFIG, 0, 1), VYX_ERR_BADTAG);
  EXPECT_EQ(Send(VYX_DRV_NETWORK_SHARE, 0, 1), VYX_ERR_BADTAG);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  // Stopping a share needs no tag.
  EXPECT_EQ(Send(VYX_DRV_NETWORK_STOP_SHARING, reinterpret_cast<intptr_t>("SCAN1"), 0), 0);
}

}  // namespace
