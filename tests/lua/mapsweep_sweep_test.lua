local hh = require("tests.lua.support.mapsweep_rig")

local MAPS = hh.path("plugins_data/Orrin-Yorvath/Content/Maps")
local PROGRESS = "mapsweep-progress.txt"

-- A harness over a maps tree holding `maps` (each "<name>.map_text") plus any `extra` entries;
-- opts.progress: the progress file's text; opts.setup as for the fake host.
local function sweep(maps, opts)
  opts = opts or {}
  local files = {}
  for _, name in ipairs(maps) do
    files[MAPS .. "/" .. name .. ".map_text"] = "map"
  end
  for _, entry in ipairs(opts.extra or {}) do
    files[MAPS .. "/" .. entry] = "x"
  end
  if opts.progress then
    files[hh.path(PROGRESS)] = opts.progress
  end
  local h = hh.new({ files = files, setup = opts.setup })
  h.module.install()
  hh.enter(h, "Atrium")
  hh.put(h, "mapsweep.on")
  hh.poll(h)
  h.run(600)
  return h
end

local function progress(h)
  return h.fake.files[hh.path(PROGRESS)]
end

describe("mapsweep: map list", function()
  it("keeps only names ending in .map_text with a name before it, sorted by byte", function()
    local list = hh.new().parts.map_list(table.concat({
      "b.map_text",
      "Objects/",
      "dir.map_text/",
      "a.map_text.bak",
      ".map_text",
      "A.MAP_TEXT",
      "C.map_text",
      "a.map_text",
      "",
    }, "\n"))
    assert.same({ "C", "a", "b" }, list)
  end)
end)

describe("mapsweep: sweep", function()
  it("loads every map with BEGIN/END and the group counts, appending before each load", function()
    local loads_seen = {}
    local h = sweep({ "Beta", "Alpha" }, {
      setup = function(G, host)
        G.LoadMap = function()
          loads_seen[#loads_seen + 1] = progress(host)
          host.kill_non_persistent()
        end
      end,
    })
    assert.same({
      "START total=2 previously-attempted=0 settle=1.5s",
      "BEGIN 1/2 Alpha",
      "END 1/2 Alpha ok=true MapArt=2 SpawnPoints=2",
      "BEGIN 2/2 Beta",
      "END 2/2 Beta ok=true MapArt=2 SpawnPoints=2",
      "COMPLETE total=2 loaded-this-session=2 skipped-as-already-attempted=0",
    }, hh.grep(h, "^[A-Z]+ [^b]"))
    assert.same({ "Alpha\n", "Alpha\nBeta\n" }, loads_seen)
    -- Initial wait, then one settle per map; every one tagged and persistent.
    local waits = {}
    for _, w in ipairs(h.waits) do
      assert.same({ "Q2MapSweep", true }, { w.tag, w.persistent })
      waits[#waits + 1] = w.seconds
    end
    assert.same({ 4.0, 1.5, 1.5 }, waits)
  end)

  it("resumes from the progress file", function()
    local CASES = {
      {
        what = "every map named",
        progress = "a\nb\nc\n",
        start = "START total=3 previously-attempted=3 settle=1.5s",
        begins = {},
        complete = "COMPLETE total=3 loaded-this-session=0 skipped-as-already-attempted=3",
        after = "a\nb\nc\n",
      },
      {
        what = "duplicates and a stale name",
        progress = "b\ngone\nb\n\n",
        start = "START total=3 previously-attempted=2 settle=1.5s",
        begins = { "BEGIN 1/3 a", "BEGIN 3/3 c" },
        complete = "COMPLETE total=3 loaded-this-session=2 skipped-as-already-attempted=1",
        after = "b\ngone\nb\n\na\nc\n",
      },
      {
        what = "line ends saved by a desktop editor",
        progress = "a\r\nb\r\n",
        start = "START total=3 previously-attempted=2 settle=1.5s",
        begins = { "BEGIN 3/3 c" },
        complete = "COMPLETE total=3 loaded-this-session=1 skipped-as-already-attempted=2",
        after = "a\r\nb\r\nc\n",
      },
      {
        what = "no final line feed (cut short by a kill)",
        progress = "a\nb",
        start = "START total=3 previously-attempted=2 settle=1.5s",
        begins = { "BEGIN 3/3 c" },
        complete = "COMPLETE total=3 loaded-this-session=1 skipped-as-already-attempted=2",
        after = "a\nb\nc\n",
      },
    }
    for _, case in ipairs(CASES) do
      local h = sweep({ "c", "a", "b" }, { progress = case.progress })
      assert.same({ case.start }, hh.grep(h, "^START"), case.what)
      assert.same(case.begins, hh.grep(h, "^BEGIN"), case.what)
      assert.same({ case.complete }, hh.grep(h, "^COMPLETE"), case.what)
      assert.equal(case.after, progress(h), case.what)
    end
  end)

  it(
    "records a load that raises, logs ok=false with the error and settles before going on",
    function()
      local h = sweep({ "a", "b" }, {
        setup = function(G)
          G.LoadMap = function(name)
            if name == "a" then
              error("no such package", 0)
            end
          end
          G.GetIdsInGroup = function(group)
            if group == "MapArt" then
              error("query broke")
            end
            return group == "SpawnPoints" and "not a table" or {}
          end
        end,
      })
      assert.same({
        "END 1/2 a ok=false MapArt=-1 SpawnPoints=-1 err=no such package",
        "END 2/2 b ok=true MapArt=-1 SpawnPoints=-1",
      }, hh.grep(h, "^END"))
      assert.equal("a\nb\n", progress(h))
      assert.equal(3, #h.waits)
    end
  )

  it("reads -1 for every group when the group query is missing", function()
    local h = sweep({ "a" }, {
      setup = function(G)
        G.GetIdsInGroup = nil
      end,
    })
    assert.same({ "END 1/1 a ok=true MapArt=-1 SpawnPoints=-1" }, hh.grep(h, "^END"))
  end)

  it("aborts without touching the progress file when the listing fails", function()
    local h = sweep({})
    assert.same(
      { "ABORT: listdir(" .. MAPS .. ") failed: " .. MAPS .. ": No such file or directory" },
      hh.grep(h, "^ABORT")
    )
    assert.is_nil(progress(h))
    assert.same({}, hh.grep(h, "^START"))
  end)

  it("is not armed without a map loader and never twice in one launch", function()
    local h = sweep({ "a" }, {
      setup = function(G)
        G.LoadMap = 1
      end,
    })
    assert.same({}, hh.grep(h, "^ARMED"))
    h.G.LoadMap = function() end
    hh.poll(h)
    hh.remove(h, "mapsweep.on")
    hh.poll(h)
    hh.put(h, "mapsweep.on")
    hh.poll(h)
    h.run(60)
    assert.equal(1, #hh.grep(h, "^ARMED"))
    assert.equal(1, #hh.grep(h, "^COMPLETE"))
  end)
end)
