#include "serve/planserver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <ogr_srs_api.h>
#include <gdal_priv.h>
#include <httplib.h>

#include "mission/missionoutput.h"
#include "parameters.h"
#include "mission/camerapresets.h"
#include "output/outputformats.h"
#include "pipeline/pipeline.h"
#include "serve/basemap.h"
#include "serve/hillshade.h"
#include "serve/json.h"
#include "serve/pagewords.h"
#include "serve/planbody.h"
#include "serve/planreply.h"
#include "serve/uploadextent.h"
#include "serve/uploadstore.h"
#include "targets/targetsource.h"
#include "targets/uploadreading.h"
#include "serve/zipwriter.h"

namespace vorel::app::serve {
namespace {

using Clock = std::chrono::steady_clock;

// What a connection's worker knows of its connection: the socket, for the
// plan to watch whether the client is still there, and whether the
// connection was refused before the work pool (over the connection limit).
thread_local int servedSocket = -1;
thread_local bool refusingConnection = false;

// How long a request's line, headers and body may take to arrive, all of
// them together; how long a connection may sit idle between requests; how
// long one answer may take to go out.
constexpr auto kRequestArrival = std::chrono::seconds(10);
constexpr auto kIdleBetweenRequests = std::chrono::seconds(5);
constexpr auto kAnswerDeparture = std::chrono::seconds(30);
constexpr int kRequestsPerConnection = 100;

// Waits until the socket is ready for `events`, at most until `deadline`,
// and no longer than it takes to notice `stopping`.
bool waitForSocket(int socket, short events, Clock::time_point deadline, const std::atomic<bool>& stopping) {
  for (;;) {
    if (stopping.load()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{socket, events, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::pair<std::string, int> addressOf(int socket, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return {"", 0};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return {text, ntohs(in->sin_port)};
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  return {text, ntohs(in6->sin6_port)};
}

// A request's connection, read within one deadline for the whole request
// (line, headers and body), not one per read: a client that trickles a
// header line every few seconds is cut off all the same.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int socket, const std::atomic<bool>& stopping)
      : socket_(socket), stopping_(stopping), readBy_(Clock::now() + kRequestArrival) {}

  bool is_readable() const override { return waitForSocket(socket_, POLLIN, readBy_, stopping_); }
  bool is_writable() const override { return waitForSocket(socket_, POLLOUT, writeBy(), stopping_); }
  ssize_t read(char* bytes, size_t size) override {
    if (!is_readable()) return -1;
    return ::recv(socket_, bytes, size, 0);
  }
  ssize_t write(const char* bytes, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(socket_, bytes, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    std::tie(ip, port) = addressOf(socket_, true);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    std::tie(ip, port) = addressOf(socket_, false);
  }
  socket_t socket() const override { return socket_; }

 private:
  // The answer's own deadline, from its first byte.
  Clock::time_point writeBy() const {
    if (!writing_) {
      writing_ = true;
      writeBy_ = Clock::now() + kAnswerDeparture;
    }
    return writeBy_;
  }

  int socket_;
  const std::atomic<bool>& stopping_;
  Clock::time_point readBy_;
  mutable bool writing_ = false;
  mutable Clock::time_point writeBy_;
};

// The work pool with its connection limit: connections wait for one of
// `threads` workers, at most `limit` of them served or waiting at once; one
// past the limit is answered 503 on the accepting thread, at once.
class ConnectionPool : public httplib::TaskQueue {
 public:
  ConnectionPool(std::size_t threads, std::size_t limit, std::atomic<unsigned long long>& refused)
      : pool_(threads), limit_(limit), refused_(refused) {}

  void enqueue(std::function<void()> serve) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (open_ < limit_) {
        ++open_;
        pool_.enqueue([this, serve = std::move(serve)] {
          serve();
          const std::lock_guard<std::mutex> done(mutex_);
          --open_;
        });
        return;
      }
    }
    ++refused_;
    refusingConnection = true;
    serve();
    refusingConnection = false;
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::size_t limit_;
  std::atomic<unsigned long long>& refused_;
  std::mutex mutex_;
  std::size_t open_ = 0;
};

// The listening socket's queue: the library's own holds 5 connections, too
// few for a page that asks for its assets at once, let alone a burst. Each
// connection is served through a DeadlineStream.
class Listener : public httplib::Server {
 public:
  explicit Listener(const std::atomic<bool>& stopping) : stopping_(stopping) {}
  void widenBacklog() { ::listen(svr_sock_, 256); }

 private:
  bool process_and_close_socket(socket_t socket) override {
    bool served = true;
    if (refusingConnection) {
      static const std::string body =
          "{\"ok\":false,\"status\":503,\"error\":\"the server has as many connections as it serves: try again\"}";
      static const std::string busy = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                      "Connection: close\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
      ::send(socket, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      servedSocket = socket;
      for (int count = 0; count < kRequestsPerConnection && is_running(); ++count) {
        if (count > 0 && !waitForSocket(socket, POLLIN, Clock::now() + kIdleBetweenRequests, stopping_)) break;
        DeadlineStream stream(socket, stopping_);
        bool closed = false;
        served = process_request(stream, count + 1 == kRequestsPerConnection || stopping_.load(), closed, nullptr);
        if (!served || closed) break;
      }
      servedSocket = -1;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
  }

  const std::atomic<bool>& stopping_;
};

struct ListenAddress {
  std::string host;  // as bound: 127.0.0.1, ::1, 0.0.0.0, ...
  int port = 0;
};

ListenAddress parseListen(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw UsageError("--listen needs ADDRESS:PORT (127.0.0.1:8080, [::1]:0), not '" + text + "'");
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) || port.size() > 5 ||
      std::stoi(port) > 65535)
    throw UsageError("--listen needs a port from 0 to 65535, not '" + port + "'");
  return {host, std::stoi(port)};
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool isWildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

// An address literal, which DNS rebinding cannot forge.
bool isAddressLiteral(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read '" + path.string() + "'");
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// The page's folder: share/vorel/web beside the program's bin/, installed or built.
std::filesystem::path webRoot() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("cannot find the program's folder: " + error.message());
  return program.parent_path().parent_path() / "share" / "vorel" / "web";
}

struct Asset {
  std::string type;
  std::string bytes;
};

std::map<std::string, Asset> readAssets() {
  const std::filesystem::path root = webRoot();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"index.html", "text/html; charset=utf-8"}, {"app.js", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},   {"ol.js", "text/javascript; charset=utf-8"},
      {"ol.css", "text/css; charset=utf-8"},
  };
  std::map<std::string, Asset> assets;
  for (const auto& [name, type] : files) {
    if (!std::filesystem::exists(root / name))
      throw std::runtime_error("the plan view's page is missing: no '" + (root / name).string() +
                               "' (make deps installs its map library with npm, then make build puts it there)");
    assets.emplace(name, Asset{type, readFile(root / name)});
  }
  return assets;
}

// At most `count` plans at once.
class PlanningSlots {
 public:
  explicit PlanningSlots(unsigned count) : free_(count) {}

  // False once `deadline` has passed or `cancel` is set, without a slot.
  bool acquire(Clock::time_point deadline, const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (free_ == 0) {
      if (cancel.load() || Clock::now() >= deadline) return false;
      freed_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
    }
    --free_;
    return true;
  }
  void release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;
};

// A folder of the server's own temporary one, removed with what is in it.
class WorkFolder {
 public:
  explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directory(path_);
  }
  ~WorkFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string cookieValue(const httplib::Request& request, const std::string& name) {
  const std::string cookies = request.get_header_value("Cookie");
  std::size_t start = 0;
  while (start < cookies.size()) {
    std::size_t end = cookies.find(';', start);
    if (end == std::string::npos) end = cookies.size();
    std::string pair = cookies.substr(start, end - start);
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return "";
}

void sendJson(httplib::Response& response, int status, const std::string& json) {
  response.status = status;
  response.set_content(json, "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  JsonText json;
  json.beginObject().key("ok").boolean(false).key("status").integer(status).key("error").string(message).endObject();
  sendJson(response, status, json.text());
}

// The field a pipeline message is about, when it names one: a message
// that starts with the option, or names a parameter it asks for.
std::map<std::string, std::string> fieldOfMessage(const std::string& message) {
  std::map<std::string, std::string> fields;
  const std::size_t param = message.find("--param ");
  if (param != std::string::npos) {
    const std::size_t end = message.find_first_of(" =,:;)", param + 8);
    fields.emplace("parameters." + message.substr(param + 8, end == std::string::npos ? end : end - param - 8), message);
    return fields;
  }
  for (const std::string& name : requestOptionNames())
    if (message.rfind("--" + name + " ", 0) == 0) fields.emplace("options." + name, message);
  if (!fields.empty()) return fields;
  // The camera's messages quote the parameter: the camera needs "height" ...
  for (const KnownParameter& parameter : knownParameters())
    if (message.find("\"" + std::string(parameter.name) + "\"") != std::string::npos) {
      fields.emplace("parameters." + std::string(parameter.name), message);
      return fields;
    }
  // A 2-D target's ground.
  if (message.find("--ground") != std::string::npos) fields.emplace("options.ground", message);
  return fields;
}

// True for a command-line option about the command line's own target (its
// layer, feature, series and coordinate system): an uploaded or drawn target
// takes these from the page alone.
bool describesTheTarget(const std::string& argument) {
  for (const char* name : {"--layer", "--feature", "--features", "--order", "--jobs", "--skip-invalid", "--srs"}) {
    const std::size_t length = std::char_traits<char>::length(name);
    if (argument.compare(0, length, name) == 0 && (argument.size() == length || argument[length] == '='))
      return true;
  }
  return false;
}

// The stem of a file name, for a download's name.
std::string stemOf(const std::string& path) {
  std::string stem = std::filesystem::path(path).stem().string();
  for (char& c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return stem.empty() ? "route" : stem;
}

std::string contentTypeFor(const std::string& extension) {
  if (extension == "geojson" || extension == "json" || extension == "plan") return "application/json";
  if (extension == "kml") return "application/vnd.google-earth.kml+xml";
  if (extension == "zip" || extension == "kmz") return "application/zip";
  if (extension == "csv" || extension == "waypoints" || extension == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The files of a folder packed in one zip, dated now.
std::string zipOf(const std::vector<std::filesystem::path>& files) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::filesystem::path& file : files) entries.emplace_back(file.filename().string(), readFile(file));
  return zipArchive(entries, std::time(nullptr));
}

// A download the page offers: its format as a request names it, the file
// extension the pipeline writes, and any --format it needs.
struct DownloadFormat {
  std::string format;
  std::string label;
  std::string extension;
  std::string formatOption;
};

// Every mission and route format the command line writes, missions first.
const std::vector<DownloadFormat>& downloadFormats() {
  static const std::vector<DownloadFormat> formats = [] {
    std::vector<DownloadFormat> all = {
        {"plan", ".plan mission (MAVLink)", "plan", ""},
        {"waypoints", ".waypoints mission (QGC WPL 110)", "waypoints", ""},
        {"kmz", "KMZ mission (WPML)", "kmz", ""},
        {"litchi", "Litchi mission CSV", "csv", "litchi"},
    };
    for (const OutputFormat& format : outputFormats()) {
      const std::string extension = format.extension;
      if (format.gdalDriver == nullptr || extension == "json") continue;
      all.push_back({extension, std::string(format.name) + " (." + extension + ")", extension, ""});
    }
    return all;
  }();
  return formats;
}

}  // namespace

// A plan under way, for the watch that cuts it short: when its client has
// gone, when a newer plan of the same session came, when the server stops.
struct LivePlan {
  std::atomic<bool> cancel{false};
  int socket = -1;
  std::string session;
  Clock::time_point cancelledAt{};  // under the State's plansMutex
};

// The plans a request may have at once: at most one per core, and no more
// than half the memory holds at the per-plan bound of `maxPoints`.
unsigned planCount(std::size_t maxPoints) {
  const double bytesPerPoint = 470.0;  // what a planned point costs vorel-host, measured
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  const double memory = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * pageSize : 8e9;
  const double fit = std::floor(memory / 2.0 / (bytesPerPoint * static_cast<double>(maxPoints)));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(1.0, std::min(static_cast<double>(cores), fit)));
}

// The parameter's value a plan would read last among `arguments`
// ("--param=maxPoints=..."), if any.
std::optional<std::string> lastParameter(const std::vector<std::string>& arguments, const std::string& name) {
  std::optional<std::string> value;
  const std::string prefix = "--param=" + name + "=";
  for (const std::string& argument : arguments)
    if (argument.rfind(prefix, 0) == 0) value = argument.substr(prefix.size());
  return value;
}

// The options that only a mission reads: a preview, and a download of a
// route file, plan without them.
bool isMissionOnly(const std::string& argument) {
  for (const char* name : {"--takeoff", "--home", "--frame", "--end", "--allow-below-home", "--vehicle", "--firmware",
                           "--drone", "--payload"}) {
    const std::size_t length = std::char_traits<char>::length(name);
    if (argument.compare(0, length, name) == 0 && (argument.size() == length || argument[length] == '='))
      return true;
  }
  return false;
}

struct PlanServer::State {
  PlanOptions plan;
  ServeOptions serve;
  ListenAddress address;
  std::string token;
  std::map<std::string, Asset> assets;
  // The command line DEM's hillshade, shaded when the page first asks for
  // it: its extent is known at the start without reading the DEM's cells.
  std::optional<std::array<double, 4>> demExtent;
  std::mutex hillshadeMutex;
  std::optional<Hillshade> hillshade;
  std::optional<Basemap> basemap;
  // DEMs uploaded from the page, shaded once as they come.
  std::mutex shadesMutex;
  std::map<std::string, Hillshade> uploadedShades;
  std::filesystem::path temporary;  // this run's private folder
  std::atomic<unsigned long long> requests{0};
  std::atomic<bool> stopping{false};
  UploadStore uploads;
  std::unique_ptr<PlanningSlots> slots;
  Listener server{stopping};
  int port = 0;

  // The plans under way, watched by `watch` every 50 ms; what it counted.
  std::mutex plansMutex;
  std::list<LivePlan*> live;
  std::thread watch;
  std::atomic<bool> watching{false};
  std::atomic<unsigned long long> plansCancelled{0};
  std::atomic<long long> slowestStopMicroseconds{0};
  std::atomic<unsigned long long> connectionsRefused{0};

  void watchPlans();
  void cancelAll();
  std::string statusJson();

  bool hostAllowed(const httplib::Request& request) const;
  bool tokenGiven(const httplib::Request& request, bool cookieWill) const;
  bool originAllowed(const httplib::Request& request) const;
  std::string contentPolicy() const;
  std::string sessionJson() const;

  void routes();
  void handlePlan(const httplib::Request& request, httplib::Response& response, bool download);
  void handleUpload(const httplib::Request& request, httplib::Response& response);
};

bool PlanServer::State::hostAllowed(const httplib::Request& request) const {
  const std::string host = request.get_header_value("Host");
  const std::size_t colon = host.rfind(':');
  if (colon == std::string::npos || host.substr(colon + 1) != std::to_string(port)) return false;
  std::string name = host.substr(0, colon);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (isWildcard(address.host)) return name == "localhost" || isAddressLiteral(name);
  if (isLoopback(address.host)) {
    if (address.host == "::1") return name == "[::1]" || name == "localhost";
    return name == address.host || name == "localhost";
  }
  return name == address.host || name == "[" + address.host + "]";
}

bool PlanServer::State::tokenGiven(const httplib::Request& request, bool cookieWill) const {
  if (sameText(request.get_header_value("X-Vorel-Token"), token)) return true;
  // A URL's token is the printed URL's, for the page's first GET; a POST
  // carries it in the header only, where no log or Referer keeps it.
  if (!cookieWill) return false;
  if (request.has_param("token") && sameText(request.get_param_value("token"), token)) return true;
  return sameText(cookieValue(request, "vorel-token"), token);
}

bool PlanServer::State::originAllowed(const httplib::Request& request) const {
  if (!request.has_header("Origin")) return true;  // not a browser's cross-site request
  const std::string origin = request.get_header_value("Origin");
  const std::string scheme = "http://";
  if (origin.rfind(scheme, 0) != 0) return false;
  httplib::Request asHost;
  asHost.headers.emplace("Host", origin.substr(scheme.size()));
  return hostAllowed(asHost);
}

std::string PlanServer::State::contentPolicy() const {
  std::string images = "'self' data: blob:";
  if (!serve.tiles.empty()) {
    const std::size_t scheme = serve.tiles.find("://");
    const std::size_t end = scheme == std::string::npos ? std::string::npos : serve.tiles.find('/', scheme + 3);
    std::string origin = serve.tiles.substr(0, end);
    // A template's {a-c} subdomains: any subdomain of that host.
    const std::size_t brace = origin.find('{');
    if (brace != std::string::npos) {
      const std::size_t dot = origin.find('.', brace);
      origin = origin.substr(0, scheme + 3) + "*" + (dot == std::string::npos ? "" : origin.substr(dot));
    }
    images += " " + origin;
  }
  return "default-src 'self'; img-src " + images + "; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";
}

std::string PlanServer::State::sessionJson() const {
  JsonText json;
  json.beginObject();
  json.key("target");
  if (plan.target.empty()) json.null();
  else json.string(plan.target);
  json.key("dem");
  if (plan.dem.empty()) json.null();
  else json.string(plan.dem);
  json.key("hillshade");
  if (demExtent) {
    json.beginObject().key("extent").beginArray();
    for (const double value : *demExtent) json.next().number(value);
    json.endArray().endObject();
  } else {
    json.null();
  }
  json.key("tiles").string(serve.tiles);
  json.key("tilesAttribution").string(serve.tilesAttribution);
  json.key("basemap");
  if (basemap) {
    json.beginObject().key("name").string(std::filesystem::path(basemap->file()).filename().string());
    json.key("extent").beginArray();
    for (const double value : basemap->extent()) json.next().number(value);
    json.endArray().key("minZoom").integer(basemap->minZoom()).key("maxZoom").integer(basemap->maxZoom()).endObject();
  } else {
    json.null();
  }
  json.key("home");
  if (plan.home) json.beginArray().next().number(plan.home->longitude).next().number(plan.home->latitude).endArray();
  else json.null();
  json.key("cameras").beginArray();
  for (const CameraPreset& preset : cameraPresets())
    json.next().beginObject().key("name").string(preset.name).key("description").string(preset.description).endObject();
  json.endArray();
  json.key("downloads").beginArray();
  for (const DownloadFormat& format : downloadFormats())
    json.next().beginObject().key("format").string(format.format).key("label").string(format.label).endObject();
  json.endArray();
  json.key("uploadLimit").integer(static_cast<long long>(serve.uploadLimit));
  json.key("timeLimit").number(serve.timeLimit);
  json.key("commandLine").beginArray();
  for (const std::string& argument : serve.planArguments) json.next().string(argument);
  json.endArray();
  json.key("parameters").beginArray();
  for (const KnownParameter& parameter : knownParameters()) {
    json.next().beginObject();
    json.key("name").string(parameter.name);
    json.key("kind").string(parameter.kind == KnownParameter::Kind::Integer ? "integer" : "real");
    json.key("accepts").string(parameter.accepts);
    json.key("meaning").string(parameter.meaning);
    json.endObject();
  }
  json.endArray();
  json.key("options").beginArray();
  for (const std::string& name : requestOptionNames()) json.next().string(name);
  json.endArray();
  json.endObject();
  return json.take();
}

void PlanServer::State::watchPlans() {
  while (watching.load()) {
    {
      const std::lock_guard<std::mutex> lock(plansMutex);
      for (LivePlan* plan : live) {
        if (plan->cancel.load()) continue;
        bool gone = stopping.load();
        if (!gone && plan->socket >= 0) {
          pollfd watched{plan->socket, static_cast<short>(POLLIN | POLLRDHUP), 0};
          if (::poll(&watched, 1, 0) > 0) {
            char byte;
            gone = (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ||
                   ::recv(plan->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
          }
        }
        if (gone) {
          plan->cancelledAt = Clock::now();
          plan->cancel = true;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void PlanServer::State::cancelAll() {
  const std::lock_guard<std::mutex> lock(plansMutex);
  for (LivePlan* plan : live) {
    if (plan->cancel.load()) continue;
    plan->cancelledAt = Clock::now();
    plan->cancel = true;
  }
}

std::string PlanServer::State::statusJson() {
  std::size_t running = 0;
  {
    const std::lock_guard<std::mutex> lock(plansMutex);
    running = live.size();
  }
  JsonText json;
  json.beginObject();
  json.key("plansRunning").integer(static_cast<long long>(running));
  json.key("plansAtOnce").integer(static_cast<long long>(planCount(serve.maxPoints)));
  json.key("maxPoints").integer(static_cast<long long>(serve.maxPoints));
  json.key("plansCancelled").integer(static_cast<long long>(plansCancelled.load()));
  json.key("slowestStopMs").number(static_cast<double>(slowestStopMicroseconds.load()) / 1000.0);
  json.key("connectionsRefused").integer(static_cast<long long>(connectionsRefused.load()));
  json.endObject();
  return json.take();
}

void PlanServer::State::handleUpload(const httplib::Request& request, httplib::Response& response) {
  const UploadStore::Upload upload = uploads.add(request.get_param_value("name"), request.body);
  JsonText json;
  if (request.get_param_value("kind") == "dem") {
    // A DEM: shaded now, so that the page can draw it under the route.
    Hillshade shade;
    try {
      shade = hillshadeOf(upload.path);
    } catch (const std::runtime_error& error) {
      throw RequestError(422, inPageWords(error.what(), {{upload.path, upload.name}}));
    }
    json.beginObject().key("ok").boolean(true).key("id").string(upload.id).key("name").string(upload.name);
    json.key("extent").beginArray();
    for (const double value : shade.extent) json.next().number(value);
    json.endArray().endObject();
    const std::lock_guard<std::mutex> lock(shadesMutex);
    uploadedShades[upload.id] = std::move(shade);
    return sendJson(response, 200, json.text());
  }
  json.beginObject().key("ok").boolean(true).key("id").string(upload.id).key("name").string(upload.name);
  json.key("extent");
  if (const std::optional<std::array<double, 4>> extent = lonLatExtent(upload.path)) {
    json.beginArray();
    for (const double value : *extent) json.next().number(value);
    json.endArray();
  } else {
    json.null();
  }
  json.endObject();
  sendJson(response, 200, json.text());
}

void PlanServer::State::handlePlan(const httplib::Request& request, httplib::Response& response, bool download) {
  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline =
      started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(serve.timeLimit));
  const PlanBody body = readPlanBody(request.body);
  if (download && body.format.empty()) throw RequestError(400, "a download needs its format (\"format\": \"plan\")");

  // A plan refused is an answer, not a failed request; a download refused
  // has no file to send.
  const int refused = download ? 422 : 200;
  std::map<std::string, std::string> fields;
  for (const auto& [field, message] : fieldErrors(body)) fields.emplace(field, inPageWords(message));
  if (!fields.empty()) return sendJson(response, refused, failureReply(2, fields.begin()->second, {}, fields));

  const DownloadFormat* chosen = nullptr;
  for (const DownloadFormat& format : downloadFormats())
    if (format.format == body.format) chosen = &format;
  const std::string extension = chosen != nullptr ? chosen->extension : body.format;

  std::string target;
  std::string name = "drawn";
  // Where the user knows a file the messages would name by its path.
  std::map<std::string, std::string> places;
  switch (body.target.kind) {
    case TargetChoice::Kind::CommandLine:
      if (plan.target.empty()) throw RequestError(400, "serve was started without a TARGET: upload or draw one");
      target = plan.target;
      name = stemOf(plan.target);
      break;
    case TargetChoice::Kind::Wkt:
      target = body.target.text;
      break;
    case TargetChoice::Kind::Upload: {
      const std::optional<UploadStore::Upload> upload = uploads.find(body.target.text);
      if (!upload) throw RequestError(404, "the upload '" + body.target.text + "' is gone: upload the file again");
      target = upload->path;
      name = stemOf(upload->name);
      places.emplace(upload->path, upload->name);
      break;
    }
  }

  // The server's bound on a plan's size: a request may lower it, never
  // raise it.
  std::vector<std::string> requested(serve.planArguments);
  requested.insert(requested.end(), body.arguments.begin(), body.arguments.end());
  if (const std::optional<std::string> asked = lastParameter(requested, "maxPoints")) {
    char* end = nullptr;
    const double value = std::strtod(asked->c_str(), &end);
    if (end != asked->c_str() && *end == '\0' && value > static_cast<double>(serve.maxPoints)) {
      const std::string message = "--param maxPoints '" + *asked + "': this server plans at most " +
                                  std::to_string(serve.maxPoints) + " route points a plan (serve --max-points)";
      return sendJson(response, refused, failureReply(2, message, {}, fieldOfMessage(message)));
    }
  }

  const WorkFolder folder(temporary / ("r" + std::to_string(++requests)));
  places.emplace(folder.path().string() + "/", "");
  if (!plan.dem.empty()) places.emplace(plan.dem, std::filesystem::path(plan.dem).filename().string());
  const auto words = [&places](const std::string& message) { return inPageWords(message, places); };
  const auto wordsOf = [&words](const std::map<std::string, std::string>& fields) {
    std::map<std::string, std::string> said;
    for (const auto& [field, message] : fields) said.emplace(field, words(message));
    return said;
  };
  // A DEM and zones uploaded from the page stand in for the command line's.
  std::string dem = plan.dem;
  if (!body.demUpload.empty()) {
    const std::optional<UploadStore::Upload> upload = uploads.find(body.demUpload);
    if (!upload) throw RequestError(404, "the DEM uploaded is gone: upload it again");
    dem = upload->path;
    places.emplace(upload->path, upload->name);
  }
  std::string zones = plan.avoid;
  if (!body.zonesUpload.empty()) {
    const std::optional<UploadStore::Upload> upload = uploads.find(body.zonesUpload);
    if (!upload) throw RequestError(404, "the zones uploaded are gone: upload them again");
    zones = upload->path;
    places.emplace(upload->path, upload->name);
  }
  const std::filesystem::path profile = folder.path() / "profile.svg";
  std::filesystem::path out;
  const bool overDem = body.useDem && !dem.empty();
  // The command line's words, then the request's; mission-only options
  // left out when `withMission` is false.
  const auto argumentsFor = [&](bool withMission) {
    std::vector<std::string> arguments = {"plan", "--param=maxPoints=" + std::to_string(serve.maxPoints)};
    for (const std::string& argument : serve.planArguments)
      if ((body.target.kind == TargetChoice::Kind::CommandLine || !describesTheTarget(argument)) &&
          (withMission || !isMissionOnly(argument)))
        arguments.push_back(argument);
    for (const std::string& argument : body.arguments)
      if (withMission || !isMissionOnly(argument)) arguments.push_back(argument);
    if (!body.zonesUpload.empty()) arguments.push_back("--avoid=" + zones);
    if (overDem) arguments.push_back("--dem=" + dem);
    if (download) {
      out = folder.path() / (name + "." + extension);
      arguments.push_back("--out=" + out.string());
      if (chosen != nullptr && !chosen->formatOption.empty()) arguments.push_back("--format=" + chosen->formatOption);
    } else if (overDem) {
      arguments.push_back("--profile=" + profile.string());
    }
    arguments.insert(arguments.end(), {"--", target});
    return arguments;
  };

  PlanRequest planRequest;
  std::vector<std::string> notes;
  try {
    // A preview draws the route; the mission options apply to the
    // missions it downloads, and to no route file.
    bool withMission = download;
    planRequest.options = parseCommandLine(argumentsFor(withMission)).plan;
    if (withMission) {
      try {
        flightSettings(planRequest.options);
      } catch (const UsageError& error) {
        if (std::string(error.what()).find("applies to a mission") == std::string::npos) throw;
        withMission = false;
      }
    }
    if (!withMission) {
      planRequest.options = parseCommandLine(argumentsFor(false)).plan;
      const bool given = std::any_of(requested.begin(), requested.end(), isMissionOnly);
      if (given)
        notes.push_back(std::string("the mission options (--home, --takeoff, --frame, --end, ...) apply to ") +
                        (download ? "mission downloads (.plan, .waypoints, .kmz, Litchi .csv)"
                                  : "the missions you download") +
                        ": this " + (download ? "route file" : "preview") + " is planned without them");
    }
  } catch (const UsageError& error) {
    return sendJson(response, refused, failureReply(2, words(error.what()), {}, wordsOf(fieldOfMessage(error.what()))));
  }
  planRequest.options.quiet = true;
  planRequest.deadline = deadline;

  // Watched while it waits and plans: cut short when its client leaves,
  // a newer plan of its session comes, or the server stops.
  LivePlan livePlan;
  livePlan.socket = servedSocket;
  livePlan.session = request.get_header_value("X-Vorel-Session").substr(0, 64);
  planRequest.interrupt = &livePlan.cancel;
  {
    const std::lock_guard<std::mutex> lock(plansMutex);
    if (!livePlan.session.empty())
      for (LivePlan* older : live)
        if (older->session == livePlan.session && !older->cancel.load()) {
          older->cancelledAt = Clock::now();
          older->cancel = true;
        }
    if (stopping.load()) livePlan.cancel = true;
    live.push_back(&livePlan);
  }
  struct Unlist {
    State& state;
    LivePlan& plan;
    ~Unlist() {
      const std::lock_guard<std::mutex> lock(state.plansMutex);
      state.live.remove(&plan);
    }
  } unlist{*this, livePlan};
  const auto cutShort = [&] {
    long long micros = 0;
    {
      const std::lock_guard<std::mutex> lock(plansMutex);
      micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - livePlan.cancelledAt).count();
    }
    ++plansCancelled;
    long long slowest = slowestStopMicroseconds.load();
    while (micros > slowest && !slowestStopMicroseconds.compare_exchange_weak(slowest, micros)) {
    }
    if (stopping.load()) return sendError(response, 503, "the server is stopping");
    sendError(response, 409, "this plan was cut short: its page left, or sent a newer plan");
  };

  if (!slots->acquire(deadline, livePlan.cancel)) {
    if (livePlan.cancel.load()) return cutShort();
    return sendError(response, 503, "the server is busy planning other requests: try again");
  }
  struct Release {
    PlanningSlots& slots;
    ~Release() { slots.release(); }
  } release{*slots};
  PlanResult result = vorel::app::plan(planRequest);
  if (result.interrupted) return cutShort();
  result.warnings.insert(result.warnings.end(), notes.begin(), notes.end());
  std::vector<std::string> warnings;
  for (const std::string& warning : result.warnings) warnings.push_back(words(warning));
  if (result.status != 0)
    return sendJson(response, refused,
                    failureReply(result.status, words(result.error), warnings, wordsOf(fieldOfMessage(result.error))));

  if (!download) {
    std::string svg;
    if (overDem && std::filesystem::exists(profile)) svg = readFile(profile);
    response.set_header("Server-Timing", "plan;dur=" + std::to_string(std::chrono::duration<double, std::milli>(
                                                                           Clock::now() - started)
                                                                           .count()));
    result.warnings = warnings;
    // A preview is planned without the mission options, yet the map marks
    // the home and take-off the missions will fly from.
    PlanOptions shown = planRequest.options;
    for (const std::string& argument : requested)
      if (argument.rfind("--home=", 0) == 0 || argument.rfind("--takeoff=", 0) == 0) {
        try {
          const PlanOptions given = parseCommandLine({"plan", argument, "--", "POINT (0 0)"}).plan;
          if (given.home) shown.home = given.home;
          if (given.takeoff) shown.takeoff = given.takeoff;
        } catch (const UsageError&) {
          // Marked at its field when a mission is downloaded.
        }
      }
    std::string reply = planReply(result, svg, shown);
    // The zones, drawn on the map as the picture draws them.
    reply.pop_back();
    reply += ",\"zones\":" + (zones.empty() ? std::string("null") : lonLatPolygonsJson(zones)) + "}";
    return sendJson(response, 200, reply);
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("the plan wrote no file for the download");
  std::string fileName = out.filename().string();
  std::string bytes;
  std::string type = contentTypeFor(extension);
  if (files.size() == 1) {
    fileName = files.front().filename().string();
    bytes = readFile(files.front());
  } else {
    fileName = name + "-" + (chosen != nullptr ? chosen->format : body.format) + ".zip";
    bytes = zipOf(files);
    type = contentTypeFor("zip");
  }
  response.set_header("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
  response.status = 200;
  response.set_content(bytes, type.c_str());
}

void PlanServer::State::routes() {
  server.set_payload_max_length(serve.uploadLimit);
  // An answer goes out as soon as it is written, not after the client's
  // delayed acknowledgement of the previous segment.
  server.set_tcp_nodelay(true);
  // Connections beyond the pool's threads are answered at once, by the
  // accepting thread; each request has its own deadline (DeadlineStream).
  server.new_task_queue = [this] { return new ConnectionPool(64, 512, connectionsRefused); };

  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    if (!hostAllowed(request)) {
      sendError(response, 403, "the Host header '" + request.get_header_value("Host") +
                                   "' does not name this server; open the URL vorel-host printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool post = request.method == "POST";
    if (post && !originAllowed(request)) {
      sendError(response, 403, "a request from the page at '" + request.get_header_value("Origin") +
                                   "' may not plan here: only this server's own page may");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.method != "GET" && request.method != "POST" && request.method != "HEAD") {
      sendError(response, 405, "the plan view answers GET and POST only");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The page's own GETs carry the cookie; a POST must carry the token itself.
    if (!tokenGiven(request, !post)) {
      sendError(response, 403, "no valid token: open the URL vorel-host printed, with its ?token=");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const RequestError& refused) {
      sendError(response, refused.status(), refused.what());
    } catch (const std::bad_alloc&) {
      sendError(response, 503, "out of memory");
    } catch (const std::exception& failed) {
      sendError(response, 500, failed.what());
    } catch (...) {
      sendError(response, 500, "unknown failure");
    }
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    if (response.status == 413) return sendError(response, 413, "the request is larger than the upload limit (--upload-limit)");
    if (response.status == 404) return sendError(response, 404, "no such page here");
    sendError(response, response.status, "the request cannot be served (HTTP " + std::to_string(response.status) + ")");
  });

  server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
    // The URL's token becomes a cookie only this site sends, so that the
    // page's own assets and pictures load without it in their URLs.
    if (request.has_param("token"))
      response.set_header("Set-Cookie", "vorel-token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    response.set_header("Content-Security-Policy", contentPolicy());
    const Asset& page = assets.at("index.html");
    response.set_content(page.bytes, page.type.c_str());
  });
  server.Get(R"(/static/([a-z]+\.(js|css)))", [this](const httplib::Request& request, httplib::Response& response) {
    const auto found = assets.find(request.matches[1].str());
    if (found == assets.end() || found->first == "index.html") return sendError(response, 404, "no such page here");
    response.set_content(found->second.bytes, found->second.type.c_str());
  });
  server.Get("/api/session", [this](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 200, sessionJson());
  });
  server.Get("/api/status", [this](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 200, statusJson());
  });
  server.Get("/api/hillshade.png", [this](const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("dem")) {
      const std::lock_guard<std::mutex> lock(shadesMutex);
      const auto found = uploadedShades.find(request.get_param_value("dem"));
      if (found == uploadedShades.end()) return sendError(response, 404, "no such DEM uploaded");
      return response.set_content(found->second.png, "image/png");
    }
    if (!demExtent) return sendError(response, 404, "serve was started without a DEM");
    const std::lock_guard<std::mutex> lock(hillshadeMutex);
    if (!hillshade) hillshade = hillshadeOf(plan.dem, 2048, &stopping);
    response.set_content(hillshade->png, "image/png");
  });
  server.Get(R"(/api/tiles/(\d{1,2})/(\d{1,8})/(\d{1,8})\.png)", [this](const httplib::Request& request,
                                                                       httplib::Response& response) {
    if (!basemap) return sendError(response, 404, "serve was started without a base map (--basemap)");
    std::string png;
    try {
      png = basemap->tile(std::stoi(request.matches[1].str()), std::stoi(request.matches[2].str()),
                          std::stoi(request.matches[3].str()));
    } catch (const std::invalid_argument& error) {
      return sendError(response, 404, std::string("no such tile: ") + error.what());
    }
    response.set_content(png, "image/png");
  });
  server.Post("/api/plan", [this](const httplib::Request& request, httplib::Response& response) {
    handlePlan(request, response, false);
  });
  server.Post("/api/download", [this](const httplib::Request& request, httplib::Response& response) {
    handlePlan(request, response, true);
  });
  server.Post("/api/upload", [this](const httplib::Request& request, httplib::Response& response) {
    handleUpload(request, response);
  });
}

PlanServer::PlanServer(const PlanOptions& plan, const ServeOptions& serve) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.plan = plan;
  state.serve = serve;
  state.address = parseListen(serve.listen);
  state.token = randomHex(24);
  state.slots = std::make_unique<PlanningSlots>(planCount(serve.maxPoints));
  // No coordinate system a request or an upload names makes PROJ fetch a grid.
  OSRSetPROJEnableNetwork(FALSE);
  state.assets = readAssets();
  // What every plan would read is read once now: a target, zones or DEM
  // that cannot be planned with ends the server at its start, not in every
  // plan after it.
  if (!plan.target.empty()) {
    const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    readTarget(plan.target, plan.layer, plan.feature);
  }
  if (!plan.avoid.empty()) {
    const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    VSIStatBufL status;
    if (VSIStatL(plan.avoid.c_str(), &status) != 0)
      throw std::runtime_error("cannot read the zones to avoid '" + plan.avoid + "': no such file");
    if (GDALDatasetUniquePtr zones = openTargetDataset(plan.avoid); zones == nullptr)
      throw std::runtime_error("cannot read the zones to avoid '" + plan.avoid + "': " +
                               std::string(CPLGetLastErrorMsg()[0] != '\0' ? CPLGetLastErrorMsg() : "not a vector file"));
  }
  if (!plan.dem.empty()) {
    const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    const GDALDatasetUniquePtr raster(GDALDataset::Open(plan.dem.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (raster != nullptr && raster->GetRasterCount() > 1)
      throw std::runtime_error("the DEM '" + plan.dem + "' has " + std::to_string(raster->GetRasterCount()) +
                               " bands; a DEM has one band of heights (gdal_translate -b N makes one)");
    state.demExtent = hillshadeExtent(plan.dem);
  }
  if (!serve.basemap.empty()) state.basemap.emplace(serve.basemap);

  std::string pattern = (std::filesystem::temp_directory_path() / "vorel-serve-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder for the downloads: " + std::string(std::strerror(errno)));
  state.temporary = pattern;

  state.routes();
  const bool bound = state.address.port == 0
                         ? (state.port = state.server.bind_to_any_port(state.address.host)) > 0
                         : state.server.bind_to_port(state.address.host, state.address.port);
  if (!bound) {
    std::error_code error;
    std::filesystem::remove_all(state.temporary, error);
    throw std::runtime_error("cannot listen on " + serve.listen + " (the port is taken, or the address is not this machine's)");
  }
  if (state.address.port != 0) state.port = state.address.port;
  state.server.widenBacklog();
}

PlanServer::~PlanServer() {
  state_->watching = false;
  if (state_->watch.joinable()) state_->watch.join();
  std::error_code error;
  std::filesystem::remove_all(state_->temporary, error);
}

int PlanServer::port() const { return state_->port; }

const std::string& PlanServer::token() const { return state_->token; }

std::string PlanServer::url() const {
  std::string host = state_->address.host;
  if (isWildcard(host)) host = "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(state_->port) + "/?token=" + state_->token;
}

bool PlanServer::run() {
  State& state = *state_;
  if (!state.watching.exchange(true)) state.watch = std::thread([&state] { state.watchPlans(); });
  return state.server.listen_after_bind();
}

void PlanServer::stop() {
  state_->stopping = true;
  state_->cancelAll();
  state_->server.stop();
}

int servePlanView(const PlanOptions& plan, const ServeOptions& serve) {
  // The signals are taken by one thread of ours, before any other starts,
  // so that Ctrl-C stops the server as a whole.
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const ListenAddress address = parseListen(serve.listen);
  if (!isLoopback(address.host))
    std::fprintf(stderr,
                 "vorel-host: warning: listening on %s, not on this machine's loopback: anyone who reaches it and "
                 "has the URL can plan here\n",
                 address.host.c_str());
  // The signal thread is live before the server is built, so that a
  // signal while it reads the page and the DEM ends it too.
  std::atomic<bool> done{false};
  std::atomic<bool> signalled{false};
  std::mutex runningMutex;  // `running` is stopped only while it lives
  PlanServer* running = nullptr;
  std::thread watcher([&] {
    const timespec wait = {0, 100 * 1000 * 1000};
    while (!done.load()) {
      if (!signalled.load() && sigtimedwait(&signals, nullptr, &wait) > 0) signalled = true;
      // Again until the server is down: a stop before it listens is no stop.
      if (signalled.load()) {
        {
          const std::lock_guard<std::mutex> lock(runningMutex);
          if (running != nullptr) running->stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& watcher;
    ~Join() {
      done = true;
      watcher.join();
    }
  } join{done, watcher};
  PlanServer server(plan, serve);
  if (signalled.load()) return 0;
  std::printf("The plan view%s%s is at (Ctrl-C stops it):\n    %s\n", plan.target.empty() ? "" : " of ",
              plan.target.c_str(), server.url().c_str());
  std::fflush(stdout);
  {
    const std::lock_guard<std::mutex> lock(runningMutex);
    running = &server;
  }
  const bool served = signalled.load() || server.run();
  {
    const std::lock_guard<std::mutex> lock(runningMutex);
    running = nullptr;
  }
  if (!served) throw std::runtime_error("the server stopped: it cannot accept connections on " + serve.listen);
  return 0;
}

}  // namespace vorel::app::serve
