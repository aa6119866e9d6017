// Runs a Lua bench script in a state whose allocator counts bytes, so a script can read the exact
// heap high-water mark of a pass, and offers the native layer's real `Q2Mods` table over real
// files. The script gets the module `q2bench` through require and its arguments through `...`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "q2mods/files.hpp"
#include "q2mods/native.hpp"
#include "q2mods/redirects.hpp"

namespace {

struct Heap {
  std::size_t current = 0;
  std::size_t peak = 0;
  std::size_t limit = 0;  // 0: none; else growth past it is refused, as a fixed pool refuses
};

void* counting_alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
  auto* heap = static_cast<Heap*>(ud);
  // Lua passes the block's type instead of a size when ptr is null.
  const std::size_t old_bytes = ptr != nullptr ? old_size : 0;
  if (new_size == 0) {
    std::free(ptr);
    heap->current -= old_bytes;
    return nullptr;
  }
  if (heap->limit != 0 && new_size > old_bytes &&
      heap->current - old_bytes + new_size > heap->limit) {
    return nullptr;
  }
  void* out = std::realloc(ptr, new_size);
  if (out == nullptr) return nullptr;
  heap->current = heap->current - old_bytes + new_size;
  if (heap->current > heap->peak) heap->peak = heap->current;
  return out;
}

struct Harness {
  Heap heap;
  // Each native table gets a table of its own: a launch starts from an empty process table.
  std::vector<std::unique_ptr<q2mods::RedirectTable>> tables;
  std::vector<std::string> log;
};

Harness& harness(lua_State* L) {
  return *static_cast<Harness*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int l_clock(lua_State* L) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  lua_pushnumber(L, std::chrono::duration<double>(now).count());
  return 1;
}

int l_heap(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(harness(L).heap.current));
  return 1;
}

int l_peak(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(harness(L).heap.peak));
  return 1;
}

int l_reset_peak(lua_State* L) {
  Harness& h = harness(L);
  h.heap.peak = h.heap.current;
  return 0;
}

// q2bench.set_limit(bytes): refuses growth of the whole heap past `bytes` (a device's fixed script
// pool); nil or 0 lifts it.
int l_set_limit(lua_State* L) {
  harness(L).heap.limit = static_cast<std::size_t>(luaL_optnumber(L, 1, 0));
  return 0;
}

// q2bench.syncs(): how many fsync calls the native file primitives have made so far.
int l_syncs(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(q2mods::files::sync_count()));
  return 1;
}

// True when both arguments are one and the same string object, not merely equal texts.
int l_same_string(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, lua_tostring(L, 1) == lua_tostring(L, 2));
  return 1;
}

// q2bench.native(mods_root, content_root, arm): a fresh native table over a fresh redirect
// table, armed from the persisted list first when `arm` is true, as at process start.
int l_native(lua_State* L) {
  Harness& h = harness(L);
  const char* mods = luaL_checkstring(L, 1);
  const char* content = luaL_optstring(L, 2, "");
  const bool arm = lua_toboolean(L, 3) != 0;
  q2mods::NativeConfig config;
  config.mods_root = mods;
  config.content_root = content;
  config.log = [&h](std::string_view line) { h.log.emplace_back(line); };
  h.tables.push_back(std::make_unique<q2mods::RedirectTable>());
  config.redirects = h.tables.back().get();
  if (arm) q2mods::arm_persisted_redirects(*config.redirects, config.mods_root, config.log);
  q2mods::push_native_table(L, config, "early", nullptr);
  return 1;
}

// Lines logged by the native tables since the last call, as a list; clears them.
int l_take_log(lua_State* L) {
  Harness& h = harness(L);
  lua_createtable(L, static_cast<int>(h.log.size()), 0);
  for (std::size_t i = 0; i < h.log.size(); ++i) {
    lua_pushlstring(L, h.log[i].data(), h.log[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  h.log.clear();
  return 1;
}

int traceback(lua_State* L) {
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCRIPT [ARGS...]\n", argv[0]);
    return 2;
  }
  Harness h;
  lua_State* L = lua_newstate(counting_alloc, &h.heap);
  if (L == nullptr) return 1;
  luaL_openlibs(L);

  static const luaL_Reg kFuncs[] = {{"clock", l_clock},
                                    {"heap", l_heap},
                                    {"peak", l_peak},
                                    {"reset_peak", l_reset_peak},
                                    {"set_limit", l_set_limit},
                                    {"syncs", l_syncs},
                                    {"same_string", l_same_string},
                                    {"native", l_native},
                                    {"take_log", l_take_log},
                                    {nullptr, nullptr}};
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_newtable(L);
  lua_pushlightuserdata(L, &h);
  luaL_setfuncs(L, kFuncs, 1);
  lua_setfield(L, -2, "q2bench");
  lua_pop(L, 2);

  lua_pushcfunction(L, traceback);
  if (luaL_loadfile(L, argv[1]) != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_close(L);
    return 1;
  }
  for (int i = 2; i < argc; ++i) lua_pushstring(L, argv[i]);
  const int status = lua_pcall(L, argc - 2, 0, 1);
  if (status != LUA_OK) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
  lua_close(L);
  return status == LUA_OK ? 0 : 1;
}
