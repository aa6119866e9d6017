-- One switch (`open`): tear the previous build down, register the group stack, build a fresh
-- private environment, place the backgrounds, build the mode's view and draw the tabs.
-- Native members used (all optional): dualscreen_groups.
local ctx = ...
local H, G, S = ctx.host, ctx.G, ctx.env.S
local SEL, F, GL, T, V = H.selectors, H.fields, H.globals, H.templates, H.views
local error, ipairs, next, type = error, ipairs, next, type

local PREFIX = "Q2DS_"

-- What a private environment needs of the companion's life and views.
local ENV_HOOKS = {
  observe = ctx.observe_map_lifetime,
  stop = ctx.stop,
  request = ctx.request_mode,
  adapt_layout = ctx.view.adapt_layout,
  adapt_views = ctx.view.adapt_views,
}

local function check_fence()
  if S.instance.failed or not ctx.observe_map_lifetime() then
    error(ctx.env.STALE)
  end
end

-- The group records back to front: the HUD's groups sit between the menu backing and events.
local function stack()
  local list = { { [F.name] = "Q2DS_Background" }, { [F.name] = "Q2DS_MenuBackground" } }
  local templates = G[GL.screen_templates]
  local hud = type(templates) == "table" and templates[T.hud] or nil
  local order = type(hud) == "table" and hud[T.group_order] or nil
  for _, entry in ipairs(type(order) == "table" and order or {}) do
    if type(entry) == "table" and entry[F.name] ~= nil then
      local record = ctx.env.shallow(entry)
      record[F.name] = PREFIX .. entry[F.name]
      list[#list + 1] = record
    end
  end
  for _, name in ipairs({ V.events, V.menu_header, "Chrome_Background", V.chrome }) do
    list[#list + 1] = { [F.name] = PREFIX .. name }
  end
  return list
end

local function groups()
  check_fence()
  local create, order = ctx.env.helper("create_group"), ctx.env.helper("order_group")
  local names = {}
  for i, record in ipairs(stack()) do
    create(record)
    if i > 1 then
      order({ [F.name] = record[F.name], [SEL.destination_name] = names[i - 1] })
    end
    names[i] = record[F.name]
  end
  local register = ctx.env.bridge("dualscreen_groups")
  local w, h = ctx.env.host_size()
  if not register or register(names, w, h, S.instance.generation) ~= true then
    error("backend rejected companion groups", 0)
  end
  return names
end

local function all_unusable()
  local ids = {}
  for id in next, S.view.owned do
    ids[#ids + 1] = id
  end
  if #ids > 0 then
    ctx.env.helper("make_unusable")({ [SEL.ids] = ids })
  end
end

local function gifts_title(screen)
  local components = type(screen) == "table" and screen[F.components] or nil
  local title = type(components) == "table" and components[F.category_title] or nil
  local id = type(title) == "table" and title[SEL.id] or nil
  if ctx.env.owned_now(id) then
    ctx.env.primitive("set_text")({ [SEL.id] = id, [F.text] = ctx.view.tab_label("gifts") })
  end
end

-- Steps 5 to 9: a new generation owns the companion from here on.
local function rebuild_base(new_mode, with_content, keep_shell)
  S.instance.generation = S.instance.generation + 1
  local generation = S.instance.generation
  ctx.destroy(keep_shell)
  ctx.mark("destroy")
  if not ctx.observe_map_lifetime() or S.instance.generation ~= generation then
    error(ctx.env.STALE)
  end
  S.map.mode = new_mode
  S.built.queue = {}
  groups()
  ctx.mark("groups")
  local copies = ctx.env.copy_counts()
  S.built.env = ctx.env.make_env(with_content, ENV_HOOKS)
  ctx.mark("env")
  S.instance.switch_stats.snapshot = ctx.env.copy_counts() - copies
  S.view.content_active = with_content
  ctx.view.update_backgrounds(true, ctx.observe_map_lifetime, ctx.input.cancel_gestures)
  ctx.mark("background")
end

local function open(new_mode, explicit, with_content, keep_shell)
  check_fence()
  ctx.start_stats()
  -- The new crop is published inside the held update, before anything is torn down.
  if not ctx.publish_canvas(new_mode) then
    error(ctx.env.STALE)
  end
  ctx.remember()
  rebuild_base(new_mode, with_content, keep_shell)
  if with_content then
    ctx.view.build_view(S.built.env, new_mode, explicit)
  end
  ctx.mark("content")
  -- The host's cursor and use logic must never pick a companion object.
  all_unusable()
  ctx.view.draw_tabs(S.built.env)
  if new_mode == "gifts" then
    gifts_title(S.view.screen)
  end
  S.built.running = true
  ctx.mark("finish")
end

return {
  open = open,
}
