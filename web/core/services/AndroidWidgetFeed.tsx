// Home-screen widget feed of the Android host. Renders nothing.
export function AndroidWidgetFeed(): null {
  return null;
}
