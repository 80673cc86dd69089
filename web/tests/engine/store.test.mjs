// The prepared store and the X helpers in the real program: seeded clips reach the dashboard
// and outlive a restart, a copy made by another application is captured, and the focus
// client records what is typed and pasted into it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { focusClient, launch, xclipGet, xclipSet, xkey, xtype } from './harness.mjs';

const CARDS = '.board .clip-card[data-clip-id]';
let app;
let ids;

before(async () => {
  app = await launch({
    clips: [
      { content: 'seeded plain text', created_at: '2024-05-01 10:00:00' },
      { content: 'https://example.com/seeded', category: 'link', pinned: true },
    ],
    settings: { shortcut: 'Control+Shift+KeyB' },
  });
  await app.window('main');
});
after(async () => {
  await app?.quit();
});

const cardIds = () => app.eval((css) => [...document.querySelectorAll(css)].map((c) => Number(c.dataset.clipId)).sort(), CARDS);

test('the seeded clips are the dashboard cards, and they outlive a restart', async () => {
  await app.waitFor(CARDS);
  ids = await cardIds();
  assert.deepEqual(ids, [1, 2]);
  const home = app.home;
  await app.restart();
  assert.equal(app.home, home);
  await app.window('main');
  await app.waitFor(CARDS);
  assert.deepEqual(await cardIds(), ids);
});

test('a copy made by another application becomes a new card', async () => {
  xclipSet('copied by another program');
  await app.waitUntil((css) => [...document.querySelectorAll(css)].some((c) => c.textContent.includes('copied by another program')), {
    args: [CARDS],
    what: 'the captured clip card',
  });
  assert.equal(xclipGet(), 'copied by another program');
});

test('the focus client records typed and pasted text', async () => {
  const client = await focusClient();
  try {
    client.focus();
    xtype('typed');
    await client.waitForText('typed');
    xclipSet(' and pasted');
    xkey('ctrl+v');
    assert.equal(await client.waitForText((t) => t.length > 5 && t !== 'typed'), 'typed and pasted');
  } finally {
    client.close();
  }
});
