// The icon set.
export { default as TextIcon } from './TextIcon.svelte';
export { default as ImageIcon } from './ImageIcon.svelte';
export { default as LinkIcon } from './LinkIcon.svelte';
export { default as CodeIcon } from './CodeIcon.svelte';
export { default as EmailIcon } from './EmailIcon.svelte';
export { default as NumberIcon } from './NumberIcon.svelte';
export { default as ColorIcon } from './ColorIcon.svelte';
export { default as PinIcon } from './PinIcon.svelte';
export { default as PasteQueueIcon } from './PasteQueueIcon.svelte';
export { default as SaveIcon } from './SaveIcon.svelte';
export { default as DownloadIcon } from './DownloadIcon.svelte';
export { default as TrashIcon } from './TrashIcon.svelte';
