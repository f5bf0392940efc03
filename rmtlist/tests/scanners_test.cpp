// The client end's scanners: the built-in driver table, the hardware ids of
// instance paths, and the enumeration over a registry written for each test.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "registryfixture.h"
#include "scanners.h"
#include "testfiles.h"

namespace {

using namespace rmtfixture;
using Scanner = std::pair<std::string, std::string>;  // friendly name, driver file

// Copies each node's two texts into strings before RmtFreeNodes releases the list, so the result
// outlives the nodes. The friendly name goes first in the pair, though driverName is the text
// PutAtHead fills first. A null list gives an empty vector.
std::vector<Scanner> Enumerated() {
  std::vector<Scanner> out;
  TNameNode* list = RmtEnumerateScanners();
  for (const TNameNode* node = list; node; node = node->next) out.emplace_back(node->friendlyName, node->driverName);
  RmtFreeNodes(list);
  return out;
}

// Base of the tests that read or write the registry. SetUp switches to the test's own root before
// the body runs, so the keys written by registryfixture.h are the ones RmtEnumerateScanners reads.
// The table and hardware id tests use plain TEST because they touch no registry.
class Scanners : public ::testing::Test {
 protected:
  void SetUp() override { UseOwnRoot(); }
};

// The table as the lister's description gives it, row by row.
const char* const kExpectedTable = R"(VID_05DA&PID_2034 ASDI4020.YQN
VID_05DA&PID_202E ASDI2020.YQN
VID_05DA&PID_208F MIIQORB.YQN
Ven_ARTIX&Prod_ARTIXSCAN-DI20100 MIIQORB.YQN
Ven_ARTIX&Prod_ARTIXSCAN_DI20100 MIIQORB.YQN
Ven_ARTIX&Prod_ARTIXSCAN@DI20100 MIIQORB.YQN
Ven_ARTIX&Prod_ARTIXSCAN-DI20101 MIIQORB.YQN
Ven_ARTIX&Prod_ARTIXSCAN_DI20101 MIIQORB.YQN
Ven_ARTIX&Prod_ARTIXSCAN@DI20101 MIIQORB.YQN
vid_04a9&pid_1602 CR180.YQN
Ven_CANON&Prod_CR-180 CR180.YQN
vid_04a9&pid_1601 DR2080C.YQN
Ven_CANON&Prod_DR-2080C DR2080C.YQN
Ven_CANON&Prod_DR-3020 CANON_DR.YQN
Ven_CANON&Prod_DR-3060 DR3080.YQN
Ven_CANON&Prod_DR-3080C DR3080.YQN
Ven_CANON&Prod_DR-4080U DR4080.YQN
Ven_CANON&Prod_DR-4080UF32 DR4080.YQN
Ven_CANON&Prod_DR-4580U DR4580.YQN
Ven_CANON&Prod_DR-4580UF32 DR4580.YQN
Ven_CANON&Prod_DR-5020 CA5080.YQN
Ven_CANON&Prod_DR-5080C CA5080.YQN
Ven_CANON&Prod_DR-5060F DR5060.YQN
vid_04a9&pid_1607 DR9080C.YQN
Ven_CANON&Prod_DR-6080 DR9080C.YQN
vid_04a9&pid_1604 DR7080C.YQN
Ven_CANON&Prod_DR-7080C DR7080C.YQN
vid_04a9&pid_160b DR9080C.YQN
Ven_CANON&Prod_DR-7580 DR9080C.YQN
vid_04a9&pid_1603 DR9080C.YQN
Ven_CANON&Prod_DR-9080C DR9080C.YQN
Ven_CANON&Prod_MS300 MS300.YQN
Ven_CANON&Prod_MS350 MS300.YQN
Ven_CANON&Prod_MS400 CANONMS.YQN
Ven_CANON&Prod_MS500 CANONMS.YQN
Ven_CANON&Prod_MS800 MS800.YQN
Ven_K.M.E.&Prod_KV-S2025C KVS2025.YQN
vid_04da&pid_1000 KVS2025.YQN
Ven_MATSHITA&Prod_KV-S2026C KVS2025.YQN
Ven_K.M.E.&Prod_KV-S2045C KVS2025.YQN
vid_04da&pid_1001 KVS2025.YQN
Ven_MATSHITA&Prod_KV-S2046C KVS2025.YQN
vid_04da&pid_1004 KVS3105.YQN
Ven_MATSHITA&Prod_KV-S3105C KVS3105.YQN
vid_04da&pid_1005 KVS3105.YQN
Ven_MATSHITA&Prod_KV-S3085 KVS3105.YQN
vid_04da&pid_1002 KVS7065.YQN
Ven_MATSHITA&Prod_KV-S7065C KVS7065.YQN
vid_04da&pid_1003 KVS7065.YQN
Ven_MATSHITA&Prod_KV-S3065CW KVS7065.YQN
Ven_MATSHITA&Prod_KV-S3065CL KVS7065.YQN
vid_1402&pid_0100 BBH1200.YQN
Ven_BB+H&Prod_BBH_1200 BBH1200.YQN
vid_1402&pid_0101 BBH1400.YQN
Ven_BB+H&Prod_BBH_1400 BBH1400.YQN
vid_1402&pid_0102 BBH1400U.YQN
vid_1402&pid_0200 BBH3200.YQN
Ven_BB+H&Prod_BBH_3200 BBH3200.YQN
vid_1402&pid_0201 BBH3200.YQN
vid_1402&pid_0202 BBH3200.YQN
)";

