// The game as a phone's browser gets it: screen shapes, touches on real controls, the phone
// turned upright, the page hidden, the graphics lost and given back, and a second visit with
// no network. Each control a scenario taps is checked to be a finger's size (44 CSS pixels).
import { Game, sleep, waitFor } from './lib/game.mjs';
import { serve } from './lib/server.mjs';
import { decodePng, imageStats, meanDifference } from './lib/png.mjs';
import { FIXED_DT, SEED, check, checkFrame, copyFrames, parsePlace, printedAfter } from './scenarios.mjs';

// Today's tall phone (19.5:9), the common 16:9 one, a 4:3 tablet; CSS pixels.
export const SHAPES = {
  phone: { width: 844, height: 390, deviceScaleFactor: 3 },
  phone169: { width: 640, height: 360, deviceScaleFactor: 2 },
  tablet: { width: 1024, height: 768, deviceScaleFactor: 2 },
};
const FINGER = 44;  // CSS pixels

// Waits for the script's `print "Tap NAME"` and the print-place line after it, checks the
// control is a finger's size and inside the page, and taps its centre. Then it leaves the file
// /tmp/tapped/NAME in the page, for a script that must know the tap is in before it goes on
// (`wait-until file /tmp/tapped/NAME`).
export async function tapControl(ctx, game, name, shape, timeoutMs = 120000) {
  const marker = `Tap ${name}`;
  await game.line(marker, timeoutMs);
  const line = await waitFor(() => game.after(marker).find((l) => parsePlace(l)), { timeoutMs: 10000, what: `the place of ${name}` });
  const p = parsePlace(line);
  ctx.log(`${name}: ${p.w.toFixed(1)}x${p.h.toFixed(1)} CSS px at ${p.x.toFixed(0)},${p.y.toFixed(0)}`);
  check(p.w >= FINGER && p.h >= FINGER, `${name} is ${p.w.toFixed(1)}x${p.h.toFixed(1)} CSS pixels, under a finger's ${FINGER}`);
  check(p.x >= 0 && p.y >= 0 && p.x + p.w <= shape.width + 0.5 && p.y + p.h <= shape.height + 0.5,
    `${name} is not wholly on the ${shape.width}x${shape.height} page: ${line}`);
  await game.page.tap(p.cx, p.cy);
  await game.page.evaluate(`(() => {
    try { Module.FS.mkdir('/tmp/tapped'); } catch (e) {}
    Module.FS.writeFile(${JSON.stringify('/tmp/tapped/' + name)}, '');
  })()`);
  return p;
}

function shown(page, id) {
  return page.evaluate(`getComputedStyle(document.getElementById(${JSON.stringify(id)})).display !== 'none'`);
}

// ------------------------------------------------------------------ the locked tank

const GARAGE_SCRIPT = `
frames 30
expect-active /Canvas/Menu/Quit no
print "Tap Garage"
print-place /Canvas/Menu/Garage
wait-until scene 8 timeout 120
frames 10
print "Tap Next"
print-place /Canvas/Next
wait-until active MySceneManager.tankStats[1] timeout 120
frames 5
print "Tap Select"
print-place /Canvas/Select
wait 1
print "Tap Back"
print-place /Canvas/Back
wait-until scene 0 timeout 120
print "Chosen:"
print-pref text TankName
quit
`;

// On a first run every tank but the base one is locked: a finger on the rapid-fire tank's
// select control, wherever the shape puts it, chooses nothing. Quit is not offered.
async function lockedTank(ctx) {
  for (const shapeName of ['phone', 'tablet']) {
    const shape = SHAPES[shapeName];
    const page = await ctx.page({ width: shape.width, height: shape.height, phone: shape });
    const game = new Game(page, ctx.base);
    await game.load(['--fixed-dt', FIXED_DT, '--ads', 'never', '--script', '/tmp/garage.tbs'],
      { files: { '/tmp/garage.tbs': GARAGE_SCRIPT } });
    for (const c of ['Garage', 'Next', 'Select', 'Back']) await tapControl(ctx, game, c, shape);
    check((await game.exited(60000)) === 0, `the garage script failed at ${shapeName}`);
    const chosen = printedAfter(game, 'Chosen:', 1)[0];
    ctx.log(`${shapeName}: after a tap on the locked tank's select: ${chosen}`);
    check(chosen === 'TankName: (not set)', `a locked tank was chosen at ${shapeName}: ${chosen}`);
  }
}

