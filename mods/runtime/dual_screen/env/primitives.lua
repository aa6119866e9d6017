-- The 27 guarded engine screen primitives. Each checks entry and ownership, applies the
-- companion's bookkeeping and view rules, and only then forwards the record (or a copy) to the
-- snapshot's primitive of the same name.
local ctx = ...
local H, S = ctx.host, ctx.S
local SEL, F, P, T = H.selectors, H.fields, H.primitives, H.templates
local ipairs, next, pairs, type = ipairs, next, pairs, type

-- Presentation code fades anchors that may not exist; without a selector such a call would
-- reach every object, so it is dropped instead.
local QUIET = { alpha = true, text_modify = true, destroy = true, text_destroy = true }
local TEXT = { text_create = true, text_modify = true }
local MOVES = { move = true, teleport = true }
local ICONS = ctx.screen.icons
local HIGHLIGHT_SCALE, DENSE_CHILD_SCALE = ICONS.equipped_highlight, ICONS.dense_boon.child_scale

local function empty_list(list)
  return list == nil or (type(list) == "table" and next(list) == nil)
end

local function selects_nothing(args)
  return type(args) == "table"
    and args[SEL.id] == nil
    and args[SEL.destination] == nil
    and empty_list(args[SEL.ids])
    and empty_list(args[SEL.destinations])
end

-- Step 9's rule: a suppressed stock control, or a HUD auxiliary icon under an alpha while the
-- HUD items are hidden or its slot is taken.
local function hidden(env, record, kind)
  if record == nil then
    return false
  end
  if record.suppressed then
    return true
  end
  if kind ~= "alpha" or not record.hud_auxiliary then
    return false
  end
  local slots = env.E.Q2DSEquippedSlots
  return env.E.Q2DSShowHUD == false
    or (record.hud_slot ~= nil and type(slots) == "table" and slots[record.hud_slot] ~= nil)
end

local function targets_foreground(args, entry)
  if entry then
    return entry.foreground
  end
  local list = args[SEL.ids]
  if args[SEL.id] ~= nil or empty_list(list) then
    return false
  end
  for _, id in pairs(list) do
    local record = S.view.objects[id]
    if not (record and record.foreground) then
      return false
    end
  end
  return true
end

local function absolute(args)
  return args[SEL.destination] == nil
    and args[SEL.destinations] == nil
    and not args[F.from_current]
    and not args[F.additive]
    and args[F.angle] == nil
    and args[F.distance] == nil
end

-- Step 5: the helpers place in logical positions; foreground objects sit shifted.
local function translate(env, kind, args, entry)
  if not (env.foreground and MOVES[kind] and absolute(args)) then
    return args
  end
  local y = args[F.offset_y]
  if type(y) ~= "number" or not targets_foreground(args, entry) then
    return args
  end
  local out = ctx.shallow(args)
  out[F.offset_y] = y + (env.E.Q2DSForegroundOffsetY or 0)
  return out
end

local function set_scale(id, scale)
  ctx.primitive("scale")({ [SEL.id] = id, [F.fraction] = scale })
  local record = S.view.objects[id]
  if record then
    record.Scale = scale
    if type(record.params) == "table" then
      record.params[F.scale] = scale
    end
  end
end

local function dense(record)
  local button = record.button
  return (type(record.params) == "table" and record.params.Q2DSDenseBoon)
    or (type(button) == "table" and button.Q2DSDenseBoon)
end

-- Steps 6, 7, 12 and 13: what attaches and moves tell the companion about its objects.
local function remember(kind, args, fwd, entry)
  local id, destination = args[SEL.id], args[SEL.destination]
  if kind == "attach" and id ~= nil and destination ~= nil then
    if entry then
      entry.parent_id = destination
      local parent = S.view.objects[destination]
      if
        type(entry.params) == "table"
        and entry.params[F.scale] == ICONS.dense_boon.child_from
        and parent
        and dense(parent)
      then
        set_scale(id, DENSE_CHILD_SCALE)
      end
    end
  elseif MOVES[kind] and entry then
    if destination ~= nil and empty_list(args[SEL.ids]) then
      entry.destination_move = ctx.shallow(fwd)
    else
      entry.destination_move = nil
    end
  elseif kind == "attach_script" and id ~= nil then
    local record = entry or { Id = id, birth_generation = S.instance.generation }
    S.view.objects[id] = record
    record.button = args[F.script_table]
  end
end

-- Steps 8 and 9 for texts: nil drops the call.
local function text_rule(env, kind, fwd, entry)
  if not TEXT[kind] or entry == nil then
    return fwd
  end
  if hidden(env, entry, kind) then
    return nil
  end
  local button = entry.button
  if type(button) == "table" and button[F.trait_data] ~= nil then
    if fwd[F.hide] or fwd[F.symbol_scale] == 0 then
      return nil
    end
    fwd = ctx.shallow(fwd)
    fwd[F.block_tooltips] = true
  end
  return fwd
end

-- Step 10: one call per listed id, each at its own visibility.
local function alpha_each(env, kind, args, fwd)
  local ids = {}
  if args[SEL.id] ~= nil then
    ids[1] = args[SEL.id]
  end
  for _, id in pairs(args[SEL.ids]) do
    ids[#ids + 1] = id
  end
  local host = ctx.primitive(kind)
  for _, id in ipairs(ids) do
    local one = ctx.shallow(fwd)
    one[SEL.id], one[SEL.ids] = id, nil
    one[F.fraction] = hidden(env, S.view.objects[id], "alpha") and 0 or args[F.fraction]
    host(one)
  end
end

local function forget(args)
  local ids = { args[SEL.id] }
  for _, id in pairs(args[SEL.ids] or {}) do
    ids[#ids + 1] = id
  end
  for _, id in pairs(ids) do
    S.view.owned[id], S.view.objects[id] = nil, nil
  end
end

local function guarded(env, kind)
  return function(args)
    env.current()
    if QUIET[kind] and selects_nothing(args) then
      return nil
    end
    ctx.check(args)
    local entry = args[SEL.id] ~= nil and S.view.objects[args[SEL.id]] or nil
    local fwd = translate(env, kind, args, entry)
    remember(kind, args, fwd, entry)
    fwd = text_rule(env, kind, fwd, entry)
    if fwd == nil then
      return nil
    end
    if kind == "alpha" and hidden(env, entry, kind) then
      fwd = ctx.shallow(fwd)
      fwd[F.fraction] = 0
    end
    if kind == "alpha" and not empty_list(args[SEL.ids]) then
      return alpha_each(env, kind, args, fwd)
    end
    if kind == "animation" and args[F.name] == T.equipped_highlight then
      local target = args[SEL.destination] or args[SEL.id]
      if target ~= nil then
        set_scale(target, HIGHLIGHT_SCALE)
      end
    end
    if kind == "destroy" then
      forget(args)
    end
    return ctx.primitive(kind)(fwd)
  end
end

-- The guarded primitives of one environment, by host name.
local function guarded_primitives(env)
  local out = {}
  for kind, name in pairs(P) do
    out[name] = guarded(env, kind)
  end
  return out
end

return {
  guarded_primitives = guarded_primitives,
}
