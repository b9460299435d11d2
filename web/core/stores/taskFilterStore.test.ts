import { beforeEach, describe, expect, it } from 'vitest';
import { emptyTaskFilter } from '../domain/taskFilter';
import { selectTaskFilter, useTaskFilterStore } from './taskFilterStore';

describe('useTaskFilterStore', () => {
  const store = () => useTaskFilterStore.getState();
  beforeEach(() => {
    store().clear();
    store().setOpen(false);
  });

  it('starts empty and closed', () => {
    expect(selectTaskFilter(store())).toEqual(emptyTaskFilter);
    expect(store().open).toBe(false);
  });

  it('toggles tags and priorities in and out, keeping order', () => {
    store().toggleTag('a');
    store().toggleTag('b');
    store().toggleTag('a');
    store().togglePriority('high');
    store().togglePriority('low');
    store().togglePriority('high');
    expect(selectTaskFilter(store())).toEqual({ tags: ['b'], priorities: ['low'], completion: '' });
  });

  it('cycles completion back to "" after three steps', () => {
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      store().cycleCompletion();
      seen.push(store().completion);
    }
    expect(seen).toEqual(['done', 'undone', '']);
  });

  it('clear keeps the panel open', () => {
    store().setOpen(true);
    store().toggleTag('a');
    store().togglePriority('medium');
    store().cycleCompletion();
    store().clear();
    expect(store()).toMatchObject({ ...emptyTaskFilter, open: true });
  });
});
