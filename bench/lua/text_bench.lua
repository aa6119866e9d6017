-- Text-record repair over a file of vanilla records: the clean repair against the scan alone and
-- against one plain find per record boundary, its heap high-water mark against the file size;
-- then over files with damaged records, and under a device-sized script pool.
local common = require("bench.lua.common")
local gen = require("bench.lua.text_gen")
local q2 = common.q2

local M = {}

local SEED = 20240611
local BYTES = 100 * 1024 * 1024

-- The floor of a scan: one plain find per record boundary. Every generated record ends in "}"
-- and a line break, which stands nowhere else in the file but at its very end.
local function boundary_loop(text)
  local find = string.find
  local n = 0
  local p = find(text, "}\n", 1, true)
  while p do
    n = n + 1
    p = find(text, "}\n", p + 2, true)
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
      lines.n = lines.n + 1
      lines.last = line
    end,
    readfile = function(path)
      return nil, path .. ": No such file or directory"
    end,
  }
  lines.n = 0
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
  local before = lines.n
  q2.reset_peak()
  local out = L.text_fix_file("Game__Text__en__Bench.sjson", text)
  local peak = q2.peak()
  local same = q2.same_string(out, text)
  out = nil -- luacheck: ignore 311
  assert(
    lines.n == before,
    "the repair logged on a file of vanilla records: " .. tostring(lines.last)
  )
  assert(boundary_loop(text) == records + 1, "the boundary loop did not meet every record")

  local t = common.interleave(opts.rounds or 5, {
    {
      "floor",
      function()
        boundary_loop(text)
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
  local r2 = t.fix / t.floor
  common.row(
    "clean scan: text_fix_file (" .. size .. ")",
    common.ms(t.fix),
    "one plain find per record boundary",
    common.ms(t.floor),
    r2,
    "<= 3x",
    common.verdict(r2 <= 3)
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
  text = nil -- luacheck: ignore 311
  collectgarbage("collect")
  for _, every in ipairs({ 100, 10 }) do
    M.damaged(L, lines, opts, every)
  end
  M.pool(L, opts)
end

-- The extra heap of one call: its high-water mark above the heap it started from.
local function extra_heap(fn, ...)
  collectgarbage("collect")
  local base = q2.heap()
  q2.reset_peak()
  local out = fn(...)
  return q2.peak() - base, out
end

-- A file with one record in `every` damaged (half of them rebuilt, half dropped): its repair
-- against the clean scan of the same records undamaged, and the repair's extra heap.
function M.damaged(L, lines, opts, every)
  local bytes = opts.quick and BYTES / 20 or BYTES
  local clean = gen.text_file(SEED, bytes)
  local text, records = gen.text_file(SEED, bytes, every)
  local name = "Game__Text__en__Bench.sjson"
  -- Correctness first: the pieces (strings and spans of the input) join to the string repair,
  -- which drops the right records and needs no second repair.
  local before = lines.n
  local parts = L.text_fix_parts(name, text)
  assert(type(parts) == "table", "the damaged file came back unrepaired")
  local pieces = {}
  local i = 1
  while parts[i] do
    if type(parts[i]) == "string" then
      pieces[#pieces + 1], i = parts[i], i + 1
    else
      pieces[#pieces + 1], i = text:sub(parts[i], parts[i + 1]), i + 2
    end
  end
  local joined = table.concat(pieces)
  parts, pieces = nil, nil -- luacheck: ignore 311
  assert(joined == L.text_fix_file(name, text), "the pieces differ from the repaired text")
  local dropped = math.ceil(math.floor(records / every) / 2)
  assert(lines.n - before == 2 * (dropped + 1), "unexpected log lines: " .. tostring(lines.last))
  assert(L.text_fix_file(name, joined) == joined, "the repaired file needs another repair")
  joined = nil -- luacheck: ignore 311

  local heap_parts = extra_heap(L.text_fix_parts, name, text)
  local heap_file = extra_heap(L.text_fix_file, name, text)
  local t = common.interleave(opts.rounds or 5, {
    {
      "scan",
      function()
        L.text_fix_file(name, clean)
      end,
    },
    {
      "fix",
      function()
        L.text_fix_parts(name, text)
      end,
    },
  })
  local label = string.format("1 in %d damaged, %.0f MB", every, #text / 1048576)
  local r = t.fix / t.scan
  common.row(
    "damaged repair time (" .. label .. ")",
    common.ms(t.fix),
    "clean scan of the same records",
    common.ms(t.scan),
    r,
    "<= 1.5x",
    common.verdict(r <= 1.5)
  )
  local mb = string.format("%.1f MB", #text / 1048576)
  r = heap_parts / #text
  common.row(
    "damaged repair peak extra heap, pieces (" .. label .. ")",
    string.format("%.1f MB", heap_parts / 1048576),
    "file size",
    mb,
    r,
    "<= 1.5x",
    common.verdict(r <= 1.5)
  )
  common.row(
    "  joined into one string (text_fix_file)",
    string.format("%.1f MB", heap_file / 1048576),
    "file size",
    mb,
    heap_file / #text,
    "-",
    "info"
  )
end

-- The bake's path under the device's 256 MiB script pool: a 100 MB file with one record in 100
-- damaged, repaired in pieces and written by the native table's piece writer.
function M.pool(L, opts)
  local POOL = 256 * 1048576
  local text = gen.text_file(SEED, opts.quick and BYTES / 20 or BYTES, 100)
  collectgarbage("collect")
  local native = q2.native(opts.work)
  local file = opts.work .. "/pool-repaired.sjson"
  local held = q2.heap()
  q2.set_limit(POOL)
  q2.reset_peak()
  local ok, parts = pcall(L.text_fix_parts, "Game__Text__en__Bench.sjson", text)
  local wrote, why = false, "not repaired"
  if ok and type(parts) == "table" then
    wrote, why = native.writefile_parts(file, parts, text)
  end
  local peak = q2.peak()
  parts = nil -- luacheck: ignore 311
  q2.set_limit(nil)
  text = nil -- luacheck: ignore 311
  collectgarbage("collect")
  local back = wrote and native.readfile(file)
  local whole = back and L.text_fix_file("check", back) == back
  back = nil -- luacheck: ignore 311
  native.remove(file)
  common.row(
    "damaged 100 MB (1 in 100) repaired and written in a 256 MiB pool",
    (whole and "yes" or ("NO: " .. tostring(why)))
      .. string.format(", peak %.0f MiB", peak / 1048576),
    "pool (file held: " .. string.format("%.0f MiB", held / 1048576) .. ")",
    "256 MiB",
    nil,
    "repaired, whole",
    common.verdict(whole)
  )
end

return M
