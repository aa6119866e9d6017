/*
 * Checks the bare Lua state that host launches run in: which libraries it opens, that it takes
 * source text but no bytecode, and that its memory ceiling surfaces as an ordinary Lua error.
 */
#include "q2host/lua_state.hpp"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "q2host/content_scripts.hpp"

namespace {

// Runs a chunk that must leave one result on the stack and pops it again, so the stack is balanced
// between calls. A failure comes back as text starting with "error: ", which makes a plain string
// comparison show the reason.
std::string eval_to_string(lua_State* L, const std::string& code) {
  std::string error;
  if (!q2host::evaluate_chunk(L, code, "=test", 1, &error)) {
    return "error: " + error;
  }
  std::string out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(not a string)";
  lua_pop(L, 1);
  return out;
}

TEST(HostLuaState, HasTheDeviceLibrariesOnly) {
  q2host::LuaState state;
  EXPECT_EQ(eval_to_string(state.get(),
                           "return table.concat({type(io), type(os), type(package), type(require),"
                           " type(loadfile), type(dofile), type(string), type(table), type(math),"
                           " type(bit32), type(coroutine), type(debug), type(load)}, ' ')"),
            "nil nil nil nil nil nil table table table table table table function");
}

// string.dump yields a real binary chunk to feed back in. It is copied by length because bytecode
// contains zero bytes, and copied before the pop because Lua owns the buffer.
TEST(HostLuaState, RefusesPrecompiledChunks) {
  q2host::LuaState state;
  std::string error;
  lua_State* L = state.get();
  ASSERT_TRUE(q2host::evaluate_chunk(L, "return string.dump(function() end)", "=t", 1, &error));
  size_t len = 0;
  const char* bytes = lua_tolstring(L, -1, &len);
  const std::string binary(bytes, len);
  lua_pop(L, 1);
  EXPECT_FALSE(q2host::evaluate_chunk(L, binary, "=binary", 0, &error));
  EXPECT_NE(error.find("attempt to load a binary chunk"), std::string::npos) << error;
}

TEST(HostLuaState, MemoryCeilingMakesNotEnoughMemoryReal) {
  q2host::LuaState state(2 * 1024 * 1024);
  EXPECT_EQ(eval_to_string(state.get(),
                           "local ok, err = pcall(string.rep, 'x', 4 * 1024 * 1024)\n"
                           "return tostring(ok) .. ' ' .. tostring(err)"),
            "false not enough memory");
  // Proves that the pool itself turned the request down, not a size check inside string.rep.
  EXPECT_GT(state.pool().refusals, 0u);
  EXPECT_LE(state.pool().peak, 2u * 1024 * 1024);
  // The state is still usable afterwards.
  EXPECT_EQ(eval_to_string(state.get(), "return 'alive'"), "alive");
}

}  // namespace
