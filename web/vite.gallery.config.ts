// The component gallery: a page of its own (gallery/index.html) served under /gallery/ by the
// programs built for tests, never part of the product's front end.
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import { sitePlugin } from './site.config.ts';

export default defineConfig({
  root: 'gallery',
  base: '/gallery/',
  publicDir: false,
  // The front end's own Svelte settings (runes), not looked for under gallery/.
  plugins: [svelte({ configFile: fileURLToPath(new URL('./svelte.config.js', import.meta.url)) }), sitePlugin()],
  build: {
    outDir: '../dist/gallery',
    emptyOutDir: true,
    assetsDir: '_app/immutable',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
});
