// The filter side shared by the fax decoder modules g3torun and g4torun: one
// DATA message through a decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitorder.h"
#include "faxcodec.h"
#include "runlist.h"

// Feeds a message to `reader` in bit order 1 (for FillOrder 2, `reversed`, a
// reversed copy: the caller's bytes stay as they are), runs
// decode(RunSendRecord&) and lets the message go again, so that the reader
// never keeps a pointer into a message it has finished with. `decode` answers
// 0, a plain error code of the module, or -1 with the hand-over error in the
// record. Answers 0, the hand-over error as it came, or the module's code
// composed with its error base.
template <class Decode>
int32_t DecodeFaxMessage(VyxInstanceStruct* inst, fax::Reader& reader, const uint8_t* bytes, size_t n, bool reversed,
                         Decode&& decode) {
  uint8_t* copy = nullptr;
  if (reversed) {
    copy = static_cast<uint8_t*>(VyxdAlloc(n, 0));
    if (!copy) return Composed(inst, VYX_ERR_NOMEMORY);
    ReverseBitOrder(bytes, copy, n);
    bytes = copy;
  }
  fax::Feed(reader, bytes, n);
  RunSendRecord record{0, 0, inst};
  const int32_t r = decode(record);
  fax::Feed(reader, nullptr, 0);
  if (copy) VyxdFree(copy);
  if (record.error < 0) return record.error;
  return r < 0 ? Composed(inst, r) : 0;
}
