-- Content mirroring: the tree walk, plugin selection, the generated-SJSON and Content passes.
local rig = require("tests.lua.support.mirror_rig")

local data, game = rig.data, rig.game
local COS, SND, PRE, STRAY = rig.COSMETICS, rig.SOUNDTRACK, rig.PREQUEL, rig.STRAY

local function files_of(list)
  local out = {}
  for _, rel in ipairs(list) do
    out[rel] = "x"
  end
  return out
end

-- A path nine directories deep ("1/2/.../n/") and a file in it.
local function deep(n, name)
  local parts = {}
  for i = 1, n do
    parts[i] = tostring(i)
  end
  return table.concat(parts, "/") .. "/" .. name
end

describe("mirror: walk_tree", function()
  local ROOT = "/tree"
  local function walk(files, prefix, depth, opts)
    local disk = {}
    for rel, text in pairs(files) do
      disk[ROOT .. "/" .. rel] = text
    end
    local run = rig.launch(rig.world(disk), opts)
    return run.L.walk_tree(ROOT, prefix, {}, depth)
  end

  local cases = {
    {
      "lists files in listing order, each subdirectory where it was listed",
      { "a.txt", "b/c.txt", "b/d/e.txt", "z.txt" },
      "",
      0,
      { "a.txt", "b/c.txt", "b/d/e.txt", "z.txt" },
    },
    {
      "walks a file eight levels down but not one nine levels down",
      { deep(8, "eight.sjson"), deep(9, "nine.sjson"), "top.sjson" },
      "",
      0,
      { deep(8, "eight.sjson"), "top.sjson" },
    },
    {
      "leaves out a write's temporary file, at any depth",
      { "a.txt", "b/.c.txt.tmp.99999.1", "b/c.txt", ".d.map.tmp.4.12", "b/.tmp.1.2" },
      "",
      0,
      { "a.txt", "b/.tmp.1.2", "b/c.txt" },
    },
    {
      "starts below a relative prefix",
      { "a.txt", "b/c.txt", "b/d/e.txt" },
      "b/",
      0,
      { "b/c.txt", "b/d/e.txt" },
    },
    {
      "enters no directory at the depth limit",
      { "a.txt", "b/c.txt" },
      "",
      8,
      { "a.txt" },
    },
  }
  for _, case in ipairs(cases) do
    it(case[1], function()
      assert.are.same(case[5], walk(files_of(case[2]), case[3], case[4]))
    end)
  end

  it("appends to the given list and ends quietly where nothing can be listed", function()
    local run = rig.launch(rig.world({ ["/tree/a.txt"] = "x" }))
    local out = { "kept" }
    assert.are.equal(out, run.L.walk_tree("/missing", "", out, 0))
    assert.are.same({ "kept" }, out)
    run.L.walk_tree("/tree", "", out, 0)
    assert.are.same({ "kept", "a.txt" }, out)
    assert.are.same({}, rig.lines(run))
  end)

  it("returns nothing without a native listdir", function()
    local out = walk(files_of({ "a.txt" }), "", 0, { no_listdir = true })
    assert.are.same({}, out)
  end)
end)

describe("mirror: plugin selection", function()
  it("takes the enabled plugins in listing order and skips the cache and disabled ones", function()
    local run = rig.launch(
      rig.world({
        [data(PRE, "Content/a")] = "x",
        [data(COS, "Content/a")] = "x",
        [data(SND, "Content/a")] = "x",
        [data(STRAY, "Content/a")] = "x",
        [data("_sjson_cache", "Content/a")] = "x",
        [rig.DATA .. "/loose.txt"] = "x",
      }),
      { enabled = { PRE, COS } }
    )
    assert.are.same({ COS, PRE }, run.L.mirror_plugins())
    run.L.is_enabled = nil
    assert.are.same({}, run.L.mirror_plugins())
  end)

  it("publishes the redirect sources in claim order", function()
    local L = rig.launch(rig.world()).L
    local sources = {}
    for i, row in ipairs(L.REDIRECT_SOURCES) do
      sources[i] = row.source
    end
    assert.are.same({
      "redirects.txt",
      "bake",
      "sjson registrations",
      "plugin registrations",
      "generated SJSON mirror",
      "content mirror",
      "voice actors",
      "audio banks",
    }, sources)
  end)
end)

