import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ReminderSoundDialog } from './ReminderSoundDialog';

const selected = () =>
  screen
    .getAllByRole('button', { pressed: true })
    .map((b) => b.textContent?.replace(/^[●○]/, ''));

describe('ReminderSoundDialog', () => {
  const played: string[] = [];
  beforeEach(() => {
    localStorage.clear();
    played.length = 0;
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
      played.push(this.src.replace(/^.*\//, ''));
      return Promise.resolve();
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [null, '气泡叮咚（默认）'],
    ['ringtone.mp3', '气泡叮咚（默认）'],
    ['notification-piano.mp3', '钢琴通知'],
  ])('with %j stored it opens on "%s"', (stored, label) => {
    if (stored) localStorage.setItem('calendar.reminderSound', stored);
    render(<ReminderSoundDialog onClose={vi.fn()} />);
    expect(selected()).toEqual([label]);
    expect(screen.getAllByRole('button', { pressed: false })).toHaveLength(6);
  });

  it('selects without playing, plays a row without selecting it, and plays the stored choice last', () => {
    render(<ReminderSoundDialog onClose={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: /柔和铃声/, pressed: false }));
    expect(selected()).toEqual(['柔和铃声']);
    expect(localStorage.getItem('calendar.reminderSound')).toBe('soft-bell-ding.mp3');
    expect(played).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: '试听 新通知 032' }));
    expect(played).toEqual(['new-notification-032.mp3']);
    expect(selected()).toEqual(['柔和铃声']);

    fireEvent.click(screen.getByRole('button', { name: '试听当前选择' }));
    expect(played).toEqual(['new-notification-032.mp3', 'soft-bell-ding.mp3']);
  });
});
