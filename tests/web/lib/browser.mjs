// Headless Chromium driven over its DevTools protocol with Node's own WebSocket (node
// --experimental-websocket): one browser per run in a fresh profile, pages attached as
// flat sessions on the browser's socket. Every wait has a deadline; close() kills the
// browser and removes the profile, and an exit of the driver does the same.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// WebGL 2 on SwiftShader: ANGLE over SwiftShader; --use-gl=swiftshader alone gives no GL.
const GPU_FLAGS = ['--use-angle=swiftshader', '--use-gl=angle', '--enable-unsafe-swiftshader'];

const children = new Set();
const profiles = new Set();
function killAll() {
  for (const c of children) killGroup(c);
  for (const p of profiles) try { fs.rmSync(p, { recursive: true, force: true }); } catch {}
}
process.on('exit', killAll);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => { killAll(); process.exit(130); });

// Chromium runs in a process group of its own (the GPU and page processes with it).
function killGroup(proc) {
  try { process.kill(-proc.pid, 'SIGKILL'); } catch {}
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` (sync or async) until it returns something truthy; throws `what` at the deadline.
export async function waitFor(check, { timeoutMs, what, everyMs = 50 }) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out after ${(timeoutMs / 1000).toFixed(0)} s waiting for ${what}`);
    await sleep(everyMs);
  }
}

