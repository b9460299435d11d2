import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import * as lookup from './locateCity';
import { LocationWeatherDialog } from './LocationWeatherDialog';
import { layout } from './testing';

const settings = () => useDisplaySettingsStore.getState();
const locateButton = () => document.querySelector<HTMLButtonElement>('[data-weather-locate]')!;
const message = () => document.querySelector('[data-weather-message]');
const hangzhou = { name: '杭州市·西湖区', lat: 30.259244, lon: 120.130203 };

function deferredLookup() {
  let settle!: { resolve: (v: lookup.LocateResult) => void; reject: (e: Error) => void };
  const spy = vi.spyOn(lookup, 'locateCity').mockImplementation(
    () => new Promise((resolve, reject) => (settle = { resolve, reject })),
  );
  return { spy, settle: () => settle };
}

beforeEach(() => {
  localStorage.clear();
  settings().resetDisplaySettings();
  layout(false);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('LocationWeatherDialog', () => {
  it('locates once for two quick presses, stores a fresh city object and reports the network source', async () => {
    const { spy, settle } = deferredLookup();
    render(<LocationWeatherDialog onClose={() => {}} />);
    fireEvent.click(locateButton());
    fireEvent.click(locateButton());
    expect(spy).toHaveBeenCalledTimes(1);
    expect(locateButton()).toHaveTextContent('定位中…');
    expect(locateButton()).toBeDisabled();
    const city = { ...hangzhou, extra: 1 } as typeof hangzhou;
    await act(async () => settle().resolve({ city, source: 'ip' }));
    expect(settings().weatherCity).toEqual(hangzhou);
    expect(settings().weatherCity).not.toBe(city);
    expect(message()).toHaveTextContent('已定位（网络，市级）：杭州市·西湖区');
    expect(message()).toHaveClass('text-emerald-600');
    expect(locateButton()).toHaveTextContent('自动定位城市');
    expect(document.querySelector('[data-weather-city]')).toHaveTextContent('杭州市·西湖区');
  });

  it.each([
    ['gps-out-of-range', '定位成功但不在内置城市覆盖范围内（境外？），请手动选择'],
    ['ip-out-of-range', '网络定位的 IP 不在国内，请手动选择城市'],
    ['ip-locate http 500', '定位失败（GPS 与网络定位均不可用），请手动选择城市'],
  ])('a failure "%s" reads "%s" in red and stores nothing; a later success turns it green', async (error, text) => {
    const { settle } = deferredLookup();
    render(<LocationWeatherDialog onClose={() => {}} />);
    fireEvent.click(locateButton());
    await act(async () => settle().reject(new Error(error)));
    expect(message()).toHaveTextContent(text);
    expect(message()).toHaveClass('text-red-500');
    expect(settings().weatherCity).toBeNull();
    fireEvent.click(locateButton());
    expect(message()).toBeNull();
    await act(async () => settle().resolve({ city: hangzhou, source: 'gps' }));
    expect(message()).toHaveTextContent(/^已定位：杭州市·西湖区$/);
  });

  it('a pick stores the entry under its own name and leaves the message alone', async () => {
    const { settle } = deferredLookup();
    render(<LocationWeatherDialog onClose={() => {}} />);
    fireEvent.click(locateButton());
    await act(async () => settle().reject(new Error('ip-out-of-range')));
    fireEvent.click(document.querySelector('[data-city-trigger]')!);
    fireEvent.click(screen.getByRole('button', { name: '北京市' }));
    fireEvent.click(screen.getByRole('button', { name: '东城区' }));
    expect(settings().weatherCity).toMatchObject({ name: '东城区' });
    expect(settings().weatherCity!.lon).toBeGreaterThan(116);
    expect(message()).toHaveTextContent('网络定位的 IP 不在国内');
    expect(document.querySelector('[data-city-trigger]')).toHaveTextContent('北京市 东城区');
  });

  it.each([
    [
      'a city picked',
      () => {
        fireEvent.click(document.querySelector('[data-city-trigger]')!);
        fireEvent.click(screen.getByRole('button', { name: '北京市' }));
        fireEvent.click(screen.getByRole('button', { name: '东城区' }));
      },
      '东城区',
    ],
    ['the city removed', () => fireEvent.click(screen.getByRole('button', { name: '移除城市' })), null],
  ])('%s while the lookup runs stands; the message says what was found', async (_, change, kept) => {
    settings().updateDisplaySettings({ weatherCity: { name: '上海市', lat: 31.23, lon: 121.47 } });
    const { settle } = deferredLookup();
    render(<LocationWeatherDialog onClose={() => {}} />);
    fireEvent.click(locateButton());
    change();
    await act(async () => settle().resolve({ city: hangzhou, source: 'ip' }));
    expect(settings().weatherCity?.name ?? null).toBe(kept);
    expect(message()).toHaveTextContent(/^已定位（网络，市级）：杭州市·西湖区，未替换你的选择$/);
    expect(message()).toHaveClass('text-emerald-600');
  });

  it('the switch row writes showWeather; removing the city keeps "开启天气显示" on offer', () => {
    settings().updateDisplaySettings({ weatherCity: hangzhou });
    render(<LocationWeatherDialog onClose={() => {}} />);
    const offer = () => screen.queryByRole('button', { name: '开启天气显示' });
    expect(offer()).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '移除城市' }));
    expect(settings().weatherCity).toBeNull();
    expect(document.querySelector('[data-weather-city]')).toBeNull();
    fireEvent.click(offer()!);
    expect(settings().showWeather).toBe(true);
    expect(screen.getByRole('checkbox')).toBeChecked();
    expect(offer()).toBeNull();
    fireEvent.click(screen.getByText('显示天气'));
    expect(settings().showWeather).toBe(false);
  });

  it('on / no city: ticked, no city row, no offer', () => {
    settings().updateDisplaySettings({ showWeather: true });
    render(<LocationWeatherDialog onClose={() => {}} />);
    expect(screen.getByRole('checkbox')).toBeChecked();
    expect(document.querySelector('[data-weather-city]')).toBeNull();
    expect(screen.queryByRole('button', { name: '开启天气显示' })).toBeNull();
  });

  it('closes by the backdrop or the close button only; on a phone it is a sheet titled 天气', () => {
    const onClose = vi.fn();
    const { unmount } = render(<LocationWeatherDialog onClose={onClose} />);
    fireEvent.click(screen.getByRole('dialog'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('[data-weather-backdrop]')!);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(2);
    unmount();

    layout(true);
    render(<LocationWeatherDialog onClose={onClose} />);
    expect(document.querySelector('[data-weather-backdrop]')).toBeNull();
    expect(screen.getByText('天气')).toBeInTheDocument();
    expect(document.querySelector('[data-weather-locate]')).not.toBeNull();
  });
});
