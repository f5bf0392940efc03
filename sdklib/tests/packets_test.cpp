// The network stream's run packing, items and packets, byte for byte, and
// the stream's sending and receiving over bytes in memory.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bytestream.h"
#include "qorb/vyx.h"
#include "sdklib/packets.h"
#include "sdklib/sockets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Taking ints lets character literals, hex values and plain numbers share one list; the cast keeps
// the low eight bits of each.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// The terminating zero is left out, unlike the strings that SetString and the connection packet
// put on the wire.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Packed(const Bytes& in) { return ItemRunLengthCoding::Pack(in.data(), in.size()); }

// EXPECT and not ASSERT, since a gtest ASSERT cannot stand in a function that returns a value. A
// refused input marks the test failed but still gives back whatever out holds.
Bytes Unpacked(const Bytes& in) {
  Bytes out;
  EXPECT_TRUE(ItemRunLengthCoding::Unpack(in.data(), in.size(), out));
  return out;
}

// The true asks for the form as sent, with the bytes packed where an item has a level. Each call
// also checks that the size written agrees with GetSize(true).
Bytes Wire(CSocketPacketBase& packet) {
  uint32_t size = 0;
  const auto buffer = packet.SerializeToBuffer(size, true);
  EXPECT_EQ(size, packet.GetSize(true));
  return Bytes(buffer.get(), buffer.get() + size);
}

// ---- run packing ---------------------------------------------------------------

TEST(RunPacking, PacksAsTheTableSays) {
  // 300 is 0x012C and is written after a 0 count as 2C 01. 65535 is the largest count two bytes
  // hold, so 70000 splits into 65535 and 4465, which is 0x1171, written 71 11.
  Bytes run300(300, 'v');
  Bytes run70000(70000, 'v');
  Bytes zeros11(11, 0), zeros10(10, 0), a11(11, 'a');
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  } const cases[] = {
      {"no run bytes", Text("abc"), B({0x00, 'a', 'b', 'c'})},
      {"empty", {}, B({0x00})},
      {"a run of 300", run300, B({0x01, 'v', 'v', 0x00, 0x2C, 0x01})},
      {"a run of 70000 is two", run70000, B({0x01, 'v', 'v', 0x00, 0xFF, 0xFF, 'v', 0x00, 0x71, 0x11})},
      // The previous byte starts at 0: eleven zeros make eleven repeats.
      {"a leading 0 counts as a repeat", zeros11, B({0x01, 0x00, 0x00, 11})},
      {"ten zeros are ten repeats, too few", zeros10, [] {
         // The first of these eleven zeros is the table count; the other ten are the input, copied
         // plain.
         Bytes b(11, 0);
         return b;
       }()},
      {"eleven a are ten repeats, too few", a11, [] {
         // A table count of 0, then the input plain. The first 'a' follows the starting 0 and is
         // no repeat, which leaves ten; a byte needs more than ten to enter the table.
         Bytes b(1, 0);
         b.insert(b.end(), 11, 'a');
         return b;
       }()},
      {"a run of 1 in a run byte", Text("xxxxxxxxxxxxAxxxxxxxxxxxx"),
       B({0x01, 'x', 'x', 12, 'A', 'x', 12})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Packed(c.in), c.out) << c.name;
    // The same rows serve as unpacking cases, so a change to the format must hold in both
    // directions.
    EXPECT_EQ(Unpacked(c.out), c.in) << c.name;
  }
}

TEST(RunPacking, RunByteNeedsMoreRepeatsThanHalfItsCount) {
  // 'r' twelve times in a row (11 repeats), then alone some more times: with
  // 10 more (22 in all) 11 repeats are not more than half, with 9 they are.
  for (int alone : {10, 9}) {
    Bytes in(12, 'r');
    // The '.' ends the run, so each added 'r' raises its count without adding a repeat.
    for (int i = 0; i < alone; ++i) in.insert(in.end(), {'.', 'r'});
    const Bytes packed = Packed(in);
    // The first packed byte is the number of run bytes. At 22 in all, twice 11 is not greater than
    // 22 and the table stays empty; at 21 it is greater and 'r' goes in.
    EXPECT_EQ(packed[0], alone == 10 ? 0 : 1) << alone;
    EXPECT_EQ(Unpacked(packed), in) << alone;
  }
}

