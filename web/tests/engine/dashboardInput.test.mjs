// The dashboard at its first size (900 x 620) in the real program, driven by the real pointer,
// wheel and keys: the space strip, the window's edges, the auto-disappear dial interrupted by
// a grab, Escape in the clear-history dialog, and a space renamed in Settings by typing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch, seedStore } from './harness.mjs';
import { paths } from './paths.mjs';
import { until, windowGeometry } from './desktopTools.mjs';

const SHOTS = process.env.QUORVEL_ENGINE_SHOTS ?? join(paths().repo, 'web/test-results/engine');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...args) => execFileSync('xdotool', args.map(String), { stdio: 'ignore', timeout: 10000 });
const SPACES = ['Work', 'Home', 'Travel', 'Recipes'].map((label, i) => ({ id: `custom-17650000000${i}0`, label, dot: '#2f96e8' }));
const CLIPS = [
  { content: 'jane.doe@example.com', category: 'email' },
  { content: 'https://example.org/docs/getting-started/installation?lang=en&ref=sidebar', category: 'link' },
  { content: 'function total(items) {\n    let sum = 0;\n    for (const item of items) {\n        sum += item.price;\n    }\n    return sum;\n}', category: 'code' },
  ...Array.from({ length: 12 }, (_, i) => ({ content: `Clip number ${i + 1}`, category: 'text' })),
];

let app;
let home;

function sql(query) {
  const script = 'import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); print(json.dumps(c.execute(sys.argv[2]).fetchall()))';
  return JSON.parse(execFileSync('python3', ['-c', script, app.dbPath, query], { encoding: 'utf8' }));
}

/** The main window on the screen (X geometry of the page's view). */
const mainWindow = () => until(() => windowGeometry('Quorvel'), 'the main window');

/** The main window as the X server shows it (ImageMagick's import of the screen). */
async function shoot(file) {
  const w = await mainWindow();
  execFileSync('import', ['-window', 'root', '-crop', `${w.width}x${w.height}+${w.x}+${w.y}`, '+repage', file], { timeout: 20000 });
}

/** Screen point of a page element's point (fractions of its box), in the current window titled `title`. */
async function screenPoint(css, fx = 0.5, fy = 0.5, title = 'Quorvel') {
  const win = await until(() => windowGeometry(title), `the window "${title}"`);
  const r = await app.eval((c) => {
    const b = document.querySelector(c).getBoundingClientRect();
    return { x: b.left, y: b.top, w: b.width, h: b.height };
  }, css);
  return { x: Math.round(win.x + r.x + r.w * fx), y: Math.round(win.y + r.y + r.h * fy) };
}

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  home = mkdtempSync(join(tmpdir(), 'quorvel-input-home-'));
  seedStore(home, { clips: CLIPS });
  app = await launch({ home });
  await app.window('main');
  await app.eval((spaces) => {
    localStorage.setItem('quorvel.v2_dashboard_tour_completed', 'true');
    localStorage.setItem('quorvel.customCategories', JSON.stringify(spaces));
  }, SPACES);
  await app.navigate('/');
  await app.waitFor('.board .clip-card');
  await app.waitUntil(() => window.innerWidth === 900 && window.innerHeight === 620, { what: 'the first size, 900 x 620' });
});

after(async () => {
  await app?.quit();
  if (home) rmSync(home, { recursive: true, force: true });
});

