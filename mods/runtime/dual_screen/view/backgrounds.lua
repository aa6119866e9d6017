-- The three dimmed background layers, placed from the native layout. The hub package that
-- holds their art is requested once per room record.
-- Native members used: log; optional: dualscreen_layout.
local ctx = ...
local H, G, S, native = ctx.host, ctx.G, ctx.env.S, ctx.native
local SEL, F, GL, T = H.selectors, H.fields, H.globals, H.templates
local error, ipairs, math, tostring, type = error, ipairs, math, tostring, type

local LAYERS = {
  { field = "background", group = "Q2DS_Background" },
  { field = "menuBackground", group = "Q2DS_MenuBackground" },
  { field = "chromeBackground", group = "Q2DS_Chrome_Background" },
}
local DIMMED = { 179, 179, 179, 255 }

local HUGE = math.huge

-- Runs every frame while a view is shown, so the checks are written out.
local function finite(v)
  return type(v) == "number" and v == v and v < HUGE and v > -HUGE
end

local function valid_transform(t)
  if type(t) ~= "table" then
    return false
  end
  local sx, sy = t.scaleX, t.scaleY
  return finite(t.x) and finite(t.y) and finite(sx) and finite(sy) and sx > 0 and sy > 0
end

-- The layout when it is a table with three valid transforms, else nil.
local function valid_layout(layout)
  if
    type(layout) == "table"
    and valid_transform(layout.background)
    and valid_transform(layout.menuBackground)
    and valid_transform(layout.chromeBackground)
  then
    return layout
  end
  return nil
end

local function current_room()
  local run = G[GL.run_state]
  return type(run) == "table" and run[F.current_room] or nil
end

local function request_package(observe)
  local room = current_room()
  if S.content.background_loaded and S.content.background_room == room then
    return
  end
  local generation = S.instance.generation
  ctx.env.helper("load_packages")({ [F.name] = T.hub_package, [F.log_missing] = true })
  if (observe and not observe()) or S.instance.generation ~= generation then
    error(ctx.env.STALE)
  end
  S.content.background_loaded, S.content.background_room = true, room
  local name = type(room) == "table" and room[F.room_name] or nil
  native.log(
    ("dual screen background package: package=%s room=%s"):format(T.hub_package, tostring(name))
  )
end

local function spawn_layer(layer, t)
  local params = {
    [F.name] = T.blank,
    [F.group] = layer.group,
    [F.x] = t.x,
    [F.y] = t.y,
    [F.animation] = T.background_art,
    [F.scale] = 1,
    [F.alpha] = 1,
    [F.alpha_target] = 1,
  }
  local id = ctx.env.helper("spawn")(params)
  if not ctx.env.is_id(id) then
    error("invalid companion background spawn id " .. tostring(id), 0)
  end
  ctx.env.stamp(id, T.blank, layer.group)
  S.view.objects[id] = ctx.env.object_record(id, params, false)
  ctx.env.helper("make_unusable")({ [SEL.id] = id })
  ctx.env.primitive("colour_rgb")({ [SEL.id] = id, [F.color] = DIMMED })
  S.shell.ids[id] = true
  return id
end

local function place(layout)
  for i, layer in ipairs(LAYERS) do
    local id, t = S.shell.background_nodes[i], layout[layer.field]
    ctx.env.own(id)
    ctx.env.primitive("teleport")({ [SEL.id] = id, [F.offset_x] = t.x, [F.offset_y] = t.y })
    ctx.env.primitive("scale_x")({ [SEL.id] = id, [F.fraction] = t.scaleX })
    ctx.env.primitive("scale_y")({ [SEL.id] = id, [F.fraction] = t.scaleY })
  end
  S.shell.background_revision, S.shell.background_generation = layout.revision, layout.generation
end

-- `observe`: the fence, or nil when the caller has run it and nothing since could have moved it.
-- `refit` runs when placed layers are about to be fitted anew.
local function update_backgrounds(create, observe, refit)
  local read = ctx.env.bridge("dualscreen_layout")
  if (observe and not observe()) or not read then
    return
  end
  local answer = read()
  -- The common frame: layers placed and the fit unchanged. Nothing would be done whether or not
  -- the answer is valid, so it is not validated.
  if
    S.shell.background_nodes[1] ~= nil
    and type(answer) == "table"
    and answer.revision == S.shell.background_revision
    and answer.generation == S.shell.background_generation
  then
    return
  end
  local layout = valid_layout(answer)
  if layout == nil then
    return
  end
  if S.shell.background_nodes[1] == nil then
    if not create then
      return
    end
    request_package(observe)
    for i, layer in ipairs(LAYERS) do
      S.shell.background_nodes[i] = spawn_layer(layer, layout[layer.field])
    end
  elseif
    layout.revision ~= S.shell.background_revision
    or layout.generation ~= S.shell.background_generation
  then
    -- A release measured against the old fit must not be applied to the new one.
    refit()
  else
    return
  end
  place(layout)
end

return {
  update_backgrounds = update_backgrounds,
}
