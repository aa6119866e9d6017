// The preview's routes. Every request runs on the server's own threads; what touches the launch
// goes through the session, which hands it to the frame loop.
#include "preview_server.hpp"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "preview_session.hpp"
#include "q2host/second_display.hpp"

namespace q2cli {
namespace {

using Json = nlohmann::json;

constexpr const char* kLoopback = "127.0.0.1";
// Each open page holds a server thread for its event stream; the pages past kMaxPages are
// refused so that the threads left over always answer the page, its lines and its controls.
constexpr std::size_t kMaxPages = 24;
constexpr std::size_t kServerThreads = kMaxPages + 8;
constexpr auto kKeepAlive = std::chrono::seconds(10);
constexpr std::size_t kMaxBody = 64 * 1024;  // a timeline line, with room to spare

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

struct Asset {
  const char* path;
  const char* file;
  const char* type;
};
constexpr Asset kAssets[] = {{"/", "index.html", "text/html; charset=utf-8"},
                             {"/preview.js", "preview.js", "text/javascript; charset=utf-8"},
                             {"/preview.css", "preview.css", "text/css; charset=utf-8"}};

void answer(httplib::Response& res, int status, const std::string& body, const char* type) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, type);
}

void error_answer(httplib::Response& res, int status, const std::string& message) {
  answer(res, status, dump(Json{{"error", message}}), "application/json");
}

// What one event-stream connection has been sent so far.
struct Cursor {
  std::uint64_t state = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t scene = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t log = 0;
  std::size_t timeline = 0;
  bool paused = false;
};

std::string event(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

// The messages that bring a page from what it was sent up to `view`.
std::string events_for(const PreviewView& view, Cursor* cursor) {
  std::string out;
  if (view.state && (view.state_version != cursor->state || view.paused != cursor->paused)) {
    out += event("state", "{\"paused\": " + std::string(view.paused ? "true" : "false") +
                              ", \"host\": " + *view.state + "}");
  }
  cursor->state = view.state_version;
  cursor->paused = view.paused;
  if (view.scene && view.scene_version != cursor->scene) {
    out += event("scene", *view.scene);
  }
  cursor->scene = view.scene_version;
  if (!view.log.empty()) out += event("log", dump(view.log));
  cursor->log = view.log_end;
  if (!view.timeline.empty()) {
    out += event("timeline", dump(Json{{"from", cursor->timeline}, {"lines", view.timeline}}));
  }
  cursor->timeline += view.timeline.size();
  return out;
}

// The picture as the stand-in's renderer draws it, through a private temporary file (the
// renderer writes files); false with `error` set when it cannot.
bool picture_png(const q2host::Picture& picture, std::string* png, std::string* error) {
  std::string path = (std::filesystem::temp_directory_path() / "q2preview-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    *error = "cannot make a temporary file for the picture";
    return false;
  }
  ::close(fd);
  const bool drawn = q2host::write_picture_png(picture, path, error);
  if (drawn) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *png = bytes.str();
  }
  std::filesystem::remove(path);
  return drawn;
}

}  // namespace

struct PreviewServer::Impl {
  explicit Impl(PreviewSession& s) : session(s) {}
  PreviewSession& session;
  httplib::Server server;
  int port = -1;
  std::atomic<bool> serving{false};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> pages{0};  // event streams open now

  // Only pages served from here may drive the session: a request naming another host (a
  // rebound DNS name) or coming from another origin is refused.
  bool trusted(const httplib::Request& req) const {
    const std::string suffix = ":" + std::to_string(port);
    const std::string host = req.get_header_value("Host");
    if (host != kLoopback + suffix && host != "localhost" + suffix) return false;
    const std::string origin = req.get_header_value("Origin");
    return origin.empty() || origin == "http://" + host;
  }

