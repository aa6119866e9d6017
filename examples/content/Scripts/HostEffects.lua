-- The stand-in host's UI effects that live in script: screen notifications, HUD visibility,
-- objectives, voice and text lines, delayed hides, the trait screen's side panels, gifting and
-- spending. Each reports itself through HostEffect, so a log shows every one that acted.
-- luacheck: read globals HostEffect SetAlpha SpawnObject CreateTextBox SetScale StartThread Wait
-- luacheck: read globals HUDScreen GameState MapState CombatUI OpenScreens FreezePlayer
-- luacheck: read globals ScriptBodyDone
-- The companion's sandbox and the host's UI call these by name.
-- luacheck: ignore 131

-- Sets the alpha of every component of the HUD whose key matches `pattern`.
function SetHUDAlpha(pattern, alpha)
  local screen = HUDScreen
  if screen == nil then
    return 0
  end
  local n = 0
  for key, component in pairs(screen.Components) do
    if key:match(pattern) and component.Id ~= nil then
      SetAlpha({ Id = component.Id, Fraction = alpha })
      n = n + 1
    end
  end
  return n
end

-- Screen notifications -----------------------------------------------------------------------------

function OnScreenOpened(screen)
  HostEffect("OnScreenOpened")
  OpenScreens[screen.Name] = screen
  FreezePlayer(screen.Name)
end

-- HUD visibility -----------------------------------------------------------------------------------

function ShowCombatUI(reason)
  HostEffect("ShowCombatUI")
  CombatUI.Hidden[reason or "Default"] = nil
  SetHUDAlpha("Count$", 1)
end

function HideCombatUI(reason)
  HostEffect("HideCombatUI")
  CombatUI.Hidden[reason or "Default"] = true
  SetHUDAlpha("Count$", 0)
end

function ShowTraitUI()
  HostEffect("ShowTraitUI")
  SetHUDAlpha("^Trait", 1)
end

function HideTraitUI()
  HostEffect("HideTraitUI")
  SetHUDAlpha("^Trait", 0)
end

function ShowHUDTrait(trait)
  HostEffect("ShowHUDTrait")
  for _, icon in ipairs(HUDScreen and HUDScreen.ActiveTraitComponents or {}) do
    if icon.TraitData == trait then
      SetAlpha({ Id = icon.Id, Fraction = 1 })
    end
  end
end

function HideHUDTrait(trait)
  HostEffect("HideHUDTrait")
  for _, icon in ipairs(HUDScreen and HUDScreen.ActiveTraitComponents or {}) do
    if icon.TraitData == trait then
      SetAlpha({ Id = icon.Id, Fraction = 0 })
    end
  end
end

function ShowObjectives()
  HostEffect("ShowObjectives")
  MapState.ObjectivesShown = true
end

function HideObjectives()
  HostEffect("HideObjectives")
  MapState.ObjectivesShown = false
end

function ShowResourceUIs()
  HostEffect("ShowResourceUIs")
  SetHUDAlpha("Points$", 1)
end

function HideResourceUIs()
  HostEffect("HideResourceUIs")
  SetHUDAlpha("Points$", 0)
end

function ShowHealthUI()
  HostEffect("ShowHealthUI")
  MapState.HealthShown = true
end

function ShowManaMeter()
  HostEffect("ShowManaMeter")
  MapState.ManaShown = true
end

-- Objectives and lines -----------------------------------------------------------------------------

function CompleteObjective(name)
  HostEffect("CompleteObjective")
  GameState.CompletedObjectives[name] = true
end

function CompleteObjectives(names)
  HostEffect("CompleteObjectives")
  for _, name in ipairs(names or {}) do
    GameState.CompletedObjectives[name] = true
  end
end

function PlayVoiceLines(lines)
  HostEffect("PlayVoiceLines")
  GameState.PlayedLines[#GameState.PlayedLines + 1] = lines
end

function PlayTextLines(source, lines)
  HostEffect("PlayTextLines")
  GameState.PlayedLines[#GameState.PlayedLines + 1] = { Source = source, Lines = lines }
end

-- Delayed hides ------------------------------------------------------------------------------------

function DelayedHideThread(ids, seconds)
  Wait(seconds or 0, "DelayedHide")
  for _, id in ipairs(ids) do
    SetAlpha({ Id = id, Fraction = 0 })
  end
end

function StartDelayedHide(ids, seconds)
  HostEffect("StartDelayedHide")
  return StartThread(DelayedHideThread, ids, seconds)
end

-- The trait screen's side panels -------------------------------------------------------------------

function OpenTraitInfoScreen(screen, button)
  HostEffect("OpenTraitInfoScreen")
  local info = { Name = "TraitInfo", Parent = screen, Button = button }
  OpenScreens[info.Name] = info
  return info
end

function PulseContextAction(_, button)
  HostEffect("PulseContextAction")
  if button ~= nil and button.Id ~= nil then
    SetScale({ Id = button.Id, Fraction = 1.1 })
  end
end

function ShowLastResourceGained(name, amount)
  HostEffect("ShowLastResourceGained")
  local id = SpawnObject({ Name = "BlankObstacle", Group = "HUD_Text", X = 1700, Y = 120 })
  CreateTextBox({ Id = id, Text = "+" .. tostring(amount) .. " " .. tostring(name) })
  return id
end

-- Gifting and spending -----------------------------------------------------------------------------

function SpendResources(costs)
  HostEffect("SpendResources")
  for name, amount in pairs(costs or {}) do
    GameState.Resources[name] = (GameState.Resources[name] or 0) - amount
  end
end

function GiveGiftDirectly(target, name)
  HostEffect("GiveGiftDirectly")
  target.GiftsReceived = (target.GiftsReceived or 0) + 1
  GameState.Resources[name] = (GameState.Resources[name] or 0) - 1
end

function GiveGift(target, name)
  HostEffect("GiveGift")
  target.Invulnerable = true -- the game's gift scene holds the receiver still
  GiveGiftDirectly(target, name)
end

function SelectGift(screen, button)
  HostEffect("SelectGift")
  screen.SelectedGift = button
end

function GiveSelectedGift(screen)
  HostEffect("GiveSelectedGift")
  if screen.SelectedGift ~= nil then
    GiveGift(screen.GiftTarget or {}, screen.SelectedGift.Name)
  end
end

ScriptBodyDone("HostEffects.lua")
