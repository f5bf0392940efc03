// The network manager's sheet of drvcore as a user drives it: the module
// opened and started through its VyxMain on the simulated device, the sheet
// "PPG_SCANNETWORK|PPG_SCANLOCAL" opened through NetworkManagerDialog, its
// buttons clicked, its dialogs filled in and its message boxes answered
// under the test driver; the pages, dialogs and boxes saved as pictures in
// the build folder.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "closeclock.h"
#include "drvcore/driver.h"
#include "freshdrvcore.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdklib/handleblock.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/profile.h"
#include "win32/shares.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/prsht.h"
#include "winsock/winsock2.h"

namespace {

namespace fs = std::filesystem;
using win32::ui::Target;

// The driver module's settings section.
constexpr char kSection[] = "drvcore";

// A placeholder for the kit's control classes that no page here holds.
LRESULT CALLBACK Placeholder(HWND window, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(window, msg, wp, lp); }

std::string Text(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::vector<std::string> ListItems(HWND list) {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[1024] = {};
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// The driver's section of the user settings file, as its multi-string form.
std::string UserSection() {
  std::vector<char> buffer(1 << 16);
  const DWORD got = GetPrivateProfileSectionA(kSection, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              SDKGetSettingsFile());
  return std::string(buffer.data(), got);
}

std::string Setting(const char* key) {
  char text[SDK_NETWORK_TEXT] = {};
  GetPrivateProfileStringA(kSection, key, "<absent>", text, sizeof text, SDKGetSettingsFile());
  return text;
}

std::string ListEntry(const std::string& address) { return std::string(kSection) + " on Network - " + address; }

struct ShownBox {
  std::string caption, text;
  UINT type;
  bool operator==(const ShownBox&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownBox& b) { return out << b.caption << ": " << b.text << " / " << b.type; }

std::vector<ShownBox> ShownBoxes() {
  std::vector<ShownBox> out;
  for (const auto& r : win32::messageBoxTranscript()) out.push_back({r.caption, r.text, r.type});
  return out;
}

constexpr UINT kAsk = MB_YESNO | MB_ICONQUESTION;
constexpr UINT kTell = MB_OK | MB_ICONINFORMATION;
constexpr char kAlreadyListed[] =
    "There appears to already be a network scanner configured with that name.  Please choose another name.";
constexpr char kWorksProperly[] = "The configuration appears to be working properly.";

// A TCP listener on the loopback address, for Verify.
class Listener {
 public:
  Listener() {
    handle_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (bind(handle_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && listen(handle_, 4) == 0) {
      int length = sizeof local;
      getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &length);
      port_ = ntohs(local.sin_port);
    }
  }
  ~Listener() { closesocket(handle_); }
  int port() const { return port_; }

 private:
  SOCKET handle_ = INVALID_SOCKET;
  int port_ = 0;
};

class NetworkSheetTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    // The module as at its first load, reading this test's settings: an
    // earlier test's load leaves it in the process with that test's.
    fresh_.emplace();
    module_ = fresh_->get();
    ASSERT_NE(module_, nullptr);
    main_ = reinterpret_cast<VyxMainProc>(GetProcAddress(module_, "VyxMain"));
    ASSERT_NE(main_, nullptr);
    InitCommonControls();
    for (const char* cls : {"SDKCheckList", "SDKImageList"}) {
      WNDCLASSA existing{};
      if (GetClassInfoA(nullptr, cls, &existing)) continue;
      WNDCLASSA wc{};
      wc.lpfnWndProc = Placeholder;
      wc.lpszClassName = cls;
      ASSERT_TRUE(RegisterClassA(&wc)) << cls;
      placeholders_.push_back(cls);
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "NetworkSheetOwner";
    RegisterClassA(&wc);
    owner_ = CreateWindowExA(0, "NetworkSheetOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ShowWindow(owner_, SW_SHOW);
    SetActiveWindow(owner_);
    win32::resetMessageBoxes();
    fs::create_directories(DRVCORE_PICTURES);
    Start();
  }
  void TearDown() override {
    if (block_) {
      CloseClock clock;  // the close's waits pass at once
      main_(block_, VYX_DRV_EDRIVER, 0, 0);
    }
    block_ = nullptr;
    if (owner_) DestroyWindow(owner_);
    UnregisterClassA("NetworkSheetOwner", nullptr);
    for (const std::string& cls : placeholders_) UnregisterClassA(cls.c_str(), nullptr);
    fresh_.reset();
    module_ = nullptr;
    for (const auto& [name, folder] : win32::shareList()) win32::deleteShare(name);
    win32::resetMessageBoxes();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  // The driver opened and started on the simulated device.
  void Start() {
    VyxModuleStruct record{nullptr, 0};
    ASSERT_EQ(main_(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block_ = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block_, nullptr);
    main_(block_, VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML,
          reinterpret_cast<intptr_t>("<host module=\"drvbase\" address=\"0x2400\" connection=\"VARNU T6100 Scanner on None\"/>"));
    ASSERT_EQ(main_(block_, VYX_DRV_SDRIVER, 0, 0), 0);
  }
  SDK_DRIVERC* Driver() { return static_cast<SDK_DRIVERC*>(block_->driver); }

  // The steps of the visit, each run by the test driver once the actions of
  // the step before have run (so that a step finds the windows those opened
  // or closed): a step queues what the user does next.
  void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void Pump() {
    ui_.run([this] {
      if (steps_.empty()) return;
      std::function<void()> step = std::move(steps_.front());
      steps_.pop_front();
      step();
      // None after the last step, so that none is left for the next sheet.
      if (!steps_.empty()) Pump();
    });
  }
  // Opens the sheet and runs the steps in it; answers the sheet's result.
  int32_t RunSheet() {
    Pump();
    const int32_t result = Driver()->NetworkManagerDialog(owner_, 0);
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps left; " << ui_.firstStall();
    EXPECT_EQ(ui_.firstStall(), "");
    return result;
  }

  // The sheet (the active window while no dialog of it is open) and its page.
  static HWND Sheet() { return GetActiveWindow(); }
  static HWND Page(HWND sheet) { return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  // A kit control's own window (list box, edit, button) under its control.
  static HWND Inner(HWND dialog, int id) { return GetWindow(GetDlgItem(dialog, id), GW_CHILD); }
  static std::string TabText(HWND sheet, int index) {
    HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    char text[128] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return text;
  }

  // What the user does, queued from a step.
  void Click(HWND window) { ui_.click(Target::window(window)); }
  void Type(HWND edit, const std::string& text) { ui_.type(Target::window(edit), text); }
  void Picture(const std::string& file) {
    ui_.savePicture(Target::active(), (fs::path(DRVCORE_PICTURES) / file).string());
  }

  std::optional<FreshDrvcore> fresh_;
  HMODULE module_ = nullptr;
  VyxMainProc main_ = nullptr;
  VyxHandleBlock* block_ = nullptr;
  HWND owner_ = nullptr;
  std::vector<std::string> placeholders_;
  std::deque<std::function<void()>> steps_;
  win32::ui::Driver ui_;
};

// The network page: Add, a connection added twice, Verify, Edit of both
// forms of address (without a change too), Remove, then Cancel of the
// sheet, which puts the settings section back as the page read it.
TEST_F(NetworkSheetTest, TheNetworkPageAddsEditsVerifiesRemovesAndCancelUndoesIt) {
  const Listener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string port = std::to_string(listener.port());
  const char* file = SDKGetSettingsFile();
  ASSERT_TRUE(WritePrivateProfileStringA(kSection, "Network.Connection/001", ListEntry("\\\\scanhost\\Back").c_str(), file));
  ASSERT_TRUE(WritePrivateProfileStringA(kSection, "Network.UserName/001", "pat", file));
  ASSERT_TRUE(WritePrivateProfileStringA(kSection, "Mode", "kept", file));
  const std::string before = UserSection();
  const std::string back = ListEntry("\\\\scanhost\\Back");
  const std::string front = ListEntry("127.0.0.1:" + port + "\\Front");
  // The port the edit gives it (the listener's port is one the system
  // chose, above 1024).
  const std::string movedPort = listener.port() == 1024 ? "1025" : "1024";
  const std::string moved = ListEntry("127.0.0.1:" + movedPort + "\\Front");
  HWND sheet = nullptr, page = nullptr;

  // The add dialog, filled in with an address and a port.
  auto fillAddress = [this](const std::string& portText) {
    HWND dialog = GetActiveWindow();
    EXPECT_EQ(Text(dialog), "Network Scanner Setup");
    // The labels of the address and the port.
    EXPECT_EQ(Text(Inner(dialog, 1074)), "IP Address:");
    EXPECT_EQ(Text(Inner(dialog, 1073)), "Port Number:");
    Click(Inner(dialog, 1058));
    Type(Inner(dialog, 1003), "127.0.0.1");
    Type(Inner(dialog, 1004), portText);
    Type(Inner(dialog, 1001), "Front");
    Type(Inner(dialog, 1002), "ann");
  };
  Then([&] {
    sheet = Sheet();
    page = Page(sheet);
    EXPECT_EQ(TabText(sheet, 0), "Network");
    EXPECT_EQ(TabText(sheet, 1), "Local");
    EXPECT_EQ(ListItems(Inner(page, 1000)), std::vector<std::string>{back});
    Picture("PPG_SCANNETWORK.png");
    Click(Inner(page, 1042));
  });
  Then([&] { fillAddress(port); });
  Then([&] {
    Picture("DLG_ADDNETWORKSCANNER.png");
    Click(GetDlgItem(GetActiveWindow(), IDOK));
  });
  // Added under the first free number; the same connection again keeps the
  // dialog open with the duplicate message, and Cancel leaves.
  Then([&] {
    EXPECT_EQ(GetActiveWindow(), sheet) << Text(GetActiveWindow());
    EXPECT_EQ(ListItems(Inner(page, 1000)), (std::vector<std::string>{back, front}));
    EXPECT_EQ(Setting("Network.Connection/002"), front);
    EXPECT_EQ(Setting("Network.UserName/002"), "ann");
    Click(Inner(page, 1042));
  });
  Then([&] { fillAddress(port); });
  Then([&] { Click(GetDlgItem(GetActiveWindow(), IDOK)); });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner") << "the duplicate message";
    Click(GetDlgItem(GetActiveWindow(), IDOK));
  });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner Setup") << "still open";
    Click(GetDlgItem(GetActiveWindow(), IDCANCEL));
  });
  // Verify of the new entry: the listener takes the connection.
  Then([&] {
    EXPECT_EQ(GetActiveWindow(), sheet);
    ui_.select(Target::window(Inner(page, 1000)), front);
  });
  Then([&] {
    EXPECT_TRUE(IsWindowEnabled(Inner(page, 1043)));
    Click(Inner(page, 1043));
  });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner");
    Picture("NETWORK_VERIFY.png");
    Click(GetDlgItem(GetActiveWindow(), IDOK));
  });
  // Edit of the share form: type 0 and the host name, no lookup of
  // "scanhost"; OK without a change is refused, Cancel leaves it.
  Then([&] { ui_.select(Target::window(Inner(page, 1000)), back); });
  Then([&] { Click(Inner(page, 1044)); });
  Then([&] {
    HWND dialog = GetActiveWindow();
    EXPECT_EQ(SendMessageA(Inner(dialog, 1057), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(Inner(dialog, 1058), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(Text(Inner(dialog, 1000)), "scanhost");
    EXPECT_EQ(Text(Inner(dialog, 1003)), "");
    EXPECT_EQ(Text(Inner(dialog, 1001)), "Back");
    EXPECT_EQ(Text(Inner(dialog, 1002)), "pat");
    Picture("DLG_ADDNETWORKSCANNER_edit.png");
    Click(GetDlgItem(dialog, IDOK));
  });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner") << "the duplicate message";
    Click(GetDlgItem(GetActiveWindow(), IDOK));
  });
  Then([&] { Click(GetDlgItem(GetActiveWindow(), IDCANCEL)); });
  // Edit of the address form: type 1, the address, the port; a new port
  // and OK move the entry to the first free number, the old one emptied.
  Then([&] {
    EXPECT_EQ(ListItems(Inner(page, 1000)), (std::vector<std::string>{back, front}));
    EXPECT_EQ(Setting("Network.Connection/001"), back);
    EXPECT_EQ(Setting("Network.UserName/001"), "pat");
    ui_.select(Target::window(Inner(page, 1000)), front);
  });
  Then([&] { Click(Inner(page, 1044)); });
  Then([&] {
    HWND dialog = GetActiveWindow();
    EXPECT_EQ(SendMessageA(Inner(dialog, 1058), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Text(Inner(dialog, 1003)), "127.0.0.1");
    EXPECT_EQ(Text(Inner(dialog, 1004)), port);
    EXPECT_EQ(Text(Inner(dialog, 1001)), "Front");
    EXPECT_EQ(Text(Inner(dialog, 1002)), "ann");
    EXPECT_EQ(Text(Inner(dialog, 1000)), "");
    Type(Inner(dialog, 1004), movedPort);
    Click(GetDlgItem(dialog, IDOK));
  });
  Then([&] {
    EXPECT_EQ(GetActiveWindow(), sheet);
    EXPECT_EQ(Setting("Network.Connection/002"), "");
    EXPECT_EQ(Setting("Network.UserName/002"), "");
    EXPECT_EQ(Setting("Network.Connection/003"), moved);
    EXPECT_EQ(Setting("Network.UserName/003"), "ann");
    EXPECT_EQ(ListItems(Inner(page, 1000)), (std::vector<std::string>{back, moved}));
    // Remove asks; Yes empties the entry.
    ui_.select(Target::window(Inner(page, 1000)), back);
  });
  Then([&] { Click(Inner(page, 1041)); });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner");
    Picture("NETWORK_REMOVE.png");
    Click(GetDlgItem(GetActiveWindow(), IDYES));
  });
  Then([&] {
    EXPECT_EQ(Setting("Network.Connection/001"), "");
    EXPECT_EQ(ListItems(Inner(page, 1000)), std::vector<std::string>{moved});
    ui_.pressSheetButton(Target::window(sheet), PSBTN_CANCEL);
  });
  RunSheet();

  const std::vector<ShownBox> expected = {
      {"Network Scanner", kAlreadyListed, kTell},
      {"Network Scanner", kWorksProperly, kTell},
      {"Network Scanner", kAlreadyListed, kTell},
      {"Network Scanner",
       "Are you sure that you want to remove\r\n\r\n" + back + "\r\n\r\nfrom the network scanner list?", kAsk},
  };
  EXPECT_EQ(ShownBoxes(), expected);
  // drvcore's sheets empty the panel state as they close, after the
  // pages' Cancel: the rest is the section as the page read it.
  std::string after = UserSection();
  const std::string panel = std::string("PanelStatus=") + '\0';
  if (const size_t at = after.find(panel); at != std::string::npos) after.erase(at, panel.size());
  EXPECT_EQ(after, before) << "Cancel put the section back";
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

std::string ShareListEntry(int index) {
  char text[SDK_NETWORK_TEXT] = {};
  return SDKReadSharedScanner(index, text, sizeof text) == 0 ? text : "<absent>";
}

bool SharedAs(const std::string& name) {
  for (const auto& [share, folder] : win32::shareList())
    if (share == name) return true;
  return false;
}

// The local page: a share that asks to start the sharing service (No), a
// share refused for its name, a share while the service runs (nothing
// asked), and stop sharing of a listed share. After a share the sheet can
// no longer cancel: its Cancel is disabled and OK reads "Close".
TEST_F(NetworkSheetTest, TheLocalPageSharesAndStopsSharing) {
  const std::string t6100 = "VARNU T6100 Scanner on None", t6260 = "VARNU T6260 Scanner on None";
  const std::string sharedFront = t6100 + " (shared as \\\\" + ComputerName() + "\\FRONTDESK)";
  const std::string sharedBack = t6260 + " (shared as \\\\" + ComputerName() + "\\BACKDESK)";
  HWND sheet = nullptr, page = nullptr;
  HANDLE service = nullptr;
  auto share = [this](const std::string& name) {
    HWND dialog = GetActiveWindow();
    EXPECT_EQ(Text(dialog), "Share Local Scanner");
    Type(Inner(dialog, 1001), name);
    Type(Inner(dialog, 1002), "30");
  };
  Then([&] {
    sheet = Sheet();
    ui_.selectTab(Target::window(sheet), "Local");
  });
  Then([&] {
    page = Page(sheet);
    EXPECT_EQ(Text(page), "Local");
    EXPECT_EQ(ListItems(Inner(page, 1001)), std::vector<std::string>{"None"});
    EXPECT_FALSE(IsWindowEnabled(Inner(page, 1041))) << "nothing shared to stop";
    Picture("PPG_SCANLOCAL.png");
    ui_.select(Target::window(Inner(page, 1000)), t6100);
  });
  Then([&] { Click(Inner(page, 1042)); });
  Then([&] {
    EXPECT_EQ(Text(Inner(GetActiveWindow(), 1073)), t6100) << "the scanner to share";
    share("FrontDesk");
  });
  Then([&] {
    Picture("DLG_SHARESCANNER.png");
    Click(GetDlgItem(GetActiveWindow(), IDOK));
  });
  // The service does not run: the question, answered No.
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Launch QORB Network Server");
    Picture("NETWORK_LAUNCH.png");
    Click(GetDlgItem(GetActiveWindow(), IDNO));
  });
  Then([&] {
    EXPECT_EQ(GetActiveWindow(), sheet);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDCANCEL)));
    EXPECT_EQ(Text(GetDlgItem(sheet, IDOK)), "Close");
    EXPECT_EQ(ListItems(Inner(page, 1001)), std::vector<std::string>{sharedFront});
    EXPECT_EQ(ShareListEntry(1), "FRONTDESK");
    EXPECT_TRUE(SharedAs("FRONTDESK"));
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "VYXNETSR_MUTEX_OBJECT"), nullptr) << "nothing started";
    Picture("PPG_SCANLOCAL_shared.png");
    // The same name for the other scanner: refused, the dialog stays.
    ui_.select(Target::window(Inner(page, 1000)), t6260);
  });
  Then([&] { Click(Inner(page, 1042)); });
  Then([&] { share("FrontDesk"); });
  Then([&] { Click(GetDlgItem(GetActiveWindow(), IDOK)); });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner");
    Click(GetDlgItem(GetActiveWindow(), IDOK));
  });
  // Another name while the service runs (its mutex held): nothing asked.
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Share Local Scanner") << "still open";
    service = CreateMutexA(nullptr, TRUE, "VYXNETSR_MUTEX_OBJECT");
    EXPECT_NE(service, nullptr);
    share("BackDesk");
  });
  Then([&] { Click(GetDlgItem(GetActiveWindow(), IDOK)); });
  Then([&] {
    EXPECT_EQ(GetActiveWindow(), sheet);
    EXPECT_EQ(ListItems(Inner(page, 1001)), (std::vector<std::string>{sharedFront, sharedBack}));
    // Stop sharing the first: asked, and on Yes its share name (between the
    // last backslash and the parenthesis) is no longer shared.
    ui_.select(Target::window(Inner(page, 1001)), sharedFront);
  });
  Then([&] { Click(Inner(page, 1041)); });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner");
    Picture("NETWORK_STOPSHARING.png");
    Click(GetDlgItem(GetActiveWindow(), IDYES));
  });
  Then([&] {
    EXPECT_EQ(GetActiveWindow(), sheet);
    EXPECT_FALSE(SharedAs("FRONTDESK"));
    EXPECT_TRUE(SharedAs("BACKDESK"));
    EXPECT_EQ(ShareListEntry(1), "");
    EXPECT_EQ(ShareListEntry(2), "BACKDESK");
    EXPECT_EQ(ListItems(Inner(page, 1001)), std::vector<std::string>{sharedBack});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDCANCEL)));
    ui_.pressSheetButton(Target::window(sheet), PSBTN_OK);
  });
  RunSheet();
  if (service) {
    ReleaseMutex(service);
    CloseHandle(service);
  }

  const std::vector<ShownBox> expected = {
      {"Launch QORB Network Server",
       "The device can only be shared if the QORB Networking Server is running.  Would you like to run the QORB "
       "Networking Server now?",
       MB_YESNO | MB_ICONINFORMATION},
      {"Network Scanner", "There appears to already be a scanner shared by that name.  Please choose another name.",
       kTell},
      {"Network Scanner", "Are you sure that you want to stop sharing\r\n\r\n" + sharedFront + "\r\n\r\non the network?",
       kAsk},
  };
  EXPECT_EQ(ShownBoxes(), expected);

  // The sheet again: stopping the share left from before also turns its
  // Cancel into Close.
  win32::resetMessageBoxes();
  Then([&] {
    sheet = Sheet();
    ui_.selectTab(Target::window(sheet), "Local");
  });
  Then([&] {
    page = Page(sheet);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDCANCEL)));
    EXPECT_EQ(Text(GetDlgItem(sheet, IDOK)), "OK");
    ui_.select(Target::window(Inner(page, 1001)), sharedBack);
  });
  Then([&] { Click(Inner(page, 1041)); });
  Then([&] {
    EXPECT_EQ(Text(GetActiveWindow()), "Network Scanner");
    Click(GetDlgItem(GetActiveWindow(), IDYES));
  });
  Then([&] {
    EXPECT_FALSE(SharedAs("BACKDESK"));
    EXPECT_EQ(ShareListEntry(2), "");
    EXPECT_EQ(ListItems(Inner(page, 1001)), std::vector<std::string>{"None"});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDCANCEL)));
    EXPECT_EQ(Text(GetDlgItem(sheet, IDOK)), "Close");
    ui_.pressSheetButton(Target::window(sheet), PSBTN_OK);
  });
  RunSheet();
  EXPECT_EQ(ShownBoxes().size(), 1u) << "the question alone";
}

}  // namespace
