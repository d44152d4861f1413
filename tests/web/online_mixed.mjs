// Online scenarios that mix pages with desktop games in one room through the relay: a page
// joins a desktop host, and a page hosts a desktop bot and a second page. Every desktop game
// is a real process of the desktop build (tankbattle), killed by its pid when the scenario ends.
import { Game } from './lib/game.mjs';
import {
  ENTRY, PACE, HOST_SCRIPT, PLAYER_SCRIPT, view, board, boardRows, check, checkClockAndKill, binaries, serviceAndRelay,
  desktopGame, withProcesses, pagePlayer, keepShots,
} from './online.mjs';

// Every peer shows the whole room on its final board (the counts are the replication's
// business, tested on the desktop).
function checkBoards(ctx, peers, names) {
  const sorted = [...names].sort().join(' ');
  for (const [who, lines] of peers) {
    const r = boardRows(lines, names.length);
    const shown = r.filter((_, i) => i % 3 === 0).sort().join(' ');
    check(r.length === names.length * 3 && shown === sorted, `${who}'s final board: ${r.join(' ') || '(none)'}`);
    ctx.log(`${who}'s final board: ${r.join(' ')}`);
  }
}

const outputLines = (proc) => proc.text().split('\n').map((l) => l.trim());

// A desktop host of a two-minute match: it starts once `players` are in, shows its final
// board, and leaves a few seconds later.
const DESKTOP_HOST = (name, players) => HOST_SCRIPT(name, players).replace(
  /click GameTimer.DecreaseButton\n(?=expect-text)/, '').replace('"1:00"', '"2:00"');

// A desktop bot: the autopilot plays for it once it has joined from the room list.
const DESKTOP_BOT = (name, shown, players) => `set-pref text Username "${name}"
wait-until text ${ENTRY} "Arena (${shown}/8 )" timeout 120
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
print "JOINED"
wait-until active /Boards/FinalScoreBoard timeout 400
wait 0.5
print "BOARD"
${board(players)}
wait-until scene 1 timeout 60
quit
`;

async function pageResult(ctx, who, game, timeoutMs) {
  const code = await game.exited(timeoutMs, `${who}'s match to end`);
  const failed = game.page.texts(true).filter((l) => l.startsWith('script:')).join(' ');
  check(code === 0, `${who}'s script failed (${code}): ${failed}`);
}

// A desktop game hosts through the relay; a page finds its room in the list, joins it over
// the relay's WebSocket, and plays the match to its end.
async function webJoinsDesktop(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service } = await serviceAndRelay(ctx, bin);
    const host = desktopGame(ctx, bin, 'host', service.url, DESKTOP_HOST('Alice', ['Bob']), PACE);
    await host.line('Hosting through the relay', 60000);
    const bob = await pagePlayer(ctx, service.url, PLAYER_SCRIPT('Bob', 1, 2));
    await bob.line('Joining through the relay', 120000);
    await host.line('Bob has joined!', 60000);
    await host.line('reaches this host through the relay', 10000);
    ctx.log('the page is in the desktop host\'s room through the relay');
    await bob.line('STARTED', 300000);
    await pageResult(ctx, 'Bob', bob, 500000);
    check((await host.exit) === 0, `the desktop host exited with ${host.child.exitCode ?? host.child.signalCode}`);
    await keepShots(ctx, bob, ['match_clock.png', 'kill_line.png', 'final_board.png']);
    checkClockAndKill(ctx, 'Bob', bob, 120);
    checkBoards(ctx, [['the desktop host', outputLines(host)], ['Bob', bob.page.texts(true)]], ['Alice', 'Bob']);
  });
}

// A page hosts; a desktop bot joins it through the relay (the page's room has no direct path),
// then a second page; the match plays to its end on all three.
async function webHostsDesktopBot(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service } = await serviceAndRelay(ctx, bin);
    const host = await pagePlayer(ctx, service.url, HOST_SCRIPT('Alice', ['Dee', 'Cy']));
    await host.line('Hosting on', 60000);
    const dee = desktopGame(ctx, bin, 'dee', service.url, DESKTOP_BOT('Dee', 1, 3), [...PACE]);
    await dee.line('JOINED', 120000);
    check(dee.text().includes('Joining through the relay'), 'the desktop bot did not join through the relay');
    await host.line('Dee has joined!', 60000);
    ctx.log('the desktop bot is in the page\'s room through the relay');
    const cy = await pagePlayer(ctx, service.url, PLAYER_SCRIPT('Cy', 2, 3));
    await cy.line('STARTED', 300000);
    await pageResult(ctx, 'Cy', cy, 500000);
    await pageResult(ctx, 'the host', host, 60000);
    check((await dee.exit) === 0, `the desktop bot exited with ${dee.child.exitCode ?? dee.child.signalCode}`);
    await keepShots(ctx, cy, ['match_clock.png', 'kill_line.png', 'final_board.png']);
    checkClockAndKill(ctx, 'Cy', cy, 60);
    checkBoards(ctx, [['the host', host.page.texts(true)], ['Dee', outputLines(dee)], ['Cy', cy.page.texts(true)]],
      ['Alice', 'Cy', 'Dee']);
  });
}

// A page's link to its host is lost in the middle of a match while the relay stays up (the
// desktop host stops answering for a few seconds): the page reconnects through the relay with
// a fresh ticket, since the relay takes each one once, and plays the match to its end.
async function pageRejoins(ctx) {
  const bin = binaries(ctx);
  await withProcesses(ctx, async () => {
    const { service } = await serviceAndRelay(ctx, bin);
    const host = desktopGame(ctx, bin, 'host', service.url, DESKTOP_HOST('Alice', ['Bob']), PACE);
    await host.line('Hosting through the relay', 60000);
    const bob = await pagePlayer(ctx, service.url, `set-pref text Username "Bob"
wait-until text ${ENTRY} "Arena (1/8 )" timeout 120
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
wait-until log "Playing a running match" timeout 300
wait 2
print "STARTED"
wait-until log "Back in the match after a lost link" timeout 120
print "BACK IN"
${view('back_in')}
wait-until active /Boards/FinalScoreBoard timeout 400
wait 0.5
print "BOARD"
${board(2)}
wait-until scene 1 timeout 60
quit
`);
    await bob.line('STARTED', 300000);
    // The host's process stops: every datagram of the page goes unanswered, the relay's
    // WebSocket stays open. Longer than the page takes to call its link lost (3.5 s at the
    // most: its timeout after the last ping answered), shorter than the host's own leg takes
    // to give up a silent relay (6 s).
    process.kill(host.child.pid, 'SIGSTOP');
    try {
      await bob.line('Reconnecting to the host', 4500).catch(() => {});
    } finally {
      process.kill(host.child.pid, 'SIGCONT');
    }
    await bob.line('Reconnecting to the host', 10000);
    ctx.log('the page lost its host and reconnected');
    await bob.line('BACK IN', 120000);
    check(bob.page.texts(true).some((l) => l.includes('Reconnecting through the relay with a fresh ticket')),
      'the page reconnected without a fresh ticket');
    ctx.log('the page is back in the match with a fresh ticket');
    await pageResult(ctx, 'Bob', bob, 500000);
    check((await host.exit) === 0, `the desktop host exited with ${host.child.exitCode ?? host.child.signalCode}`);
    await keepShots(ctx, bob, ['back_in.png']);
    checkBoards(ctx, [['the desktop host', outputLines(host)], ['Bob', bob.page.texts(true)]], ['Alice', 'Bob']);
  });
}

export const mixedScenarios = { webJoinsDesktop, webHostsDesktopBot, pageRejoins };
