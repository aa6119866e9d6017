// One Lua driver per executable (Q2FUZZ_DRIVER), run in a state shaped like the host's: base,
// string, table, math, bit32, coroutine and debug, no io/os/package, and the real native table
// over a private mods root whose runtime/ is the repository's. The state is built once per
// process; each input is one protected call of the driver's check, under a memory ceiling and an
// instruction budget, so a raise, a runaway or a broken invariant aborts as a finding.
//
// libFuzzer sees coverage only of instrumented C++, and the Lua VM is a system library, so a line
// hook feeds Lua line-to-line edges into an extra counter section that libFuzzer reads.
//
// No C++ object lives in a frame that calls into Lua: inputs and paths sit in globals, and every
// Lua call happens inside lua_pcall.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "native_internal.hpp"
#include "q2mods/device_libs.hpp"
#include "q2mods/native.hpp"
#include "q2mods/redirects.hpp"
#include "temp_root.hpp"

namespace {

// Over the heap the state holds after start-up: far above what any small input needs.
constexpr std::size_t kInputMemory = 64u << 20;
// VM instructions per input, counted in steps of kHookStep: a few seconds' worth.
constexpr long kHookStep = 10000;
constexpr long kInputSteps = 20000;  // 2e8 instructions

constexpr std::size_t kLuaEdges = 1u << 16;
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t g_lua_edges[kLuaEdges];
std::uintptr_t g_prev_line = 0;

struct Budget {
  std::size_t used = 0;
  std::size_t limit = SIZE_MAX;
  bool refused = false;
  long steps = 0;
  bool counting = false;
};

struct Input {
  const char* data;
  std::size_t size;
};

Budget g_budget;
lua_State* g_L = nullptr;
int g_check = LUA_NOREF;
std::string* g_input_path = nullptr;  // where the driver wants each input on disk, if anywhere
q2mods::NativeConfig* g_config = nullptr;
q2mods::RedirectTable* g_redirects = nullptr;
const std::function<void()>* g_no_late_done = nullptr;

void* capped_alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* b = static_cast<Budget*>(ud);
  const std::size_t old_size = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    b->used -= old_size;
    return nullptr;
  }
  if (nsize > old_size && b->used - old_size + nsize > b->limit) {
    b->refused = true;
    return nullptr;
  }
  void* block = std::realloc(ptr, nsize);
  if (block == nullptr) return nullptr;
  b->used = b->used - old_size + nsize;
  return block;
}

void hook(lua_State* L, lua_Debug* ar) {
  if (!g_budget.counting) return;
  if (ar->event == LUA_HOOKLINE) {
    if (lua_getinfo(L, "S", ar) == 0) return;
    // The source text is interned per chunk, so its address names the file for the whole run.
    const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(ar->source) * 31u +
                                static_cast<std::uintptr_t>(ar->currentline) * 2654435761u;
    ++g_lua_edges[(here ^ g_prev_line) % kLuaEdges];
    g_prev_line = here >> 1;
    return;
  }
  if (++g_budget.steps > kInputSteps) {
    g_budget.counting = false;  // the traceback and any cleanup may run freely
    luaL_error(L, "q2fuzz: instruction budget of %d exceeded", int(kInputSteps * kHookStep));
  }
}

int traceback(lua_State* L) {
  // Lift the ceiling first, so the report of an exhausted input can still be built.
  g_budget.limit = SIZE_MAX;
  g_budget.counting = false;
  const char* msg = lua_tostring(L, 1);
  if (msg == nullptr) msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Protected: opens the libraries, builds Q2Mods, runs the driver with (native, support, repo) and
// keeps its check function. Leaves the driver's input_file (or nil) on the stack.
int init_body(lua_State* L) {
  const char* support = static_cast<const char*>(lua_touserdata(L, 1));
  const char* driver = static_cast<const char*>(lua_touserdata(L, 2));
  lua_settop(L, 0);
  q2mods::open_device_libraries(L);
  q2mods::detail::push_native_table_ref(L, *g_config, "late", *g_no_late_done);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "Q2Mods");
  if (luaL_loadfilex(L, support, "t") != LUA_OK) return lua_error(L);
  lua_pushvalue(L, 1);
  lua_pushstring(L, Q2FUZZ_REPO);
  lua_call(L, 2, 1);  // the support table
  if (luaL_loadfilex(L, driver, "t") != LUA_OK) return lua_error(L);
  lua_insert(L, 2);
  lua_call(L, 1, 1);  // the driver table
  if (!lua_istable(L, -1)) return luaL_error(L, "%s: the driver must return a table", driver);
  lua_getfield(L, -1, "check");
  if (!lua_isfunction(L, -1)) return luaL_error(L, "%s: the driver has no check function", driver);
  g_check = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getfield(L, -1, "input_file");
  return 1;
}

