-- The companion object's operations: tick, status, select, close, probe and dispatch, with the
-- canvas publication they share.
local ctx = ...
local H, S = ctx.host, ctx.S
local F, HP = H.fields, H.helpers
local error, ipairs, next, pcall, type, xpcall = error, ipairs, next, pcall, type, xpcall

local NARROW = { inventory = true, gifts = true }

local function visibleWidth(mode)
  return NARROW[mode] and 1220 or 1460
end

local function publishCanvas(mode)
  local canvas = ctx.bridge("dualscreen_canvas")
  if not canvas then
    return false
  end
  local w, h = ctx.host_size()
  return canvas(w, h, visibleWidth(mode or S.mode), 1080) == true
end

-- The screen's active category name, or nil.
local function category_name(screen)
  if type(screen) ~= "table" then
    return nil
  end
  local categories, index = screen[F.item_categories], screen[F.active_category]
  local category = type(categories) == "table" and categories[index] or nil
  return type(category) == "table" and category[F.name] or nil
end

local function pins(screen)
  local list = type(screen) == "table" and screen[F.pins] or nil
  return type(list) == "table" and list or {}
end

local function locked_pins(screen)
  local out = {}
  for _, pin in ipairs(pins(screen)) do
    if type(pin) == "table" and not pin[F.pin_by_hover] then
      out[#out + 1] = pin
    end
  end
  return out
end

-- Saves the shown view under the current mode: its category and the keys of its locked pins.
local function remember()
  local screen = S.screen
  if screen == nil then
    return
  end
  local keys = {}
  local pin_key = S.env and S.env.E[HP.pin_key]
  for _, pin in ipairs(locked_pins(screen)) do
    keys[#keys + 1] = type(pin_key) == "function" and pin_key(pin) or nil
  end
  S.saved[S.mode] = { category = category_name(screen), pins = keys }
end

local function count(map)
  local n = 0
  for _ in next, map do
    n = n + 1
  end
  return n
end

local function status()
  return {
    enabled = S.running,
    content = S.contentActive,
    contentEpoch = S.contentEpoch,
    probe = S.probeActive,
    failed = S.failed,
    busy = S.busy,
    mode = S.mode,
    generation = S.generation,
    visibleWidth = visibleWidth(S.mode),
    visibleHeight = 1080,
    backgroundRevision = S.backgroundRevision,
    backgroundGeneration = S.backgroundGeneration,
    category = category_name(S.screen),
    pins = #pins(S.screen),
    lockedPins = #locked_pins(S.screen),
    pointerId = S.activePointer,
    queued = #S.queue,
    owned = count(S.owned),
  }
end

local function close()
  local generation = S.generation
  if not ctx.observeMapLifetime() or S.generation ~= generation then
    return
  end
  pcall(remember)
  S.generation = S.generation + 1
  S.running, S.probeActive, S.busy = false, false, false
  S.queue = {}
  ctx.destroy(false)
  ctx.clearNative()
end

local function anything_built()
  return S.running or S.screen ~= nil or S.busy or next(S.owned) ~= nil
end

-- Until the views land, a tick runs the fence and the native proof mode only.
local function protected_tick()
  if not ctx.bridge_true("dualscreen_enabled") then
    if anything_built() or #S.queue > 0 then
      close()
    end
    return
  end
  if not publishCanvas() then
    if anything_built() then
      close()
    end
    return
  end
  if ctx.bridge_true("dualscreen_probe_ready") then
    ctx.probe()
    return
  end
  if S.probeActive then
    close()
  end
end

local function tick()
  if not ctx.observeMapLifetime() or S.failed then
    return
  end
  local ok, err = xpcall(protected_tick, ctx.traceback)
  if not ok then
    ctx.stop(err)
  end
end

local function not_built()
  error("not built yet", 0)
end

return {
  visibleWidth = visibleWidth,
  publishCanvas = publishCanvas,
  remember = remember,
  close = close,
  companion = {
    tick = tick,
    status = status,
    select = not_built,
    close = close,
    probe = ctx.probe,
    dispatch = not_built,
  },
}
