-- The native proof view: a self-test of the bridge that shows one object and one text in a
-- group of its own, without waiting for full menus.
-- Native members used: log; optional: dualscreen_enabled, dualscreen_groups,
--   dualscreen_probe_ready.
local ctx = ...
local H, S, native = ctx.host, ctx.env.S, ctx.native
local SEL, F, T = H.selectors, H.fields, H.templates
local error, tostring, xpcall = error, tostring, xpcall

local GROUP = "Q2DS_Probe"
local TEXT = "Native companion proof"

local function build()
  ctx.close()
  ctx.env.helper("create_group")({ [F.name] = GROUP })
  local w, h = ctx.env.host_size()
  if ctx.env.bridge("dualscreen_groups")({ GROUP }, w, h, S.instance.generation) ~= true then
    error("backend rejected native proof group", 0)
  end
  local id = ctx.env.helper("spawn")({
    [F.name] = T.blank,
    [F.group] = GROUP,
    [F.x] = w / 2,
    [F.y] = h / 2,
    [F.scale] = 2,
  })
  if not ctx.env.is_id(id) then
    error("invalid companion probe spawn id " .. tostring(id), 0)
  end
  ctx.env.stamp(id, T.blank, GROUP)
  ctx.env.helper("make_unusable")({ [SEL.id] = id })
  ctx.env.primitive("animation")({ [SEL.id] = id, [F.name] = T.boon_icon })
  ctx.env.helper("create_animation")({
    [F.name] = T.tab_highlight,
    [SEL.destination] = id,
    [F.group] = GROUP,
  })
  ctx.env.primitive("text_create")({
    [SEL.id] = id,
    [F.text] = TEXT,
    [F.font] = T.font,
    [F.font_size] = ctx.screen.probe_text.font_size,
    [F.offset_y] = ctx.screen.probe_text.offset_y,
    [F.color] = { 255, 255, 255, 255 },
    [F.justification] = F.centre,
  })
  S.built.running, S.built.probe_active = true, true
  native.log(
    ("dual screen native proof: group=%s id=%s canvas=%sx%s generation=%s"):format(
      GROUP,
      tostring(id),
      tostring(w),
      tostring(h),
      tostring(S.instance.generation)
    )
  )
end

local function probe()
  local generation = S.instance.generation
  if not ctx.observe_map_lifetime() or S.instance.generation ~= generation then
    return false
  end
  if
    S.instance.failed
    or not ctx.env.bridge_true("dualscreen_enabled")
    or not ctx.publish_canvas()
    or S.built.probe_active
    or not ctx.env.bridge("dualscreen_probe_ready")
    or not ctx.env.bridge("dualscreen_probe_ready")()
    or not ctx.env.bridge("dualscreen_groups")
  then
    return false
  end
  local ok, err = xpcall(build, ctx.env.traceback)
  if not ok then
    ctx.stop(err)
    return false
  end
  return true
end

return {
  probe = probe,
}
