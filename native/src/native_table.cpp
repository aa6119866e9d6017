// The `Q2Mods` table. Every primitive validates its arguments with lua_type first, does its work
// in C++ inside a scope, and only pushes results once that scope has ended; the strings it pushes
// are copied in a protected call, so even a memory error never unwinds through a C++ object.
#include <lua.hpp>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "native_internal.hpp"
#include "plugin_frames.hpp"
#include "q2mods/dual_screen_bridge.hpp"
#include "q2mods/files.hpp"
#include "q2mods/native.hpp"
#include "q2mods/redirects.hpp"
#include "table_hooks.hpp"
#include "write_witness.hpp"

extern "C" {
#include <lua-lpeg.h>
}

namespace q2mods {
namespace {

constexpr const char* kSharedMeta = "q2mods.native_shared";
const char kLpegKey = 0;  // registry key (by address) of the cached LPeg module

// ---------------------------------------------------------------------------------------------
// The state the closures share, and replies pushed after the C++ work

// What the closures of one table share; lives in a userdata that is their first upvalue.
struct Shared {
  Shared(const NativeConfig& c, const std::function<void()>& done, RedirectTable* table,
         detail::FaultGate gate)
      : config(c),
        late_done(done),
        redirects(table),
        faults(std::move(gate)),
        witness(config),
        plugins_source(detail::plugin_source_prefix(config.mods_root)) {}
  NativeConfig config;
  std::function<void()> late_done;
  RedirectTable* redirects;
  detail::FaultGate faults;      // empty unless a test rig set hooks on the state
  detail::WriteWitness witness;  // after `config`: it refers to it
  std::string plugins_source;    // the chunk-name prefix of plugin files
  // Directories holding renames of writes that deferred their directory sync; every write that
  // does not defer syncs them first, so a stamp or list is never durable before what it names.
  std::set<std::string> unsynced_dirs;