describe("mirror: generated SJSON", function()
  it("redirects every file of each enabled plugin's tree and logs per plugin", function()
    local run = rig.launch(
      rig.world({
        [data(PRE, "Brennic-SJSON/Units/Boss.sjson")] = "x",
        [data(PRE, "Brennic-SJSON/" .. deep(8, "Eight.sjson"))] = "x",
        [data(PRE, "Brennic-SJSON/" .. deep(9, "Nine.sjson"))] = "x",
        [data(PRE, "Content/Maps/bin/A.map")] = "x",
        [data(SND, "Brennic-SJSON/Music.sjson")] = "x",
        [data("_sjson_cache", "Brennic-SJSON/Cached.sjson")] = "x",
      }),
      { enabled = { PRE } }
    )
    local pre = data(PRE, "Brennic-SJSON/")
    assert.are.equal(2, run.L.mirror_sjson_data(run.claimed, run.list))
    assert.are.same({
      game(deep(8, "Eight.sjson")) .. "\t" .. pre .. deep(8, "Eight.sjson"),
      game("Units/Boss.sjson") .. "\t" .. pre .. "Units/Boss.sjson",
    }, run.list)
    assert.are.same(
      { [game(deep(8, "Eight.sjson"))] = true, [game("Units/Boss.sjson")] = true },
      run.claimed
    )
    assert.are.equal(pre .. "Units/Boss.sjson", run.fake.redirects[game("Units/Boss.sjson")])
    assert.is_nil(run.fake.redirects[game(deep(9, "Nine.sjson"))])
    assert.is_nil(run.fake.redirects[game("Music.sjson")])
    assert.are.same({
      "[info] D7: Orrin-Yorvath -> 2 generated sjson file(s) under Brennic-SJSON/",
      "[info] D7: mirrored 2 generated sjson path(s) into the redirect table (0 already claimed by"
        .. " a hook or an in-install registration)",
    }, rig.lines(run))
  end)

  it("counts a claimed path and the second plugin's copy of a path as already claimed", function()
    local run = rig.launch(
      rig.world({
        [data(COS, "Brennic-SJSON/Shared.sjson")] = "x",
        [data(COS, "Brennic-SJSON/Registered.sjson")] = "x",
        [data(PRE, "Brennic-SJSON/Shared.sjson")] = "x",
      }),
      { enabled = { COS, PRE } }
    )
    local registered = game("Registered.sjson")
    run.claimed[registered] = true
    run.list[1] = registered .. "\t/registered/file"
    assert.are.equal(1, run.L.mirror_sjson_data(run.claimed, run.list))
    assert.are.same({
      registered .. "\t/registered/file",
      game("Shared.sjson") .. "\t" .. data(COS, "Brennic-SJSON/Shared.sjson"),
    }, run.list)
    assert.are.same({
      "[info] D7: Dunmore-Cosmetics -> 2 generated sjson file(s) under Brennic-SJSON/",
      "[info] D7: Orrin-Yorvath -> 1 generated sjson file(s) under Brennic-SJSON/",
      "[info] D7: mirrored 1 generated sjson path(s) into the redirect table (2 already claimed by"
        .. " a hook or an in-install registration)",
    }, rig.lines(run))
  end)

  it("logs a refused redirect, leaves the path unclaimed and goes on", function()
    local run = rig.launch(
      rig.world({
        [data(PRE, "Brennic-SJSON/A.sjson")] = "x",
        [data(PRE, "Brennic-SJSON/B.sjson")] = "x",
      }),
      { enabled = { PRE }, redirects = { [game("A.sjson")] = "/elsewhere" } }
    )
    assert.are.equal(1, run.L.mirror_sjson_data(run.claimed, run.list))
    assert.is_nil(run.claimed[game("A.sjson")])
    assert.are.same({ game("B.sjson") .. "\t" .. data(PRE, "Brennic-SJSON/B.sjson") }, run.list)
    assert.are.equal(
      "[warn] D7: redirect_add failed for /content/Game/A.sjson: already redirected to /elsewhere",
      rig.lines(run)[1]
    )
  end)
end)

