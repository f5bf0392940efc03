// The still-image stand-in as its callers see it: the instance export bound
// by name, the device list, device objects with their lock, the escape calls
// in both command forms, and the settings lines and file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sti/control.h"
#include "sti/sti.h"
#include "win32/folders.h"
#include "win32/memory.h"
#include "win32/utf.h"

namespace {

// Loads the library by name and takes its interface from the export, as a client does. Settings
// and log checks go through the control object.
class Sti : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(control.Loaded());
    module = LoadLibraryA("sti.dll");
    auto create = reinterpret_cast<StiCreateInstanceWProc>(GetProcAddress(module, "StiCreateInstanceW"));
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create(nullptr, STI_VERSION, &still, nullptr), S_OK);
    // A version other than STI_VERSION must be refused without handing out an object.
    EXPECT_EQ(create(nullptr, 1, &other, nullptr), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
    // Drops the lines the two create calls logged, so tests can compare the whole log with their
    // own calls.
    control.Log();
  }
  // The object's code lies in the library, so it is released before the library is freed. The null
  // check matters because gtest runs TearDown even after a failed assertion in SetUp.
  void TearDown() override {
    if (still) still->Release();
    FreeLibrary(module);
  }
  // A failed assertion here leaves only this helper. The test goes on, with the refused line in
  // its message.
  void Set(const std::string& line) { ASSERT_EQ(control.Send(line), "ok") << line; }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. The caller owns
  // the device and must release it.
  IStiDevice* Create(const char16_t* name) {
    IStiDevice* device = nullptr;
    EXPECT_EQ(still->CreateDevice(const_cast<LPWSTR>(name), STI_DEVICE_CREATE_BOTH, &device, nullptr), S_OK);
    return device;
  }

  sti::Control control;
  HMODULE module = nullptr;
  IStillImageW* still = nullptr;
  IStillImageW* other = nullptr;
};

// Also covers the order of the list, a changed scanner model and the cleared results of a failed
// call.
TEST_F(Sti, TheDeviceListIsOneBlockOfRecordsAndTexts) {
  DWORD count = 99;
  void* information = nullptr;
  ASSERT_EQ(still->GetDeviceList(0, 0, &count, &information), S_OK);
  EXPECT_EQ(count, 0u) << "no devices without settings";
  LocalFree(information);

  // Configured devices are expected in the order of their lines, with the scanner last although it
  // has no device line. The second one sets no port, so its text is empty and not null.
  Set("device = \\\\.\\Still\\0001 description=\"VARNU T6260 Scanner\" port=COM1");
  Set("device = \"{6BDD}\\0002\" description=Other");
  Set("scanner = on");
  ASSERT_EQ(still->GetDeviceList(0, 0, &count, &information), S_OK);
  ASSERT_EQ(count, 3u);
  auto* records = static_cast<STI_DEVICE_INFORMATIONW*>(information);
  struct Expect {
    const char* internal;
    const char* description;
    const char* port;
  } expected[] = {{"\\\\.\\Still\\0001", "VARNU T6260 Scanner", "COM1"},
                  {"{6BDD}\\0002", "Other", ""},
                  {"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", "VARNU T6100 Scanner", "\\\\.\\Usbscan0"}};
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_EQ(records[i].dwSize, sizeof(STI_DEVICE_INFORMATIONW));
    EXPECT_EQ(win32::toUtf8(win32::wideView(records[i].szDeviceInternalName)), expected[i].internal);
    EXPECT_EQ(win32::toUtf8(win32::wideView(records[i].pszDeviceDescription)), expected[i].description);
    EXPECT_EQ(win32::toUtf8(win32::wideView(records[i].pszPortName)), expected[i].port);
    // The texts lie in the block, after the records.
    EXPECT_GT(reinterpret_cast<uint8_t*>(records[i].pszPortName),
              static_cast<uint8_t*>(information) + 3 * sizeof(STI_DEVICE_INFORMATIONW) - 1);
  }
  // LocalFree returns null on success. The one call frees the records and their texts together.
  EXPECT_EQ(LocalFree(information), nullptr);

  // A new model replaces the scanner's entry and doesn't add a fourth, so it is still the record
  // at index 2.
  Set("scanner = T6280");
  ASSERT_EQ(still->GetDeviceList(0, 0, &count, &information), S_OK);
  EXPECT_EQ(win32::toUtf8(win32::wideView(static_cast<STI_DEVICE_INFORMATIONW*>(information)[2].pszDeviceDescription)),
            "VARNU T6280 Scanner");
  LocalFree(information);
  Set("devicelist = fail");
  // Starts with a pointer that isn't null, so the check below shows that the failing call cleared
  // it.
  information = &count;
  EXPECT_EQ(still->GetDeviceList(0, 0, &count, &information), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(information, nullptr);
  EXPECT_EQ(control.Log(), "devicelist -> 0\ndevicelist -> 3\ndevicelist -> 3\ndevicelist -> failed\n");
}

