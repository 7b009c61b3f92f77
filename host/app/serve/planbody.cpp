#include "serve/planbody.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

#include <cpl_json.h>

#include "options.h"
#include "targets/targetsource.h"
#include "targets/uploadreading.h"

namespace vorel::app::serve {
namespace {

// Options that name no file and write nothing, those of them this command
// line has; the flags among them take a boolean.
struct RequestOption {
  const char* name;
  bool flag;
};

// True when the command line has the option: the page offers only those.
bool commandLineHas(const RequestOption& option) {
  try {
    parseCommandLine({"plan", std::string("--") + option.name + (option.flag ? "" : "=0"), "--", "POINT (0 0)"});
  } catch (const UsageError& error) {
    return std::string(error.what()).rfind("unknown option", 0) != 0;
  }
  return true;
}

const std::vector<RequestOption>& requestOptions() {
  static const std::vector<RequestOption> options = [] {
    const std::vector<RequestOption> candidates = {
        {"altitude", false}, {"ground", false},  {"srs", false},   {"layer", false},
        {"feature", false},  {"features", false}, {"order", false}, {"jobs", false},
        {"takeoff", false},  {"skip-invalid", true}, {"home", false}, {"frame", false},
        {"end", false},      {"allow-below-home", true}, {"camera", false},
    };
    std::vector<RequestOption> known;
    for (const RequestOption& option : candidates)
      if (commandLineHas(option)) known.push_back(option);
    return known;
  }();
  return options;
}

const RequestOption* findRequestOption(const std::string& name) {
  for (const RequestOption& option : requestOptions())
    if (name == option.name) return &option;
  return nullptr;
}

[[noreturn]] void refuse(const std::string& message) { throw RequestError(400, message); }

// A member's value as the command line would have it written.
std::string valueText(const CPLJSONObject& value, const std::string& field) {
  switch (value.GetType()) {
    case CPLJSONObject::Type::String: {
      // A control character (a NUL, say) would cut the value short where
      // the command line's parser reads it: "20\u0000abc" is not 20.
      const std::string text = value.ToString();
      if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        refuse(field + " holds a control character: give the value as plain text");
      return text;
    }
    case CPLJSONObject::Type::Integer:
    case CPLJSONObject::Type::Long:
      return std::to_string(value.ToLong());
    case CPLJSONObject::Type::Double: {
      char digits[32];
      const auto result = std::to_chars(digits, digits + sizeof digits, value.ToDouble());
      return std::string(digits, result.ptr);
    }
    default:
      refuse(field + " must be a string or a number");
  }
}

bool startsWithWord(const std::string& text, const char* word) {
  const std::size_t length = std::char_traits<char>::length(word);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}

// A coordinate system a request gives must be a definition: an authority's
// code, WKT, PROJJSON or a PROJ string. GDAL would also read a file or fetch
// a URL named there, and no request may make the server do that.
void checkSrs(const std::string& srs) {
  const bool code = [&srs] {
    const std::size_t colon = srs.find(':');
    if (colon == 0 || colon == std::string::npos || colon + 1 == srs.size()) return false;
    return std::all_of(srs.begin(), srs.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](unsigned char c) { return std::isalnum(c) || c == '_'; }) &&
           std::all_of(srs.begin() + static_cast<std::ptrdiff_t>(colon) + 1, srs.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_'; });
  }();
  const std::size_t bracket = srs.find('[');
  const bool wkt = bracket != std::string::npos && bracket > 0 &&
                   std::all_of(srs.begin(), srs.begin() + static_cast<std::ptrdiff_t>(bracket),
                               [](unsigned char c) { return std::isupper(c) || c == '_'; });
  const bool projJson = !srs.empty() && srs.front() == '{';
  const bool projString = srs.rfind("+proj=", 0) == 0 && srs.find("+init=") == std::string::npos;
  const bool urn = startsWithWord(srs, "URN:OGC:DEF:CRS:");
  if ((code || wkt || projJson || projString || urn) && !fileNamedBySrs(srs).empty())
    refuse("options.srs: a request's coordinate system names no file, and '" + fileNamedBySrs(srs) + "' does");
  if (code || wkt || projJson || projString || urn) return;
  refuse("options.srs: a request gives a coordinate system as a code (EPSG:4326), WKT, PROJJSON or a PROJ "
         "string, never as a file or a URL, not '" + srs + "'");
}

// WKT text from a request is planned only as WKT: the planner's reading takes
// a name of an existing file as that file, and a request names none.
void checkWkt(const std::string& wkt) {
  std::error_code error;
  if (!looksLikeWktText(wkt) || wkt.find_first_of("/\\") != std::string::npos ||
      std::filesystem::exists(wkt, error))
    refuse("target.wkt must be WKT text (POLYGON ((...)), LINESTRING (...), ...), not a file name");
}

TargetChoice readTarget(const CPLJSONObject& target) {
  if (!target.IsValid()) return {};
  if (target.GetType() != CPLJSONObject::Type::Object) refuse("target must be an object");
  const std::string kind = target.GetString("kind", "command-line");
  if (kind == "command-line") return {};
  if (kind == "wkt") {
    const CPLJSONObject wkt = target.GetObj("wkt");
    if (wkt.GetType() != CPLJSONObject::Type::String) refuse("target.wkt must be a string of WKT");
    checkWkt(wkt.ToString());
    return {TargetChoice::Kind::Wkt, wkt.ToString()};
  }
  if (kind == "upload") {
    const CPLJSONObject id = target.GetObj("id");
    if (id.GetType() != CPLJSONObject::Type::String) refuse("target.id must be the string an upload answered");
    return {TargetChoice::Kind::Upload, id.ToString()};
  }
  refuse("target.kind is \"command-line\", \"wkt\" or \"upload\", not '" + kind + "'");
}

void readOptions(const CPLJSONObject& options, PlanBody& body) {
  if (!options.IsValid()) return;
  if (options.GetType() != CPLJSONObject::Type::Object) refuse("options must be an object");
  for (const CPLJSONObject& member : options.GetChildren()) {
    const std::string name = member.GetName();
    const std::string field = "options." + name;
    const RequestOption* option = findRequestOption(name);
    if (option == nullptr)
      refuse(field + ": a request may not set --" + name +
             (name == "dem" || name == "out" || name == "plugin" || name == "picture" || name == "profile"
                  ? " (files come only from the command line; the page downloads the outputs)"
                  : ""));
    if (member.GetType() == CPLJSONObject::Type::Null) continue;
    if (option->flag) {
      if (member.GetType() != CPLJSONObject::Type::Boolean) refuse(field + " must be true or false");
      if (!member.ToBool()) continue;
      body.arguments.push_back("--" + name);
    } else {
      const std::string value = valueText(member, field);
      if (name == "srs" && !value.empty()) checkSrs(value);
      if (value.empty()) continue;  // a field left empty: the command line's value
      body.arguments.push_back("--" + name + "=" + value);
    }
    body.fields.push_back(field);
  }
}

bool isParameterName(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

void readParameters(const CPLJSONObject& parameters, PlanBody& body) {
  if (!parameters.IsValid()) return;
  if (parameters.GetType() != CPLJSONObject::Type::Object) refuse("parameters must be an object");
  for (const CPLJSONObject& member : parameters.GetChildren()) {
    const std::string name = member.GetName();
    const std::string field = "parameters." + name;
    if (!isParameterName(name)) refuse("parameters: '" + name + "' is not a parameter name");
    if (member.GetType() == CPLJSONObject::Type::Null) continue;
    const std::string value = valueText(member, field);
    if (value.empty()) continue;
    body.arguments.push_back("--param=" + name + "=" + value);
    body.fields.push_back(field);
  }
}

}  // namespace

const std::vector<std::string>& requestOptionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const RequestOption& option : requestOptions()) all.push_back(option.name);
    return all;
  }();
  return names;
}

