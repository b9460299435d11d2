import { afterEach, describe, expect, it } from 'vitest';
import type { InvokeArgs, InvokeOptions, ShellEvent, ShellInternals } from './invoke';
import { fromBase64, invoke, listen, toBase64 } from './invoke';
import { fetch as shellFetch } from './http';
import { writeFile } from './fs';
import { save } from './dialog';
import { sendNotification } from './notification';

interface Call {
  cmd: string;
  args?: InvokeArgs;
  opts?: InvokeOptions;
}

// A stand-in for the host's injected object: answers from a table of handlers.
function installShell(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  const callbacks = new Map<number, (m: ShellEvent) => void>();
  let next = 1;
  const internals: ShellInternals = {
    invoke(cmd, args, opts) {
      const call = { cmd, args, opts };
      calls.push(call);
      try {
        return Promise.resolve(answer(call));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    transformCallback(cb) {
      const id = next++;
      callbacks.set(id, cb);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    metadata: { windowLabel: 'main', webviewLabel: 'main' },
  };
  window.__MERIVANE_INTERNALS__ = internals;
  return { calls, callbacks };
}

afterEach(() => {
  delete window.__MERIVANE_INTERNALS__;
});

describe('invoke', () => {
  it('rejects with a plain text outside the desktop host', async () => {
    await expect(invoke('set_close_to_quit', { enabled: true })).rejects.toBeTypeOf('string');
  });

  it('round-trips bytes through Base64', () => {
    const bytes = new Uint8Array(70000).map((_, i) => (i * 7) % 256);
    expect(fromBase64(toBase64(bytes))).toEqual(bytes);
    expect(toBase64(new TextEncoder().encode('日历'))).toBe('5pel5Y6G');
  });

  it('listens until the returned function is called, once', async () => {
    const shell = installShell((c) => (c.cmd === 'plugin:event|listen' ? 41 : null));
    const seen: unknown[] = [];
    const stop = await listen('quick-add', (e) => seen.push(e.payload));
    const [handler] = [...shell.callbacks.keys()];
    expect(shell.calls[0]).toMatchObject({ cmd: 'plugin:event|listen', args: { event: 'quick-add', handler } });
    shell.callbacks.get(handler)!({ event: 'quick-add', id: 41, payload: null });
    stop();
    stop();
    expect(seen).toEqual([null]);
    expect(shell.callbacks.size).toBe(0);
    expect(shell.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'quick-add', eventId: 41 }, opts: undefined },
    ]);
  });
});

describe('shell bindings', () => {
  it('fetches through the HTTP plug-in and assembles the body', async () => {
    const parts = ['{"data":', '{"ok":1}}'];
    const shell = installShell((c) => {
      switch (c.cmd) {
        case 'plugin:http|fetch':
          return 7;
        case 'plugin:http|fetch_send':
          return { status: 200, statusText: 'OK', url: 'http://127.0.0.1:8787/api/v1/x', headers: [['content-type', 'application/json']], rid: 7 };
        case 'plugin:http|fetch_read_body': {
          const part = parts.shift();
          return part === undefined ? { data: '', done: true } : { data: toBase64(new TextEncoder().encode(part)), done: false };
        }
        default:
          throw `unexpected ${c.cmd}`;
      }
    });
    const res = await shellFetch('http://127.0.0.1:8787/api/v1/x', { method: 'post', headers: { a: 'b' }, body: '{"q":1}' });
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toBe('application/json');
    expect(await res.text()).toBe('{"data":{"ok":1}}');
    expect(shell.calls[0].args).toEqual({
      clientConfig: { method: 'POST', url: 'http://127.0.0.1:8787/api/v1/x', headers: [['a', 'b']], data: toBase64(new TextEncoder().encode('{"q":1}')) },
    });
    expect(shell.calls[1].args).toEqual({ rid: 7 });
  });

  it('cancels the request when the caller aborts', async () => {
    let release: (v: unknown) => void = () => undefined;
    const shell = installShell((c) => {
      if (c.cmd === 'plugin:http|fetch') return 3;
      if (c.cmd === 'plugin:http|fetch_send') return new Promise((ok) => (release = ok));
      return null;
    });
    const controller = new AbortController();
    const pending = shellFetch('http://127.0.0.1:8787/slow', { signal: controller.signal });
    await new Promise((ok) => setTimeout(ok, 0));
    controller.abort();
    release({ status: 200, statusText: 'OK', url: '', headers: [], rid: 3 });
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.calls.some((c) => c.cmd === 'plugin:http|fetch_cancel' && (c.args as { rid: number }).rid === 3)).toBe(true);
  });

  it('a refused request reaches the caller as a rejection', async () => {
    installShell(() => {
      throw 'URL 不在允许范围内';
    });
    await expect(shellFetch('https://elsewhere.example/')).rejects.toBe('URL 不在允许范围内');
  });

  it('writes a file as a raw body with the percent-encoded path header', async () => {
    const shell = installShell(() => null);
    await writeFile('/home/张/备份 1.json', '{}');
    expect(shell.calls[0].cmd).toBe('plugin:fs|write_file');
    expect(shell.calls[0].args).toEqual(new TextEncoder().encode('{}'));
    expect(shell.calls[0].opts?.headers?.path).toBe(encodeURIComponent('/home/张/备份 1.json'));
  });

  it('passes dialog and notification options under "options"', async () => {
    const shell = installShell((c) => (c.cmd === 'plugin:dialog|save' ? null : null));
    expect(await save({ defaultPath: 'merivane.json' })).toBeNull();
    await sendNotification({ title: 'Merivane 提醒', body: '开会' });
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:dialog|save', { options: { defaultPath: 'merivane.json' } }],
      ['plugin:notification|notify', { options: { title: 'Merivane 提醒', body: '开会' } }],
    ]);
  });
});
