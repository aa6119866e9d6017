-- Host code run by the companion: the trait screen's opener calls the test's `Probe(screen)`
-- in the private environment the companion opened it in, so a test exercises that environment
-- the way the host's own code does. The code reports through the host's debug print:
-- `Report(name, pcall(...))` as a "host: " line, `DebugPrint({ Value = v })` as a value, and
-- `Mark()` as the count of engine calls made so far.
local companion_rig = require("tests.lua.support.companion_rig")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local M = {}

local OPENER = [[
ProbeBaseOpen = OpenTraitScreen

function OpenTraitScreen(args)
  local screen = ProbeBaseOpen(args)
  Probe(screen)
  return screen
end

function Report(name, ok, err)
  DebugPrint({ Text = name .. " " .. tostring(ok) .. " " .. tostring(err) })
end

function Mark()
  DebugPrint({ Mark = true })
end
]]

-- A views rig (a touch rig when `with_touch`) with the probing opener; install the companion
-- with `M.show`.
function M.new(with_touch)
  local rig = (with_touch and touch or views).install(companion_rig.new())
  rig.script(OPENER)
  local print = rig.G.DebugPrint
  rig.marks = {}
  rig.G.DebugPrint = function(args)
    if args.Mark then
      rig.marks[#rig.marks + 1] = #rig.engine.calls
      return
    end
    if rig.on_print then
      rig.on_print(args)
    end
    return print(args)
  end
  return rig
end

-- Installs the companion with `probe` as the opener's host code (a function body that sees
-- `screen`) and shows the trait view. `edit(functions)` changes the pristine snapshot first;
-- `edit` false installs without one.
function M.show(rig, probe, edit)
  rig.script("function Probe(screen)\n" .. probe .. "\nend")
  local snapshot
  if edit ~= nil then
    snapshot = edit and M.snapshot(rig)
    if edit then
      edit(snapshot)
    end
  end
  local companion = rig.install(snapshot)
  views.settle(rig)
  return companion
end

-- The values the host code printed, in order.
function M.values(rig)
  local out = {}
  for _, record in ipairs(rig.prints) do
    if record.Text == nil then
      out[#out + 1] = record.Value
    end
  end
  return out
end

-- The pristine functions of the host globals, as the late phase takes them.
function M.snapshot(rig)
  local out = {}
  for name, value in pairs(rig.G) do
    if type(value) == "function" then
      out[name] = value
    end
  end
  return out
end

return M
