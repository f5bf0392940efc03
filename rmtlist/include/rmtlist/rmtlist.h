// rmtlist, the lister of the scanners attached to a remote-session client,
// as a program on the session host calls it: GetCitrixScannerList asks the
// client over the virtual channel "RMTLIST" and answers its scanners as a
// list of nodes, which the caller frees one by one with DeleteNode after
// taking each node's next.
#pragma once

#include <cstdint>

#include "win32/types.h"

// One scanner: its driver file and its friendly name, zero-terminated (at
// most 255 characters each), and the next node. 520 bytes here: the pointer
// is 8 bytes wide.
struct TNameNode {
  char driverName[256];
  char friendlyName[256];
  TNameNode* next;
};
static_assert(sizeof(TNameNode) == 520, "a node is two 256-byte texts and a pointer");

// 0 with the list (possibly empty); -1 when the channel cannot be opened (no
// channel library, no remote session, no client serving it); the client's
// status for a request it does not know; the channel's error (-4639) when
// the exchange breaks off, or -4500 when a node cannot be allocated, with
// the nodes received so far. *list is null when nothing was received.
typedef int32_t (*GetCitrixScannerListProc)(TNameNode** list);
typedef void (*DeleteNodeProc)(TNameNode* node);
