-- Gesture queueing: `dispatch` (called while polling, on the frame), the barrier and `select`;
-- they are the companion object's input operations.
-- Queueing never runs a host callback; the input pass does that later, one record at a time.
-- Native members used (all optional): dualscreen_enabled.
local ctx = ...
local S, MODES = ctx.S, ctx.modes
local error, type = error, type

local LIMIT = 128
local OVERFLOW = "companion pointer queue overflow"

-- The record's pointer as the native side sent it (either spelling), or nil.
local function pointerOf(record)
  local pointer = record.pointer_id
  if pointer == nil then
    pointer = record.pointerId
  end
  return pointer
end

local function stamped(record)
  local copy = ctx.shallow(record)
  copy.Q2DSQueuedAt = ctx.worldTime() or 0
  return copy
end

local function endGesture()
  S.pressed, S.activePointer, S.activeZone = nil, nil, nil
end

-- The barrier: nothing queued before it may act; the queued cancel clears the hover later,
-- inside a pass, since a hover callback may be suspended right now.
local function cancelGestures()
  S.queue = {
    stamped({ kind = "cancel", pointer_id = -1, zone = "none", generation = S.generation }),
  }
  endGesture()
end

local function mergeable(last, copy)
  return last ~= nil
    and last.kind == "move"
    and copy.kind == "move"
    and last.generation == copy.generation
    and last.zone == copy.zone
    and pointerOf(last) == pointerOf(copy)
end

local function dispatch(record)
  if not ctx.observeMapLifetime() or S.failed or not ctx.bridge_true("dualscreen_enabled") then
    return
  end
  if type(record) ~= "table" then
    ctx.logError("dual screen gesture ignored: not a record (" .. type(record) .. ")")
    return
  end
  if record.kind == "mode" and not MODES[record.mode] then
    return
  end
  if record.kind == "cancel" and (pointerOf(record) == -1 or record.zone == "none") then
    cancelGestures()
    return
  end
  local copy = stamped(record)
  local queue = S.queue
  if mergeable(queue[#queue], copy) then
    queue[#queue] = copy
  elseif #queue < LIMIT then
    queue[#queue + 1] = copy
  else
    ctx.stop(OVERFLOW)
  end
end

-- Requests `mode` for the next switch, which waits until the queue is empty.
local function select(mode)
  if not ctx.observeMapLifetime() or not ctx.bridge_true("dualscreen_enabled") then
    return false
  end
  if not MODES[mode] then
    error("unknown companion mode", 0)
  end
  S.requested = mode
end

return {
  INPUT_MODES = MODES,
  pointerOf = pointerOf,
  endGesture = endGesture,
  cancelGestures = cancelGestures,
  dispatch = dispatch,
  select = select,
}
