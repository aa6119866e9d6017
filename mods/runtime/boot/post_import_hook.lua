-- The post-import hook: notices the host room script defining the map-state initialiser, then
-- runs the late phase when that script's main chunk returns, so every function of the file
-- exists before plugins wrap them. Everything here runs on the thread loading the room script.
local ctx = ...
local G, log, runtime = ctx.G, ctx.log, ctx.runtime
local INIT = ctx.host.globals.map_state_init
local ROOM = ctx.host.scripts.room
local MAX_LEVEL = 20
local next, pcall, rawset, tostring, type, xpcall = next, pcall, rawset, tostring, type, xpcall

local M = {}

-- Logs the reason, then runs the late phase so that no error escapes into the host's script.
local function run_late_guarded(reason)
  log("post-import hook: " .. reason .. " -- running the late phase on the engine script thread")
  local ok, err = xpcall(function()
    runtime.run_late()
  end, ctx.handler)
  if not ok then
    ctx.log_failure(ctx.lines.late_phase_failed, err)
  end
end

-- The first main chunk on the stack (the room script) and its source, or nil.
local function main_chunk(getinfo)
  for level = 3, MAX_LEVEL + 1 do
    local info = getinfo(level, "Sf")
    if not info then
      return nil
    end
    if info.what == "main" then
      return info.func, info.source
    end
  end
  return nil
end

-- The return hook that runs the late phase when `chunk` returns; every other event goes to the
-- previous hook as before.
local function return_hook(dbg, chunk, source, prev)
  local getinfo, sethook = dbg.getinfo, dbg.sethook
  local fired = false
  return function(event, line)
    local info = not fired and event == "return" and getinfo(2, "f")
    if not (info and info.func == chunk) then
      if prev.hook and (event ~= "return" or prev.returns) then
        -- A tail call keeps the hooked function at the level the previous hook expects.
        return prev.hook(event, line)
      end
      return
    end
    if prev.hook and prev.returns then
      prev.hook(event, line)
    end
    fired = true
    -- Restore before the late phase: it arms hooks of its own on this thread.
    if prev.hook then
      sethook(prev.hook, prev.mask, prev.count)
    else
      sethook()
    end
    run_late_guarded(source .. " returned (" .. ROOM .. " evaluated in full)")
  end
end

-- Sets a return hook for the first main chunk on the stack (the room script); true, or false
-- and a reason.
local function arm_after_chunk(dbg)
  if not (dbg.getinfo and dbg.sethook and dbg.gethook) then
    return false, "debug.getinfo/sethook/gethook unavailable"
  end
  local chunk, source = main_chunk(dbg.getinfo)
  if not chunk then
    return false, "no main chunk on the stack"
  end
  local prev_hook, prev_mask, prev_count = dbg.gethook()
  if prev_hook ~= nil and type(prev_hook) ~= "function" then
    return false, "a C hook is already installed (" .. tostring(prev_hook) .. ")"
  end
  prev_mask, prev_count = prev_mask or "", prev_count or 0
  local prev = { hook = prev_hook, mask = prev_mask, count = prev_count }
  prev.returns = prev_mask:find("r", 1, true) ~= nil
  local mask = prev.returns and prev_mask or (prev_mask .. "r")
  dbg.sethook(return_hook(dbg, chunk, source, prev), mask, prev_count)
  log(
    "post-import hook: "
      .. ROOM
      .. " defined "
      .. INIT
      .. " mid-file; late phase deferred until its main chunk "
      .. source
      .. " returns"
  )
  return true
end

local function run_mid_file(reason)
  log(
    "WARNING: post-import hook: "
      .. ROOM
      .. " defined "
      .. INIT
      .. " but the late phase cannot wait for the end of the file ("
      .. tostring(reason)
      .. "); running it mid-file: plugin wraps on functions defined after "
      .. INIT
      .. " will be overwritten"
  )
  run_late_guarded(ROOM .. " defined " .. INIT .. " (mid-file fallback)")
end

-- Installs the watcher on the host's global table. Captures the previous metatable and the
-- debug functions now: later replacements of either do not affect the hook.
function M.arm()
  local raw = type(debug) == "table" and debug or {}
  local dbg = { getinfo = raw.getinfo, sethook = raw.sethook, gethook = raw.gethook }
  -- The raw forms see through a protected metatable (one with __metatable).
  local getmt = raw.getmetatable or getmetatable
  local setmt = raw.setmetatable or setmetatable

  local prev_mt = getmt(G)
  local prev_newindex = prev_mt and prev_mt.__newindex
  local watcher_mt = {}
  local done = false

  local function watcher(t, key, value)
    if prev_newindex == nil then
      rawset(t, key, value)
    elseif type(prev_newindex) == "function" then
      prev_newindex(t, key, value)
    else
      prev_newindex[key] = value
    end
    if done or key ~= INIT then
      return
    end
    done = true
    -- Leave a metatable chained on top of ours in place; ours is a pass-through from now on.
    if getmt(t) == watcher_mt then
      setmt(t, prev_mt)
    end
    local ok, armed, reason = pcall(arm_after_chunk, dbg)
    if not ok then
      run_mid_file(armed)
    elseif not armed then
      run_mid_file(reason)
    end
  end

  for k, v in next, prev_mt or {} do
    watcher_mt[k] = v
  end
  watcher_mt.__newindex = watcher
  setmt(G, watcher_mt)
end

return M
