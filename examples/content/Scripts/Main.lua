-- The stand-in host's main script: run bookkeeping, the thread starter, the screen helpers and
-- the frame function. Every function is a top-level global whose only upvalue is _ENV, like the
-- game's own.
-- luacheck: read globals DebugPrint ScheduleThread GetTime Wait StartRoomTransition ScriptBodyDone
-- luacheck: read globals SpawnObject DestroyObject SetAlpha FreezePlayer UnfreezePlayer
-- luacheck: read globals SetConfigOption SetCursorEnabled AddInputBlock RemoveInputBlock
-- luacheck: read globals WaitForNotify HostTimelineDriven HostEffect NewHero AttachScriptTable
-- The engine and the other script call these by name.
-- luacheck: ignore 131
-- luacheck: globals CurrentRun HostFrameCount RunStartFields OpenScreens

HostFrameCount = 0

-- Fields every new run starts with set (the launcher's run options); kept when already given.
RunStartFields = RunStartFields or {}

-- Screen name -> screen record ({ Name, Components = { key -> { Id } } }) while it is open.
OpenScreens = {}

FirstRoomName = "Opening"

-- Starts `fn` as a host script thread on the next frame; room code runs in these.
function StartThread(fn, ...)
  local thread = coroutine.create(fn)
  return ScheduleThread(thread, ...)
end

function StartNewRun()
  CurrentRun = { Depth = 0, CurrentRoom = nil, RoomHistory = {}, StartTime = GetTime() }
  CurrentRun.Hero = NewHero()
  -- In combat: health, the reasons it is invulnerable for, and its object, which every map load
  -- places again.
  CurrentRun.Hero.Health, CurrentRun.Hero.MaxHealth = 100, 100
  CurrentRun.Hero.InvulnerableFlags = {}
  CurrentRun.Hero.ObjectId = 0
  for name, value in pairs(RunStartFields) do
    CurrentRun[name] = value
  end
  StartThread(RunClockThread)
  return CurrentRun
end

-- Survives every map load: its waits are persistent.
function RunClockThread()
  while CurrentRun ~= nil do
    Wait(0.25, "RunClock", true)
    CurrentRun.Elapsed = GetTime() - CurrentRun.StartTime
  end
end

-- Screens ---------------------------------------------------------------------------------------

-- A screen object: spawned from a template name into a draw group ("Screens" unless named), with
-- the record it was made from bound to it as its script table (what its clicks and hovers read).
function CreateScreenObject(args)
  local id = SpawnObject({
    Name = args.Name,
    Group = args.Group or "Screens",
    X = args.X,
    Y = args.Y,
    Scale = args.Scale,
    Animation = args.Animation,
    Alpha = args.Alpha,
    AlphaTarget = args.AlphaTarget,
    DestinationId = args.DestinationId,
    OffsetX = args.OffsetX,
    OffsetY = args.OffsetY,
  })
  AttachScriptTable({ Id = id, Table = args })
  return id
end

-- A component of a screen: an object in the scene, known to the screen by its id, carrying the
-- fields it was made with (its data, its callbacks).
function CreateScreenComponent(args)
  local component = {}
  for key, value in pairs(args) do
    component[key] = value
  end
  component.Id = CreateScreenObject(args)
  return component
end

-- A full screen takes over: the player stands still and only the screen takes input.
function OpenScreen(screen)
  OpenScreens[screen.Name] = screen
  FreezePlayer(screen.Name)
  SetConfigOption({ Name = "ExclusiveInteract", Value = true })
  SetCursorEnabled(true)
  return screen
end

-- A screen's input loop: holds the screen's input block until a notification of its input
-- event arrives. A press would carry the pressed component; none carried means "just return".
function HandleScreenInput(screen)
  HostEffect("HandleScreenInput")
  AddInputBlock(screen.Name)
  screen.InputResultCount = select("#", WaitForNotify("ScreenInput" .. screen.Name))
  RemoveInputBlock(screen.Name)
end

function GetComponentIds(components)
  local ids = {}
  for _, component in pairs(components or {}) do
    if type(component) == "table" and component.Id ~= nil then
      ids[#ids + 1] = component.Id
    end
  end
  table.sort(ids)
  return ids
end

-- Fades the objects out and destroys them; waits, so only a script thread may call it.
function CloseScreenIds(ids, fade)
  for _, id in ipairs(ids) do
    SetAlpha(id, 0)
  end
  Wait(fade or 0, "ScreenFade")
  for _, id in ipairs(ids) do
    DestroyObject(id)
  end
end

function OnScreenCloseStarted(screen)
  HostEffect("OnScreenCloseStarted")
  screen.KeepOpen = false
  SetCursorEnabled(false)
end

function OnScreenCloseFinished(screen)
  HostEffect("OnScreenCloseFinished")
  OpenScreens[screen.Name] = nil
  UnfreezePlayer(screen.Name)
end

-- A new run in its first room: what the player's "new run" choice does.
-- `...`: the special-run statuses of the new run ("trial", "oath").
function StartRunAtFirstRoom(...)
  StartNewRun()
  for _, status in ipairs({ ... }) do
    if status == "trial" then
      CurrentRun.TrialRun = true
    elseif status == "oath" then
      CurrentRun.OathRun = true
    end
  end
  DebugPrint({ Text = "new run" })
  StartRoomTransition(FirstRoomName)
end

-- Back to the title screen: no run.
function EndRun()
  CurrentRun = nil
end

-- Called by the engine once per frame, through the function object it resolved at start. Left to
-- itself the stand-in plays on its own; a launch timeline (HostTimelineDriven) makes every choice.
function OnHostFrame(dt)
  HostFrameCount = HostFrameCount + 1
  if CurrentRun == nil and not HostTimelineDriven then
    StartRunAtFirstRoom()
  end
  return dt
end

ScriptBodyDone("Main.lua")
