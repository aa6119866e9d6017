-- Deprecated alias of the environment library: plugins written against the old name still work.
-- Every export forwards to the library itself; the first use of each logs one warning.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

local LIBRARY = "Marlow-EnvKit"

local lib = rom.mods[LIBRARY]
if type(lib) ~= "table" or type(lib.import) ~= "function" then
  error(_PLUGIN.guid .. " needs " .. LIBRARY .. ", which is not loaded")
end

VERSION = _PLUGIN.version
TARGET = LIBRARY

local warned = {}

local function forward(name)
  return function(...)
    if not warned[name] then
      warned[name] = true
      rom.log.warning(
        _PLUGIN.guid .. "." .. name .. " is deprecated; use " .. LIBRARY .. "." .. name
      )
    end
    return lib[name](...)
  end
end

import = forward("import")
auto_import = forward("auto_import")
exports_of = forward("exports_of")
