// Entry: picks the page by the URL path and mounts it inside the root layout.
import { mount, type Component } from 'svelte';
import './routes/base.css';
import { routeFor } from './lib/routes';
import ErrorPage from './routes/ErrorPage.svelte';
import RootLayout from './routes/RootLayout.svelte';

async function start(): Promise<void> {
  const target = document.getElementById('app') ?? document.body;
  const route = routeFor(window.location.pathname);
  let page: Component<any> = ErrorPage;
  let props: Record<string, unknown> = { status: 404, message: 'Not Found' };
  if (route) {
    try {
      page = (await route.load()).default;
      props = {};
    } catch (error) {
      console.error(error);
      props = { status: 500, message: 'Internal Error' };
    }
  }
  mount(RootLayout, { target, props: { page, props } });
}

void start();
