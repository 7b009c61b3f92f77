// The plan view in a real browser: headless Chromium driven by
// puppeteer-core, against vorel-host serve as a user starts it.
//
// usage: node page_test.mjs --program vorel-host --source SOURCE_DIR --artifacts DIR
//
// Exit status 0 passed, 1 failed, 77 skipped (no browser, outside CI).

import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const argument = (name) => {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('page_test.mjs needs --' + name);
  return process.argv[i + 1];
};
const program = path.resolve(argument('program'));
const source = path.resolve(argument('source'));
const artifacts = argument('artifacts');
fs.mkdirSync(artifacts, { recursive: true });

const SKIP = 77;
const inCi = process.env.CI === 'true';
function cannotRun(message) {
  if (inCi) {
    console.error('FAIL: ' + message + ' (CI needs the browser: make deps installs chromium)');
    process.exit(1);
  }
  console.log('SKIP: ' + message);
  process.exit(SKIP);
}

function findChromium() {
  for (const candidate of ['/usr/bin/chromium', ...(process.env.PATH || '').split(':').map((d) => path.join(d, 'chromium'))])
    if (candidate && fs.existsSync(candidate)) return candidate;
  return null;
}

let puppeteer;
try {
  puppeteer = createRequire(path.join(source, 'web', 'package.json'))('puppeteer-core');
} catch (error) {
  cannotRun('puppeteer-core is not installed in web/node_modules (make deps): ' + error.message);
}
const chromium = findChromium();
if (!chromium) cannotRun('no chromium on this machine');

let failures = 0;
let passes = 0;
function check(condition, what) {
  if (condition) {
    ++passes;
    console.log('ok: ' + what);
  } else {
    ++failures;
    console.log('FAILED: ' + what);
  }
}

// Starts vorel-host serve and reads the URL it prints.
function startServer(args) {
  const child = spawn(program, ['serve', ...args], { cwd: source, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (data) => { errors += data; });
  const url = new Promise((resolve, reject) => {
    child.stdout.on('data', (data) => {
      output += data;
      const match = /http:\/\/\S+/.exec(output);
      if (match) resolve(match[0]);
    });
    child.on('exit', (code) => reject(new Error('vorel-host serve ended with ' + code + ': ' + errors)));
    setTimeout(() => reject(new Error('vorel-host serve printed no URL: ' + output + errors)), 20000);
  });
  return { child, url, errors: () => errors };
}

async function stopServer(server) {
  const ended = new Promise((resolve) => server.child.on('exit', (code, signal) => resolve({ code, signal })));
  server.child.kill('SIGTERM');
  const { code } = await ended;
  check(code === 0, 'vorel-host serve stops on SIGTERM with status 0 (was ' + code + ')' +
    (server.errors() ? ', stderr: ' + server.errors() : ''));
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-test-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile, '--window-size=1400,900'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  try {
    const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
      defaultViewport: { width: 1400, height: 900 } });
    return { browser, profile };
  } catch (error) {
    cannotRun('chromium cannot start: ' + error.message);
  }
}

// A page with its console errors and failed requests collected.
async function openPage(browser, url, downloads, prepare) {
  const page = await browser.newPage();
  if (prepare) await prepare(page);
  const problems = [];
  page.on('console', (message) => { if (message.type() === 'error') problems.push('console: ' + message.text()); });
  page.on('pageerror', (error) => problems.push('page error: ' + error.message));
  page.on('requestfailed', (request) => {
    if (!/net::ERR_ABORTED/.test(request.failure()?.errorText || '')) problems.push('request failed: ' + request.url());
  });
  const outside = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(new URL(url).origin) && !/^(data|blob):/.test(request.url())) outside.push(request.url());
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(url, { waitUntil: 'load' });
  return { page, problems, outside };
}

const plansSoFar = (page) => page.evaluate(() => Number(document.body.dataset.plans || 0));

async function waitForPlan(page, after) {
  await page.waitForFunction((n) => Number(document.body.dataset.plans || 0) > n, { timeout: 20000 }, after);
}

async function summary(page) {
  return page.evaluate(() => document.getElementById('summary').dataset.line || '');
}

async function routePoints(page) {
  return page.evaluate(() => {
    const match = /planned: (\d+) points/.exec(document.getElementById('state').textContent);
    return match ? Number(match[1]) : -1;
  });
}

async function setField(page, name, value) {
  const input = await page.$('#field-' + name);
  await input.click({ clickCount: 3 });
  await page.keyboard.press('Backspace');
  await input.type(value);
}

