// Does a battle in the page play like the desktop's? The autopilot plays one offline battle
// per seed at a fixed step in both builds (the page in headless Chromium, the desktop build
// --offscreen), and the medians of how long it survived and how many it destroyed are set
// side by side. Printed, not checked.
//
//   node --experimental-websocket bench/web_battle_alike.mjs [--root build-web] [--native build/tankbattle]
//        [--seeds N] [--step SECONDS] [--cap SECONDS]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Browser } from '../tests/web/lib/browser.mjs';
import { Game } from '../tests/web/lib/game.mjs';
import { serve } from '../tests/web/lib/server.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const opts = { root: path.join(repo, 'build-web'), native: path.join(repo, 'build/tankbattle'), seeds: 10, step: '0.033333',
               cap: 150 };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i], v = () => process.argv[++i];
  if (a === '--root') opts.root = path.resolve(v());
  else if (a === '--native') opts.native = path.resolve(v());
  else if (a === '--seeds') opts.seeds = Math.max(1, Math.min(50, parseInt(v(), 10) || 10));
  else if (a === '--step') opts.step = v();
  else if (a === '--cap') opts.cap = Math.max(10, Math.min(600, parseInt(v(), 10) || 150));
  else throw new Error(`unknown option ${a}`);
}

// Checks the end screen once a game second until the cap; prints the second it came and the
// score (one point a kill).
function script(cap) {
  const lines = ['wait-until scene 3 timeout 60'];
  for (let s = 1; s <= cap; ++s) {
    lines.push('wait 1', 'if active PauseMenuOffline.EndScreen yes', `print "Survived: ${s}"`,
      'print-text ScoreKeeperOffline.scoreText', 'quit', 'end');
  }
  lines.push(`print "Survived: ${cap + 1}"`, 'print-text ScoreKeeperOffline.scoreText', 'quit');
  return lines.join('\n') + '\n';
}

function read(lines) {
  const i = lines.findIndex((l) => l.startsWith('Survived: '));
  if (i < 0) return null;
  const kills = /Score: (\d+)/.exec(lines.slice(i + 1).find((l) => l.includes('Score: ')) ?? '');
  return { survived: parseInt(lines[i].slice(10), 10), kills: kills ? parseInt(kills[1], 10) : NaN };
}

const args = (seed) => ['--fixed-dt', opts.step, '--autopilot', '--seed', String(seed), '--scene', '3'];

async function nativeBattle(seed, file, dir) {
  const out = [];
  const p = spawn(opts.native, ['--offscreen', '--window-size', '640x360', ...args(seed), '--data-dir', path.join(dir, `n${seed}`),
    '--script', file], { stdio: ['ignore', 'pipe', 'pipe'] });
  p.stdout.on('data', (d) => out.push(...d.toString().split('\n')));
  const timer = setTimeout(() => p.kill('SIGKILL'), 600000);
  await new Promise((r) => p.once('exit', r));
  clearTimeout(timer);
  return read(out.map((l) => l.trim()));
}

async function pageBattle(base, seed) {
  const b = await Browser.launch({ width: 640, height: 360 });
  try {
    const page = await b.newPage();
    await page.setViewport({ width: 640, height: 360 });
    const game = new Game(page, base);
    await game.load([...args(seed), '--script', '/tmp/b.tbs'], { files: { '/tmp/b.tbs': script(opts.cap) } });
    await game.exited(900000, `the page's battle with seed ${seed}`);
    return read(page.texts(true));
  } finally {
    await b.close();
  }
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b), m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function main() {
  for (const f of [path.join(opts.root, 'tankbattle.wasm'), opts.native])
    if (!fs.existsSync(f)) throw new Error(`${f} is missing: make web and make build first`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'battle-alike-'));
  const file = path.join(dir, 'b.tbs');
  fs.writeFileSync(file, script(opts.cap));
  const server = await serve(opts.root);
  const rows = [];
  try {
    for (let seed = 1; seed <= opts.seeds; ++seed) {
      // One after the other, alternating, so that machine load falls on both alike.
      const n = await nativeBattle(seed, file, dir);
      const w = await pageBattle(server.url, seed);
      rows.push({ seed, n, w });
      const f = (r) => (r ? `${r.survived} s, ${r.kills} kills` : 'no result');
      console.log(`seed ${seed}: desktop ${f(n)} | page ${f(w)}`);
    }
  } finally {
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const ok = rows.filter((r) => r.n && r.w);
  const m = (k, side) => median(ok.map((r) => r[side][k]));
  const ratio = (k) => (m(k, 'n') ? m(k, 'w') / m(k, 'n') : NaN);
  console.log(`over ${ok.length} seeds at a step of ${opts.step} s (survival capped at ${opts.cap + 1} s):`);
  console.log(`  median survival: desktop ${m('survived', 'n')} s, page ${m('survived', 'w')} s (page/desktop ${ratio('survived').toFixed(3)})`);
  console.log(`  median kills:    desktop ${m('kills', 'n')}, page ${m('kills', 'w')} (page/desktop ${ratio('kills').toFixed(3)})`);
  console.log(`  same battle on both (survival and kills equal): ${ok.filter((r) => r.n.survived === r.w.survived && r.n.kills === r.w.kills).length} of ${ok.length} seeds`);
}

main().then(() => process.exit(0), (e) => { console.error(`web_battle_alike: ${e.message}`); process.exit(2); });
