// The loopback bus: the settings lines and the requests of the entry points.
#include "bus.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "win32/sync.h"

namespace aspi {

namespace {

using loopback::Hex;
using loopback::ParseHex;
using loopback::ParseNumber;
using loopback::SplitAssignment;

// Always writes the LUN, so adapter 0, target 3, LUN 0 gives "0-3:0", a form ParseAddress reads
// back.
std::string Address(uint8_t adapter, uint8_t target, uint8_t lun) {
  return std::to_string(adapter) + "-" + std::to_string(target) + ":" + std::to_string(lun);
}

// The release store makes the status the last thing published: a caller polling SRB_Status with an
// acquire load also sees the data, sense bytes and other status fields written before it. Write
// those fields first.
void SetStatus(SRB_ExecSCSICmd& request, uint8_t status) {
  std::atomic_ref<uint8_t>(request.SRB_Status).store(status, std::memory_order_release);
}

}  // namespace

// Accepts adapters 0 to 7, targets 0 to 15 and LUNs 0 to 7; a missing LUN means 0, so "0-3" gives
// 0, 3, 0. The outputs are written only after every part has parsed, so they keep their values on
// failure.
bool ParseAddress(const std::string& text, uint8_t* adapter, uint8_t* target, uint8_t* lun) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  const size_t colon = text.find(':', dash);
  uint32_t a, t, l = 0;
  if (!ParseNumber(text.substr(0, dash), 7, &a)) return false;
  // In "1-12:3" the dash is at 1 and the colon at 4, so the target is the 4 - 1 - 1 = 2 characters
  // "12". Without a colon the rest of the text is the target.
  if (!ParseNumber(text.substr(dash + 1, colon == std::string::npos ? std::string::npos : colon - dash - 1), 15, &t))
    return false;
  if (colon != std::string::npos && !ParseNumber(text.substr(colon + 1), 7, &l)) return false;
  *adapter = static_cast<uint8_t>(a);
  *target = static_cast<uint8_t>(t);
  *lun = static_cast<uint8_t>(l);
  return true;
}

Bus::Bus() { Reset(); }

// m_Buffers is left alone: blocks already granted stay valid for their callers and can still be
// returned through FreeBuffer after a reset.
void Bus::Reset() {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  m_Adapters.assign(1, Adapter{});
  m_Adapters[0].defined = true;
  m_SupportStatus = SS_COMP;
  m_VersionMajor = 4;
  m_VersionMinor = 60;
  m_bLibraryMissing = false;
  m_dwBufferLimit = 0x80000;
  m_Log.clear();
  // A pending request belongs to its caller, who may be gone: it is
  // forgotten without being written.
  m_Pending.clear();
}

// No lock is held here across the file; Apply takes it for each line, so a request from another
// thread can run between two lines.
bool Bus::Load(const std::string& path, std::string* error) {
  return loopback::LoadFile(path, [this](const std::string& line, std::string* why) { return Apply(line, why); }, error);
}

