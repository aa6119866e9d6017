-- Held updates and the switch body. A switch that replaces shown content runs inside a held
-- update: the native side keeps the last committed picture until the switch ends it. The body
-- applies its outcome only while the generation is its own or the one it replaced; a newer
-- generation owns the companion and the outcome is dropped.
-- Native members used: log; optional: dualscreen_update_begin, dualscreen_update_end,
--   dualscreen_update_abort.
local ctx = ...
local S, native = ctx.S, ctx.native
local pcall, xpcall = pcall, xpcall

local SUMMARIES = 40

local function held_updates()
  return ctx.bridge("dualscreen_update_begin") ~= nil
    and ctx.bridge("dualscreen_update_end") ~= nil
    and ctx.bridge("dualscreen_update_abort") ~= nil
end

-- A token for a held update of generation `epoch`, or nil (refused, raised, or impossible
-- because the bridge lacks one of the three update functions).
local function beginHeld(epoch)
  if not held_updates() then
    return nil
  end
  local ok, token = pcall(ctx.bridge("dualscreen_update_begin"), epoch)
  if ok and token then
    return token
  end
  return nil
end

-- Whether the native side committed the held update; a raising end counts as refused.
local function endHeld(epoch, token)
  local fn = ctx.bridge("dualscreen_update_end")
  if not fn then
    return false
  end
  local ok, committed = pcall(fn, epoch, token)
  return ok and committed and true or false
end

local function abortHeld(epoch, token)
  local fn = token and ctx.bridge("dualscreen_update_abort")
  if fn then
    pcall(fn, epoch, token)
  end
end

local function holds(epoch)
  return ctx.observeMapLifetime() and S.generation == epoch
end

local function complete(job)
  S.completedMode = S.mode
  ctx.renewBaseline()
  S.lastSignature = S.contentActive and ctx.signature(true) or nil
  if S.refreshLogs >= SUMMARIES then
    return
  end
  local now = ctx.worldTime() or job.start
  local ok, line = pcall(ctx.switchSummary, job.cause, now - job.start, job.keepShell)
  if ok then
    S.refreshLogs = S.refreshLogs + 1
    pcall(native.log, line)
  end
end

-- job: epoch (the generation the switch creates), token (or nil), mode, explicit, content,
-- keepShell, cause, start (world time when scheduled).
local function run(job)
  local E, token = job.epoch, job.token
  if S.failed or not holds(E - 1) then
    abortHeld(E, token)
    return
  end
  local ok, err =
    xpcall(ctx.open, ctx.traceback, job.mode, job.explicit, job.content, job.keepShell)
  if ok and not holds(E) then
    ok, err = false, ctx.STALE
  end
  -- Committed requires success: a failed switch without a token has shown nothing worth keeping.
  local committed = false
  if ok then
    committed = token == nil or endHeld(E, token)
  end
  if not committed then
    abortHeld(E, token)
  elseif not holds(E) then
    committed, ok, err = false, false, ctx.STALE
    abortHeld(E, token)
  end
  if S.generation ~= E and S.generation ~= E - 1 then
    return
  end
  S.busy = false
  if not ok and err ~= ctx.STALE then
    ctx.stop(err)
  elseif not committed then
    ctx.close()
  else
    complete(job)
  end
end

-- The body of a switch thread. Anything that escapes the body itself (a raising summary, a
-- bridge that breaks mid-way) must not leave `busy` set for ever.
local function switchBody(job)
  local ok, err = xpcall(run, ctx.traceback, job)
  if not ok and (S.generation == job.epoch or S.generation == job.epoch - 1) then
    S.busy = false
    ctx.stop(err)
  end
end

return {
  heldUpdates = held_updates,
  beginHeld = beginHeld,
  endHeld = endHeld,
  abortHeld = abortHeld,
  switchBody = switchBody,
}
