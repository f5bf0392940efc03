// Read access to one image that another party produced, without copying
// it: an image file on disk, a block of shared memory of another process
// announced by an "<osmem>" descriptor file, or a generated blank image.
//
// Names accepted by Create (UTF-8):
//   - "{genimage@" followed by a byte count in decimal (leading blanks and
//     a sign accepted, the number ends at the first non-digit, no digits
//     give 0): a blank image of that many 0xFF bytes;
//   - any other text is the path of an existing file: a file whose first
//     seven bytes are "<osmem>" is a descriptor, any other file (also one
//     shorter than seven bytes) is the image itself.
//
// The descriptor is read as text up to its first NUL byte. Its keys are
// found by their first occurrence anywhere in it: "<pid>" the owning
// process and "<maphandle>" the mapping handle in that process (hexadecimal,
// either case), "<maxsize>" the image's byte count (decimal); a value may
// begin with "0x", which is skipped, and ends at the first character that
// is not a digit of its base. An absent "<pid>" or "<maphandle>" reads as
// 0. A descriptor without "<maxsize>" is refused: it names no size to read.
//
// An image file is read straight from the file at the read position rather
// than through a view of it: each byte is still copied once, into the
// caller's buffer, but a page no longer costs the faults that fill a fresh
// view nor the unmapping (and the other threads' address-translation
// flushes) that ends it, and a file cut short while it is read reads as
// fewer bytes (which the XML device fills with zeros) instead of faulting
// past its end. Shared-memory blocks are mapped, as they have no file.
//
// One instance holds one image at a time and is used by one thread at a
// time; only the released event crosses threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

class CMappedImageFile {
 public:
  CMappedImageFile();
  virtual ~CMappedImageFile();
  CMappedImageFile(const CMappedImageFile&) = delete;
  CMappedImageFile& operator=(const CMappedImageFile&) = delete;

  // Opens the named image (closing the previous one without signalling the
  // released event, which becomes non-signalled); true when it is ready.
  bool Create(const char* name);
  // Copies the next chunk of at most wanted bytes, writes its length to
  // count and answers the bytes that remain after it. With nothing left it
  // answers 0 and leaves count unwritten.
  uint32_t Read(void* destination, uint32_t wanted, uint32_t* count);
  // Signals the released event, then Close.
  void Release();
  // Unmaps the view, closes the mapping and the image file; size and the
  // generated flag stay.
  void Close();

  HANDLE GetReleasedEvent() const { return m_hReleased; }
  uint32_t GetSize() const { return m_dwSize; }
  bool IsGenerated() const { return m_bGenerated; }

  // Hexadecimal digits up to the first other character; only the last
  // eight digits count.
  static uint32_t ParseHex(const char* text);

 private:
  bool OpenDescriptor(HANDLE file);

  unsigned char* m_pView = nullptr;
  uint32_t m_dwSize = 0;
  const unsigned char* m_pPosition = nullptr;
  uint32_t m_dwRemaining = 0;
  HANDLE m_hMapping = nullptr;
  HANDLE m_hFile = nullptr;             // an image file read in place of a view
  uint32_t m_dwFileOffset = 0;          // where its next chunk starts
  HANDLE m_hReleased = nullptr;
  std::vector<unsigned char> m_Fill;    // the bytes of generated images, only grown
  bool m_bGenerated = false;
  std::vector<char16_t> m_WideName;     // the name for the wide file API, only grown
  bool m_bStarted = true;               // the first Read since the last Create took place
};

// "(0x%x) <the system's text with its line end>" for an error code, or the
// empty text when the system has no message for it.
std::string SystemErrorText(uint32_t code);