// Bus-wide keys are handled first and return; whatever is left must name a device by address. Each
// branch changes the state directly under the lock, and the caller gets the reason for a refusal
// only if error is not null.
bool Bus::Apply(const std::string& line, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string key;
  std::vector<std::string> words;
  if (!loopback::ParseLine(line, &key, &words, error)) return false;
  // A successful parse without a key is a line that sets nothing, which is not an error.
  if (key.empty()) return true;

  std::lock_guard<std::recursive_mutex> held(m_Lock);
  if (key == "version") {
    // Without a dot, substr(0, npos) is the whole word and minor stays 0: "5" means 5.0, while
    // "4.60" gives 4 and 60.
    const size_t dot = words[0].find('.');
    uint32_t major, minor = 0;
    if (!ParseNumber(words[0].substr(0, dot), 0xFFFF, &major) ||
        (dot != std::string::npos && !ParseNumber(words[0].substr(dot + 1), 0xFFFF, &minor)))
      return fail("version must be <major>.<minor>: " + words[0]);
    m_VersionMajor = static_cast<uint16_t>(major);
    m_VersionMinor = static_cast<uint16_t>(minor);
    return true;
  }
  if (key == "support") {
    uint32_t status;
    if (!ParseNumber(words[0], 0xFF, &status)) return fail("support takes a status byte: " + words[0]);
    m_SupportStatus = static_cast<uint8_t>(status);
    return true;
  }
  if (key == "library") {
    if (words[0] != "missing" && words[0] != "present") return fail("library is missing or present");
    // Only the flag is stored. DllMain reads it during process attach; the requests on this bus do
    // not consult it.
    m_bLibraryMissing = words[0] == "missing";
    return true;
  }
  if (key == "buffer") {
    uint32_t limit;
    if (!ParseNumber(words[0], 0xFFFFFFFF, &limit)) return fail("buffer takes the largest buffer granted");
    m_dwBufferLimit = limit;
    return true;
  }
  if (key == "adapters") {
    if (words[0] != "none") return fail("adapters takes none");
    // Drops the adapters together with their devices. Later adapter or device lines can add new
    // ones.
    m_Adapters.clear();
    return true;
  }
  if (key == "adapter") {
    uint32_t number;
    if (!ParseNumber(words[0], 7, &number)) return fail("adapter number 0 to 7: " + words[0]);
    // Numbers skipped over become undefined adapters. On the default bus "adapter 2" grows the
    // list to three entries, and adapter 1 then answers an inquiry as unusable.
    if (m_Adapters.size() <= number) m_Adapters.resize(number + 1);
    Adapter& adapter = m_Adapters[number];
    adapter.defined = true;
    // Assignments take effect one by one, so those ahead of a refused word stay applied. A known
    // name with a bad value fails its own condition and falls through to the final else.
    for (size_t i = 1; i < words.size(); ++i) {
      std::string name, value;
      SplitAssignment(words[i], &name, &value);
      uint32_t n;
      if (name == "name")
        adapter.identifier = value;
      else if (name == "id" && ParseNumber(value, 0xFF, &n))
        adapter.scsiId = static_cast<uint8_t>(n);
      else if (name == "align" && ParseNumber(value, 0xFFFF, &n))
        adapter.alignMask = static_cast<uint16_t>(n);
      else if (name == "transfer" && ParseNumber(value, 0xFFFFFFFF, &n))
        adapter.transferWord = n;
      else
        return fail("adapter takes id=, name=, align= and transfer=: " + words[i]);
    }
    return true;
  }

  // The rest name a device.
  static const char* const kDeviceKeys[] = {"remove", "device", "inquiry", "data", "sense", "sg", "fault"};
  // Checked before the address is parsed, so that a misspelled key is reported as unknown and not
  // as a bad address.
  if (std::find(std::begin(kDeviceKeys), std::end(kDeviceKeys), key) == std::end(kDeviceKeys))
    return fail("unknown key " + key);
  uint8_t a, t, l;
  if (!ParseAddress(words[0], &a, &t, &l)) return fail("expected <adapter>-<target>[:<lun>]: " + words[0]);
  // Naming a device also brings its adapter into being, so no adapter line is needed first.
  if (m_Adapters.size() <= a) m_Adapters.resize(a + 1);
  m_Adapters[a].defined = true;
  // Target 3, LUN 1 gives 0x0301. FindDevice builds the same key, and the two must stay alike.
  const uint16_t slot = static_cast<uint16_t>(t << 8 | l);
  if (key == "remove") {
    m_Adapters[a].devices.erase(slot);
    return true;
  }
  // The first line naming an address creates the device; "data" or "fault" works without a
  // "device" line before it.
  Device& device = m_Adapters[a].devices[slot];
  if (key == "device") {
    std::vector<size_t> others;
    std::string why;
    // Words that SetInquiry does not take come back as indexes in others; the first one is quoted
    // in the refusal.
    if (!device.target.SetInquiry(words, 1, &others, &why)) return fail(why);
    if (!others.empty()) return fail("device takes type=, vendor=, product= and revision=: " + words[others[0]]);
    return true;
  }
  if (key == "inquiry" || key == "data" || key == "sense") {
    std::vector<uint8_t> bytes;
    if (!ParseHex(words, 1, &bytes)) return fail(key + " takes hexadecimal bytes");
    loopback::Target& target = device.target;
    (key == "inquiry" ? target.inquiry : key == "data" ? target.data : target.sense) = bytes;
    return true;
  }
  // "fault 0-3 any target 2 times 1" keeps opcode -1, value 2 and times 1: the next command to
  // that device ends with target status 2, and the rule is then gone.
  if (key == "fault") {
    if (words.size() < 3) return fail("fault = <address> <opcode|any> <kind> [value] [times N]");
    Outcome outcome;
    uint32_t n;
    if (words[1] != "any") {
      if (!ParseNumber(words[1], 0xFF, &n)) return fail("fault opcode: " + words[1]);
      outcome.opcode = static_cast<int>(n);
    }
    static const std::pair<const char*, Outcome::Kind> kKinds[] = {
        {"target", Outcome::Target}, {"request", Outcome::Request}, {"adapter", Outcome::Adapter},
        {"partial", Outcome::Partial}, {"hang", Outcome::Hang},       {"stuck", Outcome::Stuck}};
    const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const auto& k) { return words[2] == k.first; });
    if (kind == std::end(kKinds)) return fail("fault kinds: target request adapter partial hang stuck");
    outcome.kind = kind->second;
    size_t next = 3;
    // Hang and stuck take no value, so for them the optional "times" already stands at word 3,
    // otherwise at word 4.
    if (outcome.kind != Outcome::Hang && outcome.kind != Outcome::Stuck) {
      if (words.size() <= next || !ParseNumber(words[next], 0xFFFFFFFF, &outcome.value))
        return fail(words[2] + " needs its value");
      ++next;
    }
    if (words.size() > next) {
      // Zero is refused because a stored times of 0 means that the rule never runs out.
      if (words[next] != "times" || words.size() != next + 2 || !ParseNumber(words[next + 1], 0xFFFFFFFF, &n) ||
          n == 0)
        return fail("expected times <n> after the fault");
      outcome.times = n;
    }
    // Execute takes the first rule that matches, so the order of the lines decides: an "any" rule
    // without times hides those added after it.
    device.outcomes.push_back(outcome);
    return true;
  }
  // "sg": a Linux generic device serves the LUN.
  if (words.size() != 2) return fail("sg takes the device's path");
  device.sgPath = words[1];
  return true;
}

