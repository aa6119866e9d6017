// The companion under a fixed script pool: a switch that runs out of memory disables it with
// "dual screen disabled: " and the error, the game's own frame goes on in the same pool, and the
// next launch (a fresh state, the same pool) shows the companion again. The companion runs over
// the busted rigs' fake host (tests/reliability/companion_memory.lua).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <lua.hpp>
#include <string>
#include <utility>

namespace {

constexpr std::size_t kPool = 32u << 20;
constexpr std::size_t kOutsideBlocks = 1024;

// `used` counts the blocks in the pool. While the driver reads the companion's status
// (`outside`), new blocks are kept out of the pool, as a native reader's would be on the
// device, so watching the companion does not change what the pool leaves it; such a block
// rejoins the pool when it is reallocated later. A block of the pool stays in it (and may grow
// past the limit then: the reading must not fail). When the list is full, new blocks count too.
struct Pool {
  std::size_t used = 0;
  std::size_t limit = kPool;
  bool outside = false;
  std::size_t outside_count = 0;
  std::array<void*, kOutsideBlocks> outside_blocks{};
};

// Takes `ptr` off the outside list; false when it is a block of the pool.
bool take_outside(Pool* pool, void* ptr) {
  for (std::size_t i = 0; i < pool->outside_count; ++i) {
    if (pool->outside_blocks[i] == ptr) {
      pool->outside_blocks[i] = pool->outside_blocks[--pool->outside_count];
      return true;
    }
  }
  return false;
}

void put_outside(Pool* pool, void* ptr) { pool->outside_blocks[pool->outside_count++] = ptr; }

void* pool_alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* pool = static_cast<Pool*>(ud);
  const bool was_outside = ptr != nullptr && take_outside(pool, ptr);
  const std::size_t block_size = ptr != nullptr ? osize : 0;
  const std::size_t old_size = was_outside ? 0 : block_size;
  if (nsize == 0) {
    std::free(ptr);
    pool->used -= old_size;
    return nullptr;
  }
  const bool keep_outside =
      pool->outside && (ptr == nullptr || was_outside) && pool->outside_count < kOutsideBlocks;
  // Only a growing block can be refused: the interpreter never expects a shrink to fail.
  if (!pool->outside && nsize > block_size && pool->used - old_size + nsize > pool->limit) {
    if (was_outside) put_outside(pool, ptr);
    return nullptr;
  }
  void* block = std::realloc(ptr, nsize);
  if (block == nullptr) {
    if (was_outside) put_outside(pool, ptr);
    return nullptr;
  }
  if (keep_outside) {
    pool->used -= old_size;
    put_outside(pool, block);
  } else {
    pool->used = pool->used - old_size + nsize;
  }
  return block;
}

Pool* pool_of(lua_State* L) { return static_cast<Pool*>(lua_touserdata(L, lua_upvalueindex(1))); }

// pool.outside(fn, ...): calls fn with its allocations kept out of the pool; returns its results.
int l_outside(lua_State* L) {
  Pool* pool = pool_of(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  pool->outside = true;
  const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  pool->outside = false;
  if (status != LUA_OK) return lua_error(L);
  return lua_gettop(L);
}

int l_used(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(pool_of(L)->used));
  return 1;
}

int l_limit(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(pool_of(L)->limit));
  return 1;
}

struct Outcome {
  std::string error;  // the driver's own failure, if any
  std::string lines;
  std::string last_error;
  double raised = 0, raised_other = 0, thread_errors = 0, game_errors = 0, game_errors_after = 0;
  double game_frames = 0;
  double owned = -1;
  double ballast = 0;
  bool failed = false;
  bool running = false;
  std::string mode;
};

double number_at(lua_State* L, const char* field) {
  lua_getfield(L, -1, field);
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return value;
}

std::string string_at(lua_State* L, const char* field) {
  lua_getfield(L, -1, field);
  std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return value;
}

bool bool_at(lua_State* L, const char* field) {
  lua_getfield(L, -1, field);
  const bool value = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return value;
}

int traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  luaL_traceback(L, L, msg != nullptr ? msg : "(error object is not a string)", 1);
  return 1;
}

