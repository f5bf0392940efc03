// The remote-session client as a program of its own, for a host in another
// process:
//   rdclient <session> <module> [largest write]
// loads the virtual-channel driver module, opens it and serves its channel
// in the session; prints "ready" once it serves, or "failed <code>". Each
// line "break" on its input breaks the current host connection; the end of
// its input closes the driver, and the exit code is the close's answer.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "rdchannel/rdchannel.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rdclient <session> <module> [largest write]\n");
    return 2;
  }
  const unsigned long largest = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2048;
  rdchannel::ClientHarness client(argv[1], static_cast<uint16_t>(largest));
  const uint32_t loaded = client.LoadDriver(argv[2]);
  const int32_t opened = loaded != 0 ? static_cast<int32_t>(loaded) : client.Open();
  if (opened != 0) {
    std::printf("failed %d\n", opened);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);)
    if (line == "break") client.BreakChannel();
  return client.Close();
}