int check_body(lua_State* L) {
  const auto* in = static_cast<const Input*>(lua_touserdata(L, 1));
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_check);
  lua_pushlstring(L, in->data, in->size);
  lua_call(L, 1, 0);
  return 0;
}

void setup() {
  const std::string& root = q2fuzz::temp_root();
  // The runtime files are the repository's; plugins/ gets the stand-in plugins that exist.
  if (::symlink(Q2FUZZ_REPO "/mods/runtime", (root + "/runtime").c_str()) != 0) {
    q2fuzz::fail("cannot link the runtime into the temp mods root", root);
  }
  q2fuzz::make_dirs(root + "/plugins");
  q2fuzz::make_dirs(root + "/plugins_data");
  q2fuzz::make_dirs(root + "/config");
  const std::string plugins = Q2FUZZ_REPO "/examples/plugins";
  if (::access(plugins.c_str(), F_OK) == 0) {
    ::rmdir((root + "/plugins").c_str());
    if (::symlink(plugins.c_str(), (root + "/plugins").c_str()) != 0) {
      q2fuzz::fail("cannot link the example plugins", plugins);
    }
  }

  g_redirects = new q2mods::RedirectTable();
  g_config = new q2mods::NativeConfig();
  g_config->mods_root = root;
  g_config->log = [](std::string_view) {};
  g_config->redirects = g_redirects;
  g_no_late_done = new std::function<void()>();

  g_L = lua_newstate(capped_alloc, &g_budget);
  if (g_L == nullptr) q2fuzz::fail("cannot create a Lua state", "");
  lua_pushcfunction(g_L, traceback);
  lua_pushcfunction(g_L, init_body);
  lua_pushlightuserdata(g_L, const_cast<char*>(Q2FUZZ_SUPPORT));
  lua_pushlightuserdata(g_L, const_cast<char*>(Q2FUZZ_DRIVER));
  if (lua_pcall(g_L, 2, 1, 1) != LUA_OK) {
    q2fuzz::fail("the driver did not start", lua_tostring(g_L, -1));
  }
  if (lua_type(g_L, -1) == LUA_TSTRING) {
    g_input_path = new std::string(root + "/" + lua_tostring(g_L, -1));
  }
  lua_settop(g_L, 0);
  lua_gc(g_L, LUA_GCCOLLECT, 0);
  lua_sethook(g_L, hook, LUA_MASKCOUNT | LUA_MASKLINE, int(kHookStep));
}

// Runs one check; returns the error text, or null when the check passed.
const char* run_check(const std::uint8_t* data, std::size_t size) {
  Input in{reinterpret_cast<const char*>(data), size};
  g_budget.limit = g_budget.used + kInputMemory;
  g_budget.refused = false;
  g_budget.steps = 0;
  g_prev_line = 0;
  g_budget.counting = true;
  lua_settop(g_L, 0);
  lua_pushcfunction(g_L, traceback);
  lua_pushcfunction(g_L, check_body);
  lua_pushlightuserdata(g_L, &in);
  const int status = lua_pcall(g_L, 1, 0, 1);
  g_budget.limit = SIZE_MAX;
  g_budget.counting = false;
  if (status == LUA_OK) return nullptr;
  const char* msg = lua_tostring(g_L, -1);
  return msg != nullptr ? msg : "(error object is not a string)";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_input_path != nullptr) q2fuzz::write_bytes(*g_input_path, data, size);
  if (const char* error = run_check(data, size)) {
    q2fuzz::fail(g_budget.refused ? "the input exhausted the Lua memory budget (64 MiB)"
                                  : "the check raised",
                 error);
  }
  return 0;
}
