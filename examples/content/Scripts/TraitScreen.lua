-- The stand-in host's trait screen: its template and categories (the hero's boons, the boons
-- past the first page, the arcana cards with a display of their own, the shrine's upgrades),
-- its opener, category display, detail pins and info box. Every function is a top-level global
-- whose only upvalue is _ENV, like the game's own.
-- luacheck: read globals CreateScreenComponent CreateComponentFromData CreateTextBox ModifyTextBox
-- luacheck: read globals SetAlpha SetText DestroyObject CreateAnimation GetDisplayName Wait
-- luacheck: read globals GetBaseDataValue CallFunctionName OnScreenOpened HandleScreenInput
-- luacheck: read globals ApplyHostFaults CurrentRun GameState ButtonTemplates ScriptBodyDone
-- luacheck: read globals IsGameStateEligible CloseScreen GetComponentIds SetAnimation PlaySound
-- luacheck: read globals ApplyCategoryFaults StopAnimation Teleport
-- The companion and the other scripts read these by name.
-- luacheck: ignore 131
-- luacheck: globals ScreenData

ScreenData.TraitScreen = {
  Name = "TraitScreen",
  AdvancedTooltips = true,
  TraitStartX = 150,
  TraitStartY = 380,
  TraitSpacingX = 75,
  TraitSpacingY = 76,
  TraitsPerPage = 8,
  ShrineStartX = 150,
  PinOffsetX = 1040,
  PinOffsetY = 300,
  PinHeight = 60,
  TotalPinSpace = 480,
  MaxPins = 8,
  ItemCategories = {
    {
      Name = "Traits",
      TextId = "TraitCategory_Traits",
      DisplayFunctionName = "TraitScreenShowTraits",
      TraitStartX = 150,
    },
    {
      Name = "TraitsOverflow",
      TextId = "TraitCategory_Overflow",
      DisplayFunctionName = "TraitScreenShowOverflowTraits",
      TraitStartX = 150,
      -- Only once the hero holds more boons than the first page shows.
      GameStateRequirements = { MinTraits = 9 },
    },
    {
      Name = "Arcana",
      TextId = "TraitCategory_Arcana",
      DisplayFunctionName = "TraitScreenShowArcana",
      TraitStartX = 135,
      TraitSpacingX = 78,
      ExtendedTraitSpacingX = 78,
    },
    {
      Name = "Shrine",
      TextId = "TraitCategory_Shrine",
      DisplayFunctionName = "TraitScreenShowShrine",
      GameStateRequirements = { RequiredWorldUpgrades = { "ShrineUnlocked" } },
    },
  },
  ComponentData = {
    Group = "Events",
    -- The details side: the HUD items the screen shows stay visible on the left.
    Background = { Name = "TraitScreenBacking", X = 1090, Y = 540, Scale = 0.6 },
    BackgroundTint = { Name = "TraitScreenTint", X = 960, Y = 540, Scale = 1 },
    CategoryTitle = { Name = "BlankObstacle", X = 400, Y = 100 },
    ActionBarBacking = { Name = "ActionBarBacking", X = 730, Y = 1000 },
    CloseButton = {
      Name = "CloseButton",
      X = 1380,
      Y = 80,
      OnPressedFunctionName = "CloseTraitScreen",
    },
    InfoButton = {
      Name = "InfoButton",
      X = 1300,
      Y = 80,
      OnPressedFunctionName = "TraitScreenInfo",
    },
    PinButton = {
      Name = "PinButton",
      X = 600,
      Y = 1000,
      OnPressedFunctionName = "TraitScreenPinHovered",
    },
    SelectButton = { Name = "SelectButton", X = 800, Y = 1000 },
    ScrollUp = { Name = "ScrollArrowUp", X = 100, Y = 250 },
    ScrollDown = { Name = "ScrollArrowDown", X = 100, Y = 800 },
    InfoBoxName = { Name = "BlankObstacle", X = 1040, Y = 170 },
    InfoBoxDescription = { Name = "BlankObstacle", X = 1040, Y = 210 },
    InfoBoxDetails = { Name = "BlankObstacle", X = 1040, Y = 245 },
    InfoBoxFlavor = { Name = "BlankObstacle", X = 1040, Y = 275 },
  },
}

-- The key a pin is known by: the trait's name, and its slot when it has one.
function GetTraitPinKey(buttonOrPin)
  local button = buttonOrPin.Button or buttonOrPin
  local trait = button.TraitData or {}
  return tostring(trait.Name) .. "@" .. tostring(trait.Slot or "")
end

