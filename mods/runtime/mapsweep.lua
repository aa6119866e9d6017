-- The device test harness: called with the native table and the module loader, builds the
-- harness from its parts and returns its module table, whose one operation is install().
-- Installed on every launch, it stays idle until a developer creates one of its marker files in
-- the mods root. The entry loads this chunk with the host's globals as its environment, so _ENV
-- is the host's global table; nothing here defines a global.
-- Native members used: log.
-- luacheck: read globals _ENV
local native, modload = ...

if type(native) ~= "table" or native.log == nil then
  error("mapsweep: expected the Q2Mods table", 2)
end
if type(modload) ~= "table" then
  error("mapsweep: expected the module loader", 2)
end

-- Parts in this order; each returns the members it defines and receives those of the parts
-- before it. The poll comes last: it starts the routines of all the others.
local PARTS = {
  "base",
  "sweep",
  "prequel_run",
  "prequel_checks",
  "duo",
  "text",
  "card_screen",
  "poll",
}
local G = _ENV
local host = modload.data(native, "runtime/host_profile.lua")

local ctx = {
  native = native,
  G = G,
  host = host.harness,
  packages = host.packages,
  prequel = modload.data(native, "runtime/prequel_profile.lua"),
  plugins = modload.data(native, "runtime/plugin_profile.lua"),
  pinned = modload.data(native, "runtime/pinned_set.lua"),
  names = {},
  layout = modload.data(native, "runtime/layout.lua"),
  lines = modload.data(native, "runtime/log_lines.lua"),
}

-- The harness's names, and its files in the mods root from the layout: marker names by key, and
-- the progress file. A copy: the data file's table is shared by the whole state.
for key, value in pairs(modload.data(native, "runtime/mapsweep/names.lua")) do
  ctx.names[key] = value
end
ctx.names.markers = {}
for key, marker in pairs(ctx.layout.harness_markers) do
  ctx.names.markers[key] = marker.name
end
ctx.names.progress_file = ctx.layout.harness_progress_file

local H = modload.parts(native, "runtime/mapsweep", PARTS, G, ctx, {})

local markers = ctx.names.markers
local FRAME = ctx.host.globals.frame
local installed = false

-- The parts' members are exposed for tests and diagnostics; install is the one operation.
local M = { _parts = H }

function M.install()
  -- Before the frame function is even looked at: the text probe needs no run and no frame.
  if H.exists(H.path(markers.text)) then
    H.run_text_probe()
  end
  local frame = G[FRAME]
  if type(frame) ~= "function" then
    H.log(
      "global "
        .. FRAME
        .. "() is "
        .. type(frame)
        .. " -- harness not installed (this is the OFF state, not an error)"
    )
    return false
  end
  if installed then
    return true
  end
  local wrapper = H.wrap_frame(frame)
  G[FRAME] = wrapper -- luacheck: ignore 122 (the host globals are ours to wrap)
  if G[FRAME] ~= wrapper then
    H.log("global " .. FRAME .. "() did not keep the wrapper -- harness not installed")
    return false
  end
  installed = true
  H.log(
    "harness installed, idle; arm with a file at "
      .. H.path(markers.sweep)
      .. " or "
      .. H.path(markers.run)
  )
  return true
end

return M
