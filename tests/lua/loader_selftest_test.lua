local support = require("tests.lua.support.loader_rig")

local SJSON = support.guid("sjson")
local TARGET = "/content/Game/Fonts.sjson"

local function build(opts)
  opts = opts or {}
  opts.enabled = opts.enabled or ""
  return support.build(opts)
end

-- A mod-utility library double: Wrap replaces the named host global by a function that hands
-- the wrapped one to the wrapper.
local function modkit(G, rec, callable)
  local function wrap(path, wrapper, mod)
    rec.wrapped = { path = path, mod = mod }
    local base = G[path]
    G[path] = function(...)
      return wrapper(base, ...)
    end
  end
  local entry = wrap
  if callable then
    entry = setmetatable({}, {
      __call = function(_, ...)
        return wrap(...)
      end,
    })
  end
  return {
    Mod = {
      Register = function(name)
        rec.registered = name
        return { name = name }
      end,
    },
    Path = { Wrap = entry },
  }
end

describe("selftest: wrap proof", function()
  for _, callable in ipairs({ false, true }) do
    it(
      "wraps the audio-state initialiser as a pass-through (callable=" .. tostring(callable) .. ")",
      function()
        local w = build()
        local rec = {}
        w.G.ModKit = modkit(w.G, rec, callable)
        w.G.SetupAudioState = function(a, b)
          return a + b, "second"
        end
        w.L.selftest()
        assert.are.equal("Q2ModsSelfTest", rec.registered)
        assert.are.same(
          { path = "SetupAudioState", mod = { name = "Q2ModsSelfTest" } },
          rec.wrapped
        )
        assert.is_true(
          w.fake.has_line("[info] selftest: wrap in place on SetupAudioState through ModKit")
        )
        local from = #w.fake.lines + 1
        assert.are.same({ 5, "second" }, { w.G.SetupAudioState(2, 3) })
        assert.are.same(
          { "[info] selftest: wrapped SetupAudioState fired -- a map load reached plugin code" },
          w.fake.log_since(from)
        )
      end
    )
  end

  local unusable = {
    { "absent", nil },
    { "not a table", "ModKit" },
    { "without a path table", { Mod = {} } },
    { "without a wrap entry point", { Mod = {}, Path = {} } },
  }
  for _, case in ipairs(unusable) do
    it("skips the proof when the library is " .. case[1], function()
      local w = build()
      w.G.ModKit = case[2]
      w.L.selftest()
      assert.is_true(
        w.fake.has_line("[warn] selftest: mod-utility library not available -- wrap proof skipped")
      )
    end)
  end

  it("logs a failing wrap and leaves the host function alone", function()
    local w = build()
    local original = function() end
    w.G.SetupAudioState = original
    w.G.ModKit = {
      Mod = {
        Register = function()
          return {}
        end,
      },
      Path = {
        Wrap = function()
          error("no such path", 0)
        end,
      },
    }
    w.L.selftest()
    assert.is_true(w.fake.has_line("[error] selftest: wrap proof failed: no such path"))
    assert.are.equal(original, w.G.SetupAudioState)
  end)
end)

