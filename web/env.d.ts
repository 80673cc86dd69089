/// <reference types="svelte" />
/// <reference types="vite/client" />

/** The product web site (https origin), a build setting. */
declare const __QUORVEL_SITE_URL__: string;
