// The benchmark's part in headless Chromium: each reader on a page of its
// own, in a fresh browser context, timing its start and first decode
// (cold) and its later decodes (warm) of the same document's bytes.
import { createRequire } from 'node:module';
import { join } from 'node:path';

import { fileUnder, launchHeadless, serveLocally } from '../../web/tools/local_chromium.mjs';

// Runs on the page: the reader made ready and its decodes timed.
const pageScripts = {
  psdfilter: (view) => `
    const start = performance.now();
    const psd = await import('/package/browser.mjs');
    await psd.init();
    return (bytes) => { const p = psd.decode(bytes, { view: ${view} }); const n = p.data.length; p.free(); return n; };`,
  'ag-psd': () => `
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = '/anchors/ag-psd/dist/bundle.js';
      script.onload = resolve;
      script.onerror = reject;
      document.head.append(script);
    });
    return (bytes) => agPsd.readPsd(bytes, { useImageData: true, skipLayerImageData: true, skipThumbnail: true })
      .imageData.data.length;`,
};

export async function chromiumTimes(chromium, packageDir, anchorsDir, documentBytes, runs) {
  const roots = { '/package/': join(packageDir, 'node_modules/psdfilter'), '/anchors/': join(anchorsDir, 'node_modules') };
  const { server, origin } = await serveLocally((path) => {
    if (path === '/') return { bytes: '<!doctype html><title>bench</title>', type: 'text/html' };
    if (path === '/document') return { bytes: documentBytes };
    const prefix = Object.keys(roots).find((p) => path.startsWith(p));
    return prefix ? fileUnder(roots[prefix], path.slice(prefix.length)) : null;
  });
  const puppeteer = createRequire(join(anchorsDir, 'package.json'))('puppeteer-core');
  const browser = await launchHeadless(puppeteer, chromium);
  const results = {};
  try {
    for (const [reader, script] of [['psdfilter', pageScripts.psdfilter(false)], ['psdfilter-view', pageScripts.psdfilter(true)],
      ['ag-psd', pageScripts['ag-psd']()]]) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.goto(`${origin}/`);
      results[reader] = await page.evaluate(async (body, count) => {
        const bytes = new Uint8Array(await (await fetch('/document')).arrayBuffer());
        const start = performance.now();
        const decode = await new Function(`return (async () => { ${body} })();`)();
        const times = [];
        for (let i = 0; i < count; ++i) {
          const t = performance.now();
          decode(bytes);
          times.push(performance.now() - t);
          if (i === 0) times.cold = performance.now() - start;
        }
        const later = times.slice(1).sort((a, b) => a - b);
        return { cold: times.cold, warm: later[Math.floor(later.length / 2)] };
      }, script, runs);
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  return results;
}
