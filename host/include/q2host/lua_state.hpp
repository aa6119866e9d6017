// One host script state: the device's library set and an optional fixed memory pool.
#pragma once

#include <cstddef>
#include <memory>

struct lua_State;

namespace q2host {

// Byte accounting for the state's allocator. A ceiling of 0 means no ceiling.
struct MemoryPool {
  std::size_t limit = 0;
  std::size_t used = 0;
  std::size_t peak = 0;
  std::size_t refusals = 0;
  std::size_t mark_peak = 0;  // the high-water mark since the last mark (the runtime's passes)
};

// Owns a lua_State opened like the device's: base, string, table, math, bit32, coroutine and
// debug; no io, os or package, and no require, loadfile or dofile.
class LuaState {
 public:
  explicit LuaState(std::size_t memory_limit = 0);
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* get() const { return L_; }
  const MemoryPool& pool() const { return *pool_; }
  // The high-water mark since the last mark, restarting it from the heap in use when `mark`.
  std::size_t mark_peak(bool mark) {
    if (mark) pool_->mark_peak = pool_->used;
    return pool_->mark_peak;
  }

 private:
  std::unique_ptr<MemoryPool> pool_;
  lua_State* L_ = nullptr;
};

}  // namespace q2host
