// The web scenarios. Each takes a Context (run.mjs) and throws to fail.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Game, sleep, waitFor } from './lib/game.mjs';
import { serve } from './lib/server.mjs';
import { decodePng, imageStats, meanDifference } from './lib/png.mjs';

export const FIXED_DT = '0.016667';  // one 60 Hz frame of game time per browser frame: runs repeat

export function check(ok, message) {
  if (!ok) throw new Error(message);
}

// "TARGET: screen X Y W H" or "TARGET: world X Y Z yaw D", as print-place writes them.
export function parsePlace(line) {
  let m = /^(.*): screen (\S+) (\S+) (\S+) (\S+)$/.exec(line);
  if (m) {
    const [x, y, w, h] = m.slice(2).map(Number);
    return { target: m[1], x, y, w, h, cx: x + w / 2, cy: y + h / 2 };
  }
  m = /^(.*): world (\S+) (\S+) (\S+) yaw (\S+)$/.exec(line);
  if (m) {
    const [x, y, z, yaw] = m.slice(2).map(Number);
    return { target: m[1], x, y, z, yaw };
  }
  return null;
}

export async function place(game, target, timeoutMs) {
  const line = await game.page.waitForLine((l) => l.startsWith(target + ': ') && parsePlace(l), timeoutMs,
    `the place of ${target}`);
  return parsePlace(line.text);
}

// The n lines a script printed after its label line (e.g. "Saved totals:").
export function printedAfter(game, label, n) {
  const lines = game.after(label).slice(0, n);
  check(lines.length === n, `expected ${n} lines after "${label}", found ${lines.length}`);
  return lines;
}

function numberAfter(lines, prefix) {
  const l = lines.find((x) => x.startsWith(prefix));
  check(l, `no line starting "${prefix}" in ${JSON.stringify(lines)}`);
  const m = /(-?\d+)\s*$/.exec(l);
  check(m, `no number in "${l}"`);
  return Number(m[1]);
}

// A screenshot is a real frame: a PNG of the expected size with many colours, not one.
export function checkFrame(name, png, width, height) {
  const img = decodePng(png);
  const s = imageStats(img);
  check(s.width === width && s.height === height, `${name} is ${s.width}x${s.height}, expected ${width}x${height}`);
  check(!s.blank, `${name} looks blank: ${s.colours} colours, the commonest covers ${(s.topShare * 100).toFixed(1)}%`);
  return { img, stats: s };
}

// Copies every file the game wrote into `dir` of the page's file system next to the
// scenario's log, checking each is a real frame of the canvas's size.
export async function copyFrames(ctx, page, dir, width, height) {
  const names = (await page.listDir(dir)).filter((n) => n.endsWith('.png')).sort();
  const frames = {};
  for (const n of names) {
    const data = await page.readFile(`${dir}/${n}`);
    check(data, `${dir}/${n} is listed but cannot be read`);
    ctx.save(n, data);
    const { img, stats } = checkFrame(n, data, width, height);
    frames[n] = img;
    ctx.log(`${n}: ${stats.width}x${stats.height}, ${stats.colours} colours`);
  }
  return frames;
}

// ------------------------------------------------------------------ the driver itself

