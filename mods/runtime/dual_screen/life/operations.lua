-- The companion object (tick, status, select, close, probe and dispatch), the status record,
-- `close` and the canvas publication and view saving that the switch shares.
-- Native members used (all optional): dualscreen_canvas, dualscreen_enabled.
local ctx = ...
local H, S = ctx.host, ctx.env.S
local F, HP = H.fields, H.helpers
local error, ipairs, next, pcall, type = error, ipairs, next, pcall, type

local SCREEN, MODES = ctx.screen, ctx.modes
-- An unknown mode publishes the first mode's width.
local FIRST = SCREEN.modes[1]

local function visible_width(mode)
  return (MODES[mode] or FIRST).canvas_width
end

local function publish_canvas(mode)
  local canvas = ctx.env.bridge("dualscreen_canvas")
  if not canvas then
    return false
  end
  local w, h = ctx.env.host_size()
  return canvas(w, h, visible_width(mode or S.map.mode), SCREEN.canvas_height) == true
end

-- The screen's active category name, or nil.
local function category_name(screen)
  local category = ctx.view.active_category(screen)
  return category and category[F.name]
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
  local screen = S.view.screen
  if screen == nil then
    return
  end
  local keys = {}
  local pin_key = S.built.env and S.built.env.E[HP.pin_key]
  for _, pin in ipairs(locked_pins(screen)) do
    keys[#keys + 1] = type(pin_key) == "function" and pin_key(pin) or nil
  end
  S.content.saved[S.map.mode] = { category = category_name(screen), pins = keys }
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
    enabled = S.built.running,
    content = S.view.content_active,
    contentEpoch = S.instance.content_epoch,
    probe = S.built.probe_active,
    failed = S.instance.failed,
    busy = S.built.busy,
    mode = S.map.mode,
    generation = S.instance.generation,
    visibleWidth = visible_width(S.map.mode),
    visibleHeight = SCREEN.canvas_height,
    backgroundRevision = S.shell.background_revision,
    backgroundGeneration = S.shell.background_generation,
    category = category_name(S.view.screen),
    pins = #pins(S.view.screen),
    lockedPins = #locked_pins(S.view.screen),
    pointerId = S.view.active_pointer,
    queued = #S.built.queue,
    owned = count(S.view.owned),
  }
end

local function close()
  local generation = S.instance.generation
  if not ctx.observe_map_lifetime() or S.instance.generation ~= generation then
    return
  end
  pcall(remember)
  S.instance.generation = S.instance.generation + 1
  -- The private environment goes with the rest: it holds most of the companion's memory, and the
  -- next switch makes a new one.
  S.built = ctx.env.new_built()
  ctx.destroy(false)
  ctx.clear_native()
end

-- Queues a gesture record of the native side; a full queue stops the companion.
local function dispatch(record)
  if
    not ctx.observe_map_lifetime()
    or S.instance.failed
    or not ctx.env.bridge_true("dualscreen_enabled")
  then
    return
  end
  local overflow = ctx.input.enqueue(record)
  if overflow then
    ctx.stop(overflow)
  end
end

-- Asks for `mode` at the next switch, which waits until the queue is empty.
local function request_mode(mode)
  S.map.requested = mode
end

local function select(mode)
  if not ctx.observe_map_lifetime() or not ctx.env.bridge_true("dualscreen_enabled") then
    return false
  end
  if not MODES[mode] then
    error("unknown companion mode", 0)
  end
  request_mode(mode)
end

return {
  publish_canvas = publish_canvas,
  remember = remember,
  close = close,
  dispatch = dispatch,
  request_mode = request_mode,
  companion = {
    tick = function()
      return ctx.tick()
    end,
    status = status,
    select = select,
    close = close,
    probe = function()
      return ctx.probe()
    end,
    dispatch = dispatch,
  },
}
