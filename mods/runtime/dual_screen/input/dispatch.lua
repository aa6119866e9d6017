-- Gesture queueing (the companion's `dispatch` queues what the native side sends, also while
-- polling on the frame) and the barrier. Queueing never runs a host callback; the input pass
-- does that later, one record at a time.
local ctx = ...
local S, MODES = ctx.env.S, ctx.modes
local type = type

local LIMIT = 128
local OVERFLOW = "companion pointer queue overflow"

-- The record's pointer as the native side sent it (either spelling), or nil.
local function pointer_of(record)
  local pointer = record.pointer_id
  if pointer == nil then
    pointer = record.pointerId
  end
  return pointer
end

local function stamped(record)
  local copy = ctx.env.shallow(record)
  copy.Q2DSQueuedAt = ctx.env.world_time() or 0
  return copy
end

local function end_gesture()
  S.view.pressed, S.view.active_pointer, S.view.active_zone = nil, nil, nil
end

-- The barrier: nothing queued before it may act; the queued cancel clears the hover later,
-- inside a pass, since a hover callback may be suspended right now.
local function cancel_gestures()
  S.built.queue = {
    stamped({ kind = "cancel", pointer_id = -1, zone = "none", generation = S.instance.generation }),
  }
  end_gesture()
end

local function mergeable(last, copy)
  return last ~= nil
    and last.kind == "move"
    and copy.kind == "move"
    and last.generation == copy.generation
    and last.zone == copy.zone
    and pointer_of(last) == pointer_of(copy)
end

-- Queues `record`; returns the error that must stop the companion when the queue is full.
local function enqueue(record)
  if type(record) ~= "table" then
    ctx.env.log_error("dual screen gesture ignored: not a record (" .. type(record) .. ")")
    return
  end
  if record.kind == "mode" and not MODES[record.mode] then
    return
  end
  if record.kind == "cancel" and (pointer_of(record) == -1 or record.zone == "none") then
    cancel_gestures()
    return
  end
  local copy = stamped(record)
  local queue = S.built.queue
  if mergeable(queue[#queue], copy) then
    queue[#queue] = copy
  elseif #queue < LIMIT then
    queue[#queue + 1] = copy
  else
    return OVERFLOW
  end
  return nil
end

return {
  pointer_of = pointer_of,
  end_gesture = end_gesture,
  cancel_gestures = cancel_gestures,
  enqueue = enqueue,
}
