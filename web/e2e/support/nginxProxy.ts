/**
 * nginx from Debian in front of a test server, as many users run it: HTTP/1.1 to the server and
 * a limit on the request bodies it passes on (nginx's own default is 1 MiB), over which it answers
 * 413 itself. Started on a free loopback port with its files in a directory of its own; stopped by
 * its own process id.
 *
 *   const proxy = await startNginxProxy(server.port, { bodyLimit: '1m' });
 *   const device = await openDevice(() => ({ ...server, apiBase: proxy.apiBase }), account);
 *   await proxy.stop();
 */
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { freePort } from './ports';

export interface NginxProxy {
  origin: string;
  apiBase: string;
  stop(): Promise<void>;
}

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export async function startNginxProxy(upstreamPort: number, { bodyLimit }: { bodyLimit: string }): Promise<NginxProxy> {
  const dir = mkdtempSync(path.join(tmpdir(), 'merivane-nginx-'));
  const port = await freePort();
  const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((kind) => `  ${kind}_temp_path ${dir}/${kind};`);
  writeFileSync(
    path.join(dir, 'nginx.conf'),
    [
      'daemon off;',
      'master_process off;',
      `error_log ${dir}/error.log;`,
      `pid ${dir}/nginx.pid;`,
      'events { worker_connections 64; }',
      'http {',
      '  access_log off;',
      ...temp,
      '  server {',
      `    listen 127.0.0.1:${port};`,
      `    client_max_body_size ${bodyLimit};`,
      '    location / {',
      `      proxy_pass http://127.0.0.1:${upstreamPort};`,
      '      proxy_http_version 1.1;',
      '      proxy_set_header Connection "";',
      '      proxy_set_header Host $host;',
      '    }',
      '  }',
      '}',
      '',
    ].join('\n'),
  );
  const child = spawn('/usr/sbin/nginx', ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-e', path.join(dir, 'error.log')], { stdio: 'ignore' });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  let gone = false;
  void exited.then(() => (gone = true));
  const errorLog = () => {
    try {
      return readFileSync(path.join(dir, 'error.log'), 'utf8');
    } catch {
      return '';
    }
  };
  const deadline = Date.now() + 20_000;
  while (!(await accepts(port))) {
    if (gone) throw new Error(`nginx did not start: ${errorLog()}`);
    if (Date.now() > deadline) throw new Error(`nginx never listened: ${errorLog()}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    apiBase: `${origin}/api/v1`,
    async stop() {
      if (!gone) child.kill('SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
