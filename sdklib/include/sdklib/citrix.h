// The host end of the remote-session channel through which a driver running
// in a remote session reaches the scanners of the session's client.
#pragma once

class CCitrixServer {
 public:
  // Whether the process runs in a remote session. This platform has no
  // remote-session server library, so a process never does.
  static bool IsRemoteSession() { return false; }
};