  void sync_deferred() {
    for (const std::string& dir : unsynced_dirs) files::sync_dir(dir);
    unsynced_dirs.clear();
  }
};

Shared& shared(lua_State* L) {
  return *static_cast<Shared*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int gc_shared(lua_State* L) {
  auto* s = static_cast<Shared*>(lua_touserdata(L, 1));
  try {
    s->sync_deferred();
  } catch (...) {
    // Best effort at state close; the files' contents are durable already.
  }
  s->~Shared();
  return 0;
}

// A primitive's results, held in C++ until they are pushed.
struct Reply {
  enum class Kind { kNothing, kTrue, kNil, kNumber, kString, kNilReason, kFalseReason };
  Kind kind = Kind::kNothing;
  std::string text;
  const char* fixed = nullptr;  // used instead of `text` when set (no allocation)
  lua_Number number = 0;

  static Reply truth() { return {Kind::kTrue, {}, nullptr, 0}; }
  static Reply nil() { return {Kind::kNil, {}, nullptr, 0}; }
  static Reply nothing() { return {}; }
  static Reply num(lua_Number n) { return {Kind::kNumber, {}, nullptr, n}; }
  static Reply str(std::string s) { return {Kind::kString, std::move(s), nullptr, 0}; }
  static Reply nil_because(std::string why) {
    return {Kind::kNilReason, std::move(why), nullptr, 0};
  }
  static Reply false_because(std::string why) {
    return {Kind::kFalseReason, std::move(why), nullptr, 0};
  }
};

struct Bytes {
  const char* data;
  std::size_t size;
};

int push_bytes(lua_State* L) {
  const auto* b = static_cast<const Bytes*>(lua_touserdata(L, 1));
  lua_pushlstring(L, b->data, b->size);
  return 1;
}

// Pushes a copy of the bytes; on a memory error leaves the error object instead and returns false.
bool push_string_protected(lua_State* L, const char* data, std::size_t size) {
  Bytes b{data, size};
  lua_pushcfunction(L, push_bytes);
  lua_pushlightuserdata(L, &b);
  return lua_pcall(L, 1, 1, 0) == LUA_OK;
}

// Pushes the reply; returns the number of results, or -1 with the error object on the stack.
int push_reply(lua_State* L, const Reply& r) {
  const char* text = r.fixed ? r.fixed : r.text.data();
  const std::size_t size = r.fixed ? std::char_traits<char>::length(r.fixed) : r.text.size();
  switch (r.kind) {
    case Reply::Kind::kNothing:
      return 0;
    case Reply::Kind::kTrue:
      lua_pushboolean(L, 1);
      return 1;
    case Reply::Kind::kNil:
      lua_pushnil(L);
      return 1;
    case Reply::Kind::kNumber:
      lua_pushnumber(L, r.number);
      return 1;
    case Reply::Kind::kString:
      return push_string_protected(L, text, size) ? 1 : -1;
    case Reply::Kind::kNilReason:
    case Reply::Kind::kFalseReason:
      if (r.kind == Reply::Kind::kNilReason) {
        lua_pushnil(L);
      } else {
        lua_pushboolean(L, 0);
      }
      return push_string_protected(L, text, size) ? 2 : -1;
  }
  return 0;
}

// Runs the C++ part of a primitive, then pushes its reply after every C++ object is gone.
// `name` is the primitive's member name when a fault plan may fail it, else null.
template <class Work>
int primitive(lua_State* L, const char* name, bool fail_with_false, const Work& work) {
  int results;
  {
    Reply r;
    try {
      std::optional<std::string> injected;
      if (name != nullptr && shared(L).faults) injected = shared(L).faults(name);
      if (injected) {
        r = fail_with_false ? Reply::false_because(std::move(*injected))
                            : Reply::nil_because(std::move(*injected));
      } else {
        r = work();
      }
    } catch (const std::bad_alloc&) {
      r.kind = fail_with_false ? Reply::Kind::kFalseReason : Reply::Kind::kNilReason;
      r.fixed = "native primitive failed: out of memory";
    } catch (...) {
      r.kind = fail_with_false ? Reply::Kind::kFalseReason : Reply::Kind::kNilReason;
      r.fixed = "native primitive failed: the embedder's callback threw";
    }
    results = push_reply(L, r);
  }
  if (results < 0) return lua_error(L);
  return results;
}

// ---------------------------------------------------------------------------------------------
// Arguments and the primitives

// Empty when argument `index` is a string; else the reason naming the primitive and the type.
std::string string_arg(lua_State* L, int index, const char* who, const char* what,
                       std::string_view& out) {
  if (lua_type(L, index) != LUA_TSTRING) {
    return std::string(who) + ": " + what + " must be a string, got " + luaL_typename(L, index);
  }
  std::size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  out = std::string_view(s, n);
  return {};
}

std::string path_arg(lua_State* L, int index, const char* who, std::string_view& out) {
  if (auto why = string_arg(L, index, who, "path", out); !why.empty()) return why;
  if (auto why = files::check_path(out); !why.empty()) return std::string(who) + ": " + why;
  return {};
}

int l_log(lua_State* L) {
  return primitive(L, nullptr, true, [L] {
    std::string_view text;
    if (auto why = string_arg(L, 1, "log", "text", text); !why.empty()) {
      return Reply::false_because(why);
    }
    const NativeConfig& config = shared(L).config;
    if (!config.log) return Reply::false_because("log: no log sink configured");
    config.log(text);
    if (config.progress) {
      bool plugin_running = false;
      detail::visit_plugin_frames(L, shared(L).plugins_source, [&](const detail::PluginFrame&) {
        plugin_running = true;
        return true;
      });
      if (!plugin_running) config.progress();
    }
    return Reply::nothing();
  });
}

int l_readfile(lua_State* L) {
  return primitive(L, "readfile", false, [L] {
    std::string_view path;
    if (auto why = path_arg(L, 1, "readfile", path); !why.empty()) return Reply::nil_because(why);
    // A true second argument reads the file itself: a rebuild must start from the host's own
    // file, not from the previous bake that the redirect table still serves.
    const bool own_file = lua_toboolean(L, 2) != 0;
    std::string data, reason;
    const std::string target = own_file ? std::string(path) : shared(L).redirects->resolve(path);
    if (!files::read_file(target, data, reason)) {
      return Reply::nil_because(reason);
    }
    return Reply::str(std::move(data));
  });
}

// The length `readfile` would return, without reading: the bake stamp needs only lengths.
int l_filesize(lua_State* L) {
  return primitive(L, "filesize", false, [L] {
    std::string_view path;
    if (auto why = path_arg(L, 1, "filesize", path); !why.empty()) return Reply::nil_because(why);
    std::uint64_t size = 0;
    std::string reason;
    if (!files::file_size(shared(L).redirects->resolve(path), size, reason)) {
      return Reply::nil_because(reason);
    }
    return Reply::num(static_cast<lua_Number>(size));
  });
}

// When a replacing write syncs its directory. kNow: at once, after every directory that deferred
// writes left unsynced. kDefer: at the next write that does not defer. kLast: the pending
// directories first, its own deferred, for a file written after what it vouches for (a stamp):
// it is never durable before them, and a lost rename only costs a rebake.
enum class DirSync { kNow, kDefer, kLast };

// The `defer` argument at `index`: absent or false, true, or "last".
DirSync dir_sync_arg(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING && std::string_view(lua_tostring(L, index)) == "last") {
    return DirSync::kLast;
  }
  return lua_toboolean(L, index) != 0 ? DirSync::kDefer : DirSync::kNow;
}

bool write_replacing(lua_State* L, const std::string& path, std::span<const std::string_view> parts,
                     DirSync when, std::string& reason) {
  Shared& s = shared(L);
  if (when != DirSync::kDefer) s.sync_deferred();
  if (when == DirSync::kNow) return files::write_file_parts(path, parts, true, reason);
  if (!files::write_file_parts(path, parts, false, reason)) return false;
  s.unsynced_dirs.insert(files::parent_of(path));
  return true;
}

// One write of a write member: refused in a read-only content root, else done, and shown to the
// witness either way, so a plugin's write is reported whichever member it called.
template <typename Write>
Reply witnessed_write(lua_State* L, const char* member, const std::string& target, bool append,
                      Write write) {
  const auto action = append                           ? detail::WriteAction::kAppend
                      : files::is_regular_file(target) ? detail::WriteAction::kReplace
                                                       : detail::WriteAction::kCreate;
  std::string reason;
  if (auto refused = shared(L).witness.content_refusal(target)) {
    reason = std::move(*refused);
  } else if (write(reason)) {
    reason.clear();
  } else if (reason.empty()) {
    reason = target + ": not written";
  }
  shared(L).witness.seen(L, member, action, target, reason);
  if (!reason.empty()) return Reply::false_because(reason);
  return Reply::truth();
}

int l_writefile(lua_State* L) {
  return primitive(L, "writefile", true, [L] {
    std::string_view path, data;
    if (auto why = path_arg(L, 1, "writefile", path); !why.empty()) {
      return Reply::false_because(why);
    }
    if (auto why = string_arg(L, 2, "writefile", "data", data); !why.empty()) {
      return Reply::false_because(why);
    }
    const std::string target(path);
    const bool append = lua_toboolean(L, 3) != 0;
    const DirSync when = dir_sync_arg(L, 4);
    return witnessed_write(L, "writefile", target, append, [&](std::string& reason) {
      if (!append) return write_replacing(L, target, {&data, 1}, when, reason);
      shared(L).sync_deferred();
      return files::write_file(target, data, true, reason);
    });
  });
}

// The parts of writefile_parts: strings, or a start and a stop (1-based, inclusive) into the
// source string. Empty when every item is usable; else the reason.
std::string collect_parts(lua_State* L, std::vector<std::string_view>& parts) {
  std::string_view source;
  const bool has_source = lua_type(L, 3) == LUA_TSTRING;
  if (has_source) string_arg(L, 3, "writefile_parts", "source", source);
  const std::size_t n = lua_rawlen(L, 2);
  parts.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, 2, static_cast<int>(i));
    if (lua_type(L, -1) == LUA_TSTRING) {
      std::size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      lua_pop(L, 1);
      parts.emplace_back(s, len);
      continue;
    }
    const bool first_is_number = lua_type(L, -1) == LUA_TNUMBER;
    const lua_Number start = first_is_number ? lua_tonumber(L, -1) : 0;
    const char* type = luaL_typename(L, -1);
    lua_pop(L, 1);
    if (!first_is_number) {
      return std::string("writefile_parts: every part must be a string or a span, got ") + type;
    }
    lua_rawgeti(L, 2, static_cast<int>(++i));
    const bool second_is_number = lua_type(L, -1) == LUA_TNUMBER;
    const lua_Number stop = second_is_number ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    const auto size = static_cast<lua_Number>(source.size());
    if (!has_source || !second_is_number ||
        start != static_cast<lua_Number>(static_cast<long long>(start)) ||
        stop != static_cast<lua_Number>(static_cast<long long>(stop)) || start < 1 ||
        stop < start - 1 || stop > size) {
      return "writefile_parts: item " + std::to_string(i - 1) +
             " is not a span of the source (start, stop within it)";
    }
    parts.push_back(source.substr(static_cast<std::size_t>(start) - 1,
                                  static_cast<std::size_t>(stop - start + 1)));
  }
  return {};
}

