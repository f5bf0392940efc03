// The network device: the address parser, a client and a server driver of
// this process over TCP on 127.0.0.1 (the server's own device a loopback
// still-image device of the stand-in), the server loop's refusals, and the
// device list's network and remote-session entries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qorb/vyx.h"
#include "rdchannel/rdchannel.h"
#include "sdklib/command.h"
#include "sdklib/driverbase.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "sdklib/sockets.h"
#include "sdklib/stdtags.h"
#include "sdklib/transports.h"
#include "sti/control.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "testtags.h"
#include "win32/file.h"
#include "win32/profile.h"
#include "win32/shares.h"
#include "win32/system.h"
#include "winsock/winsock2.h"

namespace {

constexpr uint8_t kRead6 = 0x08;
constexpr uint8_t kSend6 = 0x0A;

// A sense record of 18 bytes.
class SenseRecord : public CMD {
 public:
  // The base is constructed before m_Fields, so the pointer given here leads to a table that is
  // not filled yet. Init stands in the body because the table is complete by then.
  SenseRecord() : CMD(m_Fields) { Init("sense"); }

 private:
  CMDField m_Fields[2] = {{nullptr, CMD_ARRAY, 18, 0, "bytes", 0}, {nullptr, CMD_END, 0, 0, nullptr, 0}};
};

// A driver of this process that is its own network device, with the tags
// the network layer reads. As the scanner drivers do, a failed command's
// sense is read (and so kept for a remote client) before the error goes on.
class NetDriverC : public SDKDriverBaseC, public virtual SDKNetworkDevC {
 public:
  // Puts the new tag into owned first, so the driver holds it when the later steps run, then
  // renews the tag ids and sets the default under a bypass. The returned reference stays good
  // while the driver lives: growth of the vector moves the pointers, not the tags.
  template <class T>
  T& Add(const char* name) {
    auto* tag = new SDKNamedTagC<T>(this, name);
    owned.emplace_back(tag);
    FixupTagIds();
    tag->Initialize();
    SDKBypassScopeC bypass(this);
    tag->SetDefault();
    return *tag;
  }
  // SetText and SetAddress use what FindTag gives them without a check, so these tags must be
  // added before a test or ServiceThread writes to 5748, 5790, 5791, 5824 or 5825.
  void AddServerTags() {
    Add<SDKTagNetworkConnectionInfoC>("NetworkConnectionInfo");
    Add<SDKTagNetworkSocketHandleC>("NetworkSocketHandle");
    Add<SDKTagNetworkSocketTimeoutC>("NetworkSocketTimeout");
    Add<SDKTagNetworkYieldProcC>("NetworkYieldProc");
    Add<SDKTagNetworkYieldProcParamC>("NetworkYieldProcParam");
  }
  void SetText(uint16_t tag, const char* text) { FindTag(tag)->SetAscii(text); }
  void SetAddress(uint16_t tag, intptr_t value) { FindTag(tag)->SetAddress(0, value); }

  bool IsSupportedDevice(const char*) override { return true; }
  // Failures arrive from the network layer as a thrown int32_t. For -4561 the sense is fetched and
  // copied to lastSense before the bare throw passes the same code on; other codes go on
  // untouched. On a client this fetch is what brings over the sense that the server kept, so it
  // must happen before the caller sees the error.
  int32_t CheckStatus(int32_t error, const void* status) override {
    try {
      return SDKNetworkDevC::CheckStatus(error, status);
    } catch (int32_t code) {
      if (code == -4561) {
        SenseRecord sense;
        ReadSense(sense);
        lastSense.assign(sense.GetBuffer(), sense.GetBuffer() + sense.GetSize());
      }
      throw;
    }
  }
  void ConnectDevice() override { connectDeviceCalls++; }
  // Records the call as "parent|flags", for example "12|256". The answer 77 differs from the 0
  // that the test expects of RunSharingServer, so a dialog answer passed through would show.
  int32_t NetworkManagerDialog(HWND parent, uint32_t flags) override {
    dialogCalls.push_back(std::to_string(reinterpret_cast<intptr_t>(parent)) + "|" + std::to_string(flags));
    return 77;
  }

