// The web build's online scenarios: pages in headless Chromium with the desktop build's
// matchmaking service (and relay, and games) as real processes on 127.0.0.1. Every process a
// scenario starts is killed when it ends, by its own pid.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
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

// The secret the service signs relay tickets with and the relay checks them with, made for
// this scenario and handed to both through the environment.
function relaySecret(ctx) {
  ctx.secret ??= crypto.randomBytes(32).toString('hex');
  return { TANK_RELAY_SECRET: ctx.secret };
}

// The matchmaking service on a free port; resolves to its http:// address.
async function startService(ctx, bin, extra = [], name = 'service') {
  const portFile = path.join(ctx.dir, `${name}.port`);
  const p = new Proc(ctx, name, bin.matchmaker, ['--listen', '127.0.0.1:0', '--port-file', portFile, ...extra], relaySecret(ctx));
  const port = await portFrom(portFile, 10000, 'the matchmaking service to listen');
  return { proc: p, url: `http://127.0.0.1:${port}` };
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
  try {
    await body();
  } finally {
    for (const p of ctx.procs) p.kill();
    await Promise.race([Promise.all(ctx.procs.map((p) => p.exit)), sleep(3000)]);
    for (const p of ctx.procs) p.kill('SIGKILL');
    for (const p of ctx.procs) fs.closeSync(p.out);
  }
}

// ------------------------------------------------------------------ the room list in a page

