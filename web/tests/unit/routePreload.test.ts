import type { Rollup } from 'vite';
import { afterEach, describe, expect, it } from 'vitest';
import { pageFiles, preloadScript } from '../../routePreload.config';

type OutputBundle = Rollup.OutputBundle;
type OutputChunk = Rollup.OutputChunk;

function chunk(fileName: string, imports: string[] = [], css: string[] = []): OutputChunk {
  return { type: 'chunk', fileName, imports, viteMetadata: { importedCss: new Set(css), importedAssets: new Set() } } as unknown as OutputChunk;
}

describe('pageFiles', () => {
  const entry = chunk('entry.js', ['runtime.js']);
  const bundle = Object.fromEntries(
    [
      entry,
      chunk('runtime.js'),
      chunk('page.js', ['shared.js', 'runtime.js', 'deep.js'], ['page.css']),
      chunk('shared.js', ['deep.js'], ['shared.css']),
      chunk('deep.js', ['page.js'], ['shared.css']),
    ].map((c) => [c.fileName, c]),
  ) as unknown as OutputBundle;

  it('lists the page, its imports once each (cycles too) and their styles, but not what the entry loads', () => {
    expect(pageFiles(bundle, bundle['page.js'] as OutputChunk, entry)).toEqual([
      '/page.js',
      '/shared.js',
      '/deep.js',
      '/page.css',
      '/shared.css',
    ]);
  });
});

describe('preloadScript', () => {
  afterEach(() => {
    document.head.innerHTML = '';
    window.history.replaceState(null, '', '/');
  });

  const files = { '/': ['/a.js', '/a.css'], '/popup': ['/p.js'] };
  const links = () => [...document.head.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('href')]);

  it.each([
    ['/', [['modulepreload', '/a.js'], ['stylesheet', '/a.css']]],
    ['/popup', [['modulepreload', '/p.js']]],
    ['/elsewhere', []],
  ])('on %s adds the links of that page only', (path, expected) => {
    window.history.replaceState(null, '', path);
    new Function(preloadScript(files))();
    expect(links()).toEqual(expected);
  });
});
