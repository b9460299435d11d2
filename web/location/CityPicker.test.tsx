import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { findCityChain } from './cityChain';
import { CityPicker } from './CityPicker';
import { cityTable } from './cityTable';
import { layout } from './testing';

afterEach(() => vi.unstubAllGlobals());

const trigger = () => document.querySelector<HTMLButtonElement>('[data-city-trigger]')!;
const options = () => [...document.querySelectorAll('[data-city-option]')].map((o) => o.textContent);
const highlighted = () => [...document.querySelectorAll('[data-city-option][aria-pressed="true"]')].map((o) => o.textContent);
const choose = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const crumbs = () => within(screen.getByRole('navigation'));

describe('findCityChain', () => {
  it.each([
    ['东城区', ['北京市', '东城区']],
    ['莲池区', ['河北省', '保定市', '莲池区']],
    ['宝山区', ['黑龙江省', '双鸭山市', '宝山区']],
    ['江北区', ['浙江省', '宁波市', '江北区']],
    ['保定市', ['河北省', '保定市']],
    ['北京市·东城区', null],
    ['黑龙江省', null],
  ])('%s → %j', (name, chain) => {
    expect(findCityChain(name)?.chain.map((e) => e.n) ?? null).toEqual(chain);
  });
});

describe('CityPicker', () => {
  it.each([
    [undefined, '选择城市（省 → 市 → 区/县）'],
    ['', '选择城市（省 → 市 → 区/县）'],
    ['东城区', '北京市 东城区'],
    ['莲池区', '河北省 保定市 莲池区'],
    ['北京市·东城区', '北京市·东城区'],
    ['黑龙江省', '黑龙江省'],
  ])('current name %j reads "%s"', (currentName, text) => {
    layout(false);
    render(<CityPicker currentName={currentName} onPick={() => {}} />);
    expect(trigger()).toHaveTextContent(text);
  });

  it('walks from the country to a district and reports the leaf, then starts over at 全国', () => {
    layout(false);
    const onPick = vi.fn();
    render(<CityPicker onPick={onPick} />);
    fireEvent.click(trigger());
    expect(options()).toEqual(cityTable.map((p) => p.n));
    expect(highlighted()).toEqual([]);
    choose('北京市');
    expect(options()).toHaveLength(16);
    choose('东城区');
    const dongcheng = cityTable[0].d!.find((d) => d.n === '东城区')!;
    expect(onPick).toHaveBeenCalledWith({ name: '东城区', lng: dongcheng.g[0], lat: dongcheng.g[1], path: ['北京市', '东城区'] });
    expect(document.querySelector('[data-city-panel]')).toBeNull();
    fireEvent.click(trigger());
    expect(options()).toHaveLength(34);
  });

  it('the crumbs go back to the country or to a province', () => {
    layout(false);
    render(<CityPicker onPick={() => {}} />);
    fireEvent.click(trigger());
    choose('河北省');
    fireEvent.click(crumbs().getByRole('button', { name: '全国' }));
    expect(options()).toHaveLength(34);
    choose('河北省');
    choose('保定市');
    expect(options()).toContain('莲池区');
    fireEvent.click(crumbs().getByRole('button', { name: '河北省' }));
    expect(options()).toContain('保定市');
  });

  it('a press outside closes the wide panel and keeps its level; on a phone it stays open', () => {
    layout(false);
    const { unmount } = render(<CityPicker onPick={() => {}} />);
    fireEvent.click(trigger());
    choose('河北省');
    fireEvent.mouseDown(document.body);
    expect(document.querySelector('[data-city-panel]')).toBeNull();
    fireEvent.click(trigger());
    expect(options()).toContain('保定市');
    unmount();

    layout(true);
    render(<CityPicker onPick={() => {}} />);
    fireEvent.click(trigger());
    fireEvent.mouseDown(document.body);
    expect(document.querySelector('[data-city-panel]')).not.toBeNull();
  });

  it.each([
    ['朝阳区', ['北京市'], ['朝阳区']],
    ['朝阳区', ['吉林省', '长春市'], ['朝阳区']],
    ['东城区', [], []],
    ['黑龙江省', [], ['黑龙江省']],
  ])('with %s, the page under %j highlights %j', (currentName, walkTo, marked) => {
    layout(false);
    render(<CityPicker currentName={currentName} onPick={() => {}} />);
    fireEvent.click(trigger());
    walkTo.forEach(choose);
    expect(highlighted()).toEqual(marked);
  });
});
