// The cross-process part of a named object (internal): a state file per name,
// shared by the processes of the user, with fcntl record locks.
//
// Lock bytes of the file:
//   0  guard: held exclusively for the short time of reading or changing the
//      state record;
//   1  presence: every process that has the object open holds a shared lock;
//   2  owner: the process whose thread owns a named mutex holds it
//      exclusively (the kernel drops it when the process dies);
//   3  waiting: every process with a thread blocked in a wait on the object
//      holds a shared lock, so that another process can tell (tests order
//      themselves by it).
// The state record follows at offset 64. fcntl locks belong to the process,
// so each process keeps one open file per name (the in-process registry of
// named objects makes sure of that). The last process to close a name
// deletes its file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win32/types.h"

namespace win32 {

struct SharedState {
  uint32_t magic = 0;
  uint32_t kind = 0;
  int32_t value = 0;    // event: signalled (0/1); semaphore: count; mutex: owned marker
  int32_t maximum = 0;  // semaphore maximum
  uint32_t manual = 0;  // event: manual reset
  uint32_t reserved = 0;
};

class SharedFile {
 public:
  // Opens (or with create, creates) the state file of a normalised name.
  // Null when the name has no file and create is false, or when no private
  // folder for the files is available (named objects are then shared within
  // the process only).
  static std::shared_ptr<SharedFile> open(const std::string& key, bool create);
  // Deletes the file when this process had the object open (marked itself
  // present) and no other process has it open.
  ~SharedFile();

  // Holds the guard for its life.
  class Guard {
   public:
    explicit Guard(SharedFile& file);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    SharedFile& file_;
  };

  // With the guard held: true when the file was deleted since it was opened
  // (its last user closed it); then it must be opened again.
  bool removed();
  // With the guard held: true when another process has the object open.
  bool openElsewhere();
  // Takes this process's presence lock (kept until the file closes).
  void markPresent();
  SharedState read();
  void write(const SharedState& state);
  // Without the guard: the state's value as it stands, through a read-only
  // mapping of the file. False when there is no state to map yet. A wait
  // looks here first, so that a poll of an object that cannot be taken
  // costs no lock and no read; what it then takes it reads under the guard.
  bool peekValue(int32_t& value);
  // The owner lock of a named mutex; tryLockOwner fails while another process
  // holds it.
  bool tryLockOwner();
  void unlockOwner();
  // A thread of this process begins or ends a blocked wait on the object;
  // the waiting lock is held while any is. With waitLock() held.
  void beginWait();
  void endWait();
  // True when a thread of another process is blocked in a wait on the object.
  bool waitedOnElsewhere();

 private:
  SharedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  const void* view_ = nullptr;  // the mapping of peekValue
  bool present_ = false;
  int waits_ = 0;  // this process's threads blocked on the object
};

constexpr uint32_t kSharedMagic = 0x4F585956u;  // "VYXO"

}  // namespace win32
