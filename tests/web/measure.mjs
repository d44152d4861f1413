// Measurements of the web build, printed (not checked): the download gzipped, the time from
// navigation to the first frame of the main screen (median of several loads), and battle
// frames a second in the browser on SwiftShader beside the native --offscreen build (llvmpipe)
// playing the same script at the same window size. Frames a second are read the same way in
// both: the wall time between two lines the script prints 600 frames apart.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { Game, waitFor } from './lib/game.mjs';

const BATTLE_FRAMES = 600;
const BATTLE_SCRIPT = `
frames 10
click MainScreenController.Play
wait-until scene 7
frames 5
click MapSelecter.SelecTMap 3
click MainScreen.MapSelecter.SelectTank 2
wait-until scene 3 timeout 120
wait 5
print "Battle: measuring"
frames ${BATTLE_FRAMES}
print "Battle: measured"
quit
`;
const BATTLE_ARGS = ['--fixed-dt', '0.016667', '--autopilot', '--seed', '7'];

const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
const mb = (n) => `${(n / 1e6).toFixed(2)} MB`;

// A phone on a slow line: 9 Mbit/s down, 60 ms each way, a CPU four times slower than this one.
const SLOW_LINE = { offline: false, latency: 60, downloadThroughput: 9e6 / 8, uploadThroughput: 2e6 / 8 };
const SLOW_CPU = 4;
const PHONE3 = { width: 844, height: 390, deviceScaleFactor: 3 };

// A first visit (no cache, no offline copy): the bytes the server sent, compressed as it
// sends them, and the time from navigation to the main screen's first frame.
async function firstVisit(ctx, server, { slow }) {
  const page = await ctx.page({ width: PHONE3.width, height: PHONE3.height, phone: PHONE3 });
  await page.send('Network.enable');
  await page.send('Network.setCacheDisabled', { cacheDisabled: true });
  await page.send('Network.setBypassServiceWorker', { bypass: true });
  if (slow) {
    await page.send('Network.emulateNetworkConditions', SLOW_LINE);
    await page.send('Emulation.setCPUThrottlingRate', { rate: SLOW_CPU });
  }
  const from = server.stats.requests.length;
  const game = new Game(page, ctx.base);
  await game.load(['--script', '/tmp/idle.tbs'], { files: { '/tmp/idle.tbs': 'frames 30\nquit\n' }, startMs: 180000 });
  const s = await waitFor(async () => { const st = await game.state(); return st.firstFrameMs ? st : null; },
    { timeoutMs: 10000, what: 'the first frame\'s time' });
  await game.exited(120000);
  const sent = server.stats.requests.slice(from).filter((r) => r.status === 200);
  await ctx.close();
  return { ms: s.firstFrameMs, sent };
}

// Battle frames a second on a phone of ratio 3, in real time (the render scale adapts).
async function phoneBattle(ctx) {
  const page = await ctx.page({ width: PHONE3.width, height: PHONE3.height, phone: PHONE3 });
  const game = new Game(page, ctx.base);
  await game.load(['--autopilot', '--seed', '7', '--script', '/tmp/battle.tbs'], { files: { '/tmp/battle.tbs': BATTLE_SCRIPT } });
  const a = await game.line('Battle: measuring', 180000);
  const phases = "JSON.parse(Module.ccall('tb_frame_phases', 'string', [], []))";
  const p0 = await page.evaluate(phases);
  const b = await game.line('Battle: measured', 300000);
  const p1 = await page.evaluate(phases);
  const size = await page.evaluate('(() => { const c = document.querySelector("canvas"); return c ? c.width + "x" + c.height : "?"; })()');
  const steps = page.texts().filter((l) => l.includes('device pixels per CSS pixel')).map((l) => l.replace(/^.*render: /, ''));
  await ctx.close();
  // The page's main thread per frame, by phase (the drawing itself runs in the browser's GPU
  // process: what the main thread does not wait for is not here).
  const n = p1.frames - p0.frames;
  const thread = Object.keys(p1).filter((k) => k !== 'frames').map((k) => `${k} ${((p1[k] - p0[k]) / n).toFixed(1)}`).join(', ');
  return { fps: BATTLE_FRAMES / ((b.t - a.t) / 1000), size, steps, thread };
}

