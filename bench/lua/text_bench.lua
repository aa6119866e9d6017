-- Text-record repair over a file of vanilla records: repair against the scan alone, the scan
-- against the bare pattern loop, and the repair's heap high-water mark against the file size.
local common = require("bench.lua.common")
local gen = require("bench.lua.text_gen")
local q2 = common.q2

local M = {}

local SEED = 20240611
local BYTES = 100 * 1024 * 1024

-- The fastest plain loop over the same characters: one find with a class per position.
local function bare_loop(text)
  local find = string.find
  local n = 0
  local p = find(text, '["{}%[%]]', 1)
  while p do
    n = n + 1
    p = find(text, '["{}%[%]]', p + 1)
  end
  return n
end

-- The text-data part alone, in host-like globals, over a native table that logs into a list.
local function text_part(repo)
  local G = common.globals()
  local lines = {}
  local native = {
    dir = "/nonexistent",
    log = function(line)
      lines[#lines + 1] = line
    end,
    readfile = function(path)
      return nil, path .. ": No such file or directory"
    end,
  }
  local L = {}
  local text = common.read(repo .. "/mods/runtime/loader/text_fix.lua")
  local function data(rel)
    return assert(load(common.read(repo .. "/mods/" .. rel), "@" .. rel, "t", {}))()
  end
  local members = assert(load(text, "@runtime/loader/text_fix.lua", "t", G))({
    loader = L,
    native = native,
    prequel = {},
    layout = data("runtime/layout.lua"),
    lines = data("runtime/log_lines.lua"),
  })
  for name, member in pairs(members) do
    L[name] = member
  end
  return L, lines
end

function M.run(opts)
  local L, lines = text_part(opts.repo)
  if type(L.text_fix_file) ~= "function" or type(L.text_scan) ~= "function" then
    common.row("text repair", "n/a", "-", "-", nil, "-", "MISSED")
    return
  end
  local t0 = common.clock()
  local text, records = gen.text_file(SEED, opts.quick and BYTES / 20 or BYTES)
  collectgarbage("collect")
  common.note(
    string.format(
      "text: %d records, %.1f MB generated in %.1f s",
      records,
      #text / 1048576,
      common.clock() - t0
    )
  )

  -- Correctness first: every record found, the file returned as the same string, nothing logged.
  local open, spans = L.text_scan(text)
  assert(open and #spans == 2 * records, "text_scan did not find every generated record")
  spans = nil -- luacheck: ignore 311
  collectgarbage("collect")
  local before = #lines
  q2.reset_peak()
  local out = L.text_fix_file("Game__Text__en__Bench.sjson", text)
  local peak = q2.peak()
  local same = q2.same_string(out, text)
  out = nil -- luacheck: ignore 311
  assert(
    #lines == before,
    "the repair logged on a file of vanilla records: " .. tostring(lines[#lines])
  )

  local t = common.interleave(opts.rounds or 5, {
    {
      "bare",
      function()
        bare_loop(text)
      end,
    },
    {
      "scan",
      function()
        L.text_scan(text)
      end,
    },
    {
      "fix",
      function()
        L.text_fix_file("Game__Text__en__Bench.sjson", text)
      end,
    },
  })
  local size = string.format("%.0f MB, %d records", #text / 1048576, records)
  local r1 = t.fix / t.scan
  common.row(
    "text_fix_file (" .. size .. ")",
    common.ms(t.fix),
    "text_scan",
    common.ms(t.scan),
    r1,
    "<= 1.5x",
    common.verdict(r1 <= 1.5)
  )
  local r2 = t.scan / t.bare
  common.row(
    "text_scan (" .. size .. ")",
    common.ms(t.scan),
    "bare find loop",
    common.ms(t.bare),
    r2,
    "<= 1.5x",
    common.verdict(r2 <= 1.5)
  )
  local r3 = peak / #text
  common.row(
    "repair peak Lua heap" .. (same and " (same string back)" or " (A COPY came back)"),
    string.format("%.1f MB", peak / 1048576),
    "file size",
    string.format("%.1f MB", #text / 1048576),
    r3,
    "<= 1.5x, same string",
    common.verdict(r3 <= 1.5 and same)
  )
end

return M
