-- Drives the companion over the busted rigs' fake host in a state whose allocator has a fixed
-- pool (companion_memory_test.cpp). `phase` "full": while a mode switch waits inside the host's
-- screen opener, the game's own data fills the pool but for `reserve_links` small tables; "fresh":
-- a new launch under the same pool without that data. Returns what the C++ side checks: the log,
-- the frames the game ran, the tick's raises, the host threads' errors and the companion's status
-- at the end. The driver watches the companion through its status, read outside the pool.
local repo, phase, pool, reserve_links = ...
package.path = repo .. "/?.lua;" .. package.path
local companion_rig = require("tests.lua.support.companion_rig")
local views = require("tests.lua.support.companion_views")

local FRAMES = 60
local NO_ARGS = { n = 0 }

-- The game's own frame: a little work and garbage every frame, like any frame function.
local GAME = [[
GameFrames = 0
function OnGameFrame()
  local scratch = {}
  for i = 1, 16 do
    scratch[i] = { i }
  end
  GameFrames = GameFrames + #scratch / 16
end
]]

local rig = views.install(companion_rig.new())
rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
rig.script(GAME)
rig.install()
views.settle(rig)

-- The companion's status, read with its allocations kept out of the pool.
local status = rig.companion.status
local function watch()
  return pool.outside(status)
end
assert(watch().enabled and watch().mode == "traits", "the first view did not show")

-- The native side's answers live outside the script pool on the device: from here on they are
-- plain answers, where the rig's own record every call in the pool.
views.plain_answers(rig)

-- Counts and last messages only: recording a failure must not need the pool.
local result = {
  raised = 0, -- raises out of `tick` in the frame that disabled the companion
  raised_other = 0, -- raises out of `tick` in any other frame
  thread_errors = 0,
  game_errors = 0,
  game_errors_after = 0, -- game frame failures once the companion was disabled
  last_error = "",
}
-- The game's data: big pieces first (each small enough that building it never needs the last
-- of the pool), then small links until nothing more fits. No full collection first: it would
-- also free the interpreter's spare call records, which the next deeper call then needs.
local ballast, links = {}, nil
local function fill()
  local free = pool.limit() - pool.used()
  while free > 64 * 1024 do
    ballast[#ballast + 1] = string.rep("g", math.floor(free / 4))
    free = pool.limit() - pool.used()
  end
  local function link()
    links = { links }
  end
  while pcall(link) do
  end
  -- What the game's frame needs besides the garbage it recycles.
  for _ = 1, reserve_links do
    links = links[1]
  end
end

-- Whether the companion is disabled. Only its tick and its threads change that, so it is read
-- after each: never just before the tick, whose own calls must find the interpreter's call
-- records as the game's frame left them.
local disabled = watch().failed

local function frame()
  rig.now = rig.now + 1 / 60
  local failed = disabled
  local ok, err = pcall(rig.companion.tick)
  if not ok then
    result.last_error = err
    if watch().failed ~= failed then
      result.raised = result.raised + 1
    else
      result.raised_other = result.raised_other + 1
    end
  end
  -- The host's scheduler, resuming each script thread once without allocating in the pool.
  for _, t in ipairs(rig.threads) do
    if coroutine.status(t.co) == "suspended" then
      local resumed, e = coroutine.resume(t.co, table.unpack(t.args, 1, t.args.n))
      t.args = NO_ARGS
      if not resumed then
        result.thread_errors, result.last_error = result.thread_errors + 1, e
      end
    end
  end
  disabled = watch().failed
  local game_ok, game_err = pcall(rig.G.OnGameFrame)
  if not game_ok then
    result.game_errors, result.last_error = result.game_errors + 1, game_err
    if disabled then
      result.game_errors_after = result.game_errors_after + 1
    end
  end
end

local frames0 = rig.G.GameFrames
rig.companion.select("arcana")
-- The switch waits inside the host's screen opener; the game's data grows meanwhile.
frame()
assert(watch().busy, "the switch did not start")
if phase == "full" then
  fill()
end
for _ = 2, FRAMES do
  frame()
end
result.ballast = #ballast
ballast, links = nil, nil
collectgarbage("collect")
result.game_frames = rig.G.GameFrames - frames0
result.lines = table.concat(rig.lines, "\n")
local final = status()
result.failed = final.failed
result.running = final.enabled
result.mode = final.mode
result.owned = final.owned
result.last_error = tostring(result.last_error)
return result
