// The plan view: every plan is asked of the server (vorel-host serve), which
// plans through the same pipeline as the command line; the page only
// gathers the request and draws the answer.
(function () {
  'use strict';

  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);
  const STORE = 'vorel-plan-view';
  // This page's plans: the server cuts an older one short when a newer comes.
  const planSession = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');
  const FOOT = 0.3048;

  // The pictures' colours (vorel-host plan --picture), so that the map and
  // the pictures read alike.
  const COLOURS = {
    cameraOn: '#d9470f', transit: '#4d73ad', areaFill: 'rgba(209, 232, 199, 0.35)', areaEdge: '#3d7a29',
    zone: '#cc1f29', start: '#1a9933', end: '#bf1a1a', home: '#262673',
    flights: ['#d9470f', '#782ea1', '#0d8c8c', '#cc9e00', '#338c1a', '#d9408c', '#664d26', '#1a4dcc'],
  };
  // Photos over a spot: none, one, two, then enough for a model.
  const OVERLAP = [[0, '#cc1f29', 'not seen'], [1, '#f28c28', '1 photo'], [2, '#f2d024', '2'],
    [3, '#a6d96a', '3–4'], [5, '#1a9641', '5 or more']];

  // Parameters and options, grouped as a pilot thinks of them. Units and
  // ranges come from the host's parameter table (the session's answer).
  const GROUPS = [
    { title: 'Camera', id: 'camera', note: 'the line spacing and trigger distance follow from these and the height', fields: [
      ['option', 'camera', '', 'a survey camera from the command line\'s table (vorel-host cameras); a figure given below wins', 'cameras'],
      ['param', 'sensorWidth', 'mm'], ['param', 'sensorHeight', 'mm'], ['param', 'focalLength', 'mm'],
      ['param', 'imageWidth', 'px'], ['param', 'imageHeight', 'px'], ['param', 'imageOrientation', ''],
      ['param', 'sideOverlap', '%'], ['param', 'frontOverlap', '%']] },
    { title: 'Lines', note: 'without a camera', fields: [
      ['param', 'lineSpacing', 'm'], ['param', 'pointSpacing', 'm'], ['param', 'triggerDistance', 'm']] },
    { title: 'Height and speed', fields: [
      ['param', 'height', 'm'], ['param', 'speed', 'm/s'], ['param', 'hoverCapture', 's'],
      ['option', 'ground', 'm', 'the ground under a 2-D target, metres above mean sea level (a drawn one: 0 unless given; over a DEM none is needed)']] },
    { title: 'Battery', note: 'a route longer than one battery is split into flights', fields: [
      ['param', 'maxFlightTime', 'min'], ['param', 'maxFlightDistance', 'm'], ['param', 'flightReserve', '%'],
      ['param', 'climbRate', 'm/s'], ['param', 'descentRate', 'm/s']] },
    { title: 'Pattern', fields: [
      ['param', 'lineAngle', '°'], ['param', 'turnaround', 'm'], ['param', 'entry', ''], ['param', 'maxPoints', '']] },
    { title: 'Corridor', fields: [['param', 'corridorWidth', 'm']] },
    { title: 'Terrain', fields: [
      ['dem'], ['param', 'terrainTolerance', 'm'], ['param', 'terrainStep', 'm'], ['param', 'minHeight', 'm'],
      ['param', 'maxHeight', 'm']] },
    { title: 'Mission', fields: [
      ['option', 'home', '', 'LON,LAT or LON,LAT,ALT in WGS 84 degrees and metres'],
      ['option', 'takeoff', 'm', 'a takeoff to this height above home first'],
      ['option', 'frame', '', 'the frame of the mission\'s altitudes', ['', 'home', 'amsl', 'terrain']],
      ['option', 'end', '', 'what the mission does after its last waypoint', ['', 'rtl', 'land', 'none']],
      ['flag', 'allow-below-home', '', 'write a mission whose waypoints fly below home']] },
    { title: 'Target file', fields: [
      ['option', 'srs', '', 'the target\'s coordinate system when its file has none (EPSG:32632, …)'],
      ['option', 'layer', '', 'the file\'s layer (default: the first)'],
      ['option', 'feature', '', 'the feature, counted from 0']] },
    { title: 'Series', note: 'several features of the file as one route', fields: [
      ['option', 'features', '', '"all", or indices and ranges such as 0,3-7'],
      ['option', 'order', '', 'file or nearest', ['', 'file', 'nearest']],
      ['flag', 'skip-invalid', '', 'leave out the targets that cannot be planned']] },
  ];
  // The driver's own bookkeeping, never a pilot's choice.
  const INTERNAL = new Set(['isLastOne', 'needTarget', 'rotorWingPreEnter']);
  // Fields entered in metres or feet, as the units say; the rest as labelled.
  const LENGTH_UNITS = new Set(['m']);

  let session = null;
  let target = null;          // {kind: 'command-line'} | {kind: 'upload', id, name} | {kind: 'wkt', wkt, name}
  let drawnFeature = null;    // the drawn or edited target on the map
  let sequence = 0;           // the latest plan asked for; older answers are dropped
  let inFlight = null;        // its AbortController
  let timer = null;
  let geographic = true;
  let profileUrl = null;
  let units = 'm';
  let lastReply = null;
  let zonesUpload = null;     // {id, name}
  let demUpload = null;       // {id, name, extent}
  let restoring = false;      // applying a stored state: no history, no save

  // The map: offline by default (a base map, the DEM's hillshade, else a metric grid).
  const mercator = ol.proj.get('EPSG:3857');
  const local = new ol.proj.Projection({ code: 'LOCAL-METRES', units: 'm', extent: [-1e8, -1e8, 1e8, 1e8] });
  const sources = {};
  for (const name of ['target', 'route', 'draw', 'grid', 'footprints', 'coverage', 'triggers', 'marks', 'zones', 'place'])
    sources[name] = new ol.source.Vector();
  const hillshadeLayer = new ol.layer.Image({ visible: false });
  const tileLayer = new ol.layer.Tile({ visible: false });
  const basemapLayer = new ol.layer.Tile({ visible: false });
  const gridLayer = new ol.layer.Vector({ source: sources.grid, style: gridStyle });
  const coverageLayer = new ol.layer.Vector({ source: sources.coverage, style: coverageStyle, opacity: 0.45 });
  const footprintLayer = new ol.layer.Vector({ source: sources.footprints, style: new ol.style.Style({
    stroke: new ol.style.Stroke({ color: 'rgba(217, 71, 15, 0.35)', width: 0.8 }) }) });
  const targetLayer = new ol.layer.Vector({ source: sources.target, style: new ol.style.Style({
    stroke: new ol.style.Stroke({ color: COLOURS.areaEdge, width: 2 }),
    fill: new ol.style.Fill({ color: COLOURS.areaFill }) }) });
  const zonesLayer = new ol.layer.Vector({ source: sources.zones, style: new ol.style.Style({
    stroke: new ol.style.Stroke({ color: COLOURS.zone, width: 2 }),
    fill: new ol.style.Fill({ color: 'rgba(204, 31, 41, 0.3)' }) }) });
  const routeLayer = new ol.layer.Vector({ source: sources.route, style: routeStyle });
  const triggerLayer = new ol.layer.Vector({ source: sources.triggers, visible: false, style: new ol.style.Style({
    image: new ol.style.Circle({ radius: 2.5, fill: new ol.style.Fill({ color: '#1d2733' }) }) }) });
  const marksLayer = new ol.layer.Vector({ source: sources.marks, style: markStyle });
  const placeLayer = new ol.layer.Vector({ source: sources.place, style: new ol.style.Style({
    image: new ol.style.RegularShape({ points: 4, radius: 9, radius2: 0, angle: Math.PI / 4,
      stroke: new ol.style.Stroke({ color: '#1d2733', width: 2 }) }) }) });
  const drawLayer = new ol.layer.Vector({ source: sources.draw, style: new ol.style.Style({
    stroke: new ol.style.Stroke({ color: '#8a3ffc', width: 2, lineDash: [6, 4] }),
    fill: new ol.style.Fill({ color: 'rgba(138, 63, 252, 0.08)' }),
    image: new ol.style.Circle({ radius: 4, fill: new ol.style.Fill({ color: '#8a3ffc' }) }) }) });
  const map = new ol.Map({
    target: 'map',
    layers: [tileLayer, basemapLayer, hillshadeLayer, gridLayer, coverageLayer, targetLayer, zonesLayer, footprintLayer,
      routeLayer, triggerLayer, marksLayer, placeLayer, drawLayer],
    view: new ol.View({ center: [0, 0], zoom: 2 }),
    controls: ol.control.defaults.defaults({ attribution: true, attributionOptions: { collapsible: false } }).extend([
      new ol.control.ScaleLine({ units: 'metric', bar: true, steps: 4, text: true, minWidth: 120 })]),
  });
  const scaleLine = map.getControls().getArray().find((c) => c instanceof ol.control.ScaleLine);
  watchView();
  map.on('moveend', () => {
    drawGrid();
    updateDrawButtons();
    save();
  });
  map.on('pointermove', (event) => showCursor(event.coordinate));
  map.getViewport().addEventListener('mouseleave', () => { $('cursor').textContent = ''; });

  function watchView() {
    map.getView().on('change:rotation', () => {
      $('north').style.transform = 'rotate(' + map.getView().getRotation() + 'rad)';
    });
  }

  function gridStyle(feature) {
    return new ol.style.Style({ stroke: new ol.style.Stroke({
      color: feature.get('major') ? 'rgba(60, 70, 80, 0.45)' : 'rgba(60, 70, 80, 0.18)', width: 1 }) });
  }

  // Lines every round number of metres on the ground, about 8 across the view.
  function drawGrid() {
    sources.grid.clear();
    if (!gridLayer.getVisible()) return;
    const view = map.getView();
    const extent = view.calculateExtent(map.getSize());
    const center = view.getCenter();
    // A map metre is cos(latitude) metres on the ground in web Mercator.
    const stretch = geographic ? 1 / Math.cos(ol.proj.toLonLat(center)[1] * Math.PI / 180) : 1;
    const widthOnGround = (extent[2] - extent[0]) / stretch;
    const rough = widthOnGround / 8;
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    const step = [1, 2, 5, 10].map((f) => f * power).find((s) => s >= rough) * stretch;
    const features = [];
    const x0 = Math.floor(extent[0] / step) * step;
    for (let x = x0, i = Math.round(x0 / step); x <= extent[2]; x += step, ++i)
      features.push(new ol.Feature({ geometry: new ol.geom.LineString([[x, extent[1]], [x, extent[3]]]), major: i % 5 === 0 }));
    const y0 = Math.floor(extent[1] / step) * step;
    for (let y = y0, i = Math.round(y0 / step); y <= extent[3]; y += step, ++i)
      features.push(new ol.Feature({ geometry: new ol.geom.LineString([[extent[0], y], [extent[2], y]]), major: i % 5 === 0 }));
    sources.grid.addFeatures(features);
  }

  const legStyles = new Map();
  function legStyle(colour, sensing) {
    const key = colour + sensing;
    if (!legStyles.has(key)) {
      legStyles.set(key, sensing
        ? new ol.style.Style({ stroke: new ol.style.Stroke({ color: colour, width: 3 }) })
        : [new ol.style.Style({ stroke: new ol.style.Stroke({ color: 'rgba(255,255,255,0.9)', width: 3.5 }) }),
          new ol.style.Style({ stroke: new ol.style.Stroke({ color: colour, width: 1.6, lineDash: [6, 5] }) })]);
    }
    return legStyles.get(key);
  }

  function badge(text, colour, offsetY) {
    return new ol.style.Style({ image: new ol.style.Circle({ radius: 10, fill: new ol.style.Fill({ color: colour }),
      stroke: new ol.style.Stroke({ color: '#fff', width: 2 }) }),
      text: new ol.style.Text({ text: text, fill: new ol.style.Fill({ color: '#fff' }), font: 'bold 11px sans-serif',
        offsetY: offsetY || 0 }) });
  }

  function routeStyle(feature) {
    const kind = feature.get('kind');
    if (kind === 'leg') {
      const flight = feature.get('flight');
      const colour = flight ? COLOURS.flights[(flight - 1) % COLOURS.flights.length]
        : (feature.get('sensing') ? COLOURS.cameraOn : COLOURS.transit);
      return legStyle(colour, feature.get('sensing'));
    }
    if (kind === 'number') return badge(String(feature.get('number')), '#3b5b92');
    if (kind === 'flight') return badge(String(feature.get('flight')), COLOURS.flights[(feature.get('flight') - 1) % COLOURS.flights.length]);
    return null;
  }

  function markStyle(feature) {
    const kind = feature.get('kind');
    const label = (text, offsetY) => new ol.style.Text({ text, offsetY, font: 'bold 12px sans-serif',
      stroke: new ol.style.Stroke({ color: '#fff', width: 3 }) });
    if (kind === 'home')
      return new ol.style.Style({ image: new ol.style.RegularShape({ points: 4, radius: 10, angle: Math.PI / 4,
        fill: new ol.style.Fill({ color: COLOURS.home }), stroke: new ol.style.Stroke({ color: '#fff', width: 2 }) }),
        text: new ol.style.Text({ text: 'H', fill: new ol.style.Fill({ color: '#fff' }), font: 'bold 11px sans-serif' }) });
    if (kind === 'takeoff') return new ol.style.Style({ text: label(feature.get('label'), 20) });
    if (kind === 'start')
      return new ol.style.Style({ image: new ol.style.Circle({ radius: 7, fill: new ol.style.Fill({ color: COLOURS.start }),
        stroke: new ol.style.Stroke({ color: '#fff', width: 2 }) }), text: label('start', -16) });
    if (kind === 'end')
      return new ol.style.Style({ image: new ol.style.RegularShape({ points: 4, radius: 8, angle: Math.PI / 4,
        fill: new ol.style.Fill({ color: COLOURS.end }), stroke: new ol.style.Stroke({ color: '#fff', width: 2 }) }),
        text: label('end', 16) });
    return null;
  }

  const overlapStyles = OVERLAP.map(([, colour]) => new ol.style.Style({ fill: new ol.style.Fill({ color: colour }) }));
  function coverageStyle(feature) {
    const photos = feature.get('photos');
    let i = 0;
    while (i + 1 < OVERLAP.length && photos >= OVERLAP[i + 1][0]) ++i;
    return overlapStyles[i];
  }

  // Units.

  function length(metresValue, digits) {
    if (metresValue === null || metresValue === undefined || !isFinite(metresValue)) return '–';
    const d = digits === undefined ? 1 : digits;
    if (units === 'ft') return (metresValue / FOOT).toFixed(d) + ' ft';
    return metresValue.toFixed(d) + ' m';
  }

  function distance(metresValue) {
    if (metresValue === null || metresValue === undefined) return '–';
    if (units === 'ft') return metresValue >= 1609.344 ? (metresValue / 1609.344).toFixed(2) + ' mi' : (metresValue / FOOT).toFixed(0) + ' ft';
    return metresValue >= 1000 ? (metresValue / 1000).toFixed(2) + ' km' : metresValue.toFixed(1) + ' m';
  }

  // 35 h 16 min 43 s; 4 min 01 s; 12 s.
  function duration(seconds) {
    const s = Math.round(seconds);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const rest = String(s % 60).padStart(2, '0');
    if (h > 0) return h + ' h ' + String(m).padStart(2, '0') + ' min ' + rest + ' s';
    if (m > 0) return m + ' min ' + rest + ' s';
    return (s % 60) + ' s';
  }

  function lengthField(input) {
    return LENGTH_UNITS.has(input.dataset.unit || '');
  }

  function setUnits(next, convert) {
    if (next === units) return;
    for (const input of document.querySelectorAll('#parameters input[data-field]')) {
      if (!lengthField(input)) continue;
      input.closest('.field').querySelector('.unit').textContent = next;
      const value = input.value.trim();
      if (convert && value !== '' && isFinite(Number(value))) {
        const metresValue = units === 'ft' ? Number(value) * FOOT : Number(value);
        input.value = String(Number((next === 'ft' ? metresValue / FOOT : metresValue).toFixed(3)));
      }
    }
    units = next;
    $('units').value = next;
    scaleLine.setUnits(next === 'ft' ? 'us' : 'metric');
    drawLegend();
    if (lastReply && lastReply.ok) showPlan(lastReply, false);
  }

  // Requests.

  async function call(path, options) {
    const headers = Object.assign({ 'X-Vorel-Token': token }, options && options.headers);
    return fetch(path, Object.assign({}, options, { headers, credentials: 'same-origin' }));
  }

  async function readJson(response) {
    const text = await response.text();
    try {
      return JSON.parse(text);
    } catch (e) {
      return { ok: false, error: 'the server answered ' + response.status + ': ' + text.slice(0, 200) };
    }
  }

  function fieldValue(input) {
    return input.type === 'checkbox' ? input.checked : input.value.trim();
  }

  // A field's value as the server reads it: lengths in metres.
  function valueSent(input) {
    const value = fieldValue(input);
    if (units === 'ft' && lengthField(input) && value !== '' && isFinite(Number(value)))
      return String(Number((Number(value) * FOOT).toFixed(6)));
    return value;
  }

  // The request: the target and every field that has a value.
  function planBody() {
    const body = { target: target, options: {}, parameters: {}, dem: true };
    for (const input of document.querySelectorAll('#parameters [data-field]')) {
      const [kind, name] = input.dataset.field.split('.');
      const value = valueSent(input);
      if (kind === 'parameters' && value !== '') body.parameters[name] = value;
      if (kind === 'options' && input.type === 'checkbox' && value) body.options[name] = true;
      if (kind === 'options' && input.type !== 'checkbox' && value !== '') body.options[name] = value;
      if (kind === 'dem') body.dem = value;
    }
    if (zonesUpload) body.zones = zonesUpload.id;
    if (demUpload) body.demUpload = demUpload.id;
    // A drawn target is WGS 84 and 2-D: its ground is 0 unless given.
    if (target && target.kind === 'wkt') {
      body.target = { kind: 'wkt', wkt: target.wkt };
      body.options.srs = 'EPSG:4326';
      if (!body.options.ground && !session.dem && !demUpload) body.options.ground = '0';
    }
    if (target && target.kind === 'upload') body.target = { kind: 'upload', id: target.id };
    return body;
  }

  function schedulePlan() {
    clearTimeout(timer);
    timer = setTimeout(plan, 250);
  }

  async function plan() {
    if (!target) return;
    const mine = ++sequence;
    if (inFlight) inFlight.abort();
    inFlight = new AbortController();
    setState('planning', true);
    let reply;
    try {
      const response = await call('/api/plan', { method: 'POST', body: JSON.stringify(planBody()),
        headers: { 'Content-Type': 'application/json', 'X-Vorel-Session': planSession }, signal: inFlight.signal });
      reply = await readJson(response);
    } catch (error) {
      if (error.name === 'AbortError') return;
      reply = { ok: false, error: 'the server cannot be reached: ' + error.message };
    }
    if (mine !== sequence) return;
    inFlight = null;
    show(reply);
  }

  // Answers.

  function setState(text, busy) {
    $('state').textContent = text;
    $('state').classList.toggle('busy', !!busy);
  }

  function showMessages(reply) {
    const box = $('messages');
    box.replaceChildren();
    if (!reply) return;
    if (!reply.ok && reply.error) {
      const p = document.createElement('p');
      p.className = 'error';
      p.textContent = reply.error;
      box.append(p);
    }
    for (const warning of reply.warnings || []) {
      const p = document.createElement('p');
      p.className = 'warning';
      p.textContent = 'warning: ' + warning;
      box.append(p);
    }
  }

  function markFields(fields) {
    for (const input of document.querySelectorAll('#parameters [data-field]')) {
      const message = fields && fields[input.dataset.field];
      input.classList.toggle('bad', !!message);
      input.setAttribute('aria-invalid', message ? 'true' : 'false');
      const error = input.closest('.field').querySelector('.error');
      error.textContent = message || '';
      error.hidden = !message;
    }
  }

  // The fields a plan still needs, marked as such (not as wrong).
  function markNeeded(reply) {
    const height = $('field-height');
    const needHeight = !!(reply && reply.ok && reply.height === null);
    if (height) {
      height.classList.toggle('needed', needHeight);
      const note = height.closest('.field').querySelector('.needed-note');
      note.hidden = !needHeight;
      note.textContent = needHeight ? 'needed: until a height is given the route lies on the ground' : '';
    }
    const placeholder = !!(reply && reply.ok && reply.spacing && reply.spacing.lineSpacing === 'placeholder');
    const camera = $('group-camera');
    if (camera) camera.classList.toggle('offered', placeholder);
    const spacing = $('field-lineSpacing');
    if (spacing) spacing.placeholder = placeholder ? 'placeholder' : 'default';
  }

  function useProjection(isGeographic) {
    if (isGeographic === geographic && map.getView().getProjection() === (geographic ? mercator : local)) return;
    geographic = isGeographic;
    map.setView(new ol.View({ projection: geographic ? mercator : local, center: [0, 0], zoom: 2 }));
    watchView();
    showBackground();
  }

  function toMap(position) {
    return geographic ? ol.proj.fromLonLat([position[0], position[1]]) : [position[0], position[1]];
  }

  function show(reply) {
    lastReply = reply;
    showMessages(reply);
    markFields(reply.fields || {});
    markNeeded(reply);
    // A refused plan leaves the last route faded under the message, so the
    // map never goes blank and never passes an old route off as the answer.
    for (const layer of [routeLayer, footprintLayer, coverageLayer, marksLayer, triggerLayer])
      layer.setOpacity(reply.ok ? (layer === coverageLayer ? 0.45 : 1) : 0.3);
    if (!reply.ok) {
      setState('not planned');
      document.body.dataset.refusals = String(Number(document.body.dataset.refusals || 0) + 1);
      return;
    }
    const firstPlan = sources.route.getFeatures().length === 0 && sources.target.getFeatures().length === 0;
    useProjection(reply.geographic);
    showPlan(reply, true);
    setState('planned: ' + reply.route.length + ' points');
    if (firstPlan || !map.getView().getCenter() || map.getView().getZoom() < 4) fitToPlan();
    document.body.dataset.plans = String(Number(document.body.dataset.plans || 0) + 1);
  }

  function showPlan(reply, redraw) {
    if (redraw) {
      drawTargets(reply.targets);
      drawZones(reply.zones);
      drawRoute(reply.route);
      drawMarks(reply);
      drawCoverage(reply.coverage);
      showProfile(reply.profile);
    }
    showSummary(reply);
    showFlights(reply);
    showWaypoints(reply);
    drawProfile(reply);
    map.updateSize();
  }

  function geometryFromGeoJson(geometry) {
    if (!geometry) return null;
    return new ol.format.GeoJSON().readGeometry(geometry, {
      dataProjection: geographic ? 'EPSG:4326' : local, featureProjection: geographic ? mercator : local });
  }

  function drawTargets(geometry) {
    sources.target.clear();
    const shape = geometryFromGeoJson(geometry);
    if (shape) sources.target.addFeature(new ol.Feature({ geometry: shape }));
  }

  function drawZones(geometry) {
    sources.zones.clear();
    const shape = geographic ? geometryFromGeoJson(geometry) : null;
    if (shape) sources.zones.addFeature(new ol.Feature({ geometry: shape }));
    document.body.dataset.zones = String(shape ? (shape.getType() === 'GeometryCollection' ? shape.getGeometries().length : 1) : 0);
  }

  // Legs apart by what is flown on them: a leg is sensing when it starts at
  // a sensing point (action 1); a split route's by flight too.
  function drawRoute(route) {
    sources.route.clear();
    if (route.length === 0) return;
    const features = [];
    let run = [toMap(route[0])];
    let sensing = route[0][3] === 1;
    let flight = route[0][6];
    for (let i = 1; i < route.length; ++i) {
      const here = toMap(route[i]);
      if (route[i][6] !== flight) {
        // A new flight starts from home: no leg joins the two.
        if (run.length > 1) features.push(new ol.Feature({ geometry: new ol.geom.LineString(run), kind: 'leg', sensing, flight }));
        run = [here];
        sensing = route[i][3] === 1;
        flight = route[i][6];
        continue;
      }
      run.push(here);
      const nextSensing = route[i][3] === 1;
      if (nextSensing !== sensing || i + 1 === route.length) {
        features.push(new ol.Feature({ geometry: new ol.geom.LineString(run), kind: 'leg', sensing, flight }));
        run = [here];
        sensing = nextSensing;
      }
    }
    // A series: each target's number at its first point.
    const targets = new Set(route.map((p) => p[4]));
    if (targets.size > 1) {
      let number = 0;
      for (let i = 0; i < route.length; ++i) {
        if (i > 0 && route[i][4] === route[i - 1][4]) continue;
        features.push(new ol.Feature({ geometry: new ol.geom.Point(toMap(route[i])), kind: 'number', number: ++number }));
      }
    }
    // Each flight's number at its first camera-on point.
    const numbered = new Set();
    for (let i = 0; i < route.length; ++i) {
      const f = route[i][6];
      if (!f || numbered.has(f) || route[i][3] !== 1) continue;
      numbered.add(f);
      features.push(new ol.Feature({ geometry: new ol.geom.Point(toMap(route[i])), kind: 'flight', flight: f }));
    }
    sources.route.addFeatures(features);
  }

  function drawMarks(reply) {
    sources.marks.clear();
    const route = reply.route;
    if (route.length === 0) return;
    const marks = [new ol.Feature({ geometry: new ol.geom.Point(toMap(route[0])), kind: 'start' }),
      new ol.Feature({ geometry: new ol.geom.Point(toMap(route[route.length - 1])), kind: 'end' })];
    if (reply.home) {
      marks.push(new ol.Feature({ geometry: new ol.geom.Point(toMap(reply.home)), kind: 'home' }));
      if (reply.takeoff !== null && reply.takeoff !== undefined)
        marks.push(new ol.Feature({ geometry: new ol.geom.Point(toMap(reply.home)), kind: 'takeoff',
          label: 'take-off to ' + length(reply.takeoff, 0) }));
    }
    sources.marks.addFeatures(marks);
  }

  function drawCoverage(coverage) {
    for (const name of ['footprints', 'coverage', 'triggers']) sources[name].clear();
    document.body.dataset.footprints = '0';
    if (!coverage) return;
    const footprints = coverage.footprints.map((quad) => new ol.Feature({
      geometry: new ol.geom.Polygon([quad.concat([quad[0]]).map(toMap)]) }));
    sources.footprints.addFeatures(footprints);
    document.body.dataset.footprints = String(footprints.length);
    sources.triggers.addFeatures(coverage.triggers.map((p) => new ol.Feature({ geometry: new ol.geom.Point(toMap(p)) })));
    // Each cell a square on the ground, `cell` metres wide.
    const cells = coverage.cells.map(([x, y, photos]) => {
      const centre = toMap([x, y]);
      const half = coverage.cell / 2 * (geographic ? 1 / Math.cos(y * Math.PI / 180) : 1);
      return new ol.Feature({ photos, geometry: new ol.geom.Polygon([[
        [centre[0] - half, centre[1] - half], [centre[0] + half, centre[1] - half],
        [centre[0] + half, centre[1] + half], [centre[0] - half, centre[1] + half], [centre[0] - half, centre[1] - half]]]) });
    });
    sources.coverage.addFeatures(cells);
  }

  function showSummary(reply) {
    const s = reply.summary;
    const c = reply.coverage;
    const onGround = reply.height === null;
    let aboveGround;
    if (onGround) aboveGround = 'none: no height given, the route lies on the ground';
    else if (s.lowestClearance !== null) aboveGround = length(s.lowestClearance) + ' to ' + length(s.highestClearance) +
      ' along the route';
    else aboveGround = length(reply.height) + ' (the height)';
    const rows = [
      ['route', distance(s.routeLength)], ['sensing', distance(s.sensingLength)],
      ['photos', s.photos === null ? '–' : s.photos + (s.triggerDistance ? ' every ' + length(s.triggerDistance) : '')],
      ['GSD', s.gsd === null ? '–' : s.gsd.toFixed(2) + ' cm/px'],
      ['flight time', duration(s.flightTime) + ' at ' + s.speed + ' m/s'],
      ['height', onGround ? 'not given' : length(reply.height)],
      ['above ground', aboveGround],
      ['line spacing', reply.spacing.lineSpacing === 'placeholder'
        ? 'placeholder (no camera, no lineSpacing): fill in the Camera' : 'from ' + (reply.spacing.lineSpacing === 'camera' ? 'the camera' : 'lineSpacing')],
    ];
    if (c && c.seen !== null && c.seen !== undefined) {
      rows.push(['seen', (c.seen * 100).toFixed(1) + ' % of the target']);
      rows.push(['least overlap', c.leastOverlap + (c.leastOverlap === 1 ? ' photo' : ' photos')]);
      if (c.enough !== null) rows.push(['enough overlap', (c.enough * 100).toFixed(1) + ' % seen by ' + c.needed + ' photos or more']);
    } else if (c && c.note) {
      rows.push(['footprints', c.note]);
    }
    if (reply.flights.length) rows.push(['flights', String(reply.flights.length)]);
    rows.push(['points', String(reply.route.length)]);
    rows.push(['frame', reply.geographic ? 'WGS 84 on the map; altitudes above mean sea level' : 'local metres (no coordinate system)']);
    const list = $('summary');
    list.replaceChildren();
    for (const [name, value] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = name;
      const dd = document.createElement('dd');
      dd.textContent = value;
      dd.dataset.summary = name;
      list.append(dt, dd);
    }
    list.title = s.line;
    list.dataset.line = s.line;
    $('series').textContent = reply.series || '';
  }

  function showFlights(reply) {
    const table = $('flights');
    const body = table.querySelector('tbody');
    body.replaceChildren();
    table.hidden = reply.flights.length === 0;
    reply.flights.forEach((flight, k) => {
      const row = document.createElement('tr');
      const swatch = document.createElement('td');
      const chip = document.createElement('span');
      chip.className = 'chip';
      chip.style.background = COLOURS.flights[k % COLOURS.flights.length];
      swatch.append(chip);
      const share = flight.timeShare !== null ? flight.timeShare : flight.distanceShare;
      row.append(swatch);
      for (const text of [String(k + 1), duration(flight.time), share === null ? '–' : Math.round(share * 100) + ' %',
        distance(flight.distance), flight.photos === null ? '–' : String(flight.photos)]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      body.append(row);
    });
  }

  const MOST_WAYPOINTS = 1000;
  function showWaypoints(reply) {
    const body = $('waypoints').querySelector('tbody');
    body.replaceChildren();
    const route = reply.route;
    const shown = Math.min(route.length, MOST_WAYPOINTS);
    for (let i = 0; i < shown; ++i) {
      const p = route[i];
      const ground = p[5] !== null ? p[2] - p[5] : reply.height;
      const home = reply.homeAltitude !== null ? p[2] - reply.homeAltitude : null;
      const row = document.createElement('tr');
      for (const text of [String(i + 1), p[6] ? String(p[6]) : '', p[3] === 1 ? 'on' : 'off',
        ground === null ? '–' : length(ground), home === null ? '–' : length(home)]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      body.append(row);
    }
    $('waypoints-section').querySelector('summary').textContent = 'Waypoints (' + route.length + ')';
    $('waypoints-note').textContent = route.length > shown ? 'the first ' + shown + ' of ' + route.length + ' points' : '';
  }

  // The profile across the map's width: the ground filled, the band terrain
  // following keeps to, the route camera on and in transit as the pictures
  // draw them; under it the height above the ground, with the least a
  // mission allows.
  const SVG = 'http://www.w3.org/2000/svg';
  function chart(svg, height) {
    svg.replaceChildren();
    const width = Math.max(svg.clientWidth || 0, 300);
    svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    svg.setAttribute('height', String(height));
    const add = (name, attributes, text) => {
      const element = document.createElementNS(SVG, name);
      for (const [k, v] of Object.entries(attributes)) element.setAttribute(k, v);
      if (text !== undefined) element.textContent = text;
      svg.append(element);
      return element;
    };
    return { width, add };
  }

  // A round distance as an axis shows it: 500 m, 1.5 km, 1600 ft, 1.2 mi.
  function tickDistance(d) {
    if (units === 'ft') return d >= 1609.344 ? +(d / 1609.344).toFixed(2) + ' mi' : (d / FOOT).toFixed(0) + ' ft';
    return d >= 1000 ? +(d / 1000).toFixed(2) + ' km' : d.toFixed(0) + ' m';
  }

  function niceTicks(low, high, count) {
    const rough = (high - low) / count;
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    const step = [1, 2, 5, 10].map((f) => f * power).find((v) => v >= rough);
    const ticks = [];
    for (let v = Math.ceil(low / step) * step; v <= high + 1e-9; v += step) ticks.push(v);
    return ticks;
  }

  function drawProfile(reply) {
    const along = reply.along || [];
    const known = along.filter((p) => p[2] !== null);
    const show = !!reply.groundProfile && known.length > 1;
    $('profile').hidden = !show;
    if (!show) return;
    const ground = reply.groundProfile.samples;
    const far = along[along.length - 1][0] || 1;
    const left = 64, right = 16;
    const scaleOf = (width) => (d) => left + (width - left - right) * d / far;
    const toUnits = (m) => units === 'ft' ? m / FOOT : m;
    const unitName = units === 'ft' ? 'ft' : 'm';
    const distanceTicks = (add, x, bottom, height) => {
      for (const d of niceTicks(0, far, 8)) {
        add('line', { x1: x(d), y1: bottom, x2: x(d), y2: bottom + 4, stroke: '#555' });
        add('text', { x: x(d), y: bottom + 16, 'text-anchor': 'middle', 'font-size': 12 }, tickDistance(d));
      }
    };

    // Altitude.
    {
      const height = 230, top = 26, bottom = 200;
      const { width, add } = chart($('profile-chart'), height);
      const x = scaleOf(width);
      const values = ground.map((g) => g[1]).concat(along.map((p) => p[1]))
        .concat(ground.map((g) => g[1] + reply.groundProfile.height + reply.groundProfile.tolerance));
      let low = Math.min(...values), high = Math.max(...values);
      const pad = (high - low) * 0.08 || 5;
      low -= pad;
      high += pad;
      const y = (z) => top + (bottom - top) * (1 - (z - low) / (high - low));
      for (const t of niceTicks(toUnits(low), toUnits(high), 5)) {
        const z = units === 'ft' ? t * FOOT : t;
        add('line', { x1: left, y1: y(z), x2: width - right, y2: y(z), stroke: '#e3e6ea' });
        add('text', { x: left - 6, y: y(z) + 4, 'text-anchor': 'end', 'font-size': 12 }, t.toFixed(0) + ' ' + unitName);
      }
      const band = ground.map((g) => x(g[0]).toFixed(1) + ',' + y(g[1] + reply.groundProfile.height + reply.groundProfile.tolerance).toFixed(1))
        .concat(ground.slice().reverse().map((g) => x(g[0]).toFixed(1) + ',' +
          y(g[1] + reply.groundProfile.height - reply.groundProfile.tolerance).toFixed(1)));
      add('polygon', { points: band.join(' '), fill: 'rgba(120, 180, 100, 0.25)', stroke: 'none', 'data-kind': 'band' });
      const fill = ground.map((g) => x(g[0]).toFixed(1) + ',' + y(g[1]).toFixed(1));
      add('polygon', { points: [x(0).toFixed(1) + ',' + bottom].concat(fill, [x(far).toFixed(1) + ',' + bottom]).join(' '),
        fill: '#dbccb3', stroke: '#8c7354', 'stroke-width': 1.5, 'data-kind': 'ground' });
      for (let i = 0; i + 1 < along.length; ++i) {
        const sensing = along[i][3] === 1;
        add('line', { x1: x(along[i][0]), y1: y(along[i][1]), x2: x(along[i + 1][0]), y2: y(along[i + 1][1]),
          stroke: sensing ? COLOURS.cameraOn : COLOURS.transit, 'stroke-width': sensing ? 2.5 : 1.6,
          'stroke-dasharray': sensing ? '' : '6 5', 'data-kind': sensing ? 'camera-on' : 'transit' });
      }
      distanceTicks(add, x, bottom, height);
      add('text', { x: left, y: 16, 'font-size': 13, 'font-weight': 600 },
        'altitude along the route (above mean sea level): ground, ground + ' + length(reply.groundProfile.height, 0) +
        ' ± ' + length(reply.groundProfile.tolerance, 0) + ', the route');
    }

    // Height above the ground.
    {
      const height = 130, top = 24, bottom = 104;
      const { width, add } = chart($('clearance'), height);
      const x = scaleOf(width);
      // Along the legs, where the ground is sampled between the points.
      const heights = (reply.clearanceAlong && reply.clearanceAlong.length > 1) ? reply.clearanceAlong
        : known.map((p) => [p[0], p[1] - p[2]]);
      const high = Math.max(...heights.map((h) => h[1]), reply.minHeight) * 1.15;
      const y = (h) => top + (bottom - top) * (1 - Math.max(h, 0) / high);
      for (const t of niceTicks(0, toUnits(high), 3)) {
        const h = units === 'ft' ? t * FOOT : t;
        add('line', { x1: left, y1: y(h), x2: width - right, y2: y(h), stroke: '#e3e6ea' });
        add('text', { x: left - 6, y: y(h) + 4, 'text-anchor': 'end', 'font-size': 12 }, t.toFixed(0) + ' ' + unitName);
      }
      add('line', { x1: left, y1: y(reply.minHeight), x2: width - right, y2: y(reply.minHeight), stroke: COLOURS.zone,
        'stroke-dasharray': '4 3', 'data-kind': 'min-height' });
      add('polyline', { points: heights.map((h) => x(h[0]).toFixed(1) + ',' + y(h[1]).toFixed(1)).join(' '),
        fill: 'none', stroke: COLOURS.cameraOn, 'stroke-width': 2, 'data-kind': 'clearance' });
      distanceTicks(add, x, bottom, height);
      add('text', { x: left, y: 14, 'font-size': 13, 'font-weight': 600 },
        'height above the ground along the route; dashed red: minHeight, the least a mission flies (' +
        length(reply.minHeight, 0) + ')');
    }
  }

  // The command line's own profile drawing, a click away.
  function showProfile(svg) {
    if (profileUrl) URL.revokeObjectURL(profileUrl);
    profileUrl = null;
    $('profile-link').hidden = !svg;
    if (svg) {
      profileUrl = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
      $('profile-link').href = profileUrl;
    }
  }

  function fitToPlan() {
    const extent = ol.extent.createEmpty();
    for (const source of [sources.target, sources.route])
      if (source.getFeatures().length) ol.extent.extend(extent, source.getExtent());
    // The local view's zoom levels start from its 2 x 10^8 m extent, so a
    // field needs deeper ones there than in web Mercator.
    if (!ol.extent.isEmpty(extent))
      map.getView().fit(extent, { padding: [40, 40, 40, 40], maxZoom: geographic ? 19 : 26 });
  }

  // Background and legend.

  function showBackground() {
    const shade = session && (session.hillshade || demUpload);
    const base = !!(session && session.basemap) && $('show-basemap').checked;
    hillshadeLayer.setVisible(!!shade && geographic);
    hillshadeLayer.setOpacity(base ? 0.35 : 1);
    tileLayer.setVisible(!!(session && session.tiles) && geographic && $('show-basemap').checked);
    basemapLayer.setVisible(base && geographic);
    document.body.dataset.basemapShown = String(base && geographic);
    gridLayer.setVisible(!((shade || base) && geographic));
    drawGrid();
  }

  function swatch(kind, colour) {
    const s = document.createElement('span');
    s.className = 'swatch ' + kind;
    if (kind === 'dashed') s.style.borderTopColor = colour;
    else if (kind === 'line') s.style.background = colour;
    else s.style.background = colour;
    s.dataset.colour = colour;
    return s;
  }

  function drawLegend() {
    const legend = $('legend');
    legend.replaceChildren();
    const entries = [
      ['area', COLOURS.areaEdge, 'target'], ['area', COLOURS.zone, 'zone to avoid'],
      ['line', COLOURS.cameraOn, 'camera on (a split route: coloured by flight)'], ['dashed', COLOURS.transit, 'transit, camera off'],
      ['dot', COLOURS.start, 'start'], ['dot', COLOURS.end, 'end'], ['dot', COLOURS.home, 'home (H)'],
      ['area', 'rgba(217, 71, 15, 0.35)', 'photo footprint']];
    for (const [kind, colour, text] of entries) {
      const row = document.createElement('div');
      row.className = 'legend-row';
      row.dataset.legend = text;
      row.append(swatch(kind, colour), document.createTextNode(text));
      legend.append(row);
    }
    const overlap = document.createElement('div');
    overlap.className = 'legend-row overlap';
    overlap.append('photos per spot: ');
    for (const [, colour, text] of OVERLAP) {
      overlap.append(swatch('area', colour), document.createTextNode(text + ' '));
    }
    legend.append(overlap);
  }

  // The cursor's position, as a pilot types it into the place box.
  function showCursor(coordinate) {
    if (!coordinate) return;
    if (!geographic) {
      $('cursor').textContent = 'x ' + coordinate[0].toFixed(1) + ' m, y ' + coordinate[1].toFixed(1) + ' m';
      return;
    }
    const [lon, lat] = ol.proj.toLonLat(coordinate);
    $('cursor').textContent = Math.abs(lat).toFixed(6) + '° ' + (lat < 0 ? 'S' : 'N') + ', ' +
      Math.abs(lon).toFixed(6) + '° ' + (lon < 0 ? 'W' : 'E');
  }

  // The parameter fields.

  function buildFields() {
    const form = $('parameters');
    const known = new Map(session.parameters.map((p) => [p.name, p]));
    const groups = GROUPS.map((g) => Object.assign({}, g));
    const others = session.parameters.filter((p) => !INTERNAL.has(p.name) &&
      !GROUPS.some((g) => g.fields.some((f) => f[1] === p.name)));
    if (others.length) groups.push({ title: 'More parameters', fields: others.map((p) => ['param', p.name, '']), folded: true });
    for (const group of groups) {
      const fieldset = document.createElement('fieldset');
      if (group.id) fieldset.id = 'group-' + group.id;
      const legend = document.createElement('legend');
      legend.textContent = group.title;
      fieldset.append(legend);
      if (group.note) {
        const note = document.createElement('div');
        note.className = 'note';
        note.textContent = group.note;
        fieldset.append(note);
      }
      if (group.id === 'camera') {
        const offer = document.createElement('div');
        offer.className = 'offer';
        offer.textContent = 'The line spacing is a placeholder until the camera (or lineSpacing) is given: fill these in.';
        fieldset.append(offer);
      }
      for (const [kind, name, unit, hint, listed] of group.fields) {
        const choices = listed === 'cameras' ? [''].concat((session.cameras || []).map((c) => c.name)) : listed;
        if (kind === 'dem') {
          if (session.dem) fieldset.append(demField());
          continue;
        }
        if (kind === 'param' && (!known.has(name) || INTERNAL.has(name))) continue;
        if (kind !== 'param' && !session.options.includes(name)) continue;
        const parameter = known.get(name);
        fieldset.append(field(kind === 'param' ? 'parameters' : 'options', name, unit,
          kind === 'param' ? parameter.meaning + ': ' + parameter.accepts : hint, choices, kind === 'flag'));
      }
      if (fieldset.querySelector('.field') === null) continue;
      if (group.folded) {
        const details = document.createElement('details');
        const summary = document.createElement('summary');
        summary.textContent = group.title;
        details.append(summary, fieldset);
        form.append(details);
      } else {
        form.append(fieldset);
      }
    }
    form.addEventListener('input', () => { schedulePlan(); });
    form.addEventListener('change', () => { record(); schedulePlan(); });
    form.addEventListener('submit', (event) => event.preventDefault());
  }

  function field(kind, name, unit, hint, choices, flag) {
    const row = document.createElement('div');
    row.className = 'field';
    const id = 'field-' + name;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = name;
    label.title = name;
    let input;
    if (choices) {
      input = document.createElement('select');
      for (const choice of choices) {
        const option = document.createElement('option');
        option.value = choice;
        option.textContent = choice || '(command line\'s)';
        input.append(option);
      }
    } else {
      input = document.createElement('input');
      input.type = flag ? 'checkbox' : 'text';
      if (!flag) input.inputMode = name === 'srs' || name === 'home' || name === 'features' || name === 'layer' ? 'text' : 'decimal';
      if (!flag) input.placeholder = 'default';
    }
    input.id = id;
    input.name = name;
    input.dataset.field = kind + '.' + name;
    input.dataset.unit = unit || '';
    const unitText = document.createElement('span');
    unitText.className = 'unit';
    unitText.textContent = LENGTH_UNITS.has(unit) ? units : (unit || '');
    const help = document.createElement('div');
    help.className = 'hint';
    help.textContent = hint || '';
    const needed = document.createElement('div');
    needed.className = 'needed-note';
    needed.hidden = true;
    const error = document.createElement('div');
    error.className = 'error';
    error.hidden = true;
    row.append(label, input, unitText, help, needed, error);
    return row;
  }

  function demField() {
    const row = field('dem', 'DEM', '', 'fly over ' + session.dem + ' (terrain following at the height above it)', null, true);
    const input = row.querySelector('input');
    input.dataset.field = 'dem.use';
    input.checked = true;
    row.querySelector('label').textContent = 'follow the DEM';
    return row;
  }

  // The session: kept in the browser across a reload, and its history for undo.

  function snapshot() {
    const fields = {};
    for (const input of document.querySelectorAll('#parameters [data-field]')) {
      const value = fieldValue(input);
      if (input.type === 'checkbox' ? value !== (input.dataset.field === 'dem.use') : value !== '') fields[input.id] = value;
    }
    return { fields, target: target ? Object.assign({}, target) : null, units, zones: zonesUpload, dem: demUpload };
  }

  function applySnapshot(state) {
    restoring = true;
    if (state.units && state.units !== units) setUnits(state.units, false);
    for (const input of document.querySelectorAll('#parameters [data-field]')) {
      const value = state.fields[input.id];
      if (input.type === 'checkbox') input.checked = value === undefined ? input.dataset.field === 'dem.use' : !!value;
      else input.value = value === undefined ? '' : value;
    }
    zonesUpload = state.zones || null;
    demUpload = state.dem || null;
    showUploads();
    setTarget(state.target, false, false);
    restoring = false;
  }

  const history = { past: [], future: [] };
  let current = null;
  function record() {
    if (restoring) return;
    const now = snapshot();
    if (current && JSON.stringify(now) === JSON.stringify(current)) return;
    if (current) history.past.push(current);
    if (history.past.length > 200) history.past.shift();
    history.future = [];
    current = now;
    updateHistoryButtons();
    save();
  }

  function undo() {
    if (!history.past.length) return;
    if (draw) cancelDrawing();
    history.future.push(current);
    current = history.past.pop();
    applySnapshot(current);
    updateHistoryButtons();
    save();
    schedulePlan();
    setState('undone');
  }

  function redo() {
    if (!history.future.length) return;
    history.past.push(current);
    current = history.future.pop();
    applySnapshot(current);
    updateHistoryButtons();
    save();
    schedulePlan();
    setState('redone');
  }

  function updateHistoryButtons() {
    $('undo').disabled = history.past.length === 0;
    $('redo').disabled = history.future.length === 0;
  }

  function save() {
    if (restoring || !session) return;
    const view = map.getView();
    const stored = Object.assign(snapshot(), {
      view: geographic && view.getCenter() ? { center: ol.proj.toLonLat(view.getCenter()), zoom: view.getZoom() } : null,
      layers: { footprints: $('show-footprints').checked, coverage: $('show-coverage').checked,
        triggers: $('show-triggers').checked, basemap: $('show-basemap').checked },
      commandLineTarget: session.target });
    try {
      localStorage.setItem(STORE, JSON.stringify(stored));
    } catch (e) {
      // A browser that keeps nothing (private mode, full storage) still plans.
    }
  }

  function stored() {
    try {
      const state = JSON.parse(localStorage.getItem(STORE) || 'null');
      // A session of another target's server is not this one's.
      if (!state || (state.commandLineTarget || null) !== (session.target || null)) return null;
      return state;
    } catch (e) {
      return null;
    }
  }

  // Targets.

  let draw = null;
  let modify = null;

  function stopDrawing() {
    if (draw) map.removeInteraction(draw);
    draw = null;
    for (const id of ['draw-polygon', 'draw-line']) $(id).classList.remove('active');
  }

  function cancelDrawing() {
    if (!draw) return;
    draw.abortDrawing();
    stopDrawing();
    // The target drawn before, if any, stays.
    sources.draw.clear();
    if (drawnFeature && target && target.kind === 'wkt') sources.draw.addFeature(drawnFeature);
    setState('drawing cancelled');
  }

  // A drawing at the scale of the world lands nowhere near the field.
  function zoomedIn() {
    return !geographic || map.getView().getZoom() >= 12;
  }

  function updateDrawButtons() {
    const ready = zoomedIn();
    for (const id of ['draw-polygon', 'draw-line']) {
      $(id).disabled = !ready;
      $(id).title = ready ? '' : 'zoom to the place first (Go to, or upload a target)';
    }
    $('place-prompt').hidden = ready || !!target;
  }

  function startDrawing(type, button) {
    stopDrawing();
    stopEditing();
    if (!zoomedIn()) {
      setState('zoom to the place first: type its latitude, longitude in Go to');
      return;
    }
    draw = new ol.interaction.Draw({ source: sources.draw, type: type });
    draw.on('drawstart', () => sources.draw.clear());
    draw.on('drawend', (event) => {
      drawnFeature = event.feature;
      setTimeout(() => {
        stopDrawing();
        useDrawn('drawn ' + (type === 'Polygon' ? 'area' : 'line'));
      });
    });
    map.addInteraction(draw);
    $(button).classList.add('active');
    setState('click on the map to draw; double-click (or click the first point) to finish; Esc cancels');
  }

  function stopEditing() {
    if (modify) map.removeInteraction(modify);
    modify = null;
    $('edit-target').classList.remove('active');
  }

  // Edits the drawn target, or a copy of the planned one, on the map.
  function startEditing() {
    stopDrawing();
    if (modify) return stopEditing();
    if (sources.draw.getFeatures().length === 0) {
      const planned = sources.target.getFeatures()[0];
      if (!planned || !geographic) return;
      const geometry = planned.getGeometry();
      const shape = geometry.getType() === 'GeometryCollection' ? geometry.getGeometries()[0] : geometry;
      if (!shape) return;
      drawnFeature = new ol.Feature({ geometry: shape.clone() });
      sources.draw.addFeature(drawnFeature);
    }
    modify = new ol.interaction.Modify({ source: sources.draw });
    modify.on('modifyend', () => useDrawn('edited on the map'));
    map.addInteraction(modify);
    $('edit-target').classList.add('active');
  }

  function useDrawn(name) {
    if (!drawnFeature || !geographic) return;
    const wkt = new ol.format.WKT().writeGeometry(drawnFeature.getGeometry(), {
      dataProjection: 'EPSG:4326', featureProjection: mercator, decimals: 8 });
    setTarget({ kind: 'wkt', wkt: wkt, name: name }, true);
  }

  // Makes `next` the target: shown, planned (unless the caller plans), and
  // (`remember`) recorded.
  function setTarget(next, remember, planNow = true) {
    target = next;
    if (!next) {
      $('target-name').textContent = '';
      updateDrawButtons();
      return;
    }
    if (next.kind === 'wkt') {
      const shape = new ol.format.WKT().readGeometry(next.wkt, { dataProjection: 'EPSG:4326', featureProjection: mercator });
      sources.draw.clear();
      drawnFeature = new ol.Feature({ geometry: shape });
      sources.draw.addFeature(drawnFeature);
      $('target-name').textContent = 'Target: ' + (next.name || 'drawn') + ' (WGS 84)';
    } else {
      stopEditing();
      sources.draw.clear();
      drawnFeature = null;
      $('target-name').textContent = 'Target: ' + (next.kind === 'upload' ? next.name + ' (uploaded)'
        : session.target + ' (command line)');
    }
    updateDrawButtons();
    if (remember) record();
    if (planNow) plan();
  }

  function goTo(text) {
    const numbers = text.split(/[\s,;]+/).filter((t) => t !== '').map(Number);
    if (numbers.length !== 2 || numbers.some((n) => !isFinite(n)) || Math.abs(numbers[0]) > 90 || Math.abs(numbers[1]) > 180) {
      $('place-note').textContent = 'type the latitude and longitude in degrees, as 47.8561, 9.0012';
      return false;
    }
    $('place-note').textContent = '';
    useProjection(true);
    const centre = ol.proj.fromLonLat([numbers[1], numbers[0]]);
    sources.place.clear();
    sources.place.addFeature(new ol.Feature({ geometry: new ol.geom.Point(centre) }));
    map.getView().setCenter(centre);
    map.getView().setZoom(16);
    return true;
  }

  async function sendUpload(file, kind) {
    if (file.size > session.uploadLimit) {
      return { ok: false, error: file.name + ' is larger than the server\'s upload limit of ' +
        Math.round(session.uploadLimit / 1048576) + ' MB' };
    }
    setState('uploading ' + file.name, true);
    const response = await call('/api/upload?name=' + encodeURIComponent(file.name) + (kind ? '&kind=' + kind : ''),
      { method: 'POST', body: file, headers: { 'Content-Type': 'application/octet-stream' } });
    return readJson(response);
  }

  async function upload(file) {
    const reply = await sendUpload(file);
    if (!reply.ok) {
      $('upload-note').textContent = reply.error;
      setState('not uploaded');
      return;
    }
    $('upload-note').textContent = '';
    stopDrawing();
    stopEditing();
    sources.target.clear();
    sources.route.clear();
    // Shown where it lies even when its plan is refused.
    if (reply.extent && reply.extent.every(isFinite)) {
      useProjection(true);
      map.getView().fit(ol.proj.transformExtent(reply.extent, 'EPSG:4326', mercator), { padding: [40, 40, 40, 40], maxZoom: 18 });
    }
    setTarget({ kind: 'upload', id: reply.id, name: reply.name }, true);
  }

  async function uploadZones(file) {
    const reply = await sendUpload(file);
    if (!reply.ok) {
      $('files-note').textContent = reply.error;
      setState('not uploaded');
      return;
    }
    zonesUpload = { id: reply.id, name: reply.name };
    showUploads();
    record();
    plan();
  }

  async function uploadDem(file) {
    const reply = await sendUpload(file, 'dem');
    if (!reply.ok) {
      $('files-note').textContent = reply.error;
      setState('not uploaded');
      return;
    }
    demUpload = { id: reply.id, name: reply.name, extent: reply.extent };
    showUploads();
    record();
    plan();
  }

  function showUploads() {
    const parts = [];
    if (zonesUpload) parts.push('zones: ' + zonesUpload.name);
    if (demUpload) parts.push('DEM: ' + demUpload.name + ' (the ground flown over)');
    $('files-note').textContent = parts.join('; ');
    $('clear-uploads').hidden = parts.length === 0;
    if (demUpload) {
      hillshadeLayer.setSource(new ol.source.ImageStatic({ url: '/api/hillshade.png?dem=' + encodeURIComponent(demUpload.id),
        projection: mercator, imageExtent: demUpload.extent }));
    } else if (session.hillshade) {
      hillshadeLayer.setSource(new ol.source.ImageStatic({ url: '/api/hillshade.png', projection: mercator,
        imageExtent: session.hillshade.extent }));
    } else {
      hillshadeLayer.setSource(null);
    }
    showBackground();
  }

  async function download() {
    if (!target) return;
    const select = $('download-format');
    const format = select.value;
    const label = select.options[select.selectedIndex].textContent;
    setState('writing ' + label, true);
    const body = planBody();
    body.format = format;
    const response = await call('/api/download', { method: 'POST', body: JSON.stringify(body),
      headers: { 'Content-Type': 'application/json' } });
    if (!response.ok) {
      const reply = await readJson(response);
      showMessages(reply);
      markFields(reply.fields || {});
      setState('not written');
      return;
    }
    const disposition = response.headers.get('Content-Disposition') || '';
    const match = /filename="([^"]+)"/.exec(disposition);
    const blob = await response.blob();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = match ? match[1] : 'route.' + format;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    // What a refused download said no longer holds: back to the plan's own.
    showMessages(lastReply);
    markFields((lastReply && lastReply.fields) || {});
    setState('downloaded ' + link.download);
  }

  function buildDownloads() {
    const select = $('download-format');
    for (const { format, label } of session.downloads) {
      const option = document.createElement('option');
      option.value = format;
      option.textContent = label;
      select.append(option);
    }
    $('download').addEventListener('click', download);
  }

  function startingView(state) {
    if (state && state.view) {
      map.getView().setCenter(ol.proj.fromLonLat(state.view.center));
      map.getView().setZoom(state.view.zoom);
      return;
    }
    if (session.home) {
      map.getView().setCenter(ol.proj.fromLonLat(session.home));
      map.getView().setZoom(16);
    } else if (session.hillshade) {
      map.getView().fit(session.hillshade.extent);
    } else if (session.basemap) {
      map.getView().fit(session.basemap.extent);
    }
  }

  async function start() {
    const response = await call('/api/session');
    session = await readJson(response);
    if (!response.ok) {
      setState(session.error || 'the server refused the page');
      return;
    }
    if (session.tiles) {
      tileLayer.setSource(new ol.source.XYZ({ url: session.tiles, crossOrigin: null,
        attributions: session.tilesAttribution || undefined }));
    }
    if (session.basemap) {
      basemapLayer.setSource(new ol.source.XYZ({ url: '/api/tiles/{z}/{x}/{y}.png', maxZoom: session.basemap.maxZoom,
        minZoom: session.basemap.minZoom, attributions: 'base map: ' + session.basemap.name }));
      basemapLayer.setExtent(session.basemap.extent);
    }
    buildFields();
    buildDownloads();
    drawLegend();
    const state = stored();
    if (state) {
      restoring = true;
      if (state.layers)
        for (const [name, on] of Object.entries(state.layers)) $('show-' + name).checked = on;
      restoring = false;
      if (state.units && state.units !== units) setUnits(state.units, false);
    }
    for (const [name, layer] of [['footprints', footprintLayer], ['coverage', coverageLayer], ['triggers', triggerLayer]]) {
      const box = $('show-' + name);
      const toggle = () => {
        layer.setVisible(box.checked);
        document.body.dataset[name + 'Shown'] = String(box.checked);
      };
      toggle();
      box.addEventListener('change', () => { toggle(); save(); });
    }
    $('show-basemap').addEventListener('change', () => { showBackground(); save(); });
    $('units').addEventListener('change', (event) => { setUnits(event.target.value, true); record(); save(); });
    showUploads();
    $('upload').addEventListener('change', (event) => {
      if (event.target.files.length) upload(event.target.files[0]);
      event.target.value = '';
    });
    $('upload-zones').addEventListener('change', (event) => {
      if (event.target.files.length) uploadZones(event.target.files[0]);
      event.target.value = '';
    });
    $('upload-dem').addEventListener('change', (event) => {
      if (event.target.files.length) uploadDem(event.target.files[0]);
      event.target.value = '';
    });
    $('clear-uploads').addEventListener('click', () => {
      zonesUpload = null;
      demUpload = null;
      showUploads();
      record();
      plan();
    });
    $('draw-polygon').addEventListener('click', () => startDrawing('Polygon', 'draw-polygon'));
    $('draw-line').addEventListener('click', () => startDrawing('LineString', 'draw-line'));
    $('edit-target').addEventListener('click', startEditing);
    $('undo').addEventListener('click', undo);
    $('redo').addEventListener('click', redo);
    $('place-form').addEventListener('submit', (event) => {
      event.preventDefault();
      goTo($('place').value);
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && draw) {
        event.preventDefault();
        cancelDrawing();
        return;
      }
      const typing = /^(INPUT|SELECT|TEXTAREA)$/.test(document.activeElement.tagName) && document.activeElement.type !== 'checkbox';
      if (typing || !(event.ctrlKey || event.metaKey)) return;
      const key = event.key.toLowerCase();
      if (key === 'z' && !event.shiftKey) { event.preventDefault(); undo(); }
      else if (key === 'y' || (key === 'z' && event.shiftKey)) { event.preventDefault(); redo(); }
    });
    if (session.target) {
      const button = $('use-command-line');
      button.hidden = false;
      button.addEventListener('click', () => {
        stopDrawing();
        setTarget({ kind: 'command-line' }, true);
      });
    }
    startingView(state);
    if (state) {
      applySnapshot(state);
      current = snapshot();
      if (!target && session.target) setTarget({ kind: 'command-line' }, true);
      else plan();
    } else if (session.target) {
      setTarget({ kind: 'command-line' }, true);
    } else {
      current = snapshot();
      setState('go to the place, then draw a target, or upload one');
    }
    updateDrawButtons();
    updateHistoryButtons();
  }

  start().catch((error) => setState('the page failed: ' + error.message));
})();
