// The page `texhost gallery` writes, as a contact sheet in headless Chromium: as many columns as fit, wide and
// narrow; a click enlarges an image to full size beside its normal map, with its parameters and command.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { launchBrowser, pluginDir, texhostBin } from './harness.mjs';

const SIZE = 96;
let dir;
let browser;

async function openAt(width, height) {
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pathToFileURL(path.join(dir, 'index.html')).href);
  return { page, errors };
}

// The cards' boxes, the columns of the card grids and their width, and the page's width and height.
function sheet(page) {
  return page.evaluate(() => {
    const grid = document.querySelector('.grid:not(.looks)');
    return {
      cards: [...document.querySelectorAll('.card')].map((c) => c.getBoundingClientRect().toJSON()),
      columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
      gridWidth: grid.getBoundingClientRect().width,
      width: document.documentElement.scrollWidth,
      height: document.documentElement.scrollHeight,
      viewport: innerWidth,
    };
  });
}

describe('gallery contact sheet', () => {
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), 'texhost-gallery-'));
    await promisify(execFile)(texhostBin, ['gallery', pluginDir, '-o', dir, '--size', String(SIZE)]);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('lays the cards out in as many columns as fit, wide and narrow', async () => {
    for (const [width, columns] of [[1400, 6], [420, 2]]) {
      const { page, errors } = await openAt(width, 900);
      const s = await sheet(page);
      assert.ok(s.cards.length >= 20, `${s.cards.length} cards`);
      assert.ok(s.width <= s.viewport, `no sideways scrolling at ${width} px`);
      assert.ok(s.columns >= columns, `${s.columns} columns at ${width} px`);
      // The columns fill the width: each card about a column wide, the grid nearly the page's width.
      assert.ok(s.gridWidth > width * 0.85, `the grid is ${s.gridWidth} px wide of ${width}`);
      for (const c of s.cards) assert.ok(c.width > s.gridWidth / s.columns - 12, `a card ${c.width} px wide`);
      // Rows: the page is about as tall as the cards in rows of that many (plus headings), not one column.
      const rows = Math.ceil(s.cards.length / s.columns) + 25;
      assert.ok(s.height < rows * (s.cards[0].height + 8) + 1500, `page ${s.height} px tall at ${width} px`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  it('enlarges a card to full size with its normal map, parameters and command; arrows step, Esc closes', async () => {
    const { page, errors } = await openAt(1400, 900);
    const cards = page.locator('.card');
    const second = await cards.nth(1).getAttribute('id');
    const third = await cards.nth(2).getAttribute('id');
    await cards.nth(1).locator('a.open').click();
    const viewer = page.locator('#viewer');
    assert.equal(await viewer.evaluate((d) => d.open), true);
    assert.equal(await viewer.getAttribute('data-card'), second);
    const images = viewer.locator('.content img');
    await page.waitForFunction(() => [...document.querySelectorAll('#viewer .content img')].every((i) => i.complete && i.naturalWidth > 0));
    const shown = await images.evaluateAll((imgs) => imgs.map((i) => ({ alt: i.alt, width: i.getBoundingClientRect().width, natural: i.naturalWidth })));
    assert.deepEqual(shown.map((i) => i.alt), ['value', 'normal map']);
    for (const i of shown) {
      assert.equal(i.natural, SIZE);
      assert.equal(i.width, SIZE, `${i.alt} at full size`);
    }
    assert.match(await viewer.locator('code').textContent(), /render .* -o /);
    assert.ok(await viewer.locator('table tr').count() >= 5, 'every parameter');
    await page.keyboard.press('ArrowRight');
    assert.equal(await viewer.getAttribute('data-card'), third);
    await page.keyboard.press('Escape');
    assert.equal(await viewer.evaluate((d) => d.open), false);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
