-- The mirroring passes as the pre-bake runs them: after the bake and the registrations, over
-- its claimed set and persisted list, across two launches.
local bake = require("tests.lua.support.bake_rig")

local PRE = "Orrin-Yorvath"
local DATA = bake.DATA
local AUDIO = bake.game("Audio.sjson")
local AUDIO_CACHE = bake.cache("Game__Audio.sjson")
local ENEMIES = bake.game("Units/Enemies.sjson")

local HOST_AUDIO = '{\n  Actors = [\n    { Name = "Hero" GUID = "{hero}" }\n  ]\n}\n'

local function pre(rel)
  return DATA .. "/" .. PRE .. "/" .. rel
end

local function world()
  return bake.world({
    ["/mods/enabled-mods.txt"] = PRE .. "\n",
    [ENEMIES] = "enemies",
    [AUDIO] = HOST_AUDIO,
    [pre("Brennic-SJSON/Units/Enemies.sjson")] = "generated",
    [pre("Brennic-SJSON/Units/Boss.sjson")] = "boss",
    [pre("Content/Packages/Quest.pkg")] = "pkg",
    [pre("Content/Audio/Desktop/VO/QV1_Hero_Intro.fsb")] = "bank",
    [pre("Content/Audio/Desktop/VO/Stranger.fsb")] = "bank",
  })
end

local function launch(w)
  return bake.launch(w, { real_mirror = true, hooks = { { ENEMIES, "+hook" } } })
end

local EXPECTED_LIST = table.concat({
  ENEMIES .. "\t" .. bake.cache("Game__Units__Enemies.sjson"),
  bake.game("Units/Boss.sjson") .. "\t" .. pre("Brennic-SJSON/Units/Boss.sjson"),
  "/content/Audio/Desktop/VO/QV1_Hero_Intro.fsb\t"
    .. pre("Content/Audio/Desktop/VO/QV1_Hero_Intro.fsb"),
  "/content/Audio/Desktop/VO/Stranger.fsb\t" .. pre("Content/Audio/Desktop/VO/Stranger.fsb"),
  "/content/Packages/720p/Quest.pkg\t" .. pre("Content/Packages/Quest.pkg"),
  "/content/Packages/1080p/Quest.pkg\t" .. pre("Content/Packages/Quest.pkg"),
  AUDIO .. "\t" .. AUDIO_CACHE,
}, "\n") .. "\n"

local EXTENDED = '{\n  Actors = [\n    { Name = "Hero" GUID = "{hero}" }\n  '
  .. "  /* ferrobel:vo-actors begin -- generated, do not edit */\n"
  .. '    {\n      Name = "QV1_Hero_Intro"\n      GUID = "{hero}"\n    }\n'
  .. '    {\n      Name = "Stranger"\n      GUID = ""\n    }\n'
  .. "  /* ferrobel:vo-actors end */\n"
  .. "]\n}\n"

describe("mirror: inside the pre-bake", function()
  it("adds its redirects after the bake's, a hooked generated file counting as claimed", function()
    local w = world()
    local run = launch(w)
    assert.are.equal(EXPECTED_LIST, w.files[bake.REDIRECTS])
    assert.are.equal(EXTENDED, w.files[AUDIO_CACHE])
    local lines = bake.lines_with(run, "[info] D")
    assert.are.same({
      "[info] D4: 0 registered file(s) redirected (0 sjson + 0 plugin registrations, 0 already"
        .. " claimed by a hook)",
      "[info] D7: Orrin-Yorvath -> 2 generated sjson file(s) under Brennic-SJSON/",
      "[info] D7: mirrored 1 generated sjson path(s) into the redirect table (1 already claimed by"
        .. " a hook or an in-install registration)",
      "[info] D4b: Orrin-Yorvath -> 3 file(s) under Content/",
      "[info] D4b: mirrored 4 mod Content/ path(s) into the redirect table (0 already claimed by a"
        .. " hook or registration, 1 package(s) expanded to 720p+1080p)",
      "[info] D14: 2 of 2 mod voice bank(s) had no actor the engine could name; Game/Audio.sjson"
        .. " extended -> "
        .. AUDIO_CACHE,
      "[info] D14:   + QV1_Hero_Intro (from Orrin-Yorvath)",
      "[info] D14:   + Stranger (from Orrin-Yorvath)",
    }, lines)
  end)

  it("writes the same list and the same audio file on the next launch", function()
    local w = world()
    launch(w)
    local list, audio = w.files[bake.REDIRECTS], w.files[AUDIO_CACHE]
    local run = launch(w)
    assert.are.equal(AUDIO_CACHE, run.fake.redirects[AUDIO])
    assert.are.equal(list, w.files[bake.REDIRECTS])
    assert.are.equal(audio, w.files[AUDIO_CACHE])
  end)
end)