// The table count is a single byte, so at most 255 run bytes fit although 256 values qualify here.
// The highest value is the one left out.
TEST(RunPacking, AllValuesQualifyingKeepZeroTo254) {
  Bytes in;
  for (int v = 0; v < 256; ++v) in.insert(in.end(), 12, static_cast<uint8_t>(v));
  const Bytes packed = Packed(in);
  // An ASSERT, since the loop below reads as far as packed[255].
  ASSERT_GT(packed.size(), 256u);
  EXPECT_EQ(packed[0], 255);
  for (int v = 0; v < 255; ++v) ASSERT_EQ(packed[1 + v], v);
  // 255 is written plain: its twelve bytes end the packed form.
  Bytes tail{254, 12};
  tail.insert(tail.end(), 12, 255);
  EXPECT_EQ(Bytes(packed.end() - 14, packed.end()), tail);
  EXPECT_EQ(Unpacked(packed), in);
}

// Truncated input counts as success: Unpacked expects true for each row, and what cannot be
// decoded is dropped. A table of 3 with two bytes present gives nothing, and a run byte at the end
// has no count and writes nothing. After a 0 count the next two bytes are the long count, low byte
// first; with just 'b' left they do not fit, so the run is empty and 'b' is read as plain.
TEST(RunPacking, UnpacksEveryEdgeOfItsInput) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  } const cases[] = {
      {"empty input", {}, {}},
      {"table cut short", B({0x03, 'A', 'B'}), {}},
      {"only the table", B({0x01, 'A'}), {}},
      {"a short count", B({0x01, 'A', 'A', 5}), Text("AAAAA")},
      {"a long count", B({0x01, 'A', 'A', 0x00, 0x00, 0x01}), Bytes(256, 'A')},
      {"a run byte at the very end", B({0x01, 'A', 'b', 'A'}), Text("b")},
      {"a 0 count with one byte after it", B({0x01, 'A', 'A', 0x00, 'b'}), Text("b")},
      {"a 0 count at the very end", B({0x01, 'A', 'A', 0x00}), {}},
      {"a zero long count alone", B({0x01, 'A', 'A', 0x00, 0x00, 0x00}), {}},
      {"a zero long count writes nothing", B({0x01, 'A', 'A', 0x00, 0x00, 0x00, 'c'}), Text("c")},
      {"plain bytes after the table", B({0x02, 'A', 'B', 'x', 'B', 2, 'y'}), Text("xBBy")},
  };
  for (const Case& c : cases) EXPECT_EQ(Unpacked(c.in), c.out) << c.name;
}

TEST(RunPacking, RefusesToUnpackPastTheLimit) {
  const Bytes packed = B({0x01, 'A', 'A', 0x00, 0xFF, 0xFF, 'A', 0x00, 0xFF, 0xFF});
  Bytes out;
  // The limit counts unpacked bytes and is inclusive: two runs of 65535 make exactly 131070, and
  // one less is refused.
  EXPECT_TRUE(ItemRunLengthCoding::Unpack(packed.data(), packed.size(), out, 131070));
  EXPECT_EQ(out.size(), 131070u);
  EXPECT_FALSE(ItemRunLengthCoding::Unpack(packed.data(), packed.size(), out, 131069));
  // Plain bytes count toward the limit as well, here three against 2.
  const Bytes plain = B({0x00, 'a', 'b', 'c'});
  EXPECT_FALSE(ItemRunLengthCoding::Unpack(plain.data(), plain.size(), out, 2));
}

