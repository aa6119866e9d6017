-- The dual-screen companion. The chunk yields the installer; the late phase calls it with the
-- native table and the pristine snapshot. The installer builds one companion instance from the
-- parts in the four folders of dual_screen/ (folders.lua): each folder's parts are assembled into
-- one table, and the folder hands on only the surface it exports, to the folders that use it;
-- the installer returns the companion object alone. Installing makes no host call, no bridge
-- call and no log line.
-- luacheck: read globals _ENV
local modload = ...

-- A part of a folder reaches the other members of its folder through ctx when it runs, and the
-- surfaces of the folders it uses as ctx.<folder>; so the order within a folder matters only for
-- what a part reads while it loads.
local function assemble(native, dir, folder, base, surfaces)
  local ctx = {}
  for key, value in pairs(base) do
    ctx[key] = value
  end
  for _, name in ipairs(folder.uses) do
    ctx[name] = assert(surfaces[name], "dual screen: folder " .. name .. " is not assembled yet")
  end
  modload.parts(native, dir .. "/" .. folder.name, folder.parts, _ENV, ctx, ctx)
  local surface = {}
  for _, name in ipairs(folder.exports) do
    surface[name] = ctx[name]
    if surface[name] == nil then
      error("dual screen: folder " .. folder.name .. " exports no " .. name, 2)
    end
  end
  return surface
end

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
  local base = {
    native = native,
    snapshot = type(snapshot) == "table" and snapshot or nil,
    host = profile.companion,
    screen = screen,
    modes = modes,
    G = _ENV,
    callable = modload.shared(native, "runtime/callable.lua", _ENV),
  }
  -- The host knows companion code by the chunk names of these parts (second_screen.lua).
  local dir = screen.published.parts_dir
  local surfaces = {}
  for _, folder in ipairs(modload.data(native, dir .. "/folders.lua")) do
    surfaces[folder.name] = assemble(native, dir, folder, base, surfaces)
  end
  return surfaces.life.companion
end