-- The values a trait's cards show, derived from its fields; with OldValuesOnly the static data
-- (its rarity) is kept as it was.
function SetTraitTextData(trait, args)
  local data = trait.TextData or {}
  if not (args and args.OldValuesOnly) or data.Rarity == nil then
    data.Rarity = trait.Rarity
      or GetBaseDataValue({ Type = "Trait", Name = trait.Name, Property = "Rarity" })
      or "Common"
  end
  data.Title = GetDisplayName({ Text = trait.Name })
  if trait.Uses ~= nil then
    data.UsesText = "uses " .. tostring(trait.RemainingUses or 0) .. "/" .. tostring(trait.Uses)
  else
    data.UsesText = ""
  end
  trait.TextData = data
end

-- Fills a details box (and a title box) with a trait's card text.
function SetTraitDetails(args)
  local trait = args.Button and args.Button.TraitData
  if trait == nil then
    return
  end
  if trait.TextData == nil then
    SetTraitTextData(trait, {})
  end
  local data = trait.TextData
  if args.TitleId ~= nil then
    SetText({ Id = args.TitleId, Text = data.Title, AutoSetDataProperties = false })
  end
  if args.DetailsId ~= nil then
    local text = data.Rarity .. (data.UsesText ~= "" and " - " .. data.UsesText or "")
    if args.TitleId == nil then
      text = data.Title .. ": " .. text
    end
    SetText({ Id = args.DetailsId, Text = text, AutoSetDataProperties = false })
  end
end

function TraitScreenTextBox(id, size, justification)
  CreateTextBox({
    Id = id,
    Text = "",
    Font = "SmallCapsUIFont",
    FontSize = size,
    Justification = justification or "Left",
    VerticalJustification = "Center",
  })
end

-- The info box says whether the trait it shows is pinned by the player.
function TraitScreenShowPinState(screen, pin, pinned)
  local flavor = screen.Components.InfoBoxFlavor
  if flavor ~= nil then
    SetText({
      Id = flavor.Id,
      Text = pinned and ("Pinned: " .. GetDisplayName({ Text = pin.Button.TraitData.Name })) or "",
      AutoSetDataProperties = false,
    })
  end
end

-- Takes pin `index` off; the cards below it move up.
function TraitScreenUnpin(screen, index)
  local pin = table.remove(screen.Pins, index)
  DestroyObject({ Id = pin.Id })
  for i = index, #screen.Pins do
    Teleport({
      Id = screen.Pins[i].Id,
      OffsetX = screen.PinOffsetX,
      OffsetY = screen.PinOffsetY + (i - 1) * screen.PinHeight,
    })
  end
  TraitScreenShowPinState(screen, pin, false)
end

