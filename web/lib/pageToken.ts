// The test host's secret of the run, which it puts in the page address (?token=...): its
// bridge needs it. Pages of the desktop have none.

/** `url` with the page's token added to its query; `url` itself when the page has none. */
export function withPageToken(url: string): string {
  const token = typeof window === 'undefined' ? null : new URLSearchParams(window.location.search).get('token');
  if (!token) return url;
  return `${url}${url.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}`;
}
