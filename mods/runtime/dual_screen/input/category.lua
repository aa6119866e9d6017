-- A category tap: the category display runs inside a held update, so the native side keeps the
-- old picture until the new category is complete. The held update is ended only after a
-- complete display; every other way out aborts it, or the native side would hold the old
-- picture for good.
local ctx = ...
local H, S = ctx.host, ctx.env.S
local F, HP = H.fields, H.helpers
local error, pcall = error, pcall

local function display(button, life)
  local E, index = S.built.env.E, button[F.category_index]
  if S.map.mode == "inventory" then
    E[HP.inventory_category](S.view.screen, index, {})
  else
    E[HP.trait_category](S.view.screen, index, {})
  end
  S.built.env.current()
  life.shown()
end

-- Runs the display of the tapped category button; raises what the display raised, or `STALE`
-- when the native side refuses the end.
local function change_category(button, life)
  -- The gift view's category is locked: a held update begun here could never show anything.
  if S.map.mode == "gifts" then
    ctx.end_gesture()
    return
  end
  local epoch = S.instance.generation
  local token = ctx.env.begin_held(epoch)
  if not token then
    ctx.end_gesture()
    return
  end
  local ok, err = pcall(function()
    ctx.hover(nil)
    display(button, life)
  end)
  if not ok then
    ctx.env.abort_held(epoch, token)
    error(err, 0)
  end
  if not ctx.env.end_held(epoch, token) then
    ctx.env.abort_held(epoch, token)
    error(ctx.env.STALE)
  end
end

return {
  change_category = change_category,
}