describe('the space strip at 900 px', () => {
  it('Add stays in view, hidden chips are shown by a fade, and the plain wheel moves the chips', async () => {
    await app.settle();
    const look = await app.eval(() => {
      const strip = document.querySelector('.space-strip');
      const add = document.querySelector('.add-chip').getBoundingClientRect();
      return { addRight: add.right, addLeft: add.left, more: strip.classList.contains('more-right'), overflow: strip.scrollWidth - strip.clientWidth };
    });
    assert.ok(look.overflow > 0, 'the chips are wider than the window');
    assert.ok(look.addLeft >= 0 && look.addRight <= 900, `Add at ${look.addLeft}-${look.addRight}`);
    assert.ok(look.more, 'a fade shows that more chips follow');
    for (const theme of ['light', 'dark']) {
      await app.eval((t) => localStorage.setItem('quorvel.theme', t), theme);
      await app.navigate('/');
      await app.waitFor('.board .clip-card');
      await app.settle();
      await shoot(join(SHOTS, `strip-900-${theme}.png`));
    }

    const boardTop = await app.eval(() => document.querySelector('.cards-area').scrollTop);
    const at = await screenPoint('.space-strip', 0.4, 0.5);
    xdo('mousemove', at.x, at.y);
    await sleep(150);
    xdo('click', '--repeat', 3, '--delay', 60, 5); // wheel down: three notches
    await app.waitUntil(() => document.querySelector('.space-strip').scrollLeft > 0, { what: 'the strip moved along' });
    assert.equal(await app.eval(() => document.querySelector('.cards-area').scrollTop), boardTop, 'the board stayed');
    assert.ok(await app.eval(() => document.querySelector('.space-strip').classList.contains('more-left')), 'a fade on the left too');
    xdo('click', '--repeat', 6, '--delay', 40, 4);
    await app.waitUntil(() => document.querySelector('.space-strip').scrollLeft === 0, { what: 'back to the start' });
  });

  it('tour step 4 shows Add inside its spotlight; steps 6 and 7 dim the whole window', async () => {
    await app.eval(() => localStorage.removeItem('quorvel.v2_dashboard_tour_completed'));
    await app.navigate('/');
    await app.waitFor('.tour-card[data-step="0"]', { timeout: 5000 });
    for (let step = 1; step <= 3; step++) {
      await app.click('.tour-card .btn.primary');
      await app.waitFor(`.tour-card.placed[data-step="${step}"]`);
    }
    await app.settle();
    const { spot, add } = await app.eval(() => {
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      };
      return { spot: box(document.querySelector('.tour-spotlight')), add: box(document.querySelector('.add-chip')) };
    });
    assert.ok(add.right <= 900 && add.left >= spot.left && add.right <= spot.right && add.top >= spot.top && add.bottom <= spot.bottom, `Add ${JSON.stringify(add)} in ${JSON.stringify(spot)}`);

    // Steps 6 and 7 spotlight the top right: the far corner is dimmed too; the counter is one line.
    for (let step = 4; step <= 6; step++) {
      await app.click('.tour-card .btn.primary');
      await app.waitFor(`.tour-card.placed[data-step="${step}"]`);
      await app.settle();
      if (step < 5) continue;
      const file = join(SHOTS, `tour-step-${step + 1}.png`);
      await shoot(file);
      const [r, g, b] = execFileSync('convert', [file, '-crop', '1x1+24+596', '+repage', '-depth', '8', 'rgb:-']);
      assert.ok(Math.max(r, g, b) < 170, `step ${step + 1}: the bottom-left corner is not dimmed: rgb(${r}, ${g}, ${b})`);
      const counter = await app.eval(() => {
        const c = document.querySelector('.tour-card .counter');
        return { h: c.getBoundingClientRect().height, text: c.textContent };
      });
      assert.ok(counter.h < 20, `the counter "${counter.text}" is ${counter.h} px high`);
    }
    await app.click('.tour-card .close');
    await app.waitUntil(() => !document.querySelector('.tour-card'));
  });
});

