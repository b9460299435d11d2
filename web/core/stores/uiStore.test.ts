import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CAL_VIEW_KEY, type UiState } from './uiStore';

// The view is read once when the module loads, so each case loads a fresh copy.
async function freshStore() {
  vi.resetModules();
  return (await import('./uiStore')).useUiStore;
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('calendar view', () => {
  it.each([
    ['day', 'month'],
    ['', 'month'],
    [null, 'month'],
    ['quadrant', 'quadrant'],
    ['week', 'week'],
  ])('a stored view of %j starts in %s', async (stored, expected) => {
    if (stored !== null) localStorage.setItem(CAL_VIEW_KEY, stored);
    expect((await freshStore()).getState().calView).toBe(expected);
  });

  it('the chosen view survives a reload', async () => {
    (await freshStore()).getState().setCalView('year');
    expect((await freshStore()).getState().calView).toBe('year');
  });

  it('blocked storage starts in month and still switches the view', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('blocked');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('blocked');
    });
    const store = await freshStore();
    expect(store.getState().calView).toBe('month');
    store.getState().setCalView('week');
    expect(store.getState().calView).toBe('week');
  });
});

describe('dialogs and one-shot requests', () => {
  const pairs: [keyof UiState, keyof UiState, keyof UiState][] = [
    ['accountOpen', 'openAccount', 'closeAccount'],
    ['reminderOpen', 'openReminder', 'closeReminder'],
    ['habitOpen', 'openHabit', 'closeHabit'],
    ['pomodoroOpen', 'openPomodoro', 'closePomodoro'],
    ['aiOpen', 'openAI', 'closeAI'],
    ['reviewOpen', 'openReview', 'closeReview'],
    ['commandOpen', 'openCommand', 'closeCommand'],
  ];

  it.each(pairs)('%s opens and closes on its own', async (flag, open, close) => {
    const store = await freshStore();
    const flags = () => pairs.map(([f]) => store.getState()[f]);
    expect(flags().every((v) => v === false)).toBe(true);
    (store.getState()[open] as () => void)();
    expect(flags()).toEqual(pairs.map(([f]) => f === flag));
    (store.getState()[close] as () => void)();
    expect(store.getState()[flag]).toBe(false);
  });

  it('sets and clears the requests for the calendar page', async () => {
    const store = await freshStore();
    expect(store.getState()).toMatchObject({ cmdTaskDate: null, cmdNewAnn: false });
    store.getState().setCmdTaskDate('2025-03-10');
    store.getState().setCmdNewAnn(true);
    expect(store.getState()).toMatchObject({ cmdTaskDate: '2025-03-10', cmdNewAnn: true });
    store.getState().setCmdTaskDate(null);
    store.getState().setCmdNewAnn(false);
    expect(store.getState()).toMatchObject({ cmdTaskDate: null, cmdNewAnn: false });
  });
});
