// The still-image stand-in: its devices and settings, the escape calls of a
// scanner's still-image driver, and the device lock.
#include "stillimage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/memory.h"
#include "win32/utf.h"

namespace sti {

namespace {

using loopback::Hex;
using loopback::ParseHex;
using loopback::ParseNumber;
using loopback::SplitAssignment;
using loopback::SplitWords;

// The simulated scanner's entry: the internal name of a scanner's
// still-image device, with its instance number at the end.
constexpr const char* kScannerName = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

std::string DirectionText(uint32_t direction) { return std::to_string(direction); }

// The product word of the inquiry data and the description both come from the model, so "T6280"
// gives "VARNU T6280 Scanner". Rules start empty and the sense length starts at 18, as in a new
// Device.
Device ScannerEntry(const std::string& model) {
  Device device;
  device.internalName = kScannerName;
  device.description = "VARNU " + model + " Scanner";
  device.port = "\\\\.\\Usbscan0";
  device.escape2 = 0;
  device.target.inquiry = loopback::Target::StandardInquiry(6, "VARNU", model, "1.00");
  return device;
}

// The capacity counts UTF-16 units with the terminator and must be at least 1. With 128, a name of
// 200 units is cut to 127 and the zero goes to index 127.
void CopyName(const std::string& name, WCHAR* to, size_t capacity) {
  std::u16string wide = win32::toUtf16(name);
  if (wide.size() >= capacity) wide.resize(capacity - 1);
  std::copy(wide.begin(), wide.end(), to);
  to[wide.size()] = 0;
}

}  // namespace

// The one instance that the exports, the StillImage objects and the Device objects share, built at
// the first call.
Library& TheLibrary() {
  static Library library;
  return library;
}

Library::Library() { Reset(); }

// The constructor runs this too, so it defines the starting state. The scanner's entry itself
// stays in m_Scanner, but an empty model hides it from Find and Devices.
void Library::Reset() {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  m_Devices.clear();
  m_ScannerModel.clear();
  m_bCreateFails = false;
  m_bListFails = false;
  m_bMissing = false;
  m_Launch.clear();
  m_Log.clear();
  // The descriptors are plain integers, so clearing the list would leave them open and their locks
  // in force. Each is closed first.
  for (auto& [name, fd] : m_Held) ::close(fd);
  m_Held.clear();
}

// Each line goes through Apply on top of the current state, as a line of the test interface does.
// VyxStiControl therefore calls Reset before it loads the file again.
bool Library::Load(const std::string& path, std::string* error) {
  return loopback::LoadFile(path, [this](const std::string& line, std::string* why) { return Apply(line, why); }, error);
}

// Keys that concern the whole library are handled first, then those whose first word names a
// device. The code reads words[0] unchecked and so relies on ParseLine to give at least one word
// with a key.
bool Library::Apply(const std::string& line, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string key;
  std::vector<std::string> words;
  if (!loopback::ParseLine(line, &key, &words, error)) return false;
  // A line without a key, such as a comment in the settings file, is accepted and changes nothing.
  if (key.empty()) return true;

  std::lock_guard<std::recursive_mutex> held(m_Lock);
  // Sets a flag from one of two words and leaves it as it was for another word: "createdevice =
  // maybe" is refused with "createdevice is fail or ok".
  auto choice = [&](const char* yes, const char* no, bool* flag) {
    if (words[0] != yes && words[0] != no) return fail(key + " is " + yes + " or " + no);
    *flag = words[0] == yes;
    return true;
  };
  if (key == "createdevice") return choice("fail", "ok", &m_bCreateFails);
  if (key == "devicelist") return choice("fail", "ok", &m_bListFails);
  // DllMain reads this flag once the settings file is loaded, so it decides whether the library
  // attaches. The interface calls don't look at it.
  if (key == "library") return choice("missing", "present", &m_bMissing);
  if (key == "launch") {
    // "none" is stored as an empty text, which GetLaunchInformation takes as no launch.
    m_Launch = words[0] == "none" ? "" : words[0];
    return true;
  }
  if (key == "scanner") {
    // An empty model means off and "on" means T6100. Another word is itself the model, so "scanner
    // = T6280" switches the entry on under that name.
    m_ScannerModel = words[0] == "off" ? "" : words[0] == "on" ? "T6100" : words[0];
    // The entry is built anew, so data, sense bytes and faults set earlier on the scanner are
    // dropped even when the model stays the same.
    if (!m_ScannerModel.empty()) m_Scanner = ScannerEntry(m_ScannerModel);
    return true;
  }
  // This empties the configured devices only. The scanner's entry has its own switch, "scanner =
  // off".
  if (key == "devices") {
    if (words[0] != "none") return fail("devices takes none");
    m_Devices.clear();
    return true;
  }

  // The key is checked before the name is looked up, so "colour = red" is refused for its key and
  // not with "no device red".
  static const char* const kDeviceKeys[] = {"device", "remove", "inquiry", "data", "sense", "fault"};
  if (std::find(std::begin(kDeviceKeys), std::end(kDeviceKeys), key) == std::end(kDeviceKeys))
    return fail("unknown key " + key);
  const std::string& name = words[0];
  // Removing a name that isn't listed still succeeds. The scanner's entry isn't in m_Devices and
  // stays.
  if (key == "remove") {
    m_Devices.erase(std::remove_if(m_Devices.begin(), m_Devices.end(),
                                   [&](const Device& d) { return d.internalName == name; }),
                    m_Devices.end());
    return true;
  }
  // The pointer leads into m_Devices or to m_Scanner and holds only while m_Lock is held and the
  // list doesn't change.
  Device* device = Find(name);
  if (key == "device") {
    // A new device joins the list before its fields are checked, so a line refused further down
    // still leaves the device behind. An existing one is updated in place and keeps the fields the
    // line doesn't name.
    if (!device) {
      m_Devices.push_back(Device{});
      device = &m_Devices.back();
      device->internalName = name;
    }
    // SetInquiry takes the inquiry fields from word 1 on and leaves in others the positions of the
    // words the loop below must handle.
    std::vector<size_t> others;
    std::string why;
    if (!device->target.SetInquiry(words, 1, &others, &why)) return fail(why);
    for (size_t i : others) {
      std::string field, text;
      SplitAssignment(words[i], &field, &text);
      uint32_t n;
      // An escape2 value that isn't a number ends in the same refusal as an unknown field. Fields
      // before it on the line have been stored by then.
      if (field == "description")
        device->description = text;
      else if (field == "port")
        device->port = text;
      else if (field == "escape2" && ParseNumber(text, 0xFFFFFFFF, &n))
        device->escape2 = n;
      else
        return fail("device takes description=, port=, escape2=, type=, vendor=, product= and revision=: " + words[i]);
    }
    return true;
  }
  if (!device) return fail("no device " + name);
  if (key == "fault") {
    if (words.size() < 3) return fail("fault = <device> <opcode|any> status <word> | shortreply [times N]");
    Rule rule;
    uint32_t n;
    // "any" keeps the opcode at -1. A parsed opcode lies between 0 and 0xFF, so it can't be
    // mistaken for that.
    if (words[1] != "any") {
      if (!ParseNumber(words[1], 0xFF, &n)) return fail("fault opcode: " + words[1]);
      rule.opcode = static_cast<int>(n);
    }
    // The index where "times" may stand: 3 after shortreply, 4 after status and its word. In
    // "F\0001 0x12 status 2 times 1" it is 4, and the six words match next + 2.
    size_t next = 3;
    if (words[2] == "status") {
      if (words.size() < 4 || !ParseNumber(words[3], 0xFFFFFFFF, &rule.value)) return fail("status needs its word");
      rule.kind = Rule::Status;
      next = 4;
    } else if (words[2] == "shortreply") {
      rule.kind = Rule::ShortReply;
    } else {
      return fail("fault kinds: status shortreply");
    }
    if (words.size() > next) {
      // The word count is tested before the number is read, which keeps the index in range. Zero
      // is refused because Rule uses it for "every time".
      if (words[next] != "times" || words.size() != next + 2 || !ParseNumber(words[next + 1], 0xFFFFFFFF, &n) ||
          n == 0)
        return fail("expected times <n> after the fault");
      rule.times = n;
    }
    // Run takes the first rule that fits, so rules act in the order they were set and a new one
    // waits behind older matches.
    device->rules.push_back(rule);
    return true;
  }
  // The bytes are parsed into a local list first, so a refused line leaves the device's old bytes
  // in place. An accepted one replaces them whole.
  std::vector<uint8_t> bytes;
  if (!ParseHex(words, 1, &bytes)) return fail(key + " takes hexadecimal bytes");
  loopback::Target& target = device->target;
  (key == "inquiry" ? target.inquiry : key == "data" ? target.data : target.sense) = bytes;
  return true;
}

// False tells VyxStiControl to try the line as a setting, and the answer is then untouched.
// "release a b" has too many words for the command and goes that way.
bool Library::Command(const std::string& line, std::string* answer) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  const size_t blank = line.find(' ');
  const std::string word = line.substr(0, blank);
  std::vector<std::string> rest;
  if (blank != std::string::npos && !SplitWords(line.substr(blank + 1), &rest)) return false;
  // Reading the log also empties it, so each answer covers only the calls since the one before.
  if (word == "log" && rest.empty()) {
    answer->clear();
    for (const std::string& entry : m_Log) *answer += entry + "\n";
    m_Log.clear();
    return true;
  }
  if (word == "hold" && rest.size() == 1) {
    // The lock belongs to this newly opened descriptor, so it competes with Device objects of the
    // same process just as one from another process would. The name need not be a configured
    // device.
    const int fd = ::open(LockPath(rest[0]).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || !TryLock(fd)) {
      if (fd >= 0) ::close(fd);
      *answer = "held by another";
      return true;
    }
    // The descriptor must stay open, since closing it gives up the lock. "release" or Reset closes
    // it. A second hold of the same name is refused, so a name appears here once at most.
    m_Held.emplace_back(rest[0], fd);
    *answer = "ok";
    return true;
  }
  if (word == "release" && rest.size() == 1) {
    auto it = std::find_if(m_Held.begin(), m_Held.end(), [&](const auto& h) { return h.first == rest[0]; });
    if (it == m_Held.end()) {
      *answer = "not held";
      return true;
    }
    ::close(it->second);
    // Erasing the pair doesn't close its descriptor, so the close has to come first, while the
    // iterator is still valid.
    m_Held.erase(it);
    *answer = "ok";
    return true;
  }
  if (word == "get" && rest.size() == 2 && rest[0] == "data") {
    const Device* device = Find(rest[1]);
    *answer = device ? Hex(device->target.data.data(), device->target.data.size()) : "no device " + rest[1];
    return true;
  }
  return false;
}