describe('card text', () => {
  /** Offsets of the text of a card where its drawn lines break, and its first letters' left edges per line. */
  // Texts of cards out of view are not laid out: the card is brought into view first.
  const lines = async (id) => {
    await app.eval((i) => document.querySelector(`.clip-card[data-clip-id="${i}"]`).scrollIntoView({ block: 'center' }), id);
    await app.settle();
    return app.eval((i) => {
      const p = document.querySelector(`.clip-card[data-clip-id="${i}"] .card-text`);
      const text = p.textContent;
      const tops = [];
      const lefts = [];
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        for (let k = 0; k < n.data.length; k++) {
          const r = document.createRange();
          r.setStart(n, k);
          r.setEnd(n, k + 1);
          const box = r.getClientRects()[0];
          tops.push(n.data[k] === '\n' ? tops[tops.length - 1] ?? 0 : box ? Math.round(box.top) : null);
          lefts.push(box ? box.left : null);
        }
      }
      // A break: a visible glyph drawn on a lower line than the visible glyph before it (the
      // boxes of blanks are left out: they are not reliable at a line's start).
      const breaks = [];
      let last = -1;
      for (let k = 0; k < tops.length; k++) {
        if (/\s/.test(text[k]) || tops[k] === null) continue;
        if (last >= 0 && tops[k] > tops[last] + 6) breaks.push([last, k]);
        last = k;
      }
      const style = getComputedStyle(p);
      // Lines as clusters of glyph tops (glyphs of one line differ by a pixel or two).
      const sorted = [...new Set(tops.filter((t, k) => t !== null && text[k] !== '\n'))].sort((x, y) => x - y);
      const rows = sorted.filter((t, k) => k === 0 || t - sorted[k - 1] > 6).length;
      return { text, breaks, rows, lefts, font: style.fontFamily, whiteSpace: style.whiteSpace, laidOut: tops.every((t) => t !== null) };
    }, id);
  };
  const idOf = (content) => sql(`select id from clips where content = '${content.replaceAll("'", "''")}'`)[0][0];

  it('addresses break only at their punctuation; code keeps its lines and indentation in a monospace font', async () => {
    await app.eval(() => localStorage.setItem('quorvel.theme', 'light'));
    await app.navigate('/');
    await app.waitFor('.board .clip-card');
    for (const content of [CLIPS[0].content, CLIPS[1].content]) {
      const { text, breaks, laidOut } = await lines(idOf(content));
      assert.ok(laidOut, `${content} drawn`);
      const word = /[\p{L}\p{N}]/u;
      for (const [, k] of breaks) assert.ok(!(word.test(text[k - 1]) && word.test(text[k])), `"${text}" breaks inside a word: "${text.slice(0, k)}" / "${text.slice(k)}"`);
    }
    const code = await lines(idOf(CLIPS[2].content));
    assert.match(code.font, /mono/i);
    assert.equal(code.whiteSpace, 'pre');
    // Drawn lines start only where the code's lines do, and "let" is indented from "function".
    assert.ok(code.rows >= 5, `${code.rows} drawn lines`);
    for (const [from, k] of code.breaks) assert.ok(code.text.slice(from, k).includes('\n'), `code wrapped before "${code.text.slice(k, k + 12)}"`);
    const at = (w) => code.lefts[code.text.indexOf(w)];
    assert.ok(at('let') - at('function') > 15, `indent ${at('let') - at('function')} px`);
    for (const theme of ['light', 'dark']) {
      await app.eval((t) => localStorage.setItem('quorvel.theme', t), theme);
      await app.navigate('/');
      await app.waitFor('.board .clip-card');
      await app.eval(() => document.querySelector('.cards-area').scrollTo(0, 1e6));
      await app.settle();
      await shoot(join(SHOTS, `code-email-cards-${theme}.png`));
    }
  });
});

describe('the window edges', () => {
  it('a press on the right edge and one on the bottom-right corner resize the window', async () => {
    const start = await mainWindow();
    const from = { x: start.x + start.width - 2, y: start.y + Math.round(start.height / 2) };
    xdo('mousemove', from.x, from.y);
    await sleep(150);
    xdo('mousedown', 1);
    for (let k = 1; k <= 6; k++) {
      xdo('mousemove', from.x + 20 * k, from.y);
      await sleep(40);
    }
    xdo('mouseup', 1);
    await app.waitUntil((w) => window.innerWidth >= w + 100, { args: [start.width], what: 'a wider window' });
    const wider = await mainWindow();
    assert.ok(Math.abs(wider.height - start.height) <= 2, 'the height stayed');

    const corner = { x: wider.x + wider.width - 2, y: wider.y + wider.height - 2 };
    xdo('mousemove', corner.x, corner.y);
    await sleep(150);
    xdo('mousedown', 1);
    for (let k = 1; k <= 4; k++) {
      xdo('mousemove', corner.x - 25 * k, corner.y + 15 * k);
      await sleep(40);
    }
    xdo('mouseup', 1);
    await app.waitUntil((w, h) => window.innerWidth <= w - 80 && window.innerHeight >= h + 40, { args: [wider.width, wider.height], what: 'narrower and taller' });
    // Back to the first size for the tests after.
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quorvel$', 'windowsize', '900', '620']);
    await app.waitUntil(() => window.innerWidth === 900 && window.innerHeight === 620, { what: '900 x 620 again' });
  });
});

