// Internal: the kernel object behind a file handle.
#pragma once

#include <string>

#include "handles.h"

namespace win32 {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, std::string path, DWORD access, DWORD share, bool deleteOnClose);
  ~FileObject() override;
  const char* kind() const override { return "file"; }

  int fd;
  std::string path;  // host path
  DWORD access;      // normalised: FILE_READ_DATA | FILE_WRITE_DATA | DELETE
  DWORD share;
  bool deleteOnClose;
  unsigned long long device = 0, inode = 0;
};

}  // namespace win32