class Cdp {
  constructor(ws) {
    this.ws = ws;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.closed = false;
    ws.addEventListener('message', (ev) => {
      const msg = JSON.parse(ev.data);
      if (msg.id !== undefined) {
        const p = this.pending.get(msg.id);
        if (!p) return;
        this.pending.delete(msg.id);
        if (msg.error) p.reject(new Error(`${p.method}: ${msg.error.message}`));
        else p.resolve(msg.result);
      } else {
        for (const l of this.listeners) l(msg);
      }
    });
    ws.addEventListener('close', () => {
      this.closed = true;
      for (const p of this.pending.values()) p.reject(new Error(`${p.method}: the browser went away`));
      this.pending.clear();
    });
  }
  send(method, params = {}, sessionId, timeoutMs = 60000) {
    if (this.closed) return Promise.reject(new Error(`${method}: the browser went away`));
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${timeoutMs / 1000} s`));
      }, timeoutMs);
      this.pending.set(id, {
        method,
        resolve: (v) => { clearTimeout(timer); resolve(v); },
        reject: (e) => { clearTimeout(timer); reject(e); },
      });
      this.ws.send(JSON.stringify(msg));
    });
  }
}

// One tab. Keeps every console line (the game's log lines) with the time it arrived.
export class Page {
  constructor(cdp, sessionId, targetId) {
    this.cdp = cdp;
    this.session = sessionId;
    this.targetId = targetId;
    this.lines = [];     // {text, level, t, pageT} in arrival order, every load of the page
    this.errors = [];    // uncaught exceptions and failed loads
    this.echo = false;   // print console lines as they come
    this.lineWatchers = [];
    cdp.listeners.add((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === 'Runtime.consoleAPICalled') {
        const text = m.params.args.map(argText).join(' ');
        this.addLine(text, m.params.type, m.params.timestamp);
      } else if (m.method === 'Runtime.exceptionThrown') {
        const d = m.params.exceptionDetails;
        const text = `uncaught: ${d.exception?.description ?? d.text}`;
        this.errors.push(text);
        this.addLine(text, 'error');
      } else if (m.method === 'Log.entryAdded') {
        const e = m.params.entry;
        if (e.level === 'error') this.addLine(`[${e.source}] ${e.text}${e.url ? ' ' + e.url : ''}`, 'browser');
      }
    });
  }
  // `t` is when the line reached us; `pageT` when the page wrote it (a busy machine may hold
  // a page's lines back for seconds), where the browser says.
  addLine(text, level, pageT = null) {
    this.lines.push({ text, level, t: Date.now(), pageT });
    if (this.echo) console.log(`  | ${text}`);
    for (const f of this.lineWatchers) f(text);
  }
  // Calls `f` with every console line from now on.
  watchLines(f) { this.lineWatchers.push(f); }
  send(method, params, timeoutMs) { return this.cdp.send(method, params, this.session, timeoutMs); }

  async init() {
    await this.send('Page.enable');
    await this.send('Runtime.enable');
    await this.send('Log.enable');
  }
  // Runs before any script of every later document: the harness's hooks (pre-run, timers).
  async onNewDocument(source) {
    await this.send('Page.addScriptToEvaluateOnNewDocument', { source });
  }
  async navigate(url) {
    this.mark = this.lines.length;
    const r = await this.send('Page.navigate', { url });
    if (r.errorText) throw new Error(`cannot load ${url}: ${r.errorText}`);
  }
  // The value of a JS expression (awaited when it is a promise); page exceptions are errors.
  async evaluate(expression, timeoutMs = 60000) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, timeoutMs);
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(`page: ${d.exception?.description ?? d.text}`);
    }
    return r.result.value;
  }
  // Console lines since the last navigation (or all of them).
  texts(all = false) { return this.lines.slice(all ? 0 : this.mark ?? 0).map((l) => l.text); }
  findLine(pred, all = false) {
    const from = all ? 0 : this.mark ?? 0;
    for (let i = from; i < this.lines.length; ++i) if (pred(this.lines[i].text)) return this.lines[i];
    return null;
  }
  async waitForLine(pred, timeoutMs, what) {
    return waitFor(() => {
      if (this.errors.length) throw new Error(`the page failed: ${this.errors[0]}`);
      return this.findLine(pred);
    }, { timeoutMs, what });
  }
  // Waits for a JS condition in the page; a page that throws while loading counts as not yet.
  async waitForJs(expression, timeoutMs, what) {
    return waitFor(async () => {
      if (this.errors.length) throw new Error(`the page failed: ${this.errors[0]}`);
      try { return await this.evaluate(expression, 10000); } catch { return null; }
    }, { timeoutMs, what, everyMs: 100 });
  }
  async screenshot() {
    const r = await this.send('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(r.data, 'base64');
  }
  // The page's own size in CSS pixels (the window's includes what the browser keeps for itself).
  async setViewport({ width, height }) {
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
  }
  // A phone: CSS size, pixel ratio, touch events with several fingers.
  async emulatePhone({ width, height, deviceScaleFactor = 1 }) {
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor, mobile: true });
    await this.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  }
  // type: touchStart | touchMove | touchEnd | touchCancel; points: [{x, y, id}] in CSS pixels,
  // every finger still down (touchEnd: the fingers that stay).
  async touch(type, points) {
    await this.send('Input.dispatchTouchEvent', {
      type,
      touchPoints: points.map((p) => ({ x: p.x, y: p.y, id: p.id, radiusX: 4, radiusY: 4, force: 1 })),
    });
  }
  // A whole tap: down, held for a few frames, up at the same place.
  async tap(x, y, holdMs = 80) {
    await this.touch('touchStart', [{ x, y, id: 1 }]);
    await sleep(holdMs);
    await this.touch('touchEnd', []);
  }
  // A file from the page's Emscripten file system, or null when it is not there.
  async readFile(file) {
    const b64 = await this.evaluate(`(() => {
      const FS = (window.Module || {}).FS;
      if (!FS) throw new Error('no Module.FS');
      let data;
      try { data = FS.readFile(${JSON.stringify(file)}); } catch (e) { return null; }
      let s = '';
      for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return btoa(s);
    })()`);
    return b64 === null ? null : Buffer.from(b64, 'base64');
  }
  async listDir(dir) {
    return this.evaluate(`(() => {
      try { return window.Module.FS.readdir(${JSON.stringify(dir)}).filter((n) => n !== '.' && n !== '..'); }
      catch (e) { return []; }
    })()`);
  }
}

function argText(a) {
  if (a.type === 'string') return a.value;
  if (a.value !== undefined) return String(a.value);
  return a.description ?? a.type;
}

export class Browser {
  static async launch({ width = 1280, height = 720, extraFlags = [] } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tb-chromium-'));
    profiles.add(profile);
    const args = [
      '--headless=new', '--no-sandbox', ...GPU_FLAGS, `--window-size=${width},${height}`,
      '--remote-debugging-port=0', `--user-data-dir=${profile}`,
      '--no-first-run', '--no-default-browser-check', '--disable-extensions', '--mute-audio',
      // Timers of a page that no one looks at are not slowed down: the game runs in real time.
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows', '--autoplay-policy=user-gesture-required',
      ...extraFlags, 'about:blank',
    ];
    // Its temporary files (the profile's lock socket among them) go inside the profile, which
    // close() removes, even when the browser had to be killed.
    const proc = spawn('chromium', args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true,
                                           env: { ...process.env, TMPDIR: profile } });
    children.add(proc);
    let stderr = '';
    proc.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
    let exited = null;
    proc.on('exit', (code, sig) => { exited = `exited with ${sig ?? code}`; children.delete(proc); });
    const portFile = path.join(profile, 'DevToolsActivePort');
    const [port, wsPath] = await waitFor(() => {
      if (exited) throw new Error(`chromium ${exited}: ${stderr}`);
      try {
        const lines = fs.readFileSync(portFile, 'utf8').split('\n');
        return lines.length >= 2 && lines[1] ? lines : null;
      } catch { return null; }
    }, { timeoutMs: 30000, what: 'chromium to open its DevTools port' });
    const ws = new WebSocket(`ws://127.0.0.1:${port}${wsPath}`);
    await new Promise((resolve, reject) => {
      ws.addEventListener('open', resolve, { once: true });
      ws.addEventListener('error', () => reject(new Error('cannot connect to chromium')), { once: true });
    });
    const b = new Browser(proc, profile, new Cdp(ws));
    b.stderr = () => stderr;
    return b;
  }
  constructor(proc, profile, cdp) {
    this.proc = proc;
    this.profile = profile;
    this.cdp = cdp;
  }
  async newPage() {
    const { targetId } = await this.cdp.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.cdp.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this.cdp, sessionId, targetId);
    await page.init();
    return page;
  }
  async close() {
    try { await this.cdp.send('Browser.close', {}, undefined, 5000); } catch {}
    const gone = await waitFor(() => this.proc.exitCode !== null || this.proc.signalCode !== null,
      { timeoutMs: 5000, what: 'chromium to close' }).catch(() => false);
    killGroup(this.proc);  // what is left of the group: page processes that outlive the browser
    children.delete(this.proc);
    try { fs.rmSync(this.profile, { recursive: true, force: true }); } catch {}
    profiles.delete(this.profile);
  }
}
