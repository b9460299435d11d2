import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testWorkspace } from '../../core/testing/records';
import { WorkspaceSelect, workspaceIdOf } from './WorkspaceSelect';

afterEach(() => {
  cleanup();
  useWorkspaceStore.setState({ list: [] });
});

const field = () => screen.getByLabelText('归属工作空间') as HTMLSelectElement;

describe('WorkspaceSelect', () => {
  it('is absent while the user has no workspace', () => {
    render(<WorkspaceSelect value="" onChange={() => {}} />);
    expect(screen.queryByText('归属工作空间')).toBeNull();
  });

  it('offers the main workspace first, then every entry in list order, shared ones unmarked', () => {
    useWorkspaceStore.setState({
      list: [testWorkspace('w1', { name: '工作' }), testWorkspace('w2', { name: '家庭', shared_from: 'a@b.cn' })],
    });
    const onChange = vi.fn();
    render(<WorkspaceSelect value="" onChange={onChange} />);
    expect([...field().options].map((o) => [o.value, o.text])).toEqual([
      ['', '主工作空间'],
      ['w1', '工作'],
      ['w2', '家庭'],
    ]);
    fireEvent.change(field(), { target: { value: 'w2' } });
    expect(onChange).toHaveBeenCalledWith('w2');
  });

  it('shows an unknown workspace as the main one and keeps its value until the user picks', () => {
    useWorkspaceStore.setState({ list: [testWorkspace('w1')] });
    function Holder() {
      const [value, setValue] = useState('gone');
      return (
        <>
          <WorkspaceSelect value={value} onChange={setValue} />
          <output data-testid="value">{value}</output>
        </>
      );
    }
    render(<Holder />);
    expect(field().selectedOptions[0].text).toBe('主工作空间');
    expect(screen.getByTestId('value').textContent).toBe('gone');
    fireEvent.change(field(), { target: { value: 'w1' } });
    expect(screen.getByTestId('value').textContent).toBe('w1');
    fireEvent.change(field(), { target: { value: '' } });
    expect(workspaceIdOf(screen.getByTestId('value').textContent ?? '')).toBeNull();
  });

  it.each([
    ['', null],
    ['w1', 'w1'],
  ])('stores %j as %j', (value, stored) => {
    expect(workspaceIdOf(value)).toBe(stored);
  });
});
