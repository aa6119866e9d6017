-- Plugin environments. Every plugin sees its own table first, then the plugin base table (rom and
-- the file/OS/require extras), then the host globals. Assignments stay in the plugin's own table,
-- which doubles as its registry entry, so a plugin's globals are its exports and never leak into
-- the host globals.
local ctx = ...

-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local profile = ctx.plugins

P.plugin_profile = profile

local base = { rom = rom }
for key, value in pairs(rom._env_extras or {}) do
  base[key] = value
end
-- Lua 5.2 does not verify bytecode, and a binary chunk with a few bytes changed crashes the
-- host: plugin code loads text chunks only. The runtime's own loads use the host's `load`.
local host_load = ctx.G.load
local function text_load(chunk, name, _, ...)
  if select("#", ...) > 0 then
    return host_load(chunk, name, "t", ...)
  end
  return host_load(chunk, name, "t")
end
base.load = text_load
if rawget(ctx.G, "loadstring") ~= nil then
  base.loadstring = text_load
end
setmetatable(base, { __index = ctx.G })
P._base = base

-- A function, or a table with a call metamethod.
P.callable = ctx.modload.shared(ctx.native, "runtime/callable.lua", ctx.G)

-- The environment of one pinned row, with its _PLUGIN record.
function P.new_env(row)
  local combine = rom.path.combine
  local data_folder = combine(rom.paths.plugins_data, row.guid)
  local plugin = {
    guid = row.guid,
    version = row.version,
    plugins_mod_folder_path = combine(rom.paths.plugins, row.guid),
    plugins_data_mod_folder_path = data_folder,
    sjson_data_path = combine(data_folder, profile.sjson.folder),
  }
  return setmetatable({ _PLUGIN = plugin }, { __index = base })
end

-- The inert SJSON substitute: the library's entry points, parsing nothing, so that plugins behind
-- a failing SJSON library can still be exercised. Diagnosis only.
function P.inert_sjson()
  local names = profile.sjson.entry_points
  local sub = {}
  sub[names.array_test] = function(value)
    if type(value) ~= "table" then
      return false
    end
    return next(value) == nil or #value > 0
  end
  sub[names.order_join] = function(first, second)
    if second == nil then
      return first
    end
    return second
  end
  sub[names.hook] = function() end
  sub[names.decode_file] = function()
    return {}
  end
  sub[names.encode_file] = function()
    return true
  end
  sub[names.decode] = function()
    return {}
  end
  sub[names.to_object] = function(value)
    return value
  end
  sub[names.game_path] = function(relative)
    return rom.path.combine(rom.paths.Content, "Game", relative)
  end
  return sub
end

return P