// The list and the source are arguments, so every string stays alive while they are written.
int l_writefile_parts(lua_State* L) {
  return primitive(L, "writefile", true, [L] {
    std::string_view path;
    if (auto why = path_arg(L, 1, "writefile_parts", path); !why.empty()) {
      return Reply::false_because(why);
    }
    if (lua_type(L, 2) != LUA_TTABLE) {
      return Reply::false_because(std::string("writefile_parts: parts must be a list, got ") +
                                  luaL_typename(L, 2));
    }
    std::vector<std::string_view> parts;
    if (auto why = collect_parts(L, parts); !why.empty()) return Reply::false_because(why);
    const std::string target(path);
    const DirSync when = dir_sync_arg(L, 4);
    return witnessed_write(L, "writefile_parts", target, false, [&](std::string& reason) {
      return write_replacing(L, target, parts, when, reason);
    });
  });
}

int l_exists(lua_State* L) {
  return primitive(L, "exists", false, [L] {
    std::string_view path;
    if (auto why = path_arg(L, 1, "exists", path); !why.empty()) return Reply::nil_because(why);
    return files::is_regular_file(std::string(path)) ? Reply::truth() : Reply::nil();
  });
}

int l_listdir(lua_State* L) {
  return primitive(L, "listdir", false, [L] {
    std::string_view path;
    if (auto why = path_arg(L, 1, "listdir", path); !why.empty()) return Reply::nil_because(why);
    std::string names, reason;
    if (!files::list_dir(std::string(path), names, reason)) return Reply::nil_because(reason);
    return Reply::str(std::move(names));
  });
}

