// drvcore inside the remote-session client: the client binds the seven
// entry operations of its virtual driver by name, opens the channel of
// drvcore's name and reads its information block.
#include <gtest/gtest.h>

#include <cstring>

#include "rdchannel/rdchannel.h"
#include "sdklib/settings.h"

namespace {

TEST(VirtualDriver, TheRemoteSessionClientOpensDrvcoreByItsEntryNames) {
  rdchannel::ClientHarness client(std::to_string(getpid()) + ".drvcore", 1604);
  ASSERT_EQ(client.LoadDriver("drvcore"), 0u);
  ASSERT_EQ(client.Open(), 0);
  char name[8];
  SDKDeriveChannelName("drvcore", name);
  EXPECT_EQ(client.ChannelName(), name);
  ASSERT_EQ(client.ClientData().size(), sizeof(VyxVdModuleHeader));
  VyxVdModuleHeader header;
  std::memcpy(&header, client.ClientData().data(), sizeof header);
  EXPECT_STREQ(header.hostModuleName, "ICA");
  EXPECT_EQ(header.channelMask, client.Driver().channelMask);
  EXPECT_EQ(header.usMaxDataSize, 1600);
  EXPECT_EQ(client.Close(), 0);
}

}  // namespace
