// Slider captcha: challenges live 2 minutes and allow one verify each; a solved id lives
// 5 minutes and is used up by the one request that presents it.
#pragma once

#include <string>

#include "store/db.h"

namespace merivane::server {

constexpr int kCaptchaTolerancePx = 5;

// Inside a write transaction: uses up a solved captcha id. False when it is unknown, unsolved,
// expired or already used.
bool consume_captcha(Db& w, const std::string& id);

}  // namespace merivane::server
