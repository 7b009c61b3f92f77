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
async function openPage(browser, url, downloads) {
  const page = await browser.newPage();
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

async function downloadPlan(page, downloads) {
  for (const file of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, file));
  await page.click('#downloads button[data-format="plan"]');
  const file = await waitForFile(downloads, '.plan');
  await new Promise((r) => setTimeout(r, 300));  // written in full
  return file;
}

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

async function meadowAndDrawing(browser) {
  const server = startServer([]);
  const url = await server.url;
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-downloads-'));
  const { page, problems, outside } = await openPage(browser, url, downloads);
  await page.waitForSelector('#field-lineSpacing');

  // Load examples/meadow.geojson as a user picks it; it is 2-D, so it is
  // refused inline until it has its ground.
  const input = await page.$('#upload');
  let plans = await plansSoFar(page);
  await input.uploadFile(path.join(source, 'examples/meadow.geojson'));
  await page.waitForFunction(() => document.querySelector('#messages .error') !== null ||
    Number(document.body.dataset.plans || 0) > 0, { timeout: 20000 });
  const refusal = await page.evaluate(() => document.querySelector('#messages .error')?.textContent || '');
  check(/2-D/.test(refusal) && /--ground/.test(refusal), 'a 2-D upload is refused inline with the CLI\'s message: ' + refusal);
  await setField(page, 'altitude', '540');
  await waitForPlan(page, plans);
  const first = { line: await summary(page), points: await routePoints(page) };
  check(first.points > 2 && /route .* km|route .* m/.test(first.line), 'meadow planned: ' + first.points + ' points, ' + first.line);

  // A wider spacing: fewer lines, a shorter route.
  plans = await plansSoFar(page);
  await setField(page, 'lineSpacing', '60');
  await waitForPlan(page, plans);
  await page.waitForFunction((n) => !/planning/.test(document.getElementById('state').textContent), {}, plans);
  const wider = { line: await summary(page), points: await routePoints(page) };
  check(wider.points < first.points && wider.line !== first.line,
    'lineSpacing 60: ' + wider.points + ' points (was ' + first.points + '), ' + wider.line);
  const svgRoute = await page.evaluate(() => document.querySelector('#map canvas') !== null);
  check(svgRoute, 'the map draws');

  // A bad value is marked at its field with the CLI's message.
  await setField(page, 'lineSpacing', '-5');
  await page.waitForSelector('#field-lineSpacing.bad', { timeout: 20000 });
  const marked = await page.evaluate(() => document.querySelector('#field-lineSpacing').closest('.field').querySelector('.error').textContent);
  check(/--param lineSpacing needs a number of metres greater than 0, not '-5'/.test(marked), 'lineSpacing -5 marked: ' + marked);
  plans = await plansSoFar(page);
  await setField(page, 'lineSpacing', '25');
  await waitForPlan(page, plans);
  check(!(await page.$('#field-lineSpacing.bad')), 'the mark goes once the value is good');

  // A mission needs its flying height above the ground.
  plans = await plansSoFar(page);
  await setField(page, 'height', '60');
  await waitForPlan(page, plans);

  // Download the .plan and read it back with the tests' mission reader.
  const planFile = await downloadPlan(page, downloads);
  const mission = checkMission(planFile);
  check(mission.ok, 'the meadow\'s .plan reads back: ' + mission.lines.slice(0, 2).join(' | '));
  await page.screenshot({ path: path.join(artifacts, 'meadow.png') });

  // Draw a polygon with mouse clicks.
  plans = await plansSoFar(page);
  await drawPolygon(page);
  await waitForPlan(page, plans);
  const drawn = await page.evaluate(() => document.getElementById('target-name').textContent);
  const drawnPoints = await routePoints(page);
  check(/drawn area/.test(drawn) && drawnPoints > 2, 'a drawn polygon is planned: ' + drawnPoints + ' points');
  const drawnPlan = checkMission(await downloadPlan(page, downloads));
  check(drawnPlan.ok, 'the drawn target\'s .plan reads back');

  // Edit it: drag a corner outwards; the larger area is planned again.
  const before = await summary(page);
  plans = await plansSoFar(page);
  await page.click('#edit-target');
  const box = await (await page.$('#map')).boundingBox();
  const corner = [box.x + box.width / 2 + 140, box.y + box.height / 2 + 90];
  await page.mouse.move(corner[0], corner[1]);
  await page.mouse.down();
  for (let step = 1; step <= 8; ++step) await page.mouse.move(corner[0] + 10 * step, corner[1] + 8 * step);
  await page.mouse.up();
  await waitForPlan(page, plans);
  const edited = await page.evaluate(() => document.getElementById('target-name').textContent);
  const after = await summary(page);
  check(/edited on the map/.test(edited) && after !== before, 'an edited target is planned again: ' + after);
  await page.screenshot({ path: path.join(artifacts, 'drawn.png') });

  check(problems.length === 0, 'no console error: ' + problems.join('; '));
  check(outside.length === 0, 'nothing fetched from elsewhere: ' + outside.join(' '));
  await page.close();
  await stopServer(server);
}

async function fieldOverDem(browser) {
  const server = startServer(['examples/field.geojson', '--dem', 'examples/field_dem.asc']);
  const url = await server.url;
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'vorel-page-downloads-'));
  const { page, problems, outside } = await openPage(browser, url, downloads);
  await waitForPlan(page, 0);
  const hillshade = await page.evaluate(async () => {
    const response = await fetch('/api/hillshade.png');
    return response.ok && response.headers.get('Content-Type') === 'image/png';
  });
  check(hillshade, 'the DEM\'s hillshade is served to the page');
  await page.waitForFunction(() => !document.getElementById('profile').hidden &&
    document.getElementById('profile-image').complete && document.getElementById('profile-image').naturalWidth > 0,
    { timeout: 20000 });
  check(true, 'the elevation profile is shown');
  const plans = await plansSoFar(page);
  await setField(page, 'height', '40');
  await waitForPlan(page, plans);
  const clearance = await page.evaluate(() => document.querySelector('[data-summary="above ground"]').textContent);
  check(/^3\d\.\d m to 4\d\.\d m$|^40\.0 m to 40\.0 m$/.test(clearance), 'height 40 over the DEM: ' + clearance + ' above ground');
  await page.evaluate(() => { document.activeElement.blur(); document.getElementById('panel').scrollTop = 0; });
  await new Promise((r) => setTimeout(r, 500));  // the blur's change, planned again
  await page.waitForFunction(() => /^planned/.test(document.getElementById('state').textContent), { timeout: 20000 });
  await page.screenshot({ path: path.join(artifacts, 'field.png') });
  const mission = checkMission(await downloadPlan(page, downloads));
  check(mission.ok, 'the field\'s .plan reads back');
  check(problems.length === 0, 'no console error: ' + problems.join('; '));
  check(outside.length === 0, 'nothing fetched from elsewhere: ' + outside.join(' '));
  await page.close();
  await stopServer(server);
}

const { browser, profile } = await launch();
try {
  await meadowAndDrawing(browser);
  await fieldOverDem(browser);
} catch (error) {
  ++failures;
  console.log('FAILED: ' + (error.stack || error));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(passes + ' passed, ' + failures + ' failed');
process.exit(failures ? 1 : 0);
