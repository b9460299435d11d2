import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ColorRow, SliderRow, ToggleRow } from './SettingRows';
import { SettingsDialogFrame } from './SettingsDialogFrame';

describe('SettingsDialogFrame', () => {
  it('closes by the backdrop and the close button only', () => {
    const onClose = vi.fn();
    render(
      <SettingsDialogFrame title="日历显示" onClose={onClose} footer={<button type="button">完成</button>}>
        <p>正文</p>
      </SettingsDialogFrame>,
    );
    const dialog = screen.getByRole('dialog', { name: '日历显示' });
    fireEvent.click(screen.getByText('正文'));
    fireEvent.click(dialog);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(document.querySelector('[data-settings-backdrop]')!);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

function Toggle() {
  const [on, setOn] = useState(false);
  return <ToggleRow icon="note" label="笔记" desc="顶部栏入口与笔记页" checked={on} onChange={setOn} />;
}

describe('ToggleRow', () => {
  it.each([
    ['its description', () => screen.getByText('顶部栏入口与笔记页')],
    ['its label', () => screen.getByText('笔记')],
    ['its checkbox', () => screen.getByRole('checkbox')],
  ])('toggles by %s, reporting the new state', (_, target) => {
    render(<Toggle />);
    fireEvent.click(target());
    expect(screen.getByRole('checkbox')).toBeChecked();
    fireEvent.click(target());
    expect(screen.getByRole('checkbox')).not.toBeChecked();
  });
});

describe('SliderRow', () => {
  it('shows the value in px and reports each end of its range as a number', () => {
    const onChange = vi.fn();
    render(<SliderRow label="日历字号" value={14} min={10} max={22} onChange={onChange} />);
    expect(screen.getByText('14px')).toBeInTheDocument();
    const slider = screen.getByRole('slider', { name: '日历字号' });
    expect(slider).toHaveAttribute('step', '1');
    fireEvent.change(slider, { target: { value: '10' } });
    fireEvent.change(slider, { target: { value: '22' } });
    expect(onChange.mock.calls).toEqual([[10], [22]]);
  });
});

function Colour({ accept }: { accept: (c: string) => boolean }) {
  const [value, setValue] = useState('#334155');
  return <ColorRow label="日历颜色" value={value} onChange={(c) => accept(c) && setValue(c)} />;
}

describe('ColorRow', () => {
  it('shows the value in upper case, reports lower case, and springs back when the parent keeps the old value', () => {
    const offered: string[] = [];
    render(<Colour accept={(c) => (offered.push(c), c !== '#eeeeee')} />);
    const swatch = screen.getByLabelText('日历颜色') as HTMLInputElement;
    expect(screen.getByText('#334155')).toBeInTheDocument();

    fireEvent.change(swatch, { target: { value: '#AB12CD' } });
    expect(offered).toEqual(['#ab12cd']);
    expect(screen.getByText('#AB12CD')).toBeInTheDocument();

    fireEvent.change(swatch, { target: { value: '#eeeeee' } });
    expect(swatch.value).toBe('#ab12cd');
    expect(screen.getByText('#AB12CD')).toBeInTheDocument();
  });
});
