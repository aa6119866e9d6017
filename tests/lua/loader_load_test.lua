local lists = require("tests.lua.support.lists")
local support = require("tests.lua.support.loader_rig")

local G = support.guid
local entry = support.entry

local function lines_matching(w, pattern)
  return lists.matching(w.fake.lines, pattern)
end

local function load_with(files, enabled)
  local w = support.build({ files = files, enabled = enabled or "" })
  w.L.apply_enabled_set()
  local from = #w.fake.lines + 1
  local loaded, failed = w.L.load_all()
  return w, loaded, failed, w.fake.log_since(from)
end

describe("load_all", function()
  it("loads the enabled rows in order and names optional rows that are not staged", function()
    local files = support.base_files()
    files[entry(G("cosmetics"))] = "loaded_ok = true\n"
    local w, loaded, failed, lines = load_with(files, G("reward_api") .. "\n" .. G("cosmetics"))
    local expect_lines, expect_loaded = {}, {}
    for _, row in ipairs(support.pinned().rows) do
      if not row.optional or row.kind == "cosmetics" then
        expect_loaded[#expect_loaded + 1] = row.guid
        expect_lines[#expect_lines + 1] = "[info] plugin "
          .. row.guid
          .. " "
          .. row.version
          .. " loaded"
      end
    end
    expect_lines[#expect_lines + 1] = "[info] plugins: 8 loaded, 0 failed, 1 not staged"
    expect_lines[#expect_lines + 1] = "[info]   not staged: " .. G("reward_api")
    assert.are.same(expect_lines, lines)
    assert.are.same(expect_loaded, loaded)
    assert.are.same({}, failed)
    assert.is_nil(w.rom.mods[G("reward_api")])
    assert.is_true(w.rom.mods[G("cosmetics")].loaded_ok)
  end)

  it("makes each loading plugin's data directory once, before its chunk runs", function()
    local notes = {}
    local files = support.base_files()
    files[entry(G("cosmetics"))] = "NOTE('run ' .. _PLUGIN.guid)\n"
    local w = support.build({
      files = files,
      enabled = G("cosmetics") .. "\n" .. G("reward_api"),
      setup = function(g)
        g.NOTE = function(text)
          notes[#notes + 1] = text
        end
      end,
    })
    local mkdir = w.native.mkdir
    w.native.mkdir = function(p)
      notes[#notes + 1] = "mkdir " .. p
      return mkdir(p)
    end
    w.L.apply_enabled_set()
    w.L.load_all()
    local made = {}
    for i, note in ipairs(notes) do
      local dir = note:match("^mkdir (.*)$")
      if dir then
        made[#made + 1] = dir
      elseif note == "run " .. G("cosmetics") then
        assert.are.equal("mkdir /mods/plugins_data/" .. G("cosmetics"), notes[i - 1])
      end
    end
    local expect = {}
    for _, row in ipairs(support.pinned().rows) do
      if not row.optional or row.kind == "cosmetics" then
        expect[#expect + 1] = "/mods/plugins_data/" .. row.guid
      end
    end
    assert.are.same(expect, made)
  end)

  it(
    "gives plugins a load that refuses binary chunks, leaving the host's own load alone",
    function()
      local files = support.base_files()
      files[entry(G("cosmetics"))] = table.concat({
        "local dumped = string.dump(function() return 7 end)",
        "bin_fn, bin_err = load(dumped, '=bin', 'b')",
        "any_fn = load(dumped)",
        "text_value = load('return 6')()",
        "env_value = load('return x', '=e', 't', { x = 5 })()",
        "nil_env_fn = load('return x', '=e', 'bt', nil)",
        "dumped_text = dumped",
      }, "\n")
      local w = load_with(files, G("cosmetics"))
      local got = w.rom.mods[G("cosmetics")]
      assert.is_nil(got.bin_fn)
      assert.matches("attempt to load a binary chunk", got.bin_err)
      assert.is_nil(got.any_fn)
      assert.are.same({ 6, 5 }, { got.text_value, got.env_value })
      -- An explicit nil environment stays explicit: the chunk sees no globals at all.
      assert.has_error(got.nil_env_fn)
      assert.are.equal(7, w.G.load(got.dumped_text, "=bin", "b")())
    end
  )

  it("counts a base row without an entry script as failed and goes on", function()
    local files = support.base_files()
    files[entry(G("config"))] = nil
    local w, loaded, failed, lines = load_with(files)
    assert.are.same({ G("config") }, failed)
    assert.are.equal(6, #loaded)
    assert.is_nil(w.rom.mods[G("config")])
    local path = entry(G("config"))
    assert.are.same({
      "[error] plugin "
        .. G("config")
        .. " failed to load: cannot open "
        .. path
        .. ": No such file or directory",
    }, lines_matching(w, "^%[error%]"))
    assert.are.equal("[info] plugins: 6 loaded, 1 failed, 0 not staged", lines[#lines])
  end)

  local broken = {
    { "a syntax error", "x = = 1\n", "failed to load: " .. entry(G("env_alias")) .. ":1:" },
    { "a precompiled chunk", string.dump(function() end), "attempt to load a binary chunk" },
  }
  for _, case in ipairs(broken) do
    it("refuses " .. case[1] .. " and still loads the next plugin", function()
      local w, loaded, failed = load_with(support.base_files(nil, { env_alias = case[2] }))
      assert.are.same({ G("env_alias") }, failed)
      assert.are.equal(G("config"), loaded[2])
      assert.is_nil(w.rom.mods[G("env_alias")])
      local errors = lines_matching(w, "^%[error%]")
      assert.are.equal(1, #errors)
      local head = "[error] plugin " .. G("env_alias") .. " failed to load: "
      assert.are.equal(head, errors[1]:sub(1, #head))
      assert.is_truthy(errors[1]:find(case[3], 1, true), errors[1])
    end)
  end

  it("removes a plugin that raises, after the registry held it while it ran", function()
    local code = table.concat({
      "rom.game.HELD = rom.mods[_PLUGIN.guid] == _ENV",
      "error('boom')",
    }, "\n")
    local w, loaded, failed = load_with(support.base_files(nil, { config = code }))
    assert.is_true(w.G.HELD)
    assert.is_nil(w.rom.mods[G("config")])
    assert.are.same({ G("config") }, failed)
    assert.are.same({ G("env"), G("env_alias"), G("sjson") }, { loaded[1], loaded[2], loaded[3] })
    local errors = lines_matching(w, "^%[error%]")
    assert.are.same({
      "[error] plugin " .. G("config") .. " errored:",
      "[error]   " .. entry(G("config")) .. ":2: boom",
      "[error]   stack traceback:",
    }, { errors[1], errors[2], errors[3] })
    for i = 2, #errors do
      assert.are.equal("[error]   ", errors[i]:sub(1, 10))
    end
  end)

  it("keeps a plugin's globals in its registry entry, out of the host globals", function()
    local code = table.concat({
      "Exported = 42",
      "function helper() return _PLUGIN.guid end",
      "seen_host = HostValue",
      "seen_env = rom.mods[" .. string.format("%q", G("env")) .. "].Exported",
    }, "\n")
    local files = support.base_files(nil, { env = "Exported = 'env'\n", env_alias = code })
    local w = support.build({
      files = files,
      enabled = "",
      setup = function(g)
        g.HostValue = "host"
      end,
    })
    w.L.apply_enabled_set()
    w.L.load_all()
    local entry_env = w.rom.mods[G("env_alias")]
    assert.are.equal(42, entry_env.Exported)
    assert.are.equal(G("env_alias"), entry_env.helper())
    assert.are.equal("host", entry_env.seen_host)
    assert.are.equal("env", entry_env.seen_env)
    assert.is_nil(rawget(w.G, "Exported"))
    assert.is_nil(rawget(w.G, "helper"))
    assert.is_nil(rawget(w.G, "seen_host"))
    local row = w.L._state.ORDER[2]
    assert.are.same({
      guid = row.guid,
      version = row.version,
      plugins_mod_folder_path = "/mods/plugins/" .. row.guid,
      plugins_data_mod_folder_path = "/mods/plugins_data/" .. row.guid,
      sjson_data_path = "/mods/plugins_data/" .. row.guid .. "/Brennic-SJSON",
    }, entry_env._PLUGIN)
  end)

  it("gives plugins the file facilities that host scripts never see", function()
    local code = "got = { io = io, os = os, require = require, rom = rom }\n"
    local w = load_with(support.base_files(nil, { env = code }))
    local got = w.rom.mods[G("env")].got
    assert.are.equal(w.rom._env_extras.io, got.io)
    assert.are.equal(w.rom._env_extras.os, got.os)
    assert.are.equal(w.rom._env_extras.require, got.require)
    assert.are.equal(w.rom, got.rom)
    local host_script = load("return io, os, require, rom", "=host", "t", w.G)
    local io_, os_, require_, rom_ = host_script()
    assert.is_nil(io_)
    assert.is_nil(os_)
    assert.is_nil(require_)
    assert.is_nil(rom_)
  end)
end)

describe("the SJSON probe", function()
  local function early(sjson_code, marker)
    local uses_sub = table.concat({
      "local sj = rom.mods['Brennic-SJSON']",
      "assert(type(sj) == 'table', 'no SJSON library')",
      "is_array_of_empty = sj.is_array({})",
    }, "\n")
    local files = support.base_files(nil, { sjson = sjson_code, import_events = uses_sub })
    if marker then
      files["/mods/probe-sjson-stub"] = ""
    end
    local w = support.build({ files = files, enabled = "" })
    w.L.run_early()
    return w
  end

  it("substitutes the inert stand-in when the library raises and the marker is present", function()
    local w = early("error('no lpeg')", true)
    local sub = w.rom.mods[G("sjson")]
    assert.is_nil(sub._PLUGIN)
    assert.is_true(w.rom.mods[G("import_events")].is_array_of_empty)
    assert.is_true(
      w.fake.has_line("[warn] PROBE MODE: probe-sjson-stub marker present (diagnostic only)")
    )
    assert.is_true(
      w.fake.has_line(
        "[warn] PROBE: substituting an inert SJSON stand-in so the rest of the chain can be"
          .. " exercised. SJSON hooks do nothing."
      )
    )
    assert.is_true(w.fake.has_line("[info] plugins: 6 loaded, 1 failed, 0 not staged"))
    assert.is_true(w.L._state.probe_sjson)
  end)

  local plain = {
    { "the library loads normally", "is_array = function() return 'real' end", true },
    { "the marker is absent", "error('no lpeg')", false },
  }
  for _, case in ipairs(plain) do
    it("substitutes nothing when " .. case[1], function()
      local w = early(case[2], case[3])
      assert.is_nil(w.fake.find_line("PROBE: substituting"))
      local lib = w.rom.mods[G("sjson")]
      if case[3] then
        assert.are.equal(G("sjson"), lib._PLUGIN.guid)
      else
        assert.is_nil(lib)
        assert.is_nil(w.fake.find_line("PROBE MODE"))
        assert.is_false(w.L._state.probe_sjson)
      end
    end)
  end

  it("offers eight inert entry points", function()
    local w = support.build({ enabled = "" })
    local sub = w.L.inert_sjson()
    local n = 0
    for _, fn in pairs(sub) do
      n = n + 1
      assert.are.equal("function", type(fn))
    end
    assert.are.equal(8, n)
    local obj = {}
    local cases = {
      { "is_array", { "x" }, false },
      { "is_array", { {} }, true },
      { "is_array", { { 1, 2 } }, true },
      { "is_array", { { a = 1 } }, false },
      { "merge_order", { "a", "b" }, "b" },
      { "merge_order", { "a", nil }, "a" },
      { "hook", { "/content/Game/X.sjson", function() end }, nil },
      { "decode_file", { "/x" }, {} },
      { "encode_file", { "/x", {} }, true },
      { "decode", { "{ a = 1 }" }, {} },
      { "to_object", { obj }, obj },
      { "game_path", { "Text/en/x.sjson" }, "/content/Game/Text/en/x.sjson" },
      { "game_path", {}, "/content/Game" },
    }
    for _, case in ipairs(cases) do
      local got = sub[case[1]](case[2][1], case[2][2])
      if type(case[3]) == "table" and case[3] ~= obj then
        assert.are.same(case[3], got, case[1])
      else
        assert.are.equal(case[3], got, case[1])
      end
    end
  end)
end)