TEST(RunPacking, RoundTripsRandomTextAndRunHeavyData) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(127);
  const std::string words = "the scanner sends a page of image data to the driver ";
  // The sizes sit around the points where the coding changes: 11 and 12 for the repeat threshold,
  // 256 for the one-byte count, 65536 for the two-byte count.
  for (size_t size : {1u, 2u, 10u, 11u, 12u, 255u, 256u, 257u, 1000u, 65535u, 65536u, 65537u, 70000u, 300000u}) {
    Bytes noise(size), text(size), runs;
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<uint8_t>(words[i % words.size()]);
    while (runs.size() < size) {
      // The min cuts the last run so that the data ends at exactly size bytes. About one run in
      // four may reach 100000, past what a two-byte count holds; the others stay within 40.
      const size_t length = std::min<size_t>(size - runs.size(), 1 + random() % (random() % 4 == 0 ? 100000 : 40));
      runs.insert(runs.end(), length, static_cast<uint8_t>(random() % 6 == 0 ? random() : random() % 3));
    }
    for (const Bytes* in : {&noise, &text, &runs}) {
      const Bytes packed = Packed(*in);
      // Packing may enlarge the data. The table with its count takes at most 256 bytes, and after
      // it the worst case is a run byte standing alone, which costs two bytes for one.
      EXPECT_LE(packed.size(), 2 * in->size() + 256);
      ASSERT_EQ(Unpacked(packed), *in) << size;
    }
    // Shorter inputs are left out because a few short runs need not gather the repeats that a
    // table entry takes.
    if (size >= 1000) {
      EXPECT_LT(Packed(runs).size(), size / 2) << size;
    }
  }
}

// ---- items ---------------------------------------------------------------------

TEST(PacketItem, KeepsItsPlainAndPackedFormsInStep) {
  // An item without data still has its four-byte length prefix.
  CPacketItem item;
  EXPECT_EQ(item.GetSize(true), 4u);
  Bytes run(1000, 7);
  // The true marks plain bytes; further down, false marks bytes already in the item's packed form.
  item.SetData(run.data(), 1000, true);
  EXPECT_EQ(item.GetSize(true), 1004u);
  // Setting the level after the data must pack what the item already holds.
  item.SetCompression(1);
  EXPECT_EQ(item.GetSize(true), 4u + 6);  // 01 07 07 00 E8 03
  EXPECT_EQ(item.GetSize(false), 1004u);
  uint8_t out[16];
  uint8_t* cursor = out;
  // Serialize moves the cursor past what it wrote. The prefix holds the packed length 6, not 1000.
  item.Serialize(cursor, true);
  EXPECT_EQ(cursor - out, 10);
  EXPECT_EQ(Bytes(out, out + 10), B({6, 0, 0, 0, 0x01, 7, 7, 0x00, 0xE8, 0x03}));

  // Received in packed form: the plain bytes are the unpacked ones.
  CPacketItem received;
  // The level goes in before the data, so that SetData knows the bytes are to be unpacked.
  received.SetCompression(1);
  const Bytes packed = B({0x01, 'z', 'z', 5, '!'});
  received.SetData(packed.data(), static_cast<uint32_t>(packed.size()), false);
  EXPECT_EQ(Bytes(received.GetData(), received.GetData() + received.GetLength()), Text("zzzzz!"));
  // The item keeps the packed bytes beside the plain ones: GetLength gives 6, while the size on
  // the wire is the prefix plus 5.
  EXPECT_EQ(received.GetSize(true), 4u + 5);

  // More than the item limit once unpacked: the receive fails.
  Bytes bomb{0x01, 'z'};
  // 4200 runs of 65535 come to 275,247,000 bytes, out of a packed form of 16,802.
  for (int i = 0; i < 4200; ++i) bomb.insert(bomb.end(), {'z', 0x00, 0xFF, 0xFF});
  EXPECT_EQ(ThrownCode([&] { received.SetData(bomb.data(), static_cast<uint32_t>(bomb.size()), false); }),
            VYX_ERR_RECV);
}

