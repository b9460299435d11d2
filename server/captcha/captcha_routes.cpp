/*
 * Hands out slider puzzles and checks the answers, with a row in captchas as the state kept
 * between the requests. A challenge stores the gap's position as 'new' and sends the pictures; a
 * verify turns that row into 'solved' or 'failed'; consume_captcha() later turns 'solved' into
 * 'used'. Each of these updates names the state it starts from, so a row cannot take the same step
 * twice.
 */
#include <cmath>

#include "app.h"
#include "captcha/captcha.h"
#include "captcha/image.h"
#include "util/crypto.h"
#include "util/text.h"

namespace merivane::server {
namespace {

constexpr int64_t kChallengeLifeMs = 2 * 60 * 1000;
constexpr int64_t kSolvedLifeMs = 5 * 60 * 1000;

}  // namespace

bool consume_captcha(Db& w, const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  // Check and change are one statement: of two requests with the same id, the second finds no
  // 'solved' row, changes nothing and gets false.
  Query q(w,
          "UPDATE captchas SET state = 'used' "
          "WHERE id = ?1 AND state = 'solved' AND expires_at > ?2");
  q.bind(1, id).bind(2, now_ms()).run();
  return w.changes() == 1;
}

void register_captcha_routes(Api& api, App& app) {
  api.route(Method::Get, "/captcha/challenge", Access::Public, [&app](Call& call) {
    int64_t now = now_ms();
    if (!app.captcha_limiter.allow(call.ip(), now)) throw too_many("请求过于频繁，请稍后再试");
    PuzzleSize size;
    // Keeps the gap at least a piece's width from the left edge and wholly on the canvas: with the
    // default sizes 264 is the largest value, and 264 + 56 = 320.
    int gap_x = static_cast<int>(random_between(size.piece_w, size.canvas_w - size.piece_w));
    int gap_y = static_cast<int>(random_between(0, size.canvas_h - size.piece_h));
    PuzzlePictures pics = draw_puzzle(random_u64(), size, gap_x, gap_y);
    std::string id = uuid4();
    app.store.write([&](Db& w) {
      // Rows stay for an hour past their expiry and are cleared only when a new challenge is asked
      // for.
      Query(w, "DELETE FROM captchas WHERE expires_at < ?1").bind(1, now - 3600 * 1000).run();
      Query q(w,
              "INSERT INTO captchas (id, gap_x, gap_y, expires_at, state) "
              "VALUES (?1, ?2, ?3, ?4, 'new')");
      q.bind(1, id).bind(2, gap_x).bind(3, gap_y).bind(4, now + kChallengeLifeMs).run();
    });
    Reply r;
    r.data["id"] = id;
    r.data["bg"] = "data:image/png;base64," + base64(pics.background_png);
    r.data["piece"] = "data:image/png;base64," + base64(pics.piece_png);
    r.data["canvas_w"] = size.canvas_w;
    r.data["canvas_h"] = size.canvas_h;
    r.data["piece_w"] = size.piece_w;
    r.data["piece_h"] = size.piece_h;
    // Only the height is told; gap_x is the answer and stays in the row.
    r.data["gap_y"] = gap_y;
    return r;
  });

  api.route(Method::Post, "/captcha/verify", Access::Public, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    auto id_it = body.find("id");
    auto x_it = body.find("x");
    if (id_it == body.end() || !id_it->is_string() || x_it == body.end() || !x_it->is_number()) {
      throw bad_request("验证失败");
    }
    std::string id = id_it->get<std::string>();
    double x = x_it->get<double>();
    int64_t now = now_ms();
    bool passed = app.store.write([&](Db& w) {
      Query q(w, "SELECT gap_x, expires_at, state FROM captchas WHERE id = ?1");
      q.bind(1, id);
      if (!q.step()) return false;
      int64_t gap_x = q.i64(0);
      bool fresh = q.i64(1) > now && q.text_view(2) == "new";
      // A gap at 120 accepts x from 115 to 125, both included.
      bool ok = fresh && std::fabs(x - static_cast<double>(gap_x)) <= kCaptchaTolerancePx;
      // One attempt per challenge, whatever its outcome.
      Query u(w, "UPDATE captchas SET state = ?2, expires_at = ?3 WHERE id = ?1 AND state = 'new'");
      // An expired 'new' row becomes 'failed' too. A row already 'solved' is not matched, so a
      // second verify is refused but leaves it usable.
      u.bind(1, id).bind(2, ok ? "solved" : "failed").bind(3, ok ? now + kSolvedLifeMs : q.i64(1));
      u.run();
      return ok;
    });
    // Thrown after the write has returned, so no exception passes through the transaction that
    // records the failed attempt.
    if (!passed) throw bad_request("验证失败");
    return Reply::message("验证通过");
  });
}

}  // namespace merivane::server
