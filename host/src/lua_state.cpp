// One host script state: the device's libraries over an optional fixed memory pool.
#include "q2host/lua_state.hpp"

#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <new>

#include "q2mods/device_libs.hpp"

namespace q2host {
namespace {

// Refuses growth past the ceiling, so "not enough memory" happens for real inside the state.
void* pool_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* pool = static_cast<MemoryPool*>(ud);
  const size_t old_size = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    pool->used -= old_size;
    return nullptr;
  }
  if (pool->limit != 0 && nsize > old_size && pool->used - old_size + nsize > pool->limit) {
    ++pool->refusals;
    return nullptr;
  }
  void* block = std::realloc(ptr, nsize);
  if (block == nullptr) {
    return nullptr;
  }
  pool->used = pool->used - old_size + nsize;
  if (pool->used > pool->peak) {
    pool->peak = pool->used;
  }
  if (pool->used > pool->mark_peak) {
    pool->mark_peak = pool->used;
  }
  return block;
}

int panic(lua_State* L) {
  const char* msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(not a string)";
  std::fprintf(stderr, "q2host: unprotected script error: %s\n", msg);
  return 0;  // Lua aborts
}

}  // namespace

LuaState::LuaState(std::size_t memory_limit) : pool_(std::make_unique<MemoryPool>()) {
  pool_->limit = memory_limit;
  L_ = lua_newstate(pool_alloc, pool_.get());
  if (L_ == nullptr) {
    throw std::bad_alloc();
  }
  lua_atpanic(L_, panic);
  lua_pushcfunction(L_, q2mods::open_device_libraries);
  if (lua_pcall(L_, 0, 0, 0) != LUA_OK) {
    lua_close(L_);
    L_ = nullptr;
    throw std::bad_alloc();
  }
}

LuaState::~LuaState() {
  if (L_ != nullptr) {
    // Closing frees blocks through pool_alloc, so pool_ must still exist; members are destroyed
    // only after this body.
    lua_close(L_);
  }
}

}  // namespace q2host
