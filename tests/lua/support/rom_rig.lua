-- The real plugin API over a fake native table: whole, or built by runtime/rom.lua with only the
-- parts a test names, so one part is tested with what the real table gives it; and a recorder of
-- what a loader does with it, wrapped around the real members.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

-- The module loader `modload` as a module entry sees it, but running only the parts whose file
-- names (without .lua) are keys of `keep`, marking each one it runs with true there, and handing
-- the context the entry builds to `seen`. The parts themselves get the real loader in their
-- context.
function M.only(modload, keep, seen)
  local proxy = setmetatable({}, { __index = modload })
  function proxy.context(...)
    local ctx = modload.context(...)
    seen(ctx)
    return ctx
  end
  function proxy.part(native, relpath, env, ctx, into)
    local name = relpath:match("([^/]+)%.lua$")
    if keep[name] ~= nil then
      modload.part(native, relpath, env, ctx, into)
      keep[name] = true
    end
    return into
  end
  function proxy.parts(native, dir, names, ...)
    local kept = {}
    for _, name in ipairs(names) do
      if keep[name] ~= nil then
        kept[#kept + 1] = name
        keep[name] = true
      end
    end
    return modload.parts(native, dir, kept, ...)
  end
  return proxy
end

-- The module loader for globals `G`: the real one, or, with `names`, one running only those parts.
-- Returns it and a function giving the context the module entry built with it (nil without
-- `names`), which raises when a named part is not one the entry ran.
function M.modload(G, names)
  local modload, ctx, keep = sandbox.modload(G), nil, {}
  for _, name in ipairs(names or {}) do
    keep[name] = false
  end
  if names then
    modload = M.only(modload, keep, function(c)
      ctx = c
    end)
  end
  return modload,
    function()
      for name, ran in pairs(keep) do
        assert(ran, "the module entry runs no part " .. name)
      end
      return ctx
    end
end

-- The whole plugin API over `fake` in globals `G`.
function M.rom(fake, G)
  return sandbox.load_mods_file("runtime/rom.lua", G)(fake.native, sandbox.modload(G))
end

-- The plugin API's context after the path helpers and the parts named in `parts`, run by
-- runtime/rom.lua in its own order into the tables it chooses, in globals `G` (fresh ones when
-- nil). Returns ctx (with ctx.rom).
function M.parts(fake, parts, G)
  G = G or sandbox.globals()
  local names = { "base_paths" }
  for _, part in ipairs(parts) do
    names[#names + 1] = part
  end
  local modload, context = M.modload(G, names)
  sandbox.load_mods_file("runtime/rom.lua", G)(fake.native, modload)
  return context()
end

-- For the parts above the logging and file parts (events, toml, config, data, audio): ctx after
-- log_paths, files and `parts`, over a fresh fake native table made with `opts`. Returns ctx,
-- fake.
function M.api(parts, opts)
  local fake, G = fake_native.state(opts)
  local all = { "log_paths", "files" }
  for _, part in ipairs(parts) do
    all[#all + 1] = part
  end
  return M.parts(fake, all, G), fake
end

-- Records in rec.events, in order, what a loader does with `rom`: "all_mods_loaded",
-- "pre:<script>", "post:<script>" and "config.flush", each before the real member runs.
function M.record(rom)
  local rec = { events = {} }
  local function wrap(owner, key, name)
    local real = owner[key]
    owner[key] = function(...)
      rec.events[#rec.events + 1] = name(...)
      return real(...)
    end
  end
  wrap(rom, "_fire_all_mods_loaded", function()
    return "all_mods_loaded"
  end)
  wrap(rom, "_fire_import", function(which, script)
    return (which == "pre" and "pre" or "post") .. ":" .. tostring(script)
  end)
  wrap(rom.config, "flush", function()
    return "config.flush"
  end)
  return rec
end

return M
