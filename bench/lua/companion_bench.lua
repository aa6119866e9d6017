-- The companion's frame cost and switch cost, on the test rig's fake engine and bridge with a
-- small host UI. Idle tick: a trait view shown, nothing changed and no refresh due, against the
-- stand-in host's frame function alone and against a tick with the companion switched off. The
-- signature check (a tick whose twice-a-second check is due, nothing changed) against the switch
-- it saves. Trait-view switch: the tables it copies and its time, against eagerly deep-copying the
-- same static tables (screen templates and trait data) that its lazy proxies stand in for.
local common = require("bench.lua.common")
local data = require("tests.lua.support.companion_data")
local fake_host = require("tests.lua.support.fake_host")
local companion_rig = require("tests.lua.support.companion_rig")
local views = require("tests.lua.support.companion_views")
local tap = require("bench.lua.companion_tap")

local M = {}

local ROUNDS = 15
local TICKS = 20000
local SWITCHES = 40
local TRAITS = 600 -- entries of the static trait table; the hero holds 12 of them

local function big_trait_table()
  local traits = {}
  for i = 1, TRAITS do
    traits["Trait" .. i] = {
      Icon = "Icon" .. i,
      Rarity = { Common = { Multiplier = 1 }, Rare = { Multiplier = 1.5 } },
      Text = { Title = "Title" .. i, Lines = { "a", "b", "c" } },
    }
  end
  return traits
end

-- A rig with a trait view shown, whose bridge answers plainly.
function M.rig_with_view()
  local rig = views.install(companion_rig.new())
  rig.G.TraitData = big_trait_table()
  local traits = {}
  for i = 1, 12 do
    traits[i] = views.trait("Trait" .. (i * 7))
  end
  rig.G.CurrentRun.Hero.Traits = traits
  rig.install()
  views.settle(rig)
  views.plain_answers(rig)
  return rig
end

local function ticks(fn)
  for _ = 1, TICKS do
    fn(0.016)
  end
end

-- A rig like rig_with_view whose companion has been switched off and has closed its view.
local function rig_switched_off()
  local rig = M.rig_with_view()
  rig.native.dualscreen_enabled = function()
    return false
  end
  rig.companion.tick()
  local status = rig.companion.status()
  assert(not status.enabled and status.owned == 0, "the switched-off view stayed")
  return rig
end

local function idle_tick()
  local rig = M.rig_with_view()
  -- The stand-in host's own frame function (Main.lua), with a run going and a timeline driving.
  local G = fake_host.screens(fake_host.new()).G
  G.CurrentRun, G.HostTimelineDriven = {}, true
  local tick = rig.companion.tick
  local bare = G.OnHostFrame
  local wrapped = function(dt)
    tick()
    return bare(dt)
  end
  local off_tick = rig_switched_off().companion.tick
  local off = function(dt)
    off_tick()
    return bare(dt)
  end
  -- The floor of a shown view's tick: the eight bridge calls its steps require besides the
  -- switch (canvas, proof mode, groups, ready, content epoch, layout, poll, content ready), each
  -- looked up and called on the same fake bridge in a bare loop.
  local native = rig.native
  local layout = data.screen.layout
  local function floor()
    native.dualscreen_canvas(layout.width, layout.height, layout.width, layout.height)
    native.dualscreen_probe_ready()
    native.dualscreen_groups()
    native.dualscreen_ready()
    native.dualscreen_content_epoch()
    native.dualscreen_layout()
    native.dualscreen_poll()
    native.dualscreen_content_ready()
  end
  local status = rig.companion.status
  assert(status().enabled and not status().busy, "no view shown")
  local generation = status().generation
  local times = common.interleave(ROUNDS, {
    {
      "tick",
      function()
        ticks(tick)
      end,
    },
    {
      "floor",
      function()
        ticks(floor)
      end,
    },
    {
      "bare",
      function()
        ticks(bare)
      end,
    },
    {
      "wrapped",
      function()
        ticks(wrapped)
      end,
    },
    {
      "off",
      function()
        ticks(off)
      end,
    },
  })
  assert(status().generation == generation and status().enabled, "the idle view was rebuilt")
  return times.bare / TICKS,
    times.wrapped / TICKS,
    times.off / TICKS,
    times.tick / TICKS,
    times.floor / TICKS
end

-- Ticks whose refresh check is due every time (world time moves on half a second per tick) while
-- nothing the signature covers changes: each one renews the state, signs the view and refreshes
-- values in place. Returns seconds per such tick, less an idle tick measured alongside.
local function signature_checks()
  local rig = M.rig_with_view()
  local tick, status = rig.companion.tick, rig.companion.status
  local generation = status().generation
  local n = TICKS / 20
  local times = common.interleave(ROUNDS, {
    {
      "due",
      function()
        for _ = 1, n do
          rig.now = rig.now + 0.5
          tick()
        end
      end,
    },
    {
      "idle",
      function()
        for _ = 1, n do
          tick()
        end
      end,
    },
  })
  assert(
    status().generation == generation and not status().busy,
    "a signature check scheduled a switch"
  )
  return (times.due - times.idle) / n, times.due / n
end

