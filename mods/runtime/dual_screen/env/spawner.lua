-- The guarded spawner, component creator, animation creator and group assigner of a private
-- environment: everything a helper creates is stamped with the current generation.
local ctx = ...
local H, S = ctx.host, ctx.S
local ARCANA, DENSE = ctx.screen.icons.arcana, ctx.screen.icons.dense_boon
local SEL, F, T, I = H.selectors, H.fields, H.templates, H.integration
local error, tostring, type = error, tostring, type

-- Groups that stay put when the trait foreground is re-centred.
local FIXED_GROUPS = {
  Q2DS_Chrome = true,
  Q2DS_Background = true,
  Q2DS_MenuBackground = true,
  Q2DS_Chrome_Background = true,
}
local SCREEN_CENTRE_Y = ctx.screen.layout.height / 2

local function requires_table(args)
  if type(args) ~= "table" then
    error("companion primitive requires table", 0)
  end
end

-- The icon button's two dense layouts; `sized` also sets the hit sizes of a component.
local function icon_rules(record, sized)
  if record[F.name] ~= T.icon_button then
    return
  end
  if record[F.scale] == ARCANA.host_scale then
    record[F.scale] = ARCANA.scale
    record.Q2DSArcana = true
    if sized then
      record.Q2DSWidth, record.Q2DSHeight = ARCANA.width, ARCANA.height
    end
  end
  if (record[F.scale] or DENSE.default_scale) >= DENSE.min_scale then
    record[F.scale] = DENSE.scale
    record.Q2DSDenseBoon = true
    if sized then
      record.Q2DSWidth, record.Q2DSHeight = DENSE.width, DENSE.height
    end
  end
end

local function spawner(env)
  return function(args)
    env.current()
    requires_table(args)
    local record = ctx.copy(args)
    record[F.group] = ctx.group(record[F.group])
    if record[SEL.destination] ~= nil then
      ctx.own(record[SEL.destination])
    end
    icon_rules(record, false)
    local foreground = env.foreground and not FIXED_GROUPS[record[F.group]]
    if foreground and record[SEL.destination] == nil then
      record[F.y] = (record[F.y] or SCREEN_CENTRE_Y) + (env.E.Q2DSForegroundOffsetY or 0)
    end
    local id = ctx.pristine("spawn")(record)
    if not ctx.is_id(id) then
      error("invalid companion spawn id " .. tostring(id), 0)
    end
    ctx.stamp(id, record[F.name], record[F.group])
    S.view.objects[id] = ctx.object_record(id, record, foreground)
    ctx.pristine("make_unusable")({ [SEL.id] = id })
    return id
  end
end

-- The host's screen-object creator, resolved in the environment, reaches the guarded spawner.
local function component_creator(env)
  return function(args)
    requires_table(args)
    local component = ctx.copy(args)
    icon_rules(component, true)
    local id = env.E[I.screen_object](component)
    component[SEL.id] = id
    local record = S.view.objects[id]
    if record then
      record.button = component
    end
    return component
  end
end

-- Animation creator and group assigner: checked, copied, prefixed, forwarded.
local function prefixed(env, role, field)
  return function(args)
    env.current()
    ctx.check(args)
    local record = ctx.copy(args)
    record[field] = ctx.group(record[field])
    return ctx.pristine(role)(record)
  end
end

local function spawners(env)
  return {
    [I.spawn] = spawner(env),
    [I.screen_component] = component_creator(env),
    [I.create_animation] = prefixed(env, "create_animation", F.group),
    [I.assign_group] = prefixed(env, "assign_group", F.group_name),
  }
end

return {
  spawners = spawners,
}
