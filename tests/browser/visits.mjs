// A visit as a player lives it: the focus lost and given back, a zoom, a second tab of the page.
import { join } from 'node:path';
import { count, eatOnce, grab, ink, openAtTitle, peek, setMinimised, sleep, tap, TITLE,
         waitLine } from './lib.mjs';

function check(condition, message) {
  if (!condition) throw new Error(message);
}

export function visitCases({ browser, url, work }) {
  const startPage = (options) => openAtTitle(browser, url, options);

  // Space on the title screen, then a second of play: whether the game paused by itself.
  async function startsPaused(page, log) {
    const games = count(log, 'FSM: Start Playing');
    const pauses = count(log, 'Paused');
    await tap(page, 'Space');
    await waitLine(log, 'FSM: Start Playing', { times: games + 1, seconds: 20 });
    await sleep(1000);
    return count(log, 'Paused') > pauses;
  }

  const dispatch = (type) => (page) => peek(page, `window.dispatchEvent(new FocusEvent('${type}'))`);
  const focusLosses = [
    { how: 'the window left and come back to', lose: dispatch('blur'), back: dispatch('focus') },
    { how: 'the browser minimised and restored',
      lose: (page) => setMinimised(page, true), back: (page) => setMinimised(page, false) },
  ];

  return {
    async 'the focus back: a later game starts in play, one started without the focus paused'() {
      for (const { how, lose, back } of focusLosses) {
        const { page, log, context } = await startPage();
        await lose(page);
        await sleep(500);
        await back(page);
        await sleep(500);
        check(!(await startsPaused(page, log)), `a game after ${how} started paused`);
        await waitLine(log, TITLE, { times: 2, seconds: 40 });
        await context.close();
      }
      // Without the focus, a game starts paused as before.
      const { page, log, context } = await startPage();
      await dispatch('blur')(page);
      await sleep(300);
      check(await startsPaused(page, log), 'a game started without the focus was not paused');
      await context.close();
    },

    async 'a zoom during the visit: labels rasterised again, centred and sharp'() {
      const { page, context } = await startPage({ width: 1000, height: 600, scale: 1 });
      const one = ink(await grab(page, join(work, 'zoom1.png')), 200, 200, 600, 110);
      // The page's size in CSS pixels stays; each of them becomes two device pixels.
      await page.setViewport({ width: 1000, height: 600, deviceScaleFactor: 2 });
      await sleep(600);
      const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
      check(size[0] === 2000 && size[1] === 1200, `canvas ${size} after the zoom`);
      const two = ink(await grab(page, join(work, 'zoom2.png')), 400, 400, 1200, 220);
      check(one && two, `no title ink: ${JSON.stringify({ one, two })}`);
      check(Math.abs(two.left + two.right - 2000) <= 4, `title not centred: ${JSON.stringify(two)}`);
      check(Math.abs((two.bottom - two.top) - 2 * (one.bottom - one.top)) <= 3,
            `title not twice as high: ${JSON.stringify({ one, two })}`);
      check(two.edge < 1.7 * one.edge, `blurred title: ${JSON.stringify({ one, two })}`);
      await context.close();
    },

    async 'two tabs: the higher best wins whichever saves last'() {
      // Tab B opens with no best; tab A then saves 9, as its game's save does; B's game ends at a
      // lower level afterwards.
      const b = await startPage();
      // B goes on as the player's tab while A opens: it keeps the focus a player would give it.
      const focus = await b.page.createCDPSession();
      await focus.send('Emulation.setFocusEmulationEnabled', { enabled: true });
      const a = await startPage({ in: b.context });
      await a.page.evaluate(() => new Promise((resolve) => {
        if (!Module.FS.analyzePath('/state/coilrun').exists) Module.FS.mkdir('/state/coilrun');
        Module.FS.writeFile('/state/coilrun/best-level', '9\n');
        Module.persistState();
        setTimeout(resolve, 500);
      }));
      await a.page.close();
      await b.page.bringToFront();
      await eatOnce(b.page, b.log);
      await waitLine(b.log, TITLE, { times: count(b.log, TITLE) + 1, seconds: 60 });
      await sleep(500);
      const c = await startPage({ in: b.context });
      const kept = await c.page.evaluate(() => Module.FS.readFile('/state/coilrun/best-level',
                                                                 { encoding: 'utf8' }));
      check(kept === '9\n', `the stored best after both tabs: ${JSON.stringify(kept)}`);
      // B takes the higher best into its own copy, as its "Best 9" shows.
      const inB = await b.page.evaluate(() => Module.FS.readFile('/state/coilrun/best-level',
                                                                { encoding: 'utf8' }));
      check(inB === '9\n', `tab B's best after its game: ${JSON.stringify(inB)}`);
      await b.context.close();
    },
  };
}
