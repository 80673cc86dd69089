// Every window loads the one document and then its page's code by a dynamic import, which
// starts only once the entry module has run. This plugin writes a small classic script, run
// while the document is parsed, that asks at once for the code and styles of the page the
// path shows, so they load beside the entry module instead of after it.
import type { Plugin, Rollup } from 'vite';
import { ROUTES } from './lib/routes';

type OutputBundle = Rollup.OutputBundle;
type OutputChunk = Rollup.OutputChunk;

export const PRELOAD_SCRIPT = '_app/route-preload.js';

/** The module of each window's page, as routes/pages.ts imports it. */
const PAGE_MODULES: Record<string, string> = {
  main: 'routes/DashboardPage.svelte',
  control: 'routes/ControlPage.svelte',
  notch: 'routes/NotchPage.svelte',
  popup: 'routes/PopupPage.svelte',
  settings: 'routes/SettingsPage.svelte',
};

/** The files a page chunk needs: itself, its static imports (transitively) and their styles. */
export function pageFiles(bundle: OutputBundle, page: OutputChunk, entry: OutputChunk): string[] {
  const seen = new Set<string>();
  const scripts: string[] = [];
  const styles: string[] = [];
  const entryFiles = new Set([entry.fileName, ...entry.imports]);
  const visit = (chunk: OutputChunk) => {
    if (seen.has(chunk.fileName) || entryFiles.has(chunk.fileName)) return;
    seen.add(chunk.fileName);
    scripts.push(chunk.fileName);
    for (const css of chunk.viteMetadata?.importedCss ?? []) if (!styles.includes(css)) styles.push(css);
    for (const name of chunk.imports) {
      const next = bundle[name];
      if (next?.type === 'chunk') visit(next);
    }
  };
  visit(page);
  return [...scripts, ...styles].map((f) => `/${f}`);
}

/**
 * The classic script: for the path shown, a module preload per script and the style sheets
 * themselves (the page's import finds them in place and does not ask for them again).
 */
export function preloadScript(files: Record<string, string[]>): string {
  return `(function(){var f=${JSON.stringify(files)}[location.pathname];if(!f)return;for(var i=0;i<f.length;i++){var l=document.createElement('link');var css=/\\.css$/.test(f[i]);l.rel=css?'stylesheet':'modulepreload';l.href=f[i];document.head.appendChild(l);}})();\n`;
}

export function routePreloadPlugin(): Plugin {
  return {
    name: 'quorvel-route-preload',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((c): c is OutputChunk => c.type === 'chunk');
      const entry = chunks.find((c) => c.isEntry);
      if (!entry) return;
      const files: Record<string, string[]> = {};
      for (const route of ROUTES) {
        const page = chunks.find((c) => c.facadeModuleId?.endsWith(`/${PAGE_MODULES[route.window]}`));
        if (!page) this.error(`no chunk for the page of ${route.path} (${PAGE_MODULES[route.window]})`);
        files[route.path] = pageFiles(bundle, page, entry);
      }
      this.emitFile({ type: 'asset', fileName: PRELOAD_SCRIPT, source: preloadScript(files) });
    },
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => html.replace('<script type="module"', `<script src="/${PRELOAD_SCRIPT}"></script>\n    <script type="module"`),
    },
  };
}
