// The board as a user sees it, light and dark, over a realistic history (every category, a
// pinned, a saved, a timed and an image card, stickers, a custom space): screenshots for a
// person to look at (web/test-results/engine/board-*.png, or QUORVEL_ENGINE_SHOTS), and the
// card footer's pin and save buttons measured in the captured pixels against their card.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch, OFFLINE_UPDATE_CHECK, seedStore, xclipSetImage } from './harness.mjs';
import { paths } from './paths.mjs';
import { until } from './desktopTools.mjs';
import { png } from '../fixtures/png.mjs';

const SHOTS = process.env.QUORVEL_ENGINE_SHOTS ?? join(paths().repo, 'web/test-results/engine');
const SPACE = { id: 'custom-1765000000000', label: 'Work', dot: '#7c4dff' };
const now = Math.floor(Date.now() / 1000);
const CLIPS = [
  { content: 'Quarterly numbers are in the shared folder; the summary is on the second tab.', category: 'text', pinned: true },
  { content: 'https://example.org/docs/getting-started?lang=en', category: 'link' },
  { content: 'jane.doe@example.com', category: 'email' },
  { content: '#ff8800', category: 'color' },
  { content: 'rgb(40, 120, 200)', category: 'color', saved: true },
  { content: 'const total = items.reduce((sum, item) => sum + item.price, 0);', category: 'code' },
  { content: '4096', category: 'number' },
  { content: 'One-time code 829 114 (expires soon)', category: 'text', expires_at: now + 3600 },
  { content: 'Standup moved to 10:30, room 4B', category: SPACE.id },
  { content: 'Buy milk', category: 'text' },
  {
    content: 'Dear team,\n\nthe release is planned for Thursday. Please have your changes merged by Wednesday noon so that we can run the full test pass overnight.\n\nThanks!',
    category: 'text',
  },
];

let app;
let scratch;
let home;
const lightPixels = new Map();

// The sRGB relative luminance and the contrast ratio of two [r, g, b] colours (0-255).
function luminance([r, g, b]) {
  const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

/** The pixels of a rectangle of a PNG, as [r, g, b] triples (ImageMagick). */
function pixels(file, { x, y, w, h }) {
  const raw = execFileSync('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-']);
  const out = [];
  for (let i = 0; i + 2 < raw.length; i += 3) out.push([raw[i], raw[i + 1], raw[i + 2]]);
  return out;
}

/** Rectangles (viewport pixels) of the unfilled save and pin buttons' icons and a card point. */
const footerIcons = () =>
  app.eval(() => {
    const ratio = window.devicePixelRatio;
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left * ratio), y: Math.round(r.top * ratio), w: Math.round(r.width * ratio), h: Math.round(r.height * ratio) };
    };
    const out = [];
    for (const card of document.querySelectorAll('.board .clip-card')) {
      const r = card.getBoundingClientRect();
      if (r.bottom > window.innerHeight || r.top < 0) continue;
      for (const button of card.querySelectorAll('.save-btn, .pin-btn')) {
        if (!/^(Save|Pin) clip$/.test(button.getAttribute('aria-label'))) continue;
        const icon = button.querySelector('svg');
        const b = button.getBoundingClientRect();
        // The card behind the button, beside it (inside the footer, clear of any icon).
        out.push({ id: card.dataset.clipId, label: button.getAttribute('aria-label'), icon: box(icon), beside: { x: Math.round((b.left - 3) * ratio), y: Math.round((b.top + b.height / 2) * ratio), w: 1, h: 1 } });
      }
    }
    return out;
  });

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'quorvel-look-'));
  mkdirSync(SHOTS, { recursive: true });
  home = mkdtempSync(join(tmpdir(), 'quorvel-look-home-'));
  const ids = seedStore(home, { clips: CLIPS });
  const idOf = (start) => ids[CLIPS.findIndex((c) => c.content.startsWith(start))];
  app = await launch({ home });
  await app.window('main');
  const file = join(scratch, 'picture.png');
  writeFileSync(file, png(160, 100));
  xclipSetImage(file);
  await app.waitFor('.board .clip-card img.lazy-clip-image', { timeout: 8000 });
  await app.eval(
    (space, stickers) => {
      localStorage.setItem('quorvel.v2_dashboard_tour_completed', 'true');
      localStorage.setItem('quorvel.customCategories', JSON.stringify([space]));
      localStorage.setItem('quorvel.customClipStickers', JSON.stringify(stickers));
    },
    SPACE,
    { [idOf('Quarterly')]: 'classic-gold', [idOf('Buy milk')]: 'magnet-star', [idOf('Dear team')]: 'tape-floral' },
  );
});

after(async () => {
  await app?.quit();
  for (const dir of [scratch, home]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('the board light and dark', () => {
  for (const theme of ['light', 'dark']) {
    it(`${theme}: every card drawn; unfilled pin and save icons stand out from their card`, async () => {
      await app.eval((t) => localStorage.setItem('quorvel.theme', t), theme);
      await app.navigate('/');
      await app.waitFor('.board .clip-card img.lazy-clip-image', { timeout: 8000 });
      await app.waitUntil((dark) => document.querySelector('.dashboard')?.classList.contains('dark') === dark, { what: theme, args: [theme === 'dark'] });
      await app.settle();
      const file = join(SHOTS, `board-${theme}.png`);
      await app.screenshot('main', file);
      assert.equal(await app.eval(() => document.querySelectorAll('.board .clip-card').length), CLIPS.length + 1);
      assert.equal(await app.eval(() => document.querySelectorAll('.board .clip-card .sticker-container').length), 3, 'stickers drawn');

      // The same board maximised (every card on screen), measured there.
      await app.click('.wb-max');
      await app.waitUntil(() => document.querySelector('.wb-max')?.getAttribute('aria-label') === 'Restore', { what: 'maximised' });
      await app.waitUntil(() => window.innerWidth > 1200, { what: 'the wide window' });
      await app.settle();
      const wide = join(SHOTS, `board-${theme}-maximised.png`);
      await app.screenshot('main', wide);
      const icons = await until(async () => {
        const list = await footerIcons();
        return list.length >= 4 && list;
      }, 'footer buttons on screen');
      for (const { id, label, icon, beside } of icons) {
        const card = pixels(wide, beside)[0];
        // Pixels of the icon that stand out from the card (3:1, the contrast asked of graphics):
        // on a dark card at least 80% of what the same icon shows on its light card.
        const seen = pixels(wide, icon).filter((p) => contrast(p, card) >= 3).length;
        const key = `${id} ${label}`;
        if (theme === 'light') {
          assert.ok(seen > 0, `light card ${key}: nothing of the icon stands out against rgb(${card})`);
          lightPixels.set(key, seen);
        } else {
          const light = lightPixels.get(key);
          assert.ok(seen >= 0.8 * light, `dark card ${key}: ${seen} icon pixels stand out against rgb(${card}), ${light} on the light card`);
        }
      }
      await app.click('.wb-max');
      await app.waitUntil(() => document.querySelector('.wb-max')?.getAttribute('aria-label') === 'Maximize', { what: 'restored' });
      const errors = app.consoleErrors().filter((l) => !OFFLINE_UPDATE_CHECK.test(l));
      assert.deepEqual(errors, []);
    });
  }
});
