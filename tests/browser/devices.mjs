// The page on a phone and with a gamepad. A phone: a touch screen at 390 x 844 CSS pixels and a
// pixel ratio of 3, upright and on its side, played by taps and swipes. A gamepad: a stand-in for
// the browser's gamepads put in before the page's own script, played by its d-pad, stick and
// buttons. run.mjs runs these cases with its own.
import { join } from 'node:path';
import { count, grab, openPage, peek, sleep, stroke, tap, waitFirstFrame, waitLine } from './lib.mjs';

const TITLE = 'FSM: I am now in Title Sequence START event';
const START = 'FSM: Start Playing';
const LEFT_FIELD = 'Detected leaving playfield';

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The green plane's box in the page's picture (device pixels): its lit green, brighter than the
// lines of the grid around it. Null when there is none.
export function fieldBox({ width, height, rgb }) {
  let box = null;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = 3 * (y * width + x);
      const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
      if (!(g > 100 && g > r + 40 && g > b + 15)) continue;
      if (!box) box = { left: x, right: x, top: y, bottom: y };
      box.left = Math.min(box.left, x); box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y);
    }
  }
  return box;
}

// The whole 16 x 8 field in the picture: clear of the picture's edges on all four sides, and
// twice as wide as high (a field cut off at an edge would be neither).
function checkFieldInView(picture, shot) {
  const field = fieldBox(picture);
  check(field, `no field in ${shot}`);
  const margins = [field.left, picture.width - 1 - field.right, field.top,
                   picture.height - 1 - field.bottom];
  const aspect = (field.right - field.left + 1) / (field.bottom - field.top + 1);
  console.log(`  field ${JSON.stringify(field)} in ${picture.width} x ${picture.height}, ` +
              `margins ${margins.join(' ')}, ${aspect.toFixed(3)} : 1`);
  check(margins.every((m) => m >= 2), `the field touches the picture's edge: ${shot}`);
  check(Math.abs(aspect - 2) < 0.08, `the field is not all in view (${aspect}): ${shot}`);
  return field;
}

// The side of the field the snake left it by, from a picture taken while "GAME OVER" shows: the
// snake stops with its head on the last tile inside, so its gold and orange body lies along that
// side. The head starts in the middle heading right: left alone, it leaves on the right.
function sideLeft(picture, field) {
  const { width, rgb } = picture;
  let [sumX, sumY, n] = [0, 0, 0];
  for (let y = field.top; y <= field.bottom; ++y) {
    for (let x = field.left; x <= field.right; ++x) {
      const i = 3 * (y * width + x);
      const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
      if (!(r > 120 && g > 60 && b < 80 && r > g + 10)) continue;
      sumX += x;
      sumY += y;
      ++n;
    }
  }
  if (n === 0) return 'nowhere';
  const across = (sumX / n - field.left) / (field.right - field.left);
  const down = (sumY / n - field.top) / (field.bottom - field.top);
  if (down < 0.3) return 'top';
  if (down > 0.7) return 'bottom';
  if (across > 0.7) return 'right';
  if (across < 0.3) return 'left';
  return 'middle';
}

// The page stays put under a finger: not scrolled, not zoomed, nothing selected.
async function checkStill(page, when) {
  const view = await peek(page, `({ x: scrollX, y: scrollY, scale: visualViewport.scale,
    top: visualViewport.offsetTop, left: visualViewport.offsetLeft,
    selected: String(getSelection()) })`);
  check(view.x === 0 && view.y === 0 && view.scale === 1 && view.top === 0 && view.left === 0 &&
        view.selected === '', `the page moved ${when}: ${JSON.stringify(view)}`);
}

const pauseControl = (page) => peek(page, `(() => {
  const box = document.getElementById('pause').getBoundingClientRect();
  return { shown: !document.getElementById('pause').hidden, x: box.x, y: box.y,
           width: box.width, height: box.height };
})()`);

