-- A small stand-in for the plugin API table, with the members the loader uses, recording what
-- the loader does with it; and a builder for a loader over it in host-like globals.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local stub_paths = require("tests.lua.support.stub_paths")

local M = {}

M.TEXT_FIX = "/mods/runtime/loader/text_fix.lua"
-- A text part that defines nothing.
M.NO_TEXT_FIX = "return {}\n"

-- Returns rom and a record: rec.events lists "all_mods_loaded", "pre:<script>", "post:<script>"
-- and "config.flush" in the order they happened.
function M.new(native, G)
  local rec = { events = {} }
  local function event(name)
    rec.events[#rec.events + 1] = name
  end
  local listeners = { pre = {}, post = {} }
  local all_loaded = {}
  local rom = stub_paths.rom(native, native.dir .. "/plugins_data", native.content)
  rom.game = G
  rom.mods = {}
  local more = {
    on_import = {
      pre = function(fn)
        listeners.pre[#listeners.pre + 1] = fn
      end,
      post = function(fn)
        listeners.post[#listeners.post + 1] = fn
      end,
    },
    _env_extras = {
      io = { kind = "iolib" },
      os = { kind = "oslib" },
      require = function(name)
        error("require('" .. tostring(name) .. "'): not in this fake", 2)
      end,
    },
    config = {
      flush = function()
        event("config.flush")
      end,
    },
    data = { _sjson_read = {} },
  }
  for key, value in pairs(more) do
    rom[key] = value
  end
  function rom.mods.on_all_mods_loaded(fn)
    all_loaded[#all_loaded + 1] = fn
  end
  function rom._fire_all_mods_loaded()
    event("all_mods_loaded")
    for _, fn in ipairs(all_loaded) do
      pcall(fn)
    end
  end
  function rom._fire_import(which, name)
    local kind = which == "pre" and "pre" or "post"
    event(kind .. ":" .. name)
    for _, fn in ipairs(listeners[kind]) do
      pcall(fn, name)
    end
  end
  return rom, rec
end

-- The pinned rows as data, read straight from the repository.
function M.pinned()
  local text = assert(fake_native.read_repo("mods/runtime/pinned_set.lua"))
  return assert(load(text, "=pinned_set", "t", {}))()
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

-- opts: files (path -> text), enabled (text of enabled-mods.txt, nil for none), setup(G) before
-- the build, real_text_fix (load the text-data part from the tree instead of an empty stand-in),
-- seams (the loader's test seams).
-- Returns { fake, native, G, rom, rec, L }.
function M.build(opts)
  opts = opts or {}
  local files = {}
  for k, v in pairs(opts.files or {}) do
    files[k] = v
  end
  if opts.enabled ~= nil then
    files["/mods/enabled-mods.txt"] = opts.enabled
  end
  if not opts.real_text_fix then
    files[M.TEXT_FIX] = M.NO_TEXT_FIX
  end
  local G = sandbox.globals()
  local fake = fake_native.new({ files = files })
  G.Q2Mods = fake.native
  if opts.setup then
    opts.setup(G)
  end
  local rom, rec = M.new(fake.native, G)
  local L = sandbox.load_mods_file("runtime/loader.lua", G)(
    rom,
    fake.native,
    sandbox.modload(G),
    opts.seams
  )
  return { fake = fake, native = fake.native, G = G, rom = rom, rec = rec, L = L }
end

return M
