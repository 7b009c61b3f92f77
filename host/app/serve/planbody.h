#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorel::app::serve {

// A request the server cannot act on, answered with `status` (400, 404,
// 413, ...) and the message, never with a plan.
class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Where a request's target comes from. A request never names a file: it
// names the command line's target, gives WKT text, or an upload it made.
struct TargetChoice {
  enum class Kind { CommandLine, Wkt, Upload };
  Kind kind = Kind::CommandLine;
  std::string text;  // the WKT text, or the upload's id
};

// A plan request's body, read but not yet checked by the planner:
//   {"target": {"kind": "command-line"} | {"kind": "wkt", "wkt": "POLYGON ..."}
//              | {"kind": "upload", "id": "..."},
//    "options": {"altitude": "50", "srs": "EPSG:4326", "takeoff": 30, ...},
//    "parameters": {"lineSpacing": "20", ...},
//    "dem": true,            (fly over the command line's DEM; default true)
//    "zones": "UPLOAD-ID",   (zones to avoid, uploaded; else the command line's)
//    "demUpload": "UPLOAD-ID", (a DEM uploaded, flown over instead of the command line's)
//    "format": "plan"}       (a download's format, by its extension)
// Values may be strings, numbers or (for flags) booleans. `arguments` are the
// request's plan options in the command line's own words ("--altitude=50",
// "--param=lineSpacing=20"), so that the command line's parser reads them
// with its own messages. `fields` names each argument's field as the page
// does ("options.altitude", "parameters.lineSpacing").
struct PlanBody {
  TargetChoice target;
  std::vector<std::string> arguments;
  std::vector<std::string> fields;  // one per argument
  bool useDem = true;
  std::string zonesUpload;  // an upload's id, or empty
  std::string demUpload;    // an upload's id, or empty
  std::string format;
};

// Reads the body. Throws RequestError (400) for text that is not JSON, a
// member of the wrong type, an option a request may not set (those that
// name files: --out, --dem, --plugin, ...), a coordinate system given as
// anything but a definition (a file or a URL), or WKT text that is not.
PlanBody readPlanBody(const std::string& body);

// The options a request may set, by their names in "options".
const std::vector<std::string>& requestOptionNames();

// The command line's message for each field whose value it refuses on its
// own, by field name: the page marks them at the fields.
std::map<std::string, std::string> fieldErrors(const PlanBody& body);

}  // namespace vorel::app::serve