-- The mean of the tables copied ("total") and of the static entries reached through lazy
-- proxies ("static") over the summary lines from index `from` on. The companion logs a bounded
-- number of them, so the mean is over the whole pairs of switches (one to each mode) it logged.
local function copies_per_summary(rig, from)
  local lines = views.summaries(rig)
  local copies, lazy, n = 0, 0, 0
  for i = from, from + math.floor((#lines - from + 1) / 2) * 2 - 1 do
    local total, static = lines[i]:match(" copies=snapshot:%d+,total:(%d+),static:(%d+) ")
    copies, lazy, n = copies + tonumber(total), lazy + tonumber(static), n + 1
  end
  assert(n > 0, "no switch summary logged")
  return copies / n, lazy / n
end

-- Alternates traits and arcana; returns tables copied per switch and seconds per switch.
local function switches()
  local rig = M.rig_with_view()
  local status = rig.companion.status
  local generation, from = status().generation, #views.summaries(rig) + 1
  local clock = common.clock
  local modes = { "arcana", "traits" }
  local t0 = clock()
  for i = 1, SWITCHES do
    rig.companion.select(modes[i % 2 + 1])
    views.settle(rig)
  end
  local seconds = (clock() - t0) / SWITCHES
  assert(status().generation == generation + SWITCHES, "a switch did not commit")
  local copies, lazy = copies_per_summary(rig, from)
  return copies, lazy, seconds, rig
end

-- A deep copy the way the companion makes its private ones (shared tables and cycles keep
-- their shape, metatables are not copied), counting the tables it creates.
local function deep_copy(value, memo, count)
  if type(value) ~= "table" then
    return value
  end
  local done = memo[value]
  if done ~= nil then
    return done
  end
  local out = {}
  memo[value] = out
  count[1] = count[1] + 1
  for k, v in next, value do
    out[deep_copy(k, memo, count)] = deep_copy(v, memo, count)
  end
  return out
end

local function eager(rig)
  local G = rig.G
  local count = { 0 }
  local clock = common.clock
  local t0 = clock()
  for _ = 1, SWITCHES do
    deep_copy(G.ScreenData, {}, count)
    deep_copy(G.TraitData, {}, count)
  end
  return count[1] / SWITCHES, (clock() - t0) / SWITCHES
end

-- The worst tap of the batch; an unanswered tap counts as missed.
local function tap_rows()
  local from_down, from_up = tap.measure()
  local function worst(list)
    local max, unanswered = 0, 0
    for i = 1, #list do
      if list[i] == nil then
        unanswered = unanswered + 1
      elseif list[i] > max then
        max = list[i]
      end
    end
    return max, unanswered
  end
  local down = worst(from_down)
  local up, unanswered = worst(from_up)
  local taps = #from_up
  common.row(
    "tap: frames from its down to its callback (worst of " .. taps .. ")",
    tostring(down),
    "-",
    "-",
    nil,
    "-",
    "info"
  )
  common.row(
    "tap: frames from its up to its callback (worst of " .. taps .. ")",
    tostring(up),
    "unanswered taps",
    tostring(unanswered),
    nil,
    "<= 2, none unanswered",
    common.verdict(up <= 2 and unanswered == 0)
  )
end

function M.run()
  local bare, wrapped, off, alone, floor = idle_tick()
  local function ns(seconds)
    return string.format("%.1f ns", seconds * 1e9)
  end
  common.row(
    "companion idle tick + frame function",
    ns(wrapped),
    "frame function alone",
    ns(bare),
    wrapped / bare,
    "-",
    "info"
  )
  common.row("  idle tick alone", ns(wrapped - bare), "-", "-", nil, "-", "info")
  local idle_ratio = wrapped / off
  common.row(
    "companion idle tick + frame function",
    ns(wrapped),
    "switched off + frame function",
    ns(off),
    idle_ratio,
    "<= 1.5x",
    common.verdict(idle_ratio <= 1.5)
  )
  local floor_ratio = alone / floor
  common.row(
    "companion idle tick alone",
    ns(alone),
    "its eight bridge calls in a bare loop",
    ns(floor),
    floor_ratio,
    "<= 2x",
    common.verdict(floor_ratio <= 2)
  )
  local copies, lazy, seconds, rig = switches()
  local check, due = signature_checks()
  local check_ratio = check / seconds
  common.row(
    "signature check: state renewed, view signed, values refreshed",
    string.format("%.1f us", check * 1e6),
    "the trait-view switch it saves",
    common.ms(seconds),
    check_ratio,
    "<= 0.1x",
    common.verdict(check_ratio <= 0.1)
  )
  common.row("  tick with the check due", string.format("%.1f us", due * 1e6), "-", "-", nil, "-")
  local eager_copies, eager_seconds = eager(rig)
  local copy_ratio = copies / eager_copies
  common.row(
    "trait-view switch: tables copied (" .. lazy .. " static entries)",
    string.format("%.0f", copies),
    "eager copy of the static tables",
    string.format("%.0f", eager_copies),
    copy_ratio,
    "<= 0.2x",
    common.verdict(copy_ratio <= 0.2)
  )
  common.row(
    "trait-view switch: time",
    common.ms(seconds),
    "eager copy of the static tables",
    common.ms(eager_seconds),
    seconds / eager_seconds,
    "-",
    "info"
  )
  tap_rows()
end

return M
