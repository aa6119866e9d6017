-- Builds a plugin-API context from selected parts only, so one part can be tested without the
-- rest. The whole table is built by runtime/rom.lua; this mirrors its context.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local part_context = require("tests.lua.support.part_context")

local M = {}

-- The parts whose members go into ctx rather than into rom, as runtime/rom.lua assembles them.
local HELPERS = { files = true }

-- Returns ctx (with ctx.rom) after the path helpers and runtime/rom/<part>.lua for each name in
-- `parts`, in order, inside host-like globals `G` (a fresh one when nil).
function M.build(fake, parts, G)
  G = G or sandbox.globals()
  local native = fake.native
  local ctx = part_context.new(native, G, { rom = {} })
  local modload = ctx.modload
  modload.part(native, "runtime/rom/base_paths.lua", G, ctx, ctx)
  for _, part in ipairs(parts) do
    modload.part(native, "runtime/rom/" .. part .. ".lua", G, ctx, HELPERS[part] and ctx or ctx.rom)
  end
  return ctx
end

-- For the parts above the logging and file parts (toml, config, data, audio): ctx after the path
-- helpers, log_paths, files and then `parts`, over a fresh fake native table made with `opts`
-- (as for fake_native.new). Returns ctx, fake.
function M.api(parts, opts)
  local fake, G = M.fake(opts)
  local all = { "log_paths", "files" }
  for _, part in ipairs(parts) do
    all[#all + 1] = part
  end
  return M.build(fake, all, G), fake
end

-- A fresh fake native table and the globals it is installed in.
function M.fake(opts)
  local G = sandbox.globals()
  local fake = fake_native.new(opts)
  G.Q2Mods = fake.native
  return fake, G
end

return M