// Order matters as well as content, because RmtLookUpDriver returns the first row that matches.
TEST(DriverTable, HoldsTheSixtyRowsInOrder) {
  std::istringstream lines(kExpectedTable);
  std::vector<std::pair<std::string, std::string>> expected;
  // Extraction splits at white space, which is why an id holding a space has to be written with a
  // placeholder. The loop ends when no further pair can be read.
  for (std::string id, file; lines >> id >> file;) {
    // '@' stands for the space of the two ids that hold one.
    for (char& c : id)
      if (c == '@') c = ' ';
    expected.emplace_back(id, file);
  }
  // Both sizes are asserted, not just expected, since the loop below indexes both tables up to 59
  // and must not run past a shorter one.
  ASSERT_EQ(expected.size(), 60u);
  ASSERT_EQ(g_RmtDriverTableSize, 60u);
  for (size_t i = 0; i < 60; ++i) {
    // A std::string on one side makes this compare the characters and not the pointers. It is
    // case-sensitive, so the table's own spelling is checked too, although lookups ignore case.
    EXPECT_EQ(g_RmtDriverTable[i].hardwareId, expected[i].first) << i;
    EXPECT_EQ(g_RmtDriverTable[i].driverFile, expected[i].second) << i;
  }
}

// The whole id has to match: "VID_04A9&PID_1601&MI_00" finds nothing although its first part is a
// row, and neither does the bare "VID_04A9". A null file in a case means that no row is expected.
TEST(DriverTable, LooksIdsUpWithoutRegardToCaseFirstRowFirst) {
  struct Case {
    const char* id;
    const char* file;
  } const cases[] = {
      {"VID_04A9&PID_1601", "DR2080C.YQN"},
      {"vid_04a9&pid_1601", "DR2080C.YQN"},
      {"Vid_04A9&Pid_1601", "DR2080C.YQN"},
      {"ven_canon&prod_dr-2080c", "DR2080C.YQN"},
      {"Ven_ARTIX&Prod_ARTIXSCAN DI20100", "MIIQORB.YQN"},
      {"VID_1402&PID_0202", "BBH3200.YQN"},
      {"VID_04A9&PID_1601&MI_00", nullptr},
      {"VID_04A9", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const char* file = RmtLookUpDriver(c.id);
    if (c.file)
      EXPECT_STREQ(file, c.file) << c.id;
    else
      EXPECT_EQ(file, nullptr) << c.id;
  }
}

// The usb flag picks the function under test. "USB\VID_04A9&PID_1601" has a single backslash, so
// first and last coincide and the id stays empty. The last two paths give nothing on the SCSI
// side: one lacks "&Ven", the other starts with neither "SCSI" nor "SBP2".
TEST(HardwareIds, ComeFromTheInstancePaths) {
  struct Case {
    bool usb;
    const char* path;
    const char* id;
  } const cases[] = {
      {true, "USB\\VID_04A9&PID_1601\\5&2A1B3C&0&1", "VID_04A9&PID_1601"},
      {true, "USB\\VID_04A9&PID_1601&MI_00\\6&1&0000", "VID_04A9&PID_1601&MI_00"},
      {true, "USB\\VID_04A9&PID_1601", ""},
      {true, "USB", ""},
      {false, "SCSI\\Scanner&Ven_CANON&Prod_DR-2080C&Rev_1.00\\4&1&0&0", "Ven_CANON&Prod_DR-2080C"},
      {false, "SCSI\\Scanner&Ven_CANON&Prod_DR-2080C", "Ven_CANON&Prod_DR-2080C"},
      {false, "scsi\\Scanner&Ven_CANON&Prod_DR-3080C&Rev_2", "Ven_CANON&Prod_DR-3080C"},
      {false, "SBP2\\CANON&DR-2080C&LUN0\\1&2", "CANON&DR-2080C"},
      {false, "SBP2\\CANON&DR-2080C", "CANON&DR-2080C"},
      {false, "SCSI\\Scanner&Prod_DR-2080C&Rev_1\\4&1", ""},
      {false, "USB\\VID_04A9&PID_1601\\5&1", ""},
  };
  for (const Case& c : cases) {
    // Needs no initial value: both functions write a terminating zero at the start before they
    // look at the path, so the cases without an id compare as "".
    char id[1024];
    (c.usb ? RmtUsbHardwareId : RmtScsiHardwareId)(c.path, id, sizeof id);
    EXPECT_STREQ(id, c.id) << c.path;
  }
}

TEST_F(Scanners, AComputerWithoutScannersHasNone) { EXPECT_TRUE(Enumerated().empty()); }

// The service's paths are visited from index 2 down to 0 and each find goes to the head, so the
// device of index 0 ends up first in the expected list.
TEST_F(Scanners, UsbScannersAreFoundThroughTheStillImageClass) {
  Service(kUsbService, {"USB\\VID_04A9&PID_1601\\5&1", "USB\\VID_1111&PID_2222\\7&2",
                        "USB\\VID_04A9&PID_1601&MI_00\\6&3"});
  // The table gives the driver of a device whose data names none (matching
  // ids compare without regard to case).
  ImageDevice("0000", "usb\\vid_04a9&pid_1601", "Canon DR-2080C", nullptr);
  // A driver named in the device data; two subkeys of one device give two.
  ImageDevice("0001", "USB\\VID_1111&PID_2222", "Own scanner", "OWN.YQN");
  // Both subkeys belong to the instance path at index 1. They are put at the head as the class is
  // walked, so the one met later, 0003, is listed before 0001.
  ImageDevice("0003", "USB\\VID_1111&PID_2222", "Own scanner, second", "OWN2.YQN");
  // One interface of a composite device: no table entry, no driver named.
  ImageDevice("0002", "USB\\VID_04A9&PID_1601&MI_00", "Composite", nullptr);
  // Without device data, or without a friendly name: skipped.
  ImageDevice("0004", "USB\\VID_1111&PID_2222", "No data", "X.YQN", false);
  // The fixture writes no "FriendlyName" for an empty text, while the device data and its driver
  // are present, so the missing name alone causes the skip.
  ImageDevice("0005", "USB\\VID_1111&PID_2222", "", "Y.YQN");
  EXPECT_EQ(Enumerated(), std::vector<Scanner>({{"Canon DR-2080C", "DR2080C.YQN"},
                                                {"Own scanner, second", "OWN2.YQN"},
                                                {"Own scanner", "OWN.YQN"}}));
}

TEST_F(Scanners, ScsiScannersAreFoundThroughTheirInstanceKeys) {
  // Each device's "Driver" value is this class plus a numbered subkey; AddScsiDevice appends it to
  // the Class path to find the friendly name.
  const std::string scsiClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  Service(kScsiService, {"SCSI\\Scanner&Ven_CANON&Prod_DR-2080C&Rev_1.00\\4&1", "SBP2\\CANON&DR-2080C&LUN0\\1",
                         "SCSI\\Scanner&Prod_NoVendor\\1", "SCSI\\Scanner&Ven_CANON&Prod_DR-2080C"});
  ScsiDevice("SCSI\\Scanner&Ven_CANON&Prod_DR-2080C&Rev_1.00\\4&1", scsiClass + "\\0000", "SCSI DR-2080C", nullptr);
  // The id cut from this path, "CANON&DR-2080C", has no row in the table, so the device is listed
  // only because its data names a driver.
  ScsiDevice("SBP2\\CANON&DR-2080C&LUN0\\1", scsiClass + "\\0001", "FireWire scanner", "SBP.YQN");
  // Without "&Ven" the hardware id is empty and the table is not consulted. No driver is named
  // either, so the device is dropped despite its friendly name.
  ScsiDevice("SCSI\\Scanner&Prod_NoVendor\\1", scsiClass + "\\0002", "No vendor", nullptr);
  // With no "&Rev" to stop at, the id runs to the end of the path and still equals the table's
  // "Ven_CANON&Prod_DR-2080C".
  ScsiDevice("SCSI\\Scanner&Ven_CANON&Prod_DR-2080C", scsiClass + "\\0003", "Without a revision", nullptr);
  EXPECT_EQ(Enumerated(), std::vector<Scanner>({{"SCSI DR-2080C", "DR2080C.YQN"},
                                                {"FireWire scanner", "SBP.YQN"},
                                                {"Without a revision", "DR2080C.YQN"}}));
}

// Head insertion reverses the order of visits: usb 1, usb 0, scsi 1, scsi 0 are added in turn,
// which reads back as scsi 0, scsi 1, usb 0, usb 1.
TEST_F(Scanners, ScsiDevicesComeBeforeUsbDevicesEachInRisingOrder) {
  Service(kUsbService, {"USB\\VID_04A9&PID_1602\\1", "USB\\VID_04A9&PID_1607\\2"});
  ImageDevice("0000", "USB\\VID_04A9&PID_1602", "usb 0", nullptr);
  ImageDevice("0001", "USB\\VID_04A9&PID_1607", "usb 1", nullptr);
  const std::string scsiClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  Service(kScsiService, {"SCSI\\S&Ven_CANON&Prod_MS300&Rev_1\\1", "SCSI\\S&Ven_CANON&Prod_MS800&Rev_1\\2"});
  ScsiDevice("SCSI\\S&Ven_CANON&Prod_MS300&Rev_1\\1", scsiClass + "\\0000", "scsi 0", nullptr);
  ScsiDevice("SCSI\\S&Ven_CANON&Prod_MS800&Rev_1\\2", scsiClass + "\\0001", "scsi 1", nullptr);
  EXPECT_EQ(Enumerated(), std::vector<Scanner>({{"scsi 0", "MS300.YQN"},
                                                {"scsi 1", "MS800.YQN"},
                                                {"usb 0", "CR180.YQN"},
                                                {"usb 1", "DR9080C.YQN"}}));
}

TEST_F(Scanners, ValuesTooLongAreMissingAndTextsAreCutTo255) {
  // An instance path longer than 1024 bytes counts as missing.
  const std::string tooLong = "SCSI\\S&Ven_CANON&Prod_MS300&Rev_1\\" + std::string(1000, 'x');
  const std::string scsiClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  Service(kScsiService, {tooLong, "SCSI\\S&Ven_CANON&Prod_MS800&Rev_1\\2"});
  // The path has 34 + 1000 characters, which with the terminating zero exceeds the 1024-byte
  // buffer. The device is otherwise complete and its id has a table row, so only the length keeps
  // it out.
  ScsiDevice(tooLong, scsiClass + "\\0000", "never listed", nullptr);
  const std::string longName(300, 'n');
  // The 300 characters fit the registry buffer, so the name is read whole; CopyCut then shortens
  // it to 255 to leave room for the zero in the node's field.
  ScsiDevice("SCSI\\S&Ven_CANON&Prod_MS800&Rev_1\\2", scsiClass + "\\0001", longName, nullptr);
  EXPECT_EQ(Enumerated(), std::vector<Scanner>({{std::string(255, 'n'), "MS800.YQN"}}));
}

TEST_F(Scanners, AServiceKeyWithoutANumberCountIsPassedOver) {
  // "Count" is stored as text here. Key::Number accepts REG_DWORD alone, so the key's devices are
  // not visited at all.
  SetText(kUsbService, "Count", "1");
  SetText(kUsbService, "0", "USB\\VID_04A9&PID_1602\\1");
  ImageDevice("0000", "USB\\VID_04A9&PID_1602", "usb 0", nullptr);
  EXPECT_TRUE(Enumerated().empty());
  // Only the type of "Count" changes, which shows that the rest of the setup was good and the text
  // value alone had hidden the device.
  SetNumber(kUsbService, "Count", 1);
  EXPECT_EQ(Enumerated().size(), 1u);
}

}  // namespace