int l_mkdir(lua_State* L) {
  return primitive(L, "mkdir", true, [L] {
    std::string_view path;
    if (auto why = path_arg(L, 1, "mkdir", path); !why.empty()) return Reply::false_because(why);
    const std::string target(path);
    std::string reason;
    if (auto refused = shared(L).witness.content_refusal(target)) {
      reason = std::move(*refused);
    } else if (files::is_directory(target)) {
      return Reply::truth();  // nothing made: nothing to witness
    } else if (files::make_dir(target, reason)) {
      reason.clear();
    } else if (reason.empty()) {
      reason = target + ": not made";
    }
    shared(L).witness.seen(L, "mkdir", detail::WriteAction::kMakeDir, target, reason);
    if (!reason.empty()) return Reply::false_because(reason);
    return Reply::truth();
  });
}

int l_remove(lua_State* L) {
  return primitive(L, "remove", false, [L] {
    std::string_view path;
    if (auto why = path_arg(L, 1, "remove", path); !why.empty()) return Reply::nil_because(why);
    const std::string target(path);
    std::string reason;
    if (auto refused = shared(L).witness.content_refusal(target)) {
      reason = std::move(*refused);
    } else if (files::remove_path(target, reason)) {
      reason.clear();
    } else if (reason.empty()) {
      reason = target + ": not removed";
    }
    shared(L).witness.seen(L, "remove", detail::WriteAction::kRemove, target, reason);
    if (!reason.empty()) return Reply::nil_because(reason);
    return Reply::truth();
  });
}

int l_redirect_add(lua_State* L) {
  return primitive(L, "redirect_add", true, [L] {
    std::string_view content_path, file;
    if (auto why = string_arg(L, 1, "redirect_add", "content path", content_path); !why.empty()) {
      return Reply::false_because(why);
    }
    if (auto why = string_arg(L, 2, "redirect_add", "file", file); !why.empty()) {
      return Reply::false_because(why);
    }
    RedirectTable::AddResult added = shared(L).redirects->add(content_path, file);
    if (!added.ok) return Reply::false_because("redirect_add: " + added.reason);
    return Reply::truth();
  });
}

int l_redirect_count(lua_State* L) {
  return primitive(L, nullptr, false, [L] {
    return Reply::num(static_cast<lua_Number>(shared(L).redirects->size()));
  });
}

// Whether the live table maps a content path to exactly that file, without touching the file:
// the carry-forward asks whether a persisted line is the pair process start armed, which already
// checked the file.
int l_redirect_maps(lua_State* L) {
  return primitive(L, nullptr, false, [L] {
    std::string_view content, file;
    if (auto why = string_arg(L, 1, "redirect_maps", "content path", content); !why.empty()) {
      return Reply::nil_because(why);
    }
    if (auto why = string_arg(L, 2, "redirect_maps", "file", file); !why.empty()) {
      return Reply::nil_because(why);
    }
    const std::string* mapped = shared(L).redirects->find(content);
    return mapped != nullptr && *mapped == file ? Reply::truth() : Reply::nil();
  });
}

