-- The companion's script heap over a long session: 100,000 frames (about 28 minutes at 60 frames
-- a second) with a trait view shown while a shown value (a trait's uses) changes twice a second,
-- so every refresh check finds a change and refreshes the view's values in place. The heap is
-- read after a full collection every 5,000 frames; the figure is the least-squares slope of those
-- readings. Run with `bash scripts/bench.sh build soak`.
local common = require("bench.lua.common")
local companion_bench = require("bench.lua.companion_bench")
local views = require("tests.lua.support.companion_views")

local M = {}

local FRAMES = 100000
local SAMPLE = 5000
local FPS = 60
local CHANGE_EVERY = FPS / 2

local function slope(xs, ys)
  local n, sx, sy, sxx, sxy = #xs, 0, 0, 0, 0
  for i = 1, n do
    sx, sy = sx + xs[i], sy + ys[i]
    sxx, sxy = sxx + xs[i] * xs[i], sxy + xs[i] * ys[i]
  end
  return (n * sxy - sx * sy) / (n * sxx - sx * sx)
end

function M.run()
  local rig = companion_bench.rig_with_view()
  local status = rig.companion.status
  local trait = rig.G.CurrentRun.Hero.Traits[1]
  local generation = status().generation
  local summaries0 = #views.summaries(rig)
  -- The private environment the view's opener ran in, where the HUD helper counts its calls.
  local E = views.env(rig)
  local refreshed0 = E.HUDTextCalls or 0
  local xs, ys = {}, {}
  collectgarbage("collect")
  local base = collectgarbage("count")
  for frame = 1, FRAMES do
    rig.now = frame / FPS
    if frame % CHANGE_EVERY == 0 then
      trait.Uses = trait.Uses % 9 + 1
    end
    views.frame(rig)
    if frame % SAMPLE == 0 then
      collectgarbage("collect")
      xs[#xs + 1], ys[#ys + 1] = frame, collectgarbage("count")
    end
  end
  assert(status().enabled and not status().failed, "the view did not stay up")
  assert(status().generation == generation, "a value change rebuilt the view")
  assert(#views.summaries(rig) == summaries0, "a value change logged a switch")
  -- Each change reached the view: the private HUD's trait text was refreshed.
  local changes = FRAMES / CHANGE_EVERY
  assert((E.HUDTextCalls or 0) - refreshed0 >= math.floor(changes), "the values were not refreshed")
  local per_10k = slope(xs, ys) * 10000
  common.row(
    "soak: script heap slope, 100000 frames, values twice a second",
    string.format("%+.2f kB/10k frames", per_10k),
    "heap at the start",
    string.format("%.0f kB", base),
    nil,
    "flat: within 1 kB per 10k frames",
    common.verdict(math.abs(per_10k) < 1)
  )
  common.row(
    "  heap after the first and the last 5000 frames",
    string.format("%.0f kB", ys[1]),
    "-",
    string.format("%.0f kB", ys[#ys]),
    ys[#ys] / ys[1],
    "-"
  )
end

return M
