// q2mods preview in a real browser: headless Chromium from the system, driven by puppeteer-core.
// Stages a mods root as the demo does (no companion toggle), starts the preview, plays a run on
// the page as a user would, and replays the saved timeline with q2mods launch.
//
//   node tests/cli/preview_browser.js --q2mods BIN --repo DIR --work DIR [--shots DIR]
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

function option(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}

const tool = option('--q2mods');
const repo = option('--repo');
const work = option('--work');
const shots = option('--shots') || path.join(work, 'shots');
const content = path.join(repo, 'examples', 'content');
const mods = path.join(work, 'mods');
let passed = 0;
let failed = 0;

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`none of ${names.join(', ')} on PATH`);
}

function stage() {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(shots, { recursive: true });
  const plugins = fs.readdirSync(path.join(repo, 'examples', 'plugins'))
    .filter((p) => !p.startsWith('Hostile-'));
  const r = spawnSync(tool, ['stage', '--runtime', path.join(repo, 'mods'), '--into', mods,
    '--plugin', ...plugins.map((p) => path.join(repo, 'examples', 'plugins', p)),
    '--enable', ...plugins], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
}

// Starts the preview; resolves with the process and its address once it has printed it.
function startPreview() {
  const child = spawn(tool, ['preview', mods, '--content', content, '--port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  child.out = '';
  child.err = '';
  child.stderr.on('data', (d) => { child.err += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address: ${child.out}${child.err}`)),
      30000);
    child.stdout.on('data', (d) => {
      child.out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(child.out);
      if (m && !child.url) {
        clearTimeout(timer);
        child.url = m[0];
        child.port = Number(m[1]);
        resolve(child);
      }
    });
    child.on('exit', (code) => reject(new Error(`preview exited ${code}: ${child.err}`)));
  });
}

// One request to the preview, as a client other than the page would make it.
function request(port, { method = 'GET', target = '/', headers = {}, body = '' } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function check(name, fn) {
  try {
    await fn();
    passed += 1;
    console.log(`ok: ${name}`);
  } catch (e) {
    failed += 1;
    console.log(`FAILED: ${name}\n  ${e.stack || e}`);
    throw e;
  }
}

// The page's scene without the frame it was drawn on: what two runs must agree on.
function withoutFrame(scene) {
  const { frame, ...rest } = scene;
  return rest;
}

// What a view is: its groups and their objects, each where it stands (hover feedback aside).
function structure(scene) {
  return scene.groups.map((g) => [g.name, g.objects.map((o) => [o.id, o.name, o.animation, o.x,
    o.y])]);
}

async function statusOf(page) {
  return page.$$eval('#status tr', (rows) => rows.map((r) => r.textContent)
    .filter((t) => !t.startsWith('queued') && !t.startsWith('busy')));
}

async function frameOf(page) {
  return page.$eval('#frame', (e) => Number(e.textContent.replace('frame ', '')));
}

async function waitFrames(page, n) {
  const start = await frameOf(page);
  await page.waitForFunction((s, k) => Number(document.querySelector('#frame').textContent
    .replace('frame ', '')) >= s + k, { timeout: 20000 }, start, n);
}

async function sceneOf(page) {
  return page.evaluate(async () => (await fetch('/api/scene')).json());
}

async function centre(page, selector) {
  const box = await (await page.waitForSelector(selector)).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

async function fire(page, verb, fields = {}) {
  const form = `form[data-verb="${verb}"]`;
  for (const [name, value] of Object.entries(fields)) {
    await page.$eval(`${form} [name="${name}"]`, (e, v) => { e.value = v; }, value);
  }
  const before = await page.$$eval('#timeline li', (l) => l.length);
  await page.click(`${form} button`);
  await page.waitForFunction((n) => document.querySelectorAll('#timeline li').length > n, {},
    before);
}

function shot(page, name) {
  return page.screenshot({ path: path.join(shots, `preview-${name}.png`) });
}

async function main() {
  stage();
  const preview = await startPreview();
  const base = preview.url;
  const root = process.getuid && process.getuid() === 0;
  const browser = await puppeteer.launch({
    executablePath: findOnPath(['chromium', 'chromium-browser']),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage',
      `--user-data-dir=${fs.mkdtempSync(path.join(work, 'profile-'))}`,
      ...(root ? ['--no-sandbox'] : [])],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1600, height: 1000 });

    await check('the port is open on the loopback address only', async () => {
      const hex = preview.port.toString(16).toUpperCase().padStart(4, '0');
      const listening = ['/proc/net/tcp', '/proc/net/tcp6']
        .flatMap((f) => (fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').slice(1) : []))
        .map((l) => l.trim().split(/\s+/))
        .filter((c) => c.length > 3 && c[1].endsWith(`:${hex}`) && c[3] === '0A')
        .map((c) => c[1]);
      assert.deepEqual(listening, [`0100007F:${hex}`]);
    });

    await check('a request naming another host or origin, or too large, is refused', async () => {
      const port = preview.port;
      const host = `127.0.0.1:${port}`;
      const cases = [
        [{ headers: { Host: `rebound.example:${port}` } }, 403],
        [{ method: 'POST', target: '/api/line', headers: { Host: host, Origin: 'http://elsewhere' },
          body: 'run start' }, 403],
        [{ method: 'POST', target: '/api/line', headers: { Host: host },
          body: 'x'.repeat(100000) }, 413],
        [{ target: '/no-such-page', headers: { Host: host } }, 404],
        [{ headers: { Host: host } }, 200],
      ];
      for (const [req, status] of cases) {
        assert.equal((await request(port, req)).status, status, JSON.stringify(req).slice(0, 120));
      }
    });

    await check('the page shows the shell view with its four tabs', async () => {
      await page.goto(base);
      await page.waitForFunction(() =>
        document.querySelectorAll('#canvas .obj[data-button="tab"]').length === 4);
      const note = await page.$eval('#display-note', (e) => e.textContent);
      assert.match(note, /toggle line of enabled-mods.txt is off: the preview switched it on/);
      await shot(page, '1-shell');
    });

    await check('run start and a trait: its icon and name appear in the picture', async () => {
      await fire(page, 'run start');
      await fire(page, 'trait add', { name: 'GaleStep' });
      await page.waitForSelector('#canvas .obj[data-art="BoonIcon_GaleStep"]');
      await page.waitForFunction(() => [...document.querySelectorAll('#canvas .txt')]
        .some((t) => t.textContent.startsWith('Gale Step')));
      const lines = await page.$$eval('#timeline li', (l) => l.map((e) => e.textContent));
      assert.match(lines.at(-2), /^\d+ run start$/);
      assert.match(lines.at(-1), /^\d+ trait add GaleStep$/);
      await shot(page, '2-trait');
    });

    await check('a right-click selects an object and shows its scene record, touching nothing',
      async () => {
        const before = await page.$$eval('#timeline li', (l) => l.length);
        const icons = await page.$$('#canvas .obj[data-art="BoonIcon_GaleStep"]');
        const box = await icons.at(-1).boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
        await page.waitForSelector('#selected:not([hidden])');
        const record = Object.fromEntries(await page.$$eval('#record tr', (rows) =>
          rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent])));
        assert.equal(record.template, 'TraitIconButton');
        assert.equal(record.animation, 'BoonIcon_GaleStep');
        assert.equal(record.text, 'Gale Step: Epic');
        assert.equal(record.button, 'trait');
        assert.match(record.position, /^\d+(\.\d+)?, \d+(\.\d+)?$/);
        assert.equal(await page.$$eval('#timeline li', (l) => l.length), before);
      });

    await check('a tap on the arcana tab shows the arcana view within a few frames', async () => {
      const [x, y] = await centre(page, '#canvas .obj[data-button="tab"][data-mode="arcana"]');
      const before = await frameOf(page);
      await page.mouse.click(x, y);
      await page.waitForSelector('#canvas .obj[data-art^="ArcanaCard_"]', { timeout: 10000 });
      const scene = await sceneOf(page);
      assert.ok(scene.frame - before <= 30, `shown at frame ${scene.frame}, tapped at ${before}`);
      const lines = await page.$$eval('#timeline li', (l) => l.map((e) => e.textContent));
      assert.match(lines.at(-2), /^\d+ touch down \d+ 10\d\d$/);
      assert.match(lines.at(-1), /^\d+ touch up \d+ 10\d\d$/);
      await shot(page, '3-arcana');
    });

    await check('a drag from an icon into the tab bar changes nothing', async () => {
      const [cx, cy] = await centre(page, '#canvas .obj[data-art^="ArcanaCard_"]');
      const [tx, ty] = await centre(page, '#canvas .obj[data-button="tab"][data-mode="gifts"]');
      await waitFrames(page, 10);
      const before = await sceneOf(page);
      const status = await statusOf(page);
      await page.mouse.move(cx, cy);
      await page.mouse.down();
      await page.mouse.move(tx, ty, { steps: 8 });
      await page.mouse.up();
      await waitFrames(page, 30);
      // The finger's passing shows hover details, as on the device; the view, its objects and
      // where they stand stay, and the gesture neither switches the tab nor pins anything.
      assert.deepEqual(structure(await sceneOf(page)), structure(before));
      assert.deepEqual(await statusOf(page), status);
      const lines = await page.$$eval('#timeline li', (l) => l.map((e) => e.textContent));
      assert.match(lines.at(-1), /^\d+ touch up \d+ 10\d\d$/);
      assert.ok(lines.some((l) => / touch move /.test(l)));
      await shot(page, '4-drag-into-tab-bar');
    });

    await check('the latest picture, as the stand-in draws it, can replace the drawing',
      async () => {
        await page.click('#as-picture');
        const size = await page.waitForFunction(() => {
          const img = document.querySelector('#canvas #picture');
          return img && img.complete && img.naturalWidth > 0
            && [img.naturalWidth, img.naturalHeight];
        });
        const scene = await sceneOf(page);
        assert.deepEqual(await size.jsonValue(), [scene.canvas.width, scene.canvas.height]);
        await shot(page, '5-latest-picture');
        await page.click('#as-picture');
        await page.waitForFunction(() => !document.querySelector('#canvas #picture'));
      });

    await check('a malformed verb gets a 400 with the timeline parser\'s message', async () => {
      const res = await page.evaluate(async () => {
        const r = await fetch('/api/line', { method: 'POST', body: 'trait add' });
        return { status: r.status, body: await r.json() };
      });
      assert.equal(res.status, 400);
      const file = path.join(work, 'bad.txt');
      fs.writeFileSync(file, '10 trait add\n');
      const r = spawnSync(tool, ['launch', mods, '--content', content, '--script', file],
        { encoding: 'utf8' });
      assert.equal(r.status, 2);
      assert.ok(r.stderr.includes(`${file}:1: ${res.body.error}\n`), r.stderr);
    });

    await check('a second tab sees the same session; closing the first stops nothing',
      async () => {
        const second = await browser.newPage();
        await second.setViewport({ width: 1600, height: 1000 });
        await second.goto(base);
        const lines = (p) => p.$$eval('#timeline li', (l) => l.map((e) => e.textContent));
        await second.waitForFunction((n) => document.querySelectorAll('#timeline li').length === n,
          {}, (await lines(page)).length);
        assert.deepEqual(await lines(second), await lines(page));
        await page.close();
        await waitFrames(second, 30);
        assert.equal(await second.$eval('#run-state', (e) => e.textContent), 'running');
        preview.page = second;
      });

    const page2 = preview.page;
    await check('pause holds the frame loop, step runs exactly one frame', async () => {
      await page2.click('#pause');
      await page2.waitForFunction(() =>
        document.querySelector('#run-state').textContent === 'paused');
      const held = await frameOf(page2);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await frameOf(page2), held);
      await page2.click('#step');
      await page2.waitForFunction((f) => Number(document.querySelector('#frame').textContent
        .replace('frame ', '')) === f + 1, {}, held);
    });

    await check('the saved timeline replays to the same final scene', async () => {
      const downloads = path.join(work, 'downloads');
      fs.mkdirSync(downloads, { recursive: true });
      const cdp = await page2.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page2.click('#save');
      const saved = path.join(downloads, 'preview-timeline.txt');
      for (let i = 0; i < 100 && !fs.existsSync(saved); i += 1) {
        await new Promise((r) => setTimeout(r, 100));
      }
      const text = fs.readFileSync(saved, 'utf8');
      assert.match(text, /^0 companion on$/m);
      assert.match(text, /^\d+ end\n$/m);
      const live = withoutFrame(await sceneOf(page2));
      const out = path.join(work, 'replay');
      const r = spawnSync(tool, ['launch', mods, '--content', content, '--script', saved,
        '--companion', out], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stdout + r.stderr);
      const last = fs.readdirSync(out).filter((f) => /^\d{4}\.json$/.test(f)).sort().at(-1);
      const replayed = withoutFrame(JSON.parse(fs.readFileSync(path.join(out, last), 'utf8')));
      assert.deepEqual(replayed, live);
      await shot(page2, '6-saved-timeline');
    });

    await check('Ctrl-C stops the preview cleanly and the page says so', async () => {
      const exited = new Promise((r) => preview.on('exit', (code) => r(code)));
      preview.kill('SIGINT');
      assert.equal(await exited, 0);
      assert.match(preview.out, /q2mods preview: stopped after \d+ frame\(s\)/);
      await page2.waitForFunction(() =>
        document.querySelector('#run-state').textContent === 'stopped');
    });
  } finally {
    await browser.close();
    if (preview.exitCode === null) preview.kill('SIGKILL');
  }
}

main().then(
  () => console.log(`${passed} passed, ${failed} failed`),
  (e) => {
    if (failed === 0) console.log(`FAILED: ${e.stack || e}`);
    console.log(`${passed} passed, ${Math.max(failed, 1)} failed`);
    process.exitCode = 1;
  },
);
