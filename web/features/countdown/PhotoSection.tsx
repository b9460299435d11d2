// The background photo of a countdown in its editor. The photo is stored on this device
// the moment it is chosen, not with the editor's save, and is never synchronised.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { getRepository } from '../../core/db/repository';
import { Icon } from '../../screens/ui/Icon';
import { compressPhoto } from './photos';

export const photoReadFailedText = '图片读取失败，请换一张试试';

export function PhotoSection({ countdownId, onError }: { countdownId: string; onError: (text: string) => void }) {
  const [photo, setPhoto] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // Counts the photos chosen and deleted here. The stored photo's read can answer after one (a
  // slow disk): it read what the choice replaced, so it is shown only where none came since.
  const changes = useRef(0);

  useEffect(() => {
    let current = true;
    const at = changes.current;
    setPhoto(null);
    getRepository()
      .getAnnImage(countdownId)
      .then((dataUrl) => {
        if (current && changes.current === at) setPhoto(dataUrl);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [countdownId]);

  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    // Emptied at once, so choosing the same file again still reports a change.
    e.target.value = '';
    if (!file) return;
    try {
      const dataUrl = await compressPhoto(file);
      await getRepository().putAnnImage(countdownId, dataUrl);
      changes.current += 1;
      setPhoto(dataUrl);
    } catch {
      onError(photoReadFailedText);
    }
  };

  const onDelete = async () => {
    try {
      await getRepository().deleteAnnImage(countdownId);
      changes.current += 1;
      setPhoto(null);
    } catch {
      // The thumbnail stays: the photo is still stored.
    }
  };

  return (
    <div className="flex items-center gap-3 rounded-xl border border-slate-200 p-3" data-photo-section="">
      <div className="flex size-14 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-slate-100 text-slate-400">
        {photo ? <img src={photo} alt="背景照片预览" className="size-full object-cover" /> : <Icon name="image" size={22} />}
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap gap-2">
          <button type="button" className="btn btn-secondary min-h-9 px-3 text-xs" onClick={() => input.current?.click()}>
            {photo ? '更换照片' : '上传照片'}
          </button>
          {photo ? (
            <button type="button" className="btn btn-ghost min-h-9 px-3 text-xs text-red-500" onClick={onDelete}>
              删除
            </button>
          ) : null}
        </div>
        <p className="mt-1 text-xs text-slate-400">照片仅存本机，用于分享卡照片模板</p>
      </div>
      <input ref={input} type="file" accept="image/*" aria-label="上传背景照片" className="hidden" onChange={onFile} />
    </div>
  );
}
