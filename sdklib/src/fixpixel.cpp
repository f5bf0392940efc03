// The pixel levels of the scan queue: plane interleave and padding removal,
// mirroring and width change, 8-bit to 4-bit grey, colour to palette.
#include <algorithm>
#include <cstring>

#include "fixupcommon.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"

namespace {

int32_t Value(SDKMsgTagLongC* tag) { return static_cast<int32_t>(tag->m_lValue); }

// Bits [bit, bit + n) of a most-significant-bit-first stream.
uint32_t GetBits(const unsigned char* line, uint32_t bit, uint32_t n) {
  // Bit 0 is the top bit of line[0]. For the byte 0xA5 (1010 0101), three bits from bit 2 are 100,
  // which gives 4.
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; i++, bit++) value = (value << 1) | ((line[bit >> 3] >> (7 - (bit & 7))) & 1);
  return value;
}

// Writes the low n bits of value, highest first. It sets bits but clears none, so the target has
// to be zeroed beforehand. Value 5 in three bits at bit 6 sets 0x02 in the first byte and 0x80 in
// the second.
void OrBits(unsigned char* line, uint32_t bit, uint32_t n, uint32_t value) {
  for (uint32_t i = 0; i < n; i++, bit++)
    if ((value >> (n - 1 - i)) & 1) line[bit >> 3] |= static_cast<unsigned char>(0x80 >> (bit & 7));
}

