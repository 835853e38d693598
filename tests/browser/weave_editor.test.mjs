// The weave's "Pattern" as a clickable 3 × 3 diagram in the live page: every value from 0 to 511 shows as its
// nine cells and comes back from them, typed or clicked; a click renders the new pattern.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { openLivePage, settled, shownQuery } from './harness.mjs';

let server;
let browser;
let page;
let pageErrors;
let slot;

describe('weave diagram editor', () => {
  before(async () => {
    let catalog;
    ({ server, browser, page, errors: pageErrors, catalog } = await openLivePage({ hash: 'plugin=loomtex&size=64' }));
    slot = catalog.plugins.find((p) => p.name === 'loomtex').params.find((p) => p.name === 'Pattern').slot;
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows nine cells, bit 0 at the bottom left and bit 8 at the top right, with the default', async () => {
    const grid = page.locator('#params .param[data-name="Pattern"] .bit-grid');
    assert.equal(await grid.locator('.bit').count(), 9);
    const bits = await grid.locator('.bit').evaluateAll((cells) => cells.map((c) => Number(c.dataset.bit)));
    assert.deepEqual(bits, [6, 7, 8, 3, 4, 5, 0, 1, 2], 'rows from the top: 2, 1, 0 (y grows up the image)');
    const value = Number(await page.locator('#params .param[data-name="Pattern"] .num').inputValue());
    const pressed = await grid.locator('.bit').evaluateAll((cells) =>
      cells.filter((c) => c.getAttribute('aria-pressed') === 'true').map((c) => Number(c.dataset.bit)));
    assert.deepEqual(pressed.sort((a, b) => a - b), [...Array(9).keys()].filter((b) => (value >> b) & 1));
    // Other plug-ins have no nine-bit parameter: no diagram.
    assert.equal(await page.locator('.bit-grid').count(), 1);
  });

  it('round-trips every value from 0 to 511: typed into the cells, clicked back into the number', async () => {
    const failures = await page.evaluate(() => {
      const row = document.querySelector('#params .param[data-name="Pattern"]');
      const box = row.querySelector('.num');
      const cells = [...row.querySelectorAll('.bit')];
      const fromCells = () => cells.reduce((v, c) => v | (c.getAttribute('aria-pressed') === 'true' ? 1 << Number(c.dataset.bit) : 0), 0);
      const bad = [];
      for (let v = 0; v < 512; ++v) {
        box.value = String(v);
        box.dispatchEvent(new Event('input', { bubbles: true }));
        if (fromCells() !== v) bad.push(`typed ${v}, cells say ${fromCells()}`);
      }
      // Clicks, in an order where each value is one click from the last (a Gray code): the number follows.
      box.value = '0';
      box.dispatchEvent(new Event('input', { bubbles: true }));
      for (let k = 1; k < 512; ++k) {
        const want = k ^ (k >> 1);
        const before = Number(box.value);
        const bit = Math.log2(before ^ want);
        cells.find((c) => Number(c.dataset.bit) === bit).click();
        if (Number(box.value) !== want) bad.push(`clicked bit ${bit} of ${before}: ${box.value}, not ${want}`);
        if (fromCells() !== want) bad.push(`clicked bit ${bit} of ${before}: cells say ${fromCells()}`);
      }
      return bad;
    });
    assert.deepEqual(failures, []);
    assert.deepEqual(pageErrors, []);
  });

  it('renders the pattern a click makes, and the address keeps it', async () => {
    const box = page.locator('#params .param[data-name="Pattern"] .num');
    await box.fill('0');
    await box.dispatchEvent('change');
    assert.equal(await settled(page), 'ready');
    for (const [bit, want] of [[4, 16], [0, 17], [8, 273], [4, 257]]) {
      await page.locator(`#params .param[data-name="Pattern"] .bit[data-bit="${bit}"]`).click();
      assert.equal(await settled(page), 'ready');
      assert.equal((await shownQuery(page)).get(`p.${slot}`), String(want), `after a click on bit ${bit}`);
      assert.equal(new URLSearchParams((await page.evaluate(() => location.hash)).slice(1)).get('p.Pattern'), String(want));
    }
    // A value the parameter cannot hold: the cells say they do not know.
    await box.fill('1.5');
    await box.dispatchEvent('input');
    assert.equal(await page.locator('.bit-grid').evaluate((g) => g.classList.contains('unknown')), true);
  });
});
