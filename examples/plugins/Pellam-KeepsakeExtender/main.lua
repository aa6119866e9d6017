-- Example plugin: wraps a host function through the mod-utility library once the host room
-- script has run. The wrapped function is defined late in that script, after the map-state
-- initialiser, so it exists only from the room script's post-import event on.
--
-- Exports: transitions, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local EVENTS = "Marlow-ImportEvents"
local ROOM_SCRIPT = "RoomLogic.lua"
local TARGET = "StartRoomTransition"
local MOD_NAME = "KeepsakeExtender"
-- One line per transition would flood the log on a long run.
local LOGGED = 8

local type, error, tostring = type, error, tostring

local events = rom.mods[EVENTS]
if type(events) ~= "table" then
  error(_PLUGIN.guid .. " needs " .. EVENTS .. ", which is not loaded")
end

-- Room names in the order the wrapped function saw them.
transitions = {}

events.on_post_import(ROOM_SCRIPT, function()
  local lib = rom.game.ModKit
  if type(lib) ~= "table" then
    rom.log.warning(_PLUGIN.guid .. ": the mod-utility library is not in the host globals; no wrap")
    return
  end
  local mod = lib.Mod.Register(MOD_NAME)
  lib.Path.Wrap(TARGET, function(base, room, ...)
    transitions[#transitions + 1] = room
    if #transitions <= LOGGED then
      rom.log.info(
        _PLUGIN.guid .. ": room transition #" .. #transitions .. " to " .. tostring(room)
      )
    end
    return base(room, ...)
  end, mod)
  rom.log.info(_PLUGIN.guid .. ": wrapped " .. TARGET)
end)