function waitForFile(folder, extension, timeout = 20000) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      const found = fs.readdirSync(folder).filter((f) => f.endsWith(extension));
      if (found.length) return resolve(path.join(folder, found[0]));
      if (Date.now() - started > timeout) return reject(new Error('no ' + extension + ' downloaded'));
      setTimeout(poll, 100);
    };
    poll();
  });
}

function checkMission(file) {
  try {
    const text = execFileSync('python3', [path.join(source, 'tests/app/read_mission.py'),
      path.join(source, 'tests/app/plan.schema.json'), file], { encoding: 'utf8' });
    const lines = text.trim().split('\n');
    return { ok: lines[0].startsWith('home ') && lines.length > 2, lines };
  } catch (error) {
    return { ok: false, lines: [String(error.stderr || error.message)] };
  }
}

// Picks a format in the download menu and waits for its file.
async function downloadAs(page, downloads, format) {
  for (const file of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, file), { recursive: true, force: true });
  await page.select('#download-format', format);
  await page.click('#download');
  const started = Date.now();
  for (;;) {
    const done = fs.readdirSync(downloads).filter((f) => !f.endsWith('.crdownload'));
    if (done.length) {
      await new Promise((r) => setTimeout(r, 300));  // written in full
      return path.join(downloads, done[0]);
    }
    const refused = await page.evaluate(() => /^not written/.test(document.getElementById('state').textContent));
    if (refused) return null;
    if (Date.now() - started > 20000) throw new Error('no ' + format + ' downloaded');
    await new Promise((r) => setTimeout(r, 100));
  }
}

const run = (command, args) => execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// Draws a polygon with mouse clicks around the middle of the map.
async function drawPolygon(page) {
  await page.click('#draw-polygon');
  const box = await (await page.$('#map')).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const corners = [[-120, -80], [130, -90], [140, 90], [-110, 100]];
  for (const [dx, dy] of corners) {
    await page.mouse.click(cx + dx, cy + dy);
    await new Promise((r) => setTimeout(r, 400));  // no double-click
  }
  await page.mouse.click(cx + corners[0][0], cy + corners[0][1]);  // closes it
}

// What the page shows, read from its own elements.
const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent || '', selector);
const summaryRow = (page, name) => text(page, '[data-summary="' + name + '"]');

// Plans and refusals answered so far.
const answersSoFar = (page) => page.evaluate(() => Number(document.body.dataset.plans || 0) +
  Number(document.body.dataset.refusals || 0));

// A field typed as a user does, then left (Tab), so that the change counts;
// waits for the answer, a plan or a refusal.
async function enterField(page, name, value) {
  const answers = await answersSoFar(page);
  await setField(page, name, value);
  await page.keyboard.press('Tab');
  await page.waitForFunction((n) => Number(document.body.dataset.plans || 0) + Number(document.body.dataset.refusals || 0) > n,
    { timeout: 20000 }, answers);
  await page.waitForFunction(() => !document.getElementById('state').classList.contains('busy'), { timeout: 20000 });
}

const CAMERA = { sensorWidth: '13.2', sensorHeight: '8.8', focalLength: '8.8', imageWidth: '5472', imageHeight: '3648',
  sideOverlap: '70', frontOverlap: '80' };

