-- The real loader over the real plugin API and a fake native table, in host-like globals: whole,
-- or built by runtime/loader.lua with only the parts a test names; with the pinned rows as data
-- and entry scripts for them.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local rom_rig = require("tests.lua.support.rom_rig")

local M = {}

M.TEXT_FIX = "/mods/runtime/loader/text_fix.lua"
-- A text part that defines nothing.
M.NO_TEXT_FIX = "return {}\n"

-- The parts every later loader part expects before it (pinned set, plugin profile).
M.BASE_PARTS = { "sets", "env" }

-- The pinned rows as data, read straight from the repository.
function M.pinned()
  return fake_native.repo_data("mods/runtime/pinned_set.lua")
end

function M.guid(kind)
  for _, row in ipairs(M.pinned().rows) do
    if row.kind == kind then
      return row.guid
    end
  end
  error("no pinned row of kind " .. kind)
end

function M.entry(guid)
  return "/mods/plugins/" .. guid .. "/main.lua"
end

-- Entry scripts for every base row: each marks itself loaded in its own environment.
function M.base_files(files, overrides)
  files = files or {}
  overrides = overrides or {}
  for _, row in ipairs(M.pinned().rows) do
    if not row.optional then
      files[M.entry(row.guid)] = overrides[row.kind] or "loaded_ok = true\n"
    end
  end
  return files
end

-- The loader chunk over a fresh state: opts.files (path -> text), opts.enabled (text of
-- enabled-mods.txt, nil for none), opts.setup(G, host, prequel) before the build. Returns the
-- world and the chunk's module loader for `names` (every part when nil).
local function new_world(opts, names)
  local files = sandbox.copy(opts.files or {})
  if opts.enabled ~= nil then
    files["/mods/enabled-mods.txt"] = opts.enabled
  end
  local fake, G = fake_native.state({ files = files, heap = false })
  local w = { fake = fake, native = fake.native, G = G, rom = rom_rig.rom(fake, G) }
  -- The plugin API's own lines are its tests' business: a loader test sees the loader's.
  fake.forget_lines()
  local modload, context = rom_rig.modload(G, names)
  w.host = modload.data(fake.native, "runtime/host_profile.lua")
  w.prequel = modload.data(fake.native, "runtime/prequel_profile.lua")
  if opts.setup then
    opts.setup(G, w.host, w.prequel)
  end
  return w, modload, context
end

local function run_loader(w, modload, seams)
  return sandbox.load_mods_file("runtime/loader.lua", w.G)(w.rom, w.native, modload, seams)
end

-- The whole loader. opts: files, enabled, setup (as above), real_text_fix (load the text-data
-- part from the tree instead of an empty one), seams (the loader's test seams).
-- Returns { fake, native, G, rom, rec, L }, rec recording what the loader does with rom.
function M.build(opts)
  opts = opts or {}
  local files = sandbox.copy(opts.files or {})
  if not opts.real_text_fix then
    files[M.TEXT_FIX] = M.NO_TEXT_FIX
  end
  local w, modload = new_world({ files = files, enabled = opts.enabled, setup = opts.setup })
  w.rec = rom_rig.record(w.rom)
  w.L = run_loader(w, modload, opts.seams)
  return w
end

-- A loader of BASE_PARTS and opts.parts only, in the loader's own order. opts: parts, files,
-- setup (as above). Returns { fake, native, G, rom, L, host, prequel, ctx }.
function M.parts(opts)
  opts = opts or {}
  local names = { table.unpack(M.BASE_PARTS) }
  for _, part in ipairs(opts.parts or {}) do
    names[#names + 1] = part
  end
  local w, modload, context = new_world(opts, names)
  w.L = run_loader(w, modload)
  w.ctx = context()
  return w
end

-- The text-repair part over the base parts: returns the loader table, the fake native table and
-- the context. opts: files.
function M.text(opts)
  local w = M.parts({ files = opts and opts.files, parts = { "text_fix" } })
  return w.L, w.fake, w.ctx
end

-- A deep copy, so a recorded call shows the argument as it was when the call was made.
function M.snapshot(value)
  if type(value) ~= "table" then
    return value
  end
  local out = sandbox.copy(value)
  for k, v in pairs(out) do
    out[k] = M.snapshot(v)
  end
  return out
end

return M