// Swaps the halves, then the pairs, then the single bits: 0x16 becomes 0x61, 0x94 and at last
// 0x68.
unsigned char ReverseBits(unsigned char b) {
  b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

// Fills table with all reds, then all greens, then all blues, and returns the length of one such
// run. The caller provides three runs: 768 values for 8 bits, 48 otherwise. Entries without a
// colour stay black.
int32_t SDKBuildColorMap(int32_t bitsPerSample, int32_t scanBitsPerPixel, uint16_t* table) {
  static const uint16_t L4[4] = {0x0000, 0x5555, 0xAAAA, 0xFFFF};
  static const uint16_t L6[6] = {0x0000, 0x3333, 0x6666, 0x9999, 0xCCCC, 0xFFFF};
  const int32_t entries = bitsPerSample == 8 ? 256 : 16;
  std::memset(table, 0, sizeof(uint16_t) * 3 * static_cast<size_t>(entries));
  uint16_t* red = table;
  uint16_t* green = table + entries;
  uint16_t* blue = table + 2 * entries;
  if (bitsPerSample == 8 && scanBitsPerPixel == 6) {
    // The index is two bits each of red, green and blue: 0x1B is 01 10 11 and gives 0x5555,
    // 0xAAAA, 0xFFFF.
    for (int i = 0; i < 64; i++) {
      red[i] = L4[i >> 4];
      green[i] = L4[(i >> 2) & 3];
      blue[i] = L4[i & 3];
    }
  } else if (bitsPerSample == 8) {
    // The index is 36 * red + 6 * green + blue with levels 0 to 5, the same formula that Convert
    // uses for 8-bit samples. Entry 193 has levels 5, 2 and 1.
    for (int i = 0; i < 216; i++) {
      red[i] = L6[i / 36];
      green[i] = L6[(i / 6) % 6];
      blue[i] = L6[i % 6];
    }
  } else {
    // One bit per colour, red highest, so a packed pixel of three 1-bit samples is its own index.
    // Entry 6 is yellow.
    for (int k = 0; k < 8; k++) {
      red[k] = (k & 4) ? 0xFFFF : 0;
      green[k] = (k & 2) ? 0xFFFF : 0;
      blue[k] = (k & 1) ? 0xFFFF : 0;
    }
  }
  return entries;
}

// --- Level 5: plane interleave and padding removal ---------------------------------
SDKMsgC* SDKFixPackQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  // Queued output goes first, which keeps new tags, converted lines and the window-done in order.
  // The first data message of a window sets m_iMode: 1 joins three planes into pixels, 2 removes
  // line padding, and 0 passes the data through.
  SDKFixScopeC scope(logCode, this, "SDKFixPackQueueC::GetBuffer");
  for (;;) {
    if (!m_OutQ5.IsEmpty()) return m_OutQ5.Take();
    SDKMsgC* message = SDKFixPhotometricQueueC::GetBuffer(timeout, yield, logCode);
    if (!message) return nullptr;
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      switch (tag->m_wTag) {
        // The value is the byte multiple to which source lines are padded. The tag is used up
        // here.
        case TAG_PRIV_DEVICE_VALUE:
          m_lAlign = Value(tag);
          delete message;
          continue;
        case TAG_IMAGEWIDTH: m_lWidth5 = Value(tag); break;
        case TAG_BITSPERSAMPLE: m_lBits5 = Value(tag); break;
        case TAG_COMPRESSION: m_lCompression5 = Value(tag); break;
        case TAG_SAMPLESPERPIXEL: m_lSamples5 = Value(tag); break;
        case TAG_PLANARCONFIGURATION: m_lPlanar5 = Value(tag); break;
        default: break;
      }
      return message;
    }
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_START:
        m_bFirstData5 = true;
        m_iMode = 0;
        m_Out5.Drop();
        return message;
      case SDK_MSG_WINDOW_DONE:
        // The last lines must be queued before the window-done.
        m_Out5.Flush(m_OutQ5);
        m_OutQ5.Put(message);
        continue;
      case SDK_MSG_DATA: {
        auto* data = static_cast<SDKMsgDataBaseC*>(message);
        if (m_bFirstData5) {
          m_bFirstData5 = false;
          m_iMode = 0;
          const uint32_t w = static_cast<uint32_t>(std::max(m_lWidth5, 0));
          const uint32_t bps = static_cast<uint32_t>(std::clamp(m_lBits5, 1, 16));
          // With this planar value each line arrives as three plane lines, one after the other.
          // The output is pixel-interleaved, so the tag with value 1 has to go out ahead of the
          // data.
          if (m_lSamples5 == 3 && m_lCompression5 == 1 && m_lPlanar5 == 5000 && w > 0) {
            m_OutQ5.Put(new SDKMsgTagLongC(TAG_PLANARCONFIGURATION, 1));
            m_dwOutLine = (bps * w * 3 + 7) / 8;
            // A plane line is rounded up to whole bytes and then to the alignment: 100 pixels of 1
            // bit take 13 bytes, or 16 with an alignment of 4. The joined line takes 38 bytes
            // without padding.
            uint32_t source = (w * bps + 7) / 8;
            if (m_lAlign > 0) source = (source + m_lAlign - 1) / m_lAlign * m_lAlign;
            m_Plane.Reset(source);
            m_PixelLine.assign(m_dwOutLine, 0);
            m_dwPlane = 0;
            m_iMode = 1;
          } else {
            const uint32_t samples = static_cast<uint32_t>(std::max(m_lSamples5, 1));
            // Here f is the number of useful bytes in a line, or in a plane line if the planes are
            // separate. With f at 13 and an alignment of 4, m_dwKeep is 13 and m_dwPad is 3.
            const uint32_t f = m_lPlanar5 == 5000 ? (w * bps + 7) / 8 : (samples * w * bps + 7) / 8;
            if (m_lCompression5 == 1 && m_lAlign > 1 && f > 0 && f % m_lAlign != 0) {
              m_dwKeep = f;
              m_dwPad = m_lAlign - f % m_lAlign;
              m_dwPos = 0;
              m_iMode = 2;
            }
          }
        }
        if (m_iMode == 1) {
          Interleave(data);
          delete message;
          continue;
        }
        if (m_iMode == 2) {
          Strip(data);
          // A message that held nothing but padding is dropped instead of going up empty.
          if (data->m_lLength == 0) {
            delete message;
            continue;
          }
        }
        return message;
      }
      default:
        // After a fatal message the unfinished window is worthless, so its unsent output goes too.
        if (SDKFixIsFatal(message)) {
          m_OutQ5.Clear();
          m_Out5.Drop();
        }
        return message;
    }
  }
}

