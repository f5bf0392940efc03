// Fuzzes the network stream's receiving as a packet server meets it: the
// input is the byte stream (its first byte sets how many bytes each receive
// gets). Headers are read with a packing level of 0 and each body by its
// header's type and level, until the stream fails. Every failure is one of
// the stream's codes; once an item's bytes went astray (-4639) the stream
// reads nothing more; every packet received goes out again and comes back
// the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bytestream.h"

namespace {

std::vector<uint8_t> Items(CSocketPacketBase& packet) {
  std::vector<uint8_t> all;
  for (CPacketItem* item : packet.Items()) {
    const uint32_t length = item->GetLength();
    if (length > SDK_PACKET_ITEM_LIMIT) std::abort();
    all.insert(all.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)});
    all.insert(all.end(), item->GetData(), item->GetData() + length);
  }
  return all;
}

// Sends the packet at the level through a fresh stream and receives it into
// a packet of the same kind: the items must come back as they went.
template <typename Packet>
void RoundTrip(Packet& packet, uint32_t level) {
  const std::vector<uint8_t> before = Items(packet);
  ByteStream stream;
  stream.SendPacketWithHeader(&packet, EPacketTypeData, level);
  Packet back;
  stream.RecvPacketWithHeader(back, 0);
  if (Items(back) != before) std::abort();
}

template <typename Packet>
void Body(ByteStream& stream, uint32_t level) {
  Packet packet;
  stream.RecvPacket(packet, level, 0);
  RoundTrip(packet, level == 1 ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ByteStream stream;
  stream.chunk = 1 + data[0] % 64;
  stream.wire.assign(data + 1, data + size);
  try {
    for (;;) {
      CSocketPacketHeader header;
      stream.RecvPacket(header, 0, 5);
      const uint32_t level = header.GetLevel();
      switch (header.GetType()) {
        case EPacketTypeExec: {
          CSocketPacketExec exec;
          stream.RecvPacket(exec, level, 0);
          // What a server reads of it.
          (void)exec.GetCommandLength(), (void)exec.GetDataLength(), (void)exec.GetFlags();
          RoundTrip(exec, level == 1 ? 1 : 0);
          break;
        }
        case EPacketTypeConnection: Body<CSocketPacketConnection>(stream, level); break;
        case EPacketTypeLockControl: Body<CSocketPacketLockControl>(stream, level); break;
        case EPacketTypeData: Body<CSocketPacketData>(stream, level); break;
        default: break;  // GetSense, Shutdown and others have no body
      }
    }
  } catch (int32_t code) {
    if (code != VYX_ERR_RECV && code != VYX_ERR_PEERCLOSED) std::abort();
    if (code == VYX_ERR_RECV && stream.Broken()) {
      CSocketPacketData more;
      const size_t at = stream.readAt;
      if (ThrownCode([&] { stream.RecvPacket(more, 0, 0); }) != VYX_ERR_RECV || stream.readAt != at) std::abort();
    }
  }
  return 0;
}