// ------------------------------------------------------------------ a battle sent away

const BATTLE_SCRIPT = `
wait-until scene 3 timeout 5
frames 30
print "Battle running"
wait-until active /Menus/PauseMenu timeout 600
print "Paused"
wait-until log "Back again" timeout 600
frames 10
print "Tap Continue"
print-place /Menus/PauseMenu/Box/Continue
wait-until log "Sent away" timeout 600
print "Gone again"
wait-until active /Menus/PauseMenu timeout 600
print "Paused again"
quit
`;

// Turned upright, the phone shows the rotate screen and the battle waits in its pause menu;
// turned back, the player continues with a tap. Then the page is hidden behind another tab:
// the battle comes back paused.
async function sentAway(ctx) {
  const shape = SHAPES.phone;
  const page = await ctx.page({ width: shape.width, height: shape.height, phone: shape });
  const game = new Game(page, ctx.base);
  await game.load(['--fixed-dt', FIXED_DT, '--seed', SEED, '--scene', '3', '--script', '/tmp/battle.tbs'],
    { files: { '/tmp/battle.tbs': BATTLE_SCRIPT } });
  await game.line('Battle running', 120000);
  check(!(await shown(page, 'rotate')), 'the rotate screen shows in landscape');

  await page.emulatePhone({ width: shape.height, height: shape.width, deviceScaleFactor: shape.deviceScaleFactor });
  await game.line('Paused', 30000);
  check(await shown(page, 'rotate'), 'no rotate screen in portrait');
  ctx.save('portrait.png', await page.screenshot());
  ctx.log('upright: the rotate screen shows and the battle is paused');

  await page.emulatePhone(shape);
  await waitFor(async () => !(await shown(page, 'rotate')), { timeoutMs: 10000, what: 'the rotate screen to go' });
  await tapControl(ctx, game, 'Continue', shape, 30000);

  const { targetId } = await ctx.browsers.at(-1).cdp.send('Target.createTarget', { url: 'about:blank' });
  await ctx.browsers.at(-1).cdp.send('Target.activateTarget', { targetId });
  await game.line('Gone again', 30000);
  check(await page.evaluate('document.visibilityState') === 'hidden', 'the page is not hidden behind the other tab');
  await sleep(500);
  await ctx.browsers.at(-1).cdp.send('Target.activateTarget', { targetId: page.targetId });
  await page.send('Page.bringToFront');
  await game.line('Paused again', 30000);
  check((await game.exited(30000)) === 0, 'the battle script failed');
  ctx.log('hidden behind another tab: the battle came back paused');
}

// ------------------------------------------------------------------ a battle left for good

const LEFT_SCRIPT = `
wait-until scene 3 timeout 5
frames 300
print "Battle under way"
wait-until log "Sent away" timeout 600
wait 600
quit
`;
const TOTALS_SCRIPT = `
frames 10
print "Totals:"
print-pref int TotalGold
print-pref int TotalEXP
print-pref int LeftBattle
quit
`;