describe('keys', () => {
  it('Escape cancels the clear-history dialog and deletes nothing', async () => {
    const before = sql('select count(*) from clips')[0][0];
    await app.click('.clear-history');
    await app.waitFor('.confirm-box');
    await app.keys(['Escape']);
    await app.waitUntil(() => !document.querySelector('.confirm-box'), { what: 'the dialog closed' });
    assert.equal(sql('select count(*) from clips')[0][0], before);
  });

  it('a typed search key is drawn in the field before the board filters by it; the board then shows the matches', async () => {
    const shown = () => app.eval(() => document.querySelector('.shown-count').textContent.trim());
    const all = await shown();
    const field = await screenPoint('.search input');
    xdo('mousemove', field.x, field.y);
    xdo('click', 1);
    await app.waitUntil(() => document.activeElement?.matches('.search input'), { what: 'the search field focused' });
    // For each key, the board's count in the first frame that draws the field with it.
    await app.eval(() => {
      const input = document.querySelector('.search input');
      window.__echoFrames = [];
      input.addEventListener('input', () => {
        const value = input.value;
        requestAnimationFrame(() => window.__echoFrames.push([value, document.querySelector('.shown-count').textContent.trim()]));
      });
    });
    xdo('type', '--delay', '80', '12');
    await app.waitUntil(() => document.querySelector('.shown-count').textContent.trim() === '1 shown', { what: 'the board filtered by "12"' });
    const frames = await app.eval(() => window.__echoFrames);
    // "1" matches Clip number 1, 10, 11 and 12; "12" only the last.
    const matches = { 1: '4 shown', 12: '1 shown' };
    assert.deepEqual(frames.map(([value]) => value), ['1', '12']);
    for (const [value, count] of frames) assert.notEqual(count, matches[value], `the frame drawing "${value}" waited for the board`);
    assert.deepEqual(await app.eval(() => [...document.querySelectorAll('.board .card-text')].map((p) => p.textContent)), ['Clip number 12']);
    const clear = await screenPoint('.search-clear');
    xdo('mousemove', clear.x, clear.y);
    xdo('click', 1);
    await app.waitUntil((n) => document.querySelector('.shown-count').textContent.trim() === n, { args: [all], what: 'every clip shown again' });
  });

  it('a space renamed with its pencil in Settings takes the typed name', async () => {
    await app.window('main');
    await app.keys(['Control+,']);
    await until(() => windowGeometry('Quorvel Settings'), 'the settings window');
    await app.window('settings');
    await app.eval(() => localStorage.setItem('quorvel.v2_settings_tour_completed', 'true'));
    await sleep(600);
    await app.eval(() => document.querySelector('[aria-label="Close tour"]')?.click());
    await app.click('[data-testid="tab-spaces"]');
    const row = `[data-space="${SPACES[0].id}"]`;
    await app.click(`${row} [aria-label="Rename"]`);
    await app.waitFor(`${row} input.name-field`);
    await app.keys(['Control+a', 'Errands', 'Enter']);
    await app.waitUntil((id) => JSON.parse(localStorage.getItem('quorvel.categoryLabels') ?? '{}')[id] === 'Errands', { args: [SPACES[0].id], what: 'the typed name stored' });
    assert.equal(await app.eval(() => window.getSelection().toString()), '', 'nothing of the page selected');
    // The real pointer: a WebDriver click whose handler hides its own window is often never
    // answered (the driver waits for input events the hidden view no longer takes).
    const close = await screenPoint('[data-testid="window-close"]', 0.5, 0.5, 'Quorvel Settings');
    xdo('mousemove', close.x, close.y);
    xdo('click', 1);
    await until(() => !windowGeometry('Quorvel Settings'), 'the settings window hidden');
  });
});

