-- The device test harness's frame wrapper: what it costs on the frames that are not polls (the
-- 119 of every 120 on which it only counts), against a bare pass-through wrapper (the floor of
-- any wrapper) and against the host's frame function unwrapped, with no marker present. The poll
-- frame itself is reported alongside.
local common = require("bench.lua.common")

local M = {}

local ROUNDS = 15
local BLOCKS = 2000
local PERIOD = 120

-- The stand-in host's frame function, in its shape: a counter and a run check.
local FRAME = [[
HostFrameCount = 0
function OnHostFrame(dt)
  HostFrameCount = HostFrameCount + 1
  if CurrentRun == nil then
    return dt
  end
  return dt
end
]]

local function host(mods, content)
  local native = common.q2.native(mods, content, false)
  local G = common.globals()
  G.Q2Mods = native
  G.CurrentRun = { CurrentRoom = { Name = "Atrium" } }
  G.StartThread = function() end
  assert(load(FRAME, "=frame", "t", G))()
  return native, G
end

-- Times the non-poll calls only: each block is 119 timed calls, then the poll call untimed.
local function non_poll(frame)
  local clock, total = common.clock, 0
  for _ = 1, BLOCKS do
    local t0 = clock()
    for _ = 1, PERIOD - 1 do
      frame(0.016)
    end
    total = total + (clock() - t0)
    frame(0.016)
  end
  return total / (BLOCKS * (PERIOD - 1))
end

local function poll_only(frame)
  local clock, total = common.clock, 0
  for _ = 1, BLOCKS do
    for _ = 1, PERIOD - 1 do
      frame(0.016)
    end
    local t0 = clock()
    frame(0.016)
    total = total + (clock() - t0)
  end
  return total / BLOCKS
end

function M.run(opts)
  local mods, content = opts.work .. "/harness-mods", opts.work .. "/harness-content"
  common.mods_root(opts.repo, mods, false)
  common.sh("mkdir", "-p", content)

  local _, plain = host(mods, content)
  -- The floor of any wrapper: a closure that calls the original frame function.
  local _, bare = host(mods, content)
  local original = bare.OnHostFrame
  bare.OnHostFrame = function(...)
    return original(...)
  end
  local native, wrapped = host(mods, content)
  local function compile(rel)
    return assert(load(assert(native.readfile(mods .. "/" .. rel)), "@" .. rel, "t", wrapped))
  end
  local harness = compile("runtime/mapsweep.lua")(native, compile("runtime/modload.lua")())
  assert(harness.install(), "harness did not install")

  -- Interleaved rounds, each figure its own per-call median (interleave would time the whole
  -- case, poll frames included).
  local cases = {
    plain = function()
      return non_poll(plain.OnHostFrame)
    end,
    wrapped = function()
      return non_poll(wrapped.OnHostFrame)
    end,
    bare = function()
      return non_poll(bare.OnHostFrame)
    end,
    ["plain poll"] = function()
      return poll_only(plain.OnHostFrame)
    end,
    ["wrapped poll"] = function()
      return poll_only(wrapped.OnHostFrame)
    end,
  }
  local order = { "plain", "bare", "wrapped", "plain poll", "wrapped poll" }
  local samples = {}
  for _ = 1, ROUNDS do
    for _, name in ipairs(order) do
      collectgarbage("collect")
      samples[name] = samples[name] or {}
      table.insert(samples[name], cases[name]())
    end
  end
  local times = {}
  for name, list in pairs(samples) do
    times[name] = common.median(list)
  end
  local function ns(seconds)
    return string.format("%.1f ns", seconds * 1e9)
  end
  common.row(
    "harness frame wrapper, non-poll frame, no marker",
    ns(times.wrapped),
    "frame function unwrapped",
    ns(times.plain),
    times.wrapped / times.plain,
    "-",
    "info"
  )
  local r = times.wrapped / times.bare
  common.row(
    "harness frame wrapper, non-poll frame, no marker",
    ns(times.wrapped),
    "bare pass-through wrapper",
    ns(times.bare),
    r,
    "<= 1.2x",
    common.verdict(r <= 1.2)
  )
  common.row(
    "harness frame wrapper, poll frame, no marker",
    ns(times["wrapped poll"]),
    "frame function unwrapped",
    ns(times["plain poll"]),
    times["wrapped poll"] / times["plain poll"],
    "-",
    "info"
  )
end

return M