int l_heap_peak(lua_State* L) {
  return primitive(L, nullptr, false, [L] {
    const bool reset = lua_toboolean(L, 1) != 0;
    return Reply::num(static_cast<lua_Number>(shared(L).config.heap_peak(reset)));
  });
}

int l_load_bank(lua_State* L) {
  return primitive(L, "load_bank", true, [L] {
    std::string_view stem;
    if (auto why = string_arg(L, 1, "load_bank", "stem", stem); !why.empty()) {
      return Reply::false_because(why);
    }
    if (auto failed = shared(L).config.load_bank(stem)) {
      return Reply::false_because(std::move(*failed));
    }
    return Reply::truth();
  });
}

int l_late_done(lua_State* L) {
  return primitive(L, nullptr, true, [L] {
    shared(L).late_done();
    return Reply::nothing();
  });
}

// ---------------------------------------------------------------------------------------------
// LPeg

// A planned failure of open_lpeg, pushed like any primitive's reply; 0 when none is planned.
int open_lpeg_fault(lua_State* L) {
  return primitive(L, "open_lpeg", false, [] { return Reply::nothing(); });
}

// No C++ object lives in this frame, so the Lua calls here may raise freely.
int l_open_lpeg(lua_State* L) {
  if (const int n = open_lpeg_fault(L); n != 0) return n;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kLpegKey);
  if (lua_type(L, -1) == LUA_TTABLE) return 1;
  lua_pop(L, 1);
  lua_pushcfunction(L, luaopen_lpeg);
  if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
    const char* why = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "unknown error";
    lua_pushnil(L);
    lua_pushfstring(L, "open_lpeg: %s", why);
    return 2;
  }
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pushnil(L);
    lua_pushliteral(L, "open_lpeg: the module did not return a table");
    return 2;
  }
  if (!detail::guard_lpeg_match(L, -1)) {
    const char* why = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "unknown error";
    lua_pushnil(L);
    lua_pushfstring(L, "open_lpeg: %s", why);
    return 2;
  }
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kLpegKey);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The table: its fields, the shared userdata and the primitives by name

bool construct_shared(void* where, const NativeConfig& config,
                      const std::function<void()>& late_done, const detail::TableHooks* hooks) {
  try {
    RedirectTable* table = config.redirects ? config.redirects : &RedirectTable::process();
    detail::FaultGate gate;
    if (hooks != nullptr && hooks->new_fault_gate) gate = hooks->new_fault_gate();
    new (where) Shared(config, late_done, table, std::move(gate));
    return true;
  } catch (...) {
    return false;
  }
}

void set_closure(lua_State* L, int table, int shared_index, const char* name, lua_CFunction fn) {
  lua_pushvalue(L, shared_index);
  lua_pushcclosure(L, fn, 1);
  lua_setfield(L, table, name);
}

using Presence = bool (*)(const NativeConfig&, const std::function<void()>& late_done);

bool has_bank_loader(const NativeConfig& config, const std::function<void()>&) {
  return static_cast<bool>(config.load_bank);
}
bool has_late_done(const NativeConfig&, const std::function<void()>& late_done) {
  return static_cast<bool>(late_done);
}
bool has_heap_peak(const NativeConfig& config, const std::function<void()>&) {
  return static_cast<bool>(config.heap_peak);
}

// The primitives of the table, each with its contract (docs/architecture.md lists them too).
// Paths are absolute; a failure is nil (or false) and "<path>: <errno text>". load_bank and
// late_done are there only when the host gives what they call; the runtime treats exists,
// listdir and redirect_add as optional as well, since a port may leave them out.
struct Primitive {
  const char* name;
  lua_CFunction fn;
  Presence present;  // nullptr: always there
};

