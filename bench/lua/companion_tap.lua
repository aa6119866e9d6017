-- The input pass's latency: frames from a tap's down, and from its up, to the callback it
-- reaches (the pin of a trait icon on the trait view), with nothing else busy. A frame is the
-- stand-in's: the companion's tick, then one step of every host script thread.
local companion_rig = require("tests.lua.support.companion_rig")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local M = {}

local TAPS = 200
local LIMIT = 12 -- frames to wait for a callback before counting the tap as unanswered
local ICONS = { { 150, 300 }, { 225, 300 } } -- the two trait icons of the touch rig's screen

-- Frames run until `done` holds (at most LIMIT), or nil when it never did.
local function frames_until(rig, done)
  for n = 1, LIMIT do
    views.frame(rig)
    if done() then
      return n
    end
  end
  return nil
end

-- Returns the frames from each tap's down and from its up to its callback (nil: unanswered).
function M.measure()
  local rig = touch.install(companion_rig.new())
  rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
  rig.install()
  views.settle(rig)
  local status = rig.companion.status
  local from_down, from_up = {}, {}
  for i = 1, TAPS do
    assert(status().enabled and not status().busy, "the view is busy before a tap")
    local pins = status().pins
    local function answered()
      return status().pins ~= pins
    end
    local at = ICONS[i % #ICONS + 1]
    local down, up = table.unpack(touch.tap(rig, at[1], at[2]))
    rig.gestures[#rig.gestures + 1] = down
    views.frame(rig) -- the frame whose poll takes the down
    rig.gestures[#rig.gestures + 1] = up
    local n = (not answered()) and frames_until(rig, answered) or 0
    from_up[i] = n
    from_down[i] = n and n + 1
    views.settle(rig)
  end
  return from_down, from_up
end

return M
