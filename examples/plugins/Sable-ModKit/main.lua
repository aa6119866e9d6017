-- The mod-utility library's plugin side. The library itself (ModKit.lua) lives in the host
-- globals; its modfile has the modfile interpreter put it there before the host main script.
-- This chunk checks that the interpreter is present and offers once_loaded.
--
-- Exports: once_loaded, library, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local INTERPRETER = "Sable-ModfileReader"
-- The host room script: the last host script whose import events the loader delivers.
local ROOM_SCRIPT = "RoomLogic.lua"
local GLOBAL = "ModKit"

local type, error, pcall, tostring = type, error, pcall, tostring

if type(rom.mods[INTERPRETER]) ~= "table" then
  error(_PLUGIN.guid .. " needs " .. INTERPRETER .. ", which is not loaded")
end

-- The library table in the host globals, or nil before the host main script's pre-import event.
function library()
  local lib = rom.game[GLOBAL]
  if type(lib) == "table" then
    return lib
  end
  return nil
end

local loaded = false
local waiting = {}

-- fn(ModKit) once the host's scripts have all run (at once, when they have).
function once_loaded(fn)
  if type(fn) ~= "function" then
    error("once_loaded: expected a function, got " .. type(fn), 2)
  end
  if loaded then
    return fn(library())
  end
  waiting[#waiting + 1] = fn
end

rom.on_import.post(function(script)
  if script ~= ROOM_SCRIPT or loaded then
    return
  end
  loaded = true
  local lib = library()
  for i, fn in ipairs(waiting) do
    local ok, err = pcall(fn, lib)
    if not ok then
      rom.log.error("once_loaded #" .. i .. " failed: " .. tostring(err))
    end
  end
  waiting = {}
end)
