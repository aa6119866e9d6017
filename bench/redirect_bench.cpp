// Lookups in the process-wide redirect table against std::unordered_map::find over the same
// 10,000 content paths: on 1, 2, 4 and 8 reader threads, and with a writer adding all the while;
// and the mix a host meets, 64 or 10,000 entries with nine opens in ten missing.
// Every figure is a rate over wall time, so rates on several threads are total throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "q2mods/redirects.hpp"

namespace {

constexpr std::size_t kKeys = 10'000;
// The writer stops adding new paths after this many and re-adds identical pairs from then on, so
// a long run does not grow the table without bound.
constexpr std::size_t kWriterDistinct = 200'000;

// Deterministic generator: same keys on every machine and every run.
struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

const char* const kRoots[] = {"/data/user/0/com.quorvale.port/files/Content",
                              "/storage/emulated/0/Android/data/com.quorvale.port/files/Content"};
const char* const kDirs[] = {"Game/Units",        "Game/Weapons",        "Game/Projectiles",
                             "Game/Obstacles",    "Game/Animations",     "Game/Animations/Model",
                             "Game/Text/en",      "Game/Text/de",        "Game/Text/zh-CN",
                             "Audio/Desktop",     "Packages/1080p",      "Game/Gui/Screens",
                             "Game/Rooms/Tartus", "Game/Rooms/Asphodel", "Maps/Encounters"};
const char* const kStems[] = {"Enemy",  "Hero",  "Boss",   "Trap",    "Vault", "Corridor",
                              "Weapon", "Spear", "Shield", "Trinket", "Help",  "CodexText",
                              "Room",   "Music", "Voice",  "Portrait"};
const char* const kExts[] = {".sjson", ".pkg", ".bank", ".map_text", ".thing_bin"};

std::string content_path(Rng& rng, std::size_t i) {
  std::string p = kRoots[rng.below(2)];
  p += '/';
  p += kDirs[rng.below(std::size(kDirs))];
  p += '/';
  p += kStems[rng.below(std::size(kStems))];
  p += kStems[rng.below(std::size(kStems))];
  p += '_';
  p += std::to_string(i);
  p += kExts[rng.below(std::size(kExts))];
  return p;
}

struct Fixture {
  std::vector<std::string> keys;    // the live content paths
  std::vector<std::string> values;  // their cache files
  std::vector<std::string> order;   // lookup sequence: keys in a shuffled order
  std::unordered_map<std::string, std::string> map;
  q2mods::RedirectTable table;