PlanBody readPlanBody(const std::string& text) {
  // JSON's reader hands strings on as C strings: an escaped control
  // character (\u0000, say) would cut a value short unseen ("20\u0000abc"
  // read as 20), so none is taken.
  for (std::size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u", at + 2)) {
    const std::string code = text.substr(at + 2, 4);
    if (code.size() == 4 && code.compare(0, 2, "00") == 0 &&
        (code[2] == '0' || code[2] == '1' || (code[2] == '7' && (code[3] == 'f' || code[3] == 'F'))))
      refuse("the request holds a control character (\\u" + code + "): give every value as plain text");
  }
  CPLJSONDocument document;
  if (text.empty() || !document.LoadMemory(text)) refuse("the request body is not JSON");
  const CPLJSONObject root = document.GetRoot();
  if (root.GetType() != CPLJSONObject::Type::Object) refuse("the request body must be a JSON object");
  for (const CPLJSONObject& member : root.GetChildren()) {
    const std::string name = member.GetName();
    if (name != "target" && name != "options" && name != "parameters" && name != "dem" && name != "format" &&
        name != "zones" && name != "demUpload")
      refuse("the request has an unknown member '" + name + "'");
  }
  PlanBody body;
  body.target = readTarget(root.GetObj("target"));
  readOptions(root.GetObj("options"), body);
  readParameters(root.GetObj("parameters"), body);
  const CPLJSONObject dem = root.GetObj("dem");
  if (dem.IsValid()) {
    if (dem.GetType() != CPLJSONObject::Type::Boolean) refuse("dem must be true or false");
    body.useDem = dem.ToBool();
  }
  // Uploads named by their ids: zones to avoid, and a DEM to fly over.
  for (const auto& [member, into] : {std::pair<const char*, std::string*>{"zones", &body.zonesUpload},
                                     std::pair<const char*, std::string*>{"demUpload", &body.demUpload}}) {
    const CPLJSONObject upload = root.GetObj(member);
    if (!upload.IsValid() || upload.GetType() == CPLJSONObject::Type::Null) continue;
    if (upload.GetType() != CPLJSONObject::Type::String) refuse(std::string(member) + " must be an upload's id");
    *into = upload.ToString();
  }
  const CPLJSONObject format = root.GetObj("format");
  if (format.IsValid()) {
    if (format.GetType() != CPLJSONObject::Type::String) refuse("format must be a file extension");
    body.format = format.ToString();
    const bool plain = !body.format.empty() && body.format.size() <= 12 &&
                       std::all_of(body.format.begin(), body.format.end(), [](unsigned char c) {
                         return std::islower(c) || std::isdigit(c);
                       });
    if (!plain) refuse("format must be a file extension such as plan, waypoints, geojson, gpkg or kml");
  }
  return body;
}

std::map<std::string, std::string> fieldErrors(const PlanBody& body) {
  std::map<std::string, std::string> errors;
  for (std::size_t i = 0; i < body.arguments.size(); ++i) {
    // Each value alone, so that a message belongs to its field; the series'
    // options alone would be refused for want of --features.
    const std::string& argument = body.arguments[i];
    std::vector<std::string> arguments = {"plan", argument};
    for (const char* seriesOnly : {"--order", "--jobs", "--skip-invalid"})
      if (argument.rfind(seriesOnly, 0) == 0) arguments.push_back("--features=all");
    arguments.insert(arguments.end(), {"--", "POINT (0 0)"});
    try {
      parseCommandLine(arguments);
    } catch (const UsageError& error) {
      errors.emplace(body.fields[i], error.what());
    }
  }
  return errors;
}

}  // namespace vorel::app::serve
