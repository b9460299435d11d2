import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubMatchMedia } from '../../screens/testing';
import { Onboarding } from './Onboarding';
import { desktopOnboardingSteps, mobileOnboardingSteps, ONBOARDING_DONE_KEY } from './steps';

// The tests flip the phone layout's query, as a window resize would.
let media: ReturnType<typeof stubMatchMedia>;
function setMobile(next: boolean) {
  act(() => media.set({ phone: next }));
}

beforeEach(() => {
  localStorage.clear();
  media = stubMatchMedia();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const heading = () => screen.queryByRole('heading')?.textContent ?? null;
const back = () => screen.getByRole('button', { name: '上一步', hidden: true });

describe('Onboarding', () => {
  it.each([
    ['1', false],
    [null, true],
    ['true', true],
    ['0', true],
  ])('stored value %s: shown %s', (stored, shown) => {
    if (stored !== null) localStorage.setItem(ONBOARDING_DONE_KEY, stored);
    render(<Onboarding />);
    expect(heading()).toBe(shown ? '轻松管理每日任务' : null);
  });

  it('walks forward and back through the three steps and finishes with "开始使用"', () => {
    render(<Onboarding />);
    expect(back()).toBeDisabled();
    expect(back()).toHaveClass('invisible');
    expect(screen.getByText(desktopOnboardingSteps[0].desc)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    expect(heading()).toBe('多端同步，数据不丢');
    expect(screen.queryByRole('button', { name: '下一步' })).toBeNull();
    fireEvent.click(back());
    fireEvent.click(back());
    expect(heading()).toBe('轻松管理每日任务');
    expect(back()).toBeDisabled();
    // Escape and the backdrop do nothing.
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(document.querySelector('[data-onboarding]')!);
    expect(heading()).toBe('轻松管理每日任务');

    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    fireEvent.click(screen.getByRole('button', { name: '开始使用' }));
    expect(heading()).toBeNull();
    expect(localStorage.getItem(ONBOARDING_DONE_KEY)).toBe('1');

    // Shown once: a new mount (next login, next start) stays hidden.
    cleanup();
    render(<Onboarding />);
    expect(heading()).toBeNull();
  });

  it('"跳过" stores the key like finishing; a storage failure still hides the guide', () => {
    render(<Onboarding />);
    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    fireEvent.click(screen.getByRole('button', { name: '跳过' }));
    expect(heading()).toBeNull();
    expect(localStorage.getItem(ONBOARDING_DONE_KEY)).toBe('1');

    cleanup();
    localStorage.clear();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    render(<Onboarding />);
    fireEvent.click(screen.getByRole('button', { name: '跳过' }));
    expect(heading()).toBeNull();
    cleanup();
    render(<Onboarding />);
    expect(heading()).toBe('轻松管理每日任务');
  });

  it('follows the layout: the same step in phone wording below 1024 px', () => {
    render(<Onboarding />);
    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    expect(screen.getByText(desktopOnboardingSteps[2].desc)).toBeInTheDocument();
    setMobile(true);
    expect(screen.getByText(mobileOnboardingSteps[2].desc)).toBeInTheDocument();
    setMobile(false);
    expect(screen.getByText(desktopOnboardingSteps[2].desc)).toBeInTheDocument();
  });
});
