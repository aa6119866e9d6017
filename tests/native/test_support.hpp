// Shared fixtures for the native layer's tests: temp directories, captured logs, Lua helpers.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <lua.hpp>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "q2mods/device_libs.hpp"
#include "q2mods/native.hpp"

namespace q2test {

// Owns a uniquely named directory for one test and deletes the whole tree when it goes out of
// scope, so anything using its paths must finish first.
class TempDir {
 public:
  TempDir() {
    std::string templ = ::testing::TempDir() + "q2native.XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own buffer, and
    // templ holds the real name afterwards. On failure the path stays empty and the destructor
    // does nothing.
    path_ = ::mkdtemp(templ.data()) ? templ : std::string();
  }
  // FTW_DEPTH visits children before their directory, which remove needs because it cannot delete
  // a non-empty one. FTW_PHYS keeps the walk from following symbolic links, so a link is deleted,
  // not what it points to.
  ~TempDir() {
    if (!path_.empty()) {
      ::nftw(
          path_.c_str(),
          [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
    }
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Collects log lines in memory; the mutex lets several threads log through the same capture.
class LogCapture {
 public:
  // The returned function refers to this object, so the capture must outlive everything that holds
  // the function.
  q2mods::LogFn fn() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    };
  }
  // Returns a copy, so callers can walk it without holding the lock.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool has(const std::string& line) const {
    for (const auto& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A Lua allocator that counts every allocation and can refuse to grow past a limit, to play an
// exhausted fixed pool.
struct Budget {
  std::size_t used = 0;
  std::size_t limit = static_cast<std::size_t>(-1);
  std::size_t calls = 0;

  static void* alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* b = static_cast<Budget*>(ud);
    ++b->calls;
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
      b->used -= old;
      std::free(ptr);
      return nullptr;
    }
    if (nsize > old && b->used + (nsize - old) > b->limit) return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (p != nullptr) b->used = b->used - old + nsize;
    return p;
  }
};

// A state with the libraries the host's script state has (no io, os or package).
inline lua_State* new_host_like_state(lua_Alloc alloc = nullptr, void* ud = nullptr) {
  lua_State* L = alloc ? lua_newstate(alloc, ud) : luaL_newstate();
  q2mods::open_device_libraries(L);
  return L;
}

struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// Runs `code` and renders its results: nil, true/false, strings and numbers as text.
// A raised error comes back as the single element "ERROR: <message>".
inline std::vector<std::string> run(lua_State* L, const std::string& code) {
  // Results are counted from here and the stack is cut back to it on each exit, so values the
  // caller left there are untouched.
  const int top = lua_gettop(L);
  std::vector<std::string> out;
  // The chunk runs only if it compiled. Either failure leaves its message on top of the stack, so
  // one branch handles both; the "=" makes messages show the name "test" as it stands.
  if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK ||
      lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    out.push_back(std::string("ERROR: ") + lua_tostring(L, -1));
    lua_settop(L, top);
    return out;
  }
  for (int i = top + 1; i <= lua_gettop(L); ++i) {
    switch (lua_type(L, i)) {
      case LUA_TNIL:
        out.emplace_back("nil");
        break;
      case LUA_TBOOLEAN:
        out.emplace_back(lua_toboolean(L, i) ? "true" : "false");
        break;
      case LUA_TSTRING:
      case LUA_TNUMBER: {
        std::size_t n = 0;
        // Passing the length keeps strings with NUL bytes whole.
        const char* s = lua_tolstring(L, i, &n);
        out.emplace_back(s, n);
        break;
      }
      default:
        // Other values, such as tables and functions, appear only as their type name.
        out.emplace_back(luaL_typename(L, i));
    }
  }
  lua_settop(L, top);
  return out;
}

using Strings = std::vector<std::string>;

}  // namespace q2test
