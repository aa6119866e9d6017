-- The two halves of the loader that the entry calls. Every step is looked up in the loader table
-- when it runs, so steps published by parts added later are reached the same way, and a step
-- that no part provides is logged as failed instead of silently skipped.
local ctx = ...

local L = ctx.loader
local S = ctx.state -- what this part changes as the loader runs
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local scripts = ctx.host.scripts
local PROBE_MARKER = ctx.layout.markers.probe_sjson_stub.name

-- Runs loader step `name`; a missing step is logged and yields nothing. Errors raised by a step
-- are not caught here: in the early half they end it, and the entry's stage wrapper logs them.
function P._step(name, ...)
  local fn = L[name]
  if type(fn) ~= "function" then
    rom.log.error("mods: step " .. name .. " failed: the loader has no " .. name)
    return nil
  end
  return fn(...)
end

function P.run_early()
  S.probe_sjson = rom.path.exists(rom.path.combine(rom.paths.Ship, PROBE_MARKER)) == true
  if S.probe_sjson then
    rom.log.warning("PROBE MODE: " .. PROBE_MARKER .. " marker present (diagnostic only)")
  end
  L._step("apply_enabled_set")
  L._step("install_pre_script_shims")
  L._step("load_all")
  rom._fire_all_mods_loaded()
  -- The modfile interpreter injects the mod-utility library here, ahead of the host main script.
  rom.log.info("mods: firing the pre-import event of " .. scripts.main)
  rom._fire_import("pre", scripts.main)
  return true
end

-- Late steps in order: installers after the post-import events (where overrides are
-- registered), the bake after them (the hook registry is complete only then).
local LATE_STEPS = {
  "selftest",
  "report_sjson_fidelity",
  "install_package_overrides",
  "install_biome_package_pull",
  "install_voice_bank_probe",
  "prebake_sjson",
}

local function traceback(err)
  return debug.traceback(tostring(err), 2)
end

-- Runs one step of the late half protected: the device has no clean shutdown, so one broken step
-- must not cost the bake or the write-back of changed settings. Returns the step's first result.
local function protected(name, fn, ...)
  local args, n = { ... }, select("#", ...)
  local ok, result = xpcall(function()
    return fn(table.unpack(args, 1, n))
  end, traceback)
  if ok then
    return result
  end
  local lines = tostring(result)
  local first = lines:match("^[^\n]*")
  rom.log.error("mods: step " .. name .. " failed: " .. first)
  for line in lines:sub(#first + 2):gmatch("[^\n]+") do
    rom.log.error("  | " .. line)
  end
  return nil
end

function P.run_late()
  protected("flush_pre_script_shims", L._step, "flush_pre_script_shims")
  rom.log.info("mods: firing the post-import events of " .. scripts.main .. " and " .. scripts.room)
  protected("post-import " .. scripts.main, rom._fire_import, "post", scripts.main)
  protected("post-import " .. scripts.room, rom._fire_import, "post", scripts.room)
  for _, name in ipairs(LATE_STEPS) do
    protected(name, L._step, name)
  end
  -- Last: the bake changes configuration values, and there is no clean shutdown to save them.
  local config = rom.config
  if type(config) == "table" and type(config.flush) == "function" then
    local ok, err = pcall(config.flush)
    if not ok then
      rom.log.error("mods: config flush failed: " .. tostring(err))
    end
  end
  return protected("report", L._step, "report") and true or false
end

function P.run()
  L.run_early()
  return L.run_late()
end

return P
