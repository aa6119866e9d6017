-- Import-event library: script-import and map-load events for plugins. Listeners can ask for one
-- host script by file name or for every script; map-load listeners run on every map load through
-- the host's any-load registrar, which this library registers with while it loads.
--
-- Exports: on_pre_import, on_post_import, on_any_load, imported, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

-- The host's any-load registrar: takes a function, or a table holding one at [1].
local ANY_LOAD = "OnAnyLoad"

local type, tostring, error, pcall, ipairs = type, tostring, error, pcall, ipairs
local format = string.format

local pre, post, loads = {}, {}, {}

-- Script file name -> true once its post-import event has run.
imported = {}

local function add(list, script, fn, what)
  if type(fn) ~= "function" then
    error(what .. ": expected a function, got " .. type(fn), 3)
  end
  list[#list + 1] = { script = script, fn = fn }
end

-- on_pre_import(fn) or on_pre_import(script, fn): fn(script) before the host script runs.
function on_pre_import(script, fn)
  if fn == nil then
    script, fn = nil, script
  end
  add(pre, script, fn, "on_pre_import")
end

-- on_post_import(fn) or on_post_import(script, fn): fn(script) once the host script has run.
-- A listener for a script that has been imported already runs at once.
function on_post_import(script, fn)
  if fn == nil then
    script, fn = nil, script
  end
  add(post, script, fn, "on_post_import")
  if script ~= nil and imported[script] then
    fn(script)
  end
end

-- fn(room) on every map load, after the host's own map setup.
function on_any_load(fn)
  add(loads, nil, fn, "on_any_load")
end

local function fire(list, kind, script)
  for i, listener in ipairs(list) do
    if listener.script == nil or listener.script == script then
      local ok, err = pcall(listener.fn, script)
      if not ok then
        rom.log.error(
          format("import events: %s listener #%d for %s failed: %s", kind, i, script, tostring(err))
        )
      end
    end
  end
end

rom.on_import.pre(function(script)
  fire(pre, "pre", script)
end)

rom.on_import.post(function(script)
  imported[script] = true
  fire(post, "post", script)
end)

local function any_load(room)
  for i, listener in ipairs(loads) do
    local ok, err = pcall(listener.fn, room)
    if not ok then
      rom.log.error(format("import events: map-load listener #%d failed: %s", i, tostring(err)))
    end
  end
end

-- Registered now, while the plugins load: in the early phase the host has not defined its
-- registrar yet, and the loader's placeholder queues this until the host's own one exists.
local registrar = rom.game[ANY_LOAD]
if type(registrar) ~= "function" then
  error("import events: the host has no " .. ANY_LOAD)
end
registrar({ any_load })

-- The desktop loader drew an overlay each frame; accepted and kept for later ports.
rom.gui.add_always_draw_imgui(function() end)
