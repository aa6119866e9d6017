-- Builds a loader table from selected parts only, over the small plugin-API stand-in, in
-- host-like globals, so the late-half installers can be driven without the whole loader.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local part_context = require("tests.lua.support.part_context")
local support = require("tests.lua.support.loader_fake_rom")

local M = {}

-- The parts every late-half part expects before it (pinned set, plugin profile).
M.BASE_PARTS = { "sets", "env" }

-- opts: parts (list of loader part names), files (path -> text), setup(G, host) before the build.
-- Returns { fake, native, G, rom, L, host, prequel }.
function M.build(opts)
  opts = opts or {}
  local G = sandbox.globals()
  local fake = fake_native.new({ files = opts.files })
  G.Q2Mods = fake.native
  local rom = support.new(fake.native, G)
  rom.data._package_override_names = {}
  local L = {}
  local ctx = part_context.new(fake.native, G, { rom = rom, loader = L })
  local modload = ctx.modload
  if opts.setup then
    opts.setup(G, ctx.host, ctx.prequel)
  end
  for _, list in ipairs({ M.BASE_PARTS, opts.parts or {} }) do
    for _, part in ipairs(list) do
      modload.part(fake.native, "runtime/loader/" .. part .. ".lua", G, ctx, L)
    end
  end
  return {
    fake = fake,
    native = fake.native,
    G = G,
    rom = rom,
    L = L,
    host = ctx.host,
    prequel = ctx.prequel,
  }
end

-- A deep copy, so a recorded call shows the argument as it was when the call was made.
function M.snapshot(value)
  if type(value) ~= "table" then
    return value
  end
  local out = {}
  for k, v in pairs(value) do
    out[k] = M.snapshot(v)
  end
  return out
end

return M
