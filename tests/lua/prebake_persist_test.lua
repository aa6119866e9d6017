-- The SJSON pre-bake's persisted side: registrations, the mirror passes, the language filter and
-- the carry-forward of the previous redirect list.
local rig = require("tests.lua.support.bake_rig")

local game, cache = rig.game, rig.cache

local F = rig.FILES
local UNIT, ENEMIES, AUDIO = F.unit, F.enemies, F.audio
local TEXT_EN, TEXT_DE, TEXT_FR = F.text_en, F.text_de, F.text_fr
local REWARD = "Pellam-RewardApi" -- an optional pinned plugin
local REWARD_DATA = rig.DATA .. "/" .. REWARD

local function line(content, target)
  return content .. "\t" .. target
end

local function baked(path)
  return line(path, cache(rig.launch(rig.world(), { no_run = true }).L.cache_name(path)))
end

describe("prebake: registrations", function()
  it(
    "redirects registered files after the baked ones, in order, and skips claimed paths",
    function()
      local w = rig.world({
        [UNIT] = "U",
        [REWARD_DATA .. "/Brennic-SJSON/Units/Player.sjson"] = "reg-unit",
        [REWARD_DATA .. "/Brennic-SJSON/Weapons/Bow.sjson"] = "reg-bow",
        [REWARD_DATA .. "/Content/Maps/Room.map"] = "map",
      })
      local run = rig.launch(w, {
        hooks = { { UNIT, "+u" } },
        sjson_files = {
          { engine = UNIT, path = REWARD_DATA .. "/Brennic-SJSON/Units/Player.sjson" },
          {
            engine = game("Weapons/Bow.sjson"),
            path = REWARD_DATA .. "\\Brennic-SJSON\\Weapons\\Bow.sjson",
          },
          {
            engine = game("Weapons/Gone.sjson"),
            path = REWARD_DATA .. "/Brennic-SJSON/Weapons/Gone.sjson",
          },
        },
        plugin_files = {
          {
            name = "room",
            engine = rig.CONTENT .. "/Maps/Room.map",
            path = REWARD_DATA .. "/Content/Maps/Room.map",
          },
          {
            name = "again",
            engine = game("Weapons/Bow.sjson"),
            path = REWARD_DATA .. "/Content/Other.sjson",
          },
        },
      })
      assert.are.same({ 1, 0 }, run.results)
      assert.are.same({
        "[warn] D4 sjson: registered file is missing: "
          .. REWARD_DATA
          .. "/Brennic-SJSON/Weapons/Gone.sjson",
      }, rig.lines_with(run, "[warn] "))
      assert.is_nil(run.fake.redirects[game("Weapons/Gone.sjson")])
      assert.is_true(
        run.fake.has_line(
          "[info] D4: 2 registered file(s) redirected (3 sjson + 2 plugin registrations, 2 already claimed by a hook)"
        )
      )
      assert.are.equal(table.concat({
        baked(UNIT),
        line(game("Weapons/Bow.sjson"), REWARD_DATA .. "/Brennic-SJSON/Weapons/Bow.sjson"),
        line(rig.CONTENT .. "/Maps/Room.map", REWARD_DATA .. "/Content/Maps/Room.map"),
      }, "\n") .. "\n", w.files[rig.REDIRECTS])
      assert.are.equal(cache("Game__Units__Player.sjson"), run.fake.redirects[UNIT])
    end
  )

  it("logs a refused registration and leaves it out", function()
    local file = REWARD_DATA .. "/Content/Maps/Room.map"
    local run = rig.launch(rig.world({ [UNIT] = "U", [file] = "m" }), {
      hooks = { { UNIT, "+u" } },
      plugin_files = { { name = "room", engine = rig.CONTENT .. "/Maps/Room.map", path = file } },
      before = function(r)
        r.fake.redirects[rig.CONTENT .. "/Maps/Room.map"] = "/somewhere/else"
      end,
    })
    assert.are.same({
      "[warn] D4 plugin: redirect_add failed for /content/Maps/Room.map: already redirected to /somewhere/else",
    }, rig.lines_with(run, "[warn] "))
    assert.is_true(
      run.fake.has_line(
        "[info] D4: 0 registered file(s) redirected (0 sjson + 1 plugin registrations, 0 already claimed by a hook)"
      )
    )
    assert.are.equal(baked(UNIT) .. "\n", run.fake.files[rig.REDIRECTS])
  end)
end)

