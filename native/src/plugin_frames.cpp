// Plugin frames by chunk name: the loader compiles each plugin file under its own path.
#include "plugin_frames.hpp"

#include <lua.hpp>

#include "q2mods/layout.hpp"

namespace q2mods::detail {

// The "@" is Lua's mark for a chunk loaded from a file; the closing slash keeps a sibling such as
// "plugins2/" from matching.
std::string plugin_source_prefix(const std::string& mods_root) {
  return "@" + mods_root + "/" + layout::kPluginsDir + "/";
}

void visit_plugin_frames(lua_State* L, std::string_view prefix,
                         const std::function<bool(const PluginFrame&)>& visit,
                         std::string* caller) {
  lua_Debug ar;
  for (int level = 1; lua_getstack(L, level, &ar) != 0; ++level) {
    if (lua_getinfo(L, "Sl", &ar) == 0 || ar.source == nullptr) continue;
    const std::string_view source(ar.source);
    // Set before the prefix test, so a caller outside the plugins is reported too.
    if (level == 1 && caller != nullptr) *caller = source;
    if (source.rfind(prefix, 0) != 0) continue;
    const std::string_view rest = source.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    // Skips files lying directly in the plugins directory; "abc/lib/x.lua" yields "abc" and
    // "lib/x.lua".
    if (slash == std::string_view::npos || slash == 0) continue;
    // Both views point into Lua's own chunk name, so a visitor must copy what it keeps.
    if (visit(PluginFrame{rest.substr(0, slash), rest.substr(slash + 1), ar.currentline, level})) {
      return;
    }
  }
}

}  // namespace q2mods::detail
