-- Script threads, waits and callbacks of a private environment. A thread or a wait that wakes
-- in a departed generation ends silently: the entry check raises STALE, which nothing reports.
local ctx = ...
local H, S = ctx.host, ctx.S
local I = H.integration
local debug, error, table, tostring, type = debug, error, table, tostring, type
local xpcall = xpcall
local unpack = table.unpack

-- Passes STALE through unchanged; any other error gets its traceback.
local function traceback(err)
  if err == ctx.STALE then
    return err
  end
  return debug.traceback(tostring(err), 2)
end

local function thread_starter(env)
  return function(fn, ...)
    env.current()
    if type(fn) == "string" then
      fn = env.E[fn]
    end
    local generation = S.instance.generation
    local args = table.pack(...)
    return ctx.pristine("thread_start")(function()
      if not env.observe() or S.instance.generation ~= generation then
        return
      end
      local ok, err = xpcall(function()
        return fn(unpack(args, 1, args.n))
      end, traceback)
      if not ok and err ~= ctx.STALE and S.instance.generation == generation then
        env.stop(err)
      end
    end)
  end
end

local function wait(env, role)
  return function(...)
    env.current()
    local results = table.pack(ctx.pristine(role)(...))
    env.current()
    return unpack(results, 1, results.n)
  end
end

-- A missing name does nothing; a name that resolves to nothing is an error.
local function callback_caller(env)
  return function(name, ...)
    if name == nil then
      return nil
    end
    local fn = env.E[name]
    if fn == nil then
      error("missing isolated callback " .. tostring(name), 0)
    end
    return fn(...)
  end
end

local function threading(env)
  return {
    [I.thread_start] = thread_starter(env),
    [I.wait] = wait(env, "wait"),
    [I.wait_unscaled] = wait(env, "wait_unscaled"),
    [H.helpers.callback] = callback_caller(env),
  }
end

return {
  traceback = traceback,
  threading = threading,
}
