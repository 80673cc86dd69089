import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { sitePlugin } from './site.config.ts';
import { routePreloadPlugin } from './routePreload.config.ts';

export default defineConfig({
  root: '.',
  publicDir: 'static',
  plugins: [svelte(), sitePlugin(), routePreloadPlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: '_app/immutable',
    // Inlined assets would become data: URLs; keep every asset a file of its own.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
  },
});
