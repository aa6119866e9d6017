-- The buffering any-load registrar. A base plugin registers with the host's any-load registrar
-- while it loads, which in the early phase is before any host script has defined it; the
-- placeholder queues those registrations until the host's own registrar exists.
local ctx = ...

-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local NAME = ctx.host.globals.any_load

-- Only set between the two halves.
local placeholder, queue, queued

function P.install_pre_script_shims()
  local game = rom.game
  if game[NAME] ~= nil then
    return
  end
  queue, queued = {}, 0
  placeholder = function(arg)
    queued = queued + 1
    queue[queued] = arg
    return arg
  end
  game[NAME] = placeholder
  rom.log.info("mods: " .. NAME .. " is buffered until the host defines it")
end

function P.flush_pre_script_shims()
  if not placeholder then
    return
  end
  local game = rom.game
  local current = game[NAME]
  -- The host room script assigns its registrar over the placeholder; a global that is still the
  -- placeholder (or was cleared) means the host never defined one.
  if current == placeholder or current == nil then
    game[NAME] = nil
    rom.log.info(
      string.format(
        "mods: the host never defined %s -- placeholder removed, %d queued registration(s) dropped",
        NAME,
        queued
      )
    )
  else
    for i = 1, queued do
      pcall(current, queue[i])
    end
    rom.log.info(string.format("mods: replayed %d queued %s registration(s)", queued, NAME))
  end
  placeholder, queue, queued = nil, nil, nil
end

return P