// One phone: the field in view, a tap starts, a swipe steers off the field, the pause control
// pauses and resumes, and neither a drag nor a pinch moves the page.
async function playPhone(browser, url, work, { name, width, height, swipe, exit, keyboard }) {
  const { page, log, context } = await openPage(browser, { width, height, scale: 3, touch: true });
  await page.goto(url);
  await waitFirstFrame(page);
  await waitLine(log, TITLE);
  const shot = join(work, `phone-${name}.png`);
  const field = checkFieldInView(await grab(page, shot), shot);
  check(!(await pauseControl(page)).shown, 'a pause control on the title screen');

  const [x, y] = [width / 2, height / 2];
  await page.touchscreen.tap(x, y);
  await waitLine(log, START, { seconds: 20 });
  await stroke(page, swipe(x, y));
  const control = await pauseControl(page);
  check(control.shown, 'no pause control in play');
  const inPixels = [control.x, control.x + control.width, control.y, control.y + control.height]
    .map((v) => v * 3);
  check(inPixels[1] < field.left || inPixels[0] > field.right || inPixels[3] < field.top ||
        inPixels[2] > field.bottom, `the pause control covers the field: ${JSON.stringify(control)}`);
  const middle = [control.x + control.width / 2, control.y + control.height / 2];
  await page.touchscreen.tap(...middle);
  await waitLine(log, 'Paused', { seconds: 5 });
  await sleep(1500);
  check(count(log, LEFT_FIELD) === 0, 'play went on while paused');
  await page.touchscreen.tap(...middle);
  await waitLine(log, 'Resumed', { seconds: 5 });
  await waitLine(log, LEFT_FIELD, { seconds: 20 });
  const over = join(work, `phone-${name}-over.png`);
  const side = sideLeft(await grab(page, over), field);
  check(side === exit, `the snake left by the ${side}, not the ${exit}: ${over}`);
  await checkStill(page, 'in play');

  // A drag across the page and a pinch.
  await stroke(page, [[x, height - 20], [x, height * 0.6], [x, height * 0.3], [x, 20]]);
  await checkStill(page, 'after a drag');
  const [one, two] = [await page.touchscreen.touchStart(x - 20, y - 20),
                      await page.touchscreen.touchStart(x + 20, y + 20)];
  for (let d = 40; d <= 160; d += 40) {
    await sleep(16);
    await one.move(x - d, y - d);
    await two.move(x + d, y + d);
  }
  await one.end();
  await two.end();
  await sleep(300);
  await checkStill(page, 'after a pinch');
  await waitLine(log, TITLE, { times: 2, seconds: 30 });
  check(!(await pauseControl(page)).shown, 'the pause control stayed after the game');

  if (keyboard) {  // a touch screen with a keyboard has both
    await tap(page, 'Space');
    await waitLine(log, START, { times: 2, seconds: 20 });
  }
  check(log.errors.length === 0, `console errors:\n${log.errors.join('\n')}`);
  await context.close();
}

// A standard-layout pad the test presses: padStandIn.button(index, down), padStandIn.stick(x, y).
function padStandIn() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  const pad = { id: 'Stand-in pad (STANDARD GAMEPAD)', index: 0, connected: true,
                mapping: 'standard', timestamp: performance.now(), axes: [0, 0, 0, 0], buttons };
  window.padStandIn = {
    button(index, down) {
      buttons[index] = { pressed: down, touched: down, value: down ? 1 : 0 };
      pad.timestamp = performance.now();
    },
    stick(x, y) {
      pad.axes[0] = x;
      pad.axes[1] = y;
      pad.timestamp = performance.now();
    },
  };
  Object.defineProperty(navigator, 'getGamepads', { value: () => [pad, null, null, null] });
}
const A = 0, START_BUTTON = 9, DPAD_UP = 12;

async function press(page, button, ms = 150) {
  await peek(page, `padStandIn.button(${button}, true)`);
  await sleep(ms);
  await peek(page, `padStandIn.button(${button}, false)`);
}

