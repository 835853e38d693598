// Takes the README's picture of the live preview page: node screenshot.mjs [OUTPUT]
// (default docs/images/live-preview.jpg), with the same server and browser as the tests. The server runs in
// SCREENSHOT_CWD (default: the repository), which is where the page's file names are relative to.
import path from 'node:path';

import { launchBrowser, repo, settled, startServer } from './harness.mjs';

const output = path.resolve(process.argv[2] ?? path.join(repo, 'docs/images/live-preview.jpg'));

const server = await startServer(['--quiet'], { cwd: path.resolve(process.env.SCREENSHOT_CWD ?? repo) });
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  // A setting that shows what the page is for: a layered preset (its Layers panel, its composed colour), its
  // material lit in 3-D with the light from the upper left.
  const hash = new URLSearchParams({ plugin: 'masontex', preset: 'red brick' });
  await page.goto(`${server.url}#${hash}`);
  if ((await settled(page)) !== 'ready') throw new Error('the page did not render');
  await page.locator('#orbit').uncheck();
  const lit = await page.locator('#view3d').boundingBox();
  await page.mouse.move(lit.x + lit.width * 0.2, lit.y + lit.height * 0.2);
  await page.waitForTimeout(300);
  const png = output.endsWith('.png');
  await page.screenshot({ path: output, type: png ? 'png' : 'jpeg', quality: png ? undefined : 70 });
  console.log(`wrote ${output}`);
} finally {
  await browser.close();
  await server.stop();
}
