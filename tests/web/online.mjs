// The web build's online scenarios: pages in headless Chromium with the desktop build's
// matchmaking service (and relay, and games) as real processes on 127.0.0.1. Every process a
// scenario starts is killed when it ends, by its own pid.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Game, sleep, waitFor } from './lib/game.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const LIST = '/Canvas/MatchListPanel';
const ENTRY = `${LIST}/RoomList/RoomListItem/Label`;

function check(ok, message) {
  if (!ok) throw new Error(message);
}

// A process of the desktop build, its output kept in the scenario's folder.
class Proc {
  constructor(ctx, name, file, args, env = {}) {
    this.name = name;
    this.log = path.join(ctx.dir, `${name}.out`);
    this.out = fs.openSync(this.log, 'w');
    this.child = spawn(file, args, { stdio: ['ignore', this.out, this.out], env: { ...process.env, ...env } });
    this.exit = new Promise((r) => this.child.once('exit', (code, signal) => r(code ?? signal)));
    ctx.procs.push(this);
  }
  text() { return fs.readFileSync(this.log, 'utf8'); }
  async line(text, timeoutMs) {
    return waitFor(() => this.text().includes(text), { timeoutMs, what: `${this.name}: a line with "${text}"`, everyMs: 100 });
  }
  kill(signal = 'SIGTERM') {
    if (this.child.exitCode === null && this.child.signalCode === null) process.kill(this.child.pid, signal);
  }
}

function binaries(ctx) {
  const build = ctx.opts.native ? path.dirname(ctx.opts.native) : path.join(repo, 'build');
  const b = { game: path.join(build, 'tankbattle'), matchmaker: path.join(build, 'tank-matchmaker'),
              relay: path.join(build, 'tank-relay') };
  for (const k of ['game', 'matchmaker']) check(fs.existsSync(b[k]), `${b[k]} is missing: make build first`);
  return b;
}

async function portFrom(file, timeoutMs, what) {
  await waitFor(() => fs.existsSync(file) && fs.readFileSync(file, 'utf8').trim() !== '', { timeoutMs, what, everyMs: 100 });
  return fs.readFileSync(file, 'utf8').trim();
}

// The matchmaking service on a free port; resolves to its http:// address.
async function startService(ctx, bin, extra = []) {
  const portFile = path.join(ctx.dir, 'mm.port');
  const p = new Proc(ctx, 'service', bin.matchmaker, ['--listen', '127.0.0.1:0', '--port-file', portFile, ...extra]);
  const port = await portFrom(portFile, 10000, 'the matchmaking service to listen');
  return { proc: p, url: `http://127.0.0.1:${port}` };
}

// The page's files and the service behind one origin, as a site may put them behind one
// front server: /v1/ goes to the service, the rest to the page's file server.
async function frontServer(ctx, pageBase, serviceUrl) {
  const page = new URL(pageBase), service = new URL(serviceUrl);
  const server = http.createServer((req, res) => {
    const to = req.url.startsWith('/v1/') ? service : page;
    const up = http.request({ host: to.hostname, port: to.port, path: req.url, method: req.method, headers: req.headers },
      (r) => { res.writeHead(r.statusCode, r.headers); r.pipe(res); });
    up.on('error', () => { res.writeHead(502); res.end(); });
    req.pipe(up);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  ctx.closers.push(() => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); }));
  return `http://127.0.0.1:${server.address().port}/`;
}

// A desktop game in real time under a script, on the online menu.
function desktopGame(ctx, bin, name, serviceUrl, script, extra = []) {
  const file = path.join(ctx.dir, `${name}.tbs`);
  fs.writeFileSync(file, script);
  return new Proc(ctx, name, bin.game, ['--headless', '--seed', '7', '--scene', '1', '--matchmaker', serviceUrl,
    '--data-dir', path.join(ctx.dir, `${name}-data`), ...extra, '--script', file], { XDG_RUNTIME_DIR: ctx.dir });
}