// One launch in a fresh state with the fixed pool. Everything the driver returns is read while
// the state lives; no C++ object is held across a Lua call that may raise.
Outcome launch(const char* phase, int reserve_links) {
  Outcome out;
  Pool pool;
  lua_State* L = lua_newstate(pool_alloc, &pool);
  if (L == nullptr) {
    out.error = "cannot create a Lua state";
    return out;
  }
  luaL_openlibs(L);
  lua_pushcfunction(L, traceback);
  const std::string driver = std::string(Q2_REPO) + "/tests/reliability/companion_memory.lua";
  if (luaL_loadfilex(L, driver.c_str(), "t") != LUA_OK) {
    out.error = lua_tostring(L, -1);
    lua_close(L);
    return out;
  }
  lua_pushstring(L, Q2_REPO);
  lua_pushstring(L, phase);
  const std::pair<const char*, lua_CFunction> members[] = {
      {"used", l_used}, {"limit", l_limit}, {"outside", l_outside}};
  lua_createtable(L, 0, 3);
  for (const auto& [name, fn] : members) {
    lua_pushlightuserdata(L, &pool);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
  }
  lua_pushinteger(L, reserve_links);
  if (lua_pcall(L, 4, 1, 1) != LUA_OK) {
    out.error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(no message)";
    lua_close(L);
    return out;
  }
  out.lines = string_at(L, "lines");
  out.last_error = string_at(L, "last_error");
  out.raised = number_at(L, "raised");
  out.raised_other = number_at(L, "raised_other");
  out.thread_errors = number_at(L, "thread_errors");
  out.game_errors = number_at(L, "game_errors");
  out.game_errors_after = number_at(L, "game_errors_after");
  out.game_frames = number_at(L, "game_frames");
  out.owned = number_at(L, "owned");
  out.ballast = number_at(L, "ballast");
  out.failed = bool_at(L, "failed");
  out.running = bool_at(L, "running");
  out.mode = string_at(L, "mode");
  lua_close(L);
  return out;
}

TEST(CompanionMemory, ASwitchOutOfMemoryDisablesTheCompanionAndTheGameGoesOn) {
  ::setenv("Q2_REPO", Q2_REPO, 1);
  // What is left of the pool when the switch resumes, in small tables. With little enough, the
  // switch runs out, and so may the teardown that disables the companion (reserves of 18 to 20
  // once left its objects owned, with no log line, and raised out of the tick). Below 13 the
  // test's own frame loop has no room left.
  int disabled = 0;
  int contained = 0;
  int runs = 0;
  for (int reserve = 14; reserve <= 62; reserve += 2) {
    ++runs;
    SCOPED_TRACE("reserve of " + std::to_string(reserve) + " small tables");
    const Outcome full = launch("full", reserve);
    ASSERT_EQ(full.error, "");
    ASSERT_GT(full.ballast, 0);
    EXPECT_EQ(full.raised, 0) << full.last_error;
    EXPECT_EQ(full.thread_errors, 0) << full.last_error;
    EXPECT_EQ(full.game_frames + full.game_errors, 60);
    if (full.failed) {
      ++disabled;
      EXPECT_NE(full.lines.find("dual screen disabled: not enough memory"), std::string::npos)
          << full.lines;
      EXPECT_EQ(full.owned, 0);
      EXPECT_EQ(full.game_errors_after, 0) << full.last_error;
    } else {
      // Not disabled: the switch committed, nothing half-built.
      EXPECT_TRUE(full.running);
      EXPECT_EQ(full.mode, "arcana");
    }
    contained += static_cast<int>(full.raised_other);
  }
  EXPECT_GT(disabled, 0) << "no reserve was small enough for the switch to run out";
  // A call that needs a new interpreter frame record can fail before any of the companion's
  // code runs; the frame wrapper's protected call contains it, and the next frame goes on.
  std::cout << "companion memory: " << disabled << " of " << runs
            << " reserves disabled the companion; " << contained
            << " raises before its code ran, contained by the frame wrapper\n";

  const Outcome fresh = launch("fresh", 0);
  ASSERT_EQ(fresh.error, "");
  EXPECT_FALSE(fresh.failed) << fresh.lines;
  EXPECT_TRUE(fresh.running);
  EXPECT_EQ(fresh.mode, "arcana");
  EXPECT_EQ(fresh.lines.find("dual screen disabled: "), std::string::npos) << fresh.lines;
  EXPECT_EQ(fresh.game_frames, 60);
}

}  // namespace