// The page asks the desktop's matchmaking service, which allows the page's origin, with the
// browser's fetch and lists the room a desktop game created; with no service at its address
// the list says so instead of waiting.
async function rooms(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const service = await startService(ctx, bin, ['--allow-origin', new URL(ctx.base).origin]);
    const host = desktopGame(ctx, bin, 'host', service.url, `wait-until text ${LIST}/Status "No rooms at the moment." timeout 20
type /Canvas/HostPanel/RoomNameInput "Arena"
click HostGame.CreateRoom
wait-until scene 11 timeout 20
wait 60
quit
`);
    await host.line('Hosting on 127.0.0.1:', 30000);
    const page = await ctx.page();
    const game = new Game(page, ctx.base);
    const files = { '/tmp/list.tbs': `wait-until text ${ENTRY} "Arena (1/8 )" timeout 20\nprint-text ${ENTRY}\nquit\n` };
    await game.load(['--scene', '1', '--matchmaker', service.url, '--script', '/tmp/list.tbs'], { files });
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

// A service that signs relay tickets and lets the page's origin call it, and a relay
// registered with it (both on free ports).
async function serviceAndRelay(ctx, bin) {
  check(fs.existsSync(bin.relay), `${bin.relay} is missing: make build first`);
  const origin = new URL(ctx.base).origin;
  const service = await startService(ctx, bin, ['--allow-origin', origin]);
  const relayPorts = path.join(ctx.dir, 'relay.ports');
  const relay = new Proc(ctx, 'relay', bin.relay, ['--udp', '127.0.0.1:0', '--ws', '127.0.0.1:0',
    '--matchmaker', service.url, '--heartbeat-seconds', '1', '--port-file', relayPorts], relaySecret(ctx));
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

// What a player's page shows in the middle of a match is taken by the harness (keepViews):
// a screenshot the page takes itself holds its frames, and its link, until the software
// renderer has finished drawing, which on a busy machine is seconds, longer than its host
// waits before it takes a silent player for gone. After the match the page may take its own.
const view = (name) => `print "VIEW ${name}.png"`;

// A player's page: it finds the room in the list and joins; once the match runs it shows the
// clock, then the first kill line to come, then the final scoreboard. Nothing waits for one
// clock value (a slow frame on a busy machine can step over it) or for a kill line that may
// have come and gone before the wait began.
const PLAYER_SCRIPT = (name, shown, players) => `set-pref text Username "${name}"
wait-until text ${ENTRY} "Arena (${shown}/8 )" timeout 120
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
wait-until log "Playing a running match" timeout 300
wait 2
print "STARTED"
print-text /MatchHUD/Clock
${view('match_clock')}
wait-until active /MatchHUD/KillFeed/KillFeedLine timeout 400
print "KILL LINE"
print-text /MatchHUD/KillFeed/KillFeedLine/Text
${view('kill_line')}
wait-until active /Boards/FinalScoreBoard timeout 400
wait 0.5
print "BOARD"
${board(players)}
screenshot /out/final_board.png
wait-until scene 1 timeout 60
quit
`;

// The clock a player printed once its match ran, and its kill line: a running clock under the
// match's length, and a line that says who killed whom.
function checkClockAndKill(ctx, who, game, matchSeconds) {
  const clock = game.after('STARTED')[0] ?? '';
  const m = /^(\d+):(\d+)$/.exec(clock);
  check(m && +m[1] * 60 + +m[2] < matchSeconds, `${who}'s match clock reads "${clock}"`);
  const kill = game.after('KILL LINE')[0] ?? '';
  check(/ killed /.test(kill), `${who}'s kill line reads "${kill}"`);
  ctx.log(`${who}'s clock: ${clock}; kill line: ${kill}`);
}

// The rows of the final scoreboard a peer printed after "BOARD".
function boardRows(lines, players) {
  const i = lines.lastIndexOf('BOARD');
  return i < 0 ? [] : lines.slice(i + 1, i + 1 + players * 3);
}

async function pagePlayer(ctx, serviceUrl, script, pace = PACE) {
  const page = await ctx.page();
  const game = new Game(page, ctx.base);
  keepViews(ctx, game);
  await game.load(['--scene', '1', '--matchmaker', serviceUrl, ...pace, '--script', '/tmp/play.tbs'],
    { files: { '/tmp/play.tbs': script } });
  return game;
}

// Each `VIEW NAME` line the page prints: the harness captures the page's view as it is then
// (the page plays on meanwhile) and keeps it as N-NAME, N the page's number.
function keepViews(ctx, game) {
  game.views = [];
  game.page.watchLines((text) => {
    const m = /^VIEW (\S+)$/.exec(text);
    if (!m) return;
    game.views.push(game.page.screenshot().then(
      (png) => ctx.save(`${ctx.pages.indexOf(game.page)}-${m[1]}`, png),
      (e) => ctx.log(`no view for ${m[1]}: ${e.message}`)));
  });
}

// Waits for the views of the page the harness is capturing, and keeps the screenshots
// `names` the page took itself.
async function keepShots(ctx, game, names) {
  await Promise.all(game.views ?? []);
  for (const n of names) {
    const png = await game.page.readFile(`/out/${n}`);
    if (png) ctx.save(`${ctx.pages.indexOf(game.page)}-${n}`, png);
  }
}

// A browser hosts: two more browsers join it through the relay and play a match to its end;
// every peer's final board is the host's. While the match runs the host's tab is hidden
// behind another one, and the match goes on.
async function webHosts(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service } = await serviceAndRelay(ctx, bin);
    const host = await pagePlayer(ctx, service.url, HOST_SCRIPT('Alice', ['Bob', 'Cy']));
    await host.line('Hosting on', 60000);
    const bob = await pagePlayer(ctx, service.url, PLAYER_SCRIPT('Bob', 1, 3));
    await host.line('Bob has joined!', 120000);
    const cy = await pagePlayer(ctx, service.url, PLAYER_SCRIPT('Cy', 2, 3));
    await bob.line('STARTED', 300000);
    // Another tab in front of the host's: no display refreshes reach it from now on.
    const front = await ctx.browsers[0].newPage();
    await front.navigate('data:text/html,<p>another tab</p>');
    check(await host.page.evaluate('document.visibilityState') === 'hidden', 'the host\'s tab is not hidden');
    ctx.log('the host\'s tab is hidden for the rest of the match');
    for (const [who, g] of [['Bob', bob], ['Cy', cy]])
      check((await g.exited(400000, `${who}'s match to end`)) === 0, `${who}'s script failed: ${g.page.texts(true).filter((l) => l.startsWith('script:')).join(' ')}`);
    check((await host.exited(60000, 'the host page to end')) === 0, 'the host page\'s script failed');
    await keepShots(ctx, cy, ['match_clock.png', 'kill_line.png', 'final_board.png']);
    checkClockAndKill(ctx, 'Cy', cy, 60);
    // Every peer shows the whole room on its final board. (The counts are the replication's
    // business, tested on the desktop; a hidden host runs at the network tick, and a kill in its
    // last moments may reach one board and not yet another.)
    const names = (r) => [0, 3, 6].map((i) => r[i]).sort().join(' ');
    for (const [who, g] of [['the host', host], ['Bob', bob], ['Cy', cy]]) {
      const r = boardRows(g.page.texts(true), 3);
      check(r.length === 9 && names(r) === 'Alice Bob Cy', `${who}'s final board: ${r.join(' ')}`);
      ctx.log(`${who}'s final board: ${r.join(' ')}`);
    }
  });
}

