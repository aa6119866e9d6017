-- Fake host screens and script threads, by the roles in runtime/host_profile.lua. Threads are
-- coroutines that the test steps by hand, one `step` per frame: a timed wait ends at the next
-- step, an event wait when the input-wait notifier has named its event. A screen opened here
-- freezes the player, holds an input block and runs an input loop waiting on its input event,
-- as the host's screens do.
local M = {}

local function copy(t)
  local out = {}
  for k, v in pairs(t) do
    out[k] = v
  end
  return out
end

-- Installs the fake on host globals `G`; returns the recorder.
function M.install(G, host)
  local s = host.screens
  local h = {
    threads = {},
    errors = {}, -- errors that ended a thread
    order = {}, -- "teleport", "thread_start", ... in call order
    teleports = {}, -- argument copies
    options = {}, -- option name -> value
    notified = {}, -- events, in order
    closed = {}, -- { ids = sorted list, fade = seconds }
    input_results = {}, -- screen name -> number of values the input loop was resumed with
    input_blocks = {}, -- screen name -> true while its input loop holds the input block
    player_frozen = false,
    cursor_enabled = false,
  }
  G[s.open] = {}

  local function start(fn, ...)
    local t = { co = coroutine.create(fn), args = table.pack(...) }
    h.threads[#h.threads + 1] = t
    return t.co
  end

  G[host.globals.thread_start] = function(fn, ...)
    h.order[#h.order + 1] = "thread_start"
    return start(fn, ...)
  end

  function h.wait(seconds)
    return coroutine.yield({ kind = "time", seconds = seconds })
  end

  function h.wait_for(event)
    return coroutine.yield({ kind = "event", event = event })
  end

  function h.step()
    for i = 1, #h.threads do
      local t = h.threads[i]
      if coroutine.status(t.co) == "suspended" then
        local ok, res
        if not t.started then
          t.started = true
          ok, res = coroutine.resume(t.co, table.unpack(t.args, 1, t.args.n))
        elseif t.wait.kind == "time" or t.ready then
          t.ready = false
          ok, res = coroutine.resume(t.co)
        else
          ok = true
          res = t.wait
        end
        if not ok then
          h.errors[#h.errors + 1] = res
        end
        t.wait = res
      end
    end
  end

  function h.live_threads()
    local n = 0
    for _, t in ipairs(h.threads) do
      if coroutine.status(t.co) ~= "dead" then
        n = n + 1
      end
    end
    return n
  end

  G[s.notify] = function(event)
    h.notified[#h.notified + 1] = event
    for _, t in ipairs(h.threads) do
      if t.wait and t.wait.kind == "event" and t.wait.event == event then
        t.ready = true
      end
    end
  end

  G[s.cursor_teleport] = function(args)
    h.order[#h.order + 1] = "teleport"
    h.teleports[#h.teleports + 1] = copy(args)
    if h.teleport_error then
      error(h.teleport_error, 0)
    end
  end

  G[s.set_option] = function(args)
    h.options[args[s.option]] = args[s.option_value]
  end

  G[s.close_started] = function(screen)
    h.order[#h.order + 1] = "close_started"
    screen.KeepOpen = false
    h.cursor_enabled = false
  end

  G[s.component_ids] = function(components)
    local ids = {}
    for _, c in pairs(components or {}) do
      ids[#ids + 1] = c[s.component_id]
    end
    table.sort(ids)
    return ids
  end

  G[s.close_ids] = function(ids, fade)
    h.order[#h.order + 1] = "close_ids"
    h.wait(fade)
    h.closed[#h.closed + 1] = { ids = ids, fade = fade }
  end

  G[s.close_finished] = function(screen)
    h.order[#h.order + 1] = "close_finished"
    G[s.open][screen[s.name]] = nil
    h.player_frozen = false
  end

  -- Opens screen `name` (with a confirm button unless `no_confirm`) and starts its input loop.
  function h.open(name, no_confirm)
    local components = { Background = { [s.component_id] = 100 } }
    if not no_confirm then
      components[s.confirm_button] = { [s.component_id] = 101 }
    end
    local screen = { [s.name] = name, [s.components] = components, KeepOpen = true }
    G[s.open][name] = screen
    h.player_frozen = true
    h.cursor_enabled = true
    h.input_blocks[name] = true
    start(function()
      local function done(...)
        h.input_results[name] = select("#", ...)
        h.input_blocks[name] = nil
      end
      done(h.wait_for(s.input_prefix .. name))
    end)
    return screen
  end

  return h
end

return M
