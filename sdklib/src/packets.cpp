// The network stream's items and packets, and the items' run packing.
#include "sdklib/packets.h"

#include <algorithm>
#include <cstring>

#include "qorb/vyx.h"

namespace {

// Turns network messages into bytes: a packet is an ordered list of items, and each item is
// written as a four-byte length, low byte first, followed by that many bytes. An item keeps its
// plain bytes and, at compression level 1, a packed copy that SetData and SetCompression drop. A
// packet's list points to its own member items, in the order in which they are written. The list
// must be built before a packet is sized, serialised or given a compression level, as an empty
// list yields nothing.
void PutLong(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

// ---- run packing ------------------------------------------------------------

std::vector<uint8_t> ItemRunLengthCoding::Pack(const uint8_t* bytes, size_t length) {
  // repeats counts the bytes equal to the one before. previous starts at 0, so a leading zero byte
  // counts as a repeat; this sways only the choice of the table.
  uint32_t repeats[256] = {}, total[256] = {};
  uint8_t previous = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b == previous) ++repeats[b];
    ++total[b];
    previous = b;
  }
  bool isRun[256] = {};
  uint8_t table[256];
  size_t count = 0;
  // A value is packed as runs if over half of its bytes are repeats and there are more than 10 of
  // them: a single run of 12 sevens has 11 repeats and qualifies, a run of 11 has 10 and does not.
  for (unsigned v = 0; v < 256; ++v)
    if (repeats[v] > total[v] / 2 && repeats[v] > 10) table[count++] = static_cast<uint8_t>(v);
  if (count == 256) count = 255;  // the count must fit one byte: 255 stays plain
  for (size_t i = 0; i < count; ++i) isRun[table[i]] = true;

