// The page when the browser takes its WebGL context away (WEBGL_lose_context stands in for a GPU
// reset): play pauses, no GL call reaches the lost context, and once the context is given back
// the picture is the one from before; a context never given back is said in the page. run.mjs
// runs these cases with its own.
import { join } from 'node:path';
import { count, grab, openPage, peek, sleep, tap, waitFirstFrame, waitLine } from './lib.mjs';

const TITLE = 'FSM: I am now in Title Sequence START event';
const START = 'FSM: Start Playing';
// Chromium's own warning for the extension's loss, the one console line a loss may bring.
const LOSS_WARNING = /CONTEXT_LOST_WEBGL: loseContext: context lost/;

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Put in before the page's own script: every WebGL 2 call made while its context is lost is
// recorded by name in window.lostCalls.
function watchLostCalls() {
  window.lostCalls = [];
  const proto = WebGL2RenderingContext.prototype;
  for (const name of Object.getOwnPropertyNames(proto)) {
    const described = Object.getOwnPropertyDescriptor(proto, name);
    if (typeof described.value !== 'function' || name === 'isContextLost') continue;
    const call = described.value;
    proto[name] = function (...args) {
      if (this.isContextLost() && window.lostCalls.length < 50) window.lostCalls.push(name);
      return call.apply(this, args);
    };
  }
}

async function startWatchedPage(browser, url) {
  const opened = await openPage(browser);
  await opened.page.evaluateOnNewDocument(watchLostCalls);
  await opened.page.goto(url);
  await waitFirstFrame(opened.page);
  await waitLine(opened.log, TITLE);
  // The page's own fullscreen button is no part of the game's picture.
  await opened.page.evaluate(() => { document.getElementById('fullscreen').hidden = true; });
  await sleep(300);
  return opened;
}

// The game's own context loses itself; the page hears of it a moment later.
async function loseContext(page) {
  await peek(page, `(() => {
    window.loseExtension ??= Module.ctx.getExtension('WEBGL_lose_context');
    window.loseExtension.loseContext();
  })()`);
  await sleep(300);
  check(await peek(page, 'Module.ctx.isContextLost()'), 'the context was not lost');
}

// Asks for the context back and waits for it and a few frames drawn in it.
async function restoreContext(page) {
  await peek(page, 'window.loseExtension.restoreContext()');
  const end = Date.now() + 5000;
  while (await peek(page, 'Module.ctx.isContextLost()')) {
    check(Date.now() < end, 'the browser did not give the context back in 5 s');
    await sleep(50);
  }
  await sleep(800);
}

const statusShown = (page) => peek(page, `({
  visible: !document.getElementById('status').hidden,
  text: document.getElementById('message').textContent })`);

// Pixels of b unlike a's, rows from..to left out (the title's blinking subtitle).
function differences(a, b, skip = { from: 0, to: 0 }) {
  check(a.width === b.width && a.height === b.height, 'pictures of different sizes');
  let over = 0;
  let worst = 0;
  for (let y = 0; y < a.height; ++y) {
    if (y >= skip.from && y < skip.to) continue;
    for (let x = 0; x < a.width; ++x) {
      const i = 3 * (y * a.width + x);
      let d = 0;
      for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(a.rgb[i + c] - b.rgb[i + c]));
      worst = Math.max(worst, d);
      if (d > 0) ++over;
    }
  }
  return { over, worst };
}

function checkSame(before, after, what, skip) {
  const { over, worst } = differences(before, after, skip);
  console.log(`  ${what}: ${over} pixels differ after the restore, the largest difference ${worst}`);
  check(over === 0, `${what}: ${over} pixels differ after the restore (up to ${worst} of 255)`);
}

async function checkQuiet(page, log) {
  const lostCalls = await peek(page, 'window.lostCalls');
  check(lostCalls.length === 0, `GL calls on the lost context: ${lostCalls.join(' ')}`);
  const glError = await peek(page, 'Module.ctx.getError()');
  check(glError === 0, `WebGL error ${glError} after the restore`);
  const errors = log.errors.filter((e) => !LOSS_WARNING.test(e));
  check(errors.length === 0, `console errors:\n${errors.join('\n')}`);
}

export function contextCases({ browser, url, work }) {
  const subtitle = { from: 390, to: 450 };
  return {
    async 'a lost WebGL context: play pauses, nothing drawn, the picture back as it was'() {
      const { page, log, context } = await startWatchedPage(browser, url);
      const title = await grab(page, join(work, 'context-title-before.png'));
      await loseContext(page);
      await restoreContext(page);
      checkSame(title, await grab(page, join(work, 'context-title-after.png')), 'title',
                subtitle);

      await tap(page, 'Space');
      await waitLine(log, START, { seconds: 20 });
      await sleep(300);
      check(count(log, 'Paused') === 0, 'a game started after the restore began paused');
      await loseContext(page);
      await waitLine(log, 'Paused', { seconds: 5 });
      await sleep(2000);
      check(!log.lines.some((l) => l.startsWith('Detected')), 'play went on without a context');
      check(!(await statusShown(page)).visible, 'the page spoke of a loss of two seconds');
      await restoreContext(page);
      await sleep(1000);
      check(count(log, 'Resumed') === 0, 'play resumed with the context');
      const paused = await grab(page, join(work, 'context-paused-before.png'));
      await loseContext(page);
      await restoreContext(page);
      checkSame(paused, await grab(page, join(work, 'context-paused-after.png')), 'pause');
      check(count(log, 'Paused') === 1, 'a loss while paused paused again');

      // The game plays on: resumed, the snake leaves the field on the right.
      await tap(page, 'KeyP');
      await waitLine(log, 'Resumed', { seconds: 5 });
      await waitLine(log, 'Detected leaving playfield', { seconds: 15 });
      await checkQuiet(page, log);
      await context.close();
    },

    async 'a WebGL context not given back: the page says so until it comes back'() {
      const { page, log, context } = await startWatchedPage(browser, url);
      const title = await grab(page, join(work, 'context-late-before.png'));
      await loseContext(page);
      await sleep(1500);
      check(!(await statusShown(page)).visible, 'the page spoke of the loss at once');
      const end = Date.now() + 8000;
      let shown = await statusShown(page);
      while (!shown.visible && Date.now() < end) {
        await sleep(100);
        shown = await statusShown(page);
      }
      check(shown.visible && /has not given them back; reload the page/.test(shown.text),
            `the page shows ${JSON.stringify(shown)} with the context lost for good`);
      await restoreContext(page);
      check(!(await statusShown(page)).visible, 'the message stayed after the context came back');
      checkSame(title, await grab(page, join(work, 'context-late-after.png')), 'title', subtitle);
      await checkQuiet(page, log);
      await context.close();
    },
  };
}