describe('the auto-disappear dial', () => {
  /** A selector for the element of `css` whose text is `text`. */
  const probe = (css, text) =>
    app.eval(
      (c, t) => {
        const el = [...document.querySelectorAll(c)].find((e) => e.textContent.trim() === t);
        el.dataset.probe = t;
        return `${c}[data-probe="${t}"]`;
      },
      css,
      text,
    );

  /** Opens the dial of the first card with real clicks. */
  async function openDial() {
    await app.window('main');
    const card = '.board .clip-card:first-child';
    await app.click(`${card} .more-btn`);
    const row = await app.eval((c) => {
      const el = [...document.querySelectorAll(`${c} [role="menuitem"]`)].find((r) => r.textContent.includes('Auto-disappear'));
      el.dataset.probe = 'dial';
      return `${c} [data-probe="dial"]`;
    }, card);
    await app.click(row);
    await app.waitFor('.dial-sheet');
    await app.settle();
    return app.eval((c) => Number(document.querySelector(c).dataset.clipId), card);
  }

  /** Clicks a preset, grabs the ring at once and turns it a little, then presses Enter while holding it. */
  async function presetThenGrab(label) {
    const preset = await app.eval((l) => {
      const b = [...document.querySelectorAll('.dial-presets .preset')].find((p) => p.textContent === l).getBoundingClientRect();
      const d = document.querySelector('.dial').getBoundingClientRect();
      return { px: Math.round(b.left + b.width / 2), py: Math.round(b.top + b.height / 2), dx: Math.round(d.left + d.width / 2), dy: Math.round(d.top + 20) };
    }, label);
    const move = (x, y, duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x, y, duration });
    await app.cmd('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [move(preset.px, preset.py), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, move(preset.dx, preset.dy, 10), { type: 'pointerDown', button: 0 }, move(preset.dx + 6, preset.dy, 30)],
        },
      ],
    });
    const face = await app.eval(() => document.querySelector('.dial-big').textContent + ' ' + document.querySelector('.dial-unit').textContent);
    await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE007' }, { type: 'keyUp', value: '\uE007' }] }] });
    await app.cmd('DELETE', '/actions');
    return face;
  }

  /** Minutes of the face text ("6 MINUTES", "24 HOURS", "23:00 HR  MIN"). */
  function faceMinutes(face) {
    const [big, unit] = [face.split(' ')[0], face.slice(face.indexOf(' ') + 1)];
    if (unit.startsWith('MINUTE')) return Number(big);
    if (unit.startsWith('HOUR')) return Number(big) * 60;
    const [h, m] = big.split(':').map(Number);
    return h * 60 + m;
  }

  for (const [name, first, then] of [
    ['24h interrupted by a grab', null, '24h'],
    ['24h settled, then 5m interrupted by a grab', '24h', '5m'],
  ]) {
    it(`${name}: the stored time is the one the face showed`, async () => {
      const id = await openDial();
      if (first) {
        await app.click(await probe('.dial-presets .preset', first));
        await app.waitUntil(() => document.querySelector('.dial-big').textContent === '24', { what: '24 hours on the face' });
        await app.settle();
      }
      const face = await presetThenGrab(then);
      await app.waitUntil(() => !document.querySelector('.dial-sheet'), { what: 'the dial saved and closed' });
      const minutes = faceMinutes(face);
      const deadline = Date.now() + 5000;
      let left = null;
      while (Date.now() < deadline) {
        const [[expires]] = sql(`select expires_at from clips where id=${id}`);
        if (expires !== null) {
          left = expires - Math.floor(Date.now() / 1000);
          if (Math.abs(left - minutes * 60) <= 10) break;
        }
        await sleep(100);
      }
      assert.ok(left !== null && Math.abs(left - minutes * 60) <= 10, `face "${face}" (${minutes} min), stored ${left} s`);
    });
  }
});
