-- Script-import events, the plugin registry with its all-loaded event, the inert registrations
-- and the extras for plugin environments. The host's script loader cannot be intercepted, so the
-- import events are plain registries that the loader fires at the moments the host would have.
-- Receives ctx with the files part's iolib and oslib; returns its rom members.
-- Native members used: open_lpeg.
local ctx = ...

local rom = ctx.rom
local native = ctx.native
local M = {} -- the rom members this part returns

-- Plugins compare against this table and assign into it, so it is the host's own, not a proxy.
M.game = ctx.G

local seed_compat = ctx.modload.run(native, "runtime/rom/compat.lua", ctx.G, ctx)

-- Script-import events. Nothing is ever removed from these lists.

local listeners = { pre = {}, post = {} }

M.on_import = {}

function M.on_import.pre(fn)
  local list = listeners.pre
  list[#list + 1] = fn
end

function M.on_import.post(fn)
  local list = listeners.post
  list[#list + 1] = fn
end

function M._fire_import(which, name)
  local kind = which == "pre" and "pre" or "post"
  if which == "post" then
    seed_compat()
  end
  local list = listeners[kind]
  -- A listener added while this firing runs is first called by the next one.
  local count = #list
  for i = 1, count do
    local ok, err = pcall(list[i], name)
    if not ok then
      rom.log.error(
        "on_import."
          .. kind
          .. '("'
          .. tostring(name)
          .. '") listener #'
          .. i
          .. " failed: "
          .. tostring(err)
      )
    end
  end
end

-- Plugin registry: GUID -> plugin environment (filled by the loader), plus the all-loaded event.

local all_loaded = { fired = false, callbacks = {} }

M.mods = {}

-- After the event the callback runs in the registrant's own call, so its errors reach it.
function M.mods.on_all_mods_loaded(fn)
  if all_loaded.fired then
    return fn()
  end
  local list = all_loaded.callbacks
  list[#list + 1] = fn
end

function M._fire_all_mods_loaded()
  -- Marked first, so a callback registered from inside a callback runs at once.
  all_loaded.fired = true
  local list = all_loaded.callbacks
  for i = 1, #list do
    local ok, err = pcall(list[i])
    if not ok then
      rom.log.error("on_all_mods_loaded #" .. i .. ": " .. tostring(err))
    end
  end
  all_loaded.callbacks = {}
end

-- Accepted but inert registrations: kept so a later version can honour them with no plugin change.

M.gui = { _always_draw = {} }

function M.gui.add_always_draw_imgui(fn)
  local list = M.gui._always_draw
  list[#list + 1] = fn
end

local function ignore() end

M.tethers = { _tethers = {} }

function M.tethers.add(...)
  local list = M.tethers._tethers
  list[#list + 1] = { ... }
end

M.tethers.remove = ignore
M.tethers.remove_all = ignore
M.tethers.clear_all = ignore

M.inputs = {}

function M.inputs.enable_vanilla_debug_keybinds(_) end

-- require for plugin environments: the host state has no package library and exactly one native
-- module, which the plugin chain depends on through the SJSON library.

local LPEG = "lpeg"
local loaded = {}

local function open_native_lpeg()
  local ok, mod, reason = pcall(native.open_lpeg)
  if not ok then
    return nil, mod
  end
  if not mod then
    return nil, reason or "open_lpeg returned nothing"
  end
  return mod
end

local function plugin_require(name)
  if name ~= nil and loaded[name] ~= nil then
    return loaded[name]
  end
  if name == LPEG then
    local mod, reason = open_native_lpeg()
    if not mod then
      error("require('lpeg') failed: " .. tostring(reason), 2)
    end
    loaded[name] = mod
    return mod
  end
  error(
    "require('"
      .. tostring(name)
      .. "'): this port provides no Lua package library; only 'lpeg' is available natively",
    2
  )
end

-- Copied by the loader into the plugin base table only; none of these reaches the host globals.
M._env_extras = {
  io = ctx.iolib,
  os = ctx.oslib,
  require = plugin_require,
}

return M