// The relay dies in the middle of a match: every page, host and player, is back on the online
// menu with the notice.
async function relayKilled(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service, relay } = await serviceAndRelay(ctx, bin);
    const until = `wait-until scene 1 timeout 60
wait-until active /Canvas/DisconnectNotice timeout 10
print "NOTICE"
print-text /Canvas/DisconnectNotice
quit
`;
    const hostScript = HOST_SCRIPT('Alice', ['Pat']).replace(/wait-until active \/Boards[\s\S]*/, 'print "STARTED"\n' + until);
    const playerScript = PLAYER_SCRIPT('Pat', 1, 2).replace(/print "VIEW match_clock.png"[\s\S]*/, until);
    const host = await pagePlayer(ctx, service.url, hostScript);
    await host.line('Hosting on', 60000);
    const pat = await pagePlayer(ctx, service.url, playerScript);
    await pat.line('STARTED', 300000);
    relay.kill('SIGKILL');
    ctx.log('relay killed');
    for (const [who, g] of [['the host', host], ['the player', pat]]) {
      check((await g.exited(60000, `${who}'s page to go back to the menu`)) === 0, `${who}'s page did not show the notice`);
      const notice = g.after('NOTICE')[0] ?? '';
      check(notice.includes('The relay was lost.'), `${who}'s notice says "${notice}"`);
      ctx.log(`${who}: "${notice}"`);
    }
  });
}

// What the page meets that it must not trust or wait on: a service that does not allow the
// page's origin, a relay that is registered but cannot be reached, and the relay closing a
// browser's WebSocket that sends a text frame, an oversized frame or no ticket.
async function badInput(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    // 1. Another origin allowed, not this page's: the browser gets no answer it may read.
    const other = await startService(ctx, bin, ['--allow-origin', 'https://elsewhere.example'], 'other-service');
    const refused = new Game(await ctx.page(), ctx.base);
    await refused.load(['--scene', '1', '--matchmaker', other.url, '--script', '/tmp/r.tbs'],
      { files: { '/tmp/r.tbs': `wait-until text ${LIST}/Status "Could not get room list." timeout 20\nquit\n` } });
    check((await refused.exited(40000, 'the refused page')) === 0, 'a page of an origin not allowed got the room list');
    ctx.log('origin not allowed: "Could not get room list."');
    other.proc.kill();

    // 2. The relay's WebSocket endpoint as a browser's own WebSocket meets it.
    const alonePorts = path.join(ctx.dir, 'alone.ports');
    const alone = new Proc(ctx, 'relay-alone', bin.relay, ['--udp', '127.0.0.1:0', '--ws', '127.0.0.1:0',
      '--ws-hello-seconds', '2', '--port-file', alonePorts], relaySecret(ctx));
    const wsPort = /ws (\d+)/.exec(await portFrom(alonePorts, 10000, 'the relay to listen'))[1];
    const probe = await ctx.page();
    await probe.navigate(ctx.base + 'no-such-page');  // any page of the origin: a file: or data: one has none
    const closed = await probe.evaluate(`(async () => {
      const url = 'ws://127.0.0.1:${wsPort}/';
      const tryOne = (send) => new Promise((resolve) => {
        const ws = new WebSocket(url);
        ws.binaryType = 'arraybuffer';
        const t0 = performance.now();
        const timer = setTimeout(() => { ws.close(); resolve('still open after 15 s'); }, 15000);
        ws.onopen = () => send(ws);
        ws.onclose = (e) => { clearTimeout(timer); resolve('closed ' + e.code + ' after ' + Math.round(performance.now() - t0) + ' ms'); };
      });
      return {
        text: await tryOne((ws) => ws.send('TBR1 hello')),
        oversized: await tryOne((ws) => ws.send(new Uint8Array(64 * 1024))),
        noTicket: await tryOne(() => {}),
      };
    })()`);
    for (const [k, v] of Object.entries(closed)) {
      check(v.startsWith('closed'), `a WebSocket sending ${k}: ${v}`);
      ctx.log(`relay, WebSocket with ${k}: ${v}`);
    }
    alone.kill();

    const { service, relay } = await serviceAndRelay(ctx, bin);

    // 3. A relay registered and then gone: the join says so instead of counting down.
    const host = desktopGame(ctx, bin, 'host', service.url, HOST_SCRIPT('Alice', ['Pat']));
    await host.line('Hosting on', 60000);
    relay.kill('SIGKILL');
    const pat = new Game(await ctx.page(), ctx.base);
    await pat.load(['--scene', '1', '--matchmaker', service.url, '--script', '/tmp/j.tbs'], { files: { '/tmp/j.tbs':
      `wait-until text ${ENTRY} "Arena (1/8 )" timeout 60\nclick RoomListItem.JoinRoom\nwait-until text ${LIST}/Status "The host cannot be reached." timeout 20\nquit\n` } });
    check((await pat.exited(90000, 'the join to fail with its notice')) === 0, 'a join through a dead relay did not say so');
    ctx.log('relay gone: "The host cannot be reached."');
  });
}