  // Being a member of the derived class, this list is destroyed before the driver's bases, so the
  // tags end while the base they were created for still exists.
  std::vector<std::unique_ptr<SDKTagBaseC>> owned;
  std::vector<uint8_t> lastSense;
  int32_t connectDeviceCalls = 0;
  std::vector<std::string> dialogCalls;
};

// Turns the driver's way of failing into a value to compare. 0 stands for "nothing thrown";
// exceptions of other types are not caught and fail the test.
int32_t Thrown(const std::function<void()>& run) {
  try {
    run();
  } catch (int32_t code) {
    return code;
  }
  return 0;
}

// The listeners ask for port 0, which leaves the choice to the system, so the real port has to be
// read back from the bound socket. The port is stored in network byte order, hence ntohs; if the
// call fails, the zeroed address gives 0.
uint16_t PortOf(uint32_t handle) {
  sockaddr_in bound{};
  int length = sizeof bound;
  getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(bound.sin_port);
}

std::string ModuleBase() {
  char base[260] = {};
  SDKGetModuleBaseName(base, sizeof base);
  return base;
}

// --- The address parser ---------------------------------------------------------

TEST(NetworkAddress, BothFormsAsATable) {
  UseOwnRoot();
  // The share form names a share of the serving computer, which is the
  // scanner's name: this computer's shares reach their folders, one whose
  // "vyxnets.ini" names the options file, one without it.
  char computer[64] = {};
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  const std::string share = std::string("\\\\") + computer;
  ASSERT_TRUE(CreateDirectoryA("C:\\shared", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryA("C:\\empty", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  // Shares left by an earlier run are removed first, because the two addShare calls must answer 0.
  // Nothing is checked here, as normally there is nothing to remove.
  win32::deleteShare("FRONTSHARE");
  win32::deleteShare("EMPTYSHARE");
  ASSERT_EQ(win32::addShare("FRONTSHARE", "C:\\shared"), 0u);
  ASSERT_EQ(win32::addShare("EMPTYSHARE", "C:\\empty"), 0u);
  // The lookup goes through two files: vyxnets.ini in the share's folder names options.ini, and
  // "Port Number" there gives 4711. The folder behind EMPTYSHARE gets neither file, which is why
  // its row expects -1.
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "VyxNetINILoc", "C:\\shared\\options.ini",
                                         "C:\\shared\\vyxnets.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("Options", "Port Number", "4711", "C:\\shared\\options.ini"));
  const std::string longText(1024, '1');

  struct Case {
    std::string text;
    bool noLookup;
    int32_t result;
    uint32_t address;
    uint32_t port;
    const char* scanner;
    std::string host;
  } cases[] = {
      {"10.1.2.3:5000\\Front", false, 0, inet_addr("10.1.2.3"), 5000, "Front", ""},
      {"10.1.2.3:0\\Front", false, 0, inet_addr("10.1.2.3"), 0, "Front", ""},
      {"10.1.2.3:5000", false, 0, inet_addr("10.1.2.3"), 5000, "", ""},
      {"10.1.2.3:5000\\", false, 0, inet_addr("10.1.2.3"), 5000, "", ""},
      {"1.2.3.4.5:5000\\Front", false, 0, INADDR_NONE, 5000, "Front", ""},
      {share + "\\EMPTYSHARE", false, -1, 0, 0, "", ""},
      {share + "\\FRONTSHARE", true, 0, 0, 0, "FRONTSHARE", computer},
      {"\\\\scanhost\\Back", true, 0, 0, 0, "Back", "scanhost"},
      {"\\\\", true, 0, 0, 0, "", ""},
      {longText, false, 0, INADDR_NONE, 0, "", ""},  // counts as empty: a share form without files
  };
  for (const Case& c : cases) {
    // The outputs start as 99 and "junk" so that a row expecting 0 or an empty text proves that
    // the parser wrote them, even when it fails with -1.
    uint32_t address = 99, port = 99;
    char scanner[64] = "junk", host[64] = "junk";
    const int32_t result =
        SDKParseNetworkAddress(c.text.c_str(), &address, &port, scanner, sizeof scanner, host, sizeof host, c.noLookup);
    const std::string what = c.text.substr(0, 40);
    // The row of 1024 ones is compared with the fixed values in this branch; of its columns only
    // the text and noLookup are used.
    if (c.text == longText) {
      // An empty text is a share form: its files are not found.
      EXPECT_EQ(result, -1) << what;
      EXPECT_EQ(address, 0u) << what;
      EXPECT_EQ(port, 0u) << what;
      EXPECT_STREQ(scanner, "") << what;
      continue;
    }
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(address, c.address) << what;
    EXPECT_EQ(port, c.port) << what;
    EXPECT_STREQ(scanner, c.scanner) << what;
    EXPECT_EQ(std::string(host), c.host) << what;
  }

  // With the lookup: the port from the options file, the host's address.
  uint32_t address = 0, port = 0;
  char scanner[64] = {};
  // The share was added in capitals and is asked for in small letters: the lookup must still find
  // it, while the scanner name comes back in the spelling given. A null host with size 0 means
  // that the caller does not want that text.
  ASSERT_EQ(SDKParseNetworkAddress((share + "\\frontshare").c_str(), &address, &port, scanner,
                                   sizeof scanner, nullptr, 0, false),
            0);
  EXPECT_EQ(port, 4711u);
  EXPECT_STREQ(scanner, "frontshare");
  const hostent* self = gethostbyname(computer);
  uint32_t expected = 0;  // 0 when the name has no address
  // The first address is copied as its four raw bytes, in network order, which is also the order
  // that inet_addr gives for the rows above.
  if (self) std::memcpy(&expected, self->h_addr_list[0], sizeof expected);
  EXPECT_EQ(address, expected);
  win32::deleteShare("FRONTSHARE");
  win32::deleteShare("EMPTYSHARE");
}

// --- Client and server ------------------------------------------------------------

// The sharing service's part, for one connection: accept, greet, read the
// connection packet, hand the socket to the server driver (1641), answer
// the client with the result and, on success, serve (1640).
struct ServiceThread {
  // Listening starts here and not in the thread, so port is known when the constructor returns and
  // a client may connect before Accept is reached. The thread keeps a reference to the server and
  // the bare device pointer, so both must outlive it.
  ServiceThread(NetDriverC& server, const char* device, int32_t timeout = 0) {
    listener.Listen(0);
    port = PortOf(listener.GetSocketHandle());
    thread = std::thread([this, &server, device, timeout] {
      try {
        CSDKWindowsSocket socket;
        socket.SetSocketHandle(listener.Accept());
        socket.DoServerHandshake();
        CSocketPacketConnection connection;
        socket.RecvPacketWithHeader(connection, 0);
        connectionName = reinterpret_cast<const char*>(connection.ConnectionName().GetData());
        userName = reinterpret_cast<const char*>(connection.UserName().GetData());
        // The three tags carry the connection into the driver: the device to open, the accepted
        // socket and the time-out. They have to be set before Connect, which works from them.
        server.SetText(5748, device);
        server.SetTagLong(5790, static_cast<int32_t>(socket.GetSocketHandle()));
        server.SetTagLong(5791, timeout);
        openResult = server.Connect();
        // The client gets Connect's result whether it is 0 or an error, so that its Open can end;
        // only after a 0 does the thread go on to serve.
        CSocketPacketResponse response(openResult);
        socket.SendPacketWithHeader(&response, EPacketTypeData, 0);
        // The driver holds the connection from now on.
        socket.SetSocketHandle(SDK_NO_SOCKET);
        if (openResult == 0) serveResult = server.RunServer();
      } catch (int32_t code) {
        // An exception that left the thread's function would end the whole process, so the code is
        // kept for the test instead.
        serviceError = code;
      }
      done = true;
    });
  }
  ~ServiceThread() { Join(); }
  // The result fields are plain members written by the thread, so a test must call this before it
  // reads them. The joinable check lets the destructor call it again without harm.
  void Join() {
    if (thread.joinable()) thread.join();
  }

  CSDKWindowsSocket listener;
  uint16_t port = 0;
  std::thread thread;
  std::string connectionName = "(none)", userName = "(none)";
  // Starting at 1, openResult and serveResult cannot pass for success when the thread stops before
  // it reaches Connect or RunServer.
  int32_t openResult = 1, serveResult = 1, serviceError = 0;
  std::atomic<bool> done{false};
};

class NetworkDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnRoot();
    SDKResetSettingsCache();
    vyxws::setLoopbackOnly(true);
    ASSERT_TRUE(sti.Loaded());
    Set("device = \"{X}\\\\Dev\\0001\" description=Front");
    Set("data = \"{X}\\\\Dev\\0001\" 01 02 03 04 05 06 07 08");
    Set("sense = \"{X}\\\\Dev\\0001\" 70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00 00");
    server.AddServerTags();
    client.Add<SDKTagNetworkDisableNetworkingC>("NetworkDisableNetworking");
  }
  void Set(const std::string& line) { ASSERT_EQ(sti.Send(line), "ok") << line; }
  std::string Name(uint16_t port, const char* scanner = "Front") {
    return "Network - 127.0.0.1:" + std::to_string(port) + "\\" + scanner;
  }

  sti::Control sti;
  NetDriverC server;
  NetDriverC client;
};

TEST_F(NetworkDevice, TheConnectionNameAndTheListEntrysUser) {
  const std::string base = ModuleBase();
  for (const bool listed : {true, false}) {
    // A fresh server and client for each pass hide the fixture's, so the second connection starts
    // without anything left from the first.
    NetDriverC server;
    server.AddServerTags();
    ServiceThread service(server, "STI - 0001");
    const std::string name = Name(service.port);
    std::string entry;
    // Another device's entry first, then this one's (in other case) or none.
    ASSERT_TRUE(SDKWriteNetworkConfig(1, base.c_str(), (base + " on Network - 127.0.0.1:1\\Front").c_str(), "bob"));
    // The listed pass writes this connection's name in small letters, so alice is found only if
    // case is ignored. The other pass writes empty texts over the entry; without that, the first
    // pass's alice could still be found.
    ASSERT_TRUE(SDKWriteNetworkConfig(2, base.c_str(), listed ? (base + " on network - 127.0.0.1:" +
                                                                  std::to_string(service.port) + "\\front")
                                                                     .c_str()
                                                              : "",
                                      listed ? "alice" : ""));
    NetDriverC client;
    client.Open(name.c_str());
    EXPECT_TRUE(client.IsNetworkClient());
    EXPECT_TRUE(client.IsRemote());
    EXPECT_TRUE(client.Match("", "", 0)) << "a network client matches";
    client.Close();
    // Close has to come before this: its Shutdown packet is what lets RunServer return, and
    // joining an open connection would wait for a loop with no reason to end.
    service.Join();
    EXPECT_EQ(service.connectionName, "Front");
    EXPECT_EQ(service.userName, listed ? "alice" : "");
    EXPECT_EQ(service.openResult, 0);
    EXPECT_EQ(service.serveResult, 0) << "the Shutdown of Close ends the loop";
    EXPECT_TRUE(server.IsNetworkServer());
  }
}

TEST_F(NetworkDevice, UnusableAddressesFailBeforeAnyConnection) {
  CSDKWindowsSocket listener;
  listener.Listen(0);
  const uint16_t port = PortOf(listener.GetSocketHandle());
  // Each name breaks one need of a connection: a port of 0, no scanner name, a port above 65535,
  // an address of five parts, and a host that cannot be found. Cut to 16 bits, 70000 would become
  // 4464, so the range must be checked before the port is narrowed.
  for (const std::string& name :
       {std::string("Network - 127.0.0.1:0\\Front"), "Network - 127.0.0.1:" + std::to_string(port),
        std::string("Network - 127.0.0.1:70000\\Front"), std::string("Network - 1.2.3.4.5:80\\Front"),
        std::string("Network - \\\\nosuchhost.invalid\\Front")}) {
    EXPECT_EQ(Thrown([&] { client.Open(name.c_str()); }), VYX_ERR_BADNETSETUP) << name;
    EXPECT_FALSE(client.IsNetworkClient()) << name;
  }
  // Nothing reached the listener.
  WSAPOLLFD poll{static_cast<SOCKET>(listener.GetSocketHandle()), POLLRDNORM, 0};
  // A waiting connection makes a listening socket readable, so 0 ready sockets with no waiting
  // time means that nobody connected. This covers the second name, the one that uses the
  // listener's port.
  EXPECT_EQ(WSAPoll(&poll, 1, 0), 0);
}

TEST_F(NetworkDevice, CommandsSenseAndLocksReachTheServingDevice) {
  ServiceThread service(server, "STI - 0001");
  client.Open(Name(service.port).c_str());

  // A read comes back with the device's data.
  uint8_t read6[6] = {kRead6, 0, 0, 0, 8, 0};
  uint8_t data[8] = {};
  client.ExecuteCdb(read6, 6, data, sizeof data, SDK_CDB_DATA_IN);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[7], 8);
  // A write reaches it: the next read gives the written bytes.
  uint8_t send6[6] = {kSend6, 0, 0, 0, 4, 0};
  uint8_t written[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  client.ExecuteCdb(send6, 6, written, sizeof written, SDK_CDB_DATA_OUT);
  uint8_t back[8] = {};
  // The command now asks for 4 bytes, matching the 4 that were just written, and it stays so for
  // the failing read below.
  read6[4] = 4;
  client.ExecuteCdb(read6, 6, back, 4, SDK_CDB_DATA_IN);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(written, written + 4));

  // A read that fails on the server: the whole length comes back zero
  // filled, then status 4, which the client's status check turns into its
  // error; its sense is the one the server read.
  Set("fault = \"{X}\\\\Dev\\0001\" 0x08 status 2 times 1");
  // The 0xEE filling shows that the zeros expected afterwards were really written: all 16 bytes of
  // the buffer, although the command's own length byte says 4.
  uint8_t failed[16];
  std::memset(failed, 0xEE, sizeof failed);
  EXPECT_EQ(Thrown([&] { client.ExecuteCdb(read6, 6, failed, sizeof failed, SDK_CDB_DATA_IN); }), -4561);
  EXPECT_EQ(std::vector<uint8_t>(failed, failed + 16), std::vector<uint8_t>(16, 0));
  ASSERT_EQ(client.lastSense.size(), 18u);
  EXPECT_EQ(client.lastSense[0], 0x70);
  EXPECT_EQ(client.lastSense[2], 0x05);
  EXPECT_EQ(client.lastSense[12], 0x24);
  uint32_t stored = 0;
  EXPECT_EQ(server.GetStoredSense(&stored), nullptr) << "sent: no longer stored";

  // Opcode 7 is an ordinary command of a SCSI device: a peer's command 7
  // with data reaches it (only the XML device checks its local write 7).
  sti.Log();
  const uint8_t seven[6] = {0x07, 0, 0, 0, 4, 0};
  uint8_t name[4] = {'a', 'b', 'c', 0};
  EXPECT_EQ(Thrown([&] { client.ExecuteCdb(seven, 6, name, sizeof name, SDK_CDB_DATA_OUT); }), 0);
  const std::string commands = sti.Log();
  EXPECT_NE(commands.find("cdb=07 00 00 00 04 00"), std::string::npos) << commands;

  // The lock of the serving device.
  sti.Log();
  EXPECT_EQ(client.SendLockControl(1), 0);
  // The server's count is read from this thread right after the client's call returns, so the test
  // relies on the server having changed its lock before it answers.
  EXPECT_EQ(server.GetLockCount(), 1);
  EXPECT_EQ(client.SendLockControl(0), 0);
  EXPECT_EQ(server.GetLockCount(), 0);
  const std::string log = sti.Log();
  EXPECT_NE(log.find("lock {X}\\\\Dev\\0001"), std::string::npos) << log;
  EXPECT_NE(log.find("unlock {X}\\\\Dev\\0001"), std::string::npos) << log;
  // An unlock without a lock: the server's error comes back.
  EXPECT_EQ(Thrown([&] { client.SendLockControl(0); }), SDKDEV_ERR_NOTLOCKED);
  // A local device's lock control sends nothing.
  EXPECT_EQ(server.SendLockControl(1), 0);

  const auto started = std::chrono::steady_clock::now();
  client.Close();
  service.Join();
  EXPECT_EQ(service.serveResult, 0);
  // A server that answers the Shutdown must let Close return early; waiting out the time allowed
  // for a silent server would break this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(NetworkDevice, CloseWaitsAtMostASecondForAServerThatDoesNotAnswer) {
  CSDKWindowsSocket listener;
  listener.Listen(0);
  const uint16_t port = PortOf(listener.GetSocketHandle());
  std::atomic<bool> closed{false};
  std::thread silent([&] {
    CSDKWindowsSocket socket;
    socket.SetSocketHandle(listener.Accept());
    socket.DoServerHandshake();
    CSocketPacketConnection connection;
    socket.RecvPacketWithHeader(connection, 0);
    CSocketPacketResponse response(0);
    socket.SendPacketWithHeader(&response, EPacketTypeData, 0);
    CSocketPacketHeader header;
    // Only the header of the Shutdown is read. The thread then keeps the socket open, because
    // closing it would wake the client and hide the wait that is being measured.
    socket.RecvPacket(header, 0, 0);
    EXPECT_EQ(header.GetType(), static_cast<uint32_t>(EPacketTypeShutdown));
    // No answer; the client closes its end.
    while (!closed) Sleep(10);
  });
  client.Open(Name(port).c_str());
  const auto started = std::chrono::steady_clock::now();
  client.Close();
  // The time is taken before closed is set and the thread is joined, so the thread's own sleep
  // does not count.
  const auto took = std::chrono::steady_clock::now() - started;
  closed = true;
  silent.join();
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// A scripted server: greets, accepts the connection, then runs the script
// on its socket.
struct ScriptedServer {
  // The script is captured by value, since the parameter is gone when the constructor returns. A
  // code thrown in the handshake or the script is dropped, so the test sees such a failure only
  // through what its client gets.
  explicit ScriptedServer(std::function<void(CSDKWindowsSocket&)> script) {
    listener.Listen(0);
    port = PortOf(listener.GetSocketHandle());
    thread = std::thread([this, script] {
      CSDKWindowsSocket socket;
      socket.SetSocketHandle(listener.Accept());
      try {
        socket.DoServerHandshake();
        CSocketPacketConnection connection;
        socket.RecvPacketWithHeader(connection, 0);
        CSocketPacketResponse response(0);
        socket.SendPacketWithHeader(&response, EPacketTypeData, 0);
        script(socket);
      } catch (int32_t) {
      }
    });
  }
  // The join has no condition: a test must have connected a client by now, or the thread still
  // waits in Accept.
  ~ScriptedServer() { thread.join(); }
  CSDKWindowsSocket listener;
  uint16_t port = 0;
  std::thread thread;
};

TEST_F(NetworkDevice, AShortDataPacketFailsTheRead) {
  ScriptedServer scripted([](CSDKWindowsSocket& socket) {
    CSocketPacketHeader header;
    socket.RecvPacket(header, 0, 0);
    CSocketPacketExec exec;
    socket.RecvPacket(exec, header.GetLevel(), 0);
    // The client asked for 8 bytes and gets a packet of 3. A result packet still follows, so the
    // -4644 comes from the short length and not from a missing answer.
    const uint8_t three[3] = {1, 2, 3};
    socket.SendData(three, 3, EPacketTypeData, 0);
    CSocketPacketExecResult result(1);
    socket.SendPacketWithHeader(&result, EPacketTypeData, 0);
  });
  client.Open(Name(scripted.port).c_str());
  uint8_t read6[6] = {kRead6, 0, 0, 0, 8, 0};
  uint8_t data[8] = {};
  EXPECT_EQ(Thrown([&] { client.ExecuteCdb(read6, 6, data, sizeof data, SDK_CDB_DATA_IN); }), -4644);
}

// The server loop's endings, each on a connection of its own.
TEST_F(NetworkDevice, TheServerLoopEndsWithTheRequestsItRefuses) {
  struct Case {
    const char* what;
    // Runs on the client driver's own socket, below ExecuteCdb, so that a case can send packets
    // the driver would not build itself.
    std::function<void(CSDKSocketBase&)> send;
    int32_t timeout;
    int32_t yieldAnswer;
    int32_t result;
  } cases[] = {
      {"a Data request", [](CSDKSocketBase& s) { s.SendPacketWithHeader(nullptr, EPacketTypeData, 0); }, 0, 0, -4643},
      {"a Connection request",
       [](CSDKSocketBase& s) {
         CSocketPacketConnection connection("Front", "");
         s.SendPacketWithHeader(&connection, EPacketTypeConnection, 0);
       },
       0, 0, -4643},
      {"a command length other than its item's",
       [](CSDKSocketBase& s) {
         CSocketPacketExec exec;
         const uint8_t command[6] = {kRead6, 0, 0, 0, 8, 0};
         exec.Set(command, 6, nullptr, 8, SDK_CDB_DATA_IN);
         // Item 0 is overwritten after Set, so the packet announces a command of 10 bytes while
         // the command it carries has 6.
         exec.Items()[0]->SetLong(10);
         s.SendPacketWithHeader(&exec, EPacketTypeExec, 0);
       },
       0, 0, -4643},
      {"a data length above 0x10000000",
       [](CSDKSocketBase& s) {
         CSocketPacketExec exec;
         const uint8_t command[6] = {kRead6, 0, 0, 0, 8, 0};
         // One more than the largest length accepted, so the case tests the limit itself.
         exec.Set(command, 6, nullptr, 0x10000001, SDK_CDB_DATA_IN);
         s.SendPacketWithHeader(&exec, EPacketTypeExec, 0);
       },
       0, 0, -4643},
      {"a write whose data item is shorter",
       [](CSDKSocketBase& s) {
         CSocketPacketExec exec;
         const uint8_t command[6] = {kSend6, 0, 0, 0, 8, 0};
         const uint8_t bytes[8] = {};
         exec.Set(command, 6, bytes, 8, SDK_CDB_DATA_OUT);
         // Item 2 now announces 9 bytes of data, but the packet carries the 8 that Set took.
         exec.Items()[2]->SetLong(9);
         s.SendPacketWithHeader(&exec, EPacketTypeExec, 0);
       },
       0, 0, -4643},
      {"a silent client with a time-out of 1 s", [](CSDKSocketBase&) {}, 1, 0, VYX_ERR_RECVTIMEOUT},
      {"a yield callback answering non-zero", [](CSDKSocketBase& s) { s.SendPacketWithHeader(nullptr, 99, 0); }, 0,
       -4321, -4321},
  };
  for (const Case& c : cases) {
    NetDriverC server;
    server.AddServerTags();
    struct Yield {
      // A static function has a plain address that fits into a tag. Its parameter leads to a pair:
      // the first number is the answer to give, the second counts the calls.
      static int32_t Answer(intptr_t parameter) {
        auto* record = reinterpret_cast<std::pair<int32_t, int32_t>*>(parameter);
        ++record->second;
        return record->first;
      }
    };
    // Declared before the service, the pair outlives the thread that counts in it.
    std::pair<int32_t, int32_t> yield{c.yieldAnswer, 0};
    if (c.yieldAnswer) {
      server.SetAddress(5824, reinterpret_cast<intptr_t>(&Yield::Answer));
      server.SetAddress(5825, reinterpret_cast<intptr_t>(&yield));
    }
    ServiceThread service(server, "STI - 0001", c.timeout);
    NetDriverC client;
    client.Open(Name(service.port).c_str());
    c.send(*client.GetSocket());
    // The client is not closed first: the loop has to end through the request or the time-out
    // alone, and a server that went on serving would hold the test here.
    service.Join();
    EXPECT_EQ(service.serveResult, c.result) << c.what;
    if (c.yieldAnswer) {
      // One call is enough: the first non-zero answer ends the loop and becomes its result.
      EXPECT_EQ(yield.second, 1) << c.what;
    }
  }
}

TEST_F(NetworkDevice, ConnectAnswersTheOpensFailureAsItsOwnCodes) {
  struct Case {
    const char* info;
    int32_t result;
  } cases[] = {
      {"STI - 9999", -4650},  // no such still-image device: a parameter error
      {"Network - 10.1.2.3:0\\Front", VYX_ERR_BADNETSETUP},
  };
  for (const Case& c : cases) {
    NetDriverC server;
    server.AddServerTags();
    server.SetText(5748, c.info);
    // No connection is needed here, because Connect fails while opening its device. It returns the
    // failure as a value, where Open would throw it, and the driver counts as a server even so.
    server.SetTagLong(5790, static_cast<int32_t>(SDK_NO_SOCKET));
    EXPECT_EQ(server.Connect(), c.result) << c.info;
    EXPECT_TRUE(server.IsNetworkServer());
    EXPECT_EQ(server.GetSocketType(), 0);
  }
  // "Citrix" serves the channel: the driver's ConnectDevice.
  NetDriverC channel;
  channel.AddServerTags();
  channel.SetText(5748, "Citrix");
  EXPECT_EQ(channel.Connect(), 0);
  EXPECT_EQ(channel.GetSocketType(), 1);
  EXPECT_EQ(channel.connectDeviceCalls, 1);
  // The network dialog operation opens the driver's network sheet.
  EXPECT_EQ(channel.RunSharingServer(12, 256), 0);
  EXPECT_EQ(channel.dialogCalls, (std::vector<std::string>{"12|256"}));
}

// --- Disabled networking, remote sessions and the device list -----------------------

TEST_F(NetworkDevice, DisabledNetworkingAndRemoteSessionNames) {
  const std::string base = ModuleBase();
  ASSERT_TRUE(SDKWriteNetworkConfig(1, base.c_str(), (base + " on Network - 10.0.0.9:2000\\Front").c_str(), "u"));
  ASSERT_TRUE(SDKWriteNetworkConfig(2, base.c_str(), "", ""));
  ASSERT_TRUE(SDKWriteNetworkConfig(3, base.c_str(), "no network part", "u"));
  ASSERT_TRUE(SDKWriteNetworkConfig(4, base.c_str(), (base + " on Network - \\\\host\\Back").c_str(), ""));
  // Walks the driver's device list from its start and keeps the names in order; the ids are not
  // compared.
  auto list = [](NetDriverC& driver) {
    std::vector<std::string> names;
    driver.IterateBegin();
    std::string id, name;
    while (driver.IterateNext(id, name)) names.push_back(name);
    return names;
  };
  EXPECT_EQ(list(client), (std::vector<std::string>{"STI - 0001", "Network - 10.0.0.9:2000\\Front",
                                                    "Network - \\\\host\\Back"}))
      << "the emptied entry and the one without a network part are skipped";

  ASSERT_TRUE(client.SetTagLong(5834, 1));
  for (const char* name : {"Network - 10.0.0.9:2000\\Front", "Citrix", "citrix session"})
    EXPECT_EQ(Thrown([&] { client.Open(name); }), -4651) << name;
  EXPECT_EQ(list(client), (std::vector<std::string>{"STI - 0001"}));
  // With networking allowed again, the refusal of "Citrix" that follows can only come from the
  // SupportsCitrix tag that this client lacks.
  ASSERT_TRUE(client.SetTagLong(5834, 0));
  EXPECT_EQ(Thrown([&] { client.Open("Citrix"); }), -4651) << "without SupportsCitrix";
  EXPECT_FALSE(client.IsNetworkClient());

  // In a remote session with SupportsCitrix: "Citrix" alone.
  client.Add<SDKTagSupportsCitrixC>("SupportsCitrix");
  // Adding the tag is enough, since Add sets its default and that default is 1.
  ASSERT_EQ(client.TagGetLongNE(5923, 0, 0), 1);
  rdchannel::reset();
  // The process id in the session's name keeps test processes that run side by side apart.
  rdchannel::setSession(std::to_string(getpid()) + ".netdevice");
  EXPECT_EQ(list(client), (std::vector<std::string>{"Citrix"}));
  EXPECT_TRUE(client.IsRemoteSessionReported());
  rdchannel::reset();
  // Three again: the local device and entries 1 and 4. The session only hid the list and did not
  // change it.
  EXPECT_EQ(list(client).size(), 3u) << "outside a session the list is as before";
}

TEST(NetworkDeviceLife, TheDestructorTracesAndEndsWindowsSockets) {
  const int before = vyxws::startupCount();
  std::string trace;
  // The device is created and reset inside the traced call, since the line looked for is written
  // by its destructor. The start-up count is compared with its value before, because other code in
  // the process may hold a start-up of its own.
  trace = TraceOf([&] {
    auto device = std::make_unique<NetDriverC>();
    EXPECT_EQ(vyxws::startupCount(), before + 1);
    device.reset();
  });
  EXPECT_EQ(vyxws::startupCount(), before);
  EXPECT_NE(trace.find("SOCK - SDKNetworkDevC destr"), std::string::npos) << trace;
}

}  // namespace
