-- The stand-in host's inventory screen: its template (resource categories, the gifts category,
-- and categories that open a screen of their own), the resource data, the opener, category
-- display, visibility test, hover and gift selection. Every function is a top-level global whose
-- only upvalue is _ENV, like the game's own.
-- luacheck: read globals CreateComponentFromData CreateTextBox ModifyTextBox SetAlpha SetText
-- luacheck: read globals DestroyObject CreateAnimation GetDisplayName Wait CallFunctionName
-- luacheck: read globals OnScreenOpened HandleScreenInput ApplyHostFaults GameState ButtonTemplates
-- luacheck: read globals ScriptBodyDone CloseScreen GetComponentIds SelectGift PlaySound
-- luacheck: read globals ApplyCategoryFaults
-- The companion and the other scripts read these by name.
-- luacheck: ignore 131
-- luacheck: globals ScreenData

-- Resource name -> its record; buttons carry these as their resource data.
ResourceData = {
  Gems = { Name = "Gems", Icon = "ResourceIcon_Gems" },
  Keys = { Name = "Keys", Icon = "ResourceIcon_Keys" },
  Ore = { Name = "Ore", Icon = "ResourceIcon_Ore" },
  Nectar = { Name = "Nectar", Icon = "ResourceIcon_Nectar", Gift = true },
  Ambrosia = { Name = "Ambrosia", Icon = "ResourceIcon_Ambrosia", Gift = true },
}

ScreenData.InventoryScreen = {
  Name = "InventoryScreen",
  NoResourceAlpha = 0.35,
  ResourceStartX = 200,
  ResourceStartY = 360,
  ResourceSpacingX = 180,
  ItemCategories = {
    { Name = "Crafting", TextId = "InventoryCategory_Crafting", Resources = { "Gems", "Ore" } },
    { Name = "Keys", TextId = "InventoryCategory_Keys", Resources = { "Keys" } },
    {
      Name = "Gifts",
      TextId = "InventoryCategory_Gifts",
      Resources = { "Nectar", "Ambrosia" },
      GiftLimits = { Nectar = 3, Ambrosia = 1 },
    },
    -- These open a screen of their own instead of showing resources.
    {
      Name = "Keepsakes",
      TextId = "InventoryCategory_Keepsakes",
      OpenFunctionName = "OpenKeepsakeRack",
    },
    { Name = "Codex", TextId = "InventoryCategory_Codex", OpenFunctionName = "OpenCodexScreen" },
  },
  ComponentData = {
    Group = "Events",
    Background = { Name = "InventoryBacking", X = 610, Y = 540, Scale = 0.6 },
    BackgroundTint = { Name = "InventoryTint", X = 960, Y = 540 },
    CategoryTitle = { Name = "BlankObstacle", X = 610, Y = 100 },
    CloseButton = {
      Name = "CloseButton",
      X = 1150,
      Y = 80,
      OnPressedFunctionName = "CloseInventoryScreen",
    },
    InfoBoxName = { Name = "BlankObstacle", X = 200, Y = 700 },
    InfoBoxDescription = { Name = "BlankObstacle", X = 200, Y = 740 },
  },
}

function IsInventoryResourceVisible(_, name)
  local gained = GameState.LifetimeResourcesGained or {}
  return (GameState.Resources[name] or 0) > 0 or (gained[name] or 0) > 0
end

function InventoryClearCategory(screen)
  if #screen.CategoryIds > 0 then
    DestroyObject({ Ids = screen.CategoryIds })
  end
  screen.CategoryIds = {}
  screen.ResourceButtons = {}
end

