// Runs in the browser: times nearestCity over 1,000 random points across China's extent.
import { nearestCity } from '../../web/location/nearestCity';

declare global {
  interface Window {
    weatherBench(): { medianMs: number; p95Ms: number; found: number };
  }
}

window.weatherBench = () => {
  // A fixed linear congruential sequence, so every run asks the same points.
  let seed = 20260601;
  const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
  nearestCity(30, 120); // flattens the table once, as the page's first lookup does
  const times: number[] = [];
  let found = 0;
  for (let i = 0; i < 1000; i++) {
    const lat = 18 + random() * 35;
    const lon = 74 + random() * 60;
    const t0 = performance.now();
    if (nearestCity(lat, lon)) found++;
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return { medianMs: times[500], p95Ms: times[950], found };
};
