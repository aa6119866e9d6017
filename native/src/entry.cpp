// The entry driver. Lua work happens inside one protected call per entry, whose body holds no C++
// object; the bootstrap text and the callbacks live in the caller's frame, outside it. The frame
// loop consults native state only: it runs on another thread while the host's loading thread may
// be running scripts, so reading a script global from there would be a data race.
#include <cerrno>
#include <lua.hpp>
#include <new>
#include <string>

#include "native_internal.hpp"
#include "q2mods/files.hpp"
#include "q2mods/layout.hpp"
#include "q2mods/native.hpp"

namespace q2mods {
namespace {

const char kTableKey = 0;  // registry key (by address) of this state's native table

struct EnterArgs {
  const NativeConfig* config;
  const std::function<void()>* late_done;
  const char* phase;
  const char* text;  // bootstrap.lua, or null when it could not be read
  std::size_t size;
  bool fresh_table;
};

int traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (msg == nullptr) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Protected body of one entry. Results: status of the chunk, its error text (or nil), and the
// pending flag as read right after the chunk, on this thread.
int enter_body(lua_State* L) {
  const auto* a = static_cast<const EnterArgs*>(lua_touserdata(L, 1));
  bool fresh = a->fresh_table;
  if (!fresh) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kTableKey);
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      fresh = true;
    }
  }
  if (fresh) {
    detail::push_native_table_ref(L, *a->config, a->phase, *a->late_done);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTableKey);
  }
  lua_pushstring(L, a->phase);
  lua_setfield(L, -2, "phase");
  lua_setglobal(L, "Q2Mods");

  int status = LUA_OK;
  if (a->text != nullptr) {
    lua_pushcfunction(L, traceback);
    const int handler = lua_gettop(L);
    const std::string chunkname = std::string("@") + layout::kEntryFile;
    status = luaL_loadbufferx(L, a->text, a->size, chunkname.c_str(), "t");
    if (status == LUA_OK) status = lua_pcall(L, 0, 0, handler);
    if (status == LUA_OK) lua_pushnil(L);
    if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNIL) {
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
      lua_remove(L, -2);
    }
    lua_remove(L, handler);
  } else {
    lua_pushnil(L);
  }
  lua_pushinteger(L, status);
  lua_insert(L, -2);
  lua_getglobal(L, "Q2ModsLatePending");
  lua_pushboolean(L, lua_toboolean(L, -1));
  lua_remove(L, -2);
  return 3;
}

void log_failure(const LogFn& log, std::string_view phase, std::string_view text) {
  bool first = true;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      log("bootstrap failed (" + std::string(phase) + "): " + std::string(line));
      first = false;
    } else if (!line.empty()) {
      log("  | " + std::string(line));
    }
  }
}

// Last resort when the entry's own C++ work failed; the log itself may be what failed.
void report_native_failure(const LogFn& log, std::string_view phase, const char* what) {
  try {
    log("bootstrap failed (" + std::string(phase) + "): " + what);
  } catch (...) {
  }
}

}  // namespace

Entry::Entry(lua_State* L, NativeConfig config) : L_(L), config_(std::move(config)) {}

void Entry::run_early() {
  enter("early");
  early_done_.store(true, std::memory_order_release);
}

void Entry::frame() {
  if (late_done_calls_.load(std::memory_order_acquire) > 0) return;
  if (!early_done_.load(std::memory_order_acquire)) return;
  if (pending_after_early_.load(std::memory_order_relaxed)) return;
  if (fallback_entered_.exchange(true, std::memory_order_acq_rel)) return;
  enter("late");
}

void Entry::enter(std::string_view phase) {
  const bool early = phase == "early";
  const int top = lua_gettop(L_);
  try {
    const std::string phase_text(phase);
    const std::string path = config_.mods_root + "/" + layout::kEntryFile;
    std::string text, reason;
    const bool have_text = files::read_file(path, text, reason);
    if (!have_text) {
      const char* what = errno == ENOENT ? "missing" : "unreadable";
      config_.log("bootstrap " + std::string(what) + " (" + phase_text + "): " + reason +
                  " -- the host goes on unmodded");
    }
    const std::function<void()> late_done = [this] {
      late_done_calls_.fetch_add(1, std::memory_order_acq_rel);
    };
    EnterArgs args{&config_,    &late_done, phase_text.c_str(), have_text ? text.data() : nullptr,
                   text.size(), early};
    if (!lua_checkstack(L_, 8)) {
      config_.log("bootstrap failed (" + phase_text + "): no Lua stack space");
      return;
    }
    lua_pushcfunction(L_, enter_body);
    lua_pushlightuserdata(L_, &args);
    const int outer = lua_pcall(L_, 1, 3, 0);
    if (outer != LUA_OK) {
      // The entry could not even be set up (typically the state is out of memory).
      std::string why = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : "unknown error";
      lua_settop(L_, top);
      log_failure(config_.log, phase_text, why);
      return;
    }
    const int status = static_cast<int>(lua_tointeger(L_, -3));
    std::string message;
    if (lua_type(L_, -2) == LUA_TSTRING) {
      std::size_t n = 0;
      const char* s = lua_tolstring(L_, -2, &n);
      message.assign(s, n);
    }
    const bool pending = lua_toboolean(L_, -1) != 0;
    lua_settop(L_, top);
    if (early) pending_after_early_.store(pending, std::memory_order_relaxed);
    if (status != LUA_OK) log_failure(config_.log, phase_text, message);
  } catch (const std::bad_alloc&) {
    lua_settop(L_, top);
    report_native_failure(config_.log, phase, "native out of memory");
  } catch (...) {
    lua_settop(L_, top);
    report_native_failure(config_.log, phase, "the log callback threw");
  }
}

}  // namespace q2mods
