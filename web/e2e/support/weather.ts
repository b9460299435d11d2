/**
 * Loopback stand-ins of the weather service and the IP geolocation service, and a page build
 * whose compiled origins point at them, so a browser test reaches neither real service.
 *
 *   const weather = await startWeatherStub();          // weather.requests, weather.failing = true
 *   const ip = await startIpStub(() => hangzhouPoint);  // answers each GET / with a position
 *   const webRoot = buildPageFor({ weather: weather.origin, ip: ip.origin });
 *   const server = await startServer({ webRoot });
 *   ...; await weather.stop(); await ip.stop(); rmSync(webRoot, …)
 */
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { availableParallelism, tmpdir } from 'node:os';
import path from 'node:path';
import { repoRoot } from './server';

export interface Stub {
  origin: string;
  port: number;
  stop(): Promise<void>;
}

export interface IpAnswer {
  latitude: number;
  longitude: number;
  country_code: string;
  success?: boolean;
}

export const hangzhouPoint: IpAnswer = { latitude: 30.2741, longitude: 120.1551, country_code: 'CN', success: true };
export const parisPoint: IpAnswer = { latitude: 48.8566, longitude: 2.3522, country_code: 'FR', success: true };

// The page asks both services from its own origin, so the stubs answer cross-origin requests.
const corsHeaders = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };

function listen(server: Server, port = 0): Promise<Stub> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const { port: bound } = server.address() as AddressInfo;
      resolve({
        origin: `http://127.0.0.1:${bound}`,
        port: bound,
        stop: () => new Promise<void>((r) => server.close(() => r())),
      });
    });
  });
}

export interface WeatherStub extends Stub {
  /** Every forecast request, as its path and query. */
  requests: string[];
  /** Each request's Origin header. */
  origins: string[];
  /** While set, every request is answered with status 503. */
  failing: boolean;
}

/** Open-Meteo's forecast endpoint: 23.4 °C 晴间多云 now, tomorrow 27 / 19 with rain. */
export async function startWeatherStub(port = 0): Promise<WeatherStub> {
  const state = { requests: [] as string[], origins: [] as string[], failing: false };
  const server = createServer((req, res) => {
    state.requests.push(req.url ?? '');
    state.origins.push(String(req.headers.origin ?? ''));
    if (state.failing) {
      res.writeHead(503, corsHeaders).end('{}');
      return;
    }
    res.writeHead(200, corsHeaders).end(
      JSON.stringify({
        current: { temperature_2m: 23.4, weather_code: 1 },
        daily: { temperature_2m_max: [25, 27.2, 26], temperature_2m_min: [18, 18.6, 17], weather_code: [1, 61, 3] },
      }),
    );
  });
  const stub = await listen(server, port);
  return Object.assign(state, stub);
}

export interface IpStub extends Stub {
  /** Each request's Origin header ("" when there is none: the host's direct request). */
  origins: string[];
}

/** The IP geolocation service: `answer` decides the position per request. */
export async function startIpStub(answer: (req: IncomingMessage) => IpAnswer, port = 0): Promise<IpStub> {
  const origins: string[] = [];
  const server = createServer((req, res) => {
    origins.push(String(req.headers.origin ?? ''));
    res.writeHead(200, corsHeaders).end(JSON.stringify(answer(req)));
  });
  const stub = await listen(server, port);
  return Object.assign(stub, { origins });
}

/** A hosts file for a build: the sync server as configured, the two services at the stubs. */
export function writeHostsEnv(dir: string, origins: { sync?: string; weather: string; ip: string }): string {
  const file = path.join(dir, 'hosts.env');
  writeFileSync(
    file,
    [
      `SYNC_SERVER_ORIGIN=${origins.sync ?? 'http://127.0.0.1:8787'}`,
      `WEATHER_ORIGIN=${origins.weather}`,
      `IP_GEOLOCATION_ORIGIN=${origins.ip}`,
      '',
    ].join('\n'),
  );
  return file;
}

/** Builds the page with the given service origins into a fresh temp folder; returns it. */
export function buildPageFor(origins: { weather: string; ip: string }): string {
  const dir = mkdtempSync(path.join(tmpdir(), 'merivane-page-'));
  const hostsEnv = writeHostsEnv(dir, origins);
  const outDir = path.join(dir, 'dist');
  execFileSync('npx', ['vite', 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: path.join(repoRoot, 'web'),
    env: { ...process.env, MERIVANE_HOSTS_ENV: hostsEnv },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return outDir;
}

export interface HostBuild {
  bin: string;
  hostsEnv: string;
  /** The page compiled into it, also for the server to serve the mirror. */
  webRoot: string;
}

/**
 * The desktop host compiled for other service origins (the host reads none at run time): the
 * page built for them and the host built on it, in build/weather-host/ (kept, so a second run
 * rebuilds only what changed). Slow the first time: the whole host is compiled.
 */
export function buildHostFor(origins: { sync: string; weather: string; ip: string }): HostBuild {
  const dir = path.join(repoRoot, 'build/weather-host');
  const buildDir = path.join(dir, 'build');
  mkdirSync(dir, { recursive: true });
  const hostsEnv = path.join(dir, 'hosts.env');
  const wanted = ['SYNC_SERVER_ORIGIN', 'WEATHER_ORIGIN', 'IP_GEOLOCATION_ORIGIN']
    .map((k, i) => `${k}=${[origins.sync, origins.weather, origins.ip][i]}\n`)
    .join('');
  // Rewritten only when it changes: CMake configures again when it does.
  if (!existsSync(hostsEnv) || readFileSync(hostsEnv, 'utf8') !== wanted) writeFileSync(hostsEnv, wanted);
  const webRoot = path.join(dir, 'dist');
  const run = (cmd: string, args: string[], cwd = repoRoot, env = process.env) =>
    execFileSync('nice', ['-n', '10', cmd, ...args], { cwd, env, stdio: ['ignore', 'ignore', 'inherit'] });
  run('npx', ['vite', 'build', '--outDir', webRoot, '--emptyOutDir', '--logLevel', 'error'], path.join(repoRoot, 'web'), {
    ...process.env,
    MERIVANE_HOSTS_ENV: hostsEnv,
  });
  if (!existsSync(path.join(buildDir, 'CMakeCache.txt'))) {
    run('cmake', ['-S', repoRoot, '-B', buildDir, '-DCMAKE_BUILD_TYPE=RelWithDebInfo', `-DMERIVANE_HOSTS_ENV=${hostsEnv}`, `-DMERIVANE_WEB_DIST=${webRoot}`]);
  }
  // On every core, but niced: the browser files running beside it keep their share of them.
  run('cmake', ['--build', buildDir, '-j', String(availableParallelism()), '--target', 'merivane']);
  return { bin: path.join(buildDir, 'src/merivane'), hostsEnv, webRoot };
}
