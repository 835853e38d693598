// Tuning aids of the live page: the value histogram with the share the range clips and a one-click fit, A/B
// comparison against a pinned setting, undo and redo over the whole setting, and the z button and the seeds'
// explanation.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { openLivePage, settled, shownQuery } from './harness.mjs';

let server;
let browser;
let page;
let pageErrors;
let catalog;

const slotOf = (plugin, name) => catalog.plugins.find((p) => p.name === plugin).params.find((p) => p.name === name).slot;

async function setParam(name, text) {
  const box = page.locator(`#params .param[data-name="${name}"] .num`);
  await box.fill(text);
  await box.dispatchEvent('change');
  assert.equal(await settled(page), 'ready');
}

describe('tuning aids', () => {
  before(async () => {
    ({ server, browser, page, errors: pageErrors, catalog } = await openLivePage({ hash: 'size=64' }));
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows how much the value range clips, and fits the range in one click', async () => {
    // Black marble: most of it is pinned at the ramp's end, and the page says so.
    await page.goto(`${server.url}#plugin=veintex&size=64&preset=black+marble`);
    assert.equal(await settled(page), 'ready');
    assert.ok(Number(await page.locator('#clip-note').getAttribute('data-clipped')) > 0.5);
    assert.equal(await page.locator('#clip-note').evaluate((e) => e.classList.contains('clipping')), true);

    // Clouds through a narrow range: the server's own figures for this render, against what the page says.
    await page.goto(`${server.url}#plugin=vaportex&size=64&value-range=0.45,0.55`);
    assert.equal(await settled(page), 'ready');
    const query = await shownQuery(page);
    const stats = await page.evaluate(async (q) => JSON.parse(
      (await fetch(`/api/render?${q}&kind=value`)).headers.get('X-Texhost-Value-Stats')), query.toString());
    const clipped = Number(await page.locator('#clip-note').getAttribute('data-clipped'));
    assert.ok(Math.abs(clipped - (stats.below + stats.above)) < 1e-9);
    assert.ok(clipped > 0.3, `a narrow range clips ${clipped}`);
    assert.match(await page.locator('#clip-note').textContent(), /% clipped/);
    // The histogram is drawn (some pixels are not blank).
    const inked = await page.locator('#histogram').evaluate((c) =>
      c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v, k) => k % 4 === 3 && v > 0));
    assert.equal(inked, true);

    await page.locator('#fit-range').click();
    assert.equal(await settled(page), 'ready');
    const range = (await shownQuery(page)).get('value-range').split(',').map(Number);
    assert.ok(Math.abs(range[0] - stats.min) < 1e-5 * Math.max(1, Math.abs(stats.min)), `${range} from ${stats.min}`);
    assert.ok(Math.abs(range[1] - stats.max) < 1e-5 * Math.max(1, Math.abs(stats.max)), `${range} to ${stats.max}`);
    const after = Number(await page.locator('#clip-note').getAttribute('data-clipped'));
    assert.ok(after < 0.01, `after fitting, ${after} clipped (the lowest and highest values only)`);
  });

  it('compares the current setting with a pinned one, split across the value image', async () => {
    await page.goto(`${server.url}#plugin=masontex&size=64`);
    assert.equal(await settled(page), 'ready');
    const tiles = slotOf('masontex', 'Tiles X');
    assert.equal(await page.locator('#compare').isDisabled(), true, 'nothing pinned yet');
    await setParam('Tiles X', '2');
    await page.locator('#pin').click();
    await setParam('Tiles X', '6');
    assert.equal(await page.locator('#compare').getAttribute('aria-pressed'), 'true');
    await page.waitForFunction(() => document.getElementById('pinned-image').dataset.query !== undefined);
    const pinned = new URLSearchParams(await page.locator('#pinned-image').getAttribute('data-query'));
    assert.equal(pinned.get(`p.${tiles}`), '2', 'B is the pinned setting');
    assert.equal((await shownQuery(page)).get(`p.${tiles}`), '6', 'A is the current one');
    assert.equal(await page.locator('#pinned-image').isVisible(), true);
    // The split moves with its slider: B covers the image right of it.
    await page.locator('#split').fill('25');
    const clip = await page.locator('#pinned-image').evaluate((e) => getComputedStyle(e).clipPath);
    assert.match(clip, /25%/);
    // B follows the view (a zoom renders it for the new region too).
    await page.locator('#zoom-in').click();
    assert.equal(await settled(page), 'ready');
    await page.waitForFunction(() => (document.getElementById('pinned-image').dataset.query ?? '').includes('region='));
    // Off: A alone.
    await page.locator('#compare').click();
    assert.equal(await page.locator('#pinned-image').isVisible(), false);
  });

  it('undoes and redoes whole changes with Ctrl+Z and Ctrl+Shift+Z', async () => {
    await page.goto(`${server.url}#plugin=graintex&size=64`);
    assert.equal(await settled(page), 'ready');
    const rings = slotOf('graintex', 'Rings');
    const start = await page.evaluate(() => location.hash);
    await setParam('Rings', '7');
    const afterRings = await page.evaluate(() => location.hash);
    await page.locator('#ramp-choice').selectOption({ label: 'sepia' });
    const afterRamp = await page.evaluate(() => location.hash);
    assert.notEqual(afterRamp, afterRings);

    await page.locator('#value-frame').focus();
    await page.keyboard.press('Control+z');
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.evaluate(() => location.hash), afterRings, 'the ramp undone');
    assert.notEqual(await page.locator('#ramp-choice option:checked').textContent(), 'sepia');
    await page.keyboard.press('Control+z');
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.evaluate(() => location.hash), start, 'the parameter undone');
    assert.notEqual((await shownQuery(page)).get(`p.${rings}`), '7');
    assert.equal(await page.locator('#redo').isDisabled(), false);
    await page.keyboard.press('Control+Shift+z');
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.evaluate(() => location.hash), afterRings, 'redone');
    assert.equal((await shownQuery(page)).get(`p.${rings}`), '7');
    assert.equal(await page.locator('#params .param[data-name="Rings"] .num').inputValue(), '7');
    // A new change after an undo drops what could be redone.
    await page.keyboard.press('Control+z');
    await setParam('Rings', '3');
    assert.equal(await page.locator('#redo').isDisabled(), true);
    await page.locator('#undo').click();
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.evaluate(() => location.hash), start);
  });

  it('says what "Random z" does and explains the three seeds', async () => {
    await page.goto(`${server.url}#plugin=vaportex&size=64`);
    assert.equal(await settled(page), 'ready');
    const button = page.locator('#z-seed');
    assert.equal(await button.textContent(), 'Random z');
    assert.match(await button.getAttribute('title'), /z/);
    await button.click();
    assert.equal(await settled(page), 'ready');
    assert.notEqual((await shownQuery(page)).get('z'), null, 'the button moves z');
    const items = await page.locator('details.seeds li').allTextContents();
    assert.equal(items.length, 3);
    assert.match(items[0], /z/);
    assert.match(items[1], /Seed/);
    assert.match(items[2], /--seed/);
    assert.deepEqual(pageErrors, []);
  });
});