// The page is hidden mid-battle (the battle is kept in the saves, which reach IndexedDB), then
// loaded again as a reload would: the next start settles the battle as given up with the gold
// and EXP it had earned, and a start after that pays nothing more.
async function leftBattle(ctx) {
  const shape = SHAPES.phone169;
  const page = await ctx.page({ width: shape.width, height: shape.height, phone: shape });
  const game = new Game(page, ctx.base);
  const files = { '/tmp/left.tbs': LEFT_SCRIPT, '/tmp/totals.tbs': TOTALS_SCRIPT };
  await game.load(['--fixed-dt', FIXED_DT, '--seed', SEED, '--autopilot', '--scene', '3', '--script', '/tmp/left.tbs'], { files });
  await game.line('Battle under way', 120000);
  const syncs = (await game.state()).syncs;
  const browser = ctx.browsers.at(-1);
  const { targetId } = await browser.cdp.send('Target.createTarget', { url: 'about:blank' });
  await browser.cdp.send('Target.activateTarget', { targetId });
  await game.line('Sent away', 30000);
  await game.synced(syncs + 1, 30000);
  ctx.log('hidden mid-battle: the battle kept and synced to IndexedDB');
  // Back in front only to be loaded again, before the battle could end.
  await browser.cdp.send('Target.activateTarget', { targetId: page.targetId });
  await page.send('Page.bringToFront');

  const totals = [];
  for (const start of [1, 2]) {
    await game.load(['--fixed-dt', FIXED_DT, '--script', '/tmp/totals.tbs'], { files });
    check((await game.exited(60000)) === 0, `start ${start} after the reload failed`);
    totals.push(printedAfter(game, 'Totals:', 3));
    const settled = page.texts().find((l) => l.includes('settled as given up'));
    if (start === 1) {
      const m = /(\d+) gold, (\d+) EXP/.exec(settled ?? '');
      check(m, 'the first start after the reload settled no battle');
      ctx.log(`first start: "${settled.replace(/^.*The battle/, 'The battle')}"; ${totals[0].join(' | ')}`);
      check(totals[0][0] === `TotalGold: ${m[1]}` && totals[0][1] === `TotalEXP: ${m[2]}`,
        `the totals after the settlement are ${totals[0].join(' | ')}, not the battle's ${m[1]} gold and ${m[2]} EXP`);
      check(totals[0][2] === 'LeftBattle: 0', `the left battle is still marked: ${totals[0][2]}`);
      await game.synced(1, 30000);
    } else {
      check(!settled, `a second start settled the battle again: ${settled}`);
      check(totals[1].join() === totals[0].join(), `the second start changed the totals: ${totals[1].join(' | ')}`);
      ctx.log(`second start: nothing settled, ${totals[1].join(' | ')}`);
    }
  }
}

// ------------------------------------------------------------------ lost graphics

const LOSS_SCRIPT = `
frames 40
screenshot before_loss.png
print "Lose the graphics"
wait-until log "render: graphics rebuilt" timeout 600
frames 20
screenshot after_restore.png
quit
`;

// The browser takes the graphics away (a GPU reset) and gives them back: the page says so
// meanwhile, with a Reload button, and the game draws the same screen again after.
async function lostGraphics(ctx) {
  const shape = SHAPES.phone169;
  const page = await ctx.page({ width: shape.width, height: shape.height, phone: shape });
  const game = new Game(page, ctx.base);
  await game.load(['--fixed-dt', FIXED_DT, '--scene', '7', '--script', '/tmp/loss.tbs', '--screenshot-dir', '/out'],
    { files: { '/tmp/loss.tbs': LOSS_SCRIPT } });
  await game.line('Lose the graphics', 120000);
  await page.evaluate(`(() => {
    const ext = Module.canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
    window.__tbLoseContext = ext;
    ext.loseContext();
  })()`);
  await waitFor(() => shown(page, 'lost'), { timeoutMs: 10000, what: 'the lost-graphics notice' });
  const reload = await page.evaluate(`(() => { const r = document.getElementById('lost-reload').getBoundingClientRect();
    return { w: r.width, h: r.height }; })()`);
  check(reload.w >= FINGER && reload.h >= FINGER, `the Reload button is ${reload.w}x${reload.h} CSS pixels`);
  ctx.save('lost.png', await page.screenshot());
  await sleep(300);
  await page.evaluate('window.__tbLoseContext.restoreContext()');
  check((await game.exited(120000)) === 0, 'the script failed after the graphics came back');
  check(!(await shown(page, 'lost')), 'the lost-graphics notice stayed up');
  const w = shape.width * shape.deviceScaleFactor, h = shape.height * shape.deviceScaleFactor;
  const frames = await copyFrames(ctx, page, '/out', w, h);
  const d = meanDifference(frames['before_loss.png'], frames['after_restore.png']);
  ctx.log(`before the loss and after the restore: mean difference ${d.toFixed(2)}`);
  check(d < 4, `the screen after the restore is not the one before (mean difference ${d.toFixed(2)})`);
}

// ------------------------------------------------------------------ a second visit offline

const MAIN_SCRIPT = `
frames 20
print-text MainScreenController.totalGoldText
print "Main screen up"
quit
`;

