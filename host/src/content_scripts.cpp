// Host scripts evaluated as text chunks read through the redirect table.
#include "q2host/content_scripts.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <sstream>

#include "q2host/protected.hpp"
#include "q2mods/redirects.hpp"

namespace q2host {

bool read_file(const std::string& path, std::string* data, std::string* error) {
  // A pipe or a device in a mods root would block the read, and the launch with it, forever.
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    *error = "cannot read " + path + ": not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  *data = std::move(buffer).str();
  return true;
}

bool evaluate_chunk(lua_State* L, std::string_view text, const std::string& chunkname, int nresults,
                    std::string* error) {
  // Text only: the host never runs precompiled chunks.
  const int status = luaL_loadbufferx(L, text.data(), text.size(), chunkname.c_str(), "t");
  if (status != LUA_OK) {
    size_t len = 0;
    // The message is copied before the pop, after which Lua may collect it.
    const char* msg = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
    *error = msg != nullptr ? std::string(msg, len) : std::string("cannot compile ") + chunkname;
    lua_pop(L, 1);
    return false;
  }
  return pcall_traceback(L, 0, nresults, error);
}

bool evaluate_content_script(lua_State* L, const std::string& content_root, const std::string& file,
                             std::string* error) {
  const std::string relpath = std::string(kScriptDir) + "/" + file;
  const std::string path = q2mods::RedirectTable::process().resolve(content_root + "/" + relpath);
  std::string text;
  if (!read_file(path, &text, error)) {
    return false;
  }
  // The chunk is named after the requested path, so errors show that path even when a redirect
  // served another file.
  return evaluate_chunk(L, text, "@" + relpath, 0, error);
}

}  // namespace q2host
