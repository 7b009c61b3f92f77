// Names each item of a mission file by MAVLink's own definitions (the
// mavlink-mappings package, generated from MAVLink's XML): one line per
// item, "COMMAND FRAME", after a line "plan AUTOPILOT VEHICLE" for a .plan.
// A number MAVLink does not define is printed as "unknown:N". A speed change
// adds the name of its speed type (param 1).
//
// usage: node names.js FILE.plan|FILE.waypoints
'use strict';
const fs = require('fs');
const common = require('mavlink-mappings/dist/lib/common');
const minimal = require('mavlink-mappings/dist/lib/minimal');
const ardupilotmega = require('mavlink-mappings/dist/lib/ardupilotmega');  // SPEED_TYPE

function name(enumeration, value) {
  const found = Object.keys(enumeration).find((key) => enumeration[key] === value && isNaN(Number(key)));
  return found === undefined ? 'unknown:' + value : found;
}

function itemLine(command, frame, param1) {
  let line = name(common.MavCmd, command) + ' ' + name(common.MavFrame, frame);
  if (command === common.MavCmd.DO_CHANGE_SPEED) line += ' ' + name(ardupilotmega.SpeedType, param1);
  return line;
}

const path = process.argv[2];
const text = fs.readFileSync(path, 'utf8');
const lines = [];
if (path.endsWith('.plan')) {
  const mission = JSON.parse(text).mission;
  lines.push('plan ' + name(minimal.MavAutopilot, mission.firmwareType) + ' ' + name(minimal.MavType, mission.vehicleType));
  // A survey item is flown as the items it holds.
  const flown = mission.items.flatMap((item) => (item.type === 'ComplexItem' ? item.TransectStyleComplexItem.Items : [item]));
  for (const item of flown) lines.push(itemLine(item.command, item.frame, item.params[0]));
} else {
  const rows = text.split('\n').slice(2).filter((row) => row.length > 0);  // the header, then home
  for (const row of rows) {
    const fields = row.split('\t');
    lines.push(itemLine(Number(fields[3]), Number(fields[2]), Number(fields[4])));
  }
}
console.log(lines.join('\n'));