describe("mirror: Content trees", function()
  it("redirects packages into both tiers and everything else to the same path", function()
    local run = rig.launch(
      rig.world({
        [data(PRE, "Content/Packages/Quest.pkg")] = "x",
        [data(PRE, "Content/Packages/720p/Tiered.pkg")] = "x",
        [data(PRE, "Content/Maps/bin/Arena.map")] = "x",
        [data(PRE, "Content/Audio/Desktop/VO/QV1_Hero.fsb")] = "x",
        [data(SND, "Content/Maps/bin/Other.map")] = "x",
      }),
      { enabled = { PRE } }
    )
    local c = data(PRE, "Content/")
    assert.are.equal(5, run.L.mirror_mod_content(run.claimed, run.list))
    assert.are.same({
      "/content/Audio/Desktop/VO/QV1_Hero.fsb\t" .. c .. "Audio/Desktop/VO/QV1_Hero.fsb",
      "/content/Maps/bin/Arena.map\t" .. c .. "Maps/bin/Arena.map",
      "/content/Packages/720p/Tiered.pkg\t" .. c .. "Packages/720p/Tiered.pkg",
      "/content/Packages/720p/Quest.pkg\t" .. c .. "Packages/Quest.pkg",
      "/content/Packages/1080p/Quest.pkg\t" .. c .. "Packages/Quest.pkg",
    }, run.list)
    assert.is_nil(run.fake.redirects["/content/Packages/1080p/Tiered.pkg"])
    assert.is_nil(run.fake.redirects["/content/Packages/Quest.pkg"])
    assert.is_nil(run.fake.redirects["/content/Maps/bin/Other.map"])
    assert.are.same({
      "[info] D4b: Orrin-Yorvath -> 4 file(s) under Content/",
      "[info] D4b: mirrored 5 mod Content/ path(s) into the redirect table (0 already claimed by a"
        .. " hook or registration, 1 package(s) expanded to 720p+1080p)",
    }, rig.lines(run))
  end)

  it("gives a shared path to the plugin listed first; the second counts a duplicate", function()
    local run = rig.launch(
      rig.world({
        [data(COS, "Content/Maps/bin/Shared.map")] = "cos",
        [data(PRE, "Content/Maps/bin/Shared.map")] = "pre",
        [data(PRE, "Content/Packages/Claimed.pkg")] = "x",
      }),
      { enabled = { COS, PRE } }
    )
    run.claimed["/content/Packages/1080p/Claimed.pkg"] = true
    assert.are.equal(2, run.L.mirror_mod_content(run.claimed, run.list))
    assert.are.equal(
      data(COS, "Content/Maps/bin/Shared.map"),
      run.fake.redirects["/content/Maps/bin/Shared.map"]
    )
    assert.are.same({
      "/content/Maps/bin/Shared.map\t" .. data(COS, "Content/Maps/bin/Shared.map"),
      "/content/Packages/720p/Claimed.pkg\t" .. data(PRE, "Content/Packages/Claimed.pkg"),
    }, run.list)
    assert.are.equal(
      "[info] D4b: mirrored 2 mod Content/ path(s) into the redirect table (2 already claimed by a"
        .. " hook or registration, 1 package(s) expanded to 720p+1080p)",
      rig.lines(run)[3]
    )
  end)

  it("logs a refused redirect and goes on", function()
    local run = rig.launch(
      rig.world({ [data(PRE, "Content/Packages/P.pkg")] = "x" }),
      { enabled = { PRE }, redirects = { ["/content/Packages/720p/P.pkg"] = "/host/P.pkg" } }
    )
    assert.are.equal(1, run.L.mirror_mod_content(run.claimed, run.list))
    assert.are.same({
      "[warn] D4b: redirect_add failed for /content/Packages/720p/P.pkg: already redirected to"
        .. " /host/P.pkg",
      "[info] D4b: Orrin-Yorvath -> 1 file(s) under Content/",
      "[info] D4b: mirrored 1 mod Content/ path(s) into the redirect table (0 already claimed by a"
        .. " hook or registration, 1 package(s) expanded to 720p+1080p)",
    }, rig.lines(run))
  end)
end)

