-- The SJSON pre-bake: cache names, bake keys and order, the stamp, the per-file bake and the
-- reuse of the cache across launches.
local rig = require("tests.lua.support.bake_rig")

local game, cache = rig.game, rig.cache

local F = rig.FILES
local ENEMIES, UNIT, WEAPON, MODEL, ANIM = F.enemies, F.unit, F.weapon, F.model, F.anim
local TEXT_EN, AUDIO = F.text_en, F.audio

local BASE_PINNED = {
  "Marlow-EnvKit@1.2.0:0",
  "Marlow-EnvKitAlias@1.2.0:0",
  "Marlow-Settings@2.1.1:0",
  "Brennic-SJSON@1.0.1:0",
  "Marlow-ImportEvents@1.0.2:0",
  "Sable-ModfileReader@1.1.0:0",
  "Sable-ModKit@4.0.1:0",
}

local function stamp_of(hook_lines, tail)
  local lines = { "v1" }
  for _, l in ipairs(BASE_PINNED) do
    lines[#lines + 1] = l
  end
  for _, l in ipairs(hook_lines) do
    lines[#lines + 1] = l
  end
  for _, l in ipairs(tail or { "textfix=true", "lang=en" }) do
    lines[#lines + 1] = l
  end
  return table.concat(lines, "\n")
end

local function count(list, value)
  local n = 0
  for _, v in ipairs(list) do
    if v == value then
      n = n + 1
    end
  end
  return n
end

describe("prebake: names and keys", function()
  local L = rig.launch(rig.world(), { no_run = true }).L

  local names = {
    { "/content/Game/Foo/Bar.sjson", "Game__Foo__Bar.sjson" },
    { "/content\\Game\\Units\\Enemies.sjson", "Game__Units__Enemies.sjson" },
    { "/elsewhere/Game/A.sjson", "__elsewhere__Game__A.sjson" },
    { "/contentX/Game/A.sjson", "__contentX__Game__A.sjson" },
    { "Game/Text/en/X.sjson", "Game__Text__en__X.sjson" },
  }
  for _, case in ipairs(names) do
    it("cache_name(" .. case[1] .. ")", function()
      assert.are.equal(case[2], L.cache_name(case[1]))
    end)
  end

  local keys = {
    { ENEMIES, 0, "units/enemies.sjson" },
    { UNIT, 1, "units/player.sjson" },
    { "/content\\Game\\Weapons\\Sword.sjson", 2, "weapons/sword.sjson" },
    { "Game/Projectiles/Arrow.sjson", 3, "projectiles/arrow.sjson" },
    { game("Obstacles/Rock.sjson"), 4, "obstacles/rock.sjson" },
    { game("MapGroups.sjson"), 5, "mapgroups.sjson" },
    { MODEL, 6, "animations/model/hero.sjson" },
    { "/x/Game/old/Game/Animations/Fx.sjson", 7, "animations/fx.sjson" },
    { TEXT_EN, 8, "text/en/helptext.en.sjson" },
    { AUDIO, 9, "" },
    { game("units/Enemies.sjson"), 9, "" },
    { "/content/Other/Units/Enemies.sjson", 9, "" },
    { 42, 9, "" },
    { nil, 9, "" },
  }
  for _, case in ipairs(keys) do
    it("bake_key(" .. tostring(case[1]) .. ")", function()
      local rank, name = L.bake_key(case[1])
      assert.are.same({ case[2], case[3] }, { rank, name })
    end)
  end

  it("publishes its constants", function()
    assert.are.equal("Game/Units/Enemies.sjson", L.SJSON_RESET_HOOK)
    assert.are.equal(8192, L.COLLECT_EVERY_KB)
    assert.are.equal(9, L.BAKE_RANK_OTHER)
    assert.are.same({ prefix = "Units/Enemies.sjson", rank = 0 }, L.BAKE_RANKS[1])
    assert.are.same({ prefix = "Text/", rank = 8 }, L.BAKE_RANKS[#L.BAKE_RANKS])
  end)
end)

describe("prebake: bake order", function()
  it(
    "runs hooks by rank and name, keeps registration order per file and for unranked files",
    function()
      local run = rig.launch(rig.world(), { no_run = true })
      local from = #run.fake.lines + 1
      local entries = {
        { filter = TEXT_EN, id = "text" },
        { filter = game("Zeta/B.sjson"), id = "other1" },
        { filter = ANIM, id = "anim1" },
        { filter = UNIT, id = "unit" },
        { filter = nil, id = "unfiltered" },
        { filter = ANIM, id = "anim2" },
        { filter = game("Alpha/A.sjson"), id = "other2" },
        { filter = ENEMIES, id = "enemies" },
        { filter = MODEL, id = "model" },
      }
      local ids = {}
      for i, e in ipairs(run.L.bake_order(entries)) do
        ids[i] = e.id
      end
      assert.are.same(
        { "enemies", "unit", "model", "anim1", "anim2", "text", "other1", "unfiltered", "other2" },
        ids
      )
      assert.are.same({
        "[info] sjson: bake in engine order (9 hooks; Game/Units/Enemies.sjson first, last"
          .. " Animations hook animations/fx.sjson)",
      }, run.fake.log_since(from))
    end
  )

  it(
    "names no Animations hook when none ranks that early, and logs nothing for no entries",
    function()
      local run = rig.launch(rig.world(), { no_run = true })
      local from = #run.fake.lines + 1
      run.L.bake_order({ { filter = TEXT_EN }, { filter = AUDIO } })
      assert.are.same(0, #run.L.bake_order({}))
      assert.are.same({
        "[info] sjson: bake in engine order (2 hooks; Game/Units/Enemies.sjson first, last"
          .. " Animations hook nil)",
      }, run.fake.log_since(from))
    end
  )
end)

describe("prebake: byte order", function()
  it("compares by hand exactly as bytes compare, for a host with another collation", function()
    local run = rig.launch(rig.world(), { no_run = true })
    local less = run.L._byte_less_by_hand
    local long = string.rep("/content/Game/Units/", 3)
    local cases = {
      { "B", "a", true },
      { "a", "B", false },
      { "Z", "_", true },
      { "a/b", "a_b", true },
      { "ab", "ab\0", true },
      { "same", "same", false },
      { long .. "A", long .. "a", true },
      { long .. "b", long .. "a", false },
      { long, long .. "x", true },
    }
    for _, c in ipairs(cases) do
      assert.are.equal(c[3], less(c[1], c[2]), c[1] .. " < " .. c[2])
    end
  end)
end)

describe("prebake: stamp", function()
  it("does not depend on registration order and measures what the redirect table serves", function()
    local w = rig.world({
      [UNIT] = "12345",
      [ENEMIES] = "abc",
      ["/mods/plugins/Brennic-SJSON/main.lua"] = "return 1\n",
    })
    local run = rig.launch(w, { no_run = true })
    local a = run.L.bake_stamp({ { filter = UNIT }, { filter = ENEMIES }, { filter = nil } })
    local b = run.L.bake_stamp({ { filter = nil }, { filter = ENEMIES }, { filter = UNIT } })
    assert.are.equal(a, b)
    local pinned = {}
    for i, l in ipairs(BASE_PINNED) do
      pinned[i] = l
    end
    pinned[4] = "Brennic-SJSON@1.0.1:9"
    assert.are.equal(
      "v1\n"
        .. table.concat(pinned, "\n")
        .. "\n/content/Game/Units/Enemies.sjson:3\n/content/Game/Units/Player.sjson:5\nnil:0",
      a
    )
    run.fake.files[cache("x")] = "1234567"
    run.fake.redirects[UNIT] = cache("x")
    assert.is_truthy(run.L.bake_stamp({ { filter = UNIT } }):find("Player.sjson:7", 1, true))
  end)
end)

describe("prebake: early exits", function()
  it("does nothing but log when no hook is registered", function()
    local w = rig.world({ [rig.REDIRECTS] = "old\tline\n" })
    local run = rig.launch(w, {})
    assert.are.same({ 0, 0 }, run.results)
    assert.are.same(
      { "[info] sjson: no hooks registered, nothing to pre-bake" },
      rig.pass_lines(run)
    )
    assert.are.same({}, run.writes)
    assert.are.same({}, run.mirrors)
    assert.are.equal(0, run.tally)
    assert.is_nil(w.files[rig.STAMP])
    assert.are.equal("old\tline\n", w.files[rig.REDIRECTS])
  end)

  it("leaves every hook inert without a redirect primitive", function()
    local w = rig.world({ [UNIT] = "u" })
    local run = rig.launch(w, { no_redirect = true, hooks = { { UNIT, "+a" }, { ENEMIES, "+b" } } })
    assert.are.same({ 0, 2 }, run.results)
    assert.are.same(
      { "[warn] sjson: no path-redirect support in this build; 2 hook(s) will be INERT" },
      rig.pass_lines(run)
    )
    assert.are.same({}, run.calls)
    assert.are.same({}, run.writes)
  end)
end)

describe("prebake: first bake", function()
  it("bakes in engine order, writes the cache, the stamp and the redirect list", function()
    local w = rig.world({ [ENEMIES] = "E", [ANIM] = "A", [UNIT] = "U" })
    local run = rig.launch(w, {
      hooks = { { ANIM, "+anim" }, { UNIT, "+unit" }, { ENEMIES, "+reset" } },
    })
    assert.are.same({ 3, 0 }, run.results)
    assert.are.same({ ENEMIES .. "+reset", UNIT .. "+unit", ANIM .. "+anim" }, run.calls)
    assert.are.same({
      "[info] sjson: 3 hooked file(s), cache needs rebuilding",
      "[info] sjson: bake in engine order (3 hooks; Game/Units/Enemies.sjson first, last"
        .. " Animations hook animations/fx.sjson)",
      "[info] D4: 0 registered file(s) redirected (0 sjson + 0 plugin registrations, 0 already"
        .. " claimed by a hook)",
      "[info] sjson: 3 redirected, 0 skipped, 0 failed (3 live redirects)",
      "[info] sjson: bake persisted; it takes effect from the NEXT launch (engine content reads"
        .. " happen before Lua exists)",
    }, rig.pass_lines(run))
    -- The fake native table counts no allocator: the heap is counted at the start and end.
    assert.equal("counted at its start and end", rig.heap_line(run):match(rig.HEAP_LINE))
    assert.are.equal("E+reset", w.files[cache("Game__Units__Enemies.sjson")])
    assert.are.equal("A+anim", w.files[cache("Game__Animations__Fx.sjson")])
    assert.are.equal(cache("Game__Units__Player.sjson"), run.fake.redirects[UNIT])
    assert.are.equal(
      "/content/Game/Units/Enemies.sjson\t/mods/plugins_data/_sjson_cache/Game__Units__Enemies.sjson\n"
        .. "/content/Game/Units/Player.sjson\t/mods/plugins_data/_sjson_cache/Game__Units__Player.sjson\n"
        .. "/content/Game/Animations/Fx.sjson\t/mods/plugins_data/_sjson_cache/Game__Animations__Fx.sjson\n",
      w.files[rig.REDIRECTS]
    )
    -- Lengths as the next launch reads them: the baked outputs.
    assert.are.equal(
      stamp_of({
        "/content/Game/Animations/Fx.sjson:6",
        "/content/Game/Units/Enemies.sjson:7",
        "/content/Game/Units/Player.sjson:6",
      }),
      w.files[rig.STAMP]
    )
    assert.are.equal(1, run.tally)
    assert.are.same(rig.MIRRORS, {
      run.mirrors[1].name,
      run.mirrors[2].name,
      run.mirrors[3].name,
    })
  end)

  it(
    "runs two hooks of one file in registration order, the second on the first's output",
    function()
      local w = rig.world({ [UNIT] = "U" })
      local run = rig.launch(w, { hooks = { { UNIT, "+first" }, { UNIT, "+second" } } })
      assert.are.same({ 2, 0 }, run.results)
      assert.are.same({ UNIT .. "+first", UNIT .. "+second" }, run.calls)
      assert.are.same({ "U", "U+first" }, run.seen)
      assert.are.equal("U+first+second", w.files[cache("Game__Units__Player.sjson")])
      local line = UNIT .. "\t" .. cache("Game__Units__Player.sjson")
      assert.are.equal(line .. "\n" .. line .. "\n", w.files[rig.REDIRECTS])
    end
  )

  it("bakes a file that only a plugin generated from its generated tree", function()
    local generated = rig.DATA .. "/Brennic-SJSON/Brennic-SJSON/Units/New.sjson"
    local w = rig.world({ [generated] = "G" })
    local run = rig.launch(w, { hooks = { { game("Units/New.sjson"), "+p" } } })
    assert.are.same({ 1, 0 }, run.results)
    assert.are.equal("G+p", w.files[cache("Game__Units__New.sjson")])
    assert.are.same(game("Units/New.sjson"), run.sources[1][1])
    assert.are.same("Marlow-EnvKit", run.sources[1][2][1])
    assert.are.equal(7, #run.sources[1][2])
  end)

  local failures = {
    {
      "a hook that returns a table",
      function()
        return {}
      end,
      "hook returned table, expected string",
    },
    {
      "a hook that raises",
      function()
        error("boom", 0)
      end,
      "boom",
    },
  }
  for _, case in ipairs(failures) do
    it("fails only the file of " .. case[1], function()
      local w = rig.world({ [ENEMIES] = "E", [UNIT] = "U" })
      local run = rig.launch(w, {
        hooks = { { UNIT, fn = case[2] }, { ENEMIES, "+e" } },
      })
      assert.are.same({ 1, 1 }, run.results)
      local errors = rig.lines_with(run, "[error] ")
      assert.are.equal(1, #errors)
      local head = "[error] sjson: " .. UNIT .. " -> " .. case[3] .. "\nstack traceback:"
      assert.are.equal(head, errors[1]:sub(1, #head))
      assert.is_nil(w.files[cache("Game__Units__Player.sjson")])
      assert.is_nil(run.fake.redirects[UNIT])
      assert.are.equal("E+e", w.files[cache("Game__Units__Enemies.sjson")])
      assert.is_true(
        run.fake.has_line("[info] sjson: 1 redirected, 0 skipped, 1 failed (1 live redirects)")
      )
    end)
  end

  it("fails a file that has no source anywhere", function()
    local run = rig.launch(rig.world(), { hooks = { { UNIT, "+u" } } })
    assert.are.same({ 0, 1 }, run.results)
    local line = rig.lines_with(run, "[error] ")[1]
    local head = "[error] sjson: "
      .. UNIT
      .. " -> no vanilla or mod-registered original for "
      .. UNIT
    assert.are.equal(head, line:sub(1, #head))
    assert.is_nil(run.fake.files[rig.STAMP])
  end)

  it("reports cache write and redirect refusals as the file's failure", function()
    local run = rig.launch(rig.world({ [UNIT] = "U" }), {
      hooks = { { UNIT, "+u" } },
      before = function(r)
        r.fake.redirects[UNIT] = "/elsewhere"
      end,
    })
    assert.are.same({ 0, 1 }, run.results)
    local head = "[error] sjson: " .. UNIT .. " -> redirect_add: already redirected to /elsewhere"
    assert.are.equal(head, rig.lines_with(run, "[error] ")[1]:sub(1, #head))

    local run2 = rig.launch(rig.world({ [UNIT] = "U" }), {
      hooks = { { UNIT, "+u" } },
      before = function(r)
        r.fake.fail.writefile = "disk full"
      end,
    })
    assert.are.same({ 0, 1 }, run2.results)
    head = "[error] sjson: " .. UNIT .. " -> cache write failed: disk full"
    assert.are.equal(head, rig.lines_with(run2, "[error] ")[1]:sub(1, #head))
  end)

  it("skips an unfiltered hook with a warning", function()
    local run =
      rig.launch(rig.world({ [UNIT] = "U" }), { hooks = { { nil, "+x" }, { UNIT, "+u" } } })
    assert.are.same({ 1, 0 }, run.results)
    assert.are.same({ UNIT .. "+u" }, run.calls)
    assert.are.same(
      { "[warn] sjson: ignoring an unfiltered on_sjson_read_as_string hook" },
      rig.lines_with(run, "[warn] ")
    )
    assert.is_true(
      run.fake.has_line("[info] sjson: 1 redirected, 1 skipped, 0 failed (1 live redirects)")
    )
  end)

  it("serves the original bytes under the passthrough switch", function()
    local w = rig.world({ [UNIT] = "U" })
    local run = rig.launch(w, { passthrough = true, hooks = { { UNIT, "+u" } } })
    assert.are.same({ 1, 0 }, run.results)
    assert.are.same({}, run.calls)
    assert.are.equal("U", w.files[cache("Game__Units__Player.sjson")])
    assert.are.equal(
      stamp_of(
        { "/content/Game/Units/Player.sjson:1" },
        { "textfix=true", "lang=en", "passthrough=true" }
      ),
      w.files[rig.STAMP]
    )
  end)

  it(
    "repairs hooked text files only, under their cache name, unless text-fix.off exists",
    function()
      local w = rig.world({ [TEXT_EN] = "T", [UNIT] = "U" })
      local run = rig.launch(w, { hooks = { { TEXT_EN, "+t" }, { UNIT, "+u" } } })
      assert.are.same({ "Game__Text__en__HelpText.en.sjson" }, run.text_fixed)
      assert.are.equal("T+t<fixed>", w.files[cache("Game__Text__en__HelpText.en.sjson")])

      local off = rig.world({ [TEXT_EN] = "T", ["/mods/text-fix.off"] = "" })
      local run2 = rig.launch(off, { hooks = { { TEXT_EN, "+t" } } })
      assert.are.same({}, run2.text_fixed)
      assert.are.equal("T+t", off.files[cache("Game__Text__en__HelpText.en.sjson")])
      assert.are.same({
        "[warn] D10: text-fix.off present -- Game/Text/ files are baked unchecked; one malformed"
          .. " record will silently drop every record behind it in that file",
      }, rig.lines_with(run2, "[warn] "))
      assert.is_truthy(off.files[rig.STAMP]:find("\ntextfix=false\nlang=en$"))
    end
  )
end)

describe("prebake: two launches", function()
  local function files()
    return { [ENEMIES] = "E", [ANIM] = "A", [UNIT] = "U", [TEXT_EN] = "T" }
  end
  local function hooks(reversed)
    local list =
      { { ENEMIES, "+e" }, { UNIT, "+u1" }, { UNIT, "+u2" }, { ANIM, "+a" }, { TEXT_EN, "+t" } }
    if reversed then
      local out = {}
      for i = #list, 1, -1 do
        out[#out + 1] = list[i]
      end
      -- Keep the relative order of the two hooks on one file.
      out[3], out[4] = out[4], out[3]
      return out
    end
    return list
  end

  it("finds the cache current, runs no hook and writes nothing when nothing changed", function()
    local w = rig.world(files())
    local first = rig.launch(w, { hooks = hooks(false) })
    assert.are.same({ 5, 0 }, first.results)
    local stamp, list = w.files[rig.STAMP], w.files[rig.REDIRECTS]
    local baked = w.files[cache("Game__Units__Player.sjson")]
    assert.are.equal("U+u1+u2", baked)

    local second = rig.launch(w, { hooks = hooks(true) })
    assert.are.same({ 5, 0 }, second.results)
    assert.are.same({}, second.calls)
    assert.are.same({}, second.text_fixed)
    assert.is_true(second.fake.has_line("[info] sjson: 5 hooked file(s), cache is current"))
    -- Stamp and list come out as they were, so neither is written again.
    assert.are.same({}, second.writes)
    -- The stamp is built once: each hooked file is sized once and not read at all.
    assert.are.same({ 1, 1 }, { second.sizes[UNIT], second.sizes[TEXT_EN] })
    assert.are.same({}, { second.reads[UNIT], second.reads[TEXT_EN] })
    assert.are.same({ 2, 1 }, { first.reads[UNIT], first.reads[TEXT_EN] })
    assert.are.equal(stamp, w.files[rig.STAMP])
    assert.are.equal(list, w.files[rig.REDIRECTS])
    assert.are.equal(baked, w.files[cache("Game__Units__Player.sjson")])
    assert.are.equal(cache("Game__Units__Player.sjson"), second.fake.redirects[UNIT])
    assert.is_true(
      second.fake.has_line("[info] sjson: 5 redirected, 0 skipped, 0 failed (4 live redirects)")
    )

    local third = rig.launch(w, { hooks = hooks(false) })
    assert.are.same({}, third.calls)
  end)

  it("rebakes only a deleted cache file, with every hook of that file", function()
    -- Hooks that keep the length, so the stamp still matches with the file gone.
    local function swap(from, to)
      return function(_, _, text)
        return (text:gsub(from, to))
      end
    end
    local same_length = {
      { ENEMIES, fn = swap("e", "E") },
      { UNIT, fn = swap("u", "1") },
      { UNIT, fn = swap("1", "2") },
      { ANIM, fn = swap("a", "A") },
    }
    local w = rig.world({ [ENEMIES] = "e", [UNIT] = "u", [ANIM] = "a" })
    rig.launch(w, { hooks = same_length })
    assert.are.equal("2", w.files[cache("Game__Units__Player.sjson")])
    w.files[cache("Game__Units__Player.sjson")] = nil
    local second = rig.launch(w, { hooks = same_length })
    assert.is_true(second.fake.has_line("[info] sjson: 4 hooked file(s), cache is current"))
    assert.are.same({ UNIT, UNIT }, second.calls)
    assert.are.equal("2", w.files[cache("Game__Units__Player.sjson")])
  end)

  local function add_file(path, text)
    return function(w)
      w.files[path] = text
    end
  end
  local changes = {
    { "the enabled set", add_file("/mods/enabled-mods.txt", "Pellam-RewardApi\n") },
    { "text-fix.off", add_file("/mods/text-fix.off", "") },
    { "language.txt", add_file("/mods/language.txt", "de\n") },
    { "an entry script's length", add_file("/mods/plugins/Sable-ModKit/main.lua", "x") },
    { "a hooked file's length", add_file(rig.cache("Game__Units__Player.sjson"), "changed!") },
  }
  for _, case in ipairs(changes) do
    it("rebuilds after a change of " .. case[1], function()
      local w = rig.world(files())
      rig.launch(w, { hooks = hooks(false) })
      case[2](w)
      local second = rig.launch(w, { hooks = hooks(false) })
      assert.is_true(second.fake.has_line("[info] sjson: 5 hooked file(s), cache needs rebuilding"))
      assert.are.equal(5, #second.calls)
      local third = rig.launch(w, { hooks = hooks(false) })
      assert.are.same({}, third.calls)
    end)
  end

  it("rebuilds when the passthrough switch goes on and again when it goes off", function()
    local w = rig.world(files())
    rig.launch(w, { hooks = hooks(false) })
    local on = rig.launch(w, { passthrough = true, hooks = hooks(false) })
    assert.is_true(on.fake.has_line("[info] sjson: 5 hooked file(s), cache needs rebuilding"))
    local still = rig.launch(w, { passthrough = true, hooks = hooks(false) })
    assert.is_true(still.fake.has_line("[info] sjson: 5 hooked file(s), cache is current"))
    local off = rig.launch(w, { hooks = hooks(false) })
    assert.is_true(off.fake.has_line("[info] sjson: 5 hooked file(s), cache needs rebuilding"))
    assert.are.equal(5, #off.calls)
    assert.is_nil(w.files[rig.STAMP]:find("passthrough", 1, true))
  end)
end)

describe("prebake: mid-install override", function()
  local KEY = rig.PREQUEL .. ".cfg|Install|first_time_setup"
  local cases = {
    {
      "rebuilds while the plugin's first-time setup flag is true",
      { [rig.PREQUEL] = {} },
      true,
      true,
    },
    { "reuses the cache once the flag is false", { [rig.PREQUEL] = {} }, false, false },
    { "reuses the cache when the plugin is not in the registry", {}, true, false },
  }
  for _, case in ipairs(cases) do
    it(case[1], function()
      local w = rig.world({ [UNIT] = "U" })
      rig.launch(w, { hooks = { { UNIT, "+u" } } })
      local second = rig.launch(w, {
        hooks = { { UNIT, "+u" } },
        registry = case[2],
        config = { [KEY] = case[3] },
      })
      local line = "[info] sjson: Orrin-Yorvath is mid-install (its first-time setup flag is set); the"
        .. " hook chain runs again in full for this script state"
      assert.are.equal(case[4], second.fake.has_line(line))
      assert.are.equal(case[4] and 1 or 0, #second.calls)
      assert.is_true(
        second.fake.has_line(
          "[info] sjson: 1 hooked file(s), cache "
            .. (case[4] and "needs rebuilding" or "is current")
        )
      )
      if case[2][rig.PREQUEL] then
        assert.are.same({ { "Orrin-Yorvath.cfg", "Install", "first_time_setup" } }, second.peeks)
      end
    end)
  end

  it("does not consult the flag when the cache needs rebuilding anyway", function()
    local run = rig.launch(rig.world({ [UNIT] = "U" }), {
      hooks = { { UNIT, "+u" } },
      registry = { [rig.PREQUEL] = {} },
      config = { [KEY] = true },
    })
    assert.are.same({}, run.peeks)
    assert.is_nil(run.fake.find_line("mid%-install"))
  end)
end)

describe("prebake: memory", function()
  it("retries a file once after two full collections when a hook runs out of memory", function()
    local tries = 0
    local w = rig.world({ [UNIT] = "U" })
    local run = rig.launch(w, {
      hooks = {
        {
          UNIT,
          fn = function(_, _, text)
            tries = tries + 1
            if tries == 1 then
              error("not enough memory")
            end
            return text .. "+late"
          end,
        },
      },
    })
    assert.are.same({ 1, 0 }, run.results)
    assert.are.equal("U+late", w.files[cache("Game__Units__Player.sjson")])
    local warn = rig.lines_with(run, "[warn] ")
    assert.are.equal(1, #warn)
    assert.is_truthy(
      warn[1]:match(
        "^%[warn%] sjson: Game__Units__Player%.sjson hit the Lua pool ceiling at %d+ kb tracked;"
          .. " full collect %+ retry$"
      )
    )
    assert.is_true(
      run.fake.has_line(
        "[info] sjson: Game__Units__Player.sjson succeeded on the post-collect retry"
      )
    )
  end)

  it("fails a file that runs out of memory twice, after exactly one retry", function()
    local run = rig.launch(rig.world({ [UNIT] = "U", [ENEMIES] = "E" }), {
      hooks = {
        {
          UNIT,
          fn = function()
            error("not enough memory")
          end,
        },
        { ENEMIES, "+e" },
      },
    })
    assert.are.same({ 1, 1 }, run.results)
    assert.are.equal(2, count(run.calls, UNIT))
    assert.is_nil(run.fake.find_line("post%-collect retry"))
    assert.is_truthy(rig.lines_with(run, "[error] ")[1]:find("not enough memory", 1, true))
  end)

  -- A stand-in collector: the tracked heap is a number the hooks raise.
  local function gc_stub(state)
    return function(opt)
      if opt == "count" then
        return state.heap
      end
      if opt == "collect" then
        state.collects = state.collects + 1
        state.heap = 1000
      end
      return 0
    end
  end

  it(
    "collects before a baked file once the heap grew by COLLECT_EVERY_KB, never on a hit",
    function()
      local state = { heap = 1000, collects = 0 }
      local grow = function(kb)
        return function(_, _, text)
          state.heap = state.heap + kb
          return text .. "+"
        end
      end
      local w = rig.world({ [ENEMIES] = "E", [UNIT] = "U", [WEAPON] = "W", [ANIM] = "A" })
      local hooks = {
        { ENEMIES, fn = grow(5000) }, -- 6000 after: below the threshold
        { UNIT, fn = grow(3192) }, -- 9192: the threshold is reached exactly
        { WEAPON, fn = grow(100) }, -- collected before this one
        { ANIM, fn = grow(0) },
      }
      rig.launch(w, { gc = gc_stub(state), hooks = hooks })
      assert.are.equal(1, state.collects)

      state.heap, state.collects = 50000, 0
      local second = rig.launch(w, { gc = gc_stub(state), hooks = hooks })
      assert.are.same({}, second.calls)
      assert.are.equal(0, state.collects)
    end
  )

  it("probes the script arena only when arena-probe.on exists", function()
    local w = rig.world({ [UNIT] = "U" })
    local sizes = {}
    local alloc = function(bytes)
      sizes[#sizes + 1] = bytes
      if bytes > 8 * 1048576 then
        error("not enough memory", 0)
      end
      if bytes == 1048576 and #sizes > 10 then
        error("pool exhausted", 0)
      end
      return "x"
    end
    rig.launch(w, {
      hooks = { { UNIT, "+u" } },
      seams = { bake_alloc = alloc },
    })
    assert.are.same({}, sizes)

    w.files["/mods/arena-probe.on"] = ""
    local run = rig.launch(w, {
      hooks = { { UNIT, "+u" } },
      seams = { bake_alloc = alloc },
    })
    local lines = rig.lines_with(run, "[info] sjson: lua arena")
    assert.are.equal(1, #lines)
    assert.is_truthy(
      lines[1]:match(
        "^%[info%] sjson: lua arena %-%- largest single alloc 8 MB %(not enough memory%); total in 1 MB"
          .. " pieces 5 MB %(pool exhausted%); tracked heap %d+ kb$"
      )
    )
    -- After the probe line, before the bake.
    local pass = rig.pass_lines(run)
    assert.are.equal("[info] sjson: 1 hooked file(s), cache is current", pass[1])
    assert.are.equal(lines[1], pass[2])
  end)

  it("reports a walk that reaches its caps", function()
    local w = rig.world({ [UNIT] = "U", ["/mods/arena-probe.on"] = "" })
    local run = rig.launch(w, {
      hooks = { { UNIT, "+u" } },
      seams = {
        bake_alloc = function()
          return "x"
        end,
      },
    })
    assert.is_truthy(
      rig.lines_with(run, "[info] sjson: lua arena")[1]:find(
        "largest single alloc 512 MB (reached 512 MB); total in 1 MB pieces 64 MB (stopped at the 64 MB"
          .. " probe cap)",
        1,
        true
      )
    )
  end)
end)