-- One button per visible resource, its count as its text, dimmed while there are none.
function InventoryShowResources(screen, category)
  local template = ScreenData.InventoryScreen
  local shown = 0
  for _, name in ipairs(category.Resources or {}) do
    if IsInventoryResourceVisible(screen, name) then
      local count = GameState.Resources[name] or 0
      local button = CreateComponentFromData(
        template.ComponentData,
        { Name = "InventoryResourceButton" },
        {
          X = template.ResourceStartX + shown * template.ResourceSpacingX,
          Y = template.ResourceStartY,
          Animation = ResourceData[name].Icon,
          OnMouseOverFunctionName = "OnInventoryResourceHover",
          OnPressedFunctionName = category.GiftLimits and "InventorySelectGift" or nil,
        }
      )
      button.ResourceData, button.Screen = ResourceData[name], screen
      screen.ResourceButtons[name] = button
      screen.CategoryIds[#screen.CategoryIds + 1] = button.Id
      CreateTextBox({
        Id = button.Id,
        Text = tostring(count),
        Font = "SmallCapsUIFont",
        FontSize = 24,
        OffsetY = 70,
      })
      SetAlpha({ Id = button.Id, Fraction = count > 0 and 1 or screen.NoResourceAlpha })
      if category.GiftLimits then
        InventoryGiftLine(screen, button, name, category.GiftLimits[name])
      end
      if GameState.UnseenResources and GameState.UnseenResources[name] then
        button.NewIcon = InventoryNewBadge(screen, "NewIcon" .. name, button.Id)
      end
      shown = shown + 1
    end
  end
end

-- A "new" badge on an object, kept in the screen's components under `key`.
function InventoryNewBadge(screen, key, id)
  local badge = CreateComponentFromData(
    ScreenData.InventoryScreen.ComponentData,
    { Name = "NewBadge" },
    {
      X = 0,
      Y = 0,
      DestinationId = id,
      OffsetX = 40,
      OffsetY = -40,
    }
  )
  screen.Components[key] = badge
  return badge
end

function InventoryCategoryHasUnseen(category)
  for _, name in ipairs(category.Resources or {}) do
    if GameState.UnseenResources and GameState.UnseenResources[name] then
      return true
    end
  end
  return false
end

-- Under each gift: how many the receiver still takes, or nothing when it takes any number.
function InventoryGiftLine(screen, button, name, limit)
  local target = screen.Target or {}
  local unlimited = target.UnlimitedGifts and target.UnlimitedGifts[name]
  if unlimited or limit == nil then
    return
  end
  local taken = (target.GiftsTaken or {})[name] or 0
  local line = CreateComponentFromData(
    ScreenData.InventoryScreen.ComponentData,
    { Name = "BlankObstacle" },
    {
      X = 0,
      Y = 0,
      DestinationId = button.Id,
    }
  )
  screen.CategoryIds[#screen.CategoryIds + 1] = line.Id
  CreateTextBox({
    Id = line.Id,
    Text = "takes " .. tostring(limit - taken) .. " more",
    Font = "SmallCapsUIFont",
    FontSize = 14,
    OffsetY = 100,
  })
end

-- Shows category `index`; one that opens a screen of its own opens it instead.
function InventoryShowCategory(screen, index, _)
  local category = screen.ItemCategories[index]
  if category == nil then
    return
  end
  ApplyCategoryFaults(screen)
  if category.OpenFunctionName ~= nil then
    return CallFunctionName(category.OpenFunctionName, screen)
  end
  InventoryClearCategory(screen)
  screen.ActiveCategoryIndex = index
  -- Seeing a category retires its badge (the entry stays behind, as the game leaves it).
  local badge = screen.Components["NewIcon" .. category.Name]
  if badge ~= nil then
    DestroyObject({ Id = badge.Id })
  end
  ModifyTextBox({
    Id = screen.Components.CategoryTitle.Id,
    Text = GetDisplayName({ Text = category.TextId }),
  })
  for i = 1, #screen.ItemCategories do
    local tab = screen.Components["Category" .. i]
    if tab ~= nil then
      SetAlpha({ Id = tab.Id, Fraction = i == index and 1 or 0.6 })
    end
  end
  InventoryShowResources(screen, category)
end

function InventorySelectCategory(button)
  local screen = button.Screen
  if not screen.LockCategory then
    InventoryShowCategory(screen, button.CategoryIndex, {})
  end
end

-- Hovering a resource marks it seen and retires its badge; the button and the screen keep their
-- references to the badge, as the game leaves them.
function OnInventoryResourceHover(button)
  local components = button.Screen.Components
  local data = button.ResourceData
  if button.NewIcon ~= nil then
    DestroyObject({ Id = button.NewIcon.Id })
    GameState.UnseenResources[data.Name] = nil
  end
  SetText({
    Id = components.InfoBoxName.Id,
    Text = GetDisplayName({ Text = data.Name }),
    AutoSetDataProperties = false,
  })
  SetText({
    Id = components.InfoBoxDescription.Id,
    Text = "held " .. tostring(GameState.Resources[data.Name] or 0),
    AutoSetDataProperties = false,
  })
end

-- Choosing a gift hands it to the screen's receiver.
function InventorySelectGift(button)
  SelectGift(button.Screen, { Name = button.ResourceData.Name })
end

function OpenKeepsakeRack(screen)
  return screen
end

function OpenCodexScreen(screen)
  return screen
end

-- Opens the inventory on `args.DefaultCategoryIndex`; with `args.Target` the gifts go to that
-- receiver; `args.LockCategory` keeps the category from changing. Waits for its opening fade.
function OpenInventoryScreen(args)
  args = args or {}
  local template = ScreenData.InventoryScreen
  local data = template.ComponentData
  local screen = {
    Name = template.Name,
    Args = args,
    Components = {},
    CategoryIds = {},
    ResourceButtons = {},
    ItemCategories = template.ItemCategories,
    NoResourceAlpha = template.NoResourceAlpha,
    Target = args.Target,
    LockCategory = args.LockCategory,
  }
  ApplyHostFaults(screen)
  OnScreenOpened(screen)
  for _, key in ipairs({ "BackgroundTint", "Background", "CloseButton" }) do
    screen.Components[key] = CreateComponentFromData(data, data[key], {})
  end
  for _, key in ipairs({ "CategoryTitle", "InfoBoxName", "InfoBoxDescription" }) do
    local box = CreateComponentFromData(data, data[key], {})
    CreateTextBox({
      Id = box.Id,
      Text = "",
      Font = "SmallCapsUIFont",
      FontSize = key == "CategoryTitle" and 32 or 18,
      Justification = key == "CategoryTitle" and "Center" or "Left",
    })
    screen.Components[key] = box
  end
  Wait(0.03, "InventoryScreenOpen")
  for i, category in ipairs(template.ItemCategories) do
    local tab = CreateComponentFromData(data, ButtonTemplates.TabButton, {
      X = 150 + (i - 1) * 200,
      Y = 180,
      CategoryIndex = i,
      OnPressedFunctionName = "InventorySelectCategory",
    })
    tab.Screen = screen
    CreateTextBox({
      Id = tab.Id,
      Text = GetDisplayName({ Text = category.TextId }),
      Font = "SmallCapsUIFont",
      FontSize = 14,
      Justification = "Center",
    })
    screen.Components["Category" .. i] = tab
    if InventoryCategoryHasUnseen(category) then
      InventoryNewBadge(screen, "NewIcon" .. category.Name, tab.Id)
    end
  end
  InventoryShowCategory(screen, args.DefaultCategoryIndex or 1, {})
  screen.Opened = true
  PlaySound({ Name = "InventoryOpen" })
  if not args.DontHandleInput then
    HandleScreenInput(screen)
  end
  return screen
end

function CloseInventoryScreen(screen)
  DestroyObject({ Ids = GetComponentIds(screen.Components) })
  InventoryClearCategory(screen)
  CloseScreen(screen)
end

ScriptBodyDone("InventoryScreen.lua")