// m_Plane cuts the data into plane lines, and three of them make one output line. m_dwPlane and
// m_PixelLine last between calls, so the planes of one line may come in different messages.
void SDKFixPackQueueC::Interleave(SDKMsgDataBaseC* data) {
  const uint32_t w = static_cast<uint32_t>(m_lWidth5);
  const uint32_t bps = static_cast<uint32_t>(m_lBits5);
  m_Plane.Feed(data->GetData(), static_cast<uint32_t>(std::max(data->m_lLength, 0)),
               [&](const unsigned char* plane) {
                 unsigned char* pixels = m_PixelLine.data();
                 if (bps == 8) {
                   // Sample i of plane k goes to byte 3 * i + k, so sample 2 of plane 1 lands in
                   // byte 7.
                   for (uint32_t i = 0; i < w; i++) pixels[3 * i + m_dwPlane] = plane[i];
                 } else {
                   // The same layout counted in bits: with 4-bit samples, sample 2 of plane 1
                   // starts at bit 28, the low half of byte 3.
                   for (uint32_t i = 0; i < w; i++)
                     OrBits(pixels, (3 * i + m_dwPlane) * bps, bps, GetBits(plane, i * bps, bps));
                 }
                 if (++m_dwPlane < 3) return;
                 m_dwPlane = 0;
                 std::memcpy(m_Out5.Reserve(m_dwOutLine, m_OutQ5), pixels, m_dwOutLine);
                 // OrBits only sets bits, so leftovers of this line would show up in the next.
                 std::memset(pixels, 0, m_dwOutLine);
                 // Sends the block up when another line would take it past 65536 bytes.
                 if (m_Out5.Used() + m_dwOutLine > 65536) m_Out5.Flush(m_OutQ5);
               });
}

// Closes the gaps in place, which works because kept never passes i. m_dwPos carries the place in
// the line from message to message. With 13 bytes kept and 3 dropped, a 20-byte message that
// starts a line shrinks to 17, and m_dwPos ends at 4.
void SDKFixPackQueueC::Strip(SDKMsgDataBaseC* data) {
  unsigned char* bytes = data->GetData();
  const int32_t length = data->m_lLength;
  int32_t kept = 0;
  for (int32_t i = 0; i < length; i++) {
    if (m_dwPos < m_dwKeep) bytes[kept++] = bytes[i];
    if (++m_dwPos == m_dwKeep + m_dwPad) m_dwPos = 0;
  }
  data->m_lLength = kept;
}

