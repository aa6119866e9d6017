-- Hover: the host's mouse-off and mouse-over callbacks of the companion's buttons, run by name
-- in the private environment. They may wait, so they run only inside input passes.
local ctx = ...
local H, S = ctx.host, ctx.env.S
local F, HP = H.fields, H.helpers

-- Highlight-animation scales the host's mouse-over callback reads from the button: the dense
-- and arcana icons are drawn smaller than the host's own.
local ICONS = ctx.screen.icons
local DENSE_HIGHLIGHT, ARCANA_HIGHLIGHT = ICONS.dense_boon.highlight, ICONS.arcana.highlight

local function callback(name, button)
  return S.built.env.E[HP.callback](name, button)
end

-- `button` or nil (clears the hover).
local function hover(button)
  local previous = S.view.hovered
  if button == previous then
    return
  end
  if previous ~= nil and previous[F.on_mouse_off] ~= nil then
    callback(previous[F.on_mouse_off], previous)
  end
  S.view.hovered = button
  if button == nil then
    return
  end
  if button.Q2DSDenseBoon then
    button[F.highlight_scale] = DENSE_HIGHLIGHT
  elseif button.Q2DSArcana then
    button[F.highlight_scale] = ARCANA_HIGHLIGHT
  end
  if button[F.on_mouse_over] ~= nil then
    callback(button[F.on_mouse_over], button)
  end
end

return {
  hover = hover,
}