  void routes() {
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server.set_payload_max_length(kMaxBody);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (trusted(req)) return httplib::Server::HandlerResponse::Unhandled;
      error_answer(res, 403, "the preview answers only its own page on " + std::string(kLoopback));
      return httplib::Server::HandlerResponse::Handled;
    });
    for (const Asset& asset : kAssets) {
      server.Get(asset.path, [asset](const httplib::Request&, httplib::Response& res) {
        const std::string_view text = preview_asset(asset.file);
        // The page loads nothing from anywhere but here.
        res.set_header("Content-Security-Policy", "default-src 'self'");
        res.set_header("X-Content-Type-Options", "nosniff");
        answer(res, 200, std::string(text), asset.type);
      });
    }
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      if (pages.fetch_add(1) >= kMaxPages) {
        pages.fetch_sub(1);
        error_answer(res, 503,
                     std::to_string(kMaxPages) + " pages already show this preview; close one");
        return;
      }
      res.set_header("Cache-Control", "no-store");
      auto cursor = std::make_shared<Cursor>();
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, cursor](std::size_t, httplib::DataSink& sink) {
            const PreviewView view = session.wait(cursor->state, cursor->scene, cursor->log,
                                                  cursor->timeline, kKeepAlive);
            std::string out = events_for(view, cursor.get());
            if (view.stopping) out += event("stopped", "{}");
            if (out.empty()) out = ": keep-alive\n\n";
            if (!sink.is_writable() || !sink.write(out.data(), out.size())) return false;
            if (view.stopping) sink.done();
            return true;
          },
          [this](bool) { pages.fetch_sub(1); });
    });
    server.Get("/api/scene", [this](const httplib::Request&, httplib::Response& res) {
      const PreviewView view = session.wait(0, 0, 0, 0, std::chrono::milliseconds(0));
      answer(res, 200, view.scene ? *view.scene : "null", "application/json");
    });
    server.Get("/api/picture.png", [this](const httplib::Request&, httplib::Response& res) {
      const std::shared_ptr<const q2host::Picture> picture = session.picture();
      std::string png;
      std::string error;
      if (!picture) {
        error_answer(res, 404, "the second display has shown nothing yet");
      } else if (!picture_png(*picture, &png, &error)) {
        error_answer(res, 500, error);
      } else {
        answer(res, 200, png, "image/png");
      }
    });
    server.Get("/api/timeline", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Disposition", "attachment; filename=\"preview-timeline.txt\"");
      answer(res, 200, session.timeline_file(), "text/plain; charset=utf-8");
    });
    server.Post("/api/line", [this](const httplib::Request& req, httplib::Response& res) {
      const PreviewSubmit sent = session.submit(req.body);
      if (!sent.ok) {
        error_answer(res, 400, sent.error);
        return;
      }
      answer(res, 200, dump(Json{{"line", sent.line}, {"log", sent.log}}), "application/json");
    });
    const std::pair<const char*, void (PreviewSession::*)()> controls[] = {
        {"/api/pause", &PreviewSession::pause},
        {"/api/resume", &PreviewSession::resume},
        {"/api/step", &PreviewSession::step}};
    for (const auto& [path, action] : controls) {
      server.Post(path, [this, action](const httplib::Request&, httplib::Response& res) {
        (session.*action)();
        answer(res, 200, "{}", "application/json");
      });
    }
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      error_answer(res, res.status,
                   res.status == 404 ? "no such page: " + req.path : "cannot answer this request");
    });
  }
};

PreviewServer::PreviewServer(PreviewSession& session) : impl_(std::make_unique<Impl>(session)) {
  impl_->routes();
}

PreviewServer::~PreviewServer() = default;

int PreviewServer::bind(int port, std::string* error) {
  impl_->port = port == 0 ? impl_->server.bind_to_any_port(kLoopback)
                          : (impl_->server.bind_to_port(kLoopback, port) ? port : -1);
  if (impl_->port < 0) {
    *error = "cannot listen on " + std::string(kLoopback) +
             (port == 0 ? "" : ":" + std::to_string(port));
  }
  return impl_->port;
}

void PreviewServer::serve() {
  if (impl_->port < 0) return;
  impl_->serving.store(true);
  if (!impl_->stopping.load()) impl_->server.listen_after_bind();
  impl_->serving.store(false);
}

void PreviewServer::stop() {
  // A stop() before the listen loop has begun would be lost, so it is repeated until serve()
  // has returned; serve() does not begin once `stopping` is set.
  impl_->stopping.store(true);
  while (impl_->serving.load()) {
    impl_->server.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace q2cli
