// The local connection between a host end (the channel library) and the
// harness: a Unix socket of sequenced packets at an abstract name, so that
// each write of one end is one read of the other, in one process or two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

namespace rdchannel {

// A socket listening at the address (one connection waiting at most); -1
// when the address is taken or too long.
W32API int ListenAt(const std::string& address);
// A socket connected to the address; -1 when nobody listens there.
W32API int ConnectTo(const std::string& address);
// Whether the peer of a connected socket runs as this process's user.
W32API bool SameUser(int fd);
// One piece, whole.
W32API bool SendPiece(int fd, const void* bytes, size_t length);
// The next piece (blocking); false when the peer closed or the socket failed.
W32API bool ReceivePiece(int fd, std::vector<uint8_t>& piece);
// The size of the next piece without taking it (0 when the peer closed), or
// -1 on failure; waits up to the time (negative: without limit), -2 when it
// passes.
W32API long NextPieceSize(int fd, int milliseconds);

}  // namespace rdchannel
