// The packets of the network stream between a network client and a packet
// server (a scanner shared over TCP, or the client end of a remote-session
// channel). A packet is a list of items; an item travels as a u32 length and
// that many bytes. Every length and every 32-bit value is little-endian. An
// item may travel run-packed (level 1): see ItemRunLengthCoding.
//
// Wire forms of the fixed packets (each item: 4-byte length, then its bytes):
//   CSocketPacketHeader      body size, packet type, packing level   24 bytes
//   CSocketPacketMainHeader  24, 24, protocol version 0x00010002      24 bytes
//   CSocketPacketResponse    i32 code (0 or a negative error)          8 bytes
//   CSocketPacketLockControl u32 flag (1 lock, 0 unlock)               8 bytes
//   CSocketPacketExecResult  u32 status (1 completed, 4 failed)        8 bytes
// and of the variable ones:
//   CSocketPacketData        the bytes
//   CSocketPacketConnection  connection name with its NUL; user name with its NUL
//   CSocketPacketExec        u32 command length; command (4 zero bytes when
//                            empty); u32 data length; data (4 zero bytes when
//                            empty or coming back, flags 0x08); u8 flags
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The most bytes an item may hold when received, plain or unpacked.
inline constexpr uint32_t SDK_PACKET_ITEM_LIMIT = 0x10000000;

// The second word of a header: what its body is.
enum EPacketType : uint32_t {
  EPacketTypeData = 0,        // any reply (data, response, execute result, sense)
  EPacketTypeExec = 1,        // CSocketPacketExec
  EPacketTypeConnection = 2,  // CSocketPacketConnection
  EPacketTypeGetSense = 3,    // no body
  EPacketTypeLockControl = 4, // CSocketPacketLockControl
  EPacketTypeShutdown = 5,    // no body
};

// Run packing of one item's bytes (packing level 1).
//
// Packed form: a count byte c, then c run bytes (ascending), then the walk of
// the input. A byte that is not a run byte stands for itself. A run byte v
// stands for a run of v: it is followed by its length k as one byte (1 to
// 255), or as a 0 byte and a u16 little-endian (256 to 65535); a longer run
// is several runs. A value v is a run byte when, counting over the input
// with a previous byte that starts at 0, the bytes equal to the byte before
// them (its repeats) are more than half of its occurrences and more than 10;
// when all 256 values qualify, 255 is left out, so that the count fits a
// byte. (A leading 0 byte therefore counts as a repeat.)
class ItemRunLengthCoding {
 public:
  static std::vector<uint8_t> Pack(const uint8_t* bytes, size_t length);
  // Unpacks into `out`. An empty input, or one that ends inside the run
  // table, gives nothing. A run byte at the very end is dropped; a 0 count
  // byte with fewer than two bytes after it is skipped and the walk goes on
  // with the next byte; a zero count writes nothing. False (out cut short)
  // when the result would pass `limit` bytes.
  static bool Unpack(const uint8_t* packed, size_t length, std::vector<uint8_t>& out,
                     size_t limit = SDK_PACKET_ITEM_LIMIT);
};

// One value of a packet: its plain bytes, and its packed bytes while a
// packing level is set.
class CPacketItem {
 public:
  // An item pre-allocated with `length` zero bytes (4 for a 32-bit value, 1
  // for a byte, 0 for a variable item).
  explicit CPacketItem(uint32_t length = 0);
  virtual ~CPacketItem();
  CPacketItem(const CPacketItem&) = delete;
  CPacketItem& operator=(const CPacketItem&) = delete;

  // 4 + the length of the wire form (packed first at level 1) or of the
  // plain form (unpacked first at level 1).
  virtual uint32_t GetSize(bool wireForm);
  // Writes the u32 length and the bytes of the chosen form at the cursor and
  // moves it past them.
  virtual void Serialize(uint8_t*& cursor, bool wireForm);
  // Replaces the plain bytes with a copy (bytes null: zero bytes of that
  // length). At level 1 the bytes are then packed (plain true), or taken as
  // the packed form and unpacked into the plain bytes (plain false), which
  // throws -4639 when they would unpack to more than the item limit.
  virtual void SetData(const void* bytes, uint32_t length, bool plain);
  // The text with its NUL.
  virtual void SetString(const char* text);
  virtual void Allocate(uint32_t length);
  virtual uint8_t* GetData();
  virtual uint32_t GetLength();
  // Sets the level (0 none, 1 run packing) and drops the packed form.
  virtual void SetCompression(uint32_t level);
  // Packs the plain bytes unless a packed form exists.
  virtual void Compress();
  // Unpacks the packed form into the plain bytes (nothing without one).
  virtual void Decompress();
  virtual void FreeCompressed();

  // The item as a little-endian 32-bit value: 0 for an item shorter than
  // 4 bytes; a longer item's first 4 bytes.
  uint32_t GetLong() const;
  void SetLong(uint32_t value);
  // The first byte, 0 for an empty item.
  uint8_t GetByte() const;
  void SetByte(uint8_t value);
  uint32_t GetLevel() const { return m_dwLevel; }

 private:
  std::vector<uint8_t> m_Plain;
  std::vector<uint8_t> m_Packed;
  bool m_bPacked = false;
  uint32_t m_dwLevel = 0;
};