// A working library without adapters answers SS_NO_ADAPTERS, as ASPI does.
DWORD Bus::SupportInfo() {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  // Only a status of SS_COMP is replaced; another status from the settings is passed on even
  // without adapters. The default bus answers 0x0101, an empty one 0xE800.
  const uint8_t status = m_SupportStatus == SS_COMP && m_Adapters.empty() ? SS_NO_ADAPTERS : m_SupportStatus;
  return static_cast<DWORD>(status) << 8 | static_cast<DWORD>(std::min<size_t>(m_Adapters.size(), 0xFF));
}

// The lock is held for the whole request, so requests run one at a time, and an abort from another
// thread waits until the running command returns. The private handlers take no lock themselves and
// rely on this one.
DWORD Bus::Send(void* request) {
  if (!request) return SS_ERR;
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  // Each request block starts with these eight bytes, so the command can be read before the
  // block's type is known. No size is passed: the caller must supply the full block for its
  // command.
  auto* header = static_cast<SRB_Header*>(request);
  switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
      return Inquire(*static_cast<SRB_HAInquiry*>(request));
    case SC_EXEC_SCSI_CMD:
      return Execute(*static_cast<SRB_ExecSCSICmd*>(request));
    case SC_ABORT_SRB:
      return Abort(*static_cast<SRB_Abort*>(request));
    case SC_RESCAN_SCSI_BUS:
      return Rescan(*static_cast<SRB_RescanPort*>(request));
    case SC_GETSET_TIMEOUTS:
      return Timeouts(*static_cast<SRB_GetSetTimeouts*>(request));
    default:
      Log("command " + std::to_string(header->SRB_Cmd) + " -> invalid");
      header->SRB_Status = SS_INVALID_CMD;
      return SS_INVALID_CMD;
  }
}

// Also returns adapters that are not defined; callers that need a usable one must check. The
// pointer holds only until m_Adapters is resized, so use it under the same lock.
Adapter* Bus::FindAdapter(uint8_t number) { return number < m_Adapters.size() ? &m_Adapters[number] : nullptr; }

Device* Bus::FindDevice(uint8_t adapter, uint8_t target, uint8_t lun) {
  Adapter* a = FindAdapter(adapter);
  if (!a || !a->defined) return nullptr;
  auto it = a->devices.find(static_cast<uint16_t>(target << 8 | lun));
  return it == a->devices.end() ? nullptr : &it->second;
}

