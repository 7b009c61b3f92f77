// The plan view: every plan is asked of the server (vorel-host serve), which
// plans through the same pipeline as the command line; the page only
// gathers the request and draws the answer.
(function () {
  'use strict';

  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);

  // Parameters and options, grouped as a pilot thinks of them. Units and
  // ranges come from the host's parameter table (the session's answer).
  const GROUPS = [
    { title: 'Camera', note: 'the line spacing and trigger distance follow from these and the height', fields: [
      ['param', 'sensorWidth', 'mm'], ['param', 'sensorHeight', 'mm'], ['param', 'focalLength', 'mm'],
      ['param', 'imageWidth', 'px'], ['param', 'imageHeight', 'px'],
      ['param', 'sideOverlap', '%'], ['param', 'frontOverlap', '%']] },
    { title: 'Lines', note: 'without a camera', fields: [
      ['param', 'lineSpacing', 'm'], ['param', 'pointSpacing', 'm'], ['param', 'triggerDistance', 'm']] },
    { title: 'Height and speed', fields: [
      ['param', 'height', 'm'], ['param', 'speed', 'm/s'],
      ['option', 'ground', 'm', 'the ground under a 2-D target, metres above mean sea level (a drawn one: 0 unless given)'],
      ['option', 'altitude', 'm', 'the target\'s ground, metres above sea level, for a 2-D target (a drawn one: 0 unless given)']] },
    { title: 'Pattern', fields: [
      ['param', 'lineAngle', '°'], ['param', 'turnaround', 'm'], ['param', 'entry', ''], ['param', 'maxPoints', '']] },
    { title: 'Corridor', fields: [['param', 'corridorWidth', 'm']] },
    { title: 'Terrain', fields: [
      ['dem'], ['param', 'terrainTolerance', 'm'], ['param', 'terrainStep', 'm']] },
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

  const DOWNLOADS = [['plan', '.plan'], ['waypoints', '.waypoints'], ['geojson', 'GeoJSON'], ['gpkg', 'GeoPackage'],
    ['kml', 'KML']];

  let session = null;
  let target = null;          // {kind: 'command-line'} | {kind: 'upload', id, name} | {kind: 'wkt', wkt}
  let drawnFeature = null;    // the drawn or edited target on the map
  let sequence = 0;           // the latest plan asked for; older answers are dropped
  let inFlight = null;        // its AbortController
  let timer = null;
  let geographic = true;
  let profileUrl = null;

  // The map: offline by default (the DEM's hillshade, else a metric grid).
  const mercator = ol.proj.get('EPSG:3857');
  const local = new ol.proj.Projection({ code: 'LOCAL-METRES', units: 'm', extent: [-1e8, -1e8, 1e8, 1e8] });
  const targetSource = new ol.source.Vector();
  const routeSource = new ol.source.Vector();
  const drawSource = new ol.source.Vector();
  const gridSource = new ol.source.Vector();
  const hillshadeLayer = new ol.layer.Image({ visible: false });
  const tileLayer = new ol.layer.Tile({ visible: false });
  const gridLayer = new ol.layer.Vector({ source: gridSource, style: gridStyle });
  const targetLayer = new ol.layer.Vector({ source: targetSource, style: new ol.style.Style({
    stroke: new ol.style.Stroke({ color: '#3b5b92', width: 2 }),
    fill: new ol.style.Fill({ color: 'rgba(59, 91, 146, 0.10)' }) }) });
  const routeLayer = new ol.layer.Vector({ source: routeSource, style: routeStyle });
  const drawLayer = new ol.layer.Vector({ source: drawSource, style: new ol.style.Style({
    stroke: new ol.style.Stroke({ color: '#8a3ffc', width: 2, lineDash: [6, 4] }),
    fill: new ol.style.Fill({ color: 'rgba(138, 63, 252, 0.08)' }),
    image: new ol.style.Circle({ radius: 4, fill: new ol.style.Fill({ color: '#8a3ffc' }) }) }) });
  const map = new ol.Map({
    target: 'map',
    layers: [tileLayer, hillshadeLayer, gridLayer, targetLayer, routeLayer, drawLayer],
    view: new ol.View({ center: [0, 0], zoom: 2 }),
    controls: ol.control.defaults.defaults({ attribution: false }).extend([
      new ol.control.ScaleLine({ units: 'metric', bar: true, steps: 4, text: true, minWidth: 120 })]),
  });
  map.getView().on('change:rotation', () => {
    $('north').style.transform = 'rotate(' + map.getView().getRotation() + 'rad)';
  });
  map.on('moveend', drawGrid);

  function gridStyle(feature) {
    return new ol.style.Style({ stroke: new ol.style.Stroke({
      color: feature.get('major') ? 'rgba(60, 70, 80, 0.45)' : 'rgba(60, 70, 80, 0.18)', width: 1 }) });
  }

  // Lines every round number of metres on the ground, about 8 across the view.
  function drawGrid() {
    gridSource.clear();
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
    gridSource.addFeatures(features);
  }

  const styles = {
    sensing: new ol.style.Style({ stroke: new ol.style.Stroke({ color: '#0a7d38', width: 3 }) }),
    transit: new ol.style.Style({ stroke: new ol.style.Stroke({ color: '#d46b08', width: 1.5, lineDash: [6, 5] }) }),
    start: new ol.style.Style({ image: new ol.style.Circle({ radius: 7, fill: new ol.style.Fill({ color: '#0a7d38' }),
      stroke: new ol.style.Stroke({ color: '#fff', width: 2 }) }),
      text: new ol.style.Text({ text: 'start', offsetY: -16, font: 'bold 12px sans-serif',
        stroke: new ol.style.Stroke({ color: '#fff', width: 3 }) }) }),
    end: new ol.style.Style({ image: new ol.style.RegularShape({ points: 4, radius: 8, angle: Math.PI / 4,
      fill: new ol.style.Fill({ color: '#b3261e' }), stroke: new ol.style.Stroke({ color: '#fff', width: 2 }) }),
      text: new ol.style.Text({ text: 'end', offsetY: 16, font: 'bold 12px sans-serif',
        stroke: new ol.style.Stroke({ color: '#fff', width: 3 }) }) }),
  };

  function routeStyle(feature) {
    const kind = feature.get('kind');
    if (kind !== 'number') return styles[kind];
    return new ol.style.Style({ image: new ol.style.Circle({ radius: 10, fill: new ol.style.Fill({ color: '#3b5b92' }),
      stroke: new ol.style.Stroke({ color: '#fff', width: 2 }) }),
      text: new ol.style.Text({ text: String(feature.get('number')), fill: new ol.style.Fill({ color: '#fff' }),
        font: 'bold 11px sans-serif' }) });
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

  // The request: the target and every field that has a value.
  function planBody() {
    const body = { target: target, options: {}, parameters: {}, dem: true };
    for (const input of document.querySelectorAll('#parameters [data-field]')) {
      const [kind, name] = input.dataset.field.split('.');
      const value = fieldValue(input);
      if (kind === 'parameters' && value !== '') body.parameters[name] = value;
      if (kind === 'options' && input.type === 'checkbox' && value) body.options[name] = true;
      if (kind === 'options' && input.type !== 'checkbox' && value !== '') body.options[name] = value;
      if (kind === 'dem') body.dem = value;
    }
    // A drawn target is WGS 84 and 2-D: its ground is 0 unless given.
    if (target && target.kind === 'wkt') {
      body.options.srs = 'EPSG:4326';
      const groundOption = session.options.includes('ground') ? 'ground' : 'altitude';
      if (!body.options.ground && !body.options.altitude) body.options[groundOption] = '0';
    }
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
        headers: { 'Content-Type': 'application/json' }, signal: inFlight.signal });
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

  function useProjection(isGeographic) {
    if (isGeographic === geographic && map.getView().getProjection() === (geographic ? mercator : local)) return;
    geographic = isGeographic;
    map.setView(new ol.View({ projection: geographic ? mercator : local, center: [0, 0], zoom: 2 }));
    map.getView().on('change:rotation', () => {
      $('north').style.transform = 'rotate(' + map.getView().getRotation() + 'rad)';
    });
    showBackground();
  }

  function toMap(position) {
    return geographic ? ol.proj.fromLonLat([position[0], position[1]]) : [position[0], position[1]];
  }

  function show(reply) {
    showMessages(reply);
    markFields(reply.fields || {});
    // A refused plan leaves the last route faded under the message, so the
    // map never goes blank and never passes an old route off as the answer.
    routeLayer.setOpacity(reply.ok ? 1 : 0.3);
    if (!reply.ok) {
      setState('not planned');
      return;
    }
    const firstPlan = routeSource.getFeatures().length === 0 && targetSource.getFeatures().length === 0;
    useProjection(reply.geographic);
    drawTargets(reply.targets);
    drawRoute(reply.route);
    showSummary(reply);
    showProfile(reply.profile);
    setState('planned: ' + reply.route.length + ' points');
    if (firstPlan || !map.getView().getCenter() || map.getView().getZoom() < 4) fitToPlan();
    document.body.dataset.plans = String(Number(document.body.dataset.plans || 0) + 1);
  }

  function geometryFromGeoJson(geometry) {
    if (!geometry) return null;
    return new ol.format.GeoJSON().readGeometry(geometry, {
      dataProjection: geographic ? 'EPSG:4326' : local, featureProjection: geographic ? mercator : local });
  }

  function drawTargets(geometry) {
    targetSource.clear();
    const shape = geometryFromGeoJson(geometry);
    if (shape) targetSource.addFeature(new ol.Feature({ geometry: shape }));
  }

  // Legs apart by what is flown on them: a leg is sensing when it starts at
  // a sensing point (action 1).
  function drawRoute(route) {
    routeSource.clear();
    if (route.length === 0) return;
    const features = [];
    let run = [toMap(route[0])];
    let sensing = route[0][3] === 1;
    for (let i = 1; i < route.length; ++i) {
      const here = toMap(route[i]);
      run.push(here);
      const nextSensing = route[i][3] === 1;
      if (nextSensing !== sensing || i + 1 === route.length) {
        features.push(new ol.Feature({ geometry: new ol.geom.LineString(run), kind: sensing ? 'sensing' : 'transit' }));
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
    features.push(new ol.Feature({ geometry: new ol.geom.Point(toMap(route[0])), kind: 'start' }));
    features.push(new ol.Feature({ geometry: new ol.geom.Point(toMap(route[route.length - 1])), kind: 'end' }));
    routeSource.addFeatures(features);
  }

  function metres(value) {
    if (value === null || value === undefined) return '–';
    return value >= 1000 ? (value / 1000).toFixed(2) + ' km' : value.toFixed(1) + ' m';
  }

  function duration(seconds) {
    const s = Math.round(seconds);
    return Math.floor(s / 60) + ' min ' + String(s % 60).padStart(2, '0') + ' s';
  }

  function showSummary(reply) {
    const s = reply.summary;
    const rows = [
      ['route', metres(s.routeLength)], ['sensing', metres(s.sensingLength)],
      ['photos', s.photos === null ? '–' : s.photos + (s.triggerDistance ? ' every ' + s.triggerDistance.toFixed(1) + ' m' : '')],
      ['GSD', s.gsd === null ? '–' : s.gsd.toFixed(2) + ' cm/px'],
      ['flight time', duration(s.flightTime) + ' at ' + s.speed + ' m/s'],
      ['above ground', s.lowestClearance === null ? '–' :
        s.lowestClearance.toFixed(1) + ' m to ' + s.highestClearance.toFixed(1) + ' m'],
      ['points', String(reply.route.length)],
      ['frame', reply.geographic ? 'WGS 84 on the map; altitudes above mean sea level' : 'local metres (no coordinate system)'],
    ];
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

  function showProfile(svg) {
    if (profileUrl) URL.revokeObjectURL(profileUrl);
    profileUrl = null;
    $('profile').hidden = !svg;
    if (svg) {
      profileUrl = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
      $('profile-image').src = profileUrl;
    }
    map.updateSize();
  }

  function fitToPlan() {
    const extent = ol.extent.createEmpty();
    for (const source of [targetSource, routeSource])
      if (source.getFeatures().length) ol.extent.extend(extent, source.getExtent());
    // The local view's zoom levels start from its 2 x 10^8 m extent, so a
    // field needs deeper ones there than in web Mercator.
    if (!ol.extent.isEmpty(extent))
      map.getView().fit(extent, { padding: [40, 40, 40, 40], maxZoom: geographic ? 19 : 26 });
  }

  // Background.

  function showBackground() {
    const shade = session && session.hillshade;
    hillshadeLayer.setVisible(!!shade && geographic);
    tileLayer.setVisible(!!(session && session.tiles) && geographic);
    gridLayer.setVisible(!(shade && geographic));
    drawGrid();
  }

  // The parameter fields.

  function buildFields() {
    const form = $('parameters');
    const known = new Map(session.parameters.map((p) => [p.name, p]));
    const placed = new Set();
    const groups = GROUPS.map((g) => ({ title: g.title, note: g.note, fields: g.fields }));
    const others = session.parameters.filter((p) => !GROUPS.some((g) => g.fields.some((f) => f[1] === p.name)));
    if (others.length) groups.push({ title: 'More parameters', fields: others.map((p) => ['param', p.name, '']), folded: true });
    for (const group of groups) {
      const fieldset = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = group.title;
      fieldset.append(legend);
      if (group.note) {
        const note = document.createElement('div');
        note.className = 'note';
        note.textContent = group.note;
        fieldset.append(note);
      }
      for (const [kind, name, unit, hint, choices] of group.fields) {
        if (kind === 'dem') {
          if (session.dem) fieldset.append(demField());
          continue;
        }
        if (kind === 'param' && !known.has(name)) continue;
        if (kind !== 'param' && !session.options.includes(name)) continue;
        placed.add(name);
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
    form.addEventListener('input', schedulePlan);
    form.addEventListener('change', schedulePlan);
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
    const unitText = document.createElement('span');
    unitText.className = 'unit';
    unitText.textContent = unit || '';
    const help = document.createElement('div');
    help.className = 'hint';
    help.textContent = hint || '';
    const error = document.createElement('div');
    error.className = 'error';
    error.hidden = true;
    row.append(label, input, unitText, help, error);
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

  // Targets.

  let draw = null;
  let modify = null;

  function stopDrawing() {
    if (draw) map.removeInteraction(draw);
    draw = null;
    for (const id of ['draw-polygon', 'draw-line']) $(id).classList.remove('active');
  }

  function startDrawing(type, button) {
    stopDrawing();
    stopEditing();
    draw = new ol.interaction.Draw({ source: drawSource, type: type });
    draw.on('drawstart', () => drawSource.clear());
    draw.on('drawend', (event) => {
      drawnFeature = event.feature;
      setTimeout(() => {
        stopDrawing();
        useDrawn('drawn ' + (type === 'Polygon' ? 'area' : 'line'));
      });
    });
    map.addInteraction(draw);
    $(button).classList.add('active');
    setState('click on the map to draw; double-click (or click the first point) to finish');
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
    if (drawSource.getFeatures().length === 0) {
      const planned = targetSource.getFeatures()[0];
      if (!planned || !geographic) return;
      const geometry = planned.getGeometry();
      const shape = geometry.getType() === 'GeometryCollection' ? geometry.getGeometries()[0] : geometry;
      if (!shape) return;
      drawnFeature = new ol.Feature({ geometry: shape.clone() });
      drawSource.addFeature(drawnFeature);
    }
    modify = new ol.interaction.Modify({ source: drawSource });
    modify.on('modifyend', () => useDrawn('edited on the map'));
    map.addInteraction(modify);
    $('edit-target').classList.add('active');
  }

  function useDrawn(name) {
    if (!drawnFeature || !geographic) return;
    const wkt = new ol.format.WKT().writeGeometry(drawnFeature.getGeometry(), {
      dataProjection: 'EPSG:4326', featureProjection: mercator, decimals: 8 });
    target = { kind: 'wkt', wkt: wkt };
    $('target-name').textContent = 'Target: ' + name + ' (WGS 84)';
    plan();
  }

  async function upload(file) {
    if (file.size > session.uploadLimit) {
      $('upload-note').textContent = file.name + ' is larger than the upload limit of ' +
        Math.round(session.uploadLimit / 1048576) + ' MB (serve --upload-limit)';
      return;
    }
    setState('uploading ' + file.name, true);
    const response = await call('/api/upload?name=' + encodeURIComponent(file.name), { method: 'POST', body: file,
      headers: { 'Content-Type': 'application/octet-stream' } });
    const reply = await readJson(response);
    if (!reply.ok) {
      $('upload-note').textContent = reply.error;
      setState('not uploaded');
      return;
    }
    $('upload-note').textContent = '';
    stopDrawing();
    stopEditing();
    drawSource.clear();
    drawnFeature = null;
    target = { kind: 'upload', id: reply.id };
    $('target-name').textContent = 'Target: ' + reply.name + ' (uploaded)';
    targetSource.clear();
    routeSource.clear();
    plan();
  }

  async function download(format) {
    if (!target) return;
    setState('writing .' + format, true);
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
    setState('downloaded ' + link.download);
  }

  function buildDownloads() {
    for (const [format, label] of DOWNLOADS) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.dataset.format = format;
      button.addEventListener('click', () => download(format));
      $('downloads').append(button);
    }
    $('download-other').addEventListener('click', () => {
      const format = $('other-format').value.trim().replace(/^\./, '').toLowerCase();
      if (format) download(format);
    });
  }

  async function start() {
    const response = await call('/api/session');
    session = await readJson(response);
    if (!response.ok) {
      setState(session.error || 'the server refused the page');
      return;
    }
    if (session.hillshade) {
      hillshadeLayer.setSource(new ol.source.ImageStatic({ url: '/api/hillshade.png', projection: mercator,
        imageExtent: session.hillshade.extent }));
    }
    if (session.tiles) tileLayer.setSource(new ol.source.XYZ({ url: session.tiles, crossOrigin: null }));
    buildFields();
    buildDownloads();
    showBackground();
    $('upload').addEventListener('change', (event) => {
      if (event.target.files.length) upload(event.target.files[0]);
      event.target.value = '';
    });
    $('draw-polygon').addEventListener('click', () => startDrawing('Polygon', 'draw-polygon'));
    $('draw-line').addEventListener('click', () => startDrawing('LineString', 'draw-line'));
    $('edit-target').addEventListener('click', startEditing);
    if (session.target) {
      const button = $('use-command-line');
      button.hidden = false;
      button.addEventListener('click', () => {
        stopDrawing();
        stopEditing();
        drawSource.clear();
        drawnFeature = null;
        target = { kind: 'command-line' };
        $('target-name').textContent = 'Target: ' + session.target + ' (command line)';
        plan();
      });
      if (session.hillshade) map.getView().fit(session.hillshade.extent);
      button.click();
    } else {
      if (session.hillshade) map.getView().fit(session.hillshade.extent);
      setState('upload a file or draw a target');
    }
  }

  start().catch((error) => setState('the page failed: ' + error.message));
})();
