// Event helpers of the popup's rows.

/** Stops an event at the control that handles it: no default, no row click. */
export const swallow = (event: Event) => {
  event.preventDefault();
  event.stopPropagation();
};
