// The stand-in's frame rate under q2mods preview: the companion on, the touch timeline playing,
// the page open in headless Chromium and a line sent from it twice a second, everything on the
// cores this process may use (scripts/bench.sh gives it two). Prints ROW lines for the table.
//
//   node bench/preview_bench.js --q2mods BIN --repo DIR --work DIR [--seconds N]
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
}

const tool = option('--q2mods');
const repo = option('--repo');
const work = option('--work');
const seconds = Number(option('--seconds', '12'));
const mods = path.join(work, 'preview-mods');

function chromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
    }
  }
  throw new Error('no chromium on PATH');
}

function row(figure, value, baseline, base, ratio, target, result) {
  console.log(['ROW', figure, value, baseline, base, ratio, target, result].join('|'));
}

async function main() {
  fs.rmSync(mods, { recursive: true, force: true });
  const plugins = fs.readdirSync(path.join(repo, 'examples', 'plugins'))
    .filter((p) => !p.startsWith('Hostile-'));
  const staged = spawnSync(tool, ['stage', '--runtime', path.join(repo, 'mods'), '--into', mods,
    '--plugin', ...plugins.map((p) => path.join(repo, 'examples', 'plugins', p)),
    '--enable', ...plugins], { encoding: 'utf8' });
  if (staged.status !== 0) throw new Error(staged.stderr);

  const preview = spawn(tool, ['preview', mods, '--content', path.join(repo, 'examples', 'content'),
    '--script', path.join(repo, 'examples', 'timelines', 'companion-touch.txt')],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const url = await new Promise((resolve, reject) => {
    preview.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (m) resolve(m[0]);
    });
    preview.on('exit', (code) => reject(new Error(`preview exited ${code}`)));
  });
  const browser = await puppeteer.launch({
    executablePath: chromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage',
      `--user-data-dir=${fs.mkdtempSync(path.join(work, 'profile-'))}`,
      ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
  });
  const page = await browser.newPage();
  await page.goto(url);
  const lines = ['trait add GaleStep', 'trait remove GaleStep', 'resource Gems 5', 'mode arcana',
    'mode traits'];
  for (let i = 0; i < seconds * 2; i += 1) {
    await new Promise((r) => setTimeout(r, 500));
    await page.evaluate((line) => fetch('/api/line', { method: 'POST', body: line }),
      lines[i % lines.length]);
  }
  const exited = new Promise((r) => preview.on('exit', r));
  preview.kill('SIGINT');
  await exited;
  await browser.close();

  const m = /stopped after (\d+) frame\(s\) in ([\d.]+) s \(([\d.]+) fps\); frame work mean ([\d.]+) ms, worst ([\d.]+) ms, (\d+) over the ([\d.]+) ms budget/
    .exec(out);
  if (!m) throw new Error(`no figures in: ${out}`);
  const [, frames, , fps, mean, worst, over, budget] = m;
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  const where = `${cores} cores`;
  row(`preview: frames a second (${frames} frames, ${where}, page open)`, `${fps} fps`,
    'the target', '60 fps', `${(fps / 60).toFixed(2)}x`, '>= 0.98x', fps / 60 >= 0.98 ? 'met'
      : 'missed');
  row('preview: mean frame work (host frame and the preview\'s reading)', `${mean} ms`,
    'frame budget', `${budget} ms`, `${(mean / budget).toFixed(2)}x`, '<= 0.5x',
    mean / budget <= 0.5 ? 'met' : 'missed');
  row('preview: worst frame work', `${worst} ms`, 'frame budget', `${budget} ms`,
    `${(worst / budget).toFixed(2)}x`, '-', 'info');
  row('  frames whose work exceeded the budget', over, 'frames', frames,
    `${(over / frames).toFixed(3)}x`, '-', 'info');
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
