import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Icon, iconMarkup, MaskIcon, type IconName } from './Icon';
import { iconNames, iconPaths } from './icons';

afterEach(cleanup);

const ALL = `search, bell, plus, calendar, calendarWeek, calendarYear, quadrant, users, tag, filter, image, note, grid, user, chevronLeft, chevronRight, chevronDown, pin, close, check, edit, lock, card, logout, arrowLeft, alert, sparkle, inbox, moon, bookOpen, list, folder, clipboard, refresh, clock, sliders, chevronUp, volume, settings, more, flag, run, book, droplet, pill, leaf, letter, dumbbell, chart, timer, sun, partly, cloud, fog, rain, snow, storm, monitor, share`.split(', ');

describe('icon set', () => {
  it('has the 59 keys in table order, each with at least one shape', () => {
    expect(iconNames).toEqual(ALL);
    for (const name of iconNames) expect(iconPaths[name].length).toBeGreaterThan(0);
  });

  it('draws every icon as a decorative outline in the current colour', () => {
    for (const name of iconNames) {
      const { container, unmount } = render(<Icon name={name} />);
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('width')).toBe('18');
      expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(svg.getAttribute('fill')).toBe('none');
      expect(svg.getAttribute('stroke')).toBe('currentColor');
      expect(svg.getAttribute('stroke-width')).toBe('1.6');
      expect(svg.getAttribute('stroke-linecap')).toBe('round');
      expect(svg.getAttribute('stroke-linejoin')).toBe('round');
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.getAttribute('focusable')).toBe('false');
      expect(svg.childElementCount).toBeGreaterThan(0);
      unmount();
    }
  });

  it('draws the given shapes exactly for search, calendar and check', () => {
    const { container } = render(
      <>
        <Icon name="search" />
        <Icon name="calendar" />
        <Icon name="check" size={14} strokeWidth={2} className="text-slate-500" />
      </>,
    );
    const [search, calendar, check] = Array.from(container.querySelectorAll('svg'));
    expect(search.innerHTML).toBe('<circle cx="11" cy="11" r="7"></circle><line x1="21" y1="21" x2="16.65" y2="16.65"></line>');
    expect(calendar.querySelector('rect')!.outerHTML).toBe('<rect x="3" y="4" width="18" height="18" rx="2.5"></rect>');
    expect(calendar.querySelectorAll('line')).toHaveLength(3);
    expect(check.innerHTML).toBe('<path d="M20 6L9 17l-5-5"></path>');
    expect(check.getAttribute('width')).toBe('14');
    expect(check.getAttribute('height')).toBe('14');
    expect(check.getAttribute('stroke-width')).toBe('2');
    expect(check.getAttribute('class')).toBe('text-slate-500');
  });

  it('fills only the dot of quadrant and tilts the capsule of pill', () => {
    const { container } = render(
      <>
        <Icon name="quadrant" />
        <Icon name="pill" />
      </>,
    );
    const [quadrant, pill] = Array.from(container.querySelectorAll('svg'));
    const filled = quadrant.querySelector('circle')!;
    expect(filled.getAttribute('fill')).toBe('currentColor');
    expect(filled.getAttribute('stroke')).toBe('none');
    expect(filled.getAttribute('r')).toBe('1.1');
    expect(pill.querySelector('g')!.getAttribute('transform')).toBe('rotate(-35 12 12)');
    expect(pill.querySelector('rect')!.getAttribute('rx')).toBe('3.5');
  });

  it('draws an empty square for a key missing from the table', () => {
    const { container } = render(<Icon name={'nonsense' as IconName} size={22} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('22');
    expect(svg.childElementCount).toBe(0);
  });
});

/** An element's tag, attributes and children, to compare trees parsed apart. */
type Tree = [string, Record<string, string>, Tree[]];
const treeOf = (el: Element): Tree => [
  el.localName,
  Object.fromEntries(Array.from(el.attributes, (a) => [a.localName, a.value]).filter(([name]) => name !== 'xmlns')),
  Array.from(el.children, treeOf),
];

describe('masked icon', () => {
  it('draws every icon as Icon draws it, as a standalone SVG document', () => {
    for (const name of iconNames) {
      const { container, unmount } = render(<Icon name={name} strokeWidth={2} />);
      const drawn = container.querySelector('svg')!;
      const parsed = new DOMParser().parseFromString(iconMarkup(name, 2), 'image/svg+xml').documentElement;
      expect(parsed.querySelector('parsererror'), name).toBeNull();
      // The same shapes under the same drawing attributes: only the element's own size and role differ.
      for (const attribute of ['width', 'height', 'aria-hidden', 'focusable']) drawn.removeAttribute(attribute);
      expect(treeOf(parsed), name).toEqual(treeOf(drawn));
      unmount();
    }
  });

  it('gives every copy of one icon and size one shared rule: the text colour through the outline', () => {
    const { container } = render(
      <>
        <MaskIcon name="bell" size={14} />
        <MaskIcon name="bell" size={14} className="mt-1" />
        <MaskIcon name="bell" />
      </>,
    );
    const [a, b, c] = Array.from(container.querySelectorAll('span'));
    expect(a.getAttribute('aria-hidden')).toBe('true');
    expect(b.className).toBe(`${a.className} mt-1`);
    expect(c.className).not.toBe(a.className);
    const rules = Array.from(document.styleSheets).flatMap((sheet) => Array.from(sheet.cssRules)) as CSSStyleRule[];
    const rule = rules.find((r) => r.selectorText === `.${a.className}`)!;
    expect(rule.style.width).toBe('14px');
    expect(rule.style.backgroundColor).toBe('currentcolor');
    expect(rule.cssText).toContain(encodeURIComponent(iconMarkup('bell')));
  });

  it('draws nothing for a name missing from the table, and nothing of the name reaches the rule', () => {
    const hostile = 'x{}body{display:none}' as IconName;
    const { container } = render(<MaskIcon name={hostile} />);
    const rules = Array.from(document.styleSheets).flatMap((sheet) => Array.from(sheet.cssRules));
    const rule = rules.find((r) => r.cssText.startsWith(`.${container.querySelector('span')!.className}`))!;
    expect(rule.cssText).toContain(encodeURIComponent('stroke-linejoin="round"></svg>'));
    expect(rules.some((r) => r.cssText.includes('display: none') || r.cssText.includes('display:none'))).toBe(false);
  });
});
