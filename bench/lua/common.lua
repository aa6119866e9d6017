-- Shared by the Lua benchmarks: a deterministic generator, timing by medians of interleaved
-- rounds, host-like globals and the rows of the result table.
local q2 = require("q2bench")

local M = {}

M.clock = q2.clock

-- xorshift32 on plain integers (doubles): the same sequence on every machine, unlike math.random.
function M.rng(seed)
  local s = seed % 4294967296
  if s == 0 then
    s = 2463534242
  end
  local bxor, lshift, rshift = bit32.bxor, bit32.lshift, bit32.rshift
  local r = {}
  function r.next()
    s = bxor(s, lshift(s, 13))
    s = bxor(s, rshift(s, 17))
    s = bxor(s, lshift(s, 5))
    return s
  end
  -- An integer in [lo, hi].
  function r.int(lo, hi)
    return lo + r.next() % (hi - lo + 1)
  end
  function r.pick(list)
    return list[1 + r.next() % #list]
  end
  return r
end

function M.median(list)
  local t = {}
  for i, v in ipairs(list) do
    t[i] = v
  end
  table.sort(t)
  local n = #t
  if n % 2 == 1 then
    return t[(n + 1) / 2]
  end
  return (t[n / 2] + t[n / 2 + 1]) / 2
end

-- Runs every case once per round, in turn, so that a noisy spell of the machine hits all of
-- them alike; returns name -> median seconds. A case is { name, fn, setup }, where setup (not
-- timed) returns the argument that fn receives.
function M.interleave(rounds, cases)
  local times = {}
  for _, c in ipairs(cases) do
    times[c[1]] = {}
  end
  for _ = 1, rounds do
    for _, c in ipairs(cases) do
      local arg = c[3] and c[3]() or nil
      collectgarbage("collect")
      local t0 = M.clock()
      c[2](arg)
      local t1 = M.clock()
      local list = times[c[1]]
      list[#list + 1] = t1 - t0
    end
  end
  local out = {}
  for name, list in pairs(times) do
    out[name] = M.median(list)
  end
  return out
end

function M.ms(seconds)
  return string.format("%.2f ms", seconds * 1000)
end

-- One row of the table: figure, its value, the baseline, its value, ratio, target, verdict.
-- Verdict is "met", "MISSED" or "info".
function M.row(figure, value, baseline, base_value, ratio, target, verdict)
  io.write(
    table.concat({
      "ROW",
      figure,
      value,
      baseline,
      base_value,
      ratio and string.format("%.2fx", ratio) or "-",
      target or "-",
      verdict or "info",
    }, "|"),
    "\n"
  )
  io.flush()
end

function M.verdict(ok)
  return ok and "met" or "MISSED"
end

function M.note(text)
  io.stderr:write("bench: ", text, "\n")
end

-- A host-like global table (the device's script state: no io, os, package, require, loadfile).
function M.globals()
  return require("tests.lua.support.sandbox").globals()
end

function M.read(path)
  local f = assert(io.open(path, "rb"))
  local data = f:read("*a")
  f:close()
  return data
end

function M.write(path, data)
  local f = assert(io.open(path, "wb"))
  f:write(data)
  f:close()
end

local function quote(s)
  return "'" .. s:gsub("'", "'\\''") .. "'"
end

function M.sh(...)
  local parts = {}
  for i = 1, select("#", ...) do
    parts[i] = quote((select(i, ...)))
  end
  local ok = os.execute(table.concat(parts, " "))
  assert(ok, "command failed: " .. table.concat(parts, " "))
end

-- A mods root under `dir`: the repository's runtime linked in, empty data directories, and the
-- example plugins (each directory named by its GUID) copied when `plugins` is true. `runtime`
-- replaces the repository's runtime directory, to measure a proposed change side by side.
function M.mods_root(repo, dir, plugins, runtime)
  M.sh("rm", "-rf", dir)
  M.sh("mkdir", "-p", dir .. "/plugins", dir .. "/plugins_data", dir .. "/config")
  M.sh("ln", "-s", runtime or (repo .. "/mods/runtime"), dir .. "/runtime")
  M.sh("cp", repo .. "/mods/bootstrap.lua", dir .. "/bootstrap.lua")
  local staged = {}
  if plugins then
    local p = io.popen("ls -1 " .. quote(repo .. "/examples/plugins") .. " 2>/dev/null")
    for name in p:lines() do
      local src = repo .. "/examples/plugins/" .. name
      if os.execute("test -f " .. quote(src .. "/main.lua")) then
        M.sh("cp", "-R", src, dir .. "/plugins/" .. name)
        staged[#staged + 1] = name
      end
    end
    p:close()
  end
  return staged
end

-- A fresh script state over real files: the native table (a fresh redirect table, armed from the
-- persisted list as at process start when `arm`), host-like globals, `rom` and the loader, built
-- the way the entry builds them.
function M.script_state(mods, content, arm)
  local native = q2.native(mods, content, arm)
  local G = M.globals()
  G.Q2Mods = native
  local text = assert(native.readfile(mods .. "/runtime/modload.lua"))
  local modload = assert(load(text, "@runtime/modload.lua", "t", G))()
  local rom = modload.run(native, "runtime/rom.lua", G, native, modload)
  local loader = modload.run(native, "runtime/loader.lua", G, rom, native, modload)
  return { native = native, G = G, rom = rom, loader = loader, modload = modload }
end

M.q2 = q2

return M
