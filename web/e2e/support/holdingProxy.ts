/**
 * A loopback HTTP proxy in front of the sync server that can hold requests back: a test puts it
 * on the port a client is built to talk to (the host's compiled sync origin), holds the pushes,
 * lets another device write meanwhile, then lets the held requests through in the order they
 * came, so the client's edit meets the other device's on the server every time.
 *
 *   const proxy = await startHoldingProxy(8787, server.port);
 *   proxy.hold((path) => path.endsWith('/sync/push'));
 *   await until('two pushes held', 20_000, () => proxy.held() >= 2);
 *   proxy.release();
 */
import { createServer, request, type IncomingMessage, type ServerResponse } from 'node:http';

export interface HoldingProxy {
  origin: string;
  /** Holds every request whose path `which` picks until `release`. */
  hold(which: (path: string) => boolean): void;
  /** How many requests wait. */
  held(): number;
  /** Sends the waiting requests on, in order, and holds nothing more. */
  release(): void;
  stop(): Promise<void>;
}

export async function startHoldingProxy(port: number, targetPort: number): Promise<HoldingProxy> {
  let holding: ((path: string) => boolean) | null = null;
  const waiting: Array<() => void> = [];

  const forward = (req: IncomingMessage, res: ServerResponse, body: Buffer) => {
    const out = request(
      { host: '127.0.0.1', port: targetPort, method: req.method, path: req.url, headers: req.headers },
      (reply) => {
        res.writeHead(reply.statusCode ?? 502, reply.headers);
        reply.pipe(res);
      },
    );
    out.on('error', () => res.destroy());
    out.end(body);
  };

  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      const send = () => forward(req, res, Buffer.concat(chunks));
      if (holding?.(req.url ?? '')) waiting.push(send);
      else send();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });

  return {
    origin: `http://127.0.0.1:${port}`,
    hold(which) {
      holding = which;
    },
    held: () => waiting.length,
    release() {
      holding = null;
      for (const send of waiting.splice(0)) send();
    },
    stop() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
