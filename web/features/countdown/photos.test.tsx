// jsdom decodes no images and has no 2-D canvas: a stand-in image reports the size the case
// gives (or fails to load), and the canvas encodes to a data URL of the length the case gives
// for each JPEG quality, so the encoder's steps can be followed exactly.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getRepository } from '../../core/db/repository';
import { resetLocalDatabase } from '../../core/db/testing';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { testAnniversary } from '../../core/testing/records';
import { CountdownEditor } from './CountdownEditor';
import { compressPhoto, maxPhotoBytes, photoTargetSize } from './photos';
import { photoReadFailedText } from './PhotoSection';

const PREFIX = 'data:image/jpeg;base64,';
/** The longest data URL the size aim accepts: 546,133 characters × 0.75 ≤ 409,600 bytes. */
const LONGEST_FITTING = Math.floor(maxPhotoBytes / 0.75);

let image: { width: number; height: number } | 'broken';
let lengths: Record<number, number>;
let context: { drawImage: ReturnType<typeof vi.fn> } | null;
let encoded: number[];
let canvasSize: { width: number; height: number } | undefined;
const revoked: string[] = [];

class StandInImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 0;
  naturalHeight = 0;
  set src(_url: string) {
    queueMicrotask(() => {
      if (image === 'broken') return this.onerror?.();
      this.naturalWidth = image.width;
      this.naturalHeight = image.height;
      this.onload?.();
    });
  }
}

beforeEach(() => {
  image = { width: 800, height: 600 };
  lengths = { 0.85: 1000, 0.7: 900, 0.6: 800, 0.5: 700 };
  context = { drawImage: vi.fn() };
  encoded = [];
  canvasSize = undefined;
  revoked.length = 0;
  vi.stubGlobal('Image', StandInImage);
  let next = 0;
  URL.createObjectURL = vi.fn(() => `blob:photo-${++next}`);
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    canvasSize = { width: this.width, height: this.height };
    return context as unknown as CanvasRenderingContext2D;
  } as never);
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation((type?: string, quality?: unknown) => {
    expect(type).toBe('image/jpeg');
    encoded.push(quality as number);
    const q = quality as number;
    return PREFIX + String(q).padEnd(lengths[q] - PREFIX.length, 'A');
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const file = () => new File(['not decoded here'], 'photo.jpg', { type: 'image/jpeg' });

describe('photoTargetSize', () => {
  it.each([
    [4000, 3000, 1440, 1080],
    [800, 600, 800, 600],
    [1, 5000, 1, 1440],
    [1440, 1440, 1440, 1440],
  ])('%i×%i → %i×%i', (w, h, tw, th) => {
    expect(photoTargetSize(w, h)).toEqual({ width: tw, height: th });
  });
});

describe('compressPhoto', () => {
  it.each([
    ['fits at once: stays at 0.85', { 0.85: 1000 }, [0.85]],
    ['the longest fitting data URL is taken', { 0.85: LONGEST_FITTING }, [0.85]],
    ['one character more goes on to 0.7', { 0.85: LONGEST_FITTING + 1, 0.7: 1000 }, [0.85, 0.7]],
    ['fits only at 0.6', { 0.85: 900_000, 0.7: 700_000, 0.6: 500_000 }, [0.85, 0.7, 0.6]],
    ['never fits: 0.5 is kept whatever its size', { 0.85: 900_000, 0.7: 800_000, 0.6: 700_000, 0.5: 600_000 }, [0.85, 0.7, 0.6, 0.5]],
  ])('%s', async (_case, sizes, steps) => {
    Object.assign(lengths, sizes);
    const url = await compressPhoto(file());
    expect(encoded).toEqual(steps);
    const last = steps[steps.length - 1];
    expect(url.startsWith(`${PREFIX}${last}`)).toBe(true);
    expect(url).toHaveLength(lengths[last]);
    expect(revoked).toEqual(['blob:photo-1']);
  });

  it('draws a 4000×3000 photo whole into a 1440×1080 canvas', async () => {
    image = { width: 4000, height: 3000 };
    await compressPhoto(file());
    expect(canvasSize).toEqual({ width: 1440, height: 1080 });
    expect(context!.drawImage).toHaveBeenCalledWith(expect.any(StandInImage), 0, 0, 1440, 1080);
  });

  it.each([
    ['an image that does not decode', () => (image = 'broken'), '图片加载失败'],
    ['a canvas without a 2-D context', () => (context = null), '无法创建 canvas 上下文'],
  ])('fails on %s, encodes nothing and lets the object URL go', async (_case, arrange, message) => {
    arrange();
    await expect(compressPhoto(file())).rejects.toThrow(message);
    expect(encoded).toEqual([]);
    expect(revoked).toEqual(['blob:photo-1']);
  });
});

describe('the editor\'s photo section', () => {
  const stored = `${PREFIX}stored`;
  const thumbnail = () => screen.queryByRole('img', { name: '背景照片预览' });
  const choose = () => fireEvent.change(screen.getByLabelText('上传背景照片'), { target: { files: [file()] } });

  beforeEach(async () => {
    await resetLocalDatabase();
    useAnniversaryStore.getState().reset();
    await getRepository().putAnnImage('a1', stored);
    render(<CountdownEditor editing={testAnniversary('a1', { title: '纪念' })} onClose={() => {}} />);
    await waitFor(() => expect(thumbnail()).toHaveAttribute('src', stored));
  });

  it('stores the chosen photo at once and shows it', async () => {
    choose();
    await waitFor(() => expect(thumbnail()?.getAttribute('src')).toMatch(/^data:image\/jpeg;base64,0\.85A/));
    expect(await getRepository().getAnnImage('a1')).toBe(thumbnail()?.getAttribute('src'));
    expect(screen.getByRole('button', { name: '更换照片' })).toBeInTheDocument();
  });

  it.each([
    ['a file that is no image', () => (image = 'broken')],
    ['a photo that cannot be stored', () => vi.spyOn(getRepository(), 'putAnnImage').mockRejectedValue(new Error('disk full'))],
  ])('keeps the stored photo and its thumbnail after %s and says why', async (_case, arrange) => {
    arrange();
    choose();
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(photoReadFailedText));
    expect(thumbnail()).toHaveAttribute('src', stored);
    vi.restoreAllMocks();
    expect(await getRepository().getAnnImage('a1')).toBe(stored);
  });
});

it('shows a photo chosen while the stored one was still being read, not the stored one read late', async () => {
  await resetLocalDatabase();
  useAnniversaryStore.getState().reset();
  await getRepository().putAnnImage('a1', `${PREFIX}stored`);
  // The stored photo is read at once, but the answer comes only once the test lets it.
  let answer!: () => void;
  let late!: Promise<string | null>;
  const read = getRepository().getAnnImage.bind(getRepository());
  vi.spyOn(getRepository(), 'getAnnImage').mockImplementationOnce((id) => {
    const stored = read(id);
    return (late = new Promise((resolve) => (answer = () => resolve(stored))));
  });
  render(<CountdownEditor editing={testAnniversary('a1', { title: '纪念' })} onClose={() => {}} />);
  fireEvent.change(screen.getByLabelText('上传背景照片'), { target: { files: [file()] } });
  const thumbnail = () => screen.queryByRole('img', { name: '背景照片预览' });
  await waitFor(() => expect(thumbnail()?.getAttribute('src')).toMatch(/^data:image\/jpeg;base64,0\.85A/));
  const chosen = thumbnail()?.getAttribute('src');
  await act(async () => {
    answer();
    expect(await late).toBe(`${PREFIX}stored`);
  });
  expect(thumbnail()).toHaveAttribute('src', chosen);
});
