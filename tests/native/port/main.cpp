// The smallest embedder: a script state, the device libraries, and one early entry into a mods
// root whose entry script reports the phase it was given through the port's log sink.
#include <cstdio>
#include <fstream>
#include <lua.hpp>
#include <string>

#include "q2mods/device_libs.hpp"
#include "q2mods/native.hpp"

// A port sees the port's pieces only: the rigs' test hooks are not on its include path.
#if __has_include("q2mods/testing/table_hooks.hpp") || __has_include("q2mods/testing/faults.hpp")
#error "a port's include path reaches the native layer's test pieces"
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: port_example MODS_ROOT\n");
    return 2;
  }
  const std::string root = argv[1];
  std::ofstream(root + "/bootstrap.lua") << "Q2Mods.log('entered: ' .. Q2Mods.phase)\n";

  lua_State* L = luaL_newstate();
  lua_pushcfunction(L, q2mods::open_device_libraries);
  lua_call(L, 0, 0);
  std::string logged;
  q2mods::NativeConfig config;
  config.mods_root = root;
  config.log = [&](std::string_view line) { logged += std::string(line) + "\n"; };
  {
    q2mods::Entry entry(L, config);
    entry.run_early();
  }
  lua_close(L);
  std::fputs(logged.c_str(), stdout);
  return logged.find("entered: early\n") != std::string::npos ? 0 : 1;
}