  // At most 2 bytes per input byte (a run of 1) and the table.
  std::vector<uint8_t> out(2 * length + 256);
  uint8_t* p = out.data();
  *p++ = static_cast<uint8_t>(count);
  std::memcpy(p, table, count);
  p += count;
  size_t i = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    if (!isRun[b]) {
      *p++ = b;
      ++i;
      continue;
    }
    // The long count has two bytes, so a longer run is split: 70000 equal bytes become runs of
    // 65535 and 4465.
    const size_t most = std::min<size_t>(length - i, 65535);
    size_t k = 1;
    while (k < most && bytes[i + k] == b) ++k;
    *p++ = b;
    // A count of 0 announces the long form, low byte first: a run of 300 is written as the byte,
    // then 0, 44, 1.
    if (k <= 255) {
      *p++ = static_cast<uint8_t>(k);
    } else {
      *p++ = 0;
      *p++ = static_cast<uint8_t>(k);
      *p++ = static_cast<uint8_t>(k >> 8);
    }
    i += k;
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

// The packed bytes 1, 7, 7, 12, 9 name 7 as the one run value and unpack to twelve sevens and a 9.
bool ItemRunLengthCoding::Unpack(const uint8_t* packed, size_t length, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  if (length == 0) return true;
  const size_t count = packed[0];
  // A table that reaches past the end gives an empty result and true; false is kept for a result
  // over the limit.
  if (1 + count > length) return true;
  bool isRun[256] = {};
  for (size_t i = 1; i <= count; ++i) isRun[packed[i]] = true;
  // Two walks over the same rules: the first counts the bytes (and refuses
  // too many before any is written), the second writes them.
  auto walk = [&](auto&& plain, auto&& run) {
    size_t i = 1 + count;
    while (i < length) {
      const uint8_t b = packed[i++];
      if (!isRun[b]) {
        plain(b);
        continue;
      }
      if (i >= length) break;  // a run byte without its count
      size_t k = packed[i++];
      if (k == 0) {
        if (length - i < 2) continue;  // the long count is cut off: skip its 0 byte
        k = packed[i] | static_cast<size_t>(packed[i + 1]) << 8;
        i += 2;
      }
      run(b, k);
    }
  };
  size_t total = 0;
  walk([&](uint8_t) { ++total; }, [&](uint8_t, size_t k) { total += k; });
  if (total > limit) return false;
  out.resize(total);
  uint8_t* p = out.data();
  walk([&](uint8_t b) { *p++ = b; },
       [&](uint8_t b, size_t k) {
         if (k == 0) return;  // a zero count (and an empty result has no buffer)
         std::memset(p, b, k);
         p += k;
       });
  return true;
}

// ---- items -------------------------------------------------------------------

CPacketItem::CPacketItem(uint32_t length) : m_Plain(length) {}

CPacketItem::~CPacketItem() = default;

uint32_t CPacketItem::GetSize(bool wireForm) {
  // The plain bytes always match the packed form: SetData keeps them so.
  if (wireForm && m_dwLevel == 1) {
    Compress();
    return static_cast<uint32_t>(4 + m_Packed.size());
  }
  return static_cast<uint32_t>(4 + m_Plain.size());
}

// The caller's buffer must have GetSize(wireForm) bytes left. The cursor ends just past the item,
// where the next one starts.
void CPacketItem::Serialize(uint8_t*& cursor, bool wireForm) {
  if (wireForm && m_dwLevel == 1) Compress();
  const std::vector<uint8_t>& bytes = wireForm && m_dwLevel == 1 ? m_Packed : m_Plain;
  PutLong(cursor, static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(cursor + 4, bytes.data(), bytes.size());
  cursor += 4 + bytes.size();
}

// plain tells whether the bytes are plain or already packed, and matters only at level 1. Null
// bytes give length zeros, and a pointer into the item's own buffer is allowed.
void CPacketItem::SetData(const void* bytes, uint32_t length, bool plain) {
  const auto* first = static_cast<const uint8_t*>(bytes);
  if (first && first >= m_Plain.data() && first < m_Plain.data() + m_Plain.size()) {
    // The item's own bytes: copied aside before the buffer is replaced.
    std::vector<uint8_t> own(first, first + length);
    m_Plain.swap(own);
  } else if (first) {
    m_Plain.assign(first, first + length);
  } else {
    m_Plain.assign(length, 0);
  }
  if (m_dwLevel != 1) return;
  FreeCompressed();
  if (plain) {
    Compress();
  } else {
    // The incoming bytes become the packed copy. m_bPacked must be set before Decompress, which
    // otherwise returns at once and leaves m_Plain empty. A result over the limit throws
    // VYX_ERR_RECV.
    m_Packed.swap(m_Plain);
    m_bPacked = true;
    Decompress();
  }
}

void CPacketItem::SetString(const char* text) {
  // The closing zero is part of the data, so "abc" takes 4 bytes. text must not be null.
  SetData(text, static_cast<uint32_t>(std::strlen(text) + 1), true);
}

void CPacketItem::Allocate(uint32_t length) { SetData(nullptr, length, true); }

uint8_t* CPacketItem::GetData() { return m_Plain.data(); }

uint32_t CPacketItem::GetLength() { return static_cast<uint32_t>(m_Plain.size()); }

void CPacketItem::SetCompression(uint32_t level) {
  m_dwLevel = level;
  FreeCompressed();
}

void CPacketItem::Compress() {
  if (m_bPacked) return;
  m_Packed = ItemRunLengthCoding::Pack(m_Plain.data(), m_Plain.size());
  m_bPacked = true;
}

void CPacketItem::Decompress() {
  if (!m_bPacked) return;
  // Unpacked into a local vector, so m_Plain keeps its content when this throws.
  std::vector<uint8_t> plain;
  if (!ItemRunLengthCoding::Unpack(m_Packed.data(), m_Packed.size(), plain)) throw VYX_ERR_RECV;
  m_Plain.swap(plain);
}

void CPacketItem::FreeCompressed() {
  m_Packed.clear();
  m_Packed.shrink_to_fit();
  m_bPacked = false;
}

uint32_t CPacketItem::GetLong() const {
  if (m_Plain.size() < 4) return 0;
  return m_Plain[0] | uint32_t{m_Plain[1]} << 8 | uint32_t{m_Plain[2]} << 16 | uint32_t{m_Plain[3]} << 24;
}

void CPacketItem::SetLong(uint32_t value) {
  uint8_t bytes[4];
  PutLong(bytes, value);
  SetData(bytes, 4, true);
}

uint8_t CPacketItem::GetByte() const { return m_Plain.empty() ? 0 : m_Plain[0]; }

void CPacketItem::SetByte(uint8_t value) { SetData(&value, 1, true); }

// ---- packets -----------------------------------------------------------------

CSocketPacketBase::CSocketPacketBase(uint32_t firstLength) : m_Item(firstLength) {}

CSocketPacketBase::~CSocketPacketBase() = default;

// Only an empty list is filled. The base constructor leaves it empty for the derived ones, which
// would otherwise keep a list of m_Item alone.
void CSocketPacketBase::BuildItemList() {
  if (m_Items.empty()) m_Items = {&m_Item};
}

void CSocketPacketBase::ClearItemList() { m_Items.clear(); }

void CSocketPacketBase::Serialize(uint8_t*& cursor, bool wireForm) {
  for (CPacketItem* item : m_Items) item->Serialize(cursor, wireForm);
}

// GetSize and Serialize must get the same wireForm, as the buffer has the exact size and stays
// uninitialised until the items write it.
std::unique_ptr<uint8_t[]> CSocketPacketBase::SerializeToBuffer(uint32_t& size, bool wireForm) {
  size = GetSize(wireForm);
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
  uint8_t* cursor = buffer.get();
  Serialize(cursor, wireForm);
  return buffer;
}

uint32_t CSocketPacketBase::GetSize(bool wireForm) {
  uint32_t size = 0;
  for (CPacketItem* item : m_Items) size += item->GetSize(wireForm);
  return size;
}

void CSocketPacketBase::SetCompression(uint32_t level) {
  for (CPacketItem* item : m_Items) item->SetCompression(level);
}

CSocketPacketHeader::CSocketPacketHeader() : CSocketPacketBase(4) { CSocketPacketHeader::BuildItemList(); }

void CSocketPacketHeader::BuildItemList() {
  if (m_Items.empty()) m_Items = {&m_Item, &m_Type, &m_Level};
}

// Each value is an item of 4 + 4 bytes, so the header takes 24 unpacked. Writing the level here
// does not change how the items themselves are packed.
void CSocketPacketHeader::Set(uint32_t bodySize, uint32_t type, uint32_t level) {
  m_Item.SetLong(bodySize);
  m_Type.SetLong(type);
  m_Level.SetLong(level);
}

CSocketPacketMainHeader::CSocketPacketMainHeader() : CSocketPacketBase(4) {
  CSocketPacketMainHeader::BuildItemList();
}

void CSocketPacketMainHeader::BuildItemList() {
  if (m_Items.empty()) m_Items = {&m_Item, &m_HeaderSize, &m_Version};
}

void CSocketPacketMainHeader::Set(uint32_t ownSize, uint32_t headerSize, uint32_t version) {
  m_Item.SetLong(ownSize);
  m_HeaderSize.SetLong(headerSize);
  m_Version.SetLong(version);
}

CSocketPacketResponse::CSocketPacketResponse() : CSocketPacketBase(4) { CSocketPacketResponse::BuildItemList(); }

CSocketPacketResponse::CSocketPacketResponse(int32_t code) : CSocketPacketResponse() { SetCode(code); }

void CSocketPacketResponse::BuildItemList() { CSocketPacketBase::BuildItemList(); }

CSocketPacketData::CSocketPacketData() : CSocketPacketBase(0) { CSocketPacketData::BuildItemList(); }

CSocketPacketData::CSocketPacketData(const void* bytes, uint32_t length) : CSocketPacketData() {
  m_Item.SetData(bytes, length, true);
}

void CSocketPacketData::BuildItemList() { CSocketPacketBase::BuildItemList(); }

CSocketPacketConnection::CSocketPacketConnection() : CSocketPacketBase(0) {
  CSocketPacketConnection::BuildItemList();
}

CSocketPacketConnection::CSocketPacketConnection(const char* connectionName, const char* userName)
    : CSocketPacketConnection() {
  // SetString calls strlen, so a null name is replaced first.
  m_Item.SetString(connectionName ? connectionName : "");
  m_UserName.SetString(userName ? userName : "");
}

void CSocketPacketConnection::BuildItemList() {
  if (m_Items.empty()) m_Items = {&m_Item, &m_UserName};
}

CSocketPacketLockControl::CSocketPacketLockControl() : CSocketPacketBase(4) {
  CSocketPacketLockControl::BuildItemList();
}

CSocketPacketLockControl::CSocketPacketLockControl(uint8_t lock) : CSocketPacketLockControl() { SetFlag(lock); }

void CSocketPacketLockControl::BuildItemList() { CSocketPacketBase::BuildItemList(); }

CSocketPacketExec::CSocketPacketExec() : CSocketPacketBase(4) { CSocketPacketExec::BuildItemList(); }

void CSocketPacketExec::BuildItemList() {
  if (m_Items.empty()) m_Items = {&m_Item, &m_Command, &m_DataLength, &m_Data, &m_Flags};
}

void CSocketPacketExec::Set(const void* command, uint32_t commandLength, const void* data, uint32_t dataLength,
                            uint8_t flags) {
  // The length item keeps the real value even when its data item is four filler zeros, as for a
  // commandLength of 0.
  m_Item.SetLong(commandLength);
  if (commandLength == 0)
    m_Command.SetData(nullptr, 4, true);
  else
    m_Command.SetData(command, commandLength, true);
  // The true data length is sent even when the data is not: 512 bytes with flags 0x08 give the
  // length 512 and four zero bytes.
  m_DataLength.SetLong(dataLength);
  // Data coming back (flags 0x08) is not sent out.
  if (dataLength == 0 || flags == 0x08)
    m_Data.SetData(nullptr, 4, true);
  else
    m_Data.SetData(data, dataLength, true);
  m_Flags.SetByte(flags);
}

CSocketPacketExecResult::CSocketPacketExecResult() : CSocketPacketBase(4) {
  CSocketPacketExecResult::BuildItemList();
}

// Delegation builds the item list first, so the packet can be serialised once its status is set.
CSocketPacketExecResult::CSocketPacketExecResult(uint32_t status) : CSocketPacketExecResult() { SetStatus(status); }

void CSocketPacketExecResult::BuildItemList() { CSocketPacketBase::BuildItemList(); }
