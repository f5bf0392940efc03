// The device base: nested locks and the base operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sdklib/device.h"

namespace {

class CountingDevice : public SDKDevC {
 public:
  void LockDevice() override { calls.push_back("lock"); }
  void UnlockDevice() override { calls.push_back("unlock"); }
  std::vector<std::string> calls;
};

TEST(DeviceLock, LockDeviceEveryTimeUnlockDeviceAtTheLast) {
  CountingDevice device;
  device.Lock();
  device.Lock();
  EXPECT_EQ(device.GetLockCount(), 2);
  device.Unlock();
  EXPECT_EQ(device.calls, (std::vector<std::string>{"lock", "lock"}));
  device.Unlock();
  EXPECT_EQ(device.calls, (std::vector<std::string>{"lock", "lock", "unlock"}));
  EXPECT_EQ(device.GetLockCount(), 0);
}

TEST(DeviceLock, UnlockWithoutLockThrows) {
  CountingDevice device;
  try {
    device.Unlock();
    FAIL() << "no error";
  } catch (int code) {
    EXPECT_EQ(code, SDKDEV_ERR_NOTLOCKED);
  }
  // The stray unlock is refused without moving the count (a count left at
  // -1 would make the next lock not reserve the device and every later
  // pair end one lock early).
  EXPECT_EQ(device.GetLockCount(), 0);
  EXPECT_TRUE(device.calls.empty());
  device.Lock();
  device.Unlock();
  EXPECT_EQ(device.calls, (std::vector<std::string>{"lock", "unlock"}));
  EXPECT_EQ(device.GetLockCount(), 0);
}

TEST(DeviceBase, IterationListsOneDevice) {
  SDKDevC device;
  std::string id = "x", name;
  device.IterateBegin();
  EXPECT_TRUE(device.IterateNext(id, name));
  EXPECT_EQ(id, "");
  EXPECT_EQ(name, "n/a");
  EXPECT_FALSE(device.IterateNext(id, name));
  EXPECT_FALSE(device.IterateNext(id, name));
}

// A device that overrides nothing answers the base's defaults.
TEST(DeviceBase, DefaultsOfTheOperations) {
  SDKDevC device;
  EXPECT_EQ(device.SetTimeout(1234), 1234);
  EXPECT_TRUE(device.Match("VARNU", "V", 1));
  EXPECT_FALSE(device.IsSupportedDevice("anything"));
  EXPECT_EQ(device.QueryValue(), 0);
  EXPECT_EQ(device.RunServer(), 0);
  EXPECT_EQ(device.Connect(), 0);
  EXPECT_EQ(device.RunSharingServer(0x1234, 256), 0);
  EXPECT_EQ(device.SendLockControl(1), 0);
  unsigned char buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(device.ReadData(buffer, sizeof buffer), 0u);
  EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0), 4) << "the buffer comes back zero-filled";
}

TEST(DeviceBase, CheckStatusThrowsNegative) {
  SDKDevC device;
  EXPECT_EQ(device.CheckStatus(3), 3);
  EXPECT_THROW(device.CheckStatus(-4536), int);
}

}  // namespace
