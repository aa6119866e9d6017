-- Gesture intake as far as the tick needs it, until a touch-input part supplies `dispatch`,
-- `select`, `cancelGestures` and `inputPass` on ctx (`inputOp` prefers those). Without an
-- input pass nothing would ever drain the queue, so this intake queues nothing: a "mode"
-- gesture requests its mode while run content is shown, a barrier clears the gesture state,
-- and every other record is dropped.
local ctx = ...
local S = ctx.S
local error, type = error, type

local MODES = { traits = true, arcana = true, inventory = true, gifts = true }

local function usable()
  return ctx.observeMapLifetime() and not S.failed and ctx.bridge_true("dualscreen_enabled")
end

local function basicCancel()
  S.queue = {}
  S.pressed, S.activePointer, S.activeZone = nil, nil, nil
end

local function basicDispatch(record)
  if not usable() or type(record) ~= "table" then
    return
  end
  if record.kind == "mode" then
    if MODES[record.mode] and S.running and S.contentActive then
      S.requested = record.mode
    end
  elseif record.kind == "cancel" then
    local pointer = record.pointer_id
    if pointer == nil then
      pointer = record.pointerId
    end
    if pointer == -1 or record.zone == "none" then
      basicCancel()
    end
  end
end

local function basicSelect(mode)
  if not ctx.observeMapLifetime() or not ctx.bridge_true("dualscreen_enabled") then
    return false
  end
  if not MODES[mode] then
    error("unknown companion mode", 0)
  end
  S.requested = mode
end

local BASIC = { dispatch = basicDispatch, select = basicSelect, cancelGestures = basicCancel }

-- The input operation `name` of the touch-input part, else the basic one here (none for
-- `inputPass`).
local function inputOp(name)
  local op = ctx[name]
  if type(op) == "function" then
    return op
  end
  return BASIC[name]
end

return {
  inputOp = inputOp,
}