TEST(PacketItem, ReadsValuesOnlyFromItemsLongEnough) {
  CPacketItem item(4);
  EXPECT_EQ(item.GetLength(), 4u);
  item.SetLong(0x01020304);
  EXPECT_EQ(Bytes(item.GetData(), item.GetData() + 4), B({4, 3, 2, 1}));
  EXPECT_EQ(item.GetLong(), 0x01020304u);
  const uint8_t three[] = {1, 2, 3};
  item.SetData(three, 3, true);
  // Three bytes are too few for a long, so the getter gives 0 instead of reading past the end.
  EXPECT_EQ(item.GetLong(), 0u);
  // A null pointer with length 0 empties the item.
  item.SetData(nullptr, 0, true);
  EXPECT_EQ(item.GetByte(), 0);
  item.SetString("hi");
  EXPECT_EQ(Bytes(item.GetData(), item.GetData() + item.GetLength()), B({'h', 'i', 0}));
  // Its own bytes given back to it.
  item.SetData(item.GetData() + 1, 2, true);
  // The source lay inside the item's own buffer, so SetData must take the bytes over before that
  // buffer is freed or overwritten.
  EXPECT_EQ(Bytes(item.GetData(), item.GetData() + item.GetLength()), B({'i', 0}));
}

// ---- packets -------------------------------------------------------------------

