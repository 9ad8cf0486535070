// velk-line: the supervisors' page, JSON API and metrics over a station's
// burn record, read only. It serves on 127.0.0.1:8470 unless told
// otherwise, refreshes its figures once a second and pushes the page's
// live part to every open page as server-sent events.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "line/line_escape.h"
#include "line/line_options.h"
#include "line/line_render.h"
#include "line/line_state.h"
#include "line/pool_source.h"

namespace {

using namespace velk::line;

std::atomic<bool> gStop{false};

extern "C" void OnSignal(int) { gStop = true; }

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Open event streams at most: each holds one of the server's threads.
constexpr int kMostStreams = 16;
constexpr int kThreads = kMostStreams + 8;

// Headers every answer carries: nothing of the page may come from
// elsewhere, run elsewhere or be framed.
void Harden(httplib::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                 "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

void Serve(httplib::Server& server, LineState& state, const std::string& token, bool loopback) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_payload_max_length(64 * 1024);
  server.set_pre_routing_handler(
      [&token, loopback](const httplib::Request& req, httplib::Response& res) {
        Harden(res);
        if (!token.empty() && !BearerMatches(token, req.get_header_value("Authorization"))) {
          res.status = 401;
          res.set_header("WWW-Authenticate", "Bearer realm=\"velk-line\"");
          res.set_content("a bearer token is needed\n", "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (token.empty() && loopback && !LoopbackHostHeader(req.get_header_value("Host"))) {
          res.status = 421;
          res.set_content("this server answers only to its loopback address\n",
                          "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  server.Get("/", [&state](const httplib::Request&, httplib::Response& res) {
    res.set_content(PageHtml(state.Snapshot().content), "text/html; charset=utf-8");
  });
  server.Get("/line.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(PageScript(), "text/javascript; charset=utf-8");
  });
  server.Get("/line.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(PageStyle(), "text/css; charset=utf-8");
  });
  server.Get("/api/line", [&state](const httplib::Request&, httplib::Response& res) {
    const LineSnapshot s = state.Snapshot();
    res.set_content(FiguresJson(s.figures, s.source), "application/json");
  });
  server.Get("/metrics", [&state](const httplib::Request&, httplib::Response& res) {
    const LineSnapshot s = state.Snapshot();
    res.set_content(MetricsText(s.figures, s.totals, s.source),
                    "text/plain; version=0.0.4; charset=utf-8");
  });
  static std::atomic<int> streams{0};
  server.Get("/api/events", [&state](const httplib::Request&, httplib::Response& res) {
    if (streams.fetch_add(1) >= kMostStreams) {
      streams.fetch_sub(1);
      res.status = 503;
      res.set_content("too many open pages\n", "text/plain; charset=utf-8");
      return;
    }
    auto seen = std::make_shared<std::uint64_t>(0);
    res.set_chunked_content_provider(
        "text/event-stream",
        [&state, seen](std::size_t, httplib::DataSink& sink) {
          // A comment line every 15 s keeps an idle stream open through
          // proxies and finds a page that went away.
          const LineSnapshot s = state.WaitForChange(*seen, 15000);
          if (state.Stopped()) return false;
          std::string event = ":\n\n";
          if (s.generation != *seen) {
            event = "event: content\ndata: " + JsonString(s.content) + "\n\n";
            *seen = s.generation;
          }
          return sink.write(event.data(), event.size());
        },
        [](bool) { streams.fetch_sub(1); });
  });
}

}  // namespace

int main(int argc, char** argv) {
  LineOptions options;
  const std::string wrong =
      ParseLineOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!wrong.empty() || options.help) {
    std::fprintf(wrong.empty() ? stdout : stderr, "%s%s%s", wrong.c_str(),
                 wrong.empty() ? "" : "\n", LineUsage());
    return wrong.empty() ? 0 : 2;
  }
  std::string token;
  const std::string problem = ListenProblem(options, token);
  if (!problem.empty()) {
    std::fprintf(stderr, "velk-line does not start: %s\n", problem.c_str());
    return 2;
  }
  std::unique_ptr<httplib::Server> server;
  if (options.tlsCert.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
  }
  if (!server->is_valid()) {
    std::fprintf(stderr,
                 "velk-line does not start: the TLS certificate %s or its key %s cannot "
                 "be used\n",
                 options.tlsCert.c_str(), options.tlsKey.c_str());
    return 2;
  }
  std::unique_ptr<PoolSource> pool;
  std::string shown = options.journal;  // what the program names as its source
  RecordReader reader;
  if (!options.pool.empty()) {
    std::string why;
    pool = PoolSource::Open(options.pool, why);
    if (!pool) {
      std::fprintf(stderr,
                   "velk-line does not start: the pool's connection string cannot be "
                   "used: %s\n",
                   why.c_str());
      return 2;
    }
    shown = "the pool on " + pool->Server();
    reader = [&pool](std::int64_t since, RecordRead& read, std::string& detail) {
      return pool->Read(since, read, detail);
    };
  } else {
    reader = [&options](std::int64_t since, RecordRead& read, std::string& detail) {
      return ReadJournal(options.journal, since, read, detail);
    };
  }
  LineState state(options.pool.empty() ? "journal" : "pool", reader, options.lowWarn);
  state.Refresh(NowMs());
  Serve(*server, state, token, IsLoopback(options.host));
  if (!server->bind_to_port(options.host, options.port)) {
    std::fprintf(stderr, "velk-line does not start: it cannot listen on %s port %d\n",
                 options.host.c_str(), options.port);
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::thread refresher([&] {
    while (!gStop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      static std::int64_t last = 0;
      const std::int64_t now = NowMs();
      if (now - last >= 1000) {
        state.Refresh(now);
        last = now;
      }
    }
    state.Stop();
    server->stop();
  });
  std::printf("velk-line serves %s on %s://%s:%d/\n", shown.c_str(),
              options.tlsCert.empty() ? "http" : "https", options.host.c_str(), options.port);
  std::fflush(stdout);
  server->listen_after_bind();
  gStop = true;
  refresher.join();
  return 0;
}
