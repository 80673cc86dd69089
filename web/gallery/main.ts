// Component gallery (test builds only): every shared component with fixtures.
// ?theme=dark shows the dark variants; ?open=update|tour opens the dialog or the tour at load.
import { mount } from 'svelte';
import '../routes/base.css';
import Gallery from './Gallery.svelte';

const params = new URLSearchParams(window.location.search);
const dark = params.get('theme') === 'dark';
document.documentElement.classList.toggle('dark', dark);
document.documentElement.dataset.theme = dark ? 'dark' : 'light';
mount(Gallery, {
  target: document.getElementById('gallery') ?? document.body,
  props: { dark, open: params.get('open') ?? '' },
});
