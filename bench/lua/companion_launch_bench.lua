-- A whole launch of the stand-in host with the companion on against the same launch with it
-- off, over one 100,000-frame timeline (about 28 minutes of play): a save loaded, a trait's uses
-- changing every 10 seconds, a tab tapped every 1,000 frames and a map load every 5,000. The
-- launches run the desktop tool `q2mods launch` over the example plugins; only the timeline's
-- first line differs. A second row writes what the display shows (--companion DIR): a PNG and a
-- JSON per new picture, and the bridge and engine call traces.
local common = require("bench.lua.common")
local data = require("tests.lua.support.companion_data")

local M = {}

local FRAMES = 100000
-- Taps at the tabs' centres, in whole pixels of a display the size of the layout space.
local TABS = {}
for i = 1, #data.screen.modes do
  local x, y = data.tab_centre(i)
  TABS[i] = ("%d %d"):format(math.floor(x), math.floor(y))
end
local MAPS = { "Atrium", "Corridor", "Crossroads", "Vault" }

local function timeline(toggle)
  local events = {
    { 0, "companion " .. toggle },
    { 5, "load save First" },
    { 10, "trait add SwiftStrike uses 5" },
  }
  for f = 600, FRAMES - 1, 600 do
    events[#events + 1] = { f, ("trait uses SwiftStrike %d"):format(math.floor(f / 600) % 5 + 1) }
  end
  local n = 0
  for f = 700, FRAMES - 1, 1000 do
    n = n + 1
    events[#events + 1] = { f, "tap " .. TABS[(n - 1) % #TABS + 1] }
  end
  n = 0
  for f = 4950, FRAMES - 1, 5000 do
    n = n + 1
    events[#events + 1] = { f, "map load " .. MAPS[(n - 1) % #MAPS + 1] }
  end
  table.sort(events, function(a, b)
    return a[1] < b[1]
  end)
  local lines = {}
  for i, e in ipairs(events) do
    lines[i] = e[1] .. " " .. e[2]
  end
  lines[#lines + 1] = FRAMES .. " end"
  return table.concat(lines, "\n") .. "\n"
end

-- The example plugins enabled, and the player's companion toggle.
local function stage(opts, mods)
  local staged = common.mods_root(opts.repo, mods, true)
  local lines = {}
  for _, guid in ipairs(staged) do
    if not guid:match("^Hostile%-") then
      lines[#lines + 1] = guid
    end
  end
  lines[#lines + 1] = "Tallisk-DualScreen"
  common.write(mods .. "/enabled-mods.txt", table.concat(lines, "\n") .. "\n")
end

local function count_pictures(dir)
  local p = io.popen("ls -1 '" .. dir .. "' 2>/dev/null")
  local n = 0
  for name in p:lines() do
    if name:match("^%d+%.png$") then
      n = n + 1
    end
  end
  p:close()
  return n
end

function M.run(opts)
  local root = opts.work .. "/companion-launch"
  local mods = root .. "/mods"
  stage(opts, mods)
  local scripts = {}
  for _, toggle in ipairs({ "on", "off" }) do
    scripts[toggle] = root .. "/" .. toggle .. ".txt"
    common.write(scripts[toggle], timeline(toggle))
  end
  local tool = opts.build .. "/cli/q2mods"
  local content = opts.repo .. "/examples/content"
  local out = root .. "/pictures"
  local function launch(toggle, dir)
    local args = { tool, "launch", mods, "--content", content, "--script", scripts[toggle] }
    args[#args + 1] = "--frames"
    args[#args + 1] = tostring(FRAMES)
    if dir then
      common.sh("rm", "-rf", dir)
      args[#args + 1] = "--companion"
      args[#args + 1] = dir
    end
    args[#args + 1] = "--log"
    args[#args + 1] = root .. "/" .. toggle .. ".log"
    local quoted = {}
    for i, a in ipairs(args) do
      quoted[i] = "'" .. a .. "'"
    end
    assert(os.execute(table.concat(quoted, " ") .. " >/dev/null"), "launch failed: " .. toggle)
  end
  local t = common.interleave(opts.rounds or 3, {
    {
      "off",
      function()
        launch("off")
      end,
    },
    {
      "on",
      function()
        launch("on")
      end,
    },
    {
      "written",
      function()
        launch("on", out)
      end,
    },
  })
  local ratio = t.on / t.off
  common.row(
    "companion launch: 100000 frames, companion on",
    common.ms(t.on),
    "the same launch, companion off",
    common.ms(t.off),
    ratio,
    "<= 3x",
    common.verdict(ratio <= 3)
  )
  common.row(
    "  on, per frame above off",
    ("%.1f us"):format((t.on - t.off) / FRAMES * 1e6),
    "-",
    "-",
    nil,
    "-"
  )
  common.row(
    ("  on, writing its %d pictures and call traces"):format(count_pictures(out)),
    common.ms(t.written),
    "the same launch, companion off",
    common.ms(t.off),
    t.written / t.off,
    "-"
  )
end

return M
