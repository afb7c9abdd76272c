// The benchmark's document: a 4096 x 4096 RGB picture like a photograph
// (smooth light with grain, which PackBits packs as little as it packs a
// photograph), written by psdtool as a PackBits document.
//   node make_document.mjs PSDTOOL OUT.psd
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [psdtool, out] = process.argv.slice(2);
const side = 4096;
if (!existsSync(out)) {
  const folder = mkdtempSync(join(tmpdir(), 'psdfilter-bench-'));
  const header = Buffer.from(`P6\n${side} ${side}\n255\n`);
  const pixels = Buffer.alloc(side * side * 3);
  let seed = 12345;
  const grain = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) % 9 - 4;
  for (let y = 0; y < side; ++y) {
    for (let x = 0; x < side; ++x) {
      const at = 3 * (y * side + x);
      const light = 128 + 90 * Math.sin(x / 300) * Math.cos(y / 410);
      pixels[at] = Math.max(0, Math.min(255, light + 40 * Math.sin(y / 97) + grain()));
      pixels[at + 1] = Math.max(0, Math.min(255, light * 0.8 + 30 + grain()));
      pixels[at + 2] = Math.max(0, Math.min(255, 255 - light + grain()));
    }
  }
  const ppm = join(folder, 'photo.ppm');
  writeFileSync(ppm, Buffer.concat([header, pixels]));
  execFileSync(psdtool, ['convert', ppm, out]);
  rmSync(folder, { recursive: true, force: true });
}
