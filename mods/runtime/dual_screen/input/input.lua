-- The input pass's work: up to 16 queued gestures taken in order and turned into hover, press,
-- tab requests, category changes and detail pins. One gesture at a time owns the input: the
-- first finger down, in one zone.
-- Native members used: log.
local ctx = ...
local H, S, native = ctx.host, ctx.env.S, ctx.native
local F, HP = H.fields, H.helpers
local string, table, tostring, type = string, table, tostring, type

local PER_PASS, WAIT_LINES, SLOW = 16, 12, 0.15
local NOWHERE = ctx.screen.nowhere
local MODE_FIELD = ctx.screen.published.tab_mode_field

-- A coordinate of the record; anything but a number is nowhere.
local function coordinate(value)
  return type(value) == "number" and value or NOWHERE
end

local function release()
  ctx.end_gesture()
  ctx.hover(nil)
end

local function tapped(button, life)
  local kind = ctx.button_kind(button)
  if kind == "tab" then
    life.request(button[MODE_FIELD])
  elseif kind == "category" then
    ctx.change_category(button, life)
  elseif kind == "trait" then
    ctx.env.env_helper(S.built.env.E, HP.trait_pin)(
      button[F.screen_link] or S.view.screen,
      button,
      {}
    )
  elseif kind == "resource" then
    ctx.hover(button)
  end
end

local function owns(kind, pointer)
  if kind == "down" then
    return S.view.active_pointer == nil
  end
  return (S.view.active_pointer ~= nil and pointer == S.view.active_pointer)
    or (kind == "cancel" and pointer == -1)
end

local function process(record, life)
  if not life.observe() or not S.built.running or record.generation ~= S.instance.generation then
    return
  end
  local kind = record.kind
  if kind == "mode" then
    if S.view.content_active and ctx.modes[record.mode] then
      life.request(record.mode)
    end
    return
  end
  local pointer, zone = ctx.pointer_of(record) or 0, record.zone or "menu"
  if not owns(kind, pointer) then
    return
  end
  if kind == "down" then
    S.view.active_pointer, S.view.active_zone = pointer, zone
  elseif kind ~= "cancel" and zone ~= S.view.active_zone then
    -- A finger that wanders into another zone ends its gesture there.
    release()
    return
  end
  local hit = ctx.hit_test(coordinate(record.x), coordinate(record.y), zone)
  if kind == "cancel" then
    release()
  elseif kind == "down" then
    S.view.pressed = hit
    ctx.hover(hit)
  elseif kind == "move" then
    ctx.hover(hit)
  elseif kind == "up" then
    if hit ~= nil and hit == S.view.pressed then
      tapped(hit, life)
    end
    ctx.end_gesture()
  end
end

local wait_lines = 0

local function note_wait(record, now)
  local age = (now or 0) - (record.Q2DSQueuedAt or now or 0)
  if age >= SLOW and wait_lines < WAIT_LINES then
    wait_lines = wait_lines + 1
    native.log(
      string.format(
        "dual screen input wait: kind=%s lua_age=%.3f queued=%d",
        tostring(record.kind),
        age,
        #S.built.queue
      )
    )
  end
end

-- One pass in the generation `epoch`. `life`: observe (the fence), request (asks for a mode) and
-- shown (a category display has completed). Raises what the work raised.
local function drain(epoch, life)
  for _ = 1, PER_PASS do
    if S.instance.generation ~= epoch or #S.built.queue == 0 then
      return
    end
    local record = table.remove(S.built.queue, 1)
    note_wait(record, ctx.env.world_time())
    if record.generation == epoch then
      if
        S.map.requested == nil
        or record.kind == "mode"
        or record.kind == "cancel"
        or record.zone == "chrome"
      then
        process(record, life)
      elseif (ctx.pointer_of(record) or 0) == S.view.active_pointer then
        -- A mode is on its way: the old view's items no longer react.
        release()
      end
    end
  end
end

return {
  drain = drain,
}
