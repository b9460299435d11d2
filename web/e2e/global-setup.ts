// Filled in by the browser-test harness (server on a free loopback port, Chromium launcher).
export default function setup(): void {}
