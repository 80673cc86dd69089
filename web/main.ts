// Entry: picks the page by the URL path and mounts it inside the root layout.
import { mount, type Component } from 'svelte';
import './routes/base.css';
import { reportBackground } from './lib/ipc';
import { watchPageBackground } from './lib/pageBackground';
import { windowForPath } from './lib/routes';
import { PAGES } from './routes/pages';
import ErrorPage from './routes/ErrorPage.svelte';
import RootLayout from './routes/RootLayout.svelte';

async function start(): Promise<void> {
  const target = document.getElementById('app') ?? document.body;
  const label = windowForPath(window.location.pathname);
  let page: Component<any> = ErrorPage;
  let props: Record<string, unknown> = { status: 404, message: 'Not Found' };
  if (label) {
    try {
      page = (await PAGES[label]()).default;
      props = {};
    } catch (error) {
      console.error(error);
      props = { status: 500, message: 'Internal Error' };
    }
  }
  mount(RootLayout, { target, props: { page, props } });
  watchPageBackground(target, reportBackground);
}

void start();
