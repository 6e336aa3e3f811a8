// docs/web-play.png: the page in play, 1280 x 720, after the snake has eaten once; with "phone",
// docs/phone-upright.png: the same on a phone held upright (390 x 844 at a pixel ratio of 3),
// started with a tap and steered with swipes.
// Usage: node screenshot.mjs SITE OUT.png [phone]
import { count, foodTile, launch, openPage, serve, sleep, stroke, tap, waitFirstFrame, waitLine } from './lib.mjs';

const [site, out, mode] = process.argv.slice(2);
const phone = mode === 'phone';
const { server, base } = await serve({ site });
const browser = await launch();
const size = phone ? { width: 390, height: 844, scale: 3, touch: true } : {};
const { page, log } = await openPage(browser, size);
const [x, y] = phone ? [195, 422] : [640, 360];
const start = () => (phone ? page.touchscreen.tap(x, y) : tap(page, 'Space'));
const swipes = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowRight: [1, 0] };
const steer = (key) => {
  if (!phone) return tap(page, key, 300);
  const [dx, dy] = swipes[key];
  return stroke(page, [[x, y], [x + 30 * dx, y + 30 * dy], [x + 60 * dx, y + 60 * dy]]);
};
await page.goto(`${base}/site/`);
await waitFirstFrame(page);
await waitLine(log, 'FSM: I am now in Title Sequence START event');
for (let attempt = 0; attempt < 8 && count(log, 'Inserted new body segment before tail') === 0; ++attempt) {
  await start();
  await waitLine(log, 'FSM: Start Playing', { times: attempt + 1, seconds: 20 });
  const t0 = Date.now();
  const food = foodTile(log);
  if (food && food.row !== 4 && food.column >= 9) {
    await sleep(200);
    await steer(food.row > 4 ? 'ArrowDown' : 'ArrowUp');
    await sleep(Math.max(0, t0 + (Math.abs(food.row - 4) + 0.25) * 800 - Date.now()));
    if (food.column !== 9) await steer('ArrowRight');
    for (let i = 0; i < 200 && count(log, 'Inserted new body segment before tail') === 0; ++i) {
      await sleep(50);
    }
    if (count(log, 'Inserted new body segment before tail') > 0) break;
  }
  await waitLine(log, 'FSM: I am now in Title Sequence START event',
                 { times: attempt + 2, seconds: 60 });
}
await sleep(150);
await page.evaluate(() => { document.getElementById('fullscreen').hidden = true; });
await page.screenshot({ path: out });
await browser.close();
server.close();