// --- Level 6: mirroring and width change --------------------------------------------
SDKMsgC* SDKFixMirrorQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  // Works line by line, and only if the first data message finds a reason to; otherwise the data
  // messages pass through untouched. Both private tags are consumed here, so they have to arrive
  // before that message to affect the window.
  SDKFixScopeC scope(logCode, this, "SDKFixMirrorQueueC::GetBuffer");
  for (;;) {
    if (!m_OutQ6.IsEmpty()) return m_OutQ6.Take();
    SDKMsgC* message = SDKFixPackQueueC::GetBuffer(timeout, yield, logCode);
    if (!message) return nullptr;
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      switch (tag->m_wTag) {
        case TAG_PRIV_MIRROR:
          m_bMirror = tag->m_lValue != 0;
          delete message;
          continue;
        case TAG_PRIV_OUTPUT_WIDTH:
          m_lOutWidth = Value(tag);
          delete message;
          continue;
        case TAG_IMAGEWIDTH: m_lWidth6 = Value(tag); break;
        case TAG_BITSPERSAMPLE: m_lBits6 = Value(tag); break;
        case TAG_COMPRESSION: m_lCompression6 = Value(tag); break;
        case TAG_SAMPLESPERPIXEL: m_lSamples6 = Value(tag); break;
        default: break;
      }
      return message;
    }
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_START:
        m_bFirstData6 = true;
        m_bActive6 = false;
        m_Out6.Drop();
        return message;
      case SDK_MSG_WINDOW_DONE:
        // A last line that was cut short still goes out, and this has to happen before the flush
        // and the window-done.
        if (m_bActive6 && m_Lines6.Partial()) Line(m_Lines6.PartialLine());
        m_Out6.Flush(m_OutQ6);
        m_bActive6 = false;
        m_OutQ6.Put(message);
        continue;
      case SDK_MSG_DATA: {
        auto* data = static_cast<SDKMsgDataBaseC*>(message);
        if (m_bFirstData6) {
          m_bFirstData6 = false;
          const uint32_t w = static_cast<uint32_t>(std::max(m_lWidth6, 0));
          // An output width of zero or less keeps the source width.
          const uint32_t out = m_lOutWidth > 0 ? static_cast<uint32_t>(m_lOutWidth) : w;
          m_dwBpp = static_cast<uint32_t>(m_lBits6 * m_lSamples6);
          uint32_t in = 0, slot = 0;
          // Bytes per line before and after the width change. At 12 bits, 101 pixels need 151.5
          // bytes and (3 * 101 + 1) / 2 gives 152. Other depths leave both at 0, which keeps the
          // level inactive.
          switch (m_dwBpp) {
            case 1: in = (w + 7) / 8; slot = (out + 7) / 8; break;
            case 4: in = (w + 1) / 2; slot = (out + 1) / 2; break;
            case 8: in = w; slot = out; break;
            case 12: in = (3 * w + 1) / 2; slot = (3 * out + 1) / 2; break;
            case 24: in = 3 * w; slot = 3 * out; break;
            default: break;
          }
          // The lines must be uncompressed to be found at all, and an output line has to fit in
          // one 65536-byte block. Since in is above 0, the division by m_dwIn in Line is defined.
          if (m_lCompression6 == 1 && (m_bMirror || out != w) && in > 0 && slot > 0 && slot <= 65536) {
            // The new width must be known above before the first converted line.
            if (out != w) m_OutQ6.Put(new SDKMsgTagLongC(TAG_IMAGEWIDTH, static_cast<intptr_t>(out)));
            m_bActive6 = true;
            m_dwIn = in;
            m_dwOut = slot;
            m_dwLines = 0;
            m_Lines6.Reset(in);
            m_Work6.assign(in, 0);
          }
        }
        if (!m_bActive6) return message;
        m_Lines6.Feed(data->GetData(), static_cast<uint32_t>(std::max(data->m_lLength, 0)),
                      [&](const unsigned char* line) { Line(line); });
        delete message;
        continue;
      }
      default:
        if (SDKFixIsFatal(message)) {
          m_OutQ6.Clear();
          m_Out6.Drop();
          m_bActive6 = false;
        }
        return message;
    }
  }
}

// Mirrors the line into m_Work6 if asked and then copies it to the output block. Mirroring comes
// first, so a smaller output width cuts off what was the left side of the source line.
void SDKFixMirrorQueueC::Line(const unsigned char* line) {
  const unsigned char* source = line;
  if (m_bMirror) {
    unsigned char* work = m_Work6.data();
    const uint32_t n = m_dwIn;
    switch (m_dwBpp) {
      case 1:
        // Both the order of the bytes and the bits inside each are turned round: 80 00 becomes 00
        // 01.
        for (uint32_t i = 0; i < n; i++) work[i] = ReverseBits(line[n - 1 - i]);
        break;
      case 4:
        // Two pixels share a byte, so the halves are swapped as well: 12 34 becomes 43 21.
        for (uint32_t i = 0; i < n; i++) {
          const unsigned char b = line[n - 1 - i];
          work[i] = static_cast<unsigned char>((b << 4) | (b >> 4));
        }
        break;
      case 8:
        for (uint32_t i = 0; i < n; i++) work[i] = line[n - 1 - i];
        break;
      case 12: {
        // Whole 12-bit pixels in reverse order.
        const uint32_t w = static_cast<uint32_t>(m_lWidth6);
        // The work line still holds the previous line, and OrBits can't clear it.
        std::memset(work, 0, n);
        for (uint32_t i = 0; i < w; i++) OrBits(work, 12 * i, 12, GetBits(line, 12 * (w - 1 - i), 12));
        break;
      }
      case 24: {
        // The three bytes of a pixel move together, so their colour order survives.
        const uint32_t w = n / 3;
        for (uint32_t i = 0; i < w; i++) std::memcpy(work + 3 * i, line + 3 * (w - 1 - i), 3);
        break;
      }
      default:
        break;
    }
    source = work;
  }
  if (m_Out6.Used() + m_dwOut > 65536) {
    m_Out6.Flush(m_OutQ6);
    m_dwLines = 0;
  }
  unsigned char* slot = m_Out6.Reserve(m_dwOut, m_OutQ6);
  std::memcpy(slot, source, std::min(m_dwIn, m_dwOut));
  // A message also ends after as many lines as 65536 bytes of input would hold: 25 for lines of
  // 2550 bytes. For input lines above 65536 bytes the quotient is 0 and each line goes out alone.
  if (++m_dwLines >= 65536 / m_dwIn) {
    m_Out6.Flush(m_OutQ6);
    m_dwLines = 0;
  }
}