// Configured devices come before the scanner's entry, so one with the scanner's internal name
// hides it here. The function takes no lock itself: callers hold m_Lock while they use the
// pointer.
Device* Library::Find(const std::string& name) {
  for (Device& device : m_Devices)
    if (device.internalName == name) return &device;
  if (!m_ScannerModel.empty() && m_Scanner.internalName == name) return &m_Scanner;
  return nullptr;
}

// Returns copies with the scanner last, which fixes its place in the device list. The caller must
// hold m_Lock.
std::vector<Device> Library::Devices() {
  std::vector<Device> all = m_Devices;
  if (!m_ScannerModel.empty()) all.push_back(m_Scanner);
  return all;
}

// Device objects call this without the lock and the methods here call it while holding it, which
// is why the mutex is recursive.
void Library::Log(const std::string& line) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  m_Log.push_back(line);
}

// Both results are cleared before a failure can be reported, so a failed call leaves a count of 0
// and a null pointer. On success the caller owns the one block and frees it with LocalFree.
HRESULT Library::GetDeviceList(DWORD* count, void** information) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  if (!count || !information) return E_POINTER;
  *count = 0;
  *information = nullptr;
  if (m_bListFails) {
    Log("devicelist -> failed");
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  const std::vector<Device> devices = Devices();
  Log("devicelist -> " + std::to_string(devices.size()));
  // The records, then each record's texts.
  std::vector<std::u16string> texts;
  // Each text adds its units and a terminator: "COM1" takes (4 + 1) * 2 = 10 bytes. The place
  // function must advance by the same amounts, or the texts would run past the block.
  size_t size = devices.size() * sizeof(STI_DEVICE_INFORMATIONW);
  for (const Device& device : devices) {
    for (const std::string* text : {&device.description, &device.port}) {
      texts.push_back(win32::toUtf16(*text));
      size += (texts.back().size() + 1) * sizeof(char16_t);
    }
  }
  // With no devices the size is 0. Asking for one byte still gives the caller a block to free.
  auto* block = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, std::max<size_t>(size, 1)));
  if (!block) return E_OUTOFMEMORY;
  auto* records = reinterpret_cast<STI_DEVICE_INFORMATIONW*>(block);
  auto* next = reinterpret_cast<char16_t*>(block + devices.size() * sizeof(STI_DEVICE_INFORMATIONW));
  // Copies a text to the next free position, ends it with a zero and returns its start, which
  // becomes the record's pointer into the same block.
  auto place = [&next](const std::u16string& text) {
    char16_t* at = next;
    std::copy(text.begin(), text.end(), at);
    at[text.size()] = 0;
    next += text.size() + 1;
    return at;
  };
  for (size_t i = 0; i < devices.size(); ++i) {
    STI_DEVICE_INFORMATIONW& record = records[i];
    record.dwSize = sizeof record;
    record.DeviceType = 1;
    CopyName(devices[i].internalName, record.szDeviceInternalName, 128);
    // Texts were collected as description, then port, for each device, so device 2 finds its own
    // at 4 and 5.
    record.pszDeviceDescription = place(texts[2 * i]);
    record.pszPortName = place(texts[2 * i + 1]);
  }
  *count = static_cast<DWORD>(devices.size());
  *information = block;
  return S_OK;
}

