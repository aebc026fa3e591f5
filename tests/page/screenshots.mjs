// Not a test: pictures of the page at a wide and a narrow window, written into the build folder
// for a person to look at (scripts/lib/page-tests.sh --screenshots).
import path from "node:path";
import { artifactDir, launchBrowser, removeTempDirs, withPage } from "./harness.mjs";

const browser = await launchBrowser();
try {
  for (const [width, height] of [[1500, 980], [800, 900]]) {
    await withPage(browser, { width, height }, async ({ page }) => {
      // Drawn with its own fonts, the Chinese glyphs included.
      await page.evaluate(() => document.fonts.ready);
      const file = path.join(artifactDir, `page-${width}x${height}.png`);
      await page.screenshot({ path: file });
      console.log(`wrote ${file}`);
    });
  }
} finally {
  await browser.close();
  removeTempDirs();
}
