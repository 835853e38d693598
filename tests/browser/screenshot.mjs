// Takes the README's picture of the live preview page: node screenshot.mjs [OUTPUT]
// (default docs/images/live-preview.jpg), with the same server and browser as the tests. The server runs in
// SCREENSHOT_CWD (default: the repository), which is where the page's file names are relative to.
import path from 'node:path';

import { launchBrowser, repo, settled, startServer } from './harness.mjs';

const output = path.resolve(process.argv[2] ?? path.join(repo, 'docs/images/live-preview.jpg'));

const server = await startServer(['--quiet'], { cwd: path.resolve(process.env.SCREENSHOT_CWD ?? repo) });
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 720 } });
  await page.goto(`${server.url}#masontex`);
  await settled(page);
  // A setting that shows what the page is for: tiles, a wider joint, both wraps on for the tiled view.
  await page.locator('#subtype').selectOption({ label: 'Tile' });
  await page.locator('.param[data-name="Space width"] input[type=range]').fill('0.06');
  await page.locator('.param[data-name="Bevel width"] input[type=range]').fill('0.2');
  await page.locator('.param[data-name="Tiles X"] .num').fill('3');
  await page.locator('.param[data-name="Tiles Y"] .num').fill('3');
  await page.locator('.param[data-name="Wrap X"] input').check();
  await page.locator('.param[data-name="Wrap Y"] input').check();
  if ((await settled(page)) !== 'ready') throw new Error('the page did not render');
  const png = output.endsWith('.png');
  await page.screenshot({ path: output, type: png ? 'png' : 'jpeg', quality: png ? undefined : 70 });
  console.log(`wrote ${output}`);
} finally {
  await browser.close();
  await server.stop();
}
