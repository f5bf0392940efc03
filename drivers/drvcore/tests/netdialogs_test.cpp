// The network scanner dialogs' callbacks of drvcore, called as the kit's
// pages and buttons call them: the add dialog's OK, edit, remove, verify,
// the network page's saved section and its Cancel, the share dialog's OK
// with the sharing service, and stop sharing. Message boxes are answered
// from the queue and read from the transcript.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "drvcore/driver.h"
#include "ownroot.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "win32/folders.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/ui/prsht.h"
#include "win32/ui/user.h"
#include "winsock/winsock2.h"

VYX_EXPORT int32_t DLG_ADDNETWORKSCANNER_exit(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t DLG_SHARESCANNER_exit(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t PPG_SCANNETWORK_start(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t PPG_SCANNETWORK_exit(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t PPG_SCANNETWORK_exitcancel(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t PPG_SCANNETWORK_activate(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t PPG_SCANNETWORK_killactive(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t SDKDeleteNetDevice(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t SDKEditNetDevice(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t SDKStopSharingNetDevice(SDKDriverBaseC* driver, HWND window);
VYX_EXPORT int32_t SDKVerifyNetDevice(SDKDriverBaseC* driver, HWND window);

namespace {

// A drvcore driver whose modal dialogs and share and stop-sharing
// operations the test plays: the add dialog records the tags it opens with
// and answers as the test says (running its OK callback first, as the
// dialog's OK does).
class NetDriver : public SDK_DRIVERC {
 public:
  int32_t DoModalDialog(HWND parent, const char* name, uint32_t flags) override {
    dialogs.push_back(std::string(name) + "|" + std::to_string(flags));
    opened = {Text("NetworkAddServerName"), Text("NetworkAddServerIP"), Text("NetworkAddShareName"),
              Text("NetworkAddUserName"),   std::to_string(Long("NetworkAddServerPort")),
              std::to_string(Long("NetworkAddServerType"))};
    dialogParent = parent;
    return dialog ? dialog(this) : 2;
  }
  int32_t NetworkShareScanner(intptr_t flags) override {
    shareCalls.push_back(static_cast<int32_t>(flags));
    return shareResult;
  }
  int32_t NetworkStopSharingScanner(intptr_t share, intptr_t) override {
    stopped.push_back(reinterpret_cast<const char*>(share));
    return 0;
  }

  std::string Text(const char* name) {
    const char* text = FindTagByName(name)->GetAscii();
    return text ? text : "";
  }
  int32_t Long(const char* name) { return FindTagByName(name)->GetLong(0); }
  void SetText(const char* name, const std::string& text) {
    SDKBypassScopeC bypass(this);
    FindTagByName(name)->SetAscii(text.c_str());
  }
  void SetLong(const char* name, int32_t value) {
    SDKBypassScopeC bypass(this);
    FindTagByName(name)->SetLong(0, value);
  }

  // A list tag that takes any text, standing in for the shared list (whose
  // entries need shared local scanners).
  NetworkTagC<SDKTagNetworkAddServerNameC> m_AnyText{this, "TestSharedText"};

  std::function<int32_t(NetDriver*)> dialog;
  std::vector<std::string> dialogs, opened, stopped;
  HWND dialogParent = nullptr;
  int32_t shareResult = 0;
  std::vector<int32_t> shareCalls;
};

std::string Section() {
  char name[33] = {};
  SDKGetModuleBaseName(name, sizeof name);
  return name;
}

std::string Entry(const std::string& address) { return Section() + " on Network - " + address; }

// The driver's section of a file, as its multi-string form.
std::string SectionOf(const char* file) {
  std::vector<char> buffer(1 << 16);
  const DWORD got = GetPrivateProfileSectionA(Section().c_str(), buffer.data(), static_cast<DWORD>(buffer.size()), file);
  return std::string(buffer.data(), got);
}

std::vector<std::string> Connections() {
  std::vector<std::string> out;
  char connection[SDK_NETWORK_TEXT], user[SDK_NETWORK_TEXT];
  for (int32_t i = 1; SDKReadNetworkConnection(i, Section().c_str(), connection, user) == 0; ++i)
    out.push_back(std::string(connection) + "|" + user);
  return out;
}

struct Box {
  std::string text, caption;
  UINT type;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b) { return out << b.caption << ": " << b.text << " / " << b.type; }

std::vector<Box> Boxes() {
  std::vector<Box> out;
  for (const auto& r : win32::messageBoxTranscript()) out.push_back({r.text, r.caption, r.type});
  return out;
}

constexpr char kIncorrect[] =
    "The network connection information is not correct.  A connection cannot be established.";
constexpr char kWorking[] = "The configuration appears to be working properly.";
constexpr char kNoConnection[] =
    "A network connection could not be established.  The network may be down, the server may not be running, or the "
    "connection information may be incorrect.";

class NetDialogs : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    win32::resetMessageBoxes();
    driver.NewDriver();
  }
  void TearDown() override {
    PPG_SCANNETWORK_exit(&driver, nullptr);
    win32::resetMessageBoxes();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  void Write(int32_t index, const std::string& connection, const std::string& user = "") {
    ASSERT_TRUE(SDKWriteNetworkConfig(index, Section().c_str(), connection.c_str(), user.c_str()));
  }
  // Selects the list entry of that text, as the page's list box does (the
  // list takes only its entries).
  void Select(const std::string& text) {
    driver.SetText("NetworkNetworkConfig", text);
    ASSERT_EQ(driver.Text("NetworkNetworkConfig"), text);
  }

  NetDriver driver;
};

TEST_F(NetDialogs, AddWritesUnderTheFirstFreeNumberAndRefusesADuplicate) {
  Write(1, Entry("10.0.0.1:4000\\One"));
  Write(2, "");  // emptied by a remove
  Write(3, Entry("10.0.0.3:4000\\Three"));
  driver.SetLong("NetworkAddServerType", 1);
  driver.SetText("NetworkAddServerIP", "127.0.0.1");
  driver.SetLong("NetworkAddServerPort", 5000);
  driver.SetText("NetworkAddShareName", "Front");
  driver.SetText("NetworkAddUserName", "pat");
  EXPECT_EQ(DLG_ADDNETWORKSCANNER_exit(&driver, nullptr), 0);
  EXPECT_EQ(Connections(), (std::vector<std::string>{Entry("10.0.0.1:4000\\One") + "|",
                                                     Entry("127.0.0.1:5000\\Front") + "|pat",
                                                     Entry("10.0.0.3:4000\\Three") + "|"}));
  EXPECT_TRUE(Boxes().empty());
  // The same connection again: the kit's duplicate message, -4526 (the
  // dialog stays open), nothing written.
  EXPECT_EQ(DLG_ADDNETWORKSCANNER_exit(&driver, nullptr), VYX_ERR_CANCEL);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("already be a network scanner configured"), std::string::npos);
  EXPECT_EQ(Connections().size(), 3u);
}

TEST_F(NetDialogs, EditFillsTheDialogWithoutALookupAndMovesTheEntry) {
  Write(1, Entry("127.0.0.1:5000\\Front"), "pat");
  Write(2, Entry("\\\\scanhost\\Back"), "");
  // The address form: type 1, the address, the port and the share name.
  Select(Entry("127.0.0.1:5000\\Front"));
  driver.dialog = [](NetDriver* d) {
    // The user changes the port and presses OK.
    d->SetLong("NetworkAddServerPort", 5001);
    return DLG_ADDNETWORKSCANNER_exit(d, nullptr);
  };
  EXPECT_EQ(SDKEditNetDevice(&driver, nullptr), 0);
  EXPECT_EQ(driver.dialogs, std::vector<std::string>{"DLG_ADDNETWORKSCANNER|36"});
  EXPECT_EQ(driver.opened, (std::vector<std::string>{"", "127.0.0.1", "Front", "pat", "5000", "1"}));
  // The edited connection is a new entry (the first free number: 3), the
  // old number emptied.
  EXPECT_EQ(Connections(), (std::vector<std::string>{"|", Entry("\\\\scanhost\\Back") + "|",
                                                     Entry("127.0.0.1:5001\\Front") + "|pat"}));

  // The share form: type 0 and the host name, no lookup (scanhost is no
  // host); the fields of the last edit are reset first.
  Select(Entry("\\\\scanhost\\Back"));
  driver.dialog = nullptr;  // Cancel
  EXPECT_EQ(SDKEditNetDevice(&driver, nullptr), 0);
  EXPECT_EQ(driver.opened, (std::vector<std::string>{"scanhost", "", "Back", "", "0", "0"}));
  EXPECT_EQ(Connections().size(), 3u) << "Cancel changes nothing";

  // OK without a change: the duplicate message and -4526, the dialog
  // stays; the user then cancels, and the entry is as it was.
  Select(Entry("127.0.0.1:5001\\Front"));
  int32_t okAnswer = 0;
  driver.dialog = [&](NetDriver* d) {
    okAnswer = DLG_ADDNETWORKSCANNER_exit(d, nullptr);
    return 2;
  };
  EXPECT_EQ(SDKEditNetDevice(&driver, nullptr), 0);
  EXPECT_EQ(okAnswer, VYX_ERR_CANCEL);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Connections(), (std::vector<std::string>{"|", Entry("\\\\scanhost\\Back") + "|",
                                                     Entry("127.0.0.1:5001\\Front") + "|pat"}));
}

TEST_F(NetDialogs, RemoveAsksAndEmptiesTheEntryOnYes) {
  Write(1, Entry("127.0.0.1:5000\\Front"), "pat");
  Select(Entry("127.0.0.1:5000\\Front"));
  win32::queueMessageBoxAnswer(IDNO);
  EXPECT_EQ(SDKDeleteNetDevice(&driver, nullptr), 0);
  EXPECT_EQ(Connections().size(), 1u);
  EXPECT_EQ(Connections()[0], Entry("127.0.0.1:5000\\Front") + "|pat");
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(SDKDeleteNetDevice(&driver, nullptr), 0);
  EXPECT_EQ(Connections(), std::vector<std::string>{"|"});
  const Box asked = {"Are you sure that you want to remove\r\n\r\n" + Entry("127.0.0.1:5000\\Front") +
                         "\r\n\r\nfrom the network scanner list?",
                     "Network Scanner", MB_YESNO | MB_ICONQUESTION};
  EXPECT_EQ(Boxes(), (std::vector<Box>{asked, asked}));
  EXPECT_EQ(MB_YESNO | MB_ICONQUESTION, 36u);
  // A list text that would not fit is cut: the question holds 255
  // characters at most.
  Write(2, Entry("127.0.0.1:5000\\" + std::string(400, 'x')));
  Select(Entry("127.0.0.1:5000\\" + std::string(400, 'x')));
  win32::resetMessageBoxes();
  win32::queueMessageBoxAnswer(IDNO);
  SDKDeleteNetDevice(&driver, nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.size(), 255u);
}

TEST_F(NetDialogs, CancelOfTheSheetPutsTheSectionBackAsItWasRead) {
  const char* file = SDKGetSettingsFile();
  // Other keys of the section, and a section larger than 512 bytes.
  ASSERT_TRUE(SDKWriteSettingString(Section().c_str(), "Trace", "3"));
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(SDKWriteSettingString(Section().c_str(), ("Key" + std::to_string(i)).c_str(),
                                      std::string(60, static_cast<char>('a' + i)).c_str()));
  Write(1, Entry("10.0.0.1:4000\\One"), "ann");
  const std::string before = SectionOf(file);
  ASSERT_GT(before.size(), 1024u) << "read in three steps";

  EXPECT_EQ(PPG_SCANNETWORK_start(&driver, nullptr), 0);
  EXPECT_EQ(PPG_SCANNETWORK_activate(&driver, nullptr), 0);
  driver.SetLong("NetworkAddServerType", 1);
  driver.SetText("NetworkAddServerIP", "127.0.0.1");
  for (int port : {5000, 5001}) {
    driver.SetLong("NetworkAddServerPort", port);
    driver.SetText("NetworkAddShareName", "Front");
    ASSERT_EQ(DLG_ADDNETWORKSCANNER_exit(&driver, nullptr), 0);
  }
  Select(Entry("10.0.0.1:4000\\One"));
  win32::queueMessageBoxAnswer(IDYES);
  ASSERT_EQ(SDKDeleteNetDevice(&driver, nullptr), 0);
  ASSERT_NE(SectionOf(file), before);
  EXPECT_EQ(PPG_SCANNETWORK_killactive(&driver, nullptr), 0);
  EXPECT_EQ(PPG_SCANNETWORK_exitcancel(&driver, nullptr), 0);
  EXPECT_EQ(SectionOf(file), before);
  // The copy is gone: a second Cancel writes nothing.
  Write(1, "");
  EXPECT_EQ(PPG_SCANNETWORK_exitcancel(&driver, nullptr), 0);
  EXPECT_NE(SectionOf(file), before);

  // OK of the sheet keeps what was done.
  EXPECT_EQ(PPG_SCANNETWORK_start(&driver, nullptr), 0);
  Write(2, Entry("10.0.0.2:4000\\Two"));
  const std::string kept = SectionOf(file);
  EXPECT_EQ(PPG_SCANNETWORK_exit(&driver, nullptr), 0);
  EXPECT_EQ(PPG_SCANNETWORK_exitcancel(&driver, nullptr), 0);
  EXPECT_EQ(SectionOf(file), kept);
}

TEST_F(NetDialogs, ASectionReadFromAFallbackFileIsWrittenBackIntoTheUserFile) {
  const char* user = SDKGetSettingsFile();
  // The common settings file, then the Windows folder's "setscan.ini" (a
  // file named without a folder).
  for (const char* fallback : {SDKGetCommonSettingsFile(), "setscan.ini"}) {
    SCOPED_TRACE(fallback);
    if (std::strchr(fallback, '\\'))
      std::filesystem::create_directories(std::filesystem::path(win32::hostPath(fallback)).parent_path());
    ASSERT_TRUE(WritePrivateProfileStringA(Section().c_str(), "Network.Connection/001",
                                           Entry("10.0.0.1:4000\\One").c_str(), fallback));
    ASSERT_TRUE(WritePrivateProfileStringA(Section().c_str(), "Network.UserName/001", "", fallback));
    ASSERT_TRUE(WritePrivateProfileStringA(Section().c_str(), "Mode", fallback, fallback));
    const std::string before = SectionOf(fallback);
    // The user file has no section of the driver (the driver's start wrote
    // one).
    ASSERT_TRUE(WritePrivateProfileStringA(Section().c_str(), nullptr, nullptr, user));
    ASSERT_EQ(SectionOf(user), "");
    EXPECT_EQ(PPG_SCANNETWORK_start(&driver, nullptr), 0);
    // An add writes into the user file.
    driver.SetLong("NetworkAddServerType", 1);
    driver.SetText("NetworkAddServerIP", "127.0.0.1");
    driver.SetLong("NetworkAddServerPort", 5000);
    driver.SetText("NetworkAddShareName", "Front");
    ASSERT_EQ(DLG_ADDNETWORKSCANNER_exit(&driver, nullptr), 0);
    EXPECT_EQ(PPG_SCANNETWORK_exitcancel(&driver, nullptr), 0);
    EXPECT_EQ(SectionOf(user), before);
    EXPECT_EQ(SectionOf(fallback), before);
    // The next case reads from its own fallback only.
    ASSERT_TRUE(WritePrivateProfileStringA(Section().c_str(), nullptr, nullptr, fallback));
  }
}

TEST_F(NetDialogs, VerifyConnectsAndTellsTheOutcome) {
  // A listener on this computer's loopback address.
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  int length = sizeof local;
  getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
  const std::string port = std::to_string(ntohs(local.sin_port));
  // A port where nothing listens: one that was bound and closed again.
  const SOCKET gone = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_addr.s_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(bind(gone, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
  length = sizeof other;
  getsockname(gone, reinterpret_cast<sockaddr*>(&other), &length);
  const std::string silent = std::to_string(ntohs(other.sin_port));
  closesocket(gone);

  struct Case {
    std::string text;
    std::vector<const char*> boxes;
  } cases[] = {
      {Entry("127.0.0.1:" + port + "\\Front"), {kWorking}},
      {Entry("127.0.0.1:0\\Front"), {kIncorrect, kNoConnection}},
      {Entry("127.0.0.1:" + port + "\\"), {kIncorrect, kNoConnection}},
      {Entry("\\\\scanhost\\Back"), {kIncorrect, kNoConnection}},  // no "VyxNetINILoc": port 0
      {Entry("127.0.0.1:" + silent + "\\Front"), {kNoConnection}},
      {Entry("127.0.0.1:99999\\Front"), {kIncorrect, kNoConnection}},  // not a port
      {"no network entry", {kNoConnection}},
      {"", {kNoConnection}},
  };
  for (const Case& c : cases) {
    win32::resetMessageBoxes();
    Write(1, c.text);
    Select(c.text);
    EXPECT_EQ(SDKVerifyNetDevice(&driver, nullptr), 0) << c.text;
    std::vector<Box> expected;
    for (const char* text : c.boxes) expected.push_back({text, "Network Scanner", MB_OK | MB_ICONINFORMATION});
    EXPECT_EQ(Boxes(), expected) << c.text;
    for (const auto& r : win32::messageBoxTranscript()) EXPECT_EQ(r.owner, nullptr) << c.text;
  }
  // The listener saw one connection, and nothing came over it.
  ULONG nonBlocking = 1;
  ASSERT_EQ(ioctlsocket(listener, FIONBIO, &nonBlocking), 0);
  const SOCKET accepted = accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  char byte = 0;
  EXPECT_EQ(recv(accepted, &byte, 1, 0), 0) << "closed without a byte";
  closesocket(accepted);
  closesocket(listener);
}

// The sharing service's processes that this process started.
std::vector<pid_t> ServiceChildren() {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(vyxnetsr)") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
      out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// A sheet window and a page, as the share dialog's parent: records the
// messages the sheet gets.
struct Sheet {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == PSM_CANCELTOCLOSE) ++cancelToClose;
    return DefWindowProcA(window, message, w, l);
  }
  Sheet() {
    WNDCLASSA kind = {};
    kind.lpfnWndProc = Proc;
    kind.lpszClassName = "NetDialogsSheet";
    RegisterClassA(&kind);
    sheet = CreateWindowExA(0, "NetDialogsSheet", "sheet", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr);
    page = CreateWindowExA(0, "NetDialogsSheet", "page", WS_CHILD, 0, 0, 50, 50, sheet, nullptr, nullptr, nullptr);
    child = CreateWindowExA(0, "NetDialogsSheet", "button", WS_CHILD, 0, 0, 10, 10, page, nullptr, nullptr, nullptr);
    cancelToClose = 0;
  }
  ~Sheet() { DestroyWindow(sheet); }
  HWND sheet, page, child;
  static inline int cancelToClose = 0;
};

TEST_F(NetDialogs, ShareAsksToStartTheServiceUnlessItRuns) {
  Sheet sheet;
  // Whatever happens, no service outlives the test.
  struct Reaper {
    ~Reaper() {
      for (pid_t child : ServiceChildren()) kill(child, SIGKILL);
    }
  } reaper;
  const std::string launch =
      "The device can only be shared if the QORB Networking Server is running.  Would you like to run the QORB "
      "Networking Server now?";
  // A failing share: -4526, nothing else.
  driver.shareResult = VYX_ERR_PARAM;
  EXPECT_EQ(DLG_SHARESCANNER_exit(&driver, sheet.page), VYX_ERR_CANCEL);
  EXPECT_EQ(Sheet::cancelToClose, 0);
  EXPECT_TRUE(Boxes().empty());

  // The service runs (its mutex is held): nothing is asked.
  driver.shareResult = 0;
  HANDLE held = CreateMutexA(nullptr, TRUE, "VYXNETSR_MUTEX_OBJECT");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(DLG_SHARESCANNER_exit(&driver, sheet.page), 0);
  EXPECT_EQ(driver.shareCalls, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(Sheet::cancelToClose, 1) << "the dialog's parent gets PSM_CANCELTOCLOSE";
  EXPECT_TRUE(Boxes().empty());
  ReleaseMutex(held);
  CloseHandle(held);

  // Not running: the question; No starts nothing.
  win32::queueMessageBoxAnswer(IDNO);
  EXPECT_EQ(DLG_SHARESCANNER_exit(&driver, sheet.page), 0);
  const Box asked = {launch, "Launch QORB Network Server", MB_YESNO | MB_ICONINFORMATION};
  EXPECT_EQ(Boxes(), std::vector<Box>{asked});
  EXPECT_EQ(win32::messageBoxTranscript()[0].owner, sheet.page);
  EXPECT_EQ(MB_YESNO | MB_ICONINFORMATION, 68u);
  EXPECT_TRUE(ServiceChildren().empty());

  // Yes starts the service of the Windows folder's "vyxhome", whose mutex
  // then exists.
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  std::filesystem::create_directories(win32::hostPath(std::string(windows) + "\\vyxhome"));
  win32::resetMessageBoxes();
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(DLG_SHARESCANNER_exit(&driver, sheet.page), 0);
  EXPECT_EQ(Boxes(), std::vector<Box>{asked});
  HANDLE service = nullptr;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!service && std::chrono::steady_clock::now() < limit) {
    service = OpenMutexA(SYNCHRONIZE, FALSE, "VYXNETSR_MUTEX_OBJECT");
    if (!service) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(service, nullptr) << "the service holds its mutex";
  if (service) CloseHandle(service);
  const std::vector<pid_t> children = ServiceChildren();
  EXPECT_EQ(children.size(), 1u);
  // With the service running, the next share asks nothing.
  win32::resetMessageBoxes();
  EXPECT_EQ(DLG_SHARESCANNER_exit(&driver, sheet.page), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(NetDialogs, StopSharingTakesTheShareNameFromTheListText) {
  Sheet sheet;
  // Made after the driver's own tags: set up here.
  driver.m_AnyText.Initialize();
  driver.m_pNetworkSharedConfigTag = &driver.m_AnyText;
  // A text without a backslash: the question, then only a refresh.
  driver.SetText("TestSharedText", "None");
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(SDKStopSharingNetDevice(&driver, sheet.child), 0);
  EXPECT_TRUE(driver.stopped.empty());
  EXPECT_EQ(Sheet::cancelToClose, 0);
  const std::string shared = "VARNU T6100 Scanner on STI - 0001 (shared as \\\\HOST\\FRONT)";
  driver.SetText("TestSharedText", shared);
  // No: nothing stops.
  win32::resetMessageBoxes();
  win32::queueMessageBoxAnswer(IDNO);
  EXPECT_EQ(SDKStopSharingNetDevice(&driver, sheet.child), 0);
  EXPECT_TRUE(driver.stopped.empty());
  const Box asked = {"Are you sure that you want to stop sharing\r\n\r\n" + shared + "\r\n\r\non the network?",
                     "Network Scanner", MB_YESNO | MB_ICONQUESTION};
  EXPECT_EQ(Boxes(), std::vector<Box>{asked});
  EXPECT_EQ(win32::messageBoxTranscript()[0].owner, sheet.child);
  // Yes: the share name between the last backslash and the parenthesis,
  // and the sheet (the parent of the button's page) can no longer cancel.
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(SDKStopSharingNetDevice(&driver, sheet.child), 0);
  EXPECT_EQ(driver.stopped, std::vector<std::string>{"FRONT"});
  EXPECT_EQ(Sheet::cancelToClose, 1);
}

}  // namespace
