// The game's page as the harness sees it: program arguments in the address (one `arg` per
// argument), files written into the page's file system before main() through
// window.tankbattlePreRun, and window.tankbattle's started / exitCode / syncs.
import { sleep, waitFor } from './browser.mjs';

export function gameUrl(base, args) {
  const q = args.map((a) => 'arg=' + encodeURIComponent(a)).join('&');
  return `${base}index.html${q ? '?' + q : ''}`;
}

// Hooks every load of the page gets: the pre-run that writes the test's files, and
// counters of the page's own frames (the browser's animation frames, which drive the game's
// loop) with the time of the first frame the game reports.
function hooks(files) {
  return `(() => {
    const files = ${JSON.stringify(files)};
    window.tankbattlePreRun = window.tankbattlePreRun || [];
    window.tankbattlePreRun.push((Module) => {
      for (const [file, text] of Object.entries(files)) {
        const dir = file.slice(0, file.lastIndexOf('/'));
        if (dir) try { Module.FS.mkdirTree ? Module.FS.mkdirTree(dir) : Module.FS.mkdir(dir); } catch (e) {}
        Module.FS.writeFile(file, text);
      }
    });
    const h = window.__tbHarness = { frames: 0, firstFrameMs: null };
    const tick = () => {
      h.frames++;
      if (h.firstFrameMs === null && window.tankbattle && window.tankbattle.started) h.firstFrameMs = performance.now();
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  })();`;
}

export class Game {
  constructor(page, base) {
    this.page = page;
    this.base = base;
    this.hookId = null;
  }
  // Loads the page with these arguments and files; resolves once the game's first frame ran.
  async load(args, { files = {}, startMs = 90000 } = {}) {
    if (this.hookId) await this.page.send('Page.removeScriptToEvaluateOnNewDocument', { identifier: this.hookId });
    this.hookId = (await this.page.send('Page.addScriptToEvaluateOnNewDocument', { source: hooks(files) })).identifier;
    this.url = gameUrl(this.base, args);
    await this.page.navigate(this.url);
    await this.page.waitForJs('window.tankbattle && window.tankbattle.started === true', startMs, 'the game\'s first frame');
  }
  state() {
    return this.page.evaluate(`(() => {
      const t = window.tankbattle || {};
      return { started: !!t.started, exitCode: t.exitCode ?? null, syncs: t.syncs ?? 0, syncing: !!t.syncing,
               frames: window.__tbHarness ? window.__tbHarness.frames : 0,
               firstFrameMs: window.__tbHarness ? window.__tbHarness.firstFrameMs : null };
    })()`);
  }
  // The exit code once the game quits.
  async exited(timeoutMs, what = 'the game to quit') {
    const s = await this.page.waitForJs(
      `(() => { const t = window.tankbattle; return t && t.exitCode !== undefined && t.exitCode !== null ? { code: t.exitCode } : null; })()`,
      timeoutMs, what);
    return s.code;
  }
  // Waits for the saves to have been synced `count` times in all and for no sync to be running.
  async synced(count, timeoutMs) {
    return this.page.waitForJs(
      `(() => { const t = window.tankbattle; return t && t.syncs >= ${count} && !t.syncing ? t.syncs : null; })()`,
      timeoutMs, `${count} completed save syncs`);
  }
  // A console line of this load.
  line(text, timeoutMs) {
    return this.page.waitForLine((l) => l.includes(text), timeoutMs, `a log line with "${text}"`);
  }
  // A console line of this load within `frames` of the page's frames from now: a wait on the
  // game's own pace, which a busy machine slows down but does not cut short. `timeoutMs` only
  // bounds a page that stops drawing.
  async lineWithinFrames(text, frames, timeoutMs = 900000) {
    const what = `a log line with "${text}" within ${frames} frames`;
    const from = (await this.state()).frames;
    return waitFor(async () => {
      if (this.page.errors.length) throw new Error(`the page failed: ${this.page.errors[0]}`);
      const line = this.page.findLine((l) => l.includes(text));
      if (line) return line;
      const ran = (await this.state()).frames - from;
      if (ran > frames) throw new Error(`no ${what} (${ran} went by)`);
      return null;
    }, { timeoutMs, what, everyMs: 250 });
  }
  // The console line after the one that holds `label` (scripts print a label, then values).
  after(label) {
    const t = this.page.texts();
    const i = t.findIndex((l) => l === label);
    return i >= 0 ? t.slice(i + 1) : [];
  }
}

export { sleep, waitFor };