constexpr Primitive kPrimitives[] = {
    // log(text): one line to the log sink; nothing.
    {"log", l_log, nullptr},
    // readfile(path [, own]): the whole file, following the redirect table unless `own`; or nil
    // and a reason.
    {"readfile", l_readfile, nullptr},
    // filesize(path): the file's length in bytes, following redirects; or nil and a reason.
    {"filesize", l_filesize, nullptr},
    // writefile(path, data [, append [, defer]]): replaces the file atomically, or appends with
    // fsync; true, or false and a reason. With `defer` (replacing only), the directory sync waits
    // for the next write without it, which syncs every such directory first. `defer` "last"
    // syncs those directories first and then defers its own (a stamp written after what it
    // vouches for).
    {"writefile", l_writefile, nullptr},
    // writefile_parts(path, list [, source [, defer]]): replaces the file atomically with the
    // list's items
    // written one after another: a string as it is, two numbers as that span (start, stop) of
    // `source`, so a caller never copies or joins them; true, or false and a reason. `defer` as
    // for writefile. Fails as writefile does under a fault plan.
    {"writefile_parts", l_writefile_parts, nullptr},
    // exists(path): true when a regular file is there, else nil (never false).
    {"exists", l_exists, nullptr},
    // listdir(path): entry names joined by "\n", directories ending in "/"; or nil and a reason.
    {"listdir", l_listdir, nullptr},
    // mkdir(path): creates the directory and its parents; true, or false and a reason.
    {"mkdir", l_mkdir, nullptr},
    // remove(path): removes the file (or empty directory); true, or nil and a reason.
    {"remove", l_remove, nullptr},
    // redirect_add(content path, file): true when added or already identical; false and a
    // reason when the path is mapped elsewhere.
    {"redirect_add", l_redirect_add, nullptr},
    // redirect_count(): the number of live redirects.
    {"redirect_count", l_redirect_count, nullptr},
    // redirect_maps(content path, file): true when the table maps the path to exactly that file
    // (whether or not it exists), else nil.
    {"redirect_maps", l_redirect_maps, nullptr},
    // load_bank(stem): loads the host audio bank; true, or false and a reason. Only with a host
    // bank loader.
    {"load_bank", l_load_bank, has_bank_loader},
    // late_done(): tells the entry driver the late phase has finished. Only with a callback.
    {"late_done", l_late_done, has_late_done},
    // heap_peak([reset]): the state's heap high-water mark in bytes since the last reset (a
    // true `reset` restarts it from the heap in use first). Only with an embedder that counts.
    {"heap_peak", l_heap_peak, has_heap_peak},
    // open_lpeg(): the LPeg module, opened once per state and guarded; or nil and a reason.
    {"open_lpeg", l_open_lpeg, nullptr},
};

}  // namespace

void push_native_table(lua_State* L, const NativeConfig& config, std::string_view phase,
                       const std::function<void()>& late_done) {
  detail::push_native_table_ref(L, config, phase, late_done);
}

// Only references and trivial values live in this frame while Lua calls may raise.
void detail::push_native_table_ref(lua_State* L, const NativeConfig& config, std::string_view phase,
                                   const std::function<void()>& late_done) {
  const detail::TableHooks* hooks = detail::table_hooks(L);
  if (hooks != nullptr && hooks->refusal != nullptr) {
    lua_pushstring(L, hooks->refusal);
    lua_error(L);
  }
  lua_createtable(L, 0, 20);
  const int table = lua_gettop(L);

  lua_pushlstring(L, config.mods_root.data(), config.mods_root.size());
  lua_setfield(L, table, "dir");
  if (!config.content_root.empty()) {
    lua_pushlstring(L, config.content_root.data(), config.content_root.size());
    lua_setfield(L, table, "content");
  }
  lua_pushlstring(L, phase.data(), phase.size());
  lua_setfield(L, table, "phase");

  // The metatable comes first, so the userdata gets its finaliser the moment it is constructed.
  if (luaL_newmetatable(L, kSharedMeta)) {
    lua_pushcfunction(L, gc_shared);
    lua_setfield(L, -2, "__gc");
  }
  void* where = lua_newuserdata(L, sizeof(Shared));
  if (!construct_shared(where, config, late_done, hooks)) {
    lua_pushliteral(L, "native table: out of memory");
    lua_error(L);
  }
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_remove(L, -2);
  const int shared_index = lua_gettop(L);

  for (const Primitive& p : kPrimitives) {
    if (p.present == nullptr || p.present(config, late_done)) {
      set_closure(L, table, shared_index, p.name, p.fn);
    }
  }
  // The companion bridge: its members are named "dualscreen_" plus a suffix.
  if (config.dual_screen) register_dual_screen_bridge(L, table, config.dual_screen);
  lua_pop(L, 1);  // the shared userdata; the closures keep it alive

  if (hooks != nullptr && hooks->extend) {
    // A C++ exception must not cross the Lua frames above us; it becomes a Lua error instead.
    bool threw = false;
    try {
      hooks->extend(L, table);
    } catch (...) {
      threw = true;
    }
    if (threw) {
      lua_pushliteral(L, "native table: the embedder's extend callback threw");
      lua_error(L);
    }
  }
}

}  // namespace q2mods
