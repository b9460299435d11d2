// The page side of a bench run in WebKitGTK (see webkit.mjs): one console line with the figures
// or the error, which the driver reads from the browser's output.
export function reportToDriver(work: () => Promise<unknown>): void {
  work().then(
    (figures) => console.log(`MERIVANE-BENCH ${JSON.stringify(figures)}`),
    (e: unknown) =>
      console.log(`MERIVANE-BENCH ${JSON.stringify({ error: e instanceof Error ? `${e.name}: ${e.message}` : String(e) })}`),
  );
}