async function withProcesses(ctx, body) {
  ctx.procs = [];
  ctx.closers = [];
  try {
    await body();
  } finally {
    for (const p of ctx.procs) p.kill();
    await Promise.race([Promise.all(ctx.procs.map((p) => p.exit)), sleep(3000)]);
    for (const p of ctx.procs) p.kill('SIGKILL');
    for (const c of ctx.closers) await c();
    for (const p of ctx.procs) fs.closeSync(p.out);
  }
}

// ------------------------------------------------------------------ the room list in a page

// The page asks the desktop's matchmaking service with the browser's fetch and lists the room
// a desktop game created; with no service at its address the list says so instead of waiting.
async function rooms(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const service = await startService(ctx, bin);
    const host = desktopGame(ctx, bin, 'host', service.url, `wait-until text ${LIST}/Status "No rooms at the moment." timeout 20
type /Canvas/HostPanel/RoomNameInput "Arena"
click HostGame.CreateRoom
wait-until scene 11 timeout 20
wait 60
quit
`);
    await host.line('Hosting on 127.0.0.1:', 30000);
    const front = await frontServer(ctx, ctx.base, service.url);
    const page = await ctx.page();
    const game = new Game(page, front);
    const files = { '/tmp/list.tbs': `wait-until text ${ENTRY} "Arena (1/8 )" timeout 20\nprint-text ${ENTRY}\nquit\n` };
    await game.load(['--scene', '1', '--matchmaker', front.replace(/\/$/, ''), '--script', '/tmp/list.tbs'], { files });
    check((await game.exited(40000, 'the page to list the room')) === 0, 'the page did not list the desktop host\'s room');
    ctx.log(`the page lists "${game.after(`${ENTRY}:`)[0] ?? page.texts().find((l) => l.includes('Arena'))}"`);

    // No service where the page looks: a notice in the list, soon.
    const gone = new Game(await ctx.page(), ctx.base);
    const none = { '/tmp/none.tbs': `wait-until text ${LIST}/Status "Could not get room list." timeout 20\nquit\n` };
    await gone.load(['--scene', '1', '--matchmaker', 'http://127.0.0.1:9', '--script', '/tmp/none.tbs'], { files: none });
    check((await gone.exited(40000, 'the notice of no service')) === 0, 'no notice when the service cannot be reached');
    ctx.log('with no service: "Could not get room list."');
  });
}

// ------------------------------------------------------------------ matches through the relay

// A secret shared by the service and the relay, made for this run.
function secretFile(ctx) {
  const file = path.join(ctx.dir, 'relay.secret');
  fs.writeFileSync(file, crypto.randomBytes(32).toString('hex'), { mode: 0o600 });
  return file;
}

// A service that signs relay tickets and lets the page's origin call it, and a relay
// registered with it (both on free ports).
async function serviceAndRelay(ctx, bin) {
  check(fs.existsSync(bin.relay), `${bin.relay} is missing: make build first`);
  const secret = secretFile(ctx);
  const origin = new URL(ctx.base).origin;
  const service = await startService(ctx, bin, ['--secret-file', secret, '--allow-origin', origin]);
  const relayPorts = path.join(ctx.dir, 'relay.ports');
  const relay = new Proc(ctx, 'relay', bin.relay, ['--udp', '127.0.0.1:0', '--ws', '127.0.0.1:0', '--secret-file', secret,
    '--matchmaker', service.url, '--heartbeat-seconds', '1', '--port-file', relayPorts]);
  const ports = await portFrom(relayPorts, 10000, 'the relay to listen');
  check(/ws \d+/.test(ports), `the relay's port file says ${ports}`);
  // Its first heartbeat registers it; rooms created before that would get no relay.
  await sleep(1500);
  return { service, relay };
}