-- Pins a trait's details card below the others. A card made by hovering stays until the player
-- pins it; pinning a pinned trait again takes its card off.
function PinTraitDetails(screen, button, args)
  args = args or {}
  local template = ScreenData.TraitScreen
  local key = GetTraitPinKey(button)
  for index, pin in ipairs(screen.Pins) do
    if pin.Key == key then
      if args.ByHover then
        return pin
      elseif pin.ByHover then
        pin.ByHover = false
        TraitScreenShowPinState(screen, pin, true)
        return pin
      end
      TraitScreenUnpin(screen, index)
      return nil
    end
  end
  if #screen.Pins >= template.MaxPins then
    return nil
  end
  local pin = { Key = key, Button = button, ByHover = args.ByHover == true }
  pin.Id = CreateScreenComponent({
    Name = "TraitPinCard",
    Group = template.ComponentData.Group,
    X = screen.PinOffsetX,
    Y = screen.PinOffsetY + #screen.Pins * screen.PinHeight,
  }).Id
  TraitScreenTextBox(pin.Id, 16)
  screen.Pins[#screen.Pins + 1] = pin
  SetTraitDetails({ Button = button, DetailsId = pin.Id })
  if not pin.ByHover then
    TraitScreenShowPinState(screen, pin, true)
  end
  return pin
end

-- Hovering a trait highlights its icon at the button's highlight scale and, once the highlight
-- has faded in, fills the info box and pins it by hover unless pinning is off.
function TraitScreenHoverTrait(button)
  local screen = button.Screen
  local components = screen.Components
  CreateAnimation({
    Name = "TraitIconHoverHighlight",
    DestinationId = button.Id,
    Scale = button.HighlightAnimScale,
  })
  Wait(0.02, "TraitScreenHover")
  SetTraitDetails({
    Button = button,
    TitleId = components.InfoBoxName.Id,
    DetailsId = components.InfoBoxDetails.Id,
  })
  if not screen.Args.DisableAutoPin then
    PinTraitDetails(screen, button, { ByHover = true })
  end
end

function TraitScreenUnhoverTrait(button)
  StopAnimation({ Name = "TraitIconHoverHighlight", DestinationId = button.Id })
end

function TraitScreenPinTrait(button)
  PinTraitDetails(button.Screen, button, {})
end

-- The category's own objects go when another category is shown.
function TraitScreenClearCategory(screen)
  if #screen.CategoryIds > 0 then
    DestroyObject({ Ids = screen.CategoryIds })
  end
  screen.CategoryIds = {}
  screen.TraitComponents = {}
end

function TraitScreenAddIcon(screen, trait, x, y, scale)
  local button =
    CreateComponentFromData(ScreenData.TraitScreen.ComponentData, ButtonTemplates.TraitIconButton, {
      X = x,
      Y = y,
      Scale = scale,
      Animation = trait.Icon,
      OnPressedFunctionName = "TraitScreenPinTrait",
      OnMouseOverFunctionName = "TraitScreenHoverTrait",
      OnMouseOffFunctionName = "TraitScreenUnhoverTrait",
    })
  -- Links, not data: set on the button itself, never copied into it.
  button.TraitData, button.Screen = trait, screen
  screen.CategoryIds[#screen.CategoryIds + 1] = button.Id
  screen.TraitComponents[GetTraitPinKey(button)] = button
  return button
end

function TraitScreenShownTraits()
  local shown = {}
  for _, trait in ipairs(CurrentRun and CurrentRun.Hero.Traits or {}) do
    if not trait.Hidden and not trait.IsArcana then
      shown[#shown + 1] = trait
    end
  end
  return shown
end

-- A page of boons as a column of icons, each with its card line (name, rarity, uses) beside it.
function TraitScreenShowPage(screen, first, last)
  local template, category =
    ScreenData.TraitScreen, screen.ItemCategories[screen.ActiveCategoryIndex]
  local startX = category.TraitStartX or template.TraitStartX
  local shown = TraitScreenShownTraits()
  for i = first, math.min(last, #shown) do
    local trait = shown[i]
    local button = TraitScreenAddIcon(
      screen,
      trait,
      startX,
      template.TraitStartY + (i - first) * template.TraitSpacingY,
      0.5
    )
    SetTraitTextData(trait, {})
    CreateTextBox({
      Id = button.Id,
      Text = "",
      Font = "SmallCapsUIFont",
      FontSize = 18,
      Justification = "Left",
      OffsetX = template.TraitSpacingX,
    })
    SetTraitDetails({ Button = button, DetailsId = button.Id })
  end
end

function TraitScreenShowTraits(screen, _, _)
  TraitScreenShowPage(screen, 1, ScreenData.TraitScreen.TraitsPerPage)
end

function TraitScreenShowOverflowTraits(screen, _, _)
  local perPage = ScreenData.TraitScreen.TraitsPerPage
  TraitScreenShowPage(screen, perPage + 1, perPage * 2)
end

-- The arcana cards in a grid of five, the equipped ones highlighted.
function TraitScreenShowArcana(screen, index, _)
  local category = screen.ItemCategories[index]
  local names = {}
  for name in pairs(GameState.ArcanaState or {}) do
    names[#names + 1] = name
  end
  table.sort(names)
  for i, name in ipairs(names) do
    local card = GameState.ArcanaState[name]
    local column, row = (i - 1) % 5, math.floor((i - 1) / 5)
    local button = TraitScreenAddIcon(
      screen,
      { Name = name, Icon = "ArcanaCard_" .. name, Level = card.Level, IsArcana = true },
      category.TraitStartX + column * category.TraitSpacingX * 2,
      330 + row * 170,
      0.21
    )
    if card.Equipped then
      CreateAnimation({ Name = "EquippedCardHighlight", DestinationId = button.Id })
    end
  end
end

-- The shrine's upgrades, one line each with its rank.
function TraitScreenShowShrine(screen, _, _)
  local template = ScreenData.TraitScreen
  local names = {}
  for name in pairs(GameState.ShrineUpgrades or {}) do
    names[#names + 1] = name
  end
  table.sort(names)
  for i, name in ipairs(names) do
    local line = CreateComponentFromData(template.ComponentData, { Name = "ShrineUpgradeLine" }, {
      X = template.ShrineStartX + 200,
      Y = 300 + (i - 1) * 70,
    })
    screen.CategoryIds[#screen.CategoryIds + 1] = line.Id
    CreateTextBox({
      Id = line.Id,
      Text = GetDisplayName({ Text = name }) .. "  rank " .. tostring(
        GameState.ShrineUpgrades[name]
      ),
      Font = "SmallCapsUIFont",
      FontSize = 20,
    })
  end
end

-- Shows category `index`: its title, the tab highlight, then its display function's objects.
function TraitScreenShowCategory(screen, index, args)
  local category = screen.ItemCategories[index]
  if category == nil then
    return
  end
  ApplyCategoryFaults(screen)
  TraitScreenClearCategory(screen)
  screen.ActiveCategoryIndex = index
  local title = screen.Components.CategoryTitle
  ModifyTextBox({ Id = title.Id, Text = GetDisplayName({ Text = category.TextId }) })
  for i = 1, #screen.ItemCategories do
    local tab = screen.Components["Category" .. i]
    if tab ~= nil then
      SetAlpha({ Id = tab.Id, Fraction = i == index and 1 or 0.6 })
      StopAnimation({ Name = "TraitCategoryTabHighlight", DestinationId = tab.Id })
    end
  end
  local tab = screen.Components["Category" .. index]
  if tab ~= nil then
    CreateAnimation({ Name = "TraitCategoryTabHighlight", DestinationId = tab.Id })
  end
  CallFunctionName(category.DisplayFunctionName, screen, index, args)
end

function TraitScreenSelectCategory(button)
  local screen = button.Screen
  if
    IsGameStateEligible(
      CurrentRun,
      screen.ItemCategories[button.CategoryIndex].GameStateRequirements
    )
  then
    TraitScreenShowCategory(screen, button.CategoryIndex, {})
  end
end

function TraitScreenHasInfoButton(screen)
  return screen.Args.HideInfoButton ~= true
end

function TraitScreenInfo(button)
  return button
end

function TraitScreenPinHovered(button)
  return button
end

-- Opens the trait screen on `args.DefaultCategoryIndex`; waits a frame for its opening fade
-- before the icons appear. Blocks in its input loop unless `args.DontHandleInput`.
function OpenTraitScreen(args)
  args = args or {}
  local template = ScreenData.TraitScreen
  local data = template.ComponentData
  local screen = {
    Name = template.Name,
    Args = args,
    Components = {},
    TraitComponents = {},
    Pins = {},
    CategoryIds = {},
    ItemCategories = template.ItemCategories,
    PinOffsetX = template.PinOffsetX,
    PinOffsetY = template.PinOffsetY,
    PinHeight = template.PinHeight,
    TotalPinSpace = template.TotalPinSpace,
  }
  ApplyHostFaults(screen)
  OnScreenOpened(screen)
  local keys = { "BackgroundTint", "Background", "ActionBarBacking", "SelectButton", "PinButton" }
  keys[#keys + 1] = "ScrollUp"
  keys[#keys + 1] = "ScrollDown"
  if not args.HideCloseButton then
    keys[#keys + 1] = "CloseButton"
  end
  if TraitScreenHasInfoButton(screen) then
    keys[#keys + 1] = "InfoButton"
  end
  for _, key in ipairs(keys) do
    screen.Components[key] = CreateComponentFromData(data, data[key], {})
  end
  for _, key in ipairs({
    "CategoryTitle",
    "InfoBoxName",
    "InfoBoxDescription",
    "InfoBoxDetails",
    "InfoBoxFlavor",
  }) do
    local box = CreateComponentFromData(data, data[key], {})
    TraitScreenTextBox(
      box.Id,
      key == "CategoryTitle" and 32 or 18,
      key == "CategoryTitle" and "Center"
    )
    screen.Components[key] = box
  end
  Wait(0.03, "TraitScreenOpen")
  for i, category in ipairs(template.ItemCategories) do
    local tab = CreateComponentFromData(data, ButtonTemplates.TabButton, {
      X = 250 + (i - 1) * 240,
      Y = 180,
      Scale = 1,
      CategoryIndex = i,
      OnPressedFunctionName = "TraitScreenSelectCategory",
    })
    tab.Screen = screen
    CreateTextBox({
      Id = tab.Id,
      Text = GetDisplayName({ Text = category.TextId }),
      Font = "SmallCapsUIFont",
      FontSize = 16,
      Justification = "Center",
    })
    screen.Components["Category" .. i] = tab
  end
  TraitScreenShowCategory(screen, args.DefaultCategoryIndex or 1, {})
  if not args.DisableAutoPin then
    local first = TraitScreenShownTraits()[1]
    local button = first and screen.TraitComponents[GetTraitPinKey({ TraitData = first })]
    if button ~= nil then
      TraitScreenHoverTrait(button)
    end
  end
  screen.Opened = true
  PlaySound({ Name = "TraitScreenOpen" })
  if not args.DontHandleInput then
    HandleScreenInput(screen)
  end
  return screen
end

function CloseTraitScreen(screen)
  DestroyObject({ Ids = GetComponentIds(screen.Components) })
  if #screen.CategoryIds > 0 then
    DestroyObject({ Ids = screen.CategoryIds })
  end
  CloseScreen(screen)
end

ScriptBodyDone("TraitScreen.lua")