// --- Level 7: 8-bit to 4-bit grey -----------------------------------------------------
SDKMsgC* SDKConvert8to4C::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  // Converts the window only if the first data message finds single 8-bit uncompressed samples and
  // the conversion switched on. The new depth tag is then queued ahead of the packed data.
  SDKFixScopeC scope(logCode, this, "SDKConvert8to4C::GetBuffer");
  for (;;) {
    if (!m_OutQ7.IsEmpty()) return m_OutQ7.Take();
    SDKMsgC* message = SDKFixMirrorQueueC::GetBuffer(timeout, yield, logCode);
    if (!message) return nullptr;
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      switch (tag->m_wTag) {
        case TAG_PRIV_CONVERT8TO4:
          m_bConvert = tag->m_lValue != 0;
          delete message;
          continue;
        case TAG_PRIV_DEVICE_VALUE:
          delete message;
          continue;
        case TAG_IMAGEWIDTH: m_lWidth7 = Value(tag); break;
        case TAG_BITSPERSAMPLE: m_lBits7 = Value(tag); break;
        case TAG_COMPRESSION: m_lCompression7 = Value(tag); break;
        case TAG_SAMPLESPERPIXEL: m_lSamples7 = Value(tag); break;
        default: break;
      }
      return message;
    }
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_START:
        m_bFirstData7 = true;
        m_bActive7 = false;
        m_bPending = false;
        m_Out7.Drop();
        return message;
      case SDK_MSG_WINDOW_DONE:
        // A sample still waiting for its partner goes out as the high half of a byte whose low
        // half is 0. After the flush it would be too late.
        if (m_bActive7 && m_bPending) m_Out7.Append(&m_bNibble, 1, m_OutQ7);
        m_bPending = false;
        m_bActive7 = false;
        m_Out7.Flush(m_OutQ7);
        m_OutQ7.Put(message);
        continue;
      case SDK_MSG_DATA: {
        auto* data = static_cast<SDKMsgDataBaseC*>(message);
        if (m_bFirstData7) {
          m_bFirstData7 = false;
          m_bActive7 = m_lSamples7 == 1 && m_lBits7 == 8 && m_lCompression7 == 1 && m_bConvert;
          if (m_bActive7) {
            m_OutQ7.Put(new SDKMsgTagLongC(TAG_BITSPERSAMPLE, 4));
            m_dwSample = 0;
            m_bPending = false;
          }
        }
        if (!m_bActive7) return message;
        Pack(data->GetData(), static_cast<uint32_t>(std::max(data->m_lLength, 0)));
        delete message;
        continue;
      }
      default:
        if (SDKFixIsFatal(message)) {
          m_OutQ7.Clear();
          m_Out7.Drop();
          m_bActive7 = false;
          m_bPending = false;
        }
        return message;
    }
  }
}

// Keeps the top four bits of each sample and puts two in a byte: AB CD becomes AC. The waiting
// half and the position in the line are members, so a pair or a line may be split between
// messages.
void SDKConvert8to4C::Pack(const unsigned char* data, uint32_t n) {
  const uint32_t width = static_cast<uint32_t>(std::max(m_lWidth7, 0));
  std::vector<unsigned char> packed;
  packed.reserve(n / 2 + 2);
  for (uint32_t i = 0; i < n; i++) {
    const unsigned char upper = data[i] & 0xF0;
    if (!m_bPending) {
      m_bNibble = upper;
      m_bPending = true;
    } else {
      packed.push_back(static_cast<unsigned char>(m_bNibble | (upper >> 4)));
      m_bPending = false;
    }
    // An odd width therefore ends in a half-filled byte: with a width of 3, the samples 12 34 56
    // become 13 50.
    if (++m_dwSample == width) {
      // A line never shares a byte with the next one.
      m_dwSample = 0;
      if (m_bPending) {
        packed.push_back(m_bNibble);
        m_bPending = false;
      }
    }
  }
  m_Out7.Append(packed.data(), static_cast<uint32_t>(packed.size()), m_OutQ7);
}

