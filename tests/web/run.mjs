// The web build's tests in headless Chromium: each scenario gets a browser of its own (a fresh
// profile, so fresh saves) and prints one PASS or FAIL line; a failure prints the page's last
// console lines and leaves them, the browser's view and whatever the page wrote in --out.
//
//   node --experimental-websocket tests/web/run.mjs [--root build-web] [--out DIR]
//        [--echo] [scenario ...]          (scenarios: driver demo touch reload rooms; default all)
//   node --experimental-websocket tests/web/run.mjs --measure [--native build/tankbattle] [--loads N] [--battles N]
//   node --experimental-websocket tests/web/run.mjs --measure-online [--players N]   (2 to 8, default 8)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Browser } from './lib/browser.mjs';
import { serve } from './lib/server.mjs';
import { scenarios as offlineScenarios } from './scenarios.mjs';
import { measureOnline, onlineScenarios } from './online.mjs';
import { mixedScenarios } from './online_mixed.mjs';
import { phoneScenarios } from './phone.mjs';
import { phoneOnlineScenarios } from './phone_online.mjs';
import { measure } from './measure.mjs';

const scenarios = { ...offlineScenarios, ...phoneScenarios, ...phoneOnlineScenarios, ...onlineScenarios, ...mixedScenarios };
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');

function parseArgs(argv) {
  const o = { root: path.join(repo, 'build-web'), out: path.join(repo, 'out/web-test'), echo: false, names: [],
              measure: false, native: path.join(repo, 'build/tankbattle'), loads: 3, battles: 3 };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--root') o.root = path.resolve(value());
    else if (a === '--out') o.out = path.resolve(value());
    else if (a === '--echo') o.echo = true;
    else if (a === '--measure') o.measure = true;
    else if (a === '--measure-online') o.measureOnline = true;
    else if (a === '--players') o.players = Math.max(2, Math.min(8, parseInt(value(), 10) || 8));
    else if (a === '--native') o.native = path.resolve(value());
    else if (a === '--loads') o.loads = Math.max(1, Math.min(20, parseInt(value(), 10) || 3));
    else if (a === '--battles') o.battles = Math.max(1, Math.min(10, parseInt(value(), 10) || 3));
    else if (a.startsWith('-')) throw new Error(`unknown option ${a}`);
    else o.names.push(a);
  }
  return o;
}

// What a scenario is handed: a browser to launch (closed for it afterwards), the page's
// address, and a folder of its own for what it keeps.
class Context {
  constructor(name, opts, server) {
    this.name = name;
    this.opts = opts;
    this.base = server.url;
    this.server = server;
    this.dir = path.join(opts.out, name);
    fs.rmSync(this.dir, { recursive: true, force: true });
    fs.mkdirSync(this.dir, { recursive: true });
    this.browsers = [];
    this.pages = [];
  }
  async page({ width = 1280, height = 720, phone = null } = {}) {
    const b = await Browser.launch({ width, height });
    this.browsers.push(b);
    const p = await b.newPage();
    p.echo = this.opts.echo;
    if (phone) await p.emulatePhone(phone);
    else await p.setViewport({ width, height });
    this.pages.push(p);
    return p;
  }
  save(file, data) {
    fs.writeFileSync(path.join(this.dir, file), data);
    return path.join(this.dir, file);
  }
  log(msg) { console.log(`  ${this.name}: ${msg}`); }
  async close() {
    for (const b of this.browsers.splice(0)) await b.close();
  }
}

async function runScenario(name, scenario, opts, server) {
  const ctx = new Context(name, opts, server);
  const t0 = Date.now();
  let error = null;
  try {
    await scenario(ctx);
  } catch (e) {
    error = e;
  }
  const secs = ((Date.now() - t0) / 1000).toFixed(1);
  // Whatever happened, the console is kept, each line with the second of the scenario at
  // which the page wrote it; on failure the view too, and the last lines shown.
  const at = (l) => `${(((l.pageT ?? l.t) - t0) / 1000).toFixed(3).padStart(8)} ${l.text}`;
  ctx.pages.forEach((p, i) => ctx.save(`console${i ? '-' + i : ''}.txt`, p.lines.map(at).join('\n') + '\n'));
  if (error) {
    for (const [i, p] of ctx.pages.entries()) {
      try { ctx.save(`failure-view${i ? '-' + i : ''}.png`, await p.screenshot()); } catch {}
    }
    await ctx.close();
    console.log(`FAIL web.${name} (${secs} s): ${error.message}`);
    const last = ctx.pages.at(-1)?.texts(true).slice(-40) ?? [];
    if (last.length) console.log('  last console lines:\n' + last.map((l) => '  | ' + l).join('\n'));
    console.log(`  kept in ${ctx.dir}`);
    return false;
  }
  await ctx.close();
  console.log(`PASS web.${name} (${secs} s)`);
  return true;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  for (const f of ['index.html', 'tankbattle.js', 'tankbattle.wasm', 'tankbattle.data']) {
    if (!fs.existsSync(path.join(opts.root, f))) throw new Error(`${path.join(opts.root, f)} is missing: run make web first`);
  }
  fs.mkdirSync(opts.out, { recursive: true });
  const server = await serve(opts.root);
  try {
    if (opts.measure) {
      await measure({ opts, server, Context, repo });
      return 0;
    }
    if (opts.measureOnline) {
      const ctx = new Context('measure-online', opts, server);
      try { await measureOnline(ctx, { players: opts.players ?? 8 }); } finally { await ctx.close(); }
      return 0;
    }
    const names = opts.names.length ? opts.names : Object.keys(scenarios);
    for (const n of names) if (!scenarios[n]) throw new Error(`no scenario "${n}" (there are: ${Object.keys(scenarios).join(' ')})`);
    let failed = 0;
    for (const n of names) if (!(await runScenario(n, scenarios[n], opts, server))) ++failed;
    console.log(`web tests: ${names.length - failed} passed, ${failed} failed`);
    return failed ? 1 : 0;
  } finally {
    await server.close();
  }
}

main().then((code) => process.exit(code), (e) => {
  console.error(`web tests: ${e.message}`);
  process.exit(2);
});
