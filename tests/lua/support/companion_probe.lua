-- Host code run by the companion: the trait screen's opener calls the test's `Probe(screen)`
-- in the private environment the companion opened it in, so a test exercises that environment
-- the way the host's own code does. The code reports through the host's debug print:
-- `Report(name, pcall(...))` as a "host: " line, `DebugPrint({ Value = v })` as a value, and
-- `Mark()` as the count of engine calls made so far.
local companion_rig = require("tests.lua.support.companion_rig")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local M = {}

-- Host code that makes the host's opener `name` call `Probe(screen)` on the screen it built.
local function probing(name)
  return ([[
ProbeBase%s = %s

function %s(args)
  local screen = ProbeBase%s(args)
  Probe(screen)
  return screen
end
]]):format(name, name, name, name)
end

local HELPERS = [[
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
  rig.script(probing("OpenTraitScreen"))
  rig.script(HELPERS)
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
    snapshot = edit and rig.snapshot()
    if edit then
      edit(snapshot)
    end
  end
  local companion = rig.install(snapshot)
  views.settle(rig)
  return companion
end

-- Makes the host's opener `name` (besides the trait screen's) run the probe too.
function M.probe_opener(rig, name)
  rig.script(probing(name))
end

-- The engine calls made between the host code's marks `i` and `i + 1`.
function M.marked(rig, i)
  local out = {}
  for k = rig.marks[i] + 1, rig.marks[i + 1] do
    out[#out + 1] = rig.engine.calls[k]
  end
  return out
end

-- The argument records of the calls of `fn` between marks `i` and `i + 1`.
function M.between(rig, fn, i)
  local out = {}
  for _, call in ipairs(M.marked(rig, i)) do
    if call.fn == fn then
      out[#out + 1] = call.args
    end
  end
  return out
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

return M
