-- Launches of the content-mirroring passes over a persistent in-memory disk. Each launch is a
-- new script state: a fresh fake native table over the previous launch's files, the previous
-- launch's redirect lines armed the way the native layer arms them at process start, the plugin
-- API, the loader's set part with an enabled-set file, and the mirror part itself.
local bake_rig = require("tests.lua.support.bake_rig")
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local part_context = require("tests.lua.support.part_context")
local rom_rig = require("tests.lua.support.rom_rig")

local M = {}

-- The launches share the bake's disk layout.
M.CONTENT, M.DATA, M.CACHE = bake_rig.CONTENT, bake_rig.DATA, bake_rig.CACHE
M.AUDIO = M.CONTENT .. "/Game/Audio.sjson"
M.AUDIO_CACHE = M.CACHE .. "/Game__Audio.sjson"

-- Optional pinned rows, listed here in the order the fake listing sorts them.
M.COSMETICS = "Dunmore-Cosmetics"
M.SOUNDTRACK = "Larkin-Soundtrack"
M.PREQUEL = "Orrin-Yorvath"
-- Not pinned: never enabled.
M.STRAY = "Quill-Stray"

-- A file of a plugin's data directory.
function M.data(guid, rel)
  return M.DATA .. "/" .. guid .. "/" .. rel
end

function M.game(rel)
  return M.CONTENT .. "/Game/" .. rel
end

-- The disk: path -> text, shared by the launches over it.
M.world = fake_native.world

-- opts:
--   enabled      GUIDs written to the enabled-set file (default: none)
--   content      content root given to the native table and the plugin API (default /content)
--   no_listdir   the native table has no listdir
--   redirects    content path -> target, live before the passes run
--   arm          path of a redirect list to arm as at process start (default: none)
-- Returns run = { fake, native, L, claimed, list, from }.
function M.launch(world, opts)
  opts = opts or {}
  local files = world.files
  files["/mods/enabled-mods.txt"] = table.concat(opts.enabled or {}, "\n") .. "\n"
  local fake = fake_native.new({ files = files, content = opts.content, heap = false })
  world.files = fake.files
  fake_native.arm(fake.redirects, opts.arm and fake.files[opts.arm])
  for k, v in pairs(opts.redirects or {}) do
    fake.redirects[k] = v
  end
  local native = fake.native
  if opts.no_listdir then
    native.listdir = nil
  end
  local G = sandbox.globals()
  G.Q2Mods = native
  local rom = rom_rig.rom(fake, G)
  local L = {}
  local ctx = part_context.new(native, G, { rom = rom, loader = L })
  local modload = ctx.modload
  modload.part(native, "runtime/loader/sets.lua", G, ctx, L)
  L.apply_enabled_set()
  modload.part(native, "runtime/loader/mirror.lua", G, ctx, L)
  return {
    fake = fake,
    native = native,
    L = L,
    claimed = {},
    list = {},
    from = #fake.lines + 1,
  }
end

-- Lines logged since the build.
function M.lines(run)
  return run.fake.log_since(run.from)
end

-- Runs the three passes as the bake does and writes the list as the bake does.
function M.all_passes(run)
  local L = run.L
  local counts = {
    L.mirror_sjson_data(run.claimed, run.list),
    L.mirror_mod_content(run.claimed, run.list),
    L.mirror_vo_actors(run.claimed, run.list),
  }
  run.native.writefile(M.CACHE .. "/redirects.txt", table.concat(run.list, "\n") .. "\n", false)
  return counts
end

return M
