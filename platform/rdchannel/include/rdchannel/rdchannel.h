// The remote session as the stand-in plays it: which session this process
// runs in, the test switches of the channel library, and the harness that
// plays the remote-session client. README.md beside this folder tells how
// the two ends meet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rdchannel/vdapi.h"
#include "win32/types.h"

namespace rdchannel {

// ---- the session and the channel library's switches ---------------------------

// The remote session this process runs in, "" when none: the value set here,
// else the environment's VYX_RDSESSION. The channel library's session query
// answers "remote" for a non-empty name, and its channels reach the harness
// that serves that name.
W32API std::string currentSession();
// Sets the session of this process ("" : no remote session); reset() goes
// back to the environment's.
W32API void setSession(const std::string& session);
// Channel reads (other than a time-out) and writes of the channel library
// fail with ERROR_GEN_FAILURE.
W32API void setFailReads(bool on);
W32API void setFailWrites(bool on);
W32API bool failReads();
W32API bool failWrites();
// The session query fails.
W32API void setFailSessionQuery(bool on);
W32API bool failSessionQuery();
// The harness's output buffer refuses every reservation.
W32API void setReserveFails(bool on);
W32API bool reserveFails();
// The channel library "WFAPI" cannot be loaded.
W32API void setWfapiMissing(bool on);
// Every switch back to its default.
W32API void reset();

// The local address a channel of a session is served at (an abstract socket
// name of this user).
W32API std::string channelAddress(const std::string& session, const std::string& channel);

// ---- the remote-session client ---------------------------------------------------

// Plays the remote-session client of a session for one virtual-channel
// driver module: loads the module (through its export Load, else by the
// names of its seven entry operations), calls its entry operations, answers
// its channel-number query (class 33) and its write-hook registration (class
// 10) with an output buffer of the given largest write, and, once the driver
// is open, serves its channel: it accepts the host end that opens the
// channel through the channel library (one at a time), hands it the
// driver's information block as the channel's client data, hands every
// piece the host writes to the driver's hook, and polls the driver for its
// pieces and writes them to the host.
class W32API ClientHarness {
 public:
  explicit ClientHarness(std::string session, uint16_t maximumWriteSize = 2048);
  ~ClientHarness();
  ClientHarness(const ClientHarness&) = delete;
  ClientHarness& operator=(const ClientHarness&) = delete;

  // Loads the driver module; 0, or ERROR_MOD_NOT_FOUND / ERROR_PROC_NOT_FOUND.
  uint32_t LoadDriver(const std::string& module);
  // DriverOpen, then DriverInfo, then serving the channel; the answer of the
  // first that fails, else 0.
  int32_t Open();
  // Stops serving, then DriverClose.
  int32_t Close();
  // Ends the current host connection as a broken channel does.
  void BreakChannel();
  // Breaks the host connection when the driver writes its piece number
  // count + 1 (counted over the harness's life), as a channel that breaks in
  // the middle of an exchange; the write fails. 0: never.
  void BreakAfterDriverPieces(uint32_t count);
  // Waits until a host is connected (true) or the time passes (false).
  bool AwaitHost(uint32_t milliseconds);

  // Answers the driver's calls into the client (its wdCall): the channel
  // number of its name and the registration of its write hook; 1 for
  // anything else.
  int32_t Answer(uint16_t operation, VyxWdInformation& information);

  // The entry operations, for a test that calls them itself.
  const VyxVdEntryTable& Entries() const { return m_Entries; }
  VyxVirtualDriver& Driver() { return m_Driver; }
  const VyxWdWriteHook& Hook() const { return m_Hook; }
  const std::string& ChannelName() const { return m_ChannelName; }
  const std::vector<uint8_t>& ClientData() const { return m_ClientData; }
  // The sizes of the pieces the host wrote and the driver wrote, in order.
  std::vector<uint32_t> HostPieces() const;
  std::vector<uint32_t> DriverPieces() const;

  struct State;

 private:
  std::string m_Session;
  uint16_t m_MaximumWriteSize;
  HMODULE m_hModule = nullptr;
  VyxVdEntryTable m_Entries = {};
  VyxVirtualDriver m_Driver = {};
  VyxWdWriteHook m_Hook = {};
  std::string m_ChannelName;
  std::vector<uint8_t> m_ClientData;
  std::unique_ptr<State> m_State;
  bool m_bOpen = false;
};

}  // namespace rdchannel