// Each result pointer may be null and is then skipped. A name buffer must hold 128 units. The
// launch stays set after it is read, so later calls give it again.
HRESULT Library::GetLaunchInformation(WCHAR* deviceName, DWORD* eventCode, WCHAR* eventName) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  Log("launch -> " + (m_Launch.empty() ? std::string("none") : m_Launch));
  if (m_Launch.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (deviceName) CopyName(m_Launch, deviceName, 128);
  if (eventCode) *eventCode = 0;
  if (eventName) CopyName("ScanButton", eventName, 128);
  return S_OK;
}

// Only decides and logs the outcome. StillImage makes the object when this succeeds. "createdevice
// = fail" wins over a known name.
HRESULT Library::CreateDevice(const std::string& name, DWORD mode) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  const bool known = Find(name) != nullptr;
  const HRESULT result = m_bCreateFails ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                         : known        ? S_OK
                                        : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  Log("create " + name + " mode=" + std::to_string(mode) + " -> " + (SUCCEEDED(result) ? "ok" : "failed"));
  return result;
}

// The device is looked up by name at each call because a Device object keeps no pointer to it. An
// object whose device was removed gets ERROR_FILE_NOT_FOUND.
HRESULT Library::Escape(const std::string& name, DWORD code, void* input, DWORD inputSize, void* output,
                        DWORD outputSize, DWORD* actual) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  if (actual) *actual = 0;
  Device* device = Find(name);
  if (!device) {
    Log("escape " + std::to_string(code) + " " + name + " -> no device");
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (code == STI_ESCAPE_FIXED_LENGTH) {
    Log("escape 2 " + name + " -> " + std::to_string(device->escape2));
    // The answer goes to the output when there is one, else into the input.
    if (output && outputSize >= 4) {
      // The actual count covers bytes in the output only and stays 0 when the answer goes into the
      // input.
      std::memcpy(output, &device->escape2, 4);
      if (actual) *actual = 4;
    } else if (input && inputSize >= 4) {
      std::memcpy(input, &device->escape2, 4);
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  if (code != STI_ESCAPE_COMMAND || !input) {
    Log("escape " + std::to_string(code) + " " + name + " -> invalid");
    return E_INVALIDARG;
  }

  // A null output selects the record form, which returns its results through the record's own
  // pointers. With an output the request is packed.
  if (!output) {
    // The record with pointers.
    if (inputSize != sizeof(StiCommandRecord)) {
      Log("escape 1 " + name + " record of " + std::to_string(inputSize) + " bytes -> invalid");
      return E_INVALIDARG;
    }
    auto& record = *static_cast<StiCommandRecord*>(input);
    // The length is capped at the command array, so neither the log nor Run reads past it. The
    // log's len= still shows the length as given.
    const uint16_t length = std::min<uint16_t>(record.commandLength, sizeof record.command);
    if (record.direction == STI_DIRECTION_SPECIAL) {
      // The first two command bytes are the sense length, low byte first: 4 and 0 give 4. No
      // command runs, so no fault rule is used up.
      device->senseLength = static_cast<uint32_t>(record.command[0] | record.command[1] << 8);
      Log("escape 1 " + name + " record special sense=" + std::to_string(device->senseLength));
      if (record.status) record.status->status = 1;
      return S_OK;
    }
    // The status pointer is optional. Run writes to this local block when it is null.
    StiStatusBlock ignored{};
    StiStatusBlock* status = record.status ? record.status : &ignored;
    const bool replied = Run(*device, record.direction, record.command, length,
                             static_cast<uint8_t*>(record.data), record.dataLength, status);
    Log("escape 1 " + name + " record dir=" + DirectionText(record.direction) +
        " cdb=" + Hex(record.command, length) + " len=" + std::to_string(record.commandLength) +
        " datalen=" + std::to_string(record.dataLength) + " timeout=" + std::to_string(record.timeout) +
        " -> " + (replied ? std::to_string(status->status) : "no reply"));
    // A missing reply is still S_OK. The caller can tell only from a status block that kept its
    // earlier contents.
    return S_OK;
  }

  // The packed form: its sizes must be those of its direction.
  StiPackedHeader header{};
  if (inputSize < sizeof header) {
    Log("escape 1 " + name + " packed request of " + std::to_string(inputSize) + " bytes -> invalid");
    return E_INVALIDARG;
  }
  std::memcpy(&header, input, sizeof header);
  // The sums are done in 64 bits. In 32 bits a data length of 0xFFFFFFF0 plus the 68-byte status
  // block would wrap to 52 and could match a small reply buffer.
  const uint64_t dataLength = header.dataLength;
  const bool in = header.direction == STI_DIRECTION_IN;
  // Reading 4096 bytes takes a 28-byte request and 4096 + 68 = 4164 bytes of reply. Sending 100
  // bytes takes 24 + 100 = 124 and a 72-byte reply. The special direction follows the sending
  // sizes.
  const uint64_t wantIn = in ? STI_PACKED_IN_REQUEST : dataLength + sizeof header;
  const uint64_t wantOut = in ? dataLength + sizeof(StiStatusBlock) : STI_PACKED_OUT_REPLY;
  const uint16_t length = std::min<uint16_t>(header.commandLength, sizeof header.command);
  const std::string what = "escape 1 " + name + " packed dir=" + DirectionText(header.direction) +
                           " cdb=" + Hex(header.command, length) + " len=" + std::to_string(header.commandLength) +
                           " datalen=" + std::to_string(header.dataLength) +
                           " timeout=" + std::to_string(header.timeout) + " request=" + std::to_string(inputSize) +
                           " reply=" + std::to_string(outputSize);
  // The exact match is also the bounds check for what follows: the status block and the data are
  // then known to fit their buffers.
  if (inputSize != wantIn || outputSize != wantOut) {
    Log(what + " -> invalid");
    return E_INVALIDARG;
  }
  auto* reply = static_cast<uint8_t*>(output);
  StiStatusBlock status{};
  if (header.direction == STI_DIRECTION_SPECIAL) {
    device->senseLength = static_cast<uint32_t>(header.command[0] | header.command[1] << 8);
    Log("escape 1 " + name + " packed special sense=" + std::to_string(device->senseLength));
    status.status = 1;
    std::memcpy(reply, &status, sizeof status);
    if (actual) *actual = outputSize;
    return S_OK;
  }
  // Incoming data goes straight into the reply behind the status block. In the other directions it
  // is taken from the request behind the header.
  uint8_t* data = in ? reply + sizeof status : static_cast<uint8_t*>(input) + sizeof header;
  const bool replied = Run(*device, header.direction, header.command, length, data, header.dataLength, &status);
  // Run leaves the block zeroed when it cuts the reply short, so status 0 is copied here. Only the
  // actual count, one less than the reply size, shows the cut.
  std::memcpy(reply, &status, sizeof status);
  if (actual) *actual = replied ? outputSize : outputSize - 1;
  Log(what + " -> " + (replied ? std::to_string(status.status) : "short reply"));
  return S_OK;
}

bool Library::Run(Device& device, uint32_t direction, const uint8_t* command, uint16_t commandLength,
                  uint8_t* data, uint32_t dataLength, StiStatusBlock* status) {
  // The first fitting rule wins. An empty command has no opcode to compare, so only an "any" rule
  // can fit it.
  auto rule = std::find_if(device.rules.begin(), device.rules.end(), [&](const Rule& r) {
    return r.opcode < 0 || (commandLength > 0 && r.opcode == command[0]);
  });
  Rule applied;
  const bool scripted = rule != device.rules.end();
  if (scripted) {
    // The rule is copied before it may be erased, since erasing ends the iterator. With times 2
    // the count goes to 1, then to 0 and the rule is gone after its second use. Times 0 is never
    // counted down.
    applied = *rule;
    if (rule->times && --rule->times == 0) device.rules.erase(rule);
  }
  if (scripted && applied.kind == Rule::ShortReply) return false;
  // A rule with status 1 lets the command run normally but is used up all the same. "status 1
  // times 1" before "status 2" lets one command pass and fails the next.
  if (scripted && applied.kind == Rule::Status && applied.value != 1) {
    // A failed command: its sense bytes in the status block.
    status->status = applied.value;
    const std::vector<uint8_t>& sense = device.target.Sense();
    // The smallest of three limits counts: 18 sense bytes with a sense length of 4 copy 4. The
    // block is zeroed first, so no bytes of an earlier failure remain behind them.
    const size_t count = std::min({sense.size(), sizeof status->sense, size_t{device.senseLength}});
    std::memset(status->sense, 0, sizeof status->sense);
    if (count) std::memcpy(status->sense, sense.data(), count);
    return true;
  }
  // DataIn and DataOut get the command without its length, so an empty one is answered with status
  // 2 before either is called.
  if (commandLength == 0) {
    status->status = 2;
    return true;
  }
  if (direction == STI_DIRECTION_IN && data) {
    const std::vector<uint8_t> bytes = device.target.DataIn(command);
    // At most dataLength bytes are written. When the device has fewer, the rest of the caller's
    // buffer keeps its contents and the status is still 1.
    const size_t count = std::min<size_t>(bytes.size(), dataLength);
    if (count) std::memcpy(data, bytes.data(), count);
  } else if (direction == STI_DIRECTION_OUT) {
    device.target.DataOut(command, data, dataLength);
  }
  status->status = 1;
  return true;
}

// Characters other than letters and digits become underscores, so the name can't add folders to
// the path: "D\0001" gives "vyxsti-D_0001.lock". The cast is needed because isalnum is undefined
// for negative values.
std::string LockPath(const std::string& name) {
  std::string file;
  for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return win32::tempFolder() + "/vyxsti-" + file + ".lock";
}

// Never waits: a lock held elsewhere gives false at once, and LockDevice does its own polling. The
// lock lasts as long as the descriptor stays open.
bool TryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace sti