// No target: the page asks for a place, then a drawn area is planned;
// honest previews, undo, Esc, reload, feet, an upload's refusal in the page's words.
async function placeDrawAndEdit(browser) {
  const server = startServer([]);
  const url = await server.url;
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-downloads-'));
  const { page, problems, outside } = await openPage(browser, url, downloads);
  await page.waitForSelector('#field-lineSpacing');

  const start = await page.evaluate(() => ({
    prompt: !document.getElementById('place-prompt').hidden,
    drawDisabled: document.getElementById('draw-polygon').disabled,
    internal: ['isLastOne', 'needTarget', 'rotorWingPreEnter'].filter((n) => document.getElementById('field-' + n)),
    altitude: !!document.getElementById('field-altitude'), ground: !!document.getElementById('field-ground'),
    battery: [...document.querySelectorAll('fieldset')].find((f) => /Battery/.test(f.querySelector('legend').textContent))
      ?.querySelectorAll('[data-field]').length || 0 }));
  check(start.prompt && start.drawDisabled, 'no target: the page asks for a place and drawing waits for it');
  check(start.internal.length === 0 && !start.altitude && start.ground,
    'no internal parameter offered (' + start.internal.join(',') + '), one ground field, no deprecated altitude');
  check(start.battery >= 3, 'the battery settings in their own group: ' + start.battery + ' fields');

  // A place typed: latitude, longitude; the cursor reads it back at the map's centre.
  const place = [47.8561, 9.0012];
  await page.type('#place', place.join(', '));
  await page.click('#zoom-to');
  await page.waitForFunction(() => !document.getElementById('draw-polygon').disabled, { timeout: 5000 });
  const box = await (await page.$('#map')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const cursor = await text(page, '#cursor');
  const read = /([\d.]+)° N, ([\d.]+)° E/.exec(cursor);
  check(read && Math.abs(Number(read[1]) - place[0]) < 2e-4 && Math.abs(Number(read[2]) - place[1]) < 2e-4,
    'zoomed to the place typed; the cursor at the centre reads ' + cursor);
  check(await page.evaluate(() => document.getElementById('place-prompt').hidden), 'the place prompt goes once there');

  // Drawn: planned at the place, on the ground until a height is given.
  let plans = await plansSoFar(page);
  await drawPolygon(page);
  await waitForPlan(page, plans);
  const preview = { height: await summaryRow(page, 'height'), ground: await summaryRow(page, 'above ground'),
    spacing: await summaryRow(page, 'line spacing'),
    marked: await page.evaluate(() => document.getElementById('field-height').classList.contains('needed')),
    offered: await page.evaluate(() => document.getElementById('group-camera').classList.contains('offered')) };
  check(preview.height === 'not given' && /on the ground/.test(preview.ground) && preview.marked,
    'no height: the field is marked and the summary says the route lies on the ground (' + preview.ground + ')');
  check(/placeholder/.test(preview.spacing) && preview.offered, 'the spacing is labelled a placeholder, the camera offered: ' + preview.spacing);

  await enterField(page, 'height', '60');
  const withHeight = { ground: await summaryRow(page, 'above ground'),
    marked: await page.evaluate(() => document.getElementById('field-height').classList.contains('needed')) };
  check(withHeight.ground === '60.0 m (the height)' && !withHeight.marked, 'height 60: ' + withHeight.ground);

  // Undo and redo the height.
  plans = await plansSoFar(page);
  await page.click('#undo');
  await waitForPlan(page, plans);
  const undone = { value: await page.$eval('#field-height', (e) => e.value), height: await summaryRow(page, 'height') };
  plans = await plansSoFar(page);
  await page.click('#redo');
  await waitForPlan(page, plans);
  const redone = { value: await page.$eval('#field-height', (e) => e.value), height: await summaryRow(page, 'height') };
  check(undone.value === '' && undone.height === 'not given' && redone.value === '60' && redone.height === '60.0 m',
    'undo takes the height back (' + undone.height + '), redo gives it again (' + redone.height + ')');

  // Esc cancels a drawing half done; the drawn target stays.
  const before = { name: await text(page, '#target-name'), plans: await plansSoFar(page), line: await summary(page) };
  await page.click('#draw-polygon');
  await page.mouse.click(box.x + 60, box.y + 60);
  await new Promise((r) => setTimeout(r, 400));
  await page.mouse.click(box.x + 160, box.y + 80);
  await page.keyboard.press('Escape');
  await new Promise((r) => setTimeout(r, 600));
  const after = { name: await text(page, '#target-name'), plans: await plansSoFar(page), line: await summary(page),
    active: await page.evaluate(() => document.getElementById('draw-polygon').classList.contains('active')) };
  check(!after.active && after.name === before.name && after.plans === before.plans && after.line === before.line,
    'Esc cancels the drawing; the target and its plan stay: ' + JSON.stringify([before, after]));

  // Feet: shown and typed in feet, planned the same.
  const inMetres = await summary(page);
  await page.select('#units', 'ft');
  await new Promise((r) => setTimeout(r, 600));
  const feet = { field: await page.$eval('#field-height', (e) => e.value), unit: await page.evaluate(() =>
    document.getElementById('field-height').closest('.field').querySelector('.unit').textContent),
  height: await summaryRow(page, 'height'), line: await summary(page) };
  check(Math.abs(Number(feet.field) * 0.3048 - 60) < 0.01 && feet.unit === 'ft' && feet.height === '196.9 ft' &&
    feet.line === inMetres, 'feet: the height field reads ' + feet.field + ' ft, the summary ' + feet.height + ', the plan the same');

  // A reload keeps the session: the drawn target, the fields, the units.
  plans = 0;
  await page.reload({ waitUntil: 'load' });
  await waitForPlan(page, 0);
  const reloaded = { name: await text(page, '#target-name'), field: await page.$eval('#field-height', (e) => e.value),
    units: await page.$eval('#units', (e) => e.value), line: await summary(page) };
  check(/drawn area/.test(reloaded.name) && reloaded.field === feet.field && reloaded.units === 'ft' && reloaded.line === inMetres,
    'a reload keeps the drawn target, the height (' + reloaded.field + ' ft) and the units');
  await page.select('#units', 'm');

  // A 2-D upload: refused in the page's words, its place shown, its ground field marked.
  const input = await page.$('#upload');
  const refusals = await page.evaluate(() => Number(document.body.dataset.refusals || 0));
  await input.uploadFile(path.join(source, 'examples/meadow.geojson'));
  await page.waitForFunction((n) => Number(document.body.dataset.refusals || 0) > n, { timeout: 20000 }, refusals);
  const refusal = await text(page, '#messages .error');
  check(/2-D/.test(refusal) && /the ground field/.test(refusal) && !/--|\/vsimem|\/tmp/.test(refusal),
    'a 2-D upload is refused in the page\'s words: ' + refusal);
  const extent = run('ogrinfo', ['-ro', '-al', '-so', path.join(source, 'examples/meadow.geojson')]);
  const bounds = /Extent: \(([-\d.]+), ([-\d.]+)\) - \(([-\d.]+), ([-\d.]+)\)/.exec(extent).slice(1).map(Number);
  const centre = await page.evaluate(async () => {
    const box = document.getElementById('map').getBoundingClientRect();
    return [box.x + box.width / 2, box.y + box.height / 2];
  });
  await page.mouse.move(centre[0], centre[1]);
  const there = /([\d.]+)° N, ([\d.]+)° E/.exec(await text(page, '#cursor')).slice(1).map(Number);
  check(there[0] > bounds[1] && there[0] < bounds[3] && there[1] > bounds[0] && there[1] < bounds[2],
    'the map goes to the upload though it is refused (centre ' + there.join(', ') + ')');
  check(await page.evaluate(() => document.getElementById('field-ground').classList.contains('bad') ||
    !!document.querySelector('#messages .error')), 'the refusal is shown');
  await enterField(page, 'ground', '540');
  check(await routePoints(page) > 2, 'with its ground the meadow is planned');

  // A camera preset, the overlaps typed: the GSD the command line gives.
  const preset = await page.$eval('#field-camera', (select) => select.options[1].value);
  let answers = await answersSoFar(page);
  await page.select('#field-camera', preset);
  await page.waitForFunction((n) => Number(document.body.dataset.plans || 0) + Number(document.body.dataset.refusals || 0) > n,
    { timeout: 20000 }, answers);
  await enterField(page, 'sideOverlap', '70');
  await enterField(page, 'frontOverlap', '80');
  const gsd = await summaryRow(page, 'GSD');
  const meadow = path.join(source, 'examples/meadow.geojson');
  const cliSummary = run(program, ['plan', meadow, '--ground', '540', '--camera', preset, '--param', 'height=60', '--param',
    'sideOverlap=70', '--param', 'frontOverlap=80']);
  const cliGsd = /GSD ([\d.]+ cm\/px)/.exec(cliSummary);
  check(cliGsd && gsd === cliGsd[1] && /from the camera/.test(await summaryRow(page, 'line spacing')),
    'the ' + preset + ' preset: GSD ' + gsd + ', as the command line gives it (' + (cliGsd && cliGsd[1]) + ')');

  // Zones to avoid uploaded: drawn, and flown round as the command line flies round them.
  const [west, south, east, north] = bounds;
  const mx = (west + east) / 2, my = (south + north) / 2, dx = (east - west) / 8, dy = (north - south) / 8;
  const zoneFile = path.join(downloads, '..', 'vorel-page-pond-' + process.pid + '.geojson');
  fs.writeFileSync(zoneFile, JSON.stringify({ type: 'FeatureCollection', features: [{ type: 'Feature', properties: {},
    geometry: { type: 'Polygon', coordinates: [[[mx - dx, my - dy], [mx + dx, my - dy], [mx + dx, my + dy], [mx - dx, my + dy],
      [mx - dx, my - dy]]] } }] }));
  const withoutZone = await routePoints(page);
  answers = await answersSoFar(page);
  await (await page.$('#upload-zones')).uploadFile(zoneFile);
  await page.waitForFunction((n) => Number(document.body.dataset.plans || 0) + Number(document.body.dataset.refusals || 0) > n,
    { timeout: 20000 }, answers);
  const avoided = run(program, ['plan', meadow, '--ground', '540', '--camera', preset, '--param', 'height=60', '--param',
    'sideOverlap=70', '--param', 'frontOverlap=80', '--avoid', zoneFile, '--quiet']);
  const cliPoints = avoided.trim().split('\n').filter((l) => /^\s*\d+\s/.test(l)).length;
  const zonesDrawn = await page.evaluate(() => Number(document.body.dataset.zones || 0));
  check(zonesDrawn === 1 && (await routePoints(page)) === cliPoints && cliPoints !== withoutZone &&
    /pond/.test(await text(page, '#files-note')), 'the uploaded zone is drawn and flown round: ' + (await routePoints(page)) +
    ' points (' + withoutZone + ' without it), the command line\'s ' + cliPoints);
  fs.rmSync(zoneFile, { force: true });

  await page.screenshot({ path: path.join(artifacts, 'drawn.png') });
  check(problems.length === 0, 'no console error: ' + problems.join('; '));
  check(outside.length === 0, 'nothing fetched from elsewhere: ' + outside.join(' '));
  await page.close();
  await stopServer(server);
}

// The field over its DEM and an orthophoto base map: tiles drawn, footprints
// and coverage, flights, every download read back, the profile, the legend.
async function fieldOverBasemap(browser) {
  const server = startServer(['examples/field.geojson', '--dem', 'examples/field_dem.asc',
    '--basemap', 'examples/field_ortho.tif', '--tiles', 'https://tile.example/{z}/{x}/{y}.png',
    '--tiles-attribution', '© Example Tiles contributors']);
  const url = await server.url;
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-downloads-'));
  const { page, problems, outside } = await openPage(browser, url, downloads, async (p) => {
    // The outside tiles answered here, so that nothing leaves the machine.
    await p.setRequestInterception(true);
    const blank = fs.readFileSync(path.join(source, 'web', 'plan-view.png'));
    p.on('request', (request) => request.url().startsWith('https://tile.example/')
      ? request.respond({ status: 200, contentType: 'image/png', body: blank }) : request.continue());
  });
  const tiles = [];
  page.on('response', (response) => {
    if (/\/api\/tiles\/\d+\/\d+\/\d+\.png/.test(response.url())) tiles.push({ url: response.url(), status: response.status(),
      type: response.headers()['content-type'] });
  });
  await waitForPlan(page, 0);
  await new Promise((r) => setTimeout(r, 1500));
  check(tiles.length > 0 && tiles.every((t) => t.status === 200 && t.type === 'image/png'),
    'the base map\'s tiles are asked for and served: ' + tiles.length + ' PNG tiles');
  check(/© Example Tiles contributors/.test(await text(page, '.ol-attribution')), 'the tiles\' attribution is on the map: ' +
    (await text(page, '.ol-attribution')));

  // A tile is the orthophoto warped by GDAL to the same web Mercator bounds.
  const [z, x, y] = /\/(\d+)\/(\d+)\/(\d+)\.png/.exec(tiles[tiles.length - 1].url).slice(1).map(Number);
  const tile = await page.evaluate(async (u) => {
    const bytes = new Uint8Array(await (await fetch(u)).arrayBuffer());
    return Array.from(bytes);
  }, new URL(tiles[tiles.length - 1].url).pathname);
  const tileFile = path.join(downloads, '..', 'vorel-tile-' + process.pid + '.png');
  fs.writeFileSync(tileFile, Buffer.from(tile));
  const size = 2 * 20037508.342789244 / 2 ** z;
  const west = -20037508.342789244 + x * size;
  const north = 20037508.342789244 - y * size;
  const oracle = tileFile.replace(/\.png$/, '-gdal.tif');
  run('gdalwarp', ['-q', '-overwrite', '-t_srs', 'EPSG:3857', '-te', String(west), String(north - size), String(west + size),
    String(north), '-ts', '256', '256', '-r', 'bilinear', '-dstalpha', path.join(source, 'examples/field_ortho.tif'), oracle]);
  const mean = (file) => JSON.parse(run('gdalinfo', ['-json', '-stats', file])).bands.slice(0, 3).map((b) => b.mean);
  const served = mean(tileFile);
  const warped = mean(oracle);
  check(served.every((m, i) => Math.abs(m - warped[i]) < 2), 'tile ' + z + '/' + x + '/' + y + ' has the orthophoto\'s colours as ' +
    'gdalwarp gives them: ' + served.map((m) => m.toFixed(1)).join(',') + ' vs ' + warped.map((m) => m.toFixed(1)).join(','));
  fs.rmSync(tileFile, { force: true });
  fs.rmSync(oracle, { force: true });
  fs.rmSync(oracle + '.aux.xml', { force: true });
  fs.rmSync(tileFile + '.aux.xml', { force: true });

  // The camera: footprints and coverage, counted as the summary counts photos.
  for (const [name, value] of Object.entries(Object.assign({ height: '40' }, CAMERA))) await enterField(page, name, value);
  const layers = await page.evaluate(() => ({ footprints: Number(document.body.dataset.footprints || 0),
    shown: document.body.dataset.footprintsShown }));
  const photos = Number(/^(\d+)/.exec(await summaryRow(page, 'photos'))[1]);
  const seen = await summaryRow(page, 'seen');
  const least = await summaryRow(page, 'least overlap');
  check(layers.footprints === photos && layers.shown === 'true', 'a footprint per photo: ' + layers.footprints + ' of ' + photos);
  check(/^\d+\.\d % of the target$/.test(seen) && /^\d+ photos?$/.test(least), 'the summary gives the share seen (' + seen +
    ') and the least overlap (' + least + ')');
  // Above the ground along the legs, as the command line's mission finds it
  // (ending at its last waypoint: its return home is no leg of the route).
  const aboveGround = /^([\d.]+) m to ([\d.]+) m along the route$/.exec(await summaryRow(page, 'above ground'));
  const lowestCli = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-cli-'));
  const cliFigures = execFileSync(program, ['plan', path.join(source, 'examples/field.geojson'), '--dem',
    path.join(source, 'examples/field_dem.asc'), ...Object.entries(Object.assign({ height: '40' }, CAMERA))
    .flatMap(([k, v]) => ['--param', k + '=' + v]), '--end', 'none', '--out', path.join(lowestCli, 'field.plan')],
  { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  fs.rmSync(lowestCli, { recursive: true, force: true });
  const cliLowest = /lowest along the route ([\d.]+) m/.exec(cliFigures);
  check(aboveGround && cliLowest && Math.abs(Number(aboveGround[1]) - Number(cliLowest[1])) <= 0.5,
    'above ground along the legs: lowest ' + (aboveGround && aboveGround[1]) + ' m, the command line\'s mission ' +
    (cliLowest && cliLowest[1]) + ' m');
  await page.click('#show-footprints');
  check(await page.evaluate(() => document.body.dataset.footprintsShown) === 'false', 'the footprints are toggled off');
  await page.click('#show-footprints');

  // Flights: as many in the list as the command line writes missions for.
  await enterField(page, 'maxFlightTime', '6');
  const listed = await page.$$eval('#flights tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  const chips = await page.$$eval('#flights .chip', (c) => c.map((e) => e.style.background));
  const cli = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-cli-'));
  const params = Object.entries(Object.assign({ height: '40', maxFlightTime: '6' }, CAMERA)).flatMap(([k, v]) => ['--param', k + '=' + v]);
  run(program, ['plan', path.join(source, 'examples/field.geojson'), '--dem', path.join(source, 'examples/field_dem.asc'),
    ...params, '--out', path.join(cli, 'field.plan'), '--quiet']);
  const missions = fs.readdirSync(cli).filter((f) => /^field-\d+\.plan$/.test(f)).length;
  check(listed.length > 1 && listed.length === missions && new Set(chips).size === listed.length,
    'the split plan lists ' + listed.length + ' flights, each its own colour; the command line writes ' + missions + ' missions');
  check(listed.every((cells) => /^\d+ min \d\d s$|^\d+ s$/.test(cells[2]) && /^\d+ %$/.test(cells[3]) && /^\d+$/.test(cells[5])),
    'each flight with its time, share of the budget and photos: ' + listed.map((c) => c.slice(1).join(' ')).join(' | '));
  check(await page.evaluate(() => document.querySelector('[data-summary="flights"]')?.textContent) === String(missions),
    'the summary counts the flights');

  // The legend's colours are the pictures'.
  run(program, ['plan', path.join(source, 'examples/field.geojson'), '--dem', path.join(source, 'examples/field_dem.asc'),
    '--param', 'height=40', '--param', 'lineSpacing=30', '--picture', path.join(cli, 'field.svg'), '--quiet']);
  const picture = fs.readFileSync(path.join(cli, 'field.svg'), 'utf8');
  const drawn = new Set([...picture.matchAll(/stroke:rgb\(([\d.]+)%,\s*([\d.]+)%,\s*([\d.]+)%\)/g)]
    .map((m) => m.slice(1).map((v) => Math.round(Number(v) * 2.55)).join(',')));
  const legend = await page.$$eval('#legend .legend-row', (rows) => Object.fromEntries(rows.map((r) =>
    [r.dataset.legend, r.querySelector('.swatch').dataset.colour])));
  const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const near = (colour) => [...drawn].some((d) => d.split(',').every((v, i) => Math.abs(Number(v) - rgb(colour)[i]) <= 2));
  const cameraOn = Object.entries(legend).find(([k]) => /^camera on/.test(k))[1];
  const transit = Object.entries(legend).find(([k]) => /^transit/.test(k))[1];
  check(near(cameraOn) && near(transit), 'camera on ' + cameraOn + ' and transit ' + transit + ' as the picture strokes them');
  fs.rmSync(cli, { recursive: true, force: true });

  // Every download in the menu, read by its format's reader; the missions
  // one per flight, in a zip.
  await enterField(page, 'maxFlightTime', '10');
  const formats = await page.$$eval('#download-format option', (options) => options.map((o) => o.value));
  const read = [];
  for (const format of formats) {
    const file = await downloadAs(page, downloads, format);
    if (!file) {
      read.push(format + ': refused: ' + (await text(page, '#messages .error')));
      continue;
    }
    try {
      const lines = run('python3', [path.join(source, 'tests/serve/read_download.py'), source, file]).trim().split('\n');
      read.push(format + ': ' + path.basename(file) + ' (' + lines.join('; ') + ')');
    } catch (error) {
      read.push(format + ': UNREADABLE ' + path.basename(file) + ': ' + error.stderr);
    }
  }
  const unreadable = read.filter((r) => /UNREADABLE|refused/.test(r));
  check(formats.length >= 10 && ['plan', 'waypoints', 'kmz', 'litchi', 'geojson', 'gpkg', 'kml'].every((f) => formats.includes(f)) &&
    unreadable.length === 0, 'every one of ' + formats.length + ' downloads reads back:\n    ' + read.join('\n    '));

  // A refused download's message goes once a download succeeds.
  await enterField(page, 'maxFlightTime', '');
  await setField(page, 'height', '');
  await page.keyboard.press('Tab');
  await new Promise((r) => setTimeout(r, 800));
  const none = await downloadAs(page, downloads, 'kmz');
  const said = await text(page, '#messages .error');
  check(none === null && /the height field/.test(said) && !/--param|\/tmp|vorel-serve/.test(said),
    'a mission without a height is refused in the page\'s words: ' + said);
  check(await page.evaluate(() => document.getElementById('field-height').classList.contains('bad')), 'and the height field marked');
  await enterField(page, 'height', '40');
  const planFile = await downloadAs(page, downloads, 'plan');
  check(planFile && checkMission(planFile).ok && !(await page.$('#messages .error')), 'the next download succeeds and the error is gone');

  // The waypoint list: a row a route point, its heights above home those the
  // mission's waypoints (MAVLink NAV_WAYPOINT, frame 3: above home) fly at.
  const rows = await page.$$eval('#waypoints tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  const waypoints = checkMission(planFile).lines.map((l) => l.split(' ')).filter((f) => f[1] === '16' && f[2] === '3')
    .map((f) => Number(f[10]));
  const aboveHome = rows.map((r) => parseFloat(r[4]));
  const span = (values) => [Math.min(...values), Math.max(...values)];
  const [low, high] = span(aboveHome);
  const [missionLow, missionHigh] = span(waypoints);
  check(String(rows.length) === await summaryRow(page, 'points') && Math.abs(low - missionLow) <= 0.15 && Math.abs(high - missionHigh) <= 0.15 &&
    rows.every((r) => /^\d+\.\d m$/.test(r[3])), 'the waypoint list: ' + rows.length + ' points, ' + low + ' to ' + high +
    ' m above home as the mission flies them (' + missionLow.toFixed(1) + ' to ' + missionHigh.toFixed(1) + ' m)' +
    (rows.every((r) => /^\d+\.\d m$/.test(r[3])) ? '' : '; rows: ' + JSON.stringify(rows.filter((r) => !/^\d+\.\d m$/.test(r[3])).slice(0, 3))));

  // The profile full width, the clearance plotted under it, the command
  // line's drawing a link away.
  const profile = await page.evaluate(() => {
    const count = (s) => document.querySelectorAll(s).length;
    return { chart: document.getElementById('profile-chart').getBoundingClientRect().width,
      main: document.querySelector('main').getBoundingClientRect().width,
      ground: count('#profile-chart [data-kind="ground"]'), cameraOn: count('#profile-chart [data-kind="camera-on"]'),
      clearance: count('#clearance [data-kind="clearance"]'), least: count('#clearance [data-kind="min-height"]'),
      link: !document.getElementById('profile-link').hidden && /^blob:/.test(document.getElementById('profile-link').href) };
  });
  check(profile.chart >= profile.main - 2 && profile.ground === 1 && profile.cameraOn > 0 && profile.clearance === 1 &&
    profile.least === 1 && profile.link, 'the profile spans the map\'s width (' + Math.round(profile.chart) + ' of ' +
    Math.round(profile.main) + ' px): ground, route, clearance and minHeight drawn; ' + JSON.stringify(profile));

  // Hours in hours: a slow flight over the field.
  await enterField(page, 'speed', '0.2');
  const time = await summaryRow(page, 'flight time');
  const hms = /^(\d+) h (\d\d) min (\d\d) s at/.exec(time);
  const line = /(\d+) h (\d\d) min/.exec(await summary(page));
  const seconds = hms ? hms[1] * 3600 + hms[2] * 60 + Number(hms[3]) : NaN;
  check(line && Math.abs(seconds - (line[1] * 3600 + line[2] * 60)) <= 60,
    'a long flight in h/min/s: ' + time + ' (the command line\'s summary: ' + (line && line[0]) + ')');
  await enterField(page, 'speed', '');

  await page.evaluate(() => { document.activeElement.blur(); document.getElementById('panel').scrollTop = 0; });
  await new Promise((r) => setTimeout(r, 800));
  await page.screenshot({ path: path.join(artifacts, 'field.png') });
  // The browser logs the refused download's HTTP status (422) itself; the
  // page shows the refusal, as checked above.
  const unexpected = problems.filter((p) => !/status of 422/.test(p));
  check(unexpected.length === 0 && problems.length <= 1, 'no console error but the refused download\'s status: ' + problems.join('; '));
  check(outside.filter((u) => !u.startsWith('https://tile.example/')).length === 0,
    'nothing fetched from elsewhere but the tiles given: ' + outside.join(' '));
  await page.close();
  await stopServer(server);
}

// Without a target the page starts at --home, else at the base map.
async function startingPlaces(browser) {
  for (const [args, expect] of [[['--home', '9.0012,47.8561'], [47.8561, 9.0012]], [['--basemap', 'examples/field_ortho.tif'], null]]) {
    const server = startServer(args);
    const url = await server.url;
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-downloads-'));
    const { page, problems } = await openPage(browser, url, downloads);
    await page.waitForSelector('#field-lineSpacing');
    await new Promise((r) => setTimeout(r, 500));
    const box = await (await page.$('#map')).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const at = /([\d.]+)° N, ([\d.]+)° E/.exec(await text(page, '#cursor')).slice(1).map(Number);
    let where = expect;
    if (!where) {
      // The orthophoto's middle, as gdalinfo gives its corners.
      const info = JSON.parse(run('gdalinfo', ['-json', path.join(source, 'examples/field_ortho.tif')]));
      const ring = info.wgs84Extent.coordinates[0];
      where = [(Math.min(...ring.map((c) => c[1])) + Math.max(...ring.map((c) => c[1]))) / 2,
        (Math.min(...ring.map((c) => c[0])) + Math.max(...ring.map((c) => c[0]))) / 2];
    }
    const ready = await page.evaluate(() => !document.getElementById('draw-polygon').disabled &&
      document.getElementById('place-prompt').hidden);
    check(Math.abs(at[0] - where[0]) < 5e-4 && Math.abs(at[1] - where[1]) < 5e-4 && ready,
      'serve ' + args.join(' ') + ' without a target opens at ' + at.join(', ') + ' (' + where.map((v) => v.toFixed(5)).join(', ') +
      '), ready to draw');
    check(problems.length === 0, 'no console error: ' + problems.join('; '));
    await page.close();
    await stopServer(server);
  }
}

// The README's screenshot, from the README's own command.
async function readmePicture(browser) {
  const readme = fs.readFileSync(path.join(source, 'README.md'), 'utf8');
  const command = /```sh\n(vorel-host serve [^\n]*(?:\\\n[^\n]*)*)\n```\n\n!\[The plan view/.exec(readme);
  check(!!command, 'the README shows the serve command its screenshot is taken from');
  if (!command) return;
  const args = command[1].replace(/\\\n/g, ' ').trim().split(/\s+/).slice(2);
  const server = startServer(args);
  const url = await server.url;
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-downloads-'));
  const { page, problems } = await openPage(browser, url, downloads);
  await waitForPlan(page, 0);
  await page.waitForSelector('#profile-chart [data-kind="ground"]', { timeout: 20000 });
  await new Promise((r) => setTimeout(r, 2500));  // the base map's tiles
  const shown = await page.evaluate(() => ({ footprints: Number(document.body.dataset.footprints || 0),
    basemap: document.body.dataset.basemapShown }));
  check(shown.footprints > 0 && shown.basemap === 'true', 'the README\'s command shows the base map and ' + shown.footprints + ' footprints');
  if (process.env.VOREL_RETAKE_SCREENSHOT === '1') await page.screenshot({ path: path.join(source, 'web', 'plan-view.png') });
  await page.screenshot({ path: path.join(artifacts, 'readme.png') });
  check(problems.length === 0, 'no console error: ' + problems.join('; '));
  await page.close();
  await stopServer(server);
}

const { browser, profile } = await launch();
try {
  await placeDrawAndEdit(browser);
  await fieldOverBasemap(browser);
  await startingPlaces(browser);
  await readmePicture(browser);
} catch (error) {
  ++failures;
  console.log('FAILED: ' + (error.stack || error));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(passes + ' passed, ' + failures + ' failed');
process.exit(failures ? 1 : 0);
