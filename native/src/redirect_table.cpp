// Open addressing over immutable entries. Readers load a slot array through one acquire load,
// test a bit for the path's cheap print, and probe without a lock; writers serialise on a mutex,
// publish each entry with a release store and grow by publishing a whole new array. Entries and
// retired arrays stay alive until the table is destroyed, so a reader never holds a dangling
// pointer, and `clear` is safe against lookups.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "q2mods/files.hpp"
#include "q2mods/redirects.hpp"

namespace q2mods {
namespace {

struct Redirect {
  std::size_t hash;
  std::string key;
  std::string value;
};

// A slot keeps its entry's hash beside the pointer, so a probe past other keys (most opens are
// misses) reads the slot's own cache line only. The hash is stored before the pointer's release
// store, so a reader that sees the pointer sees the hash.
struct Slot {
  std::atomic<const Redirect*> entry{nullptr};
  std::atomic<std::size_t> hash{0};
};

// A cheap print of a path, its length and its last 8 bytes: most opens ask for paths the table
// does not hold, and a clear bit for the print answers them without hashing the whole path.
std::uint64_t tail_print(std::string_view s) {
  std::uint64_t tail = 0;
  const std::size_t n = s.size() < 8 ? s.size() : 8;
  std::memcpy(&tail, s.data() + s.size() - n, n);
  tail = (tail ^ (s.size() * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
  return tail ^ (tail >> 29);
}

constexpr std::size_t kPrintBitsPerSlot = 8;

struct Slots {
  explicit Slots(std::size_t capacity)
      : mask(capacity - 1),
        slots(std::make_unique<Slot[]>(capacity)),
        print_mask(capacity * kPrintBitsPerSlot - 1),
        prints(std::make_unique<std::atomic<std::uint64_t>[]>(capacity * kPrintBitsPerSlot / 64)) {}
  std::size_t mask;
  std::unique_ptr<Slot[]> slots;
  // One bit per print of the entries placed here; set before the entry is published, so a
  // lookup that begins after an add has returned sees its bit.
  std::size_t print_mask;
  std::unique_ptr<std::atomic<std::uint64_t>[]> prints;

  bool may_hold(std::string_view key) const {
    const std::size_t bit = static_cast<std::size_t>(tail_print(key)) & print_mask;
    return (prints[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
  }
};

constexpr std::size_t kInitialCapacity = 64;

std::size_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Inserts into a slot array that is known not to hold the key and to have a free slot.
void place(Slots& s, const Redirect* e) {
  const std::size_t bit = static_cast<std::size_t>(tail_print(e->key)) & s.print_mask;
  s.prints[bit >> 6].fetch_or(std::uint64_t{1} << (bit & 63), std::memory_order_relaxed);
  std::size_t i = e->hash & s.mask;
  while (s.slots[i].entry.load(std::memory_order_relaxed) != nullptr) i = (i + 1) & s.mask;
  s.slots[i].hash.store(e->hash, std::memory_order_relaxed);
  s.slots[i].entry.store(e, std::memory_order_release);
}

std::string check_side(std::string_view what, std::string_view path) {
  if (path.empty()) return std::string(what) + " is empty";
  if (path.find('\0') != std::string_view::npos) return std::string(what) + " contains a NUL byte";
  if (path.size() > files::kMaxPath) {
    return std::string(what) + " longer than " + std::to_string(files::kMaxPath) + " bytes";
  }
  if (path.front() != '/') return std::string(what) + " is not absolute: " + std::string(path);
  return {};
}

}  // namespace

struct RedirectTable::Impl {
  std::atomic<Slots*> current{nullptr};
  std::atomic<std::size_t> count{0};
  std::mutex write_mu;
  std::vector<std::unique_ptr<Slots>> arrays;  // current and retired, guarded by write_mu
  std::vector<std::unique_ptr<Redirect>>
      entries;  // every entry ever published, guarded by write_mu

  Impl() {
    arrays.push_back(std::make_unique<Slots>(kInitialCapacity));
    current.store(arrays.back().get(), std::memory_order_release);
  }

  const Redirect* find(std::string_view key, std::size_t h) const {
    return find_in(current.load(std::memory_order_acquire), key, h);
  }

  static const Redirect* find_in(const Slots* s, std::string_view key, std::size_t h) {
    for (std::size_t i = h & s->mask;; i = (i + 1) & s->mask) {
      const Slot& slot = s->slots[i];
      const Redirect* e = slot.entry.load(std::memory_order_acquire);
      if (e == nullptr) return nullptr;
      if (slot.hash.load(std::memory_order_relaxed) == h && e->key == key) return e;
    }
  }
};

RedirectTable::RedirectTable() : impl_(std::make_unique<Impl>()) {}
RedirectTable::~RedirectTable() = default;

RedirectTable& RedirectTable::process() {
  // Never destroyed: host loading threads may still resolve while the process exits.
  static RedirectTable* table = new RedirectTable();
  return *table;
}

namespace {

// Room for one more element, grown geometrically: reserve(size + 1) would reallocate on every add.
template <typename Vector>
void reserve_one(Vector& v) {
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 16 : v.capacity() * 2);
}

}  // namespace

RedirectTable::AddResult RedirectTable::add(std::string_view content_path, std::string_view file) {
  if (auto why = check_side("content path", content_path); !why.empty()) return {false, why};
  if (auto why = check_side("file path", file); !why.empty()) return {false, why};

  const std::size_t h = hash_of(content_path);
  std::lock_guard lock(impl_->write_mu);
  if (const Redirect* live = impl_->find(content_path, h)) {
    if (live->value == file) return {true, {}};
    return {false, std::string(content_path) + ": already redirected to " + live->value};
  }
  if (impl_->count.load(std::memory_order_relaxed) >= kMaxRedirects) {
    return {false, std::string(content_path) + ": the redirect table is full (" +
                       std::to_string(kMaxRedirects) + " entries)"};
  }
  // Reserve first so a failed allocation cannot leave an entry published but unowned.
  reserve_one(impl_->entries);
  auto entry =
      std::make_unique<Redirect>(Redirect{h, std::string(content_path), std::string(file)});

  Slots* s = impl_->current.load(std::memory_order_relaxed);
  const std::size_t n = impl_->count.load(std::memory_order_relaxed);
  if ((n + 1) * 2 > s->mask + 1) {
    // Keep the load factor at or under one half so every probe meets an empty slot soon.
    reserve_one(impl_->arrays);
    auto grown = std::make_unique<Slots>((s->mask + 1) * 2);
    for (std::size_t i = 0; i <= s->mask; ++i) {
      if (const Redirect* e = s->slots[i].entry.load(std::memory_order_relaxed)) place(*grown, e);
    }
    place(*grown, entry.get());
    impl_->current.store(grown.get(), std::memory_order_release);
    impl_->arrays.push_back(std::move(grown));
  } else {
    place(*s, entry.get());
  }
  impl_->entries.push_back(std::move(entry));
  impl_->count.store(n + 1, std::memory_order_release);
  return {true, {}};
}

const std::string* RedirectTable::find(std::string_view content_path) const {
  // One array for the print and the probe: a later one holds at least what it held.
  const Slots* s = impl_->current.load(std::memory_order_acquire);
  if (!s->may_hold(content_path)) return nullptr;
  const Redirect* e = Impl::find_in(s, content_path, hash_of(content_path));
  return e ? &e->value : nullptr;
}

std::optional<std::string> RedirectTable::lookup(std::string_view content_path) const {
  if (const std::string* v = find(content_path)) return *v;
  return std::nullopt;
}

std::string RedirectTable::resolve(std::string_view path) const {
  const std::string* target = find(path);
  if (target != nullptr && files::is_regular_file(*target)) return *target;
  return std::string(path);
}

std::size_t RedirectTable::size() const { return impl_->count.load(std::memory_order_acquire); }

void RedirectTable::clear() {
  std::lock_guard lock(impl_->write_mu);
  auto fresh = std::make_unique<Slots>(kInitialCapacity);
  reserve_one(impl_->arrays);
  impl_->current.store(fresh.get(), std::memory_order_release);
  impl_->arrays.push_back(std::move(fresh));
  impl_->count.store(0, std::memory_order_release);
}

}  // namespace q2mods
