// Inner workings of the dispatch runtime: loaded libraries, chains, their
// levels and the module records of each level, and the routing between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/vyx.h"

namespace qorb {

// One loaded shared object, or one in-process entry function, shared by every
// chain that names it.
struct Library {
  std::string key;           // resolved file, or the entry's address for in-process entries
  std::string name;          // the name as first asked for
  HMODULE module = nullptr;  // the shared object; for an entry, the module that contains it
  bool owned = false;        // loaded here (FreeLibrary when the last chain lets go)
  VyxMainProc main = nullptr;
  uint16_t errorBase = 0;
  int refs = 0;
};

struct Chain;
struct Level;
struct LevelStore;

// The runtime's record around a module's instance record; the module sees
// only `rec`, which comes first so that its address is the Instance's. The
// module's private block follows at rec.privateOffset.
struct Instance {
  VyxInstanceStruct rec;
  Level* level;
  size_t index;  // the module's position in the chain
};

// One module of an opened chain.
struct Link {
  Library* lib = nullptr;
  std::string entry;        // the module's entry of the chain string
  bool hasEntry = false;    // false for in-process entries: SDRIVER gets null
  int32_t sizes[4] = {};    // private block sizes of the four levels
  void* handle = nullptr;   // a driver's handle block: every call goes there
};

// One level (driver, stack, page, zone) of a chain: a record per module and
// the module linked behind the chain at this level.
struct Level {
  Chain* chain = nullptr;
  Level* parent = nullptr;
  Level* child = nullptr;
  uint16_t depth = 0;
  std::vector<Instance*> inst;
  VyxModuleStruct next{};
  LevelStore* store = nullptr;  // the level's tags and choices, made on first use (store.cpp)
};

struct Chain {
  std::vector<Link> links;
  Level* root = nullptr;
  bool started = false;
};

// The entry given out in module records: value is a Level.
int32_t chainEntry(intptr_t value, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// Calls a module of a chain with its record of the given level.
int32_t callModule(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2);
// The record whose own sendProc sent the message being handled on this
// thread, or null for a message of the application or one passed on from
// the module before.
const Instance* messageOrigin();
// Hands a message to what follows the module at its level.
int32_t forwardNext(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2);
// The record (or a driver's handle block) registered under an address, or null.
Instance* findInstance(const void* address);
// The level registered under a value, or null.
Level* findLevel(intptr_t value);
// The library behind a module record, a handle block or an instance record.
Library* libraryOf(const void* module);
// The loaded library with an error base, or null.
Library* libraryWithBase(uint16_t base);

int32_t loadModule(const char* folder, const void* name, VyxModuleStruct* record, uint32_t flags);
int32_t startModule(VyxModuleStruct* record, intptr_t lParam);
int32_t closeModule(VyxModuleStruct* record);
int32_t defaultProcess(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// Pull model (stream.cpp).
int32_t pump(const VyxModuleStruct* record, void* buffer, int32_t size);
int32_t beginRead(const VyxModuleStruct* record);
int32_t readBlock(int32_t reader, void* buffer, int32_t size);
int32_t endRead(int32_t reader);
int32_t scanPage(const VyxModuleStruct* record, void* buffer, int32_t size, VyxDataObserver observe = nullptr,
                 void* user = nullptr);

// Sends a message to a record's entry (0 for an empty record).
inline int32_t sendTo(const VyxModuleStruct& to, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return to.entry ? to.entry(to.value, message, lParam1, lParam2) : 0;
}

// The next free positive id after last (handles of files and readers).
template <class Map>
int32_t nextId(int32_t& last, const Map& used) {
  do last = last == INT32_MAX ? 1 : last + 1;
  while (used.count(last));
  return last;
}

// The text of an error code: the string table of the module with the code's
// error base, else of `module`, else the runtime's text (VyxdErrorText).
int32_t errorText(Library* module, int32_t code, char* buffer, int32_t size);

// The runtime's texts of its error codes, or null.
const char* runtimeErrorText(int32_t code);
// Keeps what an error of this plain code was about, added to its text by
// errorText until another detail of the code replaces it (empty: none).
void noteErrorDetail(int32_t code, const std::string& text);
// Copies text into buffer, at most size bytes, always terminated.
void copyText(char* buffer, int32_t size, const char* text);

}  // namespace qorb
