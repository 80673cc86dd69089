// The product web site, a build setting (QUORVEL_SITE_URL, set by config/site.cmake; the same
// default here for builds outside CMake). It reaches the pages as __QUORVEL_SITE_URL__ and
// is the only address outside the app that the document's content-security policy connects to.
import type { Plugin } from 'vite';

export function siteUrl(): string {
  const url = process.env.QUORVEL_SITE_URL ?? 'https://quorvel.app';
  if (!/^https:\/\/[^/?#\s]+$/.test(url)) throw new Error(`QUORVEL_SITE_URL must be an https origin: ${url}`);
  return url;
}

export function sitePlugin(): Plugin {
  const url = siteUrl();
  return {
    name: 'quorvel-site',
    config: () => ({ define: { __QUORVEL_SITE_URL__: JSON.stringify(url) } }),
    transformIndexHtml: (html) => html.replaceAll('%QUORVEL_SITE_ORIGIN%', url),
  };
}
