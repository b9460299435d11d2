// The share card of a countdown: a preview of the image in one of three templates and
// saving it as a PNG through the page's file saver.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import { getRepository } from '../../core/db/repository';
import type { AnniversaryRecord } from '../../core/db/types';
import { buildCountdownInfo, countdownDateText } from '../../core/domain/countdown';
import { saveFile } from '../../core/files/saveFile';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { base64ToBytes } from './base64';
import { loadImage } from './photos';
import { renderShareImage, shareImageFileName, shareTemplates, type ShareTemplateId } from './shareImage';

export const noPhotoText = '该纪念日还没有照片，先在纪念日编辑里上传吧';
const pngHeaderLength = 'data:image/png;base64,'.length;

export function ShareImageDialog({ anniversary, onClose }: { anniversary: AnniversaryRecord; onClose: () => void }) {
  const [template, setTemplate] = useState<ShareTemplateId>('gradient');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [photo, setPhoto] = useState<HTMLImageElement | null>(null);
  // Whether a photo is stored, once the read has answered: a press on "照片" that comes before
  // waits for it rather than telling the user there is none.
  const photoStored = useRef<Promise<boolean>>(Promise.resolve(false));
  const lastChoice = useRef(0);

  const info = useMemo(() => buildCountdownInfo(anniversary, new Date()), [anniversary]);
  const image = useMemo(() => {
    try {
      return renderShareImage(info, template, template === 'photo' ? photo : null);
    } catch {
      return '';
    }
  }, [info, template, photo]);

  useEffect(() => {
    let current = true;
    setPhoto(null);
    // A photo that cannot be read counts as none; one that cannot be decoded leaves the photo
    // template plain.
    const read = getRepository()
      .getAnnImage(anniversary.id)
      .catch(() => null);
    photoStored.current = read.then(Boolean);
    read
      .then(async (dataUrl) => {
        if (!current || !dataUrl) return;
        const decoded = await loadImage(dataUrl);
        if (current) setPhoto(decoded);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [anniversary.id]);

  const choose = async (id: ShareTemplateId) => {
    const choice = ++lastChoice.current;
    const refused = id === 'photo' && !(await photoStored.current);
    // A later press wins over this one while it waited for the read.
    if (choice !== lastChoice.current) return;
    if (refused) {
      setError(noPhotoText);
      return;
    }
    setError('');
    setTemplate(id);
  };

  const save = async () => {
    if (busy || image === '') return;
    setBusy(true);
    setError('');
    try {
      const result = await saveFile(shareImageFileName(info), base64ToBytes(image.slice(pngHeaderLength)), 'image/png');
      if (result === 'saved') onClose();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogFrame title="分享卡片" onClose={onClose} onEscape={onClose} widthClass="max-w-sm">
      <div className="flex flex-col items-center gap-3" data-share-dialog="">
        {image !== '' ? (
          <img
            src={image}
            alt={`「${anniversary.title}」分享图预览`}
            className="max-h-[52vh] max-w-full rounded-xl object-contain shadow-soft"
          />
        ) : (
          <div className="flex h-64 w-52 items-center justify-center rounded-xl border-2 border-dashed border-slate-200 text-sm text-slate-400">
            生成失败
          </div>
        )}

        <div className="flex w-full gap-1 rounded-xl bg-slate-100 p-1" role="group" aria-label="模板">
          {shareTemplates.map((t) => (
            <button
              key={t.id}
              type="button"
              aria-pressed={template === t.id}
              onClick={() => void choose(t.id)}
              className={`flex-1 rounded-lg py-1.5 text-sm ${template === t.id ? 'bg-brand-600 font-medium text-white' : 'text-slate-600'}`}
            >
              {t.label}
            </button>
          ))}
        </div>

        {error !== '' ? (
          <p className="text-center text-sm text-red-500" role="alert">
            {error}
          </p>
        ) : null}

        <button type="button" className="btn btn-primary w-full py-2.5" disabled={busy || image === ''} onClick={save}>
          <Icon name="share" size={16} />
          {busy ? '保存中…' : '保存图片'}
        </button>
        <p className="text-center text-xs text-slate-400">
          {countdownDateText(anniversary)} · 1080×1350 分享图（微信 / 朋友圈友好），保存后可发送给好友。
        </p>
      </div>
    </DialogFrame>
  );
}
