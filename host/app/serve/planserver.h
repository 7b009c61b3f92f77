#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "options.h"

namespace vorel::app::serve {

// The plan view's HTTP server: the page (web/, read once at the start) and
// the API it plans through, every plan made by the planning pipeline from
// the command line's plan options with the request's own read after them.
//
// Safe by default: it listens where `--listen` says (loopback unless told
// otherwise); every request carries the run's random token (the URL's
// ?token=, then a same-site cookie for the page's own GETs, and the
// X-Vorel-Token header, which a POST must carry); the Host header must name
// this server (no DNS rebinding); a POST's Origin, when a browser sends one,
// must be the page's own; bodies over the upload limit get 413; no request
// names a file (targets come from the command line, as WKT, or as uploads
// held in memory; downloads are written by the pipeline into this server's
// private temporary folder and read back). Plans run at most one per core at
// once, each within the time limit; a request that cannot be acted on gets a
// 4xx with a message, and the server goes on serving.
class PlanServer {
 public:
  // Reads the page, shades the DEM when there is one, binds the address.
  // Throws UsageError for a --listen it cannot use and std::runtime_error
  // for anything else (the page missing, the DEM unreadable, the port taken).
  PlanServer(const PlanOptions& plan, const ServeOptions& serve);
  ~PlanServer();
  PlanServer(const PlanServer&) = delete;
  PlanServer& operator=(const PlanServer&) = delete;

  int port() const;
  // The URL to open, with the token.
  std::string url() const;
  const std::string& token() const;

  // Serves until stop(); returns false when the server could not listen.
  bool run();
  // From any thread: stops serving and cuts the plans under way short.
  void stop();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// `vorel-host serve`: prints the URL and serves until SIGINT, SIGTERM or
// SIGHUP. Returns the exit status.
int servePlanView(const PlanOptions& plan, const ServeOptions& serve);

}  // namespace vorel::app::serve
