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
local function changeCategory(button, life)
  -- The gift view's category is locked: a held update begun here could never show anything.
  if S.map.mode == "gifts" then
    ctx.endGesture()
    return
  end
  local epoch = S.instance.generation
  local token = ctx.env.beginHeld(epoch)
  if not token then
    ctx.endGesture()
    return
  end
  local ok, err = pcall(function()
    ctx.hover(nil)
    display(button, life)
  end)
  if not ok then
    ctx.env.abortHeld(epoch, token)
    error(err, 0)
  end
  if not ctx.env.endHeld(epoch, token) then
    ctx.env.abortHeld(epoch, token)
    error(ctx.env.STALE)
  end
end

return {
  changeCategory = changeCategory,
}
