// The preview's web server: one page, its event stream and a few control requests, on the
// loopback address only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace q2cli {

class PreviewSession;

// The page's files, shipped inside the tool; empty when there is no such file.
std::string_view preview_asset(std::string_view name);

class PreviewServer {
 public:
  explicit PreviewServer(PreviewSession& session);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds 127.0.0.1 at `port` (0: a free one). The port bound, or -1 with `error` set.
  int bind(int port, std::string* error);
  // Serves until stop(); returns at once when bind() failed or stop() came first.
  void serve();
  // Returns once serve() has returned, or will not serve (from any thread).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace q2cli
