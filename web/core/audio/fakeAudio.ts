// A stand-in for the Web Audio interface in unit tests (jsdom has none): it records the graph
// that the code builds instead of sounding it.

export class FakeParam {
  value = 0;
  targets: Array<[number, number, number]> = [];
  inputs: FakeNode[] = [];
  setTargetAtTime(value: number, start: number, constant: number): this {
    this.targets.push([value, start, constant]);
    return this;
  }
}

export class FakeNode {
  kind: string;
  outputs: Array<FakeNode | FakeParam> = [];
  disconnected = 0;
  constructor(kind: string) {
    this.kind = kind;
  }
  connect<T extends FakeNode | FakeParam>(to: T): T {
    this.outputs.push(to);
    if (to instanceof FakeParam) to.inputs.push(this);
    return to;
  }
  disconnect(): void {
    this.disconnected++;
  }
}

export class FakeSource extends FakeNode {
  started = 0;
  stopped = 0;
  loop = false;
  buffer: unknown = null;
  start(): void {
    this.started++;
  }
  stop(): void {
    this.stopped++;
  }
}

export class FakeOscillator extends FakeSource {
  type = 'sine';
  frequency = new FakeParam();
}

export class FakeGain extends FakeNode {
  gain = new FakeParam();
}

export class FakeFilter extends FakeNode {
  type = 'lowpass';
  frequency = new FakeParam();
  Q = new FakeParam();
}

export class FakeAudioContext {
  static instances: FakeAudioContext[] = [];
  state: 'suspended' | 'running' = 'suspended';
  sampleRate = 8000;
  currentTime = 1.5;
  destination = new FakeNode('destination');
  nodes: FakeNode[] = [];
  buffers = 0;
  resumes = 0;
  decoded: ArrayBuffer[] = [];

  constructor() {
    FakeAudioContext.instances.push(this);
  }
  private add<T extends FakeNode>(node: T): T {
    this.nodes.push(node);
    return node;
  }
  resume(): Promise<void> {
    this.resumes++;
    this.state = 'running';
    return Promise.resolve();
  }
  createGain(): FakeGain {
    return this.add(new FakeGain('gain'));
  }
  createBiquadFilter(): FakeFilter {
    return this.add(new FakeFilter('filter'));
  }
  createOscillator(): FakeOscillator {
    return this.add(new FakeOscillator('oscillator'));
  }
  createBufferSource(): FakeSource {
    return this.add(new FakeSource('source'));
  }
  createBuffer(channels: number, length: number, sampleRate: number) {
    this.buffers++;
    const data = new Float32Array(length);
    return { numberOfChannels: channels, length, sampleRate, getChannelData: () => data };
  }
  decodeAudioData(bytes: ArrayBuffer): Promise<{ decodedFrom: ArrayBuffer }> {
    this.decoded.push(bytes);
    return Promise.resolve({ decodedFrom: bytes });
  }
  of<T extends FakeNode>(kind: string): T[] {
    return this.nodes.filter((n) => n.kind === kind) as T[];
  }
}