describe("mirror: disabled plugins and the cache", function()
  it("contribute nothing to any pass", function()
    local disk = {}
    for _, guid in ipairs({ SND, STRAY, "_sjson_cache" }) do
      disk[data(guid, "Brennic-SJSON/A.sjson")] = "x"
      disk[data(guid, "Content/Packages/P.pkg")] = "x"
      disk[data(guid, "Content/Audio/Desktop/VO/Stranger.fsb")] = "x"
    end
    disk[rig.AUDIO] = '{\n  Actors = [\n    { Name = "Hero" GUID = "g" }\n  ]\n}\n'
    local run = rig.launch(rig.world(disk), { enabled = { PRE } })
    assert.are.same({ 0, 0, 0 }, rig.all_passes(run))
    assert.are.same({}, run.list)
    assert.are.same({}, run.fake.redirects)
    assert.are.same({
      "[info] D7: mirrored 0 generated sjson path(s) into the redirect table (0 already claimed by"
        .. " a hook or an in-install registration)",
      "[info] D4b: mirrored 0 mod Content/ path(s) into the redirect table (0 already claimed by a"
        .. " hook or registration, 0 package(s) expanded to 720p+1080p)",
    }, rig.lines(run))
  end)
end)

describe("mirror: missing listdir or content root", function()
  local cases = {
    {
      "no listdir",
      { no_listdir = true },
      {
        "[warn] D7: no Q2Mods.listdir in this build -- generated Brennic-SJSON trees cannot be"
          .. " mirrored",
        "[warn] D4b: no Q2Mods.listdir in this build -- mod Content/ trees cannot be mirrored;"
          .. " Maps/bin and per-tier packages will be MISSING",
      },
    },
    {
      "no content root",
      { content = "" },
      {
        "[warn] D7: QUORVALE2_CONTENT_ROOT is unset; skipping",
        "[warn] D4b: QUORVALE2_CONTENT_ROOT is unset; skipping the mirror pass",
      },
    },
  }
  for _, case in ipairs(cases) do
    it(case[1] .. ": one warning per mirror pass, the actor pass silent", function()
      local opts = case[2]
      opts.enabled = { PRE }
      local run = rig.launch(
        rig.world({
          [data(PRE, "Brennic-SJSON/A.sjson")] = "x",
          [data(PRE, "Content/Maps/A.map")] = "x",
          [data(PRE, "Content/Audio/Desktop/VO/Stranger.fsb")] = "x",
          [rig.AUDIO] = '{\n  Actors = [\n    { Name = "Hero" GUID = "g" }\n  ]\n}\n',
        }),
        opts
      )
      assert.are.same({ 0, 0, 0 }, rig.all_passes(run))
      assert.are.same({}, run.list)
      assert.are.same(case[3], rig.lines(run))
    end)
  end
end)

describe("mirror: with the real plugin API", function()
  it("maps generated SJSON and Content files onto the content root", function()
    local run = rig.launch(
      rig.world({
        [data(PRE, "Brennic-SJSON/Units/Boss.sjson")] = "x",
        [data(PRE, "Content/Packages/Quest.pkg")] = "x",
      }),
      { enabled = { PRE } }
    )
    assert.are.equal(1, run.L.mirror_sjson_data(run.claimed, run.list))
    assert.are.equal(2, run.L.mirror_mod_content(run.claimed, run.list))
    assert.are.same({
      game("Units/Boss.sjson") .. "\t" .. data(PRE, "Brennic-SJSON/Units/Boss.sjson"),
      "/content/Packages/720p/Quest.pkg\t" .. data(PRE, "Content/Packages/Quest.pkg"),
      "/content/Packages/1080p/Quest.pkg\t" .. data(PRE, "Content/Packages/Quest.pkg"),
    }, run.list)
  end)
end)
