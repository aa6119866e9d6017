-- Voice-bank actors: stems, the fenced block in the baked audio definition file, its rebuild on
-- the next launch, and every way the pass declines.
local rig = require("tests.lua.support.mirror_rig")

local data = rig.data
local COS, SND, PRE = rig.COSMETICS, rig.SOUNDTRACK, rig.PREQUEL
local AUDIO, AUDIO_CACHE = rig.AUDIO, rig.AUDIO_CACHE
local VO = "Content/Audio/Desktop/VO/"

local BEGIN = "  /* ferrobel:vo-actors begin -- generated, do not edit */\n"
local END = "  /* ferrobel:vo-actors end */\n"

local HEAD = table.concat({
  "{",
  "  Banks = [",
  '    "Main"',
  "  ]",
  "  Actors = [",
  "    {",
  '      Name = "Default"',
  '      GUID = "{0000-default}"',
  "    }",
  "    {",
  '      Name = "Hero"',
  '      GUID = "{1111-hero}"',
  "    }",
  "    {",
  '      Name = "HeroMother"',
  '      GUID = "{2222-mother}"',
  "    }",
  "  ",
}, "\n")
local TAIL = "]\n}\n"
local HOST_AUDIO = HEAD .. TAIL

local function entry(name, guid)
  return '    {\n      Name = "' .. name .. '"\n      GUID = "' .. guid .. '"\n    }\n'
end

local EXTENDED = HEAD
  .. BEGIN
  .. entry("Stranger", "{0000-default}")
  .. entry("QV1_HeroMother_Intro", "{2222-mother}")
  .. entry("QV1_Hero_01", "{1111-hero}")
  .. END
  .. TAIL

local EXTENDED_LINES = {
  "[info] D14: 3 of 5 mod voice bank(s) had no actor the engine could name; Game/Audio.sjson"
    .. " extended -> /mods/plugins_data/_sjson_cache/Game__Audio.sjson",
  "[info] D14:   + Stranger (from Dunmore-Cosmetics)",
  "[info] D14:   + QV1_HeroMother_Intro (from Orrin-Yorvath)",
  "[info] D14:   + QV1_Hero_01 (from Orrin-Yorvath)",
}

-- The host's audio file and two plugins' banks; the cosmetics plugin is listed first.
local function banks_world()
  local files = { [AUDIO] = HOST_AUDIO }
  for _, name in ipairs({
    ".fsb",
    "Hero.fsb",
    "HeroField.fsb",
    "QV1_HeroMother_Intro.fsb",
    "QV1_Hero_01.fsb",
    "Stranger.fsb",
    "hero.FSB",
    "notes.txt",
    "Sub/Deep.fsb",
  }) do
    files[data(PRE, VO .. name)] = "bank"
  end
  files[data(COS, VO .. "Stranger.fsb")] = "bank"
  files[data(SND, VO .. "Quiet.fsb")] = "bank"
  return rig.world(files)
end

local BOTH = { COS, PRE }

local function count_reads(run, path)
  local n = 0
  local read = run.native.readfile
  run.native.readfile = function(p)
    if p == path then
      n = n + 1
    end
    return read(p)
  end
  return function()
    return n
  end
end

describe("mirror: voice-bank stems", function()
  it(
    "lists enabled plugins' .fsb stems in discovery order, the first plugin owning each",
    function()
      local run = rig.launch(banks_world(), { enabled = BOTH })
      local stems, owners = run.L.vo_mod_stems()
      assert.are.same(
        { "Stranger", "Hero", "HeroField", "QV1_HeroMother_Intro", "QV1_Hero_01" },
        stems
      )
      assert.are.equal(COS, owners.Stranger)
      assert.are.equal(PRE, owners.QV1_Hero_01)
      assert.is_nil(owners.Quiet)
    end
  )
end)