// --- Level 8: colour to palette -------------------------------------------------------
SDKMsgC* SDKFixPaletteQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  // The first data message of a window decides whether its three-colour pixels are turned into
  // palette indexes. Convert then handles the lines that m_Lines8 cuts from the data.
  SDKFixScopeC scope(logCode, this, "SDKFixPaletteQueueC::GetBuffer");
  for (;;) {
    if (!m_OutQ8.IsEmpty()) return m_OutQ8.Take();
    SDKMsgC* message = SDKConvert8to4C::GetBuffer(timeout, yield, logCode);
    if (!message) return nullptr;
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      switch (tag->m_wTag) {
        // Values above 1 ask for the palette conversion; the tag goes no further.
        case 4159:
          m_lReduct = Value(tag);
          delete message;
          continue;
        case TAG_IMAGEWIDTH: m_lWidth8 = Value(tag); break;
        case TAG_BITSPERSAMPLE: m_lBits8 = Value(tag); break;
        case TAG_COMPRESSION: m_lCompression8 = Value(tag); break;
        case TAG_SAMPLESPERPIXEL: m_lSamples8 = Value(tag); break;
        default: break;
      }
      return message;
    }
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_START:
        m_bFirstData8 = true;
        m_bActive8 = false;
        m_Out8.Drop();
        return message;
      case SDK_MSG_WINDOW_DONE:
        // An incomplete last line is converted too, while m_bActive8 and the line buffers still
        // belong to this window.
        if (m_bActive8 && m_Lines8.Partial()) Convert(m_Lines8.PartialLine());
        m_bActive8 = false;
        m_Out8.Flush(m_OutQ8);
        m_OutQ8.Put(message);
        continue;
      case SDK_MSG_DATA: {
        auto* data = static_cast<SDKMsgDataBaseC*>(message);
        if (m_bFirstData8) {
          m_bFirstData8 = false;
          const int32_t bps = m_lBits8;
          const bool known = bps == 1 || bps == 2 || bps == 4 || bps == 8;
          if (m_lReduct > 1 && m_lSamples8 == 3 && m_lCompression8 == 1 && known && m_lWidth8 > 0) {
            // The levels above must learn of the new format before the first index arrives.
            // Photometric 3 is the TIFF code for palette colour. One-bit samples need only eight
            // colours and get 4-bit indexes; the others get 8-bit ones.
            m_OutQ8.Put(new SDKMsgTagLongC(TAG_SAMPLESPERPIXEL, 1));
            m_OutQ8.Put(new SDKMsgTagLongC(TAG_BITSPERSAMPLE, bps == 1 ? 4 : 8));
            m_OutQ8.Put(new SDKMsgTagLongC(TAG_PHOTOMETRICINTERPRETATION, 3));
            m_OutQ8.Put(new SDKMsgTagLongC(TAG_COLORMAP, 0));
            // Depths 1 and 8 are computed directly. For 2 and 4 the table is kept from window to
            // window and rebuilt only when the depth changes.
            if ((bps == 2 || bps == 4) && m_lTableBits != bps) BuildTable(bps);
            const uint32_t w = static_cast<uint32_t>(m_lWidth8);
            // Packed source lines are rounded up to whole bytes: 101 pixels of three 2-bit samples
            // are 606 bits, or 76 bytes.
            m_Lines8.Reset((3 * static_cast<uint32_t>(bps) * w + 7) / 8);
            m_Work8.assign(bps == 1 ? (w + 1) / 2 : w, 0);
            m_bActive8 = true;
          }
        }
        if (!m_bActive8) return message;
        // Convert can throw. The message is no longer in a queue at this point, so it has to be
        // deleted before the error goes on.
        try {
          m_Lines8.Feed(data->GetData(), static_cast<uint32_t>(std::max(data->m_lLength, 0)),
                        [&](const unsigned char* line) { Convert(line); });
        } catch (...) {
          delete message;
          throw;
        }
        delete message;
        continue;
      }
      default:
        if (SDKFixIsFatal(message)) {
          m_OutQ8.Clear();
          m_Out8.Drop();
          m_bActive8 = false;
        }
        return message;
    }
  }
}