// The first visit leaves the page's offline copy; with the server gone, the second opens the
// main screen from it.
async function offline(ctx) {
  const own = await serve(ctx.opts.root);
  let closed = false;
  try {
    const page = await ctx.page({ width: 844, height: 390, phone: SHAPES.phone });
    const game = new Game(page, own.url);
    const files = { '/tmp/main.tbs': MAIN_SCRIPT };
    await game.load(['--fixed-dt', FIXED_DT, '--script', '/tmp/main.tbs'], { files });
    check((await game.exited(60000)) === 0, 'the first visit failed');
    const kept = await page.waitForJs(`(async () => {
      const reg = await navigator.serviceWorker.getRegistration();
      if (!reg || !reg.active) return null;
      for (const k of await caches.keys()) {
        const urls = (await (await caches.open(k)).keys()).map((r) => r.url);
        if (urls.filter((u) => /tankbattle\\.(js|wasm|data)\\?h=/.test(u)).length === 3) return urls.length;
      }
      return null;
    })()`, 60000, 'the offline copy to be kept');
    ctx.log(`first visit: ${kept} files kept offline, ${own.stats.requests.length} requests`);
    await own.close();
    closed = true;
    await game.load(['--fixed-dt', FIXED_DT, '--script', '/tmp/main.tbs'], { files, startMs: 60000 });
    await game.line('Main screen up', 60000);
    check((await game.exited(60000)) === 0, 'the offline visit failed');
    ctx.log('second visit with the server gone: the main screen opened from the offline copy');
  } finally {
    if (!closed) await own.close();
  }
}

// ------------------------------------------------------------------ every screen at each shape

const SCREENS_SCRIPT = `
frames 20
screenshot main_screen.png
click MainScreenController.SelectScreenButton 8
wait-until scene 8
frames 10
click MySceneManager.nextButton
frames 5
screenshot garage_locked.png
click MySceneManager.Back
wait-until scene 0
click MainScreenController.Play
wait-until scene 7
frames 10
screenshot map_selection.png
click MapSelecter.SelecTMap 3
click MainScreen.MapSelecter.SelectTank 2
wait-until scene 2
frames 32
screenshot loader.png
wait-until scene 3 timeout 30
wait 2
screenshot battle.png
click PauseMenuOffline.PauseButton
frames 5
screenshot paused.png
click PauseMenuOffline.PauseMenuMainMenuButton
frames 2
screenshot confirm_leave.png
click PauseMenuOffline.confirmYes
wait-until active PauseMenuOffline.EndScreen timeout 5
frames 10
screenshot end_screen.png
quit
`;

// Each screen at the three shapes, kept for a look: every one a real picture of the shape.
async function screens(ctx) {
  for (const [name, shape] of Object.entries(SHAPES)) {
    const page = await ctx.page({ width: shape.width, height: shape.height, phone: shape });
    const game = new Game(page, ctx.base);
    await game.load(['--fixed-dt', FIXED_DT, '--seed', SEED, '--ads', 'never', '--script', '/tmp/screens.tbs',
      '--screenshot-dir', `/out/${name}`], { files: { '/tmp/screens.tbs': SCREENS_SCRIPT } });
    check((await game.exited(300000, 'the screens script')) === 0, `the screens script failed at ${name}`);
    // Kept as NAME_SCREEN.png; the render scale is at most 2 device pixels to a CSS pixel.
    const ratio = Math.min(2, shape.deviceScaleFactor);
    const names = await page.listDir(`/out/${name}`);
    check(names.length === 8, `${names.length} screenshots at ${name}, expected 8`);
    for (const n of names) {
      const data = await page.readFile(`/out/${name}/${n}`);
      ctx.save(`${name}_${n}`, data);
      const w = Math.round(shape.width * ratio), h = Math.round(shape.height * ratio);
      if (n === 'loader.png') {
        // One colour behind a title and a bar: its size is what there is to check.
        const s = imageStats(decodePng(data));
        check(s.width === w && s.height === h, `${name} loader.png is ${s.width}x${s.height}, expected ${w}x${h}`);
      } else {
        checkFrame(`${name} ${n}`, data, w, h);
      }
    }
    ctx.log(`${name} (${shape.width}x${shape.height} @${shape.deviceScaleFactor}): ${names.length} screens kept`);
    await ctx.close();  // one browser at a time
  }
}

export const phoneScenarios = { lockedTank, sentAway, leftBattle, lostGraphics, offline, screens };
