-- A small host UI for the companion rig: screen templates, a trait screen and an inventory
-- screen whose openers spawn through the host's screen-object helper, pins, details and HUD
-- helpers, written as host script functions (top-level globals whose only upvalue is _ENV), the
-- stand-in host's own component-from-data helper (HostScreens.lua), and the bridge functions a
-- full view needs. `M.install(rig)` runs before `rig.install`.
-- Each opener reports its screen through the host's debug print, where a test can see it.
local fake_host = require("tests.lua.support.fake_host")
local lists = require("tests.lua.support.lists")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

local UI = [[
ScreenData = {
  HUD = { GroupOrder = { { Name = "HUD_Main" }, { Name = "HUD_Overlay" } } },
  TraitScreen = {
    ItemCategories = {
      { Name = "Traits", DisplayFunctionName = "TraitScreenShowTraits" },
      { Name = "Shrine", DisplayFunctionName = "TraitScreenShowShrine",
        GameStateRequirements = { Flag = "ShrineOpen" } },
      { Name = "Arcana", DisplayFunctionName = "TraitScreenShowArcana" },
    },
  },
  InventoryScreen = {
    NoResourceAlpha = 0.4,
    ItemCategories = {
      { Name = "Seeds", Resources = { "Seed", "Bulb" } },
      { Name = "Market", OpenFunctionName = "OpenMarketScreen" },
      { Name = "Gifts", Resources = { "Nectar" } },
    },
  },
}

TraitData = {
  Swift = { Icon = "SwiftIcon", Rarity = { Common = { Multiplier = 1 } } },
  Sturdy = { Icon = "SturdyIcon", Rarity = { Common = { Multiplier = 1 } } },
}

STOCK_CONTROLS = { "CloseButton", "InfoButton", "PinButton", "SelectButton", "ScrollUp",
  "ScrollDown", "ActionBarBacking", "InfoBoxName", "InfoBoxDescription", "InfoBoxDetails",
  "InfoBoxFlavor", "BackgroundTint" }

function CreateScreenObject(args)
  return SpawnObject(args)
end

function IsGameStateEligible(source, requirements)
  return requirements.Flag == nil or GameState.Flags[requirements.Flag] == true
end

function AddStockControls(screen)
  for _, key in ipairs(STOCK_CONTROLS) do
    local component = CreateScreenComponent({ Name = "BlankObstacle", Group = "Menu", X = 10, Y = 10 })
    component.OnPressedFunctionName = "CloseTraitScreen"
    CreateTextBox({ Id = component.Id, Text = key })
    screen.Components[key] = component
  end
  screen.Components.CategoryTitle = CreateScreenComponent({ Name = "BlankObstacle", Group = "Menu" })
  CreateTextBox({ Id = screen.Components.CategoryTitle.Id, Text = "title" })
end

function OpenTraitScreen(args)
  local template = ScreenData.TraitScreen
  local screen = { Name = "TraitScreen", Components = {}, TraitComponents = {}, Pins = {},
    ItemCategories = template.ItemCategories, ActiveCategoryIndex = args.DefaultCategoryIndex,
    Args = args }
  AddStockControls(screen)
  local x = 150
  for _, trait in ipairs(CurrentRun.Hero.Traits) do
    if not trait.Hidden then
      local button = CreateScreenComponent({ Name = "TraitIconButton", Group = "Menu", X = x, Y = 300 })
      button.TraitData = trait
      local data = TraitData[trait.Name]
      button.Icon = data and data.Icon
      screen.TraitComponents[trait.Name] = button
      x = x + 75
    end
  end
  Wait(0.1, "TraitScreenOpen")
  DebugPrint({ Screen = screen, Env = _ENV })
  return screen
end

function GetTraitPinKey(item)
  local trait = item.TraitData or (item.Button and item.Button.TraitData)
  return trait and trait.Name
end

function PinTraitDetails(screen, button, args)
  local box = CreateScreenComponent({ Name = "BlankObstacle", Group = "Menu", X = 900, Y = 500 })
  screen.Pins[#screen.Pins + 1] = { Button = button, ByHover = args.ByHover }
  SetTraitDetails({ DetailsId = box.Id, Button = button })
end

function SetTraitDetails(args)
  DetailsShown = (DetailsShown or 0) + 1
  ModifyTextBox({ Id = args.DetailsId, Text = tostring(args.Button.TraitData.Uses) })
end

function SetTraitTextData(trait, args)
  TextDataCalls = (TextDataCalls or 0) + 1
end

function UpdateHUDTraitText(trait)
  HUDTextCalls = (HUDTextCalls or 0) + 1
end

function TraitShowsInHUD(trait)
  return trait.ShowInHUD ~= false
end

function AddTraitToHUD(trait, args)
  local icons = HUDScreen.ActiveTraitComponents
  local icon = CreateScreenComponent({ Name = "HUDTraitIcon", Group = "HUD_Main",
    X = 60 + #icons * 75, Y = 1000 })
  icon.TraitData = trait
  trait.AnchorId = icon.Id
  icons[#icons + 1] = icon
end

function IsInventoryResourceVisible(screen, name)
  return (GameState.Resources[name] or 0) > 0
end

function OpenInventoryScreen(args)
  local template = ScreenData.InventoryScreen
  local screen = { Name = "InventoryScreen", Components = {}, Pins = {}, Args = args,
    ItemCategories = template.ItemCategories, ActiveCategoryIndex = args.DefaultCategoryIndex,
    NoResourceAlpha = template.NoResourceAlpha, ResourceButtons = {} }
  AddStockControls(screen)
  local category = template.ItemCategories[args.DefaultCategoryIndex]
  for i, name in ipairs(category.Resources or {}) do
    local button = CreateScreenComponent({ Name = "ResourceButton", Group = "Menu", X = 100 * i, Y = 300 })
    button.ResourceData = { Name = name }
    CreateTextBox({ Id = button.Id, Text = tostring(GameState.Resources[name] or 0) })
    screen.ResourceButtons[name] = button
  end
  if args.Target ~= nil then
    GiftTarget = args.Target
    SelectGift(screen, nil)
  end
  DebugPrint({ Screen = screen, Env = _ENV, Gift = GiftTarget })
  return screen
end
]]

-- Bridge answers a full view needs, beyond the rig's own.
local function bridge(rig)
  rig.layout = {
    background = { x = 960, y = 540, scaleX = 1, scaleY = 1 },
    menuBackground = { x = 730, y = 540, scaleX = 0.8, scaleY = 1 },
    chromeBackground = { x = 730, y = 1032, scaleX = 1, scaleY = 0.5 },
    revision = 1,
    generation = 1,
  }
  rig.answer("layout", function()
    return rig.layout
  end)
  rig.answer("content_epoch", 1)
  rig.gestures = {}
  rig.answer("poll", function()
    return table.remove(rig.gestures, 1)
  end)
  rig.clock_ms = 0
  rig.answer("clock", function()
    rig.clock_ms = rig.clock_ms + 1
    return rig.clock_ms
  end)
  rig.tokens = 0
  rig.answer("update_begin", function()
    rig.tokens = rig.tokens + 1
    return "token" .. rig.tokens
  end)
  rig.answer("update_end", true)
  rig.answer("update_abort", nil)
end

function M.install(rig)
  local G = rig.G
  rig.script(UI)
  fake_host.helpers(rig, "HostScreens.lua", { "CreateComponentFromData" })
  G.GameState.Flags = {}
  G.GameState.Resources = { Seed = 3, Bulb = 0, Nectar = 2 }
  rig.now = 0
  G.GetUnscaledTime = function()
    return rig.now
  end
  rig.packages = {}
  G.LoadPackages = function(args)
    rig.packages[#rig.packages + 1] = args.Name
  end
  rig.names = {}
  G.GetDisplayName = function(args)
    return rig.names[args.Text] or args.Text
  end
  -- The host's debug print: the openers hand it the screen they built and the environment
  -- they ran in, held only while the companion holds them. Other records are kept in
  -- `rig.prints`, and their text becomes a "host: " log line.
  rig.seen = setmetatable({}, { __mode = "v" })
  rig.prints = {}
  G.DebugPrint = function(args)
    if args.Screen ~= nil then
      rig.seen.screen, rig.seen.env, rig.seen.gift = args.Screen, args.Env, args.Gift
      return
    end
    rig.prints[#rig.prints + 1] = args
    if args.Text ~= nil then
      rig.native.log("host: " .. tostring(args.Text))
    end
  end
  bridge(rig)
  return rig
end

-- The screen the host's opener last built, while something still holds it.
function M.screen(rig)
  return rig.seen.screen
end

-- The private environment the host's opener last ran in, while the companion holds it.
function M.env(rig)
  return rig.seen.env
end

-- Plain answers for a shown view, in place of the rig's own, which record every call: for runs
-- of many frames (the bench, the fixed-pool test), where that record would grow without end.
function M.plain_answers(rig)
  local answers = {
    enabled = true,
    canvas = true,
    probe_ready = false,
    ready = true,
    groups = true,
    content_ready = true,
    content_epoch = 1,
    layout = rig.layout,
    update_begin = "token",
    update_end = true,
  }
  for key, value in pairs(answers) do
    rig.native["dualscreen_" .. key] = function()
      return value
    end
  end
  rig.native.dualscreen_poll = function() end
  rig.native.dualscreen_clock = function() end
end

-- One frame: the tick, then one step of every host script thread; fails on a thread error.
function M.frame(rig)
  rig.companion.tick()
  local errors = rig.step()
  assert(#errors == 0, tostring(errors[1]))
end

-- Frames until nothing is busy (at most `limit`).
function M.settle(rig, limit)
  for _ = 1, limit or 6 do
    M.frame(rig)
    if not rig.companion.status().busy then
      M.frame(rig)
      return
    end
  end
end

-- A trait record of the hero.
function M.trait(name, fields)
  return sandbox.copy({ Name = name, Uses = 2, RemainingUses = 2 }, fields)
end

-- The log lines that hold Lua pattern `pattern`, in order.
function M.lines(rig, pattern)
  return lists.matching(rig.lines, pattern)
end

-- Summary lines in the log.
function M.summaries(rig)
  return M.lines(rig, "^dual screen refresh: ")
end

return M