void SDKFixPaletteQueueC::BuildTable(int32_t bits) {
  // The index of the colour-map entry that holds each pixel's colour.
  static const uint16_t L4[4] = {0x0000, 0x5555, 0xAAAA, 0xFFFF};
  static const uint16_t L6[6] = {0x0000, 0x3333, 0x6666, 0x9999, 0xCCCC, 0xFFFF};
  // Rounds a 4-bit value to the nearest of six levels, i.e. a third of it: 7 gives 2 and 8 gives
  // 3.
  static const int level12[16] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5};
  uint16_t map[768];
  SDKBuildColorMap(8, bits == 2 ? 6 : 8, map);
  const int component = bits;  // bits of one component
  const int size = 1 << (3 * component);
  m_Table.assign(static_cast<size_t>(size), 0);
  // Looks up the colour of each possible packed pixel, 64 for 2 bits and 4096 for 4. The 4-bit
  // pixel 0xF80 has levels 5, 3 and 0, which is entry 36 * 5 + 6 * 3 = 198.
  for (int pixel = 0; pixel < size; pixel++) {
    const int mask = (1 << component) - 1;
    const int r = (pixel >> (2 * component)) & mask, g = (pixel >> component) & mask, b = pixel & mask;
    uint16_t want[3];
    if (bits == 2) {
      want[0] = L4[r], want[1] = L4[g], want[2] = L4[b];
    } else {
      want[0] = L6[level12[r]], want[1] = L6[level12[g]], want[2] = L6[level12[b]];
    }
    int found = -1;
    // The lowest match wins. Unused entries are black as well, so black resolves to entry 0.
    for (int i = 0; i < 256 && found < 0; i++)
      if (map[i] == want[0] && map[256 + i] == want[1] && map[512 + i] == want[2]) found = i;
    if (found < 0) throw static_cast<int>(VYX_ERR_SOFTWARE);
    m_Table[static_cast<size_t>(pixel)] = static_cast<unsigned char>(found);
  }
  // Set last, once the table is complete, because GetBuffer skips the rebuild on the strength of
  // it.
  m_lTableBits = bits;
}

void SDKFixPaletteQueueC::Convert(const unsigned char* line) {
  const uint32_t w = static_cast<uint32_t>(m_lWidth8);
  unsigned char* out = m_Work8.data();
  // The 1-bit case merges two pixels into a byte with OR and needs zeroes to start from.
  std::fill(m_Work8.begin(), m_Work8.end(), 0);
  switch (m_lBits8) {
    case 1:
      for (uint32_t i = 0; i < w; i++) {
        // The three bits are the index itself, and the first pixel takes the high half: 6 followed
        // by 1 gives 0x61.
        const uint32_t pixel = GetBits(line, 3 * i, 3);
        out[i / 2] |= static_cast<unsigned char>((i & 1) ? pixel : pixel << 4);
      }
      break;
    case 2:
    case 4: {
      const uint32_t bits = 3 * static_cast<uint32_t>(m_lBits8);
      for (uint32_t i = 0; i < w; i++) out[i] = m_Table[GetBits(line, bits * i, bits)];
      break;
    }
    case 8:
      // The 8-bit samples are expected to be levels 0 to 5 already, so the largest index is 215.
      for (uint32_t i = 0; i < w; i++) {
        const unsigned r = line[3 * i], g = line[3 * i + 1], b = line[3 * i + 2];
        // Levels above 5 have no entry in the colour map.
        if (r > 5 || g > 5 || b > 5) throw static_cast<int>(VYX_ERR_SOFTWARE);
        out[i] = static_cast<unsigned char>(36 * r + 6 * g + b);
      }
      break;
    default:
      break;
  }
  m_Out8.Append(out, static_cast<uint32_t>(m_Work8.size()), m_OutQ8);
}
