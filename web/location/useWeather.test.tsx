import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useDisplaySettingsStore, type WeatherCity } from '../core/stores/displaySettingsStore';
import { forecast, json, scriptFetch } from './testing';
import { useWeather } from './useWeather';
import { WeatherBadge } from './WeatherBadge';
import { WeatherButton } from './WeatherButton';
import { weatherCacheKey, weatherCacheTtlMs, weatherRefreshMs } from './weatherClient';

const meteo = 'https://api.open-meteo.com/';
const T0 = Date.UTC(2026, 5, 1, 8, 0, 0);
const hangzhou: WeatherCity = { name: '浙江省·杭州市', lat: 30.245853, lon: 120.209947 };
const oldData = { temp: 5, code: 71, tomorrowMax: 6, tomorrowMin: -3, tomorrowCode: 0 };

function Probe({ enabled, city }: { enabled: boolean; city: WeatherCity | null }) {
  const reading = useWeather(enabled, city);
  return <output>{reading ? `${reading.temp}${reading.fromCache ? ' cache' : ''}` : 'none'}</output>;
}
const shown = () => screen.getByRole('status').textContent;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  useDisplaySettingsStore.getState().resetDisplaySettings();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('useWeather', () => {
  it('loads at once, again every 30 minutes and on a return to the page, within the hour from the cache', async () => {
    const { calls } = scriptFetch({ [meteo]: forecast(21, 1) });
    render(<Probe enabled city={hangzhou} />);
    await settle();
    expect(shown()).toBe('21');
    await act(() => vi.advanceTimersByTimeAsync(weatherRefreshMs));
    expect(calls.length).toBe(1);
    expect(shown()).toBe('21 cache');
    await act(() => vi.advanceTimersByTimeAsync(weatherRefreshMs));
    expect(calls.length).toBe(2);
    vi.setSystemTime(Date.now() + weatherCacheTtlMs);
    await act(async () => {
      document.dispatchEvent(new Event('visibilitychange'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(calls.length).toBe(3);
  });

  it('restarts on a new city object only, emptying the reading until the new one arrives', async () => {
    let answer = 21;
    const { calls } = scriptFetch({ [meteo]: () => forecast(answer, 1) });
    const { rerender } = render(<Probe enabled city={hangzhou} />);
    await settle();
    rerender(<Probe enabled city={hangzhou} />);
    await settle();
    expect(calls.length).toBe(1);
    localStorage.clear();
    answer = 23;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    scriptFetch({ [meteo]: async () => (await gate, forecast(answer, 1)) });
    rerender(<Probe enabled city={{ ...hangzhou }} />);
    expect(shown()).toBe('none');
    release();
    await settle();
    expect(shown()).toBe('23');
  });

  it('is empty and asks nothing while off or without a city', async () => {
    const { calls } = scriptFetch({ [meteo]: forecast(21, 1) });
    const { rerender } = render(<Probe enabled={false} city={hangzhou} />);
    await settle();
    rerender(<Probe enabled city={null} />);
    await settle();
    expect(shown()).toBe('none');
    expect(calls).toEqual([]);
  });

  it('falls back to a cached reading of any age; with none it shows nothing until a later load works', async () => {
    scriptFetch({ [meteo]: json({}, 500) });
    const { unmount } = render(<Probe enabled city={hangzhou} />);
    await settle();
    expect(shown()).toBe('none');
    scriptFetch({ [meteo]: forecast(19, 0) });
    await act(() => vi.advanceTimersByTimeAsync(weatherRefreshMs));
    expect(shown()).toBe('19');
    unmount();

    localStorage.setItem(weatherCacheKey(hangzhou), JSON.stringify({ data: oldData, fetchedAt: T0 - 5 * weatherCacheTtlMs }));
    scriptFetch({ [meteo]: new TypeError('Failed to fetch') });
    render(<Probe enabled city={hangzhou} />);
    await settle();
    expect(shown()).toBe('5 cache');
  });

  it('drops the result of a load that was still running when the widget went away', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    scriptFetch({ [meteo]: async () => (await gate, forecast(30, 0)) });
    const errors = vi.spyOn(console, 'error');
    const { unmount } = render(<Probe enabled city={hangzhou} />);
    unmount();
    release();
    await settle();
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('weather button and badge', () => {
  const open = vi.fn();
  const settings = (patch: Parameters<ReturnType<typeof useDisplaySettingsStore.getState>['updateDisplaySettings']>[0]) =>
    act(() => useDisplaySettingsStore.getState().updateDisplaySettings(patch));

  it.each([
    ['button', () => <WeatherButton onOpenSettings={open} />],
    ['badge', () => <WeatherBadge onOpenSettings={open} />],
  ])('the %s: nothing while off, the prompt without a city, which opens the dialog', async (_kind, widget) => {
    scriptFetch({ [meteo]: forecast(21, 1) });
    const { container } = render(widget());
    expect(container).toBeEmptyDOMElement();
    settings({ showWeather: true });
    fireEvent.click(screen.getByText('设置天气'));
    expect(open).toHaveBeenCalled();
    expect(container.querySelector('[data-weather-guide]')).toHaveAttribute('data-tip', '设置天气城市');
  });

  it('the pill shows the temperature and tomorrow, the tooltip both conditions, no city name', async () => {
    scriptFetch({ [meteo]: forecast(21.4, 1, { max: [0, 25], min: [0, -3], code: [0, 61] }) });
    settings({ showWeather: true, weatherCity: hangzhou });
    const { container } = render(<WeatherButton onOpenSettings={open} />);
    await settle();
    const pill = container.querySelector('[data-weather-pill]')!;
    expect(pill).toHaveTextContent('21°明 25°↙-3°');
    expect(pill).toHaveAttribute('data-tip', '现在 晴间多云 21°C · 明天 雨');
    expect(pill).not.toHaveTextContent('杭州');
  });

  it('the badge shows the stored name, and the marker once the cached reading passes the hour', async () => {
    localStorage.setItem(weatherCacheKey(hangzhou), JSON.stringify({ data: oldData, fetchedAt: T0 - 59 * 60_000 }));
    scriptFetch({ [meteo]: forecast(1, 0) });
    settings({ showWeather: true, weatherCity: hangzhou });
    const { container, rerender } = render(<WeatherBadge onOpenSettings={open} />);
    await settle();
    const badge = () => container.querySelector('[data-weather-badge]')!;
    expect(badge()).toHaveTextContent('5°浙江省·杭州市 · 明 6°↙-3°');
    expect(badge()).not.toHaveTextContent('·缓存');
    expect(badge()).toHaveAttribute('title', '现在 雪 5°C · 明天 晴');
    vi.setSystemTime(T0 + 2 * 60_000);
    rerender(<WeatherBadge onOpenSettings={open} />);
    expect(badge()).toHaveTextContent('·缓存');
  });

  it('a reply without tomorrow shows 0° and repeats the current label', async () => {
    scriptFetch({ [meteo]: forecast(-4, 73) });
    settings({ showWeather: true, weatherCity: hangzhou });
    const { container } = render(<WeatherButton onOpenSettings={open} />);
    await settle();
    const pill = container.querySelector('[data-weather-pill]')!;
    expect(pill).toHaveTextContent('-4°明 0°↙0°');
    expect(pill).toHaveAttribute('data-tip', '现在 雪 -4°C · 明天 雪');
  });

  it('choosing another city hides the weather until its reading arrives', async () => {
    scriptFetch({ [meteo]: forecast(21, 1) });
    settings({ showWeather: true, weatherCity: hangzhou });
    const { container } = render(<WeatherButton onOpenSettings={open} />);
    await settle();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    scriptFetch({ [meteo]: async () => (await gate, forecast(8, 3)) });
    settings({ weatherCity: { name: '哈尔滨市', lat: 45.75, lon: 126.63 } });
    expect(container).toBeEmptyDOMElement();
    release();
    await settle();
    expect(container.querySelector('[data-weather-pill]')).toHaveTextContent('8°');
  });
});
