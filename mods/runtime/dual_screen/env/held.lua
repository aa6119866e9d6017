-- Held updates: while one is open the native side keeps its last committed picture and refuses
-- every other begin, so each token granted must be ended or aborted exactly once, whatever
-- becomes of the work that asked for it. The open one is recorded here (`open`) from
-- its begin until it is ended or aborted; the host may kill the thread that holds it (a map
-- load kills every non-persistent script thread), and then whoever departs its generation
-- aborts it in the thread's stead. A thread that wakes later finds its token gone and leaves
-- it alone.
-- Native members used (all optional): dualscreen_update_begin, dualscreen_update_end,
--   dualscreen_update_abort.
local ctx = ...
local pcall, rawequal = pcall, rawequal

-- The open held update: epoch, token and the bridge's end and abort that granted it.
local open = nil

local function held_updates()
  return ctx.bridge("dualscreen_update_begin") ~= nil
    and ctx.bridge("dualscreen_update_end") ~= nil
    and ctx.bridge("dualscreen_update_abort") ~= nil
end

-- The record of an open held update of `epoch` with `token`, or nil when that one is not open.
local function recorded(epoch, token)
  local held = open
  if held ~= nil and held.epoch == epoch and rawequal(held.token, token) then
    return held
  end
  return nil
end

-- Drops the open held update, if there is one, protected: the native side keeps its last
-- committed picture. The end and abort go to the functions of the begin that granted the
-- token: removing them from the native table later must not leave it held for good.
local function abandon_held()
  local held = open
  if held == nil then
    return
  end
  open = nil
  pcall(held.abort, held.epoch, held.token)
end

-- A token for a held update of generation `epoch`, or nil (refused, raised, or impossible
-- because the bridge lacks one of the three update functions).
local function begin_held(epoch)
  if not held_updates() then
    return nil
  end
  -- Nothing may still hold the native side, or it would refuse this begin.
  abandon_held()
  local ok, token = pcall(ctx.bridge("dualscreen_update_begin"), epoch)
  if not (ok and token) then
    return nil
  end
  open = {
    epoch = epoch,
    token = token,
    finish = ctx.bridge("dualscreen_update_end"),
    abort = ctx.bridge("dualscreen_update_abort"),
  }
  return token
end

-- Whether the native side committed the held update; a raising end counts as refused, and so
-- does a token that is no longer open (its work was abandoned meanwhile). A refused end leaves
-- the update recorded: the caller aborts it.
local function end_held(epoch, token)
  local held = recorded(epoch, token)
  if held == nil then
    return false
  end
  local ok, committed = pcall(held.finish, epoch, token)
  if ok and committed then
    open = nil
    return true
  end
  return false
end

-- Aborts the held update of `epoch` and `token` only while it is still open.
local function abort_held(epoch, token)
  if token ~= nil and recorded(epoch, token) then
    abandon_held()
  end
end

return {
  begin_held = begin_held,
  end_held = end_held,
  abort_held = abort_held,
  abandon_held = abandon_held,
}
