// What a request makes the server hold, whatever its client sends or its account stores: shapes
// that grow with one token, with an object's names or with the stored data (memory_shapes.h),
// each measured from /proc on the server as built, within the peak the README states and back
// under its figure 2 s after. No figure here is a speed goal but the one the README promises: a
// plain request is served within 2 s while objects of many names are read.
#include <gtest/gtest.h>

#include <cstdio>

#include "memory_shapes.h"

namespace {

constexpr int64_t kMiB = 1024;  // in KiB, as the process reports memory

}  // namespace

TEST(Memory, EveryShapeStaysWithinTheStatedPeakAndGoesBackAfter) {
  mt::ShapeRunner runner;
  for (const mt::MemoryShape& shape : mt::memory_shapes()) {
    SCOPED_TRACE(shape.name);
    mt::ShapeResult r = runner.run(shape);
    for (const mt::Response& reply : r.replies) {
      EXPECT_TRUE(shape.statuses.count(reply.status))
          << reply.status << " " << reply.body.substr(0, 200);
      if (reply.status == 200 && shape.whole) shape.whole(reply);
    }
    std::printf("  %-66s peak %4ld MiB, 2 s after %3ld MiB\n", shape.name.c_str(),
                static_cast<long>(r.peak_kib / kMiB), static_cast<long>(r.after_kib / kMiB));
    std::fflush(stdout);
    // Figures of the server as built (one built with ThreadSanitizer is several times slower
    // and larger).
    if (mt::own_server_build()) {
      EXPECT_LE(r.peak_kib, mt::kStatedPeakMiB * kMiB);
      EXPECT_LE(r.after_kib, mt::kStatedAfterBurstMiB * kMiB);
      if (shape.holds_workers) {
        EXPECT_LT(r.plain_wait, mt::kPlainWaitSeconds)
            << "GET /settings/public waited " << r.plain_wait << " s";
      }
    }
  }
}