// Everyone plays at one pace: a fixed step of 0.1 s, 60 frames a second (six times real time),
// the autopilot driving and firing.
const PACE = ['--fixed-dt', '0.1', '--frame-rate', '60', '--autopilot'];
const ROWS = '/Boards/FinalScoreBoard/Box/List';
const board = (n) => Array.from({ length: n }, (_, i) => ['Name', 'Kills', 'Deaths'].map((c) => `print-text ${ROWS}/Row${i + 1}/${c}`).join('\n')).join('\n');

const HOST_SCRIPT = (name, players) => `set-pref text Username "${name}"
wait-until text ${LIST}/Status "No rooms at the moment." timeout 60
click GameTimer.DecreaseButton
click GameTimer.DecreaseButton
click GameTimer.DecreaseButton
click GameTimer.DecreaseButton
expect-text /Canvas/HostPanel/MatchLength/Time "1:00"
type /Canvas/HostPanel/RoomNameInput "Arena"
click HostGame.CreateRoom
wait-until scene 11 timeout 60
${players.map((p) => `wait-until log "${p} has joined!" timeout 120`).join('\n')}
click LobbyPanel.StartMatch
wait-until active /Boards/FinalScoreBoard timeout 200
wait 0.5
print "BOARD"
${board(players.length + 1)}
wait 3
quit
`;

const PLAYER_SCRIPT = (name, shown, players) => `set-pref text Username "${name}"
wait-until text ${ENTRY} "Arena (${shown}/8 )" timeout 120
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
wait-until text /MatchHUD/Clock "0:50" timeout 300
print "STARTED"
screenshot /out/match_clock.png
wait-until log "is DEAD!" timeout 300
print "KILLED"
screenshot /out/kill_line.png
wait-until active /Boards/FinalScoreBoard timeout 200
wait 0.5
print "BOARD"
${board(players)}
screenshot /out/final_board.png
wait-until scene 1 timeout 60
quit
`;

// The rows of the final scoreboard a peer printed after "BOARD".
function boardRows(lines, players) {
  const i = lines.lastIndexOf('BOARD');
  return i < 0 ? [] : lines.slice(i + 1, i + 1 + players * 3);
}
const procLines = (p) => p.text().split('\n').map((l) => l.replace(/^\[[a-z]+\] /, ''));

async function pagePlayer(ctx, serviceUrl, script, args = []) {
  const page = await ctx.page();
  const game = new Game(page, ctx.base);
  await game.load(['--scene', '1', '--matchmaker', serviceUrl, ...PACE, ...args, '--script', '/tmp/play.tbs'],
    { files: { '/tmp/play.tbs': script } });
  return game;
}

async function keepShots(ctx, game, names) {
  for (const n of names) {
    const png = await game.page.readFile(`/out/${n}`);
    if (png) ctx.save(`${ctx.pages.indexOf(game.page)}-${n}`, png);
  }
}

// A browser player joins a desktop host's room through the relay: the lobby lists it, the
// host starts, the page shows the clock, a kill line and the final scoreboard, the same rows
// as the host's.
async function webJoinsDesktop(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service } = await serviceAndRelay(ctx, bin);
    const host = desktopGame(ctx, bin, 'host', service.url, HOST_SCRIPT('Alice', ['Pat']), PACE);
    await host.line('Hosting on', 60000);
    const pat = await pagePlayer(ctx, service.url, PLAYER_SCRIPT('Pat', 1, 2));
    check((await pat.exited(400000, 'the page\'s match to end')) === 0, 'the page\'s script failed');
    await keepShots(ctx, pat, ['match_clock.png', 'kill_line.png', 'final_board.png']);
    await host.exit;
    const mine = boardRows(pat.page.texts(true), 2), theirs = boardRows(procLines(host), 2);
    check(mine.length === 6 && mine.join('|') === theirs.join('|'), `the page's board ${mine.join(' ')} is not the host's ${theirs.join(' ')}`);
    ctx.log(`final board on both: ${mine.join(' ')}`);
  });
}

export const onlineScenarios = { rooms, webJoinsDesktop };
