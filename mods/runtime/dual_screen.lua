-- The dual-screen companion. The chunk yields the installer; the late phase calls it with the
-- native table and the pristine snapshot. The installer builds one companion instance from the
-- parts in dual_screen/ (each returns the members it defines; this entry assembles them) and
-- returns the companion object. Installing makes no host call, no bridge call and no log line.
-- luacheck: read globals _ENV
local modload = ...

-- Parts in load order. A part reaches the members of the others through ctx when it runs, so
-- the order matters only for what a part reads while it loads (the state reads nothing else).
local PARTS = {
  "state",
  "lookup",
  "fence",
  "teardown",
  "copies",
  "guards",
  "resolve",
  "primitives",
  "spawner",
  "threads",
  "env",
  "probe",
  "operations",
  "stats",
  "signature",
  "refresh",
  "backgrounds",
  "tabs",
  "views",
  "switch",
  "held",
  "commit",
  "tick",
  "dispatch",
  "hit",
  "hover",
  "category",
  "input",
  "foreground",
  "hud",
  "wrappers",
}

return function(native, snapshot)
  assert(type(native) == "table", "dual screen: expected the Q2Mods table")
  assert(type(modload) == "table", "dual screen: expected the module loader")
  local profile = modload.data(native, "runtime/host_profile.lua")
  local screen = modload.data(native, "runtime/second_screen.lua")
  -- The modes by name, for the parts that look one up.
  local modes = {}
  for _, mode in ipairs(screen.modes) do
    modes[mode.name] = mode
  end
  local ctx = {
    native = native,
    snapshot = type(snapshot) == "table" and snapshot or nil,
    host = profile.companion,
    screen = screen,
    modes = modes,
    G = _ENV,
  }
  -- The host knows companion code by the chunk names of these parts (second_screen.lua).
  local dir = screen.published.parts_dir
  for _, part in ipairs(PARTS) do
    modload.part(native, dir .. "/" .. part .. ".lua", _ENV, ctx, ctx)
  end
  -- The assembled members come second, for tests and diagnostics; the late phase keeps the
  -- companion object only.
  return ctx.companion, ctx
end