// What the page fetched while it loaded (as the server saw it), each file gzipped as a web
// server would send it.
function sizes(root, requests) {
  const files = [...new Set(requests.filter((r) => r.status === 200).map((r) => new URL(r.url, 'http://x').pathname))];
  return files.sort().map((f) => {
    const raw = fs.readFileSync(path.join(root, f === '/' ? 'index.html' : f.slice(1)));
    return { f: f.slice(1) || 'index.html', raw: raw.length, gz: zlib.gzipSync(raw, { level: 6 }).length };
  });
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function firstFrames(ctx, loads) {
  const times = [];
  const page = await ctx.page();
  await page.send('Network.enable');
  await page.send('Network.setCacheDisabled', { cacheDisabled: true });
  const game = new Game(page, ctx.base);
  for (let i = 0; i < loads; ++i) {
    await game.load(['--fixed-dt', '0.016667', '--script', '/tmp/idle.tbs'], { files: { '/tmp/idle.tbs': 'frames 30\nquit\n' } });
    const s = await waitFor(async () => { const st = await game.state(); return st.firstFrameMs ? st : null; },
      { timeoutMs: 10000, what: 'the first frame\'s time' });
    times.push(s.firstFrameMs);
    await game.exited(60000);
  }
  return times;
}

async function browserBattle(ctx) {
  const page = await ctx.page({ width: 1280, height: 720 });
  const game = new Game(page, ctx.base);
  await game.load([...BATTLE_ARGS, '--script', '/tmp/battle.tbs'], { files: { '/tmp/battle.tbs': BATTLE_SCRIPT } });
  const a = await game.line('Battle: measuring', 180000);
  const f0 = (await game.state()).frames;
  const b = await game.line('Battle: measured', 300000);
  const f1 = (await game.state()).frames;
  const size = await page.evaluate('(() => { const c = document.querySelector("canvas"); return c ? c.width + "x" + c.height : "?"; })()');
  const renderer = (page.findLine((l) => l.includes('render: '))?.text ?? '?') + '; ' + await page.evaluate(`(() => {
    const gl = document.querySelector('canvas')?.getContext('webgl2');
    const ext = gl && gl.getExtension('WEBGL_debug_renderer_info');
    return ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : 'renderer not told';
  })()`);
  return { fps: BATTLE_FRAMES / ((b.t - a.t) / 1000), raf: (f1 - f0) / ((b.t - a.t) / 1000), size, renderer };
}

// The native game with the same script, its stdout lines timed as they arrive.
export async function nativeBattle(exe) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tb-native-'));
  try {
    fs.writeFileSync(path.join(dir, 'battle.tbs'), BATTLE_SCRIPT);
    const proc = spawn(exe, ['--offscreen', '--window-size', '1280x720', ...BATTLE_ARGS, '--script', path.join(dir, 'battle.tbs'),
      '--data-dir', path.join(dir, 'data')], { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, XDG_RUNTIME_DIR: dir } });
    const times = {};
    let buf = '';
    proc.stdout.on('data', (d) => {
      buf += d;
      let i;
      while ((i = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        if (line.startsWith('Battle: ')) times[line] = Date.now();
        if (line.includes('render: ')) times.renderer = line.slice(line.indexOf('render: '));
      }
    });
    proc.stderr.on('data', (d) => {
      const m = /render: [^\n]*/.exec(String(d));
      if (m) times.renderer = m[0];
    });
    const code = await new Promise((resolve) => {
      const timer = setTimeout(() => proc.kill('SIGKILL'), 300000);
      proc.on('exit', (c) => { clearTimeout(timer); resolve(c); });
    });
    const a = times['Battle: measuring'], b = times['Battle: measured'];
    if (code !== 0 || !a || !b) throw new Error(`the native battle exited with ${code}`);
    return { fps: BATTLE_FRAMES / ((b - a) / 1000), renderer: times.renderer ?? '?' };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

export async function measure({ opts, server, Context }) {
  const ctx = new Context('measure', opts, server);
  try {
    // The phone's three figures (goals: 2.0 MB, 4 s, 45 frames a second).
    const visit = await firstVisit(ctx, server, { slow: false });
    const bytes = visit.sent.reduce((n, r) => n + r.size, 0);
    console.log(`phone, first visit: ${mb(bytes)} sent by the server, compressed as sent (goal 2.0 MB):`);
    for (const r of visit.sent) console.log(`  ${new URL(r.url, 'http://x').pathname.slice(1).padEnd(24)} ${kb(r.size).padStart(10)} ${r.encoding ?? 'as is'}`);
    const br = ['tankbattle.js', 'tankbattle.wasm', 'tankbattle.data', 'index.html'].reduce((n, f) => {
      const p = path.join(opts.root, f + '.br');
      return n + (fs.existsSync(p) ? fs.statSync(p).size : 0);
    }, 0);
    if (br) console.log(`  (brotli, which browsers take over https: ${mb(br)} for the page and the program)`);
    const slow = [];
    for (let i = 0; i < opts.loads; ++i) slow.push((await firstVisit(ctx, server, { slow: true })).ms);
    console.log(`phone, first visit at 9 Mbit/s, 60 ms, CPU ${SLOW_CPU}x slower: main screen after median ` +
      `${(median(slow) / 1000).toFixed(2)} s of ${slow.length} (${slow.map((t) => (t / 1000).toFixed(2)).join(', ')} s; goal 4 s)`);
    const phone = [];
    for (let i = 0; i < opts.battles; ++i) phone.push(await phoneBattle(ctx));
    console.log(`phone battle, 844x390 at ratio 3, SwiftShader: median ${median(phone.map((x) => x.fps)).toFixed(1)} frames/s ` +
      `(${phone.map((x) => `${x.fps.toFixed(1)} at ${x.size}`).join(', ')}; goal 45)` +
      (phone[0].steps.length ? `\n    render scale: ${phone[0].steps.join(', ')}` : '') +
      `\n    main thread per frame, ms: ${phone.map((x) => x.thread).join('; ')}`);

    const served = server.stats.requests.length;
    const times = await firstFrames(ctx, opts.loads);
    const rows = sizes(opts.root, server.stats.requests.slice(served));
    console.log('download (gzip -6):');
    for (const r of rows) console.log(`  ${r.f.padEnd(18)} ${kb(r.raw).padStart(10)} raw ${kb(r.gz).padStart(10)} gzipped`);
    const total = rows.reduce((s, r) => ({ raw: s.raw + r.raw, gz: s.gz + r.gz }), { raw: 0, gz: 0 });
    console.log(`  ${'total'.padEnd(18)} ${kb(total.raw).padStart(10)} raw ${kb(total.gz).padStart(10)} gzipped`);

    console.log(`first main-screen frame after navigation: median ${median(times).toFixed(0)} ms of ${times.length} loads` +
      ` (${times.map((t) => t.toFixed(0)).join(', ')} ms)`);
    await ctx.close();

    // The two side by side, taking turns, so that the machine's load falls on both alike.
    const web = [], nat = [];
    const haveNative = fs.existsSync(opts.native);
    for (let i = 0; i < opts.battles; ++i) {
      web.push(await browserBattle(ctx));
      await ctx.close();
      if (haveNative) nat.push(await nativeBattle(opts.native));
    }
    const fps = (v) => `median ${median(v.map((x) => x.fps)).toFixed(1)} frames/s (${v.map((x) => x.fps.toFixed(1)).join(', ')})`;
    console.log(`battle, browser on SwiftShader, canvas ${web[0].size}: ${fps(web)};` +
      ` animation frames ${median(web.map((x) => x.raf)).toFixed(1)}/s (the browser holds them to the display's 60)\n    ${web[0].renderer}`);
    if (haveNative) console.log(`battle, native --offscreen 1280x720: ${fps(nat)} (no vsync: as fast as it goes)\n    ${nat[0].renderer}`);
    else console.log(`battle, native: ${opts.native} not built (make build)`);
  } finally {
    await ctx.close();
  }
}
