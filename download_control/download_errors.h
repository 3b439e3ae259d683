#pragma once

// The numbers of the errors the download control raises itself, beside the run-time ones of platform/base.

#include <cstdint>

namespace tessarine {

// A query of QuickBooks failed, was refused, or its answer cannot be read.
inline constexpr int64_t kErrQuickBooksQuery = 1;
// The add request the journal noted for a record cannot be read back as one.
inline constexpr int64_t kErrNotedRequest = 2;
// Nothing more may be posted in this run (StopRun).
inline constexpr int64_t kErrStopRun = 3;

}  // namespace tessarine
