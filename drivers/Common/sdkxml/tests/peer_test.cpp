// An XML device serving a network peer over TCP on 127.0.0.1: the local
// write 7 that maps an image runs only for an image its library's replies
// named and whose image end has not been sent; every other name is refused
// without opening anything. The echoing test library makes the replies:
// it answers each task with the task's own text.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ownroot.h"
#include "sdklib/sockets.h"
#include "sdkxml/xmldevice.h"
#include "winsock/winsock2.h"

namespace {

// The driver's route of a pass-through command: a task or a local command
// runs on the XML device; a failure is an error.
class ServingDevice : public SDKXmlDeviceC {
 public:
  void ExecuteCdb(const void* command, uint32_t, void* data, uint32_t dataLength, uint32_t flags) override {
    const uint32_t status = Execute(command, data, dataLength, flags);
    if (status != 0) throw static_cast<int32_t>(-4561);
  }
};

// The peer's side of the exchanges.
class Peer {
 public:
  explicit Peer(uint16_t port) { socket.Connect(inet_addr("127.0.0.1"), port); }
  // The status the server answers (1 done, 4 failed) and the data of a read.
  uint32_t Exec(const std::string& command, uint32_t flags, const void* data, uint32_t length,
                std::vector<uint8_t>* readBack = nullptr) {
    CSocketPacketExec exec;
    exec.Set(command.data(), static_cast<uint32_t>(command.size()), data, length, static_cast<uint8_t>(flags));
    socket.SendPacketWithHeader(&exec, EPacketTypeExec, 0);
    if (flags == SDK_CDB_DATA_IN) {
      CSocketPacketData reply;
      socket.RecvPacketWithHeader(reply, 0);
      if (readBack) readBack->assign(reply.GetData(), reply.GetData() + reply.GetLength());
    }
    CSocketPacketExecResult result;
    socket.RecvPacketWithHeader(result, 0);
    return result.GetStatus();
  }
  uint32_t Task(const std::string& text) { return Exec(text + std::string(4, '\0'), 0, nullptr, 0); }
  uint32_t SetImage(const std::string& name) {
    return Exec(std::string("\x07\x00\x00", 3), SDK_CDB_DATA_OUT, name.c_str(), static_cast<uint32_t>(name.size() + 1));
  }
  std::string ReadImage(uint32_t length) {
    std::vector<uint8_t> bytes;
    Exec(std::string("\x02\x00\x00", 3), SDK_CDB_DATA_IN, nullptr, length, &bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  void Shutdown() {
    socket.SendPacketWithHeader(nullptr, EPacketTypeShutdown, 0);
    CSocketPacketResponse response;
    socket.RecvPacketWithHeader(response, 0);
  }
  CSDKWindowsSocket socket;
};

std::string OutputReply(const std::string& name) {
  return "<task><getoutput><imagefilename><![CDATA[" + name + "]]></imagefilename></getoutput></task>";
}

class PeerTest : public OwnRootTest {
 protected:
  std::string WriteFile(const char* name, const std::string& content) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(PeerTest, OnlyImagesTheLibraryNamedAreMappedForAPeer) {
  InstallTestLib("wmq_echo", "driver.dll");
  ServingDevice device;
  ASSERT_TRUE(device.GetLink().Load("test", "driver.dll", "DriverEntry"));
  const std::string secret = WriteFile("secret.txt", "SECRET");
  const std::string image = WriteFile("page1.raw", "IMAGE-DATA");
  const std::string descriptor = WriteFile("other.osm", "<osmem><pid>1</pid><maphandle>0x3</maphandle><maxsize>64</maxsize>");

  CSDKWindowsSocket listener;
  listener.Listen(0);
  sockaddr_in bound{};
  int size = sizeof bound;
  getsockname(listener.GetSocketHandle(), reinterpret_cast<sockaddr*>(&bound), &size);
  int32_t served = 1;
  std::thread server([&] {
    device.GetSocket()->SetSocketHandle(listener.Accept());
    served = device.RunServer();
  });
  Peer peer(ntohs(bound.sin_port));

  // Names no reply gave: refused, nothing mapped (the image read gives
  // zeros).
  for (const std::string& name : {secret, descriptor, image, std::string("<osmem>")}) {
    EXPECT_EQ(peer.SetImage(name), 4u) << name;
    EXPECT_EQ(peer.ReadImage(6), std::string(6, '\0')) << name;
  }
  // A write 7 without a terminating NUL in its data is refused too.
  EXPECT_EQ(peer.Exec(std::string("\x07\x00\x00", 3), SDK_CDB_DATA_OUT, image.c_str(),
                      static_cast<uint32_t>(image.size())),
            4u);

  // The output reply names the page's image; another task runs before the
  // peer maps it.
  peer.Task(OutputReply(image));
  peer.Task("<task><get><id>eventlist</id></get></task>");
  EXPECT_EQ(peer.SetImage(secret), 4u) << "still no reply named it";
  EXPECT_EQ(peer.SetImage(image), 1u);
  EXPECT_EQ(peer.ReadImage(10), "IMAGE-DATA");

  // Once its image end went out, the name is refused again.
  peer.Task("<task><imageend><imagefilename><![CDATA[" + image + "]]></imagefilename></imageend></task>");
  EXPECT_EQ(peer.SetImage(image), 4u);

  // A name given as escaped text is the name unescaped.
  const std::string odd = WriteFile("a&b.raw", "ODD");
  peer.Task("<task><getoutput><imagefilename>" + root_ + "/a&amp;b.raw</imagefilename></getoutput></task>");
  EXPECT_EQ(peer.SetImage(odd), 1u);
  EXPECT_EQ(peer.ReadImage(3), "ODD");

  peer.Shutdown();
  server.join();
  EXPECT_EQ(served, 0);
}

TEST_F(PeerTest, ANewConnectionStartsWithNoImageHandedOut) {
  InstallTestLib("wmq_echo", "driver.dll");
  ServingDevice device;
  ASSERT_TRUE(device.GetLink().Load("test", "driver.dll", "DriverEntry"));
  const std::string image = WriteFile("page1.raw", "IMAGE-DATA");
  const uint32_t task = 0;
  const std::string text = OutputReply(image) + std::string(4, '\0');
  device.Execute(text.c_str(), nullptr, 0, task);
  const std::string command("\x07\x00\x00", 3);
  EXPECT_TRUE(device.AcceptsPeerCommand(command.data(), 3, image.c_str(), static_cast<uint32_t>(image.size() + 1),
                                        SDK_CDB_DATA_OUT));
  // Other commands, and reads, are not the write 7's business.
  EXPECT_TRUE(device.AcceptsPeerCommand("\x02\x00\x00", 3, nullptr, 16, SDK_CDB_DATA_IN));
  EXPECT_TRUE(device.AcceptsPeerCommand("\x08\x00\x00", 3, "x", 2, SDK_CDB_DATA_OUT));
  // The server side's Connect (here without a driver: nothing to open)
  // forgets what the last connection was handed.
  EXPECT_NE(device.Connect(), 0);
  EXPECT_FALSE(device.AcceptsPeerCommand(command.data(), 3, image.c_str(), static_cast<uint32_t>(image.size() + 1),
                                         SDK_CDB_DATA_OUT));
}

}  // namespace