describe("selftest: SJSON proof", function()
  local modes = {
    { true, "[info] selftest: sjson mode = passthrough (original bytes served)" },
    { false, "[info] selftest: sjson mode = full decode/encode round-trip" },
  }
  for _, case in ipairs(modes) do
    it(
      "hooks the fonts file with an identity hook (passthrough=" .. tostring(case[1]) .. ")",
      function()
        local files = {}
        if case[1] then
          files["/mods/sjson-passthrough"] = ""
        end
        local w = build({ files = files })
        local hooks = {}
        w.rom.mods[SJSON] = {
          hook = function(path, fn)
            hooks[#hooks + 1] = { path = path, fn = fn }
          end,
        }
        w.L.selftest()
        assert.are.equal(case[1], w.L._state._sjson_passthrough)
        assert.is_true(w.fake.has_line(case[2]))
        assert.is_true(
          w.fake.has_line("[info] selftest: sjson identity hook registered on " .. TARGET)
        )
        assert.are.equal(TARGET, w.L._state._fidelity_target)
        assert.are.equal(1, #hooks)
        assert.are.equal(TARGET, hooks[1].path)
        local data = { a = 1 }
        assert.are.equal(data, hooks[1].fn(data))
      end
    )
  end

  it("does nothing without a usable SJSON library", function()
    for _, lib in ipairs({ false, "text", {} }) do
      local w = build({ files = { ["/mods/sjson-passthrough"] = "" } })
      w.rom.mods[SJSON] = lib or nil
      w.L.selftest()
      assert.is_false(w.L._state._sjson_passthrough)
      assert.is_nil(w.L._state._fidelity_target)
      assert.is_nil(w.fake.find_line("sjson"))
    end
  end)

  it("logs a failing hook registration and sets no target", function()
    local w = build()
    w.rom.mods[SJSON] = {
      hook = function()
        error("refused", 0)
      end,
    }
    w.L.selftest()
    assert.is_true(w.fake.has_line("[error] selftest: sjson identity hook failed: refused"))
    assert.is_nil(w.L._state._fidelity_target)
  end)
end)

describe("report_sjson_fidelity", function()
  local function run(lib, opts)
    opts = opts or {}
    local files = {}
    if opts.text ~= false then
      files[TARGET] = opts.text or "Fonts = []"
    end
    local w = build({ files = files })
    w.rom.mods[SJSON] = lib
    w.L._state._fidelity_target = opts.target == nil and TARGET or opts.target or nil
    local from = #w.fake.lines + 1
    w.L.report_sjson_fidelity()
    return w.fake.log_since(from)
  end

  local function lib(decode, encode)
    return { decode = decode, encode = encode }
  end
  local function same(text)
    return { text = text }
  end
  local function back(data)
    return data.text
  end

  local cases = {
    {
      "an identical round trip",
      lib(same, back),
      {},
      {
        "[info] sjson fidelity on Game/Fonts.sjson: original 10 B, re-encoded 10 B, byte-identical=true",
      },
    },
    {
      "a changed round trip",
      lib(same, function(data)
        return data.text .. "\n"
      end),
      {},
      {
        "[info] sjson fidelity on Game/Fonts.sjson: original 10 B, re-encoded 11 B, byte-identical=false",
      },
    },
    {
      "a decoder message in the third result",
      lib(function()
        return nil, nil, "bad token at 3"
      end, back),
      {},
      { "[error] sjson fidelity check failed: bad token at 3" },
    },
    {
      "a raising encoder",
      lib(same, function()
        error("cannot encode", 0)
      end),
      {},
      { "[error] sjson fidelity check failed: cannot encode" },
    },
    {
      "no string encoder",
      lib(same, nil),
      {},
      { "[error] sjson fidelity check failed: the SJSON library has no string encoder" },
    },
    { "an unreadable target", lib(same, back), { text = false }, {} },
    { "no target", lib(same, back), { target = false }, {} },
    { "no string decoder", lib(nil, back), {}, {} },
    { "no SJSON library", nil, {}, {} },
  }
  for _, case in ipairs(cases) do
    it("logs " .. case[1], function()
      assert.are.same(case[4], run(case[2], case[3]))
    end)
  end

  it("reports the inert substitute as a failed check", function()
    local w = build({ files = { [TARGET] = "x" } })
    w.rom.mods[SJSON] = w.L.inert_sjson()
    w.L.selftest()
    assert.are.equal(TARGET, w.L._state._fidelity_target)
    w.L.report_sjson_fidelity()
    assert.is_true(
      w.fake.has_line(
        "[error] sjson fidelity check failed: the SJSON library has no string encoder"
      )
    )
  end)
end)
