-- Environment library: lets a plugin split its code over several files of its folder, each run
-- in the plugin's own environment, and hands out other plugins' exports by GUID.
--
-- Exports: import, auto_import, exports_of, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local type, tostring, error, load = type, tostring, error, load

local function folder_of(env)
  local plugin = type(env) == "table" and env._PLUGIN
  return type(plugin) == "table" and plugin.plugins_mod_folder_path or nil
end

-- Runs the Lua file at `path` in `env` (the host globals when nil) and returns its results.
-- A relative path is taken from the folder of the plugin that owns `env`. Raises like dofile.
function import(path, env, ...)
  if type(path) ~= "string" or path == "" then
    error("import: expected a file path, got " .. type(path), 2)
  end
  env = env or rom.game
  local folder = folder_of(env)
  if folder and not path:find("^/") and not path:find("^%a:") then
    path = rom.path.combine(folder, path)
  end
  local f, oerr = io.open(path, "r")
  if not f then
    error("import: cannot open " .. tostring(oerr), 2)
  end
  local text = f:read("*a")
  f:close()
  local chunk, cerr = load(text, "@" .. path, "t", env)
  if not chunk then
    error("import: " .. tostring(cerr), 2)
  end
  return chunk(...)
end

-- Gives `env` an `import` of its own, bound to that environment and its folder, and returns it.
function auto_import(env)
  if type(env) ~= "table" then
    error("auto_import: expected a plugin environment, got " .. type(env), 2)
  end
  local own = rawget(env, "import")
  if type(own) == "function" then
    return own
  end
  local lib = rom.mods[_PLUGIN.guid]
  own = function(path, ...)
    return lib.import(path, env, ...)
  end
  rawset(env, "import", own)
  return own
end

-- The registry entry (the environment, and so the exports) of the plugin `guid`, or nil.
function exports_of(guid)
  local entry = rom.mods[guid]
  if type(entry) == "table" then
    return entry
  end
  return nil
end

-- Reached back through the registry, as every other plugin reaches these exports: the loader
-- publishes this environment before this chunk runs, so this works during the library's own load.
local me = rom.mods[_PLUGIN.guid]
if type(me) ~= "table" or me.import ~= import then
  error("the environment library is not in the plugin registry while it loads")
end
me.auto_import(me)