TEST_F(Sti, LaunchInformationNamesTheDeviceOnlyWhenSet) {
  WCHAR name[128] = {}, event[128] = {};
  // Starts at 7, so the 0 expected at the end must have been written by the successful call.
  DWORD code = 7;
  EXPECT_FALSE(SUCCEEDED(still->GetSTILaunchInformation(name, &code, event)));
  Set("launch = \\\\.\\Still\\0009");
  EXPECT_EQ(still->GetSTILaunchInformation(name, &code, event), S_OK);
  EXPECT_EQ(win32::toUtf8(win32::wideView(name)), "\\\\.\\Still\\0009");
  EXPECT_EQ(code, 0u);
}

TEST_F(Sti, DevicesAreCreatedByInternalName) {
  Set("device = A\\0001");
  IStiDevice* device = Create(u"A\\0001");
  ASSERT_NE(device, nullptr);
  // A pointer that isn't null, to show that a failed creation clears it.
  IStiDevice* missing = reinterpret_cast<IStiDevice*>(1);
  EXPECT_EQ(still->CreateDevice(const_cast<LPWSTR>(u"B"), 3, &missing, nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing, nullptr);
  // The device is still configured, so ERROR_ACCESS_DENIED shows that this setting comes before
  // the lookup by name.
  Set("createdevice = fail");
  EXPECT_EQ(still->CreateDevice(const_cast<LPWSTR>(u"A\\0001"), 3, &missing, nullptr),
            HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  // The object made earlier is still usable after "createdevice = fail", and its last release adds
  // the final log line.
  device->Release();
  EXPECT_EQ(control.Log(), "create A\\0001 mode=3 -> ok\ncreate B mode=3 -> failed\ncreate A\\0001 mode=3 -> failed\n"
                           "release A\\0001\n");
}

// Two objects of one device open the lock file separately, so they shut each other out within one
// process.
TEST_F(Sti, ALockHeldByAnotherObjectOrProcessIsRefused) {
  Set("device = D\\0001");
  IStiDevice* first = Create(u"D\\0001");
  IStiDevice* second = Create(u"D\\0001");
  EXPECT_EQ(first->LockDevice(100), S_OK);
  EXPECT_EQ(first->LockDevice(100), S_OK) << "its own lock";
  // The time-out is in milliseconds. The call tries about every 10 until 30 have passed, then
  // gives up.
  EXPECT_EQ(second->LockDevice(30), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(control.Send("hold D\\0001"), "held by another");
  EXPECT_EQ(first->UnLockDevice(), S_OK);
  EXPECT_EQ(second->LockDevice(30), S_OK);
  second->Release();  // releasing ends the lock
  EXPECT_EQ(control.Send("hold D\\0001"), "ok") << "as another process";
  // The control's lock shuts the object out from within the same process, because flock ties a
  // lock to the open file and not to the process.
  EXPECT_EQ(first->LockDevice(30), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(control.Send("release D\\0001"), "ok");
  EXPECT_EQ(first->LockDevice(30), S_OK);
  first->Release();
}

TEST_F(Sti, EscapeTwoAnswersInEitherPlace) {
  Set("device = E\\0001 escape2=1");
  IStiDevice* device = Create(u"E\\0001");
  uint32_t answer = 0;
  DWORD actual = 0;
  EXPECT_EQ(device->Escape(STI_ESCAPE_FIXED_LENGTH, nullptr, 0, &answer, 4, &actual), S_OK);
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(actual, 4u);
  // Without an output the same answer must replace this 0 in the input.
  uint32_t input = 0;
  EXPECT_EQ(device->Escape(STI_ESCAPE_FIXED_LENGTH, &input, 4, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(input, 1u) << "written into the input";
  // Code 9 is neither of the two known escapes, so it is refused although its buffer would do.
  EXPECT_EQ(device->Escape(9, &input, 4, nullptr, 0, nullptr), E_INVALIDARG);
  device->Release();
}

TEST_F(Sti, EscapeOneRunsTheRecordWithPointers) {
  Set("device = F\\0001 vendor=VARNU product=T6100");
  // Only bytes 2 and 12 are checked later: 05 and 24 tell whether the right sense bytes arrived at
  // the right places.
  Set("sense = F\\0001 70 00 05 00 00 00 00 0a 00 00 00 00 24 00 00 00 00 00");
  IStiDevice* device = Create(u"F\\0001");
  StiStatusBlock status{};
  uint8_t data[40];
  // The fill value marks bytes the call didn't write.
  std::memset(data, 0xEE, sizeof data);
  StiCommandRecord record{};
  record.direction = STI_DIRECTION_IN;
  // Byte 4 asks for 36 bytes while the buffer has 40, so the check of data[36] shows that the four
  // bytes behind the answer stay as they were.
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  std::memcpy(record.command, inquiry, 6);
  record.commandLength = 6;
  record.dataLength = 40;
  record.data = data;
  record.status = &status;
  EXPECT_EQ(device->Escape(STI_ESCAPE_COMMAND, &record, sizeof record, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(status.status, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 13), "VARNU   T6100");
  EXPECT_EQ(data[36], 0xEE);
  // The record must have its exact size. Eight bytes less is refused before the command runs.
  EXPECT_EQ(device->Escape(STI_ESCAPE_COMMAND, &record, sizeof record - 8, nullptr, 0, nullptr), E_INVALIDARG);

  // "times 1" spends the fault on the next command, so the different status set further down isn't
  // hidden by this rule.
  Set("fault = F\\0001 0x12 status 2 times 1");
  std::memset(data, 0xEE, sizeof data);
  device->Escape(STI_ESCAPE_COMMAND, &record, sizeof record, nullptr, 0, nullptr);
  EXPECT_EQ(status.status, 2u);
  EXPECT_EQ(status.sense[2], 5);
  EXPECT_EQ(status.sense[12], 0x24);
  EXPECT_EQ(data[0], 0xEE) << "no data moved";

  // Sets the sense length to 4 for the failures that follow. It is stored on the device and
  // outlasts this call.
  StiCommandRecord special{};
  special.direction = STI_DIRECTION_SPECIAL;
  special.command[0] = 4;
  special.commandLength = 2;
  special.status = &status;
  device->Escape(STI_ESCAPE_COMMAND, &special, sizeof special, nullptr, 0, nullptr);
  Set("fault = F\\0001 0x12 status 0x80 times 1");
  // Old bytes are set to 0xEE, so the 0 at index 4 proves that the rest of the sense area was
  // cleared and not just skipped.
  std::memset(status.sense, 0xEE, sizeof status.sense);
  device->Escape(STI_ESCAPE_COMMAND, &record, sizeof record, nullptr, 0, nullptr);
  EXPECT_EQ(status.status, 0x80u);
  EXPECT_EQ(status.sense[2], 5);
  EXPECT_EQ(status.sense[4], 0) << "four sense bytes after the special request";
  const std::string log = control.Log();
  EXPECT_NE(log.find("escape 1 F\\0001 record dir=1 cdb=12 00 00 00 24 00 len=6 datalen=40 timeout=0 -> 1\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("escape 1 F\\0001 record special sense=4\n"), std::string::npos) << log;
  device->Release();
}

TEST_F(Sti, EscapeOneRunsThePackedFormByteForByte) {
  Set("device = G\\0001");
  IStiDevice* device = Create(u"G\\0001");
  // SEND(6) of 100 bytes: the header and the data, 72 bytes back.
  std::vector<uint8_t> request(124, 0), reply(72, 0xEE);
  // The header takes 24 bytes, so 100 bytes of data make the request of 124.
  StiPackedHeader header{};
  header.direction = STI_DIRECTION_OUT;
  const uint8_t send[6] = {0x0A, 0, 0, 0, 100, 0};
  std::memcpy(header.command, send, 6);
  header.commandLength = 6;
  header.dataLength = 100;
  std::memcpy(request.data(), &header, sizeof header);
  // Each data byte equals its position, so a shift of even one byte shows when the data is read
  // back.
  for (int i = 0; i < 100; ++i) request[24 + i] = static_cast<uint8_t>(i);
  DWORD actual = 0;
  ASSERT_EQ(device->Escape(1, request.data(), 124, reply.data(), 72, &actual), S_OK);
  EXPECT_EQ(actual, 72u);
  EXPECT_EQ(reply[0], 1) << "status word first";
  // Five bytes in hexadecimal with blanks between them take 5 * 2 + 4 = 14 characters.
  EXPECT_EQ(control.Send("get data G\\0001").substr(0, 14), "00 01 02 03 04");

  // READ(6) of 4096 bytes: a 28-byte request, 4164 bytes back.
  header.direction = STI_DIRECTION_IN;
  // The length is in bytes 2 to 4, high byte first: 00 10 00 is 4096. The command length of 6 is
  // kept from the SEND.
  const uint8_t read[6] = {0x08, 0, 0x10, 0, 0, 0};
  std::memcpy(header.command, read, 6);
  header.dataLength = 4096;
  std::vector<uint8_t> in(28, 0), back(4164, 0xEE);
  std::memcpy(in.data(), &header, sizeof header);
  ASSERT_EQ(device->Escape(1, in.data(), 28, back.data(), 4164, &actual), S_OK);
  EXPECT_EQ(actual, 4164u);
  EXPECT_EQ(back[0], 1);
  // The status block takes 68 bytes, so index 68 + 99 is the last of the 100 bytes sent before.
  // The one after it keeps its fill value.
  EXPECT_EQ(back[68 + 99], 99) << "the data after the status block";
  EXPECT_EQ(back[68 + 100], 0xEE) << "only what the device had";

  // Sizes that do not belong to the direction are refused.
  EXPECT_EQ(device->Escape(1, in.data(), 28, back.data(), 4163, &actual), E_INVALIDARG);
  // One byte less than 24 + 100 is refused, as is a reply buffer one byte short.
  EXPECT_EQ(device->Escape(1, request.data(), 123, reply.data(), 72, &actual), E_INVALIDARG);
  // 20 bytes are fewer than the header itself, so this is refused before a direction or length can
  // be read.
  EXPECT_EQ(device->Escape(1, in.data(), 20, back.data(), 4164, &actual), E_INVALIDARG);

  // The call still returns S_OK. Only the actual count, 4164 - 1 = 4163, tells the caller that the
  // reply was cut.
  Set("fault = G\\0001 any shortreply times 1");
  ASSERT_EQ(device->Escape(1, in.data(), 28, back.data(), 4164, &actual), S_OK);
  EXPECT_EQ(actual, 4163u) << "one byte short";
  const std::string log = control.Log();
  EXPECT_NE(log.find("escape 1 G\\0001 packed dir=2 cdb=0a 00 00 00 64 00 len=6 datalen=100 timeout=0 request=124 "
                     "reply=72 -> 1\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("request=28 reply=4164 -> short reply\n"), std::string::npos) << log;
  device->Release();
}

// The order of the cases matters. "data = X 00" needs X to be unknown, while the third line
// creates X although it is refused, so the later lines get as far as their own errors.
TEST_F(Sti, BadSettingsLinesAreRefusedWithTheirReason) {
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"device", "expected \"key = value\": device"},
      {"data = X 00", "no device X"},
      {"device = X colour=red", "device takes description=, port=, escape2=, type=, vendor=, product= and revision=: "
                                "colour=red"},
      {"createdevice = maybe", "createdevice is fail or ok"},
      {"fault = X any melt", "fault kinds: status shortreply"},
      {"fault = X any status", "status needs its word"},
      {"fault = X 0x12 status 2 twice", "expected times <n> after the fault"},
      {"inquiry = X 1", "inquiry takes hexadecimal bytes"},
      {"colour = red", "unknown key colour"},
  };
  for (const Case& c : cases) EXPECT_EQ(control.Send(c.line), c.reason) << c.line;
}

// Doesn't use the fixture, because the settings file has to exist before the library is loaded.
TEST(StiSettingsFile, IsReadAtLoad) {
  char folder[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(folder, sizeof folder), 0u);
  const std::filesystem::path file = std::filesystem::path(folder) / "sti.cfg";
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the library reads it.
  std::ofstream(file) << "# one device\ndevice = \"{X}\\0007\" description=\"VARNU T6100 Scanner\"\n";
  HMODULE module = LoadLibraryA("STI.DLL");
  ASSERT_NE(module, nullptr);
  auto create = reinterpret_cast<StiCreateInstanceWProc>(GetProcAddress(module, "StiCreateInstanceW"));
  IStillImageW* still = nullptr;
  ASSERT_EQ(create(nullptr, STI_VERSION, &still, nullptr), S_OK);
  DWORD count = 0;
  void* information = nullptr;
  ASSERT_EQ(still->GetDeviceList(0, 0, &count, &information), S_OK);
  EXPECT_EQ(count, 1u);
  LocalFree(information);
  still->Release();
  // The file is read at process attach, so the library must be let go before the next load can see
  // the new contents.
  FreeLibrary(module);

  // Opening the stream replaces the old contents, so the device line is gone and the file holds
  // this setting alone.
  std::ofstream(file) << "library = missing\n";
  EXPECT_EQ(LoadLibraryA("STI.DLL"), nullptr) << "as when STI is not installed";
  // A file left behind would make later loads of the library fail, those of the other tests too.
  std::filesystem::remove(file);
}

}  // namespace