// The harness against a stand-in page (fixture/index.html): what the game's scenarios rely on
// from the browser, so that a failure there says whether the driver or the game broke.
async function driver(ctx) {
  const fixture = await serve(path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixture'));
  try {
    const page = await ctx.page({ width: PHONE.width, height: PHONE.height, phone: PHONE });
    const game = new Game(page, fixture.url);
    await game.load(['--script', '/tmp/a b.tbs', '--fixed-dt', FIXED_DT], { files: { '/tmp/a b.tbs': 'frames 1\nquit\n' } });
    // Arguments in order through the address; the pre-run wrote the file before the page's start.
    await game.line('args: ["--script","/tmp/a b.tbs","--fixed-dt","0.016667"]', 5000);
    await game.line('script: frames 1\nquit', 5000);
    await game.line(`webgl2: yes ${PHONE.width}x${PHONE.height}`, 5000);

    // Fingers: each touchStart adds one, moves carry all that are down, touchEnd lifts the
    // ones it names.
    const a = { id: 1, x: 100, y: 300 }, b = { id: 2, x: 700, y: 300 };
    await page.touch('touchStart', [a]);
    await page.touch('touchStart', [a, b]);
    a.y = 250; b.x = 760;
    await page.touch('touchMove', [a, b]);
    await page.touch('touchEnd', [b]);
    await page.touch('touchEnd', [a]);
    for (const want of ['touchstart 1@100,300 down=1', 'touchstart 2@700,300 down=2', 'touchmove 1@100,250 2@760,300 down=2',
      'touchend 2@760,300 down=1', 'touchend 1@100,250 down=0']) await game.line(want, 5000);

    await game.line('Screenshot written: /out/frame.png', 10000);
    const frames = await copyFrames(ctx, page, '/out', PHONE.width, PHONE.height);
    check(Object.keys(frames).length === 1, `expected one file in /out, found ${Object.keys(frames).join(' ')}`);
    check(await page.readFile('/out/none.png') === null, 'a missing file reads as something');
    checkFrame('the view', await page.screenshot(), PHONE.width * PHONE.deviceScaleFactor, PHONE.height * PHONE.deviceScaleFactor);
    await page.evaluate('quit(3)');
    check((await game.exited(5000)) === 3, 'the exit code is not read back');
  } finally {
    await fixture.close();
  }
}

// ------------------------------------------------------------------ the demo script

// One seed for every battle the scenarios play: with the fixed step, the same battle each run.
export const SEED = '20240611';

const DEMO_SHOTS = ['01_main_screen', '02_garage', '03_garage_rapid_fire', '04_map_selection', '05_loader',
  '06_battle', '07_battle_later', '08_paused', '09_end_screen', '10_interstitial_advert', '11_main_screen_after'];

async function demo(ctx) {
  const page = await ctx.page();
  const game = new Game(page, ctx.base);
  await game.load(['--fixed-dt', FIXED_DT, '--seed', SEED, '--autopilot', '--script', '/assets/demo/demo.tbs',
    '--screenshot-dir', '/out']);
  const code = await game.exited(300000, 'the demo script to end');
  check(code === 0, `the demo exited with ${code}`);
  // The script gives up unless the autopilot lost its tank first; either way the end screen
  // and the totals follow, and only the pause screenshot depends on which.
  const gaveUp = !!page.findLine((l) => l === 'Giving up');
  ctx.log(gaveUp ? 'the autopilot was still fighting: the script gave up' : 'the autopilot lost its tank first');
  const shots = DEMO_SHOTS.filter((n) => gaveUp || n !== '08_paused');

  // What the native demo prints, printed here too.
  const main = printedAfter(game, 'Main screen:', 3);
  const end = printedAfter(game, 'End screen:', 4);
  const totals = printedAfter(game, 'Saved totals:', 5);
  for (const [label, lines] of [['main screen', main], ['end screen', end], ['saved totals', totals]])
    ctx.log(`${label}: ${lines.join(' | ')}`);

  // A fresh profile: the totals are what this one battle earned, shown as saved.
  const gold = numberAfter(end, 'Gold'), exp = numberAfter(end, 'EXP'), score = numberAfter(end, 'Score');
  check(numberAfter(totals, 'TotalGold:') === gold, `saved TotalGold is not the ${gold} earned`);
  check(numberAfter(totals, 'TotalEXP:') === exp, `saved TotalEXP is not the ${exp} earned`);
  check(numberAfter(totals, 'HighScore:') === score, `saved HighScore is not the score ${score}`);
  // The main screen, back again, shows the saved totals.
  check(totals[3] === `Total EXP: ${exp}` && totals[4] === String(gold), `the main screen shows ${totals.slice(3).join(' | ')}`);

  const written = page.texts().filter((l) => l.includes('Screenshot written: /out/'));
  check(written.length === shots.length, `${written.length} screenshots written, expected ${shots.length}`);
  const frames = await copyFrames(ctx, page, '/out', 1280, 720);
  for (const n of shots) check(frames[`${n}.png`], `no /out/${n}.png`);
  // The battle moves: two moments of it are different pictures.
  const d = meanDifference(frames['06_battle.png'], frames['07_battle_later.png']);
  check(d > 1, `the two battle screenshots are nearly the same picture (mean difference ${d.toFixed(2)})`);
}

// ------------------------------------------------------------------ the same battle twice

// A few seconds of an autopiloted battle, then where everything stands.
const BATTLE_SCRIPT = `
wait-until scene 3 timeout 5
wait 6
print "Battle at 6 s:"
print-place /PlayerTank_BaseTank
print-place /PlayerTank_BaseTank/Model/Turret
print-text ScoreKeeperOffline.scoreText
quit
`;

// The same seed and fixed step play the same battle in the page: two loads end in the same
// places, to the printed digit.
async function sameBattle(ctx) {
  const page = await ctx.page();
  const game = new Game(page, ctx.base);
  const runs = [];
  for (let i = 0; i < 2; ++i) {
    await game.load(['--fixed-dt', FIXED_DT, '--seed', SEED, '--autopilot', '--scene', '3', '--script', '/tmp/battle.tbs'],
      { files: { '/tmp/battle.tbs': BATTLE_SCRIPT } });
    check((await game.exited(120000, 'the battle script to end')) === 0, `battle ${i + 1} failed`);
    runs.push(printedAfter(game, 'Battle at 6 s:', 3));
    ctx.log(`battle ${i + 1}: ${runs[i].join(' | ')}`);
  }
  check(runs[0].join('\n') === runs[1].join('\n'), 'the same seed and step played two different battles');
}

// ------------------------------------------------------------------ touch on a phone

// A landscape phone: CSS pixels, two device pixels to each (the canvas draws at the finer
// grid, touches come in CSS pixels), several fingers.
const PHONE = { width: 844, height: 390, deviceScaleFactor: 2 };

const TOUCH_SCRIPT = `
frames 30
print-place /Canvas/Menu/Play
print "Touch PLAY"
wait-until scene 7 timeout 120
print "Map selection reached"
frames 10
click MapSelecter.SelecTMap 3
click MainScreen.MapSelecter.SelectTank 2
wait-until scene 3 timeout 120
frames 60
print-place DriveStick
print-place FireStickControl
print-place /PlayerTank_BaseTank
print-place /PlayerTank_BaseTank/Model/Turret
print "Touch the sticks"
wait 4
print-place /PlayerTank_BaseTank
print-place /PlayerTank_BaseTank/Model/Turret
screenshot touch_sticks_held.png
print "Sticks held"
wait 1
screenshot touch_battle.png
print "Screenshot after the taps"
quit
`;

async function touch(ctx) {
  const page = await ctx.page({ width: PHONE.width, height: PHONE.height, phone: PHONE });
  const game = new Game(page, ctx.base);
  await game.load(['--fixed-dt', FIXED_DT, '--script', '/tmp/touch.tbs', '--screenshot-dir', '/out'],
    { files: { '/tmp/touch.tbs': TOUCH_SCRIPT } });

  // PLAY takes the press and acts on the release, not before, and not on a cancel.
  await game.line('Touch PLAY', 60000);
  const play = await place(game, '/Canvas/Menu/Play', 1000);
  ctx.log(`PLAY at ${play.x} ${play.y} ${play.w}x${play.h}`);
  check(play.w >= 44 && play.h >= 44, `PLAY is ${play.w}x${play.h} CSS pixels, under a finger's 44`);
  check(play.w > 0 && play.cx > 0 && play.cx < PHONE.width && play.cy > 0 && play.cy < PHONE.height,
    `PLAY is not on the ${PHONE.width}x${PHONE.height} screen: ${JSON.stringify(play)}`);
  // A touch the browser cancels (it became a scroll or a system gesture) presses nothing.
  await page.touch('touchStart', [{ x: play.cx, y: play.cy, id: 1 }]);
  await page.touch('touchCancel', []);
  const framesAtCancel = (await game.state()).frames;
  await waitFor(async () => (await game.state()).frames >= framesAtCancel + 20, { timeoutMs: 20000, what: '20 frames after a cancelled touch' });
  check(!page.findLine((l) => l === 'Map selection reached'), 'a cancelled touch on PLAY pressed it');
  await page.touch('touchStart', [{ x: play.cx, y: play.cy, id: 1 }]);
  const framesAtPress = (await game.state()).frames;
  await waitFor(async () => (await game.state()).frames >= framesAtPress + 20, { timeoutMs: 20000, what: '20 frames with PLAY held' });
  check(!page.findLine((l) => l === 'Map selection reached'), 'PLAY acted while still held (on the press, not the release)');
  await page.touch('touchEnd', [{ x: play.cx, y: play.cy, id: 1 }]);
  await game.line('Map selection reached', 30000);
  ctx.log('a tap on PLAY reached the map selection');

  // In the battle: one finger on each stick at once, pushed to their rims.
  await game.line('Touch the sticks', 120000);
  const drive = await place(game, 'DriveStick', 1000), fire = await place(game, 'FireStickControl', 1000);
  const tank0 = await place(game, '/PlayerTank_BaseTank', 1000), turret0 = await place(game, '/PlayerTank_BaseTank/Model/Turret', 1000);
  const r = drive.w / 2;
  const left = { id: 11, x: drive.cx, y: drive.cy }, right = { id: 12, x: fire.cx, y: fire.cy };
  await page.touch('touchStart', [left]);
  await page.touch('touchStart', [left, right]);
  // Drive stick straight up (away from the camera), fire stick to the right, in a few steps.
  for (let i = 1; i <= 4; ++i) {
    left.y = drive.cy - (r * i) / 4;
    right.x = fire.cx + (fire.w / 2) * i / 4;
    await page.touch('touchMove', [left, right]);
    await sleep(30);
  }
  await game.line('Sticks held', 60000);
  const tank1 = parsePlace(game.after('Touch the sticks').find((l) => l.startsWith('/PlayerTank_BaseTank: ')));
  const turret1 = parsePlace(game.after('Touch the sticks').find((l) => l.startsWith('/PlayerTank_BaseTank/Model/Turret: ')));
  await page.touch('touchEnd', [left]);
  await page.touch('touchEnd', [right]);

  const moved = Math.hypot(tank1.x - tank0.x, tank1.z - tank0.z);
  const turned = Math.abs(((turret1.yaw - tank1.yaw + 540) % 360) - 180);
  ctx.log(`tank moved ${moved.toFixed(2)} m (heading ${tank0.yaw} -> ${tank1.yaw}), turret ${turned.toFixed(1)} degrees off the hull` +
    ` (${turret0.yaw} -> ${turret1.yaw})`);
  check(moved > 2, `the drive stick moved the tank only ${moved.toFixed(2)} m`);
  check(turret1.yaw !== turret0.yaw, 'the fire stick did not turn the turret');
  // Stick up drives away from the camera and stick right aims to the camera's right: the
  // turret ends across the hull, whichever way the camera looks.
  check(Math.abs(turned - 90) < 20, `the turret is ${turned.toFixed(1)} degrees off the hull, expected about 90`);

  await game.line('Screenshot after the taps', 60000);
  const code = await game.exited(30000);
  check(code === 0, `the touch script exited with ${code}`);
  await copyFrames(ctx, page, '/out', PHONE.width * PHONE.deviceScaleFactor, PHONE.height * PHONE.deviceScaleFactor);
  ctx.save('touch_view.png', await page.screenshot());
}

// ------------------------------------------------------------------ saves across a reload

const FIRST_LOAD = `
frames 5
print "Before:"
print-pref int TotalGold
print-pref text UserName
set-pref int TotalGold 4321
set-pref text UserName "Web Player"
print "Changed"
frames 30
quit
`;
const SECOND_LOAD = `
frames 30
print "After reload:"
print-pref int TotalGold
print-pref text UserName
print-text MainScreenController.totalGoldText
quit
`;

async function reload(ctx) {
  const page = await ctx.page();
  const game = new Game(page, ctx.base);
  const files = { '/tmp/first.tbs': FIRST_LOAD, '/tmp/second.tbs': SECOND_LOAD };
  await game.load(['--fixed-dt', FIXED_DT, '--script', '/tmp/first.tbs'], { files });
  await game.line('Changed', 60000);
  const before = printedAfter(game, 'Before:', 2);
  check(before[0] === 'TotalGold: (not set)', `a fresh profile already has saves: ${before.join(' | ')}`);
  check((await game.exited(60000)) === 0, 'the first load failed');
  // Both writes reached IndexedDB before the page goes.
  const syncs = await game.synced(1, 30000);
  ctx.log(`first load: ${before.join(' | ')}; then set TotalGold 4321, UserName "Web Player"; ${syncs} syncs`);

  await game.load(['--fixed-dt', FIXED_DT, '--script', '/tmp/second.tbs'], { files });
  check((await game.exited(60000)) === 0, 'the second load failed');
  const after = printedAfter(game, 'After reload:', 3);
  ctx.log(`after the reload: ${after.join(' | ')}`);
  check(after[0] === 'TotalGold: 4321', `TotalGold after the reload: ${after[0]}`);
  check(after[1] === 'UserName: Web Player', `UserName after the reload: ${after[1]}`);
  check(/4321/.test(after[2]), `the main screen shows ${after[2]}, not the saved gold`);
}

export const scenarios = { driver, demo, sameBattle, touch, reload };
