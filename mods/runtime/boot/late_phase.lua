-- The late-phase function: the pristine snapshot, the loader's late half, the companion, the
-- install-panel watcher, the lifecycle hooks, the spin watchdog and the test harness, each in a
-- stage of its own, then the handshake with the native layer.
-- Native members used (all optional): late_done.
local ctx = ...
local native, G, log, stage, modload = ctx.native, ctx.G, ctx.log, ctx.stage, ctx.modload
local runtime = ctx.runtime
local format = string.format
local ELIGIBILITY = ctx.host.globals.eligibility
local next, pcall, tostring, type = next, pcall, tostring, type

local M = {}

-- The host's own functions by name, before any plugin wraps them; raw, so a metatable on the
-- globals cannot hide or add entries.
local function pristine_snapshot()
  local snapshot, count = {}, 0
  for name, value in next, G do
    if type(value) == "function" then
      snapshot[name] = value
      count = count + 1
    end
  end
  return snapshot, count
end

-- The two flags flip together and only here; late_done tells the native frame loop to keep
-- away from the script state from now on.
local function finish()
  G.Q2ModsLateDone = true
  G.Q2ModsLatePending = nil
  if type(native.late_done) == "function" then
    pcall(native.late_done)
  end
end

-- Loads runtime/<name>.lua and runs it with the given arguments; raises when it cannot load.
local function run_part(relpath, ...)
  return modload.run(native, relpath, G, ...)
end

-- The companion's entry points the host may call, on the native table under the names the
-- second screen's data file publishes. Each forwards to the companion object, so the host never
-- depends on where the runtime keeps that object.
local function publish(companion)
  local published = modload.data(native, "runtime/second_screen.lua").published
  native[published.select_entry] = function(mode)
    return companion.select(mode)
  end
  native[published.status_entry] = function()
    return companion.status()
  end
end

function M.run_late()
  if runtime.late_done then
    return
  end
  runtime.late_done = true

  local pristine, count = pristine_snapshot()
  log(
    ("dual screen pristine helpers: %d, eligibility=%s"):format(count, type(pristine[ELIGIBILITY]))
  )

  if not runtime.loader then
    log("late phase with no loader from the early phase -- skipping")
    finish()
    return
  end

  stage("plugin chain (late)", function()
    local injected = runtime.loader.run_late()
    log(format(ctx.lines.late_gate, tostring(injected and true or false)))
  end)

  local companion
  stage("install dual screen companion", function()
    local make = run_part("runtime/dual_screen.lua", modload)
    companion = make(native, pristine)
    runtime.companion = companion
    publish(companion)
  end)

  local panel_tick
  stage("install panel watcher", function()
    panel_tick = runtime.loader.install_panel_watcher()
  end)

  stage("lifecycle hooks", function()
    run_part("runtime/boot/lifecycle_hooks.lua", ctx).install(panel_tick, companion)
  end)

  stage("spin watchdog", function()
    run_part("runtime/boot/spin_watchdog.lua", ctx)()
  end)

  stage("map sweep harness", function()
    local chunk, reason = modload.compile(native, "runtime/mapsweep.lua", G)
    if not chunk then
      -- A test-only module that cannot be loaded (missing, broken, precompiled) is left out; the
      -- reason follows for a harness that is there.
      log("mapsweep: runtime/mapsweep absent -- skipped")
      if not tostring(reason):find("^cannot read ") then
        log("mapsweep:   " .. tostring(reason))
      end
      return
    end
    chunk(native, modload).install()
  end)

  finish()
  log("bootstrap complete (late)")
end

return M