// A number past the list is SS_INVALID_HA, but an undefined adapter inside it completes normally
// with SCSI id 0xFF. HA_Count includes such gaps.
DWORD Bus::Inquire(SRB_HAInquiry& request) {
  Log("inquiry " + std::to_string(request.SRB_HaId));
  Adapter* adapter = FindAdapter(request.SRB_HaId);
  if (!adapter) {
    request.SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  request.HA_Count = static_cast<uint8_t>(m_Adapters.size());
  std::memset(request.HA_ManagerId, 0, sizeof request.HA_ManagerId);
  // Copies the 14 characters without a terminator; the zeros set above end the name.
  std::memcpy(request.HA_ManagerId, "ASPI for WIN32", 14);
  std::memset(request.HA_Identifier, 0, sizeof request.HA_Identifier);
  std::memset(request.HA_Unique, 0, sizeof request.HA_Unique);
  if (!adapter->defined) {
    request.HA_SCSI_ID = 0xFF;
  } else {
    request.HA_SCSI_ID = adapter->scsiId;
    // A name of 16 or more characters fills the field and leaves no terminating zero.
    std::memcpy(request.HA_Identifier, adapter->identifier.data(),
                std::min(adapter->identifier.size(), sizeof request.HA_Identifier));
    // A mask of 511 (0x01FF) is stored as FF 01 and stands for an alignment of 512 bytes.
    request.HA_Unique[0] = static_cast<uint8_t>(adapter->alignMask);
    request.HA_Unique[1] = static_cast<uint8_t>(adapter->alignMask >> 8);
    // A transfer word of 17 announces 17 x 4096 - 4096 = 65536 bytes as the largest data phase.
    for (int i = 0; i < 4; ++i) request.HA_Unique[8 + i] = static_cast<uint8_t>(adapter->transferWord >> (8 * i));
  }
  request.SRB_Status = SS_COMP;
  return SS_COMP;
}

// A missing adapter or device is answered directly, without the event. Every accepted command
// returns SS_PENDING, even when it has already completed inside this call, so the caller must take
// the result from SRB_Status or the event.
DWORD Bus::Execute(SRB_ExecSCSICmd& request) {
  // Caps what is read from CDBByte at its 16 bytes; the log still shows the length the caller
  // gave.
  const uint8_t length = std::min<uint8_t>(request.SRB_CDBLen, sizeof request.CDBByte);
  char flags[8];
  std::snprintf(flags, sizeof flags, "0x%02x", request.SRB_Flags);
  Log("exec " + Address(request.SRB_HaId, request.SRB_Target, request.SRB_Lun) + " cdb=" +
      Hex(request.CDBByte, length) + " len=" + std::to_string(request.SRB_CDBLen) + " flags=" + flags +
      " buflen=" + std::to_string(request.SRB_BufLen) + " senselen=" + std::to_string(request.SRB_SenseLen));
  Adapter* adapter = FindAdapter(request.SRB_HaId);
  if (!adapter || !adapter->defined) {
    SetStatus(request, SS_INVALID_HA);
    return SS_INVALID_HA;
  }
  Device* device = FindDevice(request.SRB_HaId, request.SRB_Target, request.SRB_Lun);
  if (!device) {
    SetStatus(request, SS_NO_DEVICE);
    return SS_NO_DEVICE;
  }
  // Cleared before any outcome is chosen, so the branches below set only the status that differs.
  request.SRB_HaStat = HASTAT_OK;
  request.SRB_TargStat = STATUS_GOOD;
  if (request.SRB_CDBLen == 0 || request.SRB_CDBLen > sizeof request.CDBByte) {
    request.SRB_HaStat = HASTAT_PHASE_ERR;
    Complete(request, SS_ERR);
    return SS_PENDING;
  }

  // Scripted outcomes come before the device itself, including one served through sgPath. Spent
  // rules have been removed, so any match is still live.
  auto rule = std::find_if(device->outcomes.begin(), device->outcomes.end(), [&](const Outcome& o) {
    return o.opcode < 0 || o.opcode == request.CDBByte[0];
  });
  if (rule == device->outcomes.end()) {
    if (device->sgPath.empty())
      RunLoopback(device->target, request);
    else
      Complete(request, RunSg(device->sgPath, device->timeoutSeconds, request));
    return SS_PENDING;
  }
  // Copied because the erase below destroys the rule. With times 2 the first use leaves 1 and
  // keeps the rule, the second reaches 0 and removes it; times 0 is never counted down.
  const Outcome outcome = *rule;
  if (rule->times && --rule->times == 0) device->outcomes.erase(rule);
  switch (outcome.kind) {
    case Outcome::Hang:
    case Outcome::Stuck:
      SetStatus(request, SS_PENDING);
      // Keeps the address of the caller's block, which must stay valid until the request is
      // completed or Reset forgets it.
      m_Pending.push_back({&request, outcome.kind == Outcome::Hang});
      return SS_PENDING;
    case Outcome::Request:
      Complete(request, static_cast<uint8_t>(outcome.value));
      break;
    case Outcome::Adapter:
      request.SRB_HaStat = static_cast<uint8_t>(outcome.value);
      Complete(request, SS_ERR);
      break;
    case Outcome::Target: {
      // The request itself completes with SS_COMP; the scripted failure shows only in
      // SRB_TargStat.
      request.SRB_TargStat = static_cast<uint8_t>(outcome.value);
      if (request.SRB_TargStat == STATUS_CHKCOND) {
        const std::vector<uint8_t>& sense = device->target.Sense();
        // With 18 sense bytes and SRB_SenseLen 14, 14 are copied; the 32 bytes of SenseArea are
        // the upper bound.
        const size_t count = std::min({sense.size(), size_t{request.SRB_SenseLen}, sizeof request.SenseArea});
        if (count) std::memcpy(request.SenseArea, sense.data(), count);
      }
      Complete(request, SS_COMP);
      break;
    }
    case Outcome::Partial: {
      if ((request.SRB_Flags & SRB_DIR_IN) && request.SRB_BufPointer) {
        const std::vector<uint8_t> bytes = device->target.DataIn(request.CDBByte);
        // With 512 bytes available, a 512-byte buffer and value 100, the caller receives 100
        // bytes. An outgoing data phase moves nothing and only gets the overrun status.
        const size_t count = std::min({bytes.size(), size_t{request.SRB_BufLen}, size_t{outcome.value}});
        if (count) std::memcpy(request.SRB_BufPointer, bytes.data(), count);
      }
      request.SRB_HaStat = HASTAT_DO_DU;
      Complete(request, SS_ERR);
      break;
    }
  }
  return SS_PENDING;
}

// The data moves before Complete, since the caller may use the buffer as soon as the status is
// final. If the device has fewer bytes than SRB_BufLen, the rest of the buffer is untouched and no
// underrun is reported.
void Bus::RunLoopback(loopback::Target& target, SRB_ExecSCSICmd& request) {
  if ((request.SRB_Flags & SRB_DIR_IN) && request.SRB_BufPointer) {
    const std::vector<uint8_t> bytes = target.DataIn(request.CDBByte);
    const size_t count = std::min<size_t>(bytes.size(), request.SRB_BufLen);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (count) std::memcpy(request.SRB_BufPointer, bytes.data(), count);
  }
  if (request.SRB_Flags & SRB_DIR_OUT) target.DataOut(request.CDBByte, request.SRB_BufPointer, request.SRB_BufLen);
  Complete(request, SS_COMP);
}

// The status is stored before the event is signalled, so a thread woken by the event finds the
// final value. The event needs both the flag and a handle.
void Bus::Complete(SRB_ExecSCSICmd& request, uint8_t status) {
  SetStatus(request, status);
  if ((request.SRB_Flags & SRB_EVENT_NOTIFY) && request.SRB_PostProc) SetEvent(static_cast<HANDLE>(request.SRB_PostProc));
}

// The request is matched by its address alone; SRB_HaId goes only to the log. Other commands
// finish within Send, so only hang and stuck outcomes can be found here.
DWORD Bus::Abort(SRB_Abort& request) {
  auto it = std::find_if(m_Pending.begin(), m_Pending.end(),
                         [&](const PendingRequest& p) { return p.request == request.SRB_ToAbort; });
  if (it == m_Pending.end()) {
    Log("abort " + std::to_string(request.SRB_HaId) + " -> not pending");
    request.SRB_Status = SS_ERR;
    return SS_ERR;
  }
  if (it->abortable) {
    // Taken out first because erase invalidates the iterator.
    SRB_ExecSCSICmd* aborted = it->request;
    m_Pending.erase(it);
    Complete(*aborted, SS_ABORTED);
    Log("abort " + std::to_string(request.SRB_HaId) + " -> aborted");
  } else {
    Log("abort " + std::to_string(request.SRB_HaId) + " -> ignored");
  }
  // Also the answer for a stuck request, which stays in the list until CompletePending or Reset
  // removes it.
  request.SRB_Status = SS_COMP;
  return SS_COMP;
}

// Checks only the adapter number; the devices come from the settings and do not change.
DWORD Bus::Rescan(SRB_RescanPort& request) {
  Log("rescan " + std::to_string(request.SRB_HaId));
  const Adapter* adapter = FindAdapter(request.SRB_HaId);
  request.SRB_Status = adapter ? SS_COMP : SS_INVALID_HA;
  return request.SRB_Status;
}

// The time-out is kept per target and LUN and is used only when RunSg runs the command. Without a
// device, setting it has no effect and reading gives 0, yet both complete with SS_COMP.
DWORD Bus::Timeouts(SRB_GetSetTimeouts& request) {
  const std::string where = Address(request.SRB_HaId, request.SRB_Target, request.SRB_Lun);
  if (!FindAdapter(request.SRB_HaId)) {
    Log("timeout " + where + " -> invalid");
    request.SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  Device* device = FindDevice(request.SRB_HaId, request.SRB_Target, request.SRB_Lun);
  if (request.SRB_Flags & SRB_DIR_OUT) {
    Log("timeout " + where + " " + std::to_string(request.SRB_Timeout));
    if (device) device->timeoutSeconds = request.SRB_Timeout;
  } else {
    request.SRB_Timeout = device ? device->timeoutSeconds : 0;
  }
  request.SRB_Status = SS_COMP;
  return SS_COMP;
}

// The bus owns the block until FreeBuffer. It is zeroed whatever AB_ZeroFill says, and a refusal
// leaves AB_BufPointer unchanged.
BOOL Bus::GetBuffer(ASPI32BUFF* buffer) {
  if (!buffer) return FALSE;
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  const uint32_t length = buffer->AB_BufLen;
  // A length equal to the limit is granted: by default 524288 bytes pass and 524289 are refused.
  if (length == 0 || length > m_dwBufferLimit) {
    Log("buffer " + std::to_string(length) + " -> refused");
    return FALSE;
  }
  std::unique_ptr<uint8_t[]> block(new uint8_t[length]());
  buffer->AB_BufPointer = block.get();
  // std::move only casts here; ownership passes inside emplace, so block.get() in the same call
  // still yields the address for the key.
  m_Buffers.emplace(block.get(), std::move(block));
  Log("buffer " + std::to_string(length) + " -> granted");
  return TRUE;
}

// Looks the block up by address, so an unknown or already returned one gives FALSE. AB_BufLen is
// only logged.
BOOL Bus::FreeBuffer(ASPI32BUFF* buffer) {
  if (!buffer) return FALSE;
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  Log("free buffer " + std::to_string(buffer->AB_BufLen));
  return m_Buffers.erase(buffer->AB_BufPointer) ? TRUE : FALSE;
}

// Expects m_Lock to be held. Lines pile up until TakeLog or Reset clears them.
void Bus::Log(const std::string& line) { m_Log.push_back(line); }

std::string Bus::TakeLog() {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  std::string text;
  for (const std::string& line : m_Log) text += line + "\n";
  m_Log.clear();
  return text;
}

// Shows the bytes held by the loopback target, also for a device with an sgPath. A missing device
// gives an empty string.
std::string Bus::DeviceData(uint8_t adapter, uint8_t target, uint8_t lun) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  const Device* device = FindDevice(adapter, target, lun);
  return device ? Hex(device->target.data.data(), device->target.data.size()) : std::string();
}

size_t Bus::PendingCount() {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  return m_Pending.size();
}

// Requests are appended as they arrive, so the front is the oldest. This ends stuck requests too;
// their adapter and target status stay as Execute cleared them.
bool Bus::CompletePending(uint8_t status) {
  std::lock_guard<std::recursive_mutex> held(m_Lock);
  if (m_Pending.empty()) return false;
  SRB_ExecSCSICmd* request = m_Pending.front().request;
  m_Pending.erase(m_Pending.begin());
  Complete(*request, status);
  return true;
}

}  // namespace aspi