export function deviceCases({ browser, url, work }) {
  return {
    async 'a phone upright: the field in view, tap to start, swipes steer, the pause control'() {
      // Up, and on to the right in the same stroke: one stroke turns once.
      await playPhone(browser, url, work, {
        name: 'upright', width: 390, height: 844, exit: 'top', keyboard: true,
        swipe: (x, y) => [[x, y], [x, y - 20], [x, y - 60], [x + 60, y - 60], [x + 140, y - 60]],
      });
    },

    async 'a phone on its side: the field in view, tap to start, swipes steer, the pause control'() {
      await playPhone(browser, url, work, {
        name: 'side', width: 844, height: 390, exit: 'bottom',
        swipe: (x, y) => [[x, y], [x + 4, y + 20], [x + 6, y + 50], [x + 6, y + 90]],
      });
    },

    async 'any window shape: the whole field in view, and at 16:9 where the desktop has it'() {
      const { page, log, context } = await openPage(browser);
      await page.goto(url);
      await waitFirstFrame(page);
      await waitLine(log, TITLE);
      // The desktop window's field at 1280 x 720, which the wider view leaves where it was.
      const desktop = { left: 20, right: 1259, top: 50, bottom: 669 };
      for (const [width, height] of [[720, 1280], [600, 600], [1280, 720]]) {
        await page.setViewport({ width, height });
        await sleep(500);
        const shot = join(work, `shape-${width}x${height}.png`);
        const picture = await grab(page, shot);
        check(picture.width === width && picture.height === height,
              `a ${picture.width} x ${picture.height} picture in a ${width} x ${height} page`);
        const field = checkFieldInView(picture, shot);
        if (width === 1280) {
          check(Object.keys(desktop).every((k) => Math.abs(field[k] - desktop[k]) <= 2),
                `the 16:9 field moved from the desktop's ${JSON.stringify(desktop)}: ${shot}`);
        }
      }
      check(log.errors.length === 0, `console errors:\n${log.errors.join('\n')}`);
      await context.close();
    },

    async 'a gamepad: A and Start start, the d-pad and the stick steer, Start pauses'() {
      const { page, log, context } = await openPage(browser);
      await page.evaluateOnNewDocument(padStandIn);
      await page.goto(url);
      await waitFirstFrame(page);
      await waitLine(log, TITLE);
      const shot = join(work, 'pad.png');
      const field = fieldBox(await grab(page, shot));
      check(field, `no field in ${shot}`);
      const checkExit = async (exit, what) => {
        const over = join(work, `pad-${exit}.png`);
        const side = sideLeft(await grab(page, over), field);
        check(side === exit, `${what}: the snake left by the ${side}, not the ${exit}: ${over}`);
      };

      await press(page, A);
      await waitLine(log, START, { seconds: 20 });
      await press(page, DPAD_UP);
      await sleep(200);
      // Without a touch screen the page offers no pause control; Start is the pad's pause.
      check(!(await pauseControl(page)).shown, 'a pause control without a touch screen');
      await press(page, START_BUTTON);
      await waitLine(log, 'Paused', { seconds: 5 });
      await sleep(1000);
      check(count(log, LEFT_FIELD) === 0, 'play went on while paused');
      await press(page, START_BUTTON);
      await waitLine(log, 'Resumed', { seconds: 5 });
      await waitLine(log, LEFT_FIELD, { seconds: 20 });
      await checkExit('top', 'the d-pad');

      await waitLine(log, TITLE, { times: 2, seconds: 30 });
      await press(page, START_BUTTON);
      await waitLine(log, START, { times: 2, seconds: 20 });
      await peek(page, 'padStandIn.stick(0.1, 0.9)');  // down, a little to the right
      await sleep(300);
      await peek(page, 'padStandIn.stick(0, 0)');
      await waitLine(log, LEFT_FIELD, { times: 2, seconds: 20 });
      await checkExit('bottom', 'the stick');
      check(count(log, 'Paused') === 1 && count(log, 'Resumed') === 1, 'pauses miscounted');
      check(log.errors.length === 0, `console errors:\n${log.errors.join('\n')}`);
      await context.close();
    },
  };
}