TEST(Packets, HaveTheirWireBytes) {
  CSocketPacketHeader header;
  // Body size, type and level go out in this order, each as a four-byte item with its low byte
  // first.
  header.Set(0x11223344, EPacketTypeGetSense, 1);
  CSocketPacketMainHeader main;
  main.Set(24, 24, 0x00010002);
  // -4642 is 0xFFFFEDDE in 32 bits, hence DE ED FF FF on the wire.
  CSocketPacketResponse response(-4642);
  CSocketPacketLockControl lock(1);
  CSocketPacketExecResult result(4);
  CSocketPacketData data("ab", 2);
  CSocketPacketConnection connection("Front", "bob");
  struct Case {
    const char* name;
    // A reference to the base keeps the derived packets from being sliced; the packets above must
    // outlive the table.
    CSocketPacketBase& packet;
    Bytes wire;
  } const cases[] = {
      {"header", header, B({4, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 4, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0})},
      {"main header", main, B({4, 0, 0, 0, 24, 0, 0, 0, 4, 0, 0, 0, 24, 0, 0, 0, 4, 0, 0, 0, 2, 0, 1, 0})},
      {"response", response, B({4, 0, 0, 0, 0xDE, 0xED, 0xFF, 0xFF})},
      {"lock control", lock, B({4, 0, 0, 0, 1, 0, 0, 0})},
      {"execute result", result, B({4, 0, 0, 0, 4, 0, 0, 0})},
      {"data", data, B({2, 0, 0, 0, 'a', 'b'})},
      {"connection", connection, B({6, 0, 0, 0, 'F', 'r', 'o', 'n', 't', 0, 4, 0, 0, 0, 'b', 'o', 'b', 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(Wire(c.packet), c.wire) << c.name;
  // Fresh fixed packets hold zeros of their lengths.
  CSocketPacketHeader fresh;
  EXPECT_EQ(Wire(fresh), Bytes({4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
  // Its items are command length, command, data length, data and flags. Before Set the two
  // variable ones are bare prefixes, giving 8 + 4 + 8 + 4 + 5 = 29 bytes.
  CSocketPacketExec exec;
  // Its variable items start empty.
  EXPECT_EQ(exec.GetSize(true), (4u + 4) + 4 + (4 + 4) + 4 + (4 + 1));
}

// An empty command or data part goes out as four zero bytes, and its true length 0 stands in the
// item before it. With flag 0x08 the data given is not sent: the wire carries 36 as the length and
// four zeros in place of "ignored". With 0x10 the bytes themselves go out.
TEST(Packets, ExecHoldsZerosForEmptyAndIncomingParts) {
  const uint8_t command[6] = {0x12, 0, 0, 0, 0x24, 0};
  struct Case {
    const char* name;
    const uint8_t* command;
    uint32_t commandLength;
    const char* data;
    uint32_t dataLength;
    uint8_t flags;
    Bytes wire;
  } const cases[] = {
      {"nothing", nullptr, 0, nullptr, 0, 0,
       B({4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
          0})},
      {"data in", command, 6, "ignored", 36, 0x08,
       B({4, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 0x12, 0, 0, 0, 0x24, 0, 4, 0, 0, 0, 36, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
          1, 0, 0, 0, 0x08})},
      {"data out", command, 6, "xyz", 3, 0x10,
       B({4, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 0x12, 0, 0, 0, 0x24, 0, 4, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z',
          1, 0, 0, 0, 0x10})},
  };
  for (const Case& c : cases) {
    CSocketPacketExec exec;
    exec.Set(c.command, c.commandLength, c.data, c.dataLength, c.flags);
    EXPECT_EQ(Wire(exec), c.wire) << c.name;
    // The getters must report the length items: in the first row the command item holds four bytes
    // while the command length is 0.
    EXPECT_EQ(exec.GetCommandLength(), c.commandLength);
    EXPECT_EQ(exec.GetDataLength(), c.dataLength);
    EXPECT_EQ(exec.GetFlags(), c.flags);
  }
}

TEST(Packets, ListsRebuildOnlyWhenCleared) {
  CSocketPacketConnection connection("a", "b");
  EXPECT_EQ(connection.Items().size(), 2u);
  // The constructor has already built the list; a second build must not add the two strings again.
  connection.BuildItemList();
  EXPECT_EQ(connection.Items().size(), 2u);
  connection.ClearItemList();
  // Sizes are summed over the list, so a cleared packet counts nothing although it still holds its
  // strings, which the next build brings back.
  EXPECT_EQ(connection.GetSize(true), 0u);
  connection.BuildItemList();
  EXPECT_EQ(connection.GetSize(true), 4u + 2 + 4 + 2);
}

// ---- the stream over bytes -------------------------------------------------------

TEST(PacketStream, HeaderSizeAndVersionAreCountedAtConstruction) {
  ByteStream stream;
  EXPECT_EQ(stream.GetHeaderSize(), 24u);
  EXPECT_EQ(stream.GetProtocolVersion(), 0x00010002u);
}

TEST(PacketStream, HeaderOnlyRequestsAre24Bytes) {
  for (uint32_t type : {EPacketTypeGetSense, EPacketTypeShutdown}) {
    ByteStream stream;
    // A null packet means no body: the header announces size 0 and is the single send.
    stream.SendPacketWithHeader(nullptr, type, 0);
    EXPECT_EQ(stream.wire,
              B({4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, static_cast<int>(type), 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(stream.sends, 1);
  }
}

TEST(PacketStream, SendsAHeaderThenTheBodyEachInOneSend) {
  ByteStream stream;
  CSocketPacketLockControl lock(1);
  // The body's prefix and value make the 8 that the header announces.
  stream.SendPacketWithHeader(&lock, EPacketTypeLockControl, 0);
  EXPECT_EQ(stream.sends, 2);
  EXPECT_EQ(stream.wire, B({4, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,  //
                            4, 0, 0, 0, 1, 0, 0, 0}));
  ByteStream bare;
  // SendString writes a bare item with no header before it, and its length 3 counts the
  // terminating zero.
  bare.SendString("hi");
  EXPECT_EQ(bare.wire, B({3, 0, 0, 0, 'h', 'i', 0}));
}

TEST(PacketStream, ABodyAtLevel1IsReadBackThroughTheHeadersLevel) {
  Bytes page(100000, 0xFF);
  // Overwriting every 97th byte breaks up the long run of 0xFF, so the packed form mixes runs with
  // other bytes.
  for (size_t i = 0; i < page.size(); i += 97) page[i] = static_cast<uint8_t>(i);
  ByteStream stream;
  stream.SendData(page.data(), static_cast<uint32_t>(page.size()), EPacketTypeData, 1);
  // The body went packed: its header announces the packed size.
  const Bytes packed = Packed(page);
  ASSERT_EQ(stream.wire.size(), 24u + 4 + packed.size());
  CSocketPacketHeader header;
  stream.RecvPacket(header, 0, 0);
  EXPECT_EQ(header.GetBodySize(), 4 + packed.size());
  EXPECT_EQ(header.GetLevel(), 1u);
  EXPECT_EQ(Bytes(stream.wire.begin() + 28, stream.wire.end()), packed);

  // Going back to the start lets the next receive read the header again, this time as part of the
  // whole packet.
  stream.readAt = 0;
  stream.chunk = 777;  // and in small pieces
  // This packet starts without a level; the level 1 in the header is what makes its bytes unpack
  // to the page.
  CSocketPacketData received;
  stream.RecvPacketWithHeader(received, 5);
  EXPECT_EQ(Bytes(received.GetData(), received.GetData() + received.GetLength()), page);
}

TEST(PacketStream, ReceivingReplacesEveryItemOfAReusedPacket) {
  ByteStream stream;
  CSocketPacketExec first, second;
  first.Set("\x12\x00\x00\x00\x10\x00", 6, "abcdefghijklmnop", 16, 0x10);
  second.Set(nullptr, 0, nullptr, 36, 0x08);
  stream.SendPacketWithHeader(&first, EPacketTypeExec, 0);
  // Both packets lie on the wire before the first is read, and they differ in level.
  stream.SendPacketWithHeader(&second, EPacketTypeExec, 1);
  CSocketPacketExec received;
  stream.RecvPacketWithHeader(received, 0);
  EXPECT_EQ(received.GetCommandLength(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(received.Data().GetData()), received.Data().GetLength()),
            "abcdefghijklmnop");
  stream.RecvPacketWithHeader(received, 0);
  EXPECT_EQ(received.GetCommandLength(), 0u);
  EXPECT_EQ(received.GetDataLength(), 36u);
  // These are the four zeros that stand in for incoming data; the first packet's sixteen bytes
  // must be gone.
  EXPECT_EQ(received.Data().GetLength(), 4u);
  EXPECT_EQ(received.GetFlags(), 0x08);
  EXPECT_EQ(received.Data().GetLevel(), 1u);
}

TEST(PacketStream, AnItemAboveTheLimitStopsTheStream) {
  ByteStream stream;
  // The prefix alone is enough for the refusal; the two bytes after it show that they stay unread.
  stream.wire = B({0x01, 0x00, 0x00, 0x10, 'x', 'y'});  // 0x10000001
  CSocketPacketData data;
  EXPECT_EQ(ThrownCode([&] { stream.RecvPacket(data, 0, 0); }), VYX_ERR_RECV);
  EXPECT_EQ(stream.readAt, 4u);  // the announced bytes were not read
  // A good packet after it is not read either: the stream is out of step.
  CSocketPacketData good("ok", 2);
  // Sending still works after the failed receive and puts a good packet behind the unread bytes.
  stream.SendPacket(good);
  EXPECT_EQ(ThrownCode([&] { stream.RecvPacket(data, 0, 0); }), VYX_ERR_RECV);
  EXPECT_EQ(stream.readAt, 4u);
}

TEST(PacketStream, AnItemCutShortFailsWithTheReceiveError) {
  ByteStream stream;
  stream.wire = B({10, 0, 0, 0, 'a', 'b', 'c'});
  CSocketPacketData data;
  EXPECT_EQ(ThrownCode([&] { stream.RecvPacket(data, 0, 0); }), VYX_ERR_RECV);
  EXPECT_TRUE(stream.Broken());
  // A length cut short is the transport's own failure.
  ByteStream shortLength;
  shortLength.wire = B({10, 0});
  // The code differs from the one for a cut item, so a caller can tell a missing length from
  // missing data.
  EXPECT_EQ(ThrownCode([&] { shortLength.RecvPacket(data, 0, 0); }), VYX_ERR_PEERCLOSED);
}

TEST(PacketStream, AShortFixedItemReadsAsZero) {
  ByteStream stream;
  stream.wire = B({2, 0, 0, 0, 0xFF, 0xFF});
  // Starting from 5 shows that the 0 comes from the short item and is not the old value left in
  // place.
  CSocketPacketResponse response(5);
  stream.RecvPacket(response, 0, 0);
  EXPECT_EQ(response.GetCode(), 0);
}

}  // namespace