export const onlineScenarios = { rooms, webHosts, relayKilled, badInput };

// For the scenarios that mix pages with desktop players (online_mixed.mjs).
export { LIST, ENTRY, PACE, HOST_SCRIPT, PLAYER_SCRIPT, view, board, boardRows, check, checkClockAndKill, binaries,
         serviceAndRelay, desktopGame, withProcesses, pagePlayer, keepShots };

// ------------------------------------------------------------------ measured (bench/web_measure.sh)

// The relay's side of each page's WebSocket, from the kernel: TCP payload each way (the
// WebSocket framing inside it) and segments (acknowledgements too).
function tcpCounts(wsPort) {
  const out = execFileSync('ss', ['-tinH', 'state', 'established', `( sport = :${wsPort} )`], { encoding: 'utf8' });
  const conns = [];
  for (const m of out.matchAll(/bytes_acked:(\d+)[\s\S]*?bytes_received:(\d+)[\s\S]*?segs_out:(\d+) segs_in:(\d+)/g))
    conns.push({ sent: +m[1], received: +m[2], segsOut: +m[3], segsIn: +m[4] });
  return conns;
}
const IP_TCP_HEADERS = 52;  // IPv4 20, TCP 20 and its timestamp option 12, on every segment
const IP_UDP_HEADERS = 28;  // IPv4 20 and UDP 8, on every datagram