// A packet: its items in wire order. The packet holds its first item itself
// and each class holds its further items; the list is built once by the
// class's constructor (BuildItemList builds it again after ClearItemList).
class CSocketPacketBase {
 public:
  virtual ~CSocketPacketBase();
  CSocketPacketBase(const CSocketPacketBase&) = delete;
  CSocketPacketBase& operator=(const CSocketPacketBase&) = delete;

  virtual void BuildItemList();
  virtual void ClearItemList();
  virtual void Serialize(uint8_t*& cursor, bool wireForm);
  // A new buffer of GetSize(wireForm) bytes holding the packet.
  virtual std::unique_ptr<uint8_t[]> SerializeToBuffer(uint32_t& size, bool wireForm);
  virtual uint32_t GetSize(bool wireForm);
  virtual void SetCompression(uint32_t level);

  const std::vector<CPacketItem*>& Items() const { return m_Items; }

 protected:
  // A packet whose first item starts with `firstLength` zero bytes.
  explicit CSocketPacketBase(uint32_t firstLength);

  CPacketItem m_Item;
  std::vector<CPacketItem*> m_Items;
};

class CSocketPacketHeader : public CSocketPacketBase {
 public:
  CSocketPacketHeader();
  void BuildItemList() override;
  void Set(uint32_t bodySize, uint32_t type, uint32_t level);
  uint32_t GetBodySize() const { return m_Item.GetLong(); }
  uint32_t GetType() const { return m_Type.GetLong(); }
  uint32_t GetLevel() const { return m_Level.GetLong(); }

 private:
  CPacketItem m_Type{4};
  CPacketItem m_Level{4};
};

// The handshake's packet: its own wire size, the wire size of a header and
// the protocol version.
class CSocketPacketMainHeader : public CSocketPacketBase {
 public:
  CSocketPacketMainHeader();
  void BuildItemList() override;
  void Set(uint32_t ownSize, uint32_t headerSize, uint32_t version);
  uint32_t GetOwnSize() const { return m_Item.GetLong(); }
  uint32_t GetHeaderSize() const { return m_HeaderSize.GetLong(); }
  uint32_t GetVersion() const { return m_Version.GetLong(); }

 private:
  CPacketItem m_HeaderSize{4};
  CPacketItem m_Version{4};
};

class CSocketPacketResponse : public CSocketPacketBase {
 public:
  CSocketPacketResponse();
  explicit CSocketPacketResponse(int32_t code);
  void BuildItemList() override;
  void SetCode(int32_t code) { m_Item.SetLong(static_cast<uint32_t>(code)); }
  int32_t GetCode() const { return static_cast<int32_t>(m_Item.GetLong()); }
};

class CSocketPacketData : public CSocketPacketBase {
 public:
  CSocketPacketData();
  CSocketPacketData(const void* bytes, uint32_t length);
  void BuildItemList() override;
  CPacketItem& Data() { return m_Item; }
  uint8_t* GetData() { return m_Item.GetData(); }
  uint32_t GetLength() { return m_Item.GetLength(); }
};

class CSocketPacketConnection : public CSocketPacketBase {
 public:
  CSocketPacketConnection();
  CSocketPacketConnection(const char* connectionName, const char* userName);
  void BuildItemList() override;
  CPacketItem& ConnectionName() { return m_Item; }
  CPacketItem& UserName() { return m_UserName; }

 private:
  CPacketItem m_UserName;
};

class CSocketPacketLockControl : public CSocketPacketBase {
 public:
  CSocketPacketLockControl();
  explicit CSocketPacketLockControl(uint8_t lock);
  void BuildItemList() override;
  // The sender's one-byte flag in the low byte, the upper bytes 0.
  void SetFlag(uint8_t lock) { m_Item.SetLong(lock); }
  uint32_t GetFlag() const { return m_Item.GetLong(); }
};

// One pass-through command block with its data phase.
class CSocketPacketExec : public CSocketPacketBase {
 public:
  CSocketPacketExec();
  void BuildItemList() override;
  // The command and data items as the wire wants them: 4 zero bytes for an
  // empty command, and for data that is empty or comes back (flags 0x08).
  void Set(const void* command, uint32_t commandLength, const void* data, uint32_t dataLength, uint8_t flags);
  uint32_t GetCommandLength() const { return m_Item.GetLong(); }
  CPacketItem& Command() { return m_Command; }
  uint32_t GetDataLength() const { return m_DataLength.GetLong(); }
  CPacketItem& Data() { return m_Data; }
  uint8_t GetFlags() const { return m_Flags.GetByte(); }

 private:
  CPacketItem m_Command;
  CPacketItem m_DataLength{4};
  CPacketItem m_Data;
  CPacketItem m_Flags{1};
};

class CSocketPacketExecResult : public CSocketPacketBase {
 public:
  CSocketPacketExecResult();
  explicit CSocketPacketExecResult(uint32_t status);
  void BuildItemList() override;
  void SetStatus(uint32_t status) { m_Item.SetLong(status); }
  uint32_t GetStatus() const { return m_Item.GetLong(); }
};