describe("mirror: the voice-actor block", function()
  it("adds fenced entries before the closing ] with the nearest actor's GUID", function()
    local world = banks_world()
    local run = rig.launch(world, { enabled = BOTH })
    assert.are.equal(1, run.L.mirror_vo_actors(run.claimed, run.list))
    assert.are.equal(EXTENDED, world.files[AUDIO_CACHE])
    assert.are.equal(HOST_AUDIO, world.files[AUDIO])
    assert.are.equal(AUDIO_CACHE, run.fake.redirects[AUDIO])
    assert.are.same({ AUDIO .. "\t" .. AUDIO_CACHE }, run.list)
    assert.are.same({ [AUDIO] = true }, run.claimed)
    assert.is_true(run.fake.dirs[rig.CACHE])
    assert.are.same(EXTENDED_LINES, rig.lines(run))
  end)

  it("rewrites the same file on the next launch, reading its own output back", function()
    local world = banks_world()
    rig.all_passes(rig.launch(world, { enabled = BOTH }))
    local first = world.files[AUDIO_CACHE]
    local run = rig.launch(world, { enabled = BOTH, arm = rig.CACHE .. "/redirects.txt" })
    local reads = count_reads(run, AUDIO)
    assert.are.equal(AUDIO_CACHE, run.fake.redirects[AUDIO])
    assert.are.equal(1, run.L.mirror_vo_actors(run.claimed, run.list))
    assert.are.equal(1, reads())
    assert.are.equal(first, world.files[AUDIO_CACHE])
    assert.are.equal(EXTENDED, world.files[AUDIO_CACHE])
    assert.are.same({ AUDIO .. "\t" .. AUDIO_CACHE }, run.list)
    assert.are.same(EXTENDED_LINES, rig.lines(run))
  end)

  it("writes the host's list without a block once the owning plugins are off", function()
    local world = banks_world()
    rig.all_passes(rig.launch(world, { enabled = BOTH }))
    world.files[data(SND, VO .. "HeroKeepsake.fsb")] = "bank"
    world.files[data(SND, VO .. "Quiet.fsb")] = nil
    local run = rig.launch(world, { enabled = { SND }, arm = rig.CACHE .. "/redirects.txt" })
    assert.are.equal(1, run.L.mirror_vo_actors(run.claimed, run.list))
    assert.are.equal(HOST_AUDIO, world.files[AUDIO_CACHE])
    assert.are.same({
      "[info] D14: 0 of 1 mod voice bank(s) had no actor the engine could name; Game/Audio.sjson"
        .. " extended -> /mods/plugins_data/_sjson_cache/Game__Audio.sjson",
    }, rig.lines(run))
  end)

  it("returns 0 before reading the file when no plugin bank is left", function()
    local world = banks_world()
    rig.all_passes(rig.launch(world, { enabled = BOTH }))
    local run = rig.launch(world, { enabled = {}, arm = rig.CACHE .. "/redirects.txt" })
    local reads = count_reads(run, AUDIO)
    assert.are.equal(0, run.L.mirror_vo_actors(run.claimed, run.list))
    assert.are.equal(0, reads())
    assert.are.same({}, run.list)
    assert.are.same({}, rig.lines(run))
  end)

  it("leaves the file alone when every bank is already nameable", function()
    local world = rig.world({
      [AUDIO] = HOST_AUDIO,
      [data(PRE, VO .. "HeroField.fsb")] = "bank",
      [data(PRE, VO .. "HeroMotherKeepsake.fsb")] = "bank",
      [data(PRE, VO .. "Default.fsb")] = "bank",
    })
    local run = rig.launch(world, { enabled = { PRE } })
    assert.are.equal(0, run.L.mirror_vo_actors(run.claimed, run.list))
    assert.is_nil(world.files[AUDIO_CACHE])
    assert.is_nil(run.fake.redirects[AUDIO])
    assert.are.same({
      "[info] D14: 3 mod voice bank(s) found, all of them already nameable by the engine --"
        .. " Game/Audio.sjson left alone",
    }, rig.lines(run))
  end)

  it("adds every missing stem but lists only 32 of them", function()
    local files = { [AUDIO] = HOST_AUDIO }
    for i = 1, 40 do
      files[data(PRE, VO .. string.format("Zz%02d.fsb", i))] = "bank"
    end
    local world = rig.world(files)
    local run = rig.launch(world, { enabled = { PRE } })
    assert.are.equal(1, run.L.mirror_vo_actors(run.claimed, run.list))
    local _, entries = world.files[AUDIO_CACHE]:gsub('Name = "Zz%d%d"', "")
    assert.are.equal(40, entries)
    assert.truthy(world.files[AUDIO_CACHE]:find(entry("Zz40", "{0000-default}") .. END, 1, true))
    local lines = rig.lines(run)
    assert.are.equal(33, #lines)
    assert.are.equal(
      "[info] D14: 40 of 40 mod voice bank(s) had no actor the engine could name;"
        .. " Game/Audio.sjson extended -> /mods/plugins_data/_sjson_cache/Game__Audio.sjson",
      lines[1]
    )
    assert.are.equal("[info] D14:   + Zz32 (from Orrin-Yorvath)", lines[33])
  end)
end)

describe("mirror: the actor pass declines", function()
  local NOT_EXTENDED = " -- actor list not extended"
  -- `world` edits the disk before the launch, `run` the launched state.
  local cases = {
    {
      "the file is claimed",
      run = function(run)
        run.claimed[AUDIO] = true
      end,
      line = "[warn] D14: Game/Audio.sjson is already claimed by a hook or a registration -- the"
        .. " voice-bank actor list is NOT extended, and any mod-only VO bank will stay silent",
    },
    {
      "the file is missing",
      world = function(files)
        files[AUDIO] = nil
      end,
      line = "[warn] D14: could not read /content/Game/Audio.sjson" .. NOT_EXTENDED,
    },
    {
      "the file is empty",
      world = function(files)
        files[AUDIO] = ""
      end,
      line = "[warn] D14: could not read /content/Game/Audio.sjson" .. NOT_EXTENDED,
    },
    {
      "no actor is found",
      world = function(files)
        files[AUDIO] = '{\n  Actors = [\n    { DisplayName = "Hero" GUID = "g" }\n  ]\n}\n'
      end,
      line = "[warn] D14: no Actors parsed out of Game/Audio.sjson" .. NOT_EXTENDED,
    },
    {
      "the file does not end in ] }",
      world = function(files)
        files[AUDIO] = HOST_AUDIO .. "Trailer = 1\n"
      end,
      line = "[warn] D14: Game/Audio.sjson does not end in the expected `] }`" .. NOT_EXTENDED,
    },
    {
      "the write fails",
      run = function(run)
        run.fake.fail.writefile = "disk full"
      end,
      line = "[warn] D14: could not write /mods/plugins_data/_sjson_cache/Game__Audio.sjson"
        .. " (disk full)"
        .. NOT_EXTENDED,
    },
    {
      "the redirect is refused",
      run = function(run)
        run.fake.redirects[AUDIO] = "/other/Audio.sjson"
      end,
      line = "[warn] D14: redirect_add failed for /content/Game/Audio.sjson: already redirected to"
        .. " /other/Audio.sjson",
    },
  }
  for _, case in ipairs(cases) do
    it("when " .. case[1], function()
      local world = banks_world()
      if case.world then
        case.world(world.files)
      end
      local run = rig.launch(world, { enabled = BOTH })
      if case.run then
        case.run(run)
      end
      local live = run.fake.redirects[AUDIO]
      assert.are.equal(0, run.L.mirror_vo_actors(run.claimed, run.list))
      assert.are.same({}, run.list)
      assert.are.equal(live, run.fake.redirects[AUDIO])
      assert.are.same({ case.line }, rig.lines(run))
    end)
  end
end)

describe("mirror: block, split and GUID helpers", function()
  local L = rig.launch(rig.world()).L

  it("publishes the fences and the cache file name", function()
    assert.are.equal(BEGIN, L.VO_FENCE_BEGIN .. "\n")
    assert.are.equal(END, L.VO_FENCE_END .. "\n")
    assert.are.equal("Game__Audio.sjson", L.VO_CACHE_FILE)
    assert.are.equal("Content/Audio/Desktop/VO", L.VO_ACTOR_DIR)
  end)

  local strips = {
    { "our own output", EXTENDED, HOST_AUDIO, true },
    { "a file without a block", HOST_AUDIO, HOST_AUDIO, false },
    { "an opening fence alone", HEAD .. BEGIN .. TAIL, HEAD .. BEGIN .. TAIL, false },
    {
      "two blocks",
      HEAD .. BEGIN .. entry("A", "g") .. END .. BEGIN .. END .. TAIL,
      HOST_AUDIO,
      true,
    },
  }
  for _, case in ipairs(strips) do
    it("vo_strip_block of " .. case[1], function()
      assert.are.same({ case[3], case[4] }, { L.vo_strip_block(case[2]) })
    end)
  end

  local splits = {
    { "the host file", HOST_AUDIO, HEAD, TAIL },
    { "tight braces", 'Actors=[{Name="A" GUID="g"}]}', 'Actors=[{Name="A" GUID="g"}', "]}" },
    { "trailing whitespace", "Actors = [\n]\t}\n\n", "Actors = [\n", "]\t}\n\n" },
    { "no Actors array", "{ Banks = [ ] }", nil },
    { "text after the brace", HOST_AUDIO .. "x", nil },
    { "no closing brace", "{ Actors = [ ]", nil },
  }
  for _, case in ipairs(splits) do
    it("vo_split_actors of " .. case[1], function()
      local head, tail = L.vo_split_actors(case[2])
      assert.are.equal(case[3], head)
      if case[3] ~= nil then
        assert.are.equal(case[4], tail)
      else
        assert.are.equal("string", type(tail))
      end
    end)
  end

  local actors = L._vo_parse_actors(table.concat({
    'Name = "Hero" GUID = "g-hero"',
    'Name = "hero" GUID = "g-hero-2"',
    'Name = "HeroMother" GUID = "g-mother"',
    'Name="DEFAULT"GUID="g-default"',
    'DisplayName = "Shadow" GUID = "g-shadow"',
  }, "\n"))
  local bare = L._vo_parse_actors('Name = "Hero" GUID = "g-hero"')
  local guids = {
    { "QV1_HeroMother_Intro", actors, "g-mother" },
    { "qv1_hero_01", actors, "g-hero" },
    { "HeroMotherly", actors, "g-mother" },
    { "XQV1_Hero", actors, "g-default" },
    { "QV1_", actors, "g-default" },
    { "Shadow", actors, "g-default" },
    { "Stranger", bare, "" },
  }
  for _, case in ipairs(guids) do
    it("vo_nearest_guid(" .. case[1] .. ")", function()
      assert.are.equal(case[3], L.vo_nearest_guid(case[1], case[2]))
    end)
  end

  it("makes each actor nameable with its Field and Keepsake variants", function()
    assert.are.equal(4, actors.count)
    assert.is_true(actors.nameable.HeroMotherField)
    assert.is_true(actors.nameable.DEFAULTKeepsake)
    assert.is_nil(actors.nameable.Shadow)
    assert.is_nil(actors.nameable.HEROField)
    assert.are.same({ "hero", "heromother", "default" }, actors.order)
  end)
end)