// Bytes a second of each browser player in a match of pages through the relay (a host and
// players), counted on the wire, beside what the same ENet datagrams cost as UDP, as the
// desktop game sends them; and the time from tapping Join to the match scene, in the page
// through the relay and on the desktop to a desktop host.
export async function measureOnline(ctx, { players = 4, seconds = 10 } = {}) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service } = await serviceAndRelay(ctx, bin);
    const wsPort = /ws (\d+)/.exec(fs.readFileSync(path.join(ctx.dir, 'relay.ports'), 'utf8'))[1];
    const names = Array.from({ length: players - 1 }, (_, i) => `P${i + 1}`);
    // Real time: the network tick counts the frames' time, which a faster pace would crowd.
    const REAL = ['--autopilot'];
    const host = await pagePlayer(ctx, service.url, HOST_SCRIPT('Host', names).replace(/wait-until active \/Boards[\s\S]*/, 'wait 600\nquit\n'), REAL);
    await host.line('Hosting on', 60000);
    const joins = [];
    const pages = [];
    for (const [i, n] of names.entries()) {
      const g = await pagePlayer(ctx, service.url, `set-pref text Username "${n}"
wait-until text ${ENTRY} "Arena (${i + 1}/8 )" timeout 120
print "TAP JOIN"
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
print "IN MATCH"
wait 600
quit
`, REAL);
      const tap = await g.line('TAP JOIN', 120000), scene = await g.line('IN MATCH', 60000);
      joins.push(scene.t - tap.t);
      pages.push(g);
      await host.line(`${n} has joined!`, 60000);
    }
    await host.line('STARTED', 1000).catch(() => {});
    await sleep(3000);  // the match under way
    const counts = () => Promise.all(pages.map((g) => g.page.evaluate("JSON.parse(Module.ccall('tb_link_counts', 'string', [], []))")));
    const before = await counts(), tcp0 = tcpCounts(wsPort), t0 = Date.now();
    await sleep(seconds * 1000);
    const after = await counts(), tcp1 = tcpCounts(wsPort), secs = (Date.now() - t0) / 1000;
    const d = (k) => after.reduce((s, a, i) => s + a[k] - before[i][k], 0) / pages.length / secs;
    // The host's connection carries every player's datagrams: the largest; the rest are players'.
    const wire = (c) => c.sent + c.received + IP_TCP_HEADERS * (c.segsOut + c.segsIn);
    const byPort = (list) => list.map(wire).sort((a, b) => b - a);
    const w0 = byPort(tcp0).slice(1), w1 = byPort(tcp1).slice(1);
    const wsWire = (w1.reduce((a, b) => a + b, 0) - w0.reduce((a, b) => a + b, 0)) / w1.length / secs;
    const enet = d('enet_out_bytes') + d('enet_in_bytes'), datagrams = d('enet_out') + d('enet_in');
    const udp = enet + IP_UDP_HEADERS * datagrams;
    console.log(`online, a browser player in a ${players}-player match of pages through the relay, ${secs.toFixed(1)} s:`);
    console.log(`  ENet datagrams ${datagrams.toFixed(0)}/s, ${(enet / 1024).toFixed(2)} KiB/s both ways`);
    console.log(`  over WebSocket on the wire (TCP/IP and WebSocket framing, acknowledgements): ${(wsWire / 1024).toFixed(2)} KiB/s`);
    console.log(`  the same datagrams over UDP, as the desktop sends them (UDP/IP headers): ${(udp / 1024).toFixed(2)} KiB/s (WebSocket/UDP ${(wsWire / udp).toFixed(2)})`);
    console.log(`  tap Join to the match scene, page through the relay: ${joins.map((j) => j + ' ms').join(', ')}`);
  });
  // The desktop's own join to a desktop host over UDP, timed the same way on its output.
  await withProcesses(ctx, async () => {
    const service = await startService(ctx, bin);
    const host = desktopGame(ctx, bin, 'dhost', service.url, HOST_SCRIPT('Host', ['Dee']).replace(/click LobbyPanel[\s\S]*/, 'wait 60\nquit\n'));
    await host.line('Hosting on', 60000);
    const file = path.join(ctx.dir, 'dee.tbs');
    fs.writeFileSync(file, `wait-until text ${ENTRY} "Arena (1/8 )" timeout 60\nprint "TAP JOIN"\nclick RoomListItem.JoinRoom\nwait-until scene 11 timeout 60\nprint "IN MATCH"\nquit\n`);
    const times = {};
    const p = spawn(bin.game, ['--headless', '--scene', '1', '--matchmaker', service.url, '--data-dir', path.join(ctx.dir, 'dee-data'),
      '--script', file], { stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, XDG_RUNTIME_DIR: ctx.dir } });
    p.stdout.on('data', (b) => { for (const k of ['TAP JOIN', 'IN MATCH']) if (!times[k] && b.toString().includes(k)) times[k] = Date.now(); });
    await new Promise((r) => p.once('exit', r));
    console.log(`  tap Join to the match scene, desktop to a desktop host over UDP: ${times['IN MATCH'] - times['TAP JOIN']} ms`);
  });
}
