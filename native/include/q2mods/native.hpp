// The native layer's public interface: what a port links to run the mod runtime in its script
// state. Nothing here knows about the stand-in host.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct lua_State;

namespace q2mods {

class RedirectTable;
class DualScreenBridge;

// One call, one line. The sink decides where lines go (system log, stderr, a file).
using LogFn = std::function<void(std::string_view line)>;

// Loads a host audio bank by stem: nullopt on success, else the reason.
using BankLoaderFn = std::function<std::optional<std::string>(std::string_view stem)>;

struct NativeConfig {
  std::string mods_root;     // absolute, no trailing '/'
  std::string content_root;  // may be empty
  LogFn log;                 // required
  BankLoaderFn load_bank;    // optional: the `load_bank` member is absent when empty
  // A device's installed content cannot be written; write primitives refuse paths in the
  // content root so a desktop launch over a checkout's content tree behaves the same.
  bool content_read_only = true;
  // Optional: called after each line that `log` writes while no plugin code is on the stack,
  // the embedder's sign that the runtime advances (a stage, a plugin, a hook). A plugin that
  // logs in a loop is not progress.
  std::function<void()> progress;
  // Optional: the second-display bridge; its `dualscreen_*` members are absent when null. The
  // object must outlive every state the table is built for.
  DualScreenBridge* dual_screen = nullptr;
  // The table that `readfile`, `redirect_add` and `redirect_count` use; null means the process
  // table (RedirectTable::process()). Tests point it at a private table.
  RedirectTable* redirects = nullptr;
  // Optional: the state's heap high-water mark in bytes since the last reset, read through the
  // embedder's allocator; `reset` restarts it from the heap in use. The `heap_peak` member is
  // absent when empty.
  std::function<std::uint64_t(bool reset)> heap_peak;
};

// Builds the `Q2Mods` table for `L` with the given phase and pushes it. `late_done`, when set,
// becomes the table's `late_done` member. Does not set the global. Like any allocating Lua API
// call it raises a Lua error when the state is out of memory, so call it where a Lua error is
// caught (Entry does, in a protected call).
void push_native_table(lua_State* L, const NativeConfig& config, std::string_view phase,
                       const std::function<void()>& late_done);

// The entry protocol for one script state: early entry, handshake state, frame-loop fallback.
// One Entry per script state; a host reset makes a new state and a new Entry.
class Entry {
 public:
  Entry(lua_State* L, NativeConfig config);

  // Builds a fresh `Q2Mods` (phase "early"), runs bootstrap.lua in a protected call with a
  // traceback handler, then reads `Q2ModsLatePending` on this same thread and keeps it.
  void run_early();

  // Called by the frame loop, on any thread. Never touches the state once `late_done` has been
  // called; otherwise, when the pending flag read after the early entry was clear, enters once
  // more with phase "late". Does nothing until run_early() has returned, whichever thread calls
  // it. Never reads script globals itself.
  void frame();

  bool late_done() const { return late_done_calls_.load() > 0; }
  int late_done_calls() const { return late_done_calls_.load(); }
  bool pending_after_early() const { return pending_after_early_.load(); }

 private:
  void enter(std::string_view phase);

  lua_State* L_;
  NativeConfig config_;
  // The handshake state is read by frame() on any thread. `early_done_` is published (release)
  // only after the early entry has returned and `pending_after_early_` is stored, so a frame
  // before that does nothing; `fallback_entered_` is claimed by exchange, so two frames on two
  // threads cannot both enter.
  std::atomic<bool> early_done_{false};
  std::atomic<bool> pending_after_early_{false};
  std::atomic<bool> fallback_entered_{false};
  std::atomic<int> late_done_calls_{0};
};

}  // namespace q2mods
