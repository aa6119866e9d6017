-- The chain report: where the plugin chain stands at the end of the late half, as type names,
-- and whether the mod-utility library is usable through the host globals (the entry's gate).
--
-- ctx consumed: rom (log, game, mods), host (globals.map_state_init), loader (guid_of,
--   plugin_profile).
-- Publishes on the loader: report().
local ctx = ...

local L = ctx.loader
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local map_state_init = ctx.host.globals.map_state_init
local profile = ctx.plugins

local type, tostring, pcall = type, tostring, pcall
local format, rep = string.format, string.rep

local HEADER = "--- Phase B chain report ---"
local LABEL_WIDTH = 20

-- Most public entry points of the mod-utility library are callable tables, not functions.
local is_callable = L.callable

-- Normal indexing, never raw: the mod-utility library provides its names through index hooks.
-- A hook that raises reads as nothing.
local function get(t, key)
  if type(t) ~= "table" then
    return nil
  end
  local ok, value = pcall(function()
    return t[key]
  end)
  if ok then
    return value
  end
  return nil
end

local function registry_entry(kind)
  local guid = type(L.guid_of) == "function" and L.guid_of(kind) or nil
  if guid == nil then
    return nil
  end
  return get(rom.mods, guid)
end

local function line(label, value)
  rom.log.info(format("  %-" .. LABEL_WIDTH .. "s = %s", label, type(value)))
end

local function callable_line(label, value)
  local callable = is_callable(value)
  rom.log.info(
    format("  %-" .. LABEL_WIDTH .. "s = %s callable=%s", label, type(value), tostring(callable))
  )
  return callable
end

function P.report()
  local env = profile.env
  local mu = profile.modutil
  rom.log.info(HEADER)

  local env_entry = registry_entry("env")
  line("env." .. env.auto_import, get(env_entry, env.auto_import))
  line("env." .. env.import, get(env_entry, env.import))

  local mu_entry = registry_entry("modutil")
  line("modutil entry", mu_entry)
  line("modutil." .. mu.once_loaded, get(mu_entry, mu.once_loaded))

  local lib = get(rom.game, mu.global)
  local path = get(lib, mu.path_table)
  local wrap = get(path, mu.path_wrap)
  local register = get(get(lib, mu.mod_table), mu.register)
  line(mu.global, lib)
  line(mu.global .. "." .. mu.path_table, path)
  local wrap_ok = callable_line(mu.global .. "." .. mu.path_table .. "." .. mu.path_wrap, wrap)
  local register_ok =
    callable_line(mu.global .. "." .. mu.mod_table .. "." .. mu.register, register)
  line(map_state_init, get(rom.game, map_state_init))

  rom.log.info(rep("-", 28))
  return type(lib) == "table" and type(path) == "table" and wrap_ok and register_ok
end

return P
