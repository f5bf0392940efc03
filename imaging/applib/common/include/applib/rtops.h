// The runtime operations the application-side libraries bind, taken from the
// runtime's own tables (qorb/rtdispatch.def, rttags.def, rtpagemem.def,
// rtlocale.def): for each operation a type `rt::<Library><Name>` that names
// its library, its ordinal and its function type; and a Binder that binds a
// library's record of operations by those ordinals, so that no ordinal is
// written by hand and a field whose type differs from the table's does not
// compile.
#pragma once

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "applib/runtime.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtlocale.h"
#include "qorb/rtpagemem.h"
#include "qorb/rttags.h"
#include "win32/module.h"

namespace applib {
namespace rt {

inline constexpr char kDispatch[] = "rtdispatch";
inline constexpr char kTags[] = "rttags";
inline constexpr char kPages[] = "rtpagemem";
inline constexpr char kLocale[] = "rtlocale";

template <const char* Library, int Ordinal, typename P>
struct Op {
  static constexpr const char* library = Library;
  static constexpr int ordinal = Ordinal;
  using Proc = P;
};

#define VYXD_OP(ord, name, ret, params, args) using Dispatch##name = Op<kDispatch, ord, ret(*) params>;
#include "qorb/rtdispatch.def"
#undef VYXD_OP
#define VYXT_OP(ord, name, ret, params, args) using Tags##name = Op<kTags, ord, ret(*) params>;
#include "qorb/rttags.def"
#undef VYXT_OP
#define VYXP_OP(ord, name, ret, params, args) using Pages##name = Op<kPages, ord, ret(*) params>;
#include "qorb/rtpagemem.def"
#undef VYXP_OP
#define VYXL_OP(ord, name, ret, params, args) using Locale##name = Op<kLocale, ord, ret(*) params>;
#include "qorb/rtlocale.def"
#undef VYXL_OP

}  // namespace rt

// Binds operations of the runtime libraries, each library loaded once on its
// first operation; ok() is false when a library or an ordinal is missing.
class Binder {
 public:
  template <typename Op, typename F>
  Binder& bind(F& to) {
    static_assert(std::is_same_v<F, typename Op::Proc>, "the field's type differs from the runtime's table");
    ok_ &= bindOrdinal(library(Op::library), Op::ordinal, to);
    return *this;
  }
  // Binds an ordinal of another library (one without a table of its own).
  template <typename F>
  Binder& bind(const char* name, int ordinal, F& to) {
    ok_ &= bindOrdinal(library(name), ordinal, to);
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  HMODULE library(const char* name) {
    for (const auto& [known, module] : loaded_)
      if (std::strcmp(known, name) == 0) return module;
    HMODULE module = LoadLibraryA(name);
    if (!module) ok_ = false;
    loaded_.emplace_back(name, module);
    return module;
  }

  std::vector<std::pair<const char*, HMODULE>> loaded_;
  bool ok_ = true;
};

// The groups of operations several libraries bind, as bases of their
// records: the blocks of the second allocation pair (rtdispatch 2 and 4),
// which the libraries allocate their records with; the tag items and tag
// sets of rttags (2, 3, 132, 133, 18 to 22) of the libraries keeping
// settings in tag sets; the localised texts, string resources and dialogs of
// rtlocale (64, 67, 68, 74) of every library with texts of its own.
struct Blocks {
  rt::DispatchAlloc2::Proc alloc;
  rt::DispatchFree2::Proc release;
};

struct TagSets {
  rt::TagsItemCreate::Proc itemCreate;
  rt::TagsItemDestroy::Proc itemDestroy;
  rt::TagsItemSetAddress::Proc itemSetAddress;
  rt::TagsItemGetAddress::Proc itemGetAddress;
  rt::TagsSetCreate::Proc setCreate;
  rt::TagsSetFree::Proc setFree;
  rt::TagsSetFind::Proc setFind;
  rt::TagsSetAdd::Proc setAdd;
  rt::TagsSetRemove::Proc setRemove;
};

struct Localised {
  rt::LocaleLookup::Proc lookup;
  rt::LocaleCopy::Proc copy;
  rt::LocaleLocaliseDialog::Proc localiseDialog;
  rt::LocaleLoadString::Proc loadString;
};

inline void bindGroup(Binder& b, TagSets& r) {
  b.bind<rt::TagsItemCreate>(r.itemCreate)
      .bind<rt::TagsItemDestroy>(r.itemDestroy)
      .bind<rt::TagsItemSetAddress>(r.itemSetAddress)
      .bind<rt::TagsItemGetAddress>(r.itemGetAddress)
      .bind<rt::TagsSetCreate>(r.setCreate)
      .bind<rt::TagsSetFree>(r.setFree)
      .bind<rt::TagsSetFind>(r.setFind)
      .bind<rt::TagsSetAdd>(r.setAdd)
      .bind<rt::TagsSetRemove>(r.setRemove);
}

inline void bindGroup(Binder& b, Blocks& r) {
  b.bind<rt::DispatchAlloc2>(r.alloc).bind<rt::DispatchFree2>(r.release);
}

inline void bindGroup(Binder& b, Localised& r) {
  b.bind<rt::LocaleLookup>(r.lookup)
      .bind<rt::LocaleCopy>(r.copy)
      .bind<rt::LocaleLocaliseDialog>(r.localiseDialog)
      .bind<rt::LocaleLoadString>(r.loadString);
}

// A library's own operations are one list, LIST(X) calling X(operation,
// field) for each (the operation by its name in the runtime's tables); in
// the library's record APPLIB_OWN_OPERATIONS(LIST) declares each field with
// the table's function type and the record's bindOwn, which binds them.
#define APPLIB_OP_FIELD(op, field) ::applib::rt::op::Proc field;
#define APPLIB_OP_BIND(op, field) binder.bind<::applib::rt::op>(field);
#define APPLIB_OWN_OPERATIONS(LIST) \
  LIST(APPLIB_OP_FIELD)             \
  void bindOwn(::applib::Binder& binder) { LIST(APPLIB_OP_BIND) }

// A library's record of operations (its groups as bases, its own operations
// declared by APPLIB_OWN_OPERATIONS), bound once on first use and kept for
// the life of the process; null when a library or an ordinal is missing.
template <typename Runtime>
const Runtime* bindRuntime() {
  static Runtime bound{};
  static const bool ok = [] {
    Binder b;
    if constexpr (std::is_base_of_v<TagSets, Runtime>) bindGroup(b, static_cast<TagSets&>(bound));
    if constexpr (std::is_base_of_v<Blocks, Runtime>) bindGroup(b, static_cast<Blocks&>(bound));
    if constexpr (std::is_base_of_v<Localised, Runtime>) bindGroup(b, static_cast<Localised&>(bound));
    bound.bindOwn(b);
    return b.ok();
  }();
  return ok ? &bound : nullptr;
}

// The localised form of a text through a bound record (the text itself
// without one).
template <typename Runtime>
std::string localised(const Runtime* rt, const char* text) {
  return localisedText(rt ? rt->lookup : nullptr, rt ? rt->copy : nullptr, text);
}

}  // namespace applib