  Fixture() {
    Rng rng;
    for (std::size_t i = 0; i < kKeys; ++i) {
      keys.push_back(content_path(rng, i));
      values.push_back("/data/user/0/com.quorvale.port/files/mods/plugins_data/_sjson_cache/c" +
                       std::to_string(i));
    }
    for (std::size_t i = 0; i < kKeys; ++i) {
      map.emplace(keys[i], values[i]);
      table.add(keys[i], values[i]);
    }
    order = keys;
    for (std::size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[rng.below(i + 1)]);
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

// The mix a host meets: a table of `entries` paths, and opens of which nine in ten ask for a path
// the table does not hold (the host's own files), shuffled.
constexpr std::size_t kMixOpens = 16'384;

struct Mix {
  std::vector<std::string> opens;
  std::unordered_map<std::string, std::string> map;
  q2mods::RedirectTable table;

  explicit Mix(std::size_t entries) {
    Rng rng;
    rng.s = 0x51ed270b3c4a9e17ull ^ entries;
    std::vector<std::string> live;
    for (std::size_t i = 0; i < entries; ++i) {
      live.push_back(content_path(rng, i));
      const std::string file =
          "/data/user/0/com.quorvale.port/files/mods/plugins_data/_sjson_cache/c" +
          std::to_string(i);
      map.emplace(live.back(), file);
      table.add(live.back(), file);
    }
    for (std::size_t i = 0; i < kMixOpens; ++i) {
      opens.push_back(i % 10 == 0 ? live[rng.below(entries)]
                                  : content_path(rng, entries + 1'000'000 + i));
    }
    for (std::size_t i = opens.size() - 1; i > 0; --i) std::swap(opens[i], opens[rng.below(i + 1)]);
  }
};

Mix& mix(std::size_t entries) {
  static Mix* small = new Mix(64);
  static Mix* large = new Mix(kKeys);
  return entries == 64 ? *small : *large;
}

void BM_UnorderedMapMix(benchmark::State& state) {
  Mix& m = mix(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = m.map.find(m.opens[i]);
    benchmark::DoNotOptimize(it);
    if (++i == m.opens.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_UnorderedMapFind(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = f.map.find(f.order[i]);
    benchmark::DoNotOptimize(it);
    if (++i == f.order.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Each thread walks the same lookup sequence from its own offset.
void lookups(benchmark::State& state, const q2mods::RedirectTable& table,
             const std::vector<std::string>& order) {
  std::size_t i = (static_cast<std::size_t>(state.thread_index()) * 1237) % order.size();
  for (auto _ : state) {
    const std::string* hit = table.find(order[i]);
    benchmark::DoNotOptimize(hit);
    if (++i == order.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_RedirectFind(benchmark::State& state) {
  Fixture& f = fixture();
  lookups(state, f.table, f.order);
}

void BM_RedirectMix(benchmark::State& state) {
  Mix& m = mix(static_cast<std::size_t>(state.range(0)));
  lookups(state, m.table, m.opens);
}

// A table of its own per run, so the writer's additions never reach the read-only figures.
struct Contended {
  q2mods::RedirectTable table;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> adds{0};
  std::thread writer;
};
std::unique_ptr<Contended> g_contended;

// Runs once per benchmark run, before its reader threads start: a fresh table and a writer.
void start_writer(const benchmark::State&) {
  Fixture& f = fixture();
  g_contended = std::make_unique<Contended>();
  for (std::size_t i = 0; i < kKeys; ++i) g_contended->table.add(f.keys[i], f.values[i]);
  Contended* c = g_contended.get();
  c->writer = std::thread([c] {
    Rng rng;
    rng.s = 0x2545f4914f6cdd1dull;
    std::vector<std::string> extra;
    extra.reserve(kWriterDistinct);
    for (std::size_t i = 0; i < kWriterDistinct; ++i) extra.push_back(content_path(rng, kKeys + i));
    std::size_t n = 0;
    while (!c->stop.load(std::memory_order_relaxed)) {
      const std::size_t k = n % kWriterDistinct;
      c->table.add(extra[k],
                   "/data/user/0/com.quorvale.port/files/mods/plugins_data/m/" + std::to_string(k));
      c->adds.fetch_add(1, std::memory_order_relaxed);
      ++n;
    }
  });
}

void stop_writer(const benchmark::State&) {
  g_contended->stop.store(true);
  g_contended->writer.join();
  g_contended.reset();
}

void BM_RedirectFindWhileAdding(benchmark::State& state) {
  const std::uint64_t before = g_contended->adds.load();
  lookups(state, g_contended->table, fixture().order);
  if (state.thread_index() == 0) {
    state.counters["adds"] = benchmark::Counter(
        static_cast<double>(g_contended->adds.load() - before), benchmark::Counter::kIsRate);
  }
}

}  // namespace

BENCHMARK(BM_UnorderedMapFind)->UseRealTime();
BENCHMARK(BM_RedirectFind)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_UnorderedMapMix)->Arg(64)->Arg(kKeys)->UseRealTime();
BENCHMARK(BM_RedirectMix)->Arg(kKeys)->UseRealTime();
BENCHMARK(BM_RedirectMix)->Arg(64)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_RedirectFindWhileAdding)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Setup(start_writer)
    ->Teardown(stop_writer);

BENCHMARK_MAIN();
