-- The two halves of the loader that the entry calls. The last part: every step is taken from the
-- loader table once, as the parts before it built it, and called by reference; a step that no
-- part provides is logged as failed when its turn comes instead of silently skipped.
local ctx = ...

local L = ctx.loader
local S = ctx.state -- what this part changes as the loader runs
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local format = string.format
local scripts = ctx.host.scripts
local PROBE_MARKER = ctx.layout.markers.probe_sjson_stub.name

-- Loader step `name` as built; the seams' wrap_step(name, fn) (tests only) may stand in for it.
-- A missing step is one that logs its failure and yields nothing. Errors raised by a step are
-- not caught here: in the early half they end it, and the entry's stage wrapper logs them.
local wrap_step = ctx.seams and ctx.seams.wrap_step
local function step(name)
  local fn = L[name]
  if wrap_step then
    fn = wrap_step(name, fn)
  end
  if type(fn) == "function" then
    return fn
  end
  return function()
    rom.log.error(format(ctx.lines.step_failed, name, "the loader has no " .. name))
    return nil
  end
end

local apply_enabled_set = step("apply_enabled_set")
local install_pre_script_shims = step("install_pre_script_shims")
local load_all = step("load_all")
local flush_pre_script_shims = step("flush_pre_script_shims")
local report = step("report")

function P.run_early()
  S.probe_sjson = rom.path.exists(rom.path.combine(rom.paths.Ship, PROBE_MARKER)) == true
  if S.probe_sjson then
    rom.log.warning("PROBE MODE: " .. PROBE_MARKER .. " marker present (diagnostic only)")
  end
  apply_enabled_set()
  install_pre_script_shims()
  load_all()
  rom._fire_all_mods_loaded()
  -- The modfile interpreter injects the mod-utility library here, ahead of the host main script.
  rom.log.info(format(ctx.lines.import_firing, format(ctx.lines.pre_import_events, scripts.main)))
  rom._fire_import("pre", scripts.main)
  return true
end

-- Late steps in order: installers after the post-import events (where overrides are
-- registered), the bake after them (the hook registry is complete only then).
local LATE_STEPS = {
  { "selftest", step("selftest") },
  { "report_sjson_fidelity", step("report_sjson_fidelity") },
  { "install_package_overrides", step("install_package_overrides") },
  { "install_biome_package_pull", step("install_biome_package_pull") },
  { "install_voice_bank_probe", step("install_voice_bank_probe") },
  { "prebake_sjson", step("prebake_sjson") },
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
  rom.log.error(format(ctx.lines.step_failed, name, first))
  for line in lines:sub(#first + 2):gmatch("[^\n]+") do
    rom.log.error("  | " .. line)
  end
  return nil
end

function P.run_late()
  protected("flush_pre_script_shims", flush_pre_script_shims)
  local events = format(ctx.lines.post_import_events, scripts.main, scripts.room)
  rom.log.info(format(ctx.lines.import_firing, events))
  protected("post-import " .. scripts.main, rom._fire_import, "post", scripts.main)
  protected("post-import " .. scripts.room, rom._fire_import, "post", scripts.room)
  for _, late in ipairs(LATE_STEPS) do
    protected(late[1], late[2])
  end
  -- Last: the bake changes configuration values, and there is no clean shutdown to save them.
  local config = rom.config
  if type(config) == "table" and type(config.flush) == "function" then
    local ok, err = pcall(config.flush)
    if not ok then
      rom.log.error("mods: config flush failed: " .. tostring(err))
    end
  end
  return protected("report", report) and true or false
end

function P.run()
  P.run_early()
  return P.run_late()
end

return P
