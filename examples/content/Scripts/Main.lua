-- The stand-in host's main script: run bookkeeping, the thread starter and the frame function.
-- Every function is a top-level global whose only upvalue is _ENV, like the game's own.
-- luacheck: read globals DebugPrint ScheduleThread GetTime Wait StartRoomTransition ScriptBodyDone
-- The engine and the other script call these by name.
-- luacheck: ignore 131
-- luacheck: globals CurrentRun HostFrameCount

HostFrameCount = 0

FirstRoomName = "Opening"

-- Starts `fn` as a host script thread on the next frame; room code runs in these.
function StartThread(fn, ...)
  local thread = coroutine.create(fn)
  return ScheduleThread(thread, ...)
end

function StartNewRun()
  CurrentRun = { Depth = 0, CurrentRoom = nil, RoomHistory = {}, StartTime = GetTime() }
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

-- Called by the engine once per frame, through the function object it resolved at start.
function OnHostFrame(dt)
  HostFrameCount = HostFrameCount + 1
  if CurrentRun == nil then
    StartNewRun()
    DebugPrint({ Text = "new run" })
    StartRoomTransition(FirstRoomName)
  end
  return dt
end

ScriptBodyDone("Main.lua")
