-- Gesture intake as far as the tick needs it: a "mode" gesture requests its mode while run
-- content is shown, every other record waits in the bounded queue, and an input pass takes up
-- to 16 records off it. Touch processing (hit tests, hover, presses) replaces the pass body.
local ctx = ...
local H, S = ctx.host, ctx.S
local math, table, type = math, table, type

local QUEUE_LIMIT, PASS_LIMIT = 128, 16

local function dispatch(record)
  if not ctx.bridge_true("dualscreen_enabled") or type(record) ~= "table" then
    return
  end
  if record.kind == "mode" then
    if S.contentActive and H.text_ids[record.mode] ~= nil then
      S.requested = record.mode
    end
    return
  end
  if #S.queue >= QUEUE_LIMIT then
    ctx.stop("companion pointer queue overflow")
    return
  end
  S.queue[#S.queue + 1] = record
end

-- Forgets the gesture in progress and everything queued: the fit or the content changed.
local function cancelGestures()
  S.queue = {}
  S.pressed, S.hovered, S.activePointer, S.activeZone = nil, nil, nil, nil
end

local function inputPass(epoch)
  if not ctx.observeMapLifetime() or S.generation ~= epoch then
    return
  end
  for _ = 1, math.min(PASS_LIMIT, #S.queue) do
    table.remove(S.queue, 1)
  end
  S.busy = false
end

return {
  dispatch = dispatch,
  cancelGestures = cancelGestures,
  inputPass = inputPass,
}
