// The session of this process and the switches of the channel stand-in.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "rdchannel/rdchannel.h"
#include "win32/module.h"

namespace rdchannel {
namespace {

struct Switches {
  std::mutex lock;
  std::optional<std::string> session;
  std::atomic<bool> failReads{false}, failWrites{false}, reserveFails{false}, failSessionQuery{false};
  bool wfapiMissing = false;
};

Switches& TheSwitches() {
  static Switches switches;
  return switches;
}

}  // namespace

std::string currentSession() {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> held(s.lock);
  if (s.session) return *s.session;
  const char* environment = std::getenv("VYX_RDSESSION");
  return environment ? environment : "";
}

void setSession(const std::string& session) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> held(s.lock);
  s.session = session;
}

void setFailReads(bool on) { TheSwitches().failReads = on; }
void setFailWrites(bool on) { TheSwitches().failWrites = on; }
bool failReads() { return TheSwitches().failReads; }
bool failWrites() { return TheSwitches().failWrites; }
void setFailSessionQuery(bool on) { TheSwitches().failSessionQuery = on; }
bool failSessionQuery() { return TheSwitches().failSessionQuery; }
void setReserveFails(bool on) { TheSwitches().reserveFails = on; }
bool reserveFails() { return TheSwitches().reserveFails; }

void setWfapiMissing(bool on) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> held(s.lock);
  if (on && !s.wfapiMissing) win32::hideModule("WFAPI");
  // The loader's switch knows no single module to show again.
  if (!on && s.wfapiMissing) win32::clearHidden();
  s.wfapiMissing = on;
}

void reset() {
  {
    Switches& s = TheSwitches();
    std::lock_guard<std::mutex> held(s.lock);
    s.session.reset();
    s.failReads = s.failWrites = s.reserveFails = s.failSessionQuery = false;
  }
  setWfapiMissing(false);
}

std::string channelAddress(const std::string& session, const std::string& channel) {
  // An abstract name (leading NUL): nothing in the file system, gone with
  // its listener; the user id keeps users apart.
  return std::string(1, '\0') + "vyx-rdchannel/" + std::to_string(getuid()) + "/" + session + "/" + channel;
}

}  // namespace rdchannel
