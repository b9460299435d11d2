// The month grid and the day panel, input to paint, in Chromium and in WebKitGTK (see
// support/frames): switching months, opening and closing a day's panel, completing a task and
// saving an edit with Enter, with 2,000 tasks in the month and 10,000 in the store.
//
// Opening the panel now ends at the first frame that shows its card at least half visible (the
// card fades in with dialog-in), its aim the 33 ms for the rows' frame plus the fade's 31.5 ms to
// half opacity; every figure below for opening the panel was taken to the first frame holding
// its rows, which prints beside it as "earlier". Four rounds at a load of 26, p50/p95 ms:
// Chromium 748/852 to the card against 76/222 to the rows, WebKitGTK 354/475 against 134/234.
// The floor of a key that changes nothing, in the figures below, is now a key that changes one
// pixel (support/frames/floor.ts): in WebKitGTK it is one frame sooner.
//
// WebKitGTK paints without accelerated compositing where the machine has no GPU, as the host
// does (support/webkit.mjs; this machine has none). With compositing it painted with Skia on the
// CPU into layers and composited them with GL on Mesa's llvmpipe, GL run on the CPU; the
// WebKitGTK figures below that speak of llvmpipe or of a software composite were measured so.
// Back to back, 20 rounds, three pairs, load 1-10, p50/p95 ms, with compositing -> without:
// switch in 61-70/80-99 -> 30-40/35-56, out 39-45/58-67 -> 21-30/30-35, complete a task
// 79-120/119-171 -> 16-17/18-27, save an edit 143-166/186-225 -> 25-36/33-49, the panel's floor
// 78-94/107-134 -> 16/16-32, the change floor 36-39/44-48 -> 32/32-35; open the panel
// 125-166/144-244 -> 115-128/149-174, close it 126-153/146-180 -> 107-133/131-168. The plain
// floor stays two frames (32/32-37). Opening and closing the panel are what is left over the aim.
// Without compositing both of their frames paint the whole window again in software (the dim layer
// over it; the page sharp again), and the month card's shadow (CardShadow) is nearly all of that
// paint: its layer only helps where there is compositing. A style put into the page before the
// actions, one run per style, back to back (20 rounds, load 4-10, p50/p95 ms, two runs each,
// open / close): as is 120-143/153-183 / 105-129/137-156; that shadow off
// 40-45/52-60 / 27-31/35-49; every box-shadow off 40-45/57-70 / 31-35/43-44; the page's blur off,
// the panel's grow-in and the dim layer's fade off, or the panel card's own shadow off: no change.
// Of the shadow's two parts the small, sharp one (0 1px 3px) is the cost: alone
// 118-121/139-140 / 98-101/108-138, the wide one (0 6px 16px -6px) alone 50-55/69 / 37-45/52-54.
// The shadow is the card's look and stays. The shadow element without its layer hint, with
// `contain: strict` or with `isolation: isolate` changed nothing (open 143/164, 131/165 and
// 127/152, as is 123/152 and 138/160 beside them; load 4-6). What does: the shadow drawn as four copies, each clipped to
// one band around the card (CardShadow), so that WebKitGTK works the blur out over those bands
// instead of the whole card. Back to back, the whole bench, 20 rounds, three pairs, load 3-7,
// p50/p95 ms, before -> after: WebKitGTK open 117/134 -> 39/51, 128/153 -> 46/54 and 118/126 ->
// 48/78, close 106/128 -> 35/46, 99/115 -> 31/42 and 102/119 -> 31/59, now as with the shadow
// off; the other lines within their noise (switch in 28-37/39-50 -> 32-37/42-57, out 20-28/27-38
// -> 23-28/31-39, complete 14-16/17-23 -> 14-16/17, save 23-28/33-34 -> 33/34-60; save alone,
// 40 rounds, load 3-6, 33/49 -> 35/59 and 33/49 -> 34/56, its p95 a little higher in both pairs
// and not explained). Chromium, the same runs: open 33.5-37.3/43.9-53.7 ->
// 34.6-37.9/40.6-51.8, close 41.3-42.3/47.1-51.2 -> 38.0-42.0/42.5-48.8, switch in
// 39.3-41.4/43.8-50.8 -> 34.2-43.9/43.8-55.4, out 32.0-34.6/43.6-59.3 -> 28.4-33.4/36.9-40.2,
// complete 28.4-29.5/32.3-34.7 -> 28.5-33.2/31.6-48.1, save 48.5-54.8/63.1-76.1 ->
// 51.9-55.7/56.6-83.3; those two alone, 40 rounds, load 2-5: complete 28.7/36.6 -> 31.0/44.8,
// 29.7/35.1 -> 29.4/33.9 and 29.5/35.8 -> 29.8/36.2, save 50.8/66.9 -> 56.0/71.5, 52.4/77.1 ->
// 52.5/67.8 and 53.7/72.5 -> 53.8/68.6. Beneath the panel Chromium draws the four copies with the
// blurred page: completing was 2-4 ms slower at p50 in three of those six pairs, saving 5-6 ms in
// two, the rest the same or faster; not traced.
// The pictures are the same: the month's screenshots of the e2e runs (desktop and phone, light
// and dark) are equal pixel for pixel in Chromium, and a page of cards placed on whole and on
// fractional pixels, drawn both ways, differs by at most 1 level in light and 3 in dark in
// WebKitGTK, 2 in Chromium, along the rows where two bands meet on a fraction of a pixel.
//
// Where the time goes (Chromium traces through MERIVANE_BENCH_TRACE, cut per input by the
// harness's marks; small pages beside the bench in both engines; this shared 8-core machine):
// - The day panel and every dialog blur the page beneath them with a `filter` on the page's root
//   (screens/ui/backdropStack), not with a `backdrop-filter` on their dim layer. Both engines
//   composite in software here (headless Chromium runs with --disable-gpu, WebKitGTK under Xvfb
//   has no GPU), and a backdrop filter was worked out again over the whole window in every frame
//   that changed anything over or under it, the card's own changes included: with it, a key that
//   recolours a dot in the open panel took 833/1706 ms p50/p95 in Chromium (the draw of one quad
//   of the root pass, 100-350 ms a frame) and 194/386 ms in WebKitGTK under a load of 13-15. The
//   filtered page is blurred once and kept while it does not change, so the same key now takes
//   42-58/73-84 ms in Chromium and 51-70/88-147 ms in WebKitGTK in the same machine state, a
//   frame or two over the change floor. The card's frames no longer pay for the blur. Paired
//   again at a load of 3-8, before → after, p50/p95: that key 241/430 → 37/50 ms (Chromium),
//   116/239 → 69/135 ms (WebKitGTK); closing the panel 270/666 → 56/71 and 173/278 → 154/241;
//   completing a task 370/635 → 61/80 and 186/279 → 154/211; saving an edit 417/537 → 99/139
//   in Chromium, in WebKitGTK no steady change (313/351 → 418/626 here, 695/1075 → 361/424 and
//   584/905 → 533/970 in louder pairs); opening it 125/301 → 180/223 and 335/429 → 217/292.
//   What still pays for it: opening the panel draws the page blurred, closing it draws it sharp
//   again, each once over the whole window on the CPU. Chromium, same run, load 13-17: open
//   87/137 ms with the blur switched off, 242/404 ms with it; close 45/81 against 89/164 ms. The
//   blur's fade-in (a filter transition beside the dim layer's) does not change the first paint:
//   open 312/717 ms with it and 317/528 ms without in Chromium, 480/650 and 462/639 ms in WebKitGTK.
//   So the blur now starts once the panel's first frame is painted (the fade starts from no blur
//   and the dim layer from clear, so that frame looks the same), and the panel shows without the
//   first blurred draw. Back to back, 40 rounds, p50/p95 ms, blur with the panel -> after it:
//   load 2-9, Chromium 144.6/183.7 -> 78.1/167.6, WebKitGTK 254/339 -> 113/150; load 9-6,
//   Chromium 131.0/207.8 -> 55.2/71.3, WebKitGTK 208/327 -> 117/183.
//   Completing a task and saving an edit also change the month grid beneath the card (the task's
//   line in its cell); drawn in the action's own frame, that change had the page drawn and blurred
//   again there. The views beneath an open dialog now take such changes in a frame of their own
//   after the dialog's (see the complete and save bullets). The blur is part of the panel's look,
//   so it stays; the panel's floor line (a key that recolours a dot in the panel's card) is
//   printed beside those actions' aims: a frame over the open panel that leaves the blurred page
//   alone.
//   While the panel is open, its new-task field has the focus and its blinking caret commits a
//   frame every few hundred ms; with the backdrop filter each of those cost a full-window draw
//   and inputs often waited for one under way. Those frames now touch the card only.
// - Where the engine composites in software the page beneath the panel is no longer blurred,
//   only dimmed (screens/ui/softwareCompositing, backdropStack). Traced in Chromium, 8 openings,
//   load 16-20, per opening: the display compositor's draws took 1080 ms (11.5 draws, 904 ms of
//   it drawing quads: the blurred page at a new radius in each frame of the blur's fade, 220-356
//   ms a draw), raster 1297 ms on the workers, the main thread's frames 585 ms; the card's
//   dialog-in started only once the first of those draws was done. Blur left out: the draws 381
//   ms (23 draws, 13 ms a quad pass), and what was left were two main-thread frames of 117 and
//   202 ms in the card's fade, style and layout of the panel's later rows (useDrawnCount), which
//   now wait for the card's entrance to end (screens/ui/afterEntrances). Then: the draws 224 ms,
//   the main thread's frames 212 ms, the card's animation starting some 235 ms after the click
//   (its first frame's style, layout and raster under that load) and each later frame ~30 ms.
//   20 rounds, p50/p95 ms, blur as it was -> blur left out, load 15-24 (both runs with other
//   benches on the machine): Chromium open 1383/2015 -> 599/917, WebKitGTK 394/722 -> 365/588;
//   close 133/344 -> 122/238 and 118/230 -> 116/186. The blur set at once without its fade:
//   open 935/1310 and 381/523; the blur set without a fade once the card's fade is through (260
//   ms): open 606/1138 and 314/459, close 144/334 and 107/175, the blur's frame and every frame
//   over it still paid for. With the rows too, 8 rounds traced, Chromium open 549/712 -> 265/420.
//   The whole bench, back to back, 20 rounds, load 12-22, before -> after, Chromium and
//   WebKitGTK p50/p95 ms: open 1014/1260 -> 441/677 and 346/456 -> 254/384, close 173/284 ->
//   81/163 and 116/193 -> 72/117, switch in 142/249 -> 125/212 and 158/235 -> 108/171, complete
//   86/220 -> 80/178 and 26/70 -> 21/39, save 231/348 -> 174/265 and 68/157 -> 50/141; the
//   floors the same (a key that changes one pixel 19/48 -> 16/24 and 15/19 -> 16/21). In
//   WebKitGTK the first frame holding the rows is most of what is left of opening (113-214 ms
//   p50 in these runs); the dim layer's fade set aside as well changed nothing (323/398 with it,
//   311/492 without).
//   Read frame by frame (the card's and the dim layer's opacity and the animation's start and
//   current time at the start of each frame, 8 openings, load ~1.5): in WebKitGTK the card was
//   drawn at opacity 0 some 27 ms after the click, at 0.46-0.48 some 29 ms later (two ticks,
//   just short of the fade's 31.5 ms) and at 0.92 only 70 ms after that; that third frame is where
//   the bench ended. Each frame of the fade took 60-80 ms to paint: the card's box-shadow, painted
//   again with the card at each new opacity (without it, 81/93 against 142/171 ms p50/p95), the
//   dim layer's fade, which painted the whole window in each frame, and the page's isolation
//   (backdropStack) set once the first frame was painted, which painted it once more there. In
//   software the dim layer is now there at once, the card casts no shadow over it and the
//   isolation comes with the first frame. Back to back, 20 rounds, load 0.8-1.8, p50/p95 ms,
//   before -> after, WebKitGTK: open 191/211 -> 88/97 (its first frame holding the rows 55/64 ->
//   70/79: that frame now paints the window dimmed; the card half visible one frame after it),
//   close 47/63 -> 56/63, the rest the same. Chromium, the same runs: open 125.3/159.9 ->
//   128.6/141.2, in three more pairs 90-106/124-138 either way. There the card's fade runs in the
//   compositor, which draws only the card's rectangle in each of its frames (5-13 ms a draw,
//   traced): the animation's start comes back to the main thread a frame after the compositor
//   drew the card first, so the frame showing it half visible is the second after that, and its
//   presentation another 20-30 ms on: the bench's "between the two" line (50-60 ms here) is that
//   floor. In the click's task (48 ms traced) React's render and commit take ~16 ms and the card's
//   style and layout, forced by the focus effect, ~22 ms: work its first frame needs either way
//   (read without the backdrop's z-index, which forced it a little earlier, the figures did not
//   move: 107.8/133.8 and 124.9/144.1 against 90.5/123.7 and 105.8/138.2).
//   Closing paints the whole window again without the dim layer (WebKitGTK 59/71 ms; the grid
//   hidden 46/59, the task lines hidden 44/49, the grid's shadow left out 45/63).
//   In software the card no longer fades either (screens/styles/global.css): it is whole in its
//   first frame, so an opening ends there and the compositor's late start in Chromium is gone.
//   The whole bench, 20 rounds, be2ab64 -> after, load 1.2-1.4, p50/p95 ms, Chromium ·
//   WebKitGTK: open 106.5/131.3 -> 55.5/63.5 · 88/94 -> 66/90 (alone, 15 rounds: 89.8/107.8 ->
//   43.0/52.1 · 81/97 -> 72/94), the rest within noise. What is left in WebKitGTK is that first
//   frame: the first frame callback 21-26 ms after the click (React's render and commit and the
//   style they force), then the paint of the whole window dimmed; 12 rounds with styles put into
//   the page: as it is 56/69, the dim layer hidden 55/61, the month grid hidden 50/59.
// - Opening the panel: the click's task used to draw every row of the day (65 in this bench's
//   day, of which the list shows six on the desktop and eight in the phone's sheet), then its
//   focus effect's focus() forced the style (~1,000 new elements, 10-12 ms at a load of 15) and
//   layout (8-10 ms) of the new card, and the next frame recorded the whole card (10-12 ms): all
//   of it follows the rows drawn. The panel now draws the rows its list can show with the panel
//   and the rest in steps after the first paint (screens/ui/useDrawnCount): the click's task fell
//   from 40-53 ms to 20-30 ms (style 4 ms, layout 3 ms). Back to back, the backdrop filter taken
//   out of both builds to see past it, load 12-23, p50/p95 ms: Chromium 161.6/227.7 -> 73.4/103.2
//   and 88.6/141.5 -> 72.7/106.1; WebKitGTK 395/689 -> 219/325 and 286/433 -> 414/597 (its
//   in-panel floor swung from 40 to 133 ms p50 between those runs). With the page blurred by its
//   filter as now, two more pairs, load 12-18: Chromium 282/562 -> 190/406 and 223/295 -> 185/235,
//   WebKitGTK 530/736 -> 469/625 and 230/294 -> 490/727: opening is now mostly the blurred page's
//   first draw, and WebKitGTK's figures follow its floor more than the rows.
//   Traced again (Chromium, unminified page build, 20 opens, load 6-7): the click's task ~18 ms
//   (React's render and commit of the card ~6-8 ms, the focus effect's style 4-5 ms and layout 3
//   ms, which the first frame would otherwise do), that frame 6-9 ms, then its draw at the next
//   vsync some 10 ms later. Nothing in it is work the first paint does not need, but for one copy
//   of every held task (10,000 here) into a list for the tag fields, now gone (see the save).
//   Back to back, 30 rounds, Chromium, load 4-7, p50/p95 ms, main -> with it gone: open
//   37.2/49.1 -> 37.7/48.6, 39.4/67.6 -> 40.3/65.0, 44.6/61.7 -> 44.5/56.6; close 40.7/50.2 ->
//   39.1/45.9, 40.9/54.6 -> 40.3/62.7, 45.6/67.8 -> 43.6/48.6: within the noise.
// - Closing the panel: the key's task is 9-13 ms (React unmounting the panel, most of it the
//   removal of the card's subtree), then one 14-20 ms frame; the rest is the floor. Taking the
//   blur off the page has Chromium raster the page's tiles again (22-25 ms a close on the raster
//   workers, trace at load ~5), with the card shadow's layer as it is and with no such layer.
//   Traced again (Chromium, unminified page build, 15 closes, load ~8): React's walk of the removed
//   fibers is some 3 ms of the key's task and the one removeChild of the card 5.8 ms; inside it the
//   engine works out style (1.4-1.8 ms) and layout (0.9 ms) once more as the focused new-task field
//   goes. Style and layout over the whole close come to 5-6 and 3.5 ms (the page restyled for its
//   filter going), paint 2, and the raster of the whole page sharp again 12 ms on the workers.
//   Tried, back to back, 30 rounds, Chromium, load 8-10, p50/p95 ms, as is -> tried: the focus
//   taken off before the card goes, 38.5/68.2 -> 38.3/45.5 and 36.9/47.1 -> 39.2/49.2; the rows
//   without their edit button's SVG icon (to see what the icons cost only), 37.9/53.6 -> 36.9/46.5
//   and 35.1/41.2 -> 35.0/48.6. Neither moves the close, so neither is done: the close stays 10-14
//   ms over the panel floor (23.5-25.6/26.5-38.5 ms in those runs), the card's removal and the
//   page's one sharp redraw.
// - Completing a task: the click's task is 10-30 ms. The largest script in it was the task store
//   replacing the changed record by walking every held task (3.7 of the handler's 4.4 ms at a load
//   of 15: code run once per action stays in V8's interpreter); the store now replaces it on the
//   day it was taken from. Back to back, load 13-15: Chromium 88.5/115.6 -> 79.1/102.7 ms,
//   WebKitGTK 270/400 -> 198/239 ms (a second pair, at a load of 13-28, was too noisy to read).
//   The rows are memoised, so one row is drawn again and the next frame records the card again
//   (3-9 ms). The task's line in its month cell used to change in that frame too, and the blurred
//   page was drawn again with it: in WebKitGTK that was most of the action. The views beneath an
//   open dialog (month cells, week columns, the agenda's days: screens/ui/beneathDialogs) now keep
//   what they show until the dialog's frame has been painted and the write it waits on has gone
//   through, then catch up in a frame nobody waits on; closing the dialog shows them current in
//   its own frame. Back to back, 40 rounds, p50/p95 ms, before -> after: load 4-8, Chromium
//   55.7/79.9 -> 55.0/89.7, WebKitGTK 206/265 -> 46/61; Chromium alone, two pairs at a load of
//   1-2, 57.1/69.5 -> 42.8/53.9 and 52.1/69.3 -> 45.3/54.4.
// - Saving an edit shows the new text in the row at once and closes the editor once the write has
//   committed, as it must: two frames of the card, and between them the write (11-52 ms in
//   WebKitGTK, timed in the page; the store's own change 0-4 ms, filing the stored record back
//   2-6 ms). Its line in the cell beneath follows after both, as above: back to back, 40 rounds,
//   load 4-8, Chromium 87.2/118.0 -> 82.1/111.2, WebKitGTK 538/669 -> 189/229; Chromium alone at
//   a load of 1-2, 92.6/107.3 -> 78.9/93.5 and 92.0/117.4 -> 80.3/103.4. What was left in
//   WebKitGTK was the editor's close: its frame held the main thread 110-160 ms, and closing the
//   editor with Escape, no write at all, took 151-208 ms p50. perf on the web process put ~70 %
//   of its time in Mesa's software GL (WebKitGTK with compositing composited, and blurred the
//   page, with GL shaders run on the CPU here). That frame removed the field holding the focus;
//   with the focus taken off the field first (it ends on the page either way) the close is 44-55
//   ms. Back to back, 40 rounds, load 4-6: save Chromium 77.4/98.1 -> 76.2/90.4, WebKitGTK
//   196/234 -> 71/96.
//   Both steps together, back to back, 40 rounds, load 4-5: complete Chromium 54.2/70.1 ->
//   40.5/54.5, WebKitGTK 129/141 -> 42/52; save Chromium 91.8/108.4 -> 78.7/97.5, WebKitGTK
//   276/305 -> 66/88. Taking the focus off the new-task field before the panel closes changed
//   nothing there (WebKitGTK 77-79 against 82-83 ms p50): closing draws the page sharp anyway.
//   Chromium's save stays over the aim: two frames over the panel floor with the write between.
//   Traced again (Chromium, unminified page build, 20 saves, load 6-7; times from the key): the
//   key's task 5-12 ms (the row drawn with the new text, the transaction's first requests); the
//   first frame 6-20 ms (paint 2-5, layerize 1-9), the database's first answers waiting behind it;
//   some 8-10 ms more to the commit (Dexie's own script 1-3 ms of it); the commit's task 7-27 ms;
//   the frame that closes the editor 15-35 ms (prepaint 3-7, paint ~5, layerize 3-5: the editor's
//   fields go and the rows below move up), then its draw. In the commit's task the store filed
//   the stored record back by looking at every task it held for its one id: 0.7-17 ms, median 2
//   (run once per save, the loop stays in V8's slower tiers). Records filed by day now keep each
//   day list's ids, worked out once per list (a store replaces a list, never changes it in place),
//   and look the few incoming ids up day by day: 0.0-0.5 ms, median 0.2, in the same trace of this
//   build. The busy flag was cleared in a second render after the editor's, in half the rounds
//   before the frame (~0.6 ms); it clears in the editor's render now. Every render of the panel
//   after a change of any day also copied every held task into one list for its tag fields
//   (~0.3 ms in the key's task and the click's); the suggestions walk the days now, and only
//   while their list is open. Back to back, p50/p95 ms, main -> these: save, 40 rounds, Chromium,
//   at a load of 13-14: 60.5/86.2 -> 52.2/73.9; 9-8: 55.2/79.1 -> 50.6/58.4; 7-5: 51.3/68.9 ->
//   54.1/71.6; 4-3: 55.3/69.9 -> 55.0/75.5; 30 rounds, WebKitGTK with compositing (as the bench
//   ran it then), load 5-6.5: 159/345 -> 133/213, 93/168 -> 99/178, 110/150 -> 87/135; without
//   compositing, as now, load 6-9: 35/51 -> 32/36, 26/42 -> 27/43, 33/46 -> 30/41. Complete, 30
//   rounds, load 10-13: Chromium 32.2/73.6 -> 30.4/41.3, 33.4/60.4 -> 32.9/67.7, 32.3/79.3 ->
//   32.4/45.4; WebKitGTK with compositing 107/200 -> 82/230, 133/337 -> 116/273, 139/222 ->
//   123/185; without, load 3-6: 16/19 -> 16/21, 16/18 -> 16/20, 16/18 -> 16/22 (one frame
//   either way; the panel floor's p95 swung between 16 and 32 in the same runs). Again, 40
//   rounds, Chromium, load 4-11 (the last four save pairs with the two builds' order taken in
//   turn): save 54.6/68.3 -> 58.3/98.1,
//   57.3/87.0 -> 58.4/93.7, 53.0/67.9 -> 58.0/72.6, 55.2/65.2 -> 54.7/75.3, 56.1/76.5 ->
//   56.1/86.1, 57.3/85.6 -> 56.0/74.6, 54.8/80.3 -> 52.8/68.6; complete 28.2/36.2 -> 30.7/49.2,
//   32.8/49.7 -> 34.9/50.9, 30.4/43.1 -> 29.0/38.0. Under a load of 9-14 this build came out
//   ahead; at 4-7 the two are level within the run-to-run noise: the ~2 ms off the commit's task
//   is small beside the two frames.
//   The rest is the engine's: the key's task, two frames of the card and the transaction between.
//   A task edited more than 20 times also has its oldest history trimmed in the save's
//   transaction (two more trips to the database): over 40 saves of one task, traced, the key to
//   the commit took 26.8 ms median before the trim started and 28.4 ms after, too little to write
//   history another way. Completing a task starts its transaction in the click's task too
//   (Dexie's requests ~2.5 ms before the frame, traced at a load of ~7); left there, as the
//   engine starts every write in the tick it is handed over, which the save's commit waits on.
//   Looked at again (Chromium, 20 saves traced, load 3-4): the transaction and its reads are
//   placed in the key's task, after React's render of the row; their answers wait behind the
//   first frame, and the writes, the commit and the commit's task follow some 5 ms later. Trials
//   only, back to back, 40 rounds, p50/p95 ms: the transaction committed as soon as its writes
//   were placed (IDBTransaction.commit() reached through Dexie's transaction, no trims so that
//   nothing follows the writes), load 3.5-4: 48.1/61.6 -> 47.8/59.1, 48.5/63.7 -> 48.0/55.2,
//   48.9/58.8 -> 48.5/57.0, half a millisecond, not worth reaching into Dexie; no history trim at
//   all (the most a cheaper trim could give: this bench edits one task, so most of its rounds
//   trim), load 3.5-4: 53.1/72.3 -> 47.6/64.0, 47.4/58.5 -> 47.6/60.7, 52.9/64.9 -> 49.2/74.2,
//   a few ms at most and within the spread of the runs, so history is written as before.
//   Traced again (Chromium, unminified build, 15 saves, load ~1.5; ms from the key): the key's task
//   at 4-6 (6-15 ms), its frame 11-35 (style and layout 3, paint 3-5, layerize 1-2), the
//   database's answers in tasks of under a millisecond to 30-45, the commit's task (5-8 ms, the
//   store and the editor's render), then the frame that closes the editor, the largest step at
//   20-23 ms (pre-paint 3, paint 7-8 and 2.5, layerize 2.4-3.2: the editor's fields go and every
//   row below moves up), its presentation some 10-15 ms later. Tried, to see what the key's frame
//   costs: nothing drawn in the key's task (neither the row's new text nor the busy flag, so the
//   database's answers do not wait behind a frame), 40 rounds, load 0.4-1, two pairs, p50/p95
//   59.8/84.0 -> 52.4/62.9 and 62.2/78.6 -> 54.3/62.7. Not done: the store shows an edit at once
//   and the busy flag is the editor's while the write runs; and with it the save is still over
//   the aim, the write and the editor's closing frame being left, which the editor must wait for
//   as it stays open with the error should the write fail.
// - The month switch draws no backdrop. Chromium: the click's task holds React's render and commit
//   of the new month (10-45 ms under a load of 10-20, most of it the commit's DOM work; the cells'
//   own render some 15 %), then the style (8-20 ms) and layout (10-30 ms) of the new cells, the
//   paint and the raster of the new tiles (some 15 ms on the workers), with a scavenge or a major
//   GC in some rounds. Nothing else runs: the month is already loaded, there is no skeleton, no
//   second render, no entrance animation and no effect that reads layout. The grid keeps its 42
//   cells and their task lines from month to month and patches them (cells keyed by their place),
//   which took some 10-25 % off the switch. Layout and paint containment on the cells or the
//   lines changed nothing measurable. The rest is the new month's own style, layout, paint and
//   raster: under a load of 13-17 the switch's p95 stays at 110-150 ms beside a change floor of
//   25-35 ms, so the two-frame aim is not met on this machine.
//   Traced again (15 switches into the busy month, load 5-8, medians per switch): the click's task
//   7 ms (render 2.3, the cells' own code 1 of it; the commit 5, creating the month's lines), style
//   5 ms (~450 elements), layout 4-7, pre-paint 3, a hit test for the hover under the still
//   pointer 2, paint 3.5, raster 7 ms on one worker, then the draw. No second render (the month is
//   held, fetchMonth returns at once) and no effect that reads layout. What the lines hold is what
//   costs: back to back, 30 rounds, load 5-11, p50/p95 ms, as is -> lines with their text alone
//   (no dot, time, tick or subtask count; a look change, to measure only), in 51.0/66.5 ->
//   40.8/60.4 and 53.6/119.9 -> 41.8/78.5, out 40.3/74.4 -> 32.5/44.1 and 32.2/48.3 -> 35.9/66.3.
//   The dot alone moves nothing (44.5/64.9 -> 38.8/51.3, 38.1/49.4 -> 45.7/69.9). The time and the
//   "+n 更多" line are drawn with `opacity`, a group painted aside per piece of text: without it
//   (look changed, to measure only) Chromium 36.2/56.7 -> 37.4/51.0 and 35.7/52.6 -> 33.6/42.1,
//   WebKitGTK (20 rounds) 62/70 -> 53/60 and 67/81 -> 69/88. The same faint text drawn in its
//   colour with alpha (color-mix) took Chromium 46.1/60.8 -> 44.3/57.4 (40 rounds, load 5-6) and
//   WebKitGTK 76/88 -> 49/67 and 67/84 -> 72/82, and it differs from the `opacity` drawing by up
//   to 2/255 along the glyphs' edges (a page of the grid's lines, Chromium, light and dark): not
//   the same look and no steady gain, so it is not done.
//   Kept months were tried too: the months either side of the shown one built after its paint and
//   kept laid out but hidden (`content-visibility: hidden`, their layout asked for once so the
//   engine works it out then), so that a step only shows a grid already laid out. In Chromium the
//   switch's frame then restyles and lays out some 1 ms each and is left with the month's paint
//   (2-2.5 ms) and raster (6 ms): 40 rounds, load 5-7, in 33.2/43.6 -> 30.2/35.7, out 30.5/38.9 ->
//   30.2/37.9. WebKitGTK, the host's engine, loses (20 rounds, load 4-7): in 59/89 -> 86/104, out
//   36/51 -> 90/120; with the neighbours built 300 ms after the step instead, 54/65 -> 67/79 and
//   40/46 -> 69/82. There the harness counts the frames after the one shown, and a build after the
//   paint falls in them or, timed, in a later sample; WebKitGTK has no requestIdleCallback to wait
//   for a quiet page, so what showing a kept grid costs it alone is not known. Hidden with
//   `visibility` instead, WebKitGTK 59/73 -> 60/69 and 45/55 -> 43/50, Chromium 39.9/56.0 ->
//   37.6/49.1 and 30.4/39.0 -> 34.7/43.5. None of it pays for three grids in the page, so the grid
//   stays one month.
//   The month's name in the header changed width with the month ("2027 年 1 月", "2026 年 12 月"),
//   moving the previous, today and next buttons by some 13 px; its box now takes the year's widest
//   name (screens/calendar/YearMonthPicker), so they stay put. Speed is the same: Chromium still
//   hit-tests for the hover under the still pointer after the switch's layout (2.8 ms median
//   in both builds, 20 switches traced, load ~4). Back to back, p50/p95 ms, main -> steady
//   name, the builds taking turns to go first: Chromium, 40 rounds, load 5-13, in 44.3/63.7 ->
//   41.1/69.3, 45.2/57.3 -> 45.4/75.0, 42.5/57.7 -> 45.4/63.2, 49.7/69.6 -> 46.3/67.8,
//   39.7/55.0 -> 44.7/59.4, 44.7/63.7 -> 47.2/64.5, 47.8/66.7 -> 41.2/62.6; out 32.3/42.4 ->
//   33.2/40.2, 31.9/42.5 -> 37.2/51.5, 35.9/49.7 -> 34.0/49.1. WebKitGTK, 30 rounds, load 3-8:
//   in (the first three with the steady name first) 32/45 -> 29/45, 33/40 -> 33/40, 35/59 ->
//   33/52, 37/50 -> 34/46, 32/42 -> 40/47, 30/45 -> 32/45; out (the first three with main
//   first) 22/27 -> 22/27, 21/25 -> 21/30, 26/43 -> 25/31, 24/37 -> 28/44, 27/31 -> 29/34,
//   26/32 -> 27/34.
//   Of two runs back to back the second was often the slower one (the name's first WebKitGTK
//   pairs, main always first: 27-29/33-35 -> 29-32/41-45), hence the turns.
//   Tried on top of it, traced and paired, Chromium, 40 rounds, p50/p95 ms, nothing moved: the
//   lines' text clipped by `overflow: clip` instead of `hidden` (no scroll container per line;
//   medians layout 8.0 -> 7.7 ms, paint 5.7 -> 6.5, hit test 2.2 -> 2.4), load 3-4, in
//   37.2/46.4 -> 40.1/52.8, 39.4/56.8 -> 39.9/50.9, 39.3/58.2 -> 47.4/87.0; the lines and
//   "+n 更多" set straight into the cell without the block around them (31 elements fewer in the
//   busy month), load 7-11, 44.1/54.5 -> 40.2/70.1, 42.7/59.3 -> 43.9/52.5, 44.8/59.0 ->
//   45.7/59.7, 50.7/62.4 -> 54.8/72.0.
//   With sound rows handed out as their copies instead of built afresh by the record schema
//   (db/normalize), back to back, 20 rounds, two pairs (the new build first), load 1.2-1.6,
//   p50/p95 ms: Chromium in 59.1/72.7 and 58.8/69.5 -> 49.9/68.2 and 50.1/61.1, out
//   42.6-44.5/52.2-53.1 -> 41.6-42.3/47.6-50.9; WebKitGTK the same within noise (in 48-58/65-67
//   -> 59-63/70, out 40-45/54-74 -> 39-42/46-49). Why was not traced: a month already held is not
//   read again, so the switch itself builds no record.
//   The floor of this aim: switching out, to a month with no task lines at all, took 29-43 ms
//   p50 (p95 35-74) across these runs, and a key that recolours one dot 23-27/25-35 ms.
//   WebKitGTK with compositing: painting on the CPU was most of it (perf on its web process over
//   the last 13 s of 150 switches, load ~6: half the samples in Mesa's llvmpipe threads, which
//   ran the page's Skia painting and the composite as GL on the CPU, 15 % in WebKit's and
//   Skia's own code). The card's
//   blurred shadow was painted again with every change inside the card: paired in one page session, without the shadow a switch took
//   about half the time. The shadow is now an element of its own on a layer of its own (over the
//   card, so the card stays on the page's layer): switching out of the busy month went from
//   150 to 61-69 ms p50 (paired runs, load 13-15), switching into it from 149-179 to 146-167 ms,
//   that month's text and lines being most of its paint. Putting the card or its cells on a layer
//   of their own took another third off switching in, but changes the text's antialiasing in
//   Chromium (by up to 9/255), so it is not done.
//   Beneath an open dialog the shadow's layer goes and the shadow is painted with the page: a
//   layer inside the blurred page had Chromium work the whole blur out again in every frame of
//   the open panel. Back to back, 20 rounds, load 3-5, p50/p95 ms, layer kept -> layer gone:
//   Chromium panel floor 122.8/207.5 -> 31.0/33.0, close 119.6/139.6 -> 46.3/52.0, complete
//   186.7/304.7 -> 50.6/65.7, save 315.9/434.2 -> 81.1/101.7. WebKitGTK gains where only the card
//   changes and loses where the grid beneath changes (its shadow painted again with the page):
//   panel floor 76/109 -> 35/48, close 122/138 -> 81/94, complete 93/150 -> 127/140, save
//   142/165 -> 281/310.
//   Where the page is drawn in software the shadow is now a hairline without blur (screens/
//   styles/tokens.css). Injected into one page session first (15 rounds, load ~1, WebKitGTK,
//   p50/p95 ms): the day panel's opening with every box-shadow off 88/101 -> 66/89 and 77/101 ->
//   58/70. The build, the day panel alone, 15 rounds, three alternated pairs, before -> after:
//   64/94 -> 60/85, 78/88 -> 56/60, 62/77 -> 56/58. In the whole bench the spread between runs
//   hides it (two pairs, 20 rounds: 59/64 -> 70/81, 57/63 -> 56/75 with the new build first);
//   close, switches and Chromium the same within noise.
// The floor lines (support/frames/floor.ts) show how slow frames are on the machine as the run
// finds it: with many builds beside the bench a key that changes nothing already takes one to
// two frames. In WebKitGTK with compositing a frame that changed anything waited for its software
// composite; without it, such a frame takes the same two frames.
// The panel's opening and closing are set beside the floor of a dialog's own change: a key that
// lays the dialogs' dim layer over the whole window, or takes it off (support/frames/page.ts).
// Every pixel changes, yet in the software look Chromium paints it as soon as a dot: 24.5-26.2/
// 26.9-36.8 beside the dot's 22.8-24.3/24.5-28.4 (20 rounds, ten runs, load 0.6-1.8).
// In WebKitGTK that floor first came out at 33-49/35-54 beside the dot's 32/32-33, and the
// panel's own timing showed why (performance.now() marks in a trial build, WebKitGTK, 20 rounds,
// medians from the click): React's render and commit of the panel took 4-7 ms, then reading the
// z-index of the dialog's layer worked out the style in 15-27 ms, then the frame. The page's
// styles hold `:last-child` rules that WebKit tries on every element (Tailwind's `space-y-*` and
// `divide-*`: `:where(.space-y-2>:not(:last-child))`), and WebKit works out the former last child
// of a parent again, with everything inside it, when a child is added after it or the last one
// goes. Every dialog was put straight into the body, after the page's root: each opening and
// closing restyled the whole page (the dim floor's layer, put into the body too, the same).
// With the dialogs in an element of their own after the root (screens/ui/overlayRoot.ts) that
// style takes 6 ms, and back to back, 20 rounds, two alternated pairs, load 0.8-1.9, p50/p95 ms,
// WebKitGTK: open the day panel 79/94 and 57/87 -> 44/66 and 47/82, close 46/55 and 43/52 ->
// 37/44 and 30/36, the dim floors 38-43/43-47 -> 24-30/32-34; the same in Chromium within the
// spread of the runs (open 55.2/60.9 and 40.9/48.4 -> 49.0/61.6 and 55.9/65.1, close 39.3/45.9
// and 33.1/37.5 -> 38.7/55.7 and 38.2/46.7). The dialogs of page-reminders-habits and
// page-settings gained in WebKitGTK alike (see there).
// What the panel adds over the floors is its own work. In Chromium (15 rounds traced) the
// opening's click spends 15-27 ms in script, style and layout, of which the style and layout of
// the card's ~370 new objects 8-13 (worked out when the new-task field takes the focus, which
// they would be in the frame anyway), and the closing's key 7-10 ms, three quarters of its
// script in the one removeChild of the card. Tried, and none moved the figures outside the
// spread of the runs (20 rounds, back to back, two or three alternated pairs): the dim layer and
// the card each on a layer of their own, and the page's isolation left off (the close
// 32.4/36.3 and 33.6/40.1 as is, 31.9/36.8 and 31.6/37.4 without the isolation, 30.3/34.3 and
// 33.7/37.5 with both); the card hidden at the key and removed after the next frame (close
// alone, 26.5/30.9, 28.8/37.1, 26.8/32.1 as is against 29.1/34.6, 31.8/38.8, 32.2/37.1: the
// hidden card is a change of its own); the z-index of a lone dialog's layer not read in the
// commit (the focus then works the same style out); one row drawn with the card instead of 20
// (WebKitGTK, the commit's mark at 20.5-23 ms either way: the rows are not what costs there).
// - Chromium's later actions used to run on a page holding every earlier round's timing probe
//   (support/frames/page.ts): traced, closing the day panel spent 7.4 ms in layout against 1.2
//   with one probe, and its figure came to 31/35 from 36/46. What was left over the close alone
//   (26/29) was the pointer: after the opening's click it rests on the day's cell, and the
//   close hands that cell its hover. Traced, 40 closes, medians: style 2.6 against 1.4 ms,
//   pre-paint 2.3 against 1.5, paint, layerizing and commit 1-2 ms more, and a hit test. The
//   cell's hover came in by two transitions, its colour (the cell painted again in every frame)
//   and the day number's growth (a layer of its own while it grew); drawn on the CPU it now
//   shows at once. Back to back, open and close, 40 rounds, two pairs, p50/p95 ms: Chromium
//   30.5/33.9 and 31.3/35.2 -> 27.8/32.0 and 27.8/32.1; WebKitGTK 22/29 and 17/29 -> 21/27 and
//   19/26.
import { runFramesBench } from '../support/frames/driver';
import { benchDays, taskBatches, TASKS, TASKS_IN_MONTH } from '../support/frames/seed';
import { DIM_OFF_FLOOR, DIM_ON_FLOOR, PANEL_FLOOR } from './floors';

await runFramesBench('page-month', process.argv[2], process.argv[3], {
  what: `${TASKS} tasks, ${TASKS_IN_MONTH} in the shown month`,
  seed: (acct) => taskBatches(acct.userId),
  path: '/',
  stored: { tasks: TASKS },
  data: benchDays(),
  aims: {
    'switch month into the 2,000-task month': 33,
    'switch month out of the 2,000-task month': 33,
    'open the day panel': 33,
    'close the day panel': 33,
    'complete a task': 50,
    'save an edit with Enter': 50,
  },
  floors: {
    'open the day panel': DIM_ON_FLOOR,
    'close the day panel': DIM_OFF_FLOOR,
    'complete a task': PANEL_FLOOR,
    'save an edit with Enter': PANEL_FLOOR,
  },
});
