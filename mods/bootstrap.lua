-- The runtime's entry. The native layer runs it twice per host script state: early, before any
-- host script, and (only as a fallback) again from the frame loop. This file alone decides the
-- order in which the runtime's modules come up; every step is a stage of its own.
-- The chunk's environment is the host's global table, on the device and under the tests alike.
-- Native members used: dir, log, phase, readfile.
local G = _ENV -- luacheck: ignore 113
-- The native table is a host global, so every plugin can reach it and change it (a plugin's
-- `Q2Mods.readfile = nil` breaks every later stage): plugins are the player's own choice of code,
-- and the guards catch accidents, not malice (docs/reliability.md, "What a plugin can reach").
-- The entry only reads it: what the two runs share lives in the runtime's registry
-- (runtime/boot/registry.lua).
local native = G.Q2Mods

local function log(line)
  native.log(line)
end

local modload_text = assert(native.readfile(native.dir .. "/runtime/modload.lua"))
local modload = assert(load(modload_text, "@runtime/modload.lua", "t", G))()
local REGISTRY_KEY = modload.data(native, "runtime/layout.lua").runtime_registry
local runtime = modload.run(native, "runtime/boot/registry.lua", G, G, native, REGISTRY_KEY)

-- Fallback driver: the late phase normally runs from the post-import hook.
if native.phase ~= "early" then
  if type(runtime.run_late) ~= "function" then
    log("late phase with no early phase behind it -- skipping")
    return
  end
  if not runtime.late_done then
    log("late phase driven from the frame loop (the post-import hook did not fire)")
  end
  runtime.run_late()
  return
end

local ctx = modload.context(native, G, { log = log, runtime = runtime })
-- The stage runner's members (stage, handler, log_failure) join the context of the entry's parts.
modload.part(native, "runtime/boot/stage.lua", G, ctx, ctx)
local stage = ctx.stage

-- First of all: a hook table made strong by an early debug.gethook would keep every hooked
-- coroutine alive.
stage("weak hook table", modload.run(native, "runtime/boot/hook_table.lua", G, G))

log(
  ("bootstrap alive: early phase, inside the host's script initialisation (mods root %s, %s)"):format(
    native.dir,
    _VERSION
  )
)
log(
  ("guest lua libs: io=%s os=%s require=%s debug.upvaluejoin=%s loadfile=%s"):format(
    type(G.io),
    type(G.os),
    type(G.require),
    type(type(G.debug) == "table" and G.debug.upvaluejoin or nil),
    type(G.loadfile)
  )
)

stage("rom shim", function()
  local rom = modload.run(native, "runtime/rom.lua", G, native, modload)
  runtime.rom = rom
  log("rom shim ready (game=" .. (rawequal(rom.game, G) and "_G" or "?") .. ")")
end)

if runtime.rom then
  stage("plugin chain (early)", function()
    runtime.loader = modload.run(native, "runtime/loader.lua", G, runtime.rom, native, modload)
    runtime.loader.run_early()
  end)
end

local INIT, FRAME = ctx.host.globals.map_state_init, ctx.host.globals.frame
log(
  ("early gate: %s=%s %s=%s (both nil: the entry runs ahead of every host script)"):format(
    INIT,
    type(G[INIT]),
    FRAME,
    type(G[FRAME])
  )
)

runtime.run_late = modload.run(native, "runtime/boot/late_phase.lua", G, ctx).run_late
modload.run(native, "runtime/boot/post_import_hook.lua", G, ctx).arm()
Q2ModsLatePending = true
