-- The install-panel watcher. The prequel-content plugin's full-screen install-result panel cannot
-- be dismissed with a gamepad: the plugin moves the cursor onto the confirm button before the
-- panel has settled, so the move does not stick, and the button has no other binding. The
-- watcher repeats the move once the panel has settled and, as a backstop, closes the panel after
-- a timeout.
--
-- ctx consumed: native (dir, readfile; optional: exists), rom (log, game), host
--   (globals.thread_start, screens), prequel (install_screens).
-- Publishes on the loader: INSTALL_SCREENS, install_panel_watcher().
local ctx = ...

local L = ctx.loader
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local native = ctx.native
local screens = ctx.host.screens
local thread_start = ctx.host.globals.thread_start

local type, tostring, tonumber, pcall, ipairs = type, tostring, tonumber, pcall, ipairs
local floor, huge = math.floor, math.huge
local format = string.format

local OFF_MARKER = ctx.layout.markers.install_panel_off.name
local TIMEOUT_FILE = ctx.layout.value_files.install_panel_timeout
local DEFAULT_TIMEOUT = 20
local FRAMES_PER_SECOND = 60
-- About half a second: after the panel's own short wait, once the host's screen-input handling
-- has taken over.
local TELEPORT_FRAME = 30
local CLOSE_FADE = 0.15

P.INSTALL_SCREENS = ctx.prequel.install_screens

local is_callable = L.callable

local function in_mods_root(name)
  return native.dir .. "/" .. name
end

local function file_exists(path)
  if type(native.exists) == "function" then
    return native.exists(path) ~= nil
  end
  return type((native.readfile(path))) == "string"
end

-- Seconds, with all whitespace removed; anything unreadable as a finite number is the default.
local function read_timeout()
  local text = native.readfile(in_mods_root(TIMEOUT_FILE))
  if type(text) ~= "string" then
    return DEFAULT_TIMEOUT
  end
  local value = tonumber((rom._strip_bom(text):gsub("%s", "")))
  if value == nil or value ~= value or value == huge or value == -huge then
    return DEFAULT_TIMEOUT
  end
  return value
end

-- Whole seconds as digits, fractions as they are: "0.5s" must not read as "0s" (never).
local function seconds_text(value)
  if value == floor(value) and value > -2 ^ 53 and value < 2 ^ 53 then
    return format("%.0f", value)
  end
  return tostring(value)
end

local function field(t, key)
  if type(t) == "table" then
    return t[key]
  end
  return nil
end

-- The first install-result screen, in list order, that is open; or nil.
local function open_panel()
  local open = rom.game[screens.open]
  if type(open) ~= "table" then
    return nil
  end
  for _, name in ipairs(L.INSTALL_SCREENS) do
    local screen = open[name]
    if type(screen) == "table" then
      return name, screen
    end
  end
  return nil
end

local function confirm_id(screen)
  return field(
    field(field(screen, screens.components), screens.confirm_button),
    screens.component_id
  )
end

-- The same request the plugin makes when it opens the panel. A failure here is not worth a
-- line: the auto-close still follows.
local function teleport(name, screen)
  local id = confirm_id(screen)
  if id == nil then
    rom.log.warning("install panel: " .. name .. " has no confirm button -- cursor not moved")
    return
  end
  pcall(function()
    rom.game[screens.cursor_teleport]({
      [screens.cursor_destination] = id,
      [screens.cursor_force_check] = true,
    })
  end)
end

-- The body of the closing thread. Every step runs even when one before it failed: a skipped
-- notification leaves the input loop suspended with its input block held, a skipped finish
-- leaves the player frozen.
local function close_steps(name, screen, timeout)
  local G = rom.game
  local failed = false
  local function step(fn)
    local ok, err = pcall(fn)
    if not ok then
      failed = true
      rom.log.error("install panel: auto-close failed: " .. tostring(err))
    end
  end
  step(function()
    G[screens.set_option]({
      [screens.option] = screens.exclusive_interact,
      [screens.option_value] = false,
    })
  end)
  step(function()
    G[screens.close_started](screen)
  end)
  step(function()
    -- Resumes the screen's input loop with no result: it returns without pressing anything.
    local screen_name = field(screen, screens.name)
    if type(screen_name) ~= "string" then
      screen_name = name
    end
    G[screens.notify](screens.input_prefix .. screen_name)
  end)
  step(function()
    local ids = G[screens.component_ids](field(screen, screens.components))
    G[screens.close_ids](ids, CLOSE_FADE)
  end)
  step(function()
    G[screens.close_finished](screen)
  end)
  if not failed then
    rom.log.info("install panel: auto-closed " .. name .. " after " .. seconds_text(timeout) .. "s")
  end
end

-- Closing a screen waits, so it runs in a host script thread.
local function auto_close(name, screen, timeout)
  local start = rom.game[thread_start]
  if not is_callable(start) then
    error("the thread starter " .. thread_start .. " is " .. type(start), 0)
  end
  start(close_steps, name, screen, timeout)
end

local function nothing() end

function P.install_panel_watcher()
  if file_exists(in_mods_root(OFF_MARKER)) then
    rom.log.info("install panel: " .. OFF_MARKER .. " present -- watcher off")
    return nothing
  end
  local timeout = read_timeout()
  rom.log.info(
    "install panel: watcher armed (cursor re-teleport at 0.5s, auto-close after "
      .. seconds_text(timeout)
      .. "s; 0 = never)"
  )
  -- A timeout below one frame still closes, on the first frame.
  local close_frame = nil
  if timeout > 0 then
    close_frame = floor(timeout * FRAMES_PER_SECOND)
    if close_frame < 1 then
      close_frame = 1
    end
  end

  local seen = nil
  local frames = 0
  return function()
    local name, screen = open_panel()
    if name == nil then
      if seen ~= nil then
        rom.log.info("install panel: " .. seen .. " closed")
        seen = nil
        frames = 0
      end
      return
    end
    if name ~= seen then
      seen = name
      frames = 0
      rom.log.info(
        "install panel: "
          .. name
          .. " open -- moving the gamepad cursor to its confirm button; confirm then dismisses it"
      )
    end
    frames = frames + 1
    if frames == TELEPORT_FRAME then
      teleport(name, screen)
    end
    -- After an auto-close the count keeps rising until the panel leaves: this fires once.
    if close_frame ~= nil and frames == close_frame then
      local ok, err = pcall(auto_close, name, screen, timeout)
      if not ok then
        rom.log.error("install panel: auto-close failed: " .. tostring(err))
      end
    end
  end
end

return P
