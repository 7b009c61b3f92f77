#pragma once

#include <string>

#include "pipeline/pipeline.h"

namespace vorel::app::serve {

// What the page shows of a plan, as JSON:
//   {"ok": true, "geographic": true|false,
//    "route": [[x, y, altitude, action, target, ground], ...],
//    "targets": GeoJSON geometry,
//    "summary": {"line": "...", "routeLength": m, "sensingLength": m, "photos": n|null,
//                "triggerDistance": m|null, "gsd": cm|null, "speed": m/s, "flightTime": s,
//                "lowestClearance": m|null, "highestClearance": m|null},
//    "series": "...", "warnings": ["...", ...], "profile": "<svg ...>"|null,
//    "height": m|null (the "height" given), "spacing": {"lineSpacing": "given"|"camera"|"placeholder"},
//    "home": [x, y]|null, "takeoff": m|null,
//    "flights": [{"time": s, "distance": m, "photos": n|null, "timeShare": 0..1|null,
//                 "distanceShare": 0..1|null}, ...],
//    "coverage": {"triggers": [[lon, lat], ...], "footprints": [[[x, y] x4], ...], "cell": m,
//                 "cells": [[x, y, photos], ...], "seen": 0..1|null, "enough": 0..1|null, "needed": n,
//                 "leastOverlap": n|null, "note": "..."}|null}
// A route point's seventh member is the flight flying it (from 1; 0 when
// the route is not split).
// Positions are WGS 84 longitude, latitude when the target has a coordinate
// system (`geographic`), else the target's own metres. The route's x, y
// come from the ground (the planning frame) through the result's frame, as
// the mission writers place them; its altitude is the planned one, and
// `ground` the DEM under the point (null without one).
// `options` are the plan's own: the camera, height and home they give.
std::string planReply(const PlanResult& result, const std::string& profileSvg, const PlanOptions& options);

// A failed plan: {"ok": false, "status": 1|2, "error": "...", "warnings": [...],
// "fields": {"options.altitude": "...", ...}}.
std::string failureReply(int status, const std::string& error, const std::vector<std::string>& warnings,
                         const std::map<std::string, std::string>& fields = {});

}  // namespace vorel::app::serve
