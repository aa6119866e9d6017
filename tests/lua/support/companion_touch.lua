-- Touch input for the companion rig: host callbacks that the input pass reaches (hover
-- callbacks, category displays that may raise or wait, a resource hover that retires a "new"
-- badge), category buttons on the trait screen, and gesture helpers. `M.install(rig)` runs
-- after companion_views.install and before `rig.install`. Host callbacks report through
-- DebugPrint, which the views turn into "host: " log lines.
local data = require("tests.lua.support.companion_data")
local sandbox = require("tests.lua.support.sandbox")
local views = require("tests.lua.support.companion_views")

local M = {}

local UI = [[
TraitScreenBaseOpen = OpenTraitScreen

function OpenTraitScreen(args)
  local screen = TraitScreenBaseOpen(args)
  for _, button in pairs(screen.TraitComponents) do
    button.OnMouseOverFunctionName = "TraitMouseOver"
    button.OnMouseOffFunctionName = "TraitMouseOff"
  end
  for i = 1, #screen.ItemCategories do
    local tab = CreateScreenComponent({ Name = "CategoryTab", Group = "Menu", X = 200 * i, Y = 120 })
    tab.CategoryIndex = i
    screen.Components["Category" .. i] = tab
  end
  return screen
end

function TraitMouseOver(button)
  DebugPrint({ Text = "over " .. button.TraitData.Name .. " " .. tostring(button.HighlightAnimScale) })
  if HoverWait then
    Wait(HoverWait, "Hover")
  end
end

function TraitMouseOff(button)
  DebugPrint({ Text = "off " .. button.TraitData.Name })
end

function CategoryShown(screen, index)
  if CategoryFault == "raise" then
    error("category display failed")
  end
  if CategoryWait then
    Wait(CategoryWait, "CategoryWait")
  end
  screen.ActiveCategoryIndex = index
  DebugPrint({ Text = "category " .. index })
end

function TraitScreenShowCategory(screen, index, args)
  CategoryShown(screen, index)
end

function InventoryShowCategory(screen, index, args)
  local badge = screen.Components["NewIcon" .. screen.ItemCategories[index].Name]
  if badge then
    DestroyObject({ Id = badge.Id })
  end
  CategoryShown(screen, index)
end

function OnInventoryResourceHover(button)
  if button.NewIcon then
    DestroyObject({ Id = button.NewIcon.Id })
  end
  DebugPrint({ Text = "hover " .. button.ResourceData.Name })
end
]]

function M.install(rig)
  views.install(rig)
  rig.script(UI)
  return rig
end

-- Host lines written since log index `from`, without their prefix.
function M.host_lines(rig, from)
  local out = {}
  for i = from or 1, #rig.lines do
    local text = rig.lines[i]:match("^host: (.*)$")
    if text then
      out[#out + 1] = text
    end
  end
  return out
end

-- A gesture record of the generation on screen; `fields` overrides.
function M.record(rig, kind, x, y, fields)
  local generation = rig.companion.status().generation
  local record =
    { kind = kind, x = x, y = y, pointer_id = 0, zone = "menu", generation = generation }
  return sandbox.copy(record, fields)
end

-- Queues records for the next polls, then runs frames until nothing is busy.
function M.send(rig, records)
  for _, record in ipairs(records) do
    rig.gestures[#rig.gestures + 1] = record
  end
  views.settle(rig)
end

function M.tap(rig, x, y, fields)
  return { M.record(rig, "down", x, y, fields), M.record(rig, "up", x, y, fields) }
end

-- Tab `index` (1 to 4) of the tab bar, at its centre.
function M.tab(rig, index)
  local x, y = data.tab_centre(index)
  return M.tap(rig, x, y, { zone = "chrome" })
end

-- Bridge calls of `fn` since index `from`.
function M.bridge(rig, fn, from)
  local out = {}
  for i = from or 1, #rig.bridge_calls do
    if rig.bridge_calls[i].fn == fn then
      out[#out + 1] = rig.bridge_calls[i].args
    end
  end
  return out
end

return M