describe("prebake: mirror passes", function()
  it(
    "calls the three passes in order with the claimed set and the list, which they extend",
    function()
      local w = rig.world({ [UNIT] = "U" })
      local run = rig.launch(w, {
        hooks = { { UNIT, "+u" } },
        mirrors = {
          mirror_mod_content = {
            rig.CONTENT .. "/Maps/A.map",
            REWARD_DATA .. "/Content/Maps/A.map",
          },
          mirror_vo_actors = { AUDIO, cache("Game__Audio.sjson") },
        },
      })
      assert.are.same(
        { "mirror_sjson_data", "mirror_mod_content", "mirror_vo_actors" },
        { run.mirrors[1].name, run.mirrors[2].name, run.mirrors[3].name }
      )
      assert.is_true(run.mirrors[1].claimed[UNIT])
      assert.are.same(
        { 1, 1, 2 },
        { run.mirrors[1].lines, run.mirrors[2].lines, run.mirrors[3].lines }
      )
      assert.are.equal(table.concat({
        baked(UNIT),
        line(rig.CONTENT .. "/Maps/A.map", REWARD_DATA .. "/Content/Maps/A.map"),
        line(AUDIO, cache("Game__Audio.sjson")),
      }, "\n") .. "\n", w.files[rig.REDIRECTS])
    end
  )

  it("logs a missing or failing pass and goes on with the next", function()
    local w = rig.world({ [UNIT] = "U" })
    local run = rig.launch(w, {
      hooks = { { UNIT, "+u" } },
      mirrors = {
        mirror_sjson_data = false,
        mirror_mod_content = function()
          error("walk broke", 0)
        end,
      },
    })
    assert.are.same({ 1, 0 }, run.results)
    assert.are.same(
      { "[warn] sjson: the loader has no mirror_sjson_data -- that mirror pass is skipped" },
      rig.lines_with(run, "[warn] ")
    )
    local err = rig.lines_with(run, "[error] ")
    assert.are.equal(1, #err)
    assert.are.equal(
      "[error] sjson: mirror_mod_content failed: walk broke",
      err[1]:match("^[^\n]*")
    )
    assert.are.equal("mirror_vo_actors", run.mirrors[1].name)
    assert.are.equal(baked(UNIT) .. "\n", w.files[rig.REDIRECTS])
  end)
end)

describe("prebake: language filter", function()
  it("does not bake locales the host never opens and drops their previous lines", function()
    local w = rig.world({
      [TEXT_EN] = "en",
      [TEXT_DE] = "de",
      [TEXT_FR] = "fr",
      [rig.REDIRECTS] = baked(TEXT_DE) .. "\n" .. baked(TEXT_FR) .. "\n",
      [cache("Game__Text__de__HelpText.de.sjson")] = "old de",
    })
    local run =
      rig.launch(w, { hooks = { { TEXT_DE, "+d" }, { TEXT_FR, "+f" }, { TEXT_EN, "+e" } } })
    assert.are.same({ 1, 0 }, run.results)
    assert.are.same({ TEXT_EN .. "+e" }, run.calls)
    assert.is_nil(w.files[cache("Game__Text__fr__HelpText.fr.sjson")])
    assert.are.equal(baked(TEXT_EN) .. "\n", w.files[rig.REDIRECTS])
    assert.are.same({
      "[info] §3.4: dropped 2 carried-forward redirect(s) for locales other than en/en",
      "[info] sjson: 1 redirected, 0 skipped, 0 failed (3 live redirects)",
      "[info] §3.4: 2 hooked Text file(s) skipped -- active language is en, and the engine only ever"
        .. " opens that locale and en",
      "[info] sjson: bake persisted; it takes effect from the NEXT launch (engine content reads happen"
        .. " before Lua exists)",
    }, { select(-4, table.unpack(rig.pass_lines(run))) })
  end)

  it("bakes the active language besides en", function()
    local w = rig.world({
      [TEXT_EN] = "en",
      [TEXT_DE] = "de",
      [TEXT_FR] = "fr",
      ["/mods/language.txt"] = "de",
    })
    local run =
      rig.launch(w, { hooks = { { TEXT_DE, "+d" }, { TEXT_FR, "+f" }, { TEXT_EN, "+e" } } })
    assert.are.same({ 2, 0 }, run.results)
    assert.are.equal("de+d<fixed>", w.files[cache("Game__Text__de__HelpText.de.sjson")])
    assert.are.equal(baked(TEXT_DE) .. "\n" .. baked(TEXT_EN) .. "\n", w.files[rig.REDIRECTS])
    assert.is_true(
      run.fake.has_line(
        "[info] §3.4: 1 hooked Text file(s) skipped -- active language is de, and the engine only ever"
          .. " opens that locale and en"
      )
    )
  end)
end)

describe("prebake: carry-forward", function()
  local ENABLED = "Pellam-RewardApi\n"
  local OFF = "Dunmore-Cosmetics" -- pinned, optional, not enabled
  local OFF_DATA = rig.DATA .. "/" .. OFF

  it("keeps what this launch did not derive and drops disabled and stale lines", function()
    local previous = table.concat({
      line(game("Weapons/Old.sjson"), cache("Game__Weapons__Old.sjson")), -- nobody hooks it now
      line(rig.CONTENT .. "/Maps/Reward.map", REWARD_DATA .. "/Content/Maps/Reward.map"), -- enabled owner
      line(rig.CONTENT .. "/Maps/Skin.map", OFF_DATA .. "/Content/Maps/Skin.map"), -- disabled owner
      line(AUDIO, cache("Game__Audio.sjson")), -- stale extended audio file
      baked(UNIT), -- derived again this launch
      line(ENEMIES, cache("Game__Units__Enemies.sjson")), -- hooked, bake fails: keeps serving
      "",
      line("/content/Outside.txt", "/elsewhere/Outside.txt"), -- outside the mods root: never armed
      line("/content/Gone.txt", REWARD_DATA .. "/Gone.txt"), -- its file is gone: never armed
      "garbage without a tab",
      line(rig.CONTENT .. "/Maps/Reward.map", REWARD_DATA .. "/Content/Maps/Twice.map"), -- repeated path
    }, "\n") .. "\n"
    local w = rig.world({
      ["/mods/enabled-mods.txt"] = ENABLED,
      [UNIT] = "U",
      [ENEMIES] = "E",
      [rig.REDIRECTS] = previous,
      [cache("Game__Units__Enemies.sjson")] = "E+old",
      [REWARD_DATA .. "/Content/Maps/Reward.map"] = "map",
    })
    local run = rig.launch(w, {
      hooks = {
        { UNIT, "+u" },
        {
          ENEMIES,
          fn = function()
            error("broken", 0)
          end,
        },
      },
    })
    assert.are.same({ 1, 1 }, run.results)
    assert.are.equal(table.concat({
      baked(UNIT),
      line(rig.CONTENT .. "/Maps/Reward.map", REWARD_DATA .. "/Content/Maps/Reward.map"),
      line(ENEMIES, cache("Game__Units__Enemies.sjson")),
    }, "\n") .. "\n", w.files[rig.REDIRECTS])
    assert.are.same(
      { "[info] sjson: carried 2 redirect(s) forward from the previous bake" },
      rig.lines_with(run, "[info] sjson: carried")
    )
    assert.are.same({
      "[info] sjson: dropped 3 stale redirect(s) belonging to disabled plugin(s)",
      "[info] sjson: dropped 3 redirect line(s) that process start refused (malformed, or no file"
        .. " under this mods root)",
    }, rig.lines_with(run, "[info] sjson: dropped"))
    assert.is_nil(run.fake.find_line("§3.4"))
  end)

  it("takes no write's temporary file into the list: neither registered nor carried", function()
    local temp = REWARD_DATA .. "/Content/Maps/.Room.map.tmp.99999.1"
    local w = rig.world({
      ["/mods/enabled-mods.txt"] = ENABLED,
      [UNIT] = "U",
      [temp] = "partial",
      [rig.REDIRECTS] = line(rig.CONTENT .. "/Maps/.Room.map.tmp.99999.1", temp) .. "\n",
    })
    local run = rig.launch(w, {
      hooks = { { UNIT, "+u" } },
      plugin_files = { { name = "t", engine = rig.CONTENT .. "/Maps/Temp.map", path = temp } },
    })
    assert.are.equal(baked(UNIT) .. "\n", w.files[rig.REDIRECTS])
    assert.are.same({
      "[warn] D4 plugin: registration of a write's temporary file, ignored: " .. temp,
    }, rig.lines_with(run, "[warn] "))
    assert.is_nil(run.fake.find_line("carried"))
  end)

  it(
    "leaves a hooked path whose bake failed to the next bake, however else it is served",
    function()
      local generated = REWARD_DATA .. "/Brennic-SJSON/Units/Player.sjson"
      local w = rig.world({
        ["/mods/enabled-mods.txt"] = ENABLED,
        [UNIT] = "U",
        [generated] = "generated",
        [rig.REDIRECTS] = line(UNIT, generated) .. "\n",
      })
      local run = rig.launch(w, {
        hooks = {
          {
            UNIT,
            fn = function()
              error("no space", 0)
            end,
          },
        },
        sjson_files = { { engine = UNIT, path = generated } },
      })
      assert.are.same({ 0, 1 }, run.results)
      assert.is_true(
        run.fake.has_line(
          "[info] D4: 0 registered file(s) redirected (1 sjson + 0 plugin registrations, 1 already claimed by a hook)"
        )
      )
      assert.are.equal("\n", w.files[rig.REDIRECTS])
    end
  )

  it("drops the list a bake ran out of memory over, and the next launch says so once", function()
    local file = REWARD_DATA .. "/Content/Maps/Reward.map"
    local carried = line(rig.CONTENT .. "/Maps/Reward.map", file)
    local w = rig.world({
      ["/mods/enabled-mods.txt"] = ENABLED,
      [UNIT] = "U",
      [file] = "m",
      [rig.REDIRECTS] = baked(UNIT) .. "\n" .. carried .. "\n",
    })
    local run = rig.launch(w, { hooks = { { UNIT, "+u" } }, no_run = true })
    -- The carry-forward is where a huge list runs out: reading its lines.
    run.L.is_enabled = function()
      error("not enough memory", 0)
    end
    local ok, err = pcall(run.L.prebake_sjson)
    assert.is_false(ok)
    assert.is_truthy(tostring(err):find("^not enough memory"))
    w.files = run.fake.files
    assert.is_nil(w.files[rig.REDIRECTS])
    assert.is_nil(w.files[rig.STAMP])
    assert.is_true(
      run.fake.has_line(
        "[warn] sjson: the bake ran out of memory; redirects.txt is dropped, so the next launch"
          .. " starts without its carried redirects"
      )
    )

    local next_launch = rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.is_true(
      next_launch.fake.has_line(
        "[warn] sjson: the last bake ran out of script memory, so this launch starts without the"
          .. " redirects it carried; a plugin that registered files only while installing must"
          .. " install again"
      )
    )
    assert.are.equal(baked(UNIT) .. "\n", w.files[rig.REDIRECTS])
    local third = rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.is_nil(third.fake.find_line("last bake ran out of script memory"))
  end)

  it("carries lines only while the list is under half the redirect table", function()
    local file = REWARD_DATA .. "/Content/Maps/Reward.map"
    local lines = {}
    for i = 1, 100003 do
      lines[i] = line(rig.CONTENT .. "/Maps/M" .. i .. ".map", file)
    end
    local w = rig.world({
      ["/mods/enabled-mods.txt"] = ENABLED,
      [UNIT] = "U",
      [file] = "m",
      [rig.REDIRECTS] = table.concat(lines, "\n") .. "\n",
    })
    local run = rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.is_true(
      run.fake.has_line("[warn] sjson: dropped 4 carried redirect(s) past the bound of 100000")
    )
    local _, count = w.files[rig.REDIRECTS]:gsub("\n", "")
    assert.are.equal(100000, count)
  end)

  it("drops a disabled plugin's lines on the launch after it was switched off", function()
    local file = REWARD_DATA .. "/Content/Maps/Reward.map"
    local w = rig.world({ ["/mods/enabled-mods.txt"] = ENABLED, [UNIT] = "U", [file] = "m" })
    rig.launch(w, {
      hooks = { { UNIT, "+u" } },
      plugin_files = { { name = "m", engine = rig.CONTENT .. "/Maps/Reward.map", path = file } },
    })
    -- Installed once: the next launch registers nothing and carries the line.
    local second = rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.is_true(
      second.fake.has_line("[info] sjson: carried 1 redirect(s) forward from the previous bake")
    )
    assert.are.equal(
      baked(UNIT) .. "\n" .. line(rig.CONTENT .. "/Maps/Reward.map", file) .. "\n",
      w.files[rig.REDIRECTS]
    )

    w.files["/mods/enabled-mods.txt"] = ""
    local third = rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.is_true(
      third.fake.has_line(
        "[info] sjson: dropped 1 stale redirect(s) belonging to disabled plugin(s)"
      )
    )
    assert.are.equal(baked(UNIT) .. "\n", w.files[rig.REDIRECTS])
  end)

  it("drops the baked patch of a hook that is gone", function()
    local w = rig.world({ ["/mods/enabled-mods.txt"] = ENABLED, [UNIT] = "U", [ENEMIES] = "E" })
    rig.launch(w, { hooks = { { UNIT, "+u" }, { ENEMIES, "+plugin-patch" } } })
    local second = rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.are.equal(baked(UNIT) .. "\n", w.files[rig.REDIRECTS])
    assert.is_true(
      second.fake.has_line(
        "[info] sjson: dropped 1 stale redirect(s) belonging to disabled plugin(s)"
      )
    )
  end)

  it("writes a single LF when nothing is redirected", function()
    local w = rig.world()
    rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.are.equal("\n", w.files[rig.REDIRECTS])
    assert.is_nil(w.files[rig.STAMP])
  end)

  it("says when the list cannot be written, and leaves no stamp to trust", function()
    local w = rig.world({ [UNIT] = "U" })
    local run = rig.launch(w, {
      hooks = { { UNIT, "+u" } },
      before = function(r)
        local write = r.native.writefile
        r.native.writefile = function(path, data, append)
          if path == rig.REDIRECTS then
            return false, path .. ": No space left on device"
          end
          return write(path, data, append)
        end
      end,
    })
    assert.is_true(
      run.fake.has_line(
        "[warn] sjson: cannot write redirects.txt: " .. rig.REDIRECTS .. ": No space left on device"
      )
    )
    assert.is_nil(run.fake.find_line("bake persisted"))
    assert.is_nil(w.files[rig.STAMP])
    local next_launch = rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.is_true(
      next_launch.fake.has_line("[info] sjson: 1 hooked file(s), cache needs rebuilding")
    )
  end)

  it("drops the old stamp before a rebuild writes and writes the new one last", function()
    local w = rig.world({ [UNIT] = "U", [ENEMIES] = "E" })
    rig.launch(w, { hooks = { { UNIT, "+u" } } })
    assert.is_string(w.files[rig.STAMP])
    local order = {}
    rig.launch(w, {
      hooks = { { UNIT, "+u" }, { ENEMIES, "+e" } },
      before = function(r)
        local write, remove = r.native.writefile, r.native.remove
        r.native.writefile = function(path, data, append)
          order[#order + 1] = "write " .. path
          return write(path, data, append)
        end
        r.native.remove = function(path)
          order[#order + 1] = "remove " .. path
          return remove(path)
        end
      end,
    })
    assert.are.same({
      "remove " .. rig.STAMP,
      "write " .. cache("Game__Units__Enemies.sjson"),
      "write " .. cache("Game__Units__Player.sjson"),
      "write " .. rig.REDIRECTS,
      "write " .. rig.STAMP,
    }, order)
  end)

  it("keeps no stamp after a failed hook, so the next launch bakes the lost patch in", function()
    local w = rig.world({ [UNIT] = "U" })
    local broken = {
      UNIT,
      fn = function()
        error("boom", 0)
      end,
    }
    local first = rig.launch(w, { hooks = { broken, { UNIT, "+second" } } })
    assert.are.same({ 1, 1 }, first.results)
    assert.is_nil(w.files[rig.STAMP])
    assert.is_true(
      first.fake.has_line(
        "[info] sjson: 1 hook(s) failed -- no stamp is kept, so the next launch bakes again"
      )
    )
    local second = rig.launch(w, { hooks = { { UNIT, "+first" }, { UNIT, "+second" } } })
    assert.is_truthy(second.fake.find_line("cache needs rebuilding$"))
    -- The rebuild starts from the previous partial bake (the armed redirect serves it), as every
    -- rebuild does; what matters is that the lost patch is in.
    assert.is_truthy(w.files[cache("Game__Units__Player.sjson")]:find("+first", 1, true))
  end)
end)
