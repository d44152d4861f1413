// The online screens as a phone's browser gets them: a page at each phone shape goes from the
// main screen through the online tank chooser to the online menu, names itself and hosts a
// room through the relay, starts the match alone, pauses and continues, and leaves from the
// final board, every control by a finger's tap (each checked to be 44 CSS pixels) and every
// screen kept as out/web-test/onlineScreens/SHAPE_SCREEN.png.
import { Game } from './lib/game.mjs';
import { LIST, binaries, serviceAndRelay, withProcesses } from './online.mjs';
import { SHAPES, tapControl } from './phone.mjs';
import { check, checkFrame } from './scenarios.mjs';

// A minute of match at a twentieth of a second a frame: 1200 frames, long enough for the taps
// made while it runs, short enough to reach the final board soon.
const MATCH_PACE = ['--fixed-dt', '0.05'];

// `tap NAME PATH`: the harness taps the control when the script shows where it is, and the
// script goes on once the tap is in. `type NAME TEXT`: the same for a text field, then the
// text comes from the phone's keyboard.
const tap = (name, path) => `print "Tap ${name}"\nprint-place ${path}\nwait-until file /tmp/tapped/${name} timeout 120\nframes 3\n`;
const typeInto = (name, path) => tap(name, path) + `wait-until file /tmp/typed/${name} timeout 60\nframes 3\n`;

const ONLINE_SCRIPT = `frames 20
${tap('Online', '/Canvas/Menu/Online')}wait-until scene 9 timeout 60
frames 5
screenshot online_tank_chooser.png
${tap('Tank4', '/Canvas/Tanks/Tank4')}expect-pref int Tank 4
frames 2
screenshot online_tank_chosen.png
${tap('PlayOnline', '/Canvas/PlayOnline')}wait-until scene 1 timeout 60
wait-until text ${LIST}/Status "No rooms at the moment." timeout 60
${typeInto('NameInput', '/Canvas/HostPanel/NameInput')}${tap('SaveName', '/Canvas/HostPanel/SaveName')}expect-pref text Username "Ada"
${tap('Minus1', '/Canvas/HostPanel/MatchLength/Minus')}expect-text /Canvas/HostPanel/MatchLength/Time "4:00"
${tap('Minus2', '/Canvas/HostPanel/MatchLength/Minus')}${tap('Minus3', '/Canvas/HostPanel/MatchLength/Minus')}${tap('Plus', '/Canvas/HostPanel/MatchLength/Plus')}expect-text /Canvas/HostPanel/MatchLength/Time "3:00"
${tap('Minus4', '/Canvas/HostPanel/MatchLength/Minus')}${tap('Minus5', '/Canvas/HostPanel/MatchLength/Minus')}expect-text /Canvas/HostPanel/MatchLength/Time "1:00"
${tap('Refresh', `${LIST}/Refresh`)}wait-until text ${LIST}/Status "No rooms at the moment." timeout 60
${typeInto('RoomNameInput', '/Canvas/HostPanel/RoomNameInput')}frames 5
screenshot online_menu.png
${tap('Create', '/Canvas/HostPanel/Create')}wait-until scene 11 timeout 60
frames 10
screenshot lobby.png
${tap('Start', '/Lobby/LobbyPanel/Box/StartButton')}wait-until active /MatchHUD/ReloadButton timeout 30
frames 10
screenshot match.png
${tap('Reload', '/MatchHUD/ReloadButton')}${tap('Pause', '/HUD/PauseButton')}expect-active /Menus/PauseMenu yes
screenshot match_paused.png
${tap('Continue', '/Menus/PauseMenu/Box/Continue')}expect-active /Menus/PauseMenu no
wait-until active /Boards/FinalScoreBoard timeout 600
frames 10
screenshot final_board.png
${tap('BoardBack', '/Boards/FinalScoreBoard/Box/Back')}wait-until scene 1 timeout 60
${tap('Back', '/Canvas/Back')}wait-until scene 0 timeout 60
quit
`;
const TAPS = ['Online', 'Tank4', 'PlayOnline', 'NameInput', 'SaveName', 'Minus1', 'Minus2', 'Minus3', 'Plus', 'Minus4', 'Minus5',
  'Refresh', 'RoomNameInput', 'Create', 'Start', 'Reload', 'Pause', 'Continue', 'BoardBack', 'Back'];
const TYPED = { NameInput: 'Ada', RoomNameInput: 'Arena' };
const SCREENS = 7;

// Each shape in turn, one browser at a time, on one service and relay.
async function onlineScreens(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service } = await serviceAndRelay(ctx, bin);
    for (const [shapeName, shape] of Object.entries(SHAPES)) {
      const page = await ctx.page({ width: shape.width, height: shape.height, phone: shape });
      const game = new Game(page, ctx.base);
      await game.load(['--matchmaker', service.url, ...MATCH_PACE, '--script', '/tmp/online.tbs', '--screenshot-dir', `/out/${shapeName}`],
        { files: { '/tmp/online.tbs': ONLINE_SCRIPT } });
      for (const name of TAPS) {
        // The match's 1200 frames come before the board's tap: waited for in the page's frames.
        if (name === 'BoardBack') await game.lineWithinFrames('Tap BoardBack', 3 * 1200);
        await tapControl(ctx, game, name, shape);
        if (TYPED[name]) {
          // The phone's keyboard, typing into the field the tap opened it for.
          await page.send('Input.insertText', { text: TYPED[name] });
          await page.evaluate(`(() => { try { Module.FS.mkdir('/tmp/typed'); } catch (e) {}
            Module.FS.writeFile(${JSON.stringify('/tmp/typed/' + name)}, ''); })()`);
        }
      }
      const code = await game.exited(120000, 'the online script');
      const failed = page.texts(true).filter((l) => l.startsWith('script:')).join(' ');
      check(code === 0, `the online script failed at ${shapeName}: ${failed}`);
      const ratio = Math.min(2, shape.deviceScaleFactor);
      const names = await page.listDir(`/out/${shapeName}`);
      check(names.length === SCREENS, `${names.length} online screenshots at ${shapeName}, expected ${SCREENS}`);
      for (const n of names) {
        const data = await page.readFile(`/out/${shapeName}/${n}`);
        ctx.save(`${shapeName}_${n}`, data);
        checkFrame(`${shapeName} ${n}`, data, Math.round(shape.width * ratio), Math.round(shape.height * ratio));
      }
      ctx.log(`${shapeName} (${shape.width}x${shape.height} @${shape.deviceScaleFactor}): ${TAPS.length} taps, ${names.length} screens kept`);
      await ctx.close();
    }
  });
}

export const phoneOnlineScenarios = { onlineScreens };
