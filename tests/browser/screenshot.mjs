// docs/web-play.png: the page in play, 1280 x 720, after the snake has eaten once.
// Usage: node screenshot.mjs SITE OUT.png
import { count, foodTile, launch, openPage, serve, sleep, tap, waitFirstFrame, waitLine } from './lib.mjs';

const [site, out] = process.argv.slice(2);
const { server, base } = await serve({ site });
const browser = await launch();
const { page, log } = await openPage(browser);
await page.goto(`${base}/site/`);
await waitFirstFrame(page);
await waitLine(log, 'FSM: I am now in Title Sequence START event');
for (let attempt = 0; attempt < 8 && count(log, 'Inserted new body segment before tail') === 0; ++attempt) {
  await tap(page, 'Space');
  await waitLine(log, 'FSM: Start Playing', { times: attempt + 1, seconds: 20 });
  const t0 = Date.now();
  const food = foodTile(log);
  if (food && food.row !== 4 && food.column >= 9) {
    await sleep(200);
    await tap(page, food.row > 4 ? 'ArrowDown' : 'ArrowUp', 300);
    await sleep(Math.max(0, t0 + (Math.abs(food.row - 4) + 0.25) * 800 - Date.now()));
    if (food.column !== 9) await tap(page, 'ArrowRight', 300);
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
